/*
 * Tests widgets composed from the kit: avatars and contact rows, links and action groups, a
 * drawer, two ways to share a link, a voice recording sheet and the connectivity overlay. The
 * tests pass in callbacks that record what they receive, click through the window and compare the
 * records with the widget's state. The link dialog and the connectivity monitor answer through
 * coroutines, so those tests wait for a condition before they read a result. Sheets are created
 * directly on the window and deleted by the test, while most other widgets go into the fixture's
 * tree.
 */
#include "app/generated/l10n/l10n.h"
#include "app/providers/connectivity_providers.h"
#include "app/widgets/base/nolk_text_field.h"
#include "app/widgets/base/overlays/nolk_toast.h"
#include "app/widgets/composite/nolk_connectivity_overlay.h"
#include "app/widgets/composite/nolk_identity.h"
#include "app/widgets/composite/nolk_link_share_dialog.h"
#include "app/widgets/composite/nolk_share_sheet.h"
#include "app/widgets/composite/nolk_voice_recording_sheet.h"
#include "tests/views/design_system/overlay_view_test_support.h"

#include <QtWidgets/QLineEdit>

#include <qcoro/qcorotimer.h>

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

using NolkCompositeViewTest = OverlayViewTest;

TEST_F(NolkCompositeViewTest, AvatarFallbacksAndTones)
{
    struct Case {
        const char *name;
        QString personName;
        QString initial;
    };
    // The initial is the first character as a reader sees it, not the first code unit. The family
    // emoji is three emoji held together by two joiners, five code points in all, and has to stay
    // whole; so do the flag's two code points and the e with its combining accent. Case is kept,
    // so ada gives a and not A, and an empty name gives a question mark.
    const Case initials[] = {
        {"three Chinese characters", u"王小明"_s, u"王"_s},
        {"latin", u"ada lovelace"_s, u"a"_s},
        {"family emoji of several code points", u"👨‍👩‍👧 Family"_s, u"👨‍👩‍👧"_s},
        {"flag", u"🇯🇵 Tokyo"_s, u"🇯🇵"_s},
        {"combining accent", u"e\u0301mile"_s, u"e\u0301"_s},
        {"empty", u""_s, u"?"_s},
    };
    for (const Case &c : initials) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(nolkAvatarInitial(c.personName), c.initial);
        NolkCompactContactRow::Params params;
        params.name = c.personName;
        params.onTap = [] {};
        // The row is checked with the same names, so that its avatar cannot follow a different
        // rule from nolkAvatarInitial.
        auto *row = add(new NolkCompactContactRow(params));
        EXPECT_EQ(row->avatarLabel(), c.initial);
    }
    struct ToneCase {
        NolkAvatarTone tone;
        QColor fill;
        QColor text;
    };
    const ToneCase tones[] = {
        {NolkAvatarTone::brand, colors().actionAccent, nolkToneColor(colors(), NolkTextTone::inverse)},
        {NolkAvatarTone::neutral, colors().borderStrong, nolkToneColor(colors(), NolkTextTone::secondary)},
        {NolkAvatarTone::soft, colors().actionAccentMist, nolkToneColor(colors(), NolkTextTone::accent)},
    };
    const std::pair<NolkAvatarSize, int> sizes[]
        = {{NolkAvatarSize::sm, 34}, {NolkAvatarSize::md, 40}, {NolkAvatarSize::lg, 44}};
    for (const ToneCase &t : tones) {
        for (const auto &[size, edge] : sizes) {
            auto *avatar = add(new NolkAvatar(u"AB"_s, size, t.tone));
            EXPECT_EQ(avatar->size(), QSize(edge, edge));
            EXPECT_EQ(avatar->fill(), t.fill);
            EXPECT_EQ(avatar->textColor(), t.text);
            // Only an opaque fill comes out of the grab unchanged; a translucent one mixes with
            // what lies behind it, so its pixel is not compared. The sample is near the top at
            // half width, (20, 3) for the 40 pixel avatar, above the label.
            if (t.fill.alpha() == 255) {
                EXPECT_EQ(avatar->grab().toImage().pixelColor(edge / 2, 3), t.fill);
            }
        }
    }
    auto *broken
        = add(new NolkAvatar(u"AB"_s, NolkAvatarSize::md, NolkAvatarTone::brand, u"assets/icons/nolk/missing.png"_s));
    EXPECT_FALSE(broken->showsPicture()) << "a picture that does not load leaves the label";
    EXPECT_EQ(broken->semantics().label, u"AB"_s);
}

TEST_F(NolkCompositeViewTest, ContactRowsHighlightOnHoverAndJoinTheirLabel)
{
    int taps = 0;
    NolkCompactContactRow::Params params;
    params.name = u"林青"_s;
    params.detail = u"产品"_s;
    params.meta = u"12:30"_s;
    params.onTap = [&] { ++taps; };
    auto *row = add(new NolkCompactContactRow(params));
    EXPECT_EQ(row->accessibleText(), u"林青，产品，12:30"_s);
    EXPECT_EQ(row->currentFill(), colors().backgroundTransparent);
    EXPECT_EQ(row->metaColor(), nolkToneColor(colors(), NolkTextTone::tertiary));
    // The enter event is sent straight to the row, so the highlight does not depend on where the
    // real pointer is.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), row->mapToGlobal(QPointF(5, 5)));
    QApplication::sendEvent(row, &enter);
    EXPECT_EQ(row->currentFill(), colors().actionAccentSoft);
    EXPECT_EQ(row->metaColor(), nolkToneColor(colors(), NolkTextTone::accent));
    clickOn(row);
    EXPECT_EQ(taps, 1);

    // The same params are used again with onTap still set, so it is the disabled flag that stops
    // the click, and taps stays at 1.
    params.disabled = true;
    auto *disabled = add(new NolkCompactContactRow(params));
    EXPECT_DOUBLE_EQ(disabled->currentOpacity(), 0.42);
    clickOn(disabled);
    EXPECT_EQ(taps, 1);
}

TEST_F(NolkCompositeViewTest, TextLinksAndActionGroups)
{
    // No callback is given, which makes the link disabled: it is dimmed to 0.42 and reported as
    // not enabled.
    auto *disabled = add(new NolkTextLink(u"条款"_s));
    EXPECT_DOUBLE_EQ(disabled->currentOpacity(), 0.42);
    EXPECT_FALSE(disabled->semantics().enabled);
    int presses = 0;
    auto *link = add(new NolkTextLink(
        u"删除"_s, [&] { ++presses; }, NolkTextLinkTone::danger, NolkTextLinkAppearance::underline));
    EXPECT_EQ(link->textColor(), nolkToneColor(colors(), NolkTextTone::danger));
    clickOn(link);
    EXPECT_EQ(presses, 1);

    // With one action the group makes only its primary button, so callers must expect a null
    // secondary one.
    auto *single = add(new NolkDesktopActionGroup({u"保存"_s, [&] { ++presses; }}));
    EXPECT_EQ(single->secondaryButton(), nullptr);
    // Positions are meaningful only after the layout has run, so settle() comes before the
    // geometry is read.
    settle();
    EXPECT_GT(single->primaryButton()->geometry().left(), single->width() / 2) << "at the end of the row";
    // Both actions carry a callback, so it is the disabled and loading flags that stop the clicks;
    // presses keeps the 1 from the link above.
    NolkDesktopDialogAction off {u"关"_s, [&] { ++presses; }};
    off.disabled = true;
    NolkDesktopDialogAction busy {u"忙"_s, [&] { ++presses; }};
    busy.loading = true;
    auto *bar = add(new NolkBottomActionBar({off, busy}));
    clickOn(bar->buttons().at(0));
    clickOn(bar->buttons().at(1));
    EXPECT_EQ(presses, 1);
    EXPECT_DOUBLE_EQ(bar->buttons().at(0)->currentOpacity(), 0.42);
}

TEST_F(NolkCompositeViewTest, DrawerNarrowsAndDropsItsContentAtOnce)
{
    int closes = 0;
    auto *drawer = add(new NolkDrawer(
        true, [&] { ++closes; }, u"会话"_s, new QWidget));
    EXPECT_DOUBLE_EQ(drawer->currentWidth(), NolkDrawer::kOpenWidth);
    EXPECT_TRUE(drawer->content()->isVisible());
    // Closing has two speeds: the content is hidden by the time setOpen() returns, while the width
    // takes time to reach 0 and has to be waited for.
    drawer->setOpen(false);
    EXPECT_FALSE(drawer->content()->isVisible());
    ASSERT_TRUE(waitUntil([&] { return drawer->currentWidth() == 0; }));
}

// ---- share sheet

TEST_F(NolkCompositeViewTest, ShareSheetConfirmsOnlyACopyThatWorked)
{
    // The copy callback captures this by reference, so the test can switch between failure and
    // success from one click to the next.
    bool copyWorks = false;
    QStringList copiedTexts;
    QString mailed;
    int closes = 0;
    NolkShareSheet::Params params;
    params.link = u"https://share.example/s/demo-share"_s;
    params.onClose = [&] { ++closes; };
    params.onCopyLink = [&](const QString &text) {
        copiedTexts << text;
        // The sheet goes by this return value: false must leave it without a confirmation.
        return copyWorks;
    };
    params.onEmail = [&](const QString &text) { mailed = text; };
    auto *sheet = new NolkShareSheet(params, window());
    sheet->show();
    settle();
    NolkShareSheetBody *body = sheet->body();
    clickOn(body->copyButton());
    EXPECT_FALSE(body->copied()) << "the copy failed";
    copyWorks = true;
    clickOn(body->copyButton());
    EXPECT_TRUE(body->copied());
    copyWorks = false;
    clickOn(body->copyButton());
    EXPECT_TRUE(body->copied()) << "once confirmed it stays";
    // All three clicks reached the callback, including the one made after the confirmation was
    // already showing.
    EXPECT_EQ(copiedTexts.size(), 3);

    // The mail gets the text as it stands in the field, not the link the sheet was opened with.
    body->field()->lineEdit()->setText(u"https://share.example/s/edited"_s);
    clickOn(body->emailButton());
    EXPECT_EQ(mailed, u"https://share.example/s/edited"_s);

    clickOn(sheet->card(), QPoint(5, 5));
    EXPECT_EQ(closes, 0) << "a click inside the card does not close";
    // These are window coordinates close to the corner, so the click lands on the backdrop. The
    // sheet only calls onClose and does not remove itself, which is why its close button can still
    // be clicked afterwards and brings the count to 2.
    clickAt(QPoint(3, 3));
    EXPECT_EQ(closes, 1);
    clickOn(sheet->header()->closeControl());
    EXPECT_EQ(closes, 2);
    // A wide window keeps the card at its width; the inset stays on a narrow one.
    EXPECT_EQ(sheet->card()->width(), NolkShareSheet::kCardMaxWidth);
    delete sheet;
}

TEST_F(NolkCompositeViewTest, ShareSheetTextsResolveAndBlankOnesHide)
{
    NolkShareSheetCopy copy;
    // Only this text is set. resolve() fills the ones left unset from the localized strings but
    // keeps a blank one as it is, because blank means hide and not use the default.
    copy.otherWays = u"  "_s;
    const NolkShareSheetCopy resolved = copy.resolve(S::of(window()));
    EXPECT_EQ(resolved.copyLink, u"复制链接"_s);
    EXPECT_EQ(resolved.close, u"关闭分享"_s);
    EXPECT_EQ(resolved.otherWays, u"  "_s);
    auto *body = add(new NolkShareSheetBody({u"l"_s, u""_s, copy, {}, {}, {}}));
    // A blank text leaves its widget out altogether, so the lookup returns null and not a hidden
    // label.
    EXPECT_EQ(body->findChild<QWidget *>(u"nolk-share-sheet-other-ways"_s), nullptr);
    EXPECT_EQ(body->findChild<QWidget *>(u"nolk-share-sheet-expiry"_s), nullptr);
}

// ---- link share dialog

QCoro::Task<bool> answerCopy(std::shared_ptr<QStringList> seen, bool answer, QString text)
{
    // The parameters are taken by value, so the coroutine's frame holds its own copies, and
    // sharing the list keeps it alive until the coroutine ends.
    seen->append(text);
    co_return answer;
}

TEST_F(NolkCompositeViewTest, LinkShareDialogCopiesAndReturnsTheEditedLink)
{
    auto seen = std::make_shared<QStringList>();
    auto answer = std::make_shared<bool>(false);
    // The callback shares ownership of the list and the flag, so both live as long as a copy of it
    // does. The flag is read at each click, so changing it later decides how the next copy ends.
    NolkLinkCopy onCopy = [seen, answer](QString text) { return answerCopy(seen, *answer, std::move(text)); };
    auto result = start(showNolkLinkShareDialog(window(), u"分享回复"_s, u"   "_s, u"https://s/x"_s, onCopy));
    ASSERT_TRUE(waitUntil([] { return !NolkDialogRoute::openRoutes().isEmpty(); }));
    QWidget *content = NolkDialogRoute::openRoutes().constLast()->content();
    EXPECT_EQ(content->objectName(), u"assistant-share-dialog"_s);
    EXPECT_EQ(content->findChild<QWidget *>(u"nolk-link-share-caption"_s), nullptr) << "blank caption hidden";
    auto *body = content->findChild<NolkLinkShareDialogBody *>();
    ASSERT_NE(body, nullptr);
    // A click needs a visible button with a real width, so the test waits for the dialog to be
    // laid out and not just for its route to exist.
    ASSERT_TRUE(waitUntil([&] { return body->copyButton()->isVisible() && body->copyButton()->width() > 0; }));
    settle();
    clickOn(body->copyButton());
    ASSERT_TRUE(waitUntil([&] { return seen->size() == 1; }));
    // The callback has run, but its answer may not have reached the dialog yet. Processing events
    // gives a wrong confirmation the chance to appear before the check.
    QCoreApplication::processEvents();
    EXPECT_FALSE(body->copied());
    *answer = true;
    clickOn(body->copyButton());
    ASSERT_TRUE(waitUntil([&] { return body->copied(); }));
    body->field()->lineEdit()->setFocus();
    QTest::keyClick(body->field()->lineEdit(), Qt::Key_Z);
    EXPECT_FALSE(body->copied()) << "an edit clears the confirmation";
    clickOn(body->emailButton());
    ASSERT_TRUE(waitUntil([&] { return result->has_value(); }));
    // There are two levels here: has_value() says that the dialog has ended, and the value inside
    // is itself empty when it was closed without an action, as in the second half of this test.
    ASSERT_TRUE(**result);
    EXPECT_EQ((**result)->link, u"https://s/xz"_s);
    EXPECT_EQ((**result)->action, NolkLinkShareAction::email);

    auto closed = start(showNolkLinkShareDialog(window(), u"t"_s, u"c"_s, u"l"_s, onCopy));
    ASSERT_TRUE(waitUntil([] { return !NolkDialogRoute::openRoutes().isEmpty(); }));
    auto *panel = qobject_cast<NolkDesktopDialogPanel *>(NolkDialogRoute::openRoutes().constLast()->content());
    ASSERT_NE(panel, nullptr);
    clickOn(panel->closeButton());
    ASSERT_TRUE(waitUntil([&] { return closed->has_value(); }));
    EXPECT_FALSE(**closed);
}

// ---- voice recording sheet

TEST_F(NolkCompositeViewTest, VoiceRecordingSheetStates)
{
    using State = NolkVoiceRecordingState;
    using Reason = NolkVoiceRecordingErrorReason;
    using Body = NolkVoiceRecordingContent::Body;
    struct Case {
        const char *name;
        State state;
        std::optional<Reason> reason;
        QString title;
        QString description;
        Body body;
        // No value means that the button must be absent, which is different from a button with an
        // empty label.
        std::optional<QString> primary;
        std::optional<QString> secondary;
    };
    // The error rows with an empty reason fix the fallback texts of their state. The noisy and
    // timeout rows show that a given reason changes the title and the description but not the body
    // or the buttons: noisy still offers 重新录制, timeout still 重新整理.
    const Case cases[] = {
        {"ready without prompt",
         State::ready,
         {},
         u"准备好后开始录音"_s,
         u""_s,
         Body::none,
         u"开始录音"_s,
         u"先不录了"_s},
        {"recording",
         State::recording,
         {},
         u"正在录音"_s,
         u"录音只在你点击停止后进入整理"_s,
         Body::recordingCard,
         u"停止并整理"_s,
         u"取消录音"_s},
        {"processing has no buttons",
         State::processing,
         {},
         u"正在整理录音…"_s,
         u"正在完成转写、去除口头语并提取关键信息"_s,
         Body::spinner,
         {},
         {}},
        {"complete",
         State::complete,
         {},
         u"整理完成"_s,
         u"使用前可以先检查整理结果"_s,
         Body::transcript,
         u"完成"_s,
         u"关闭"_s},
        {"capture error defaults to no speech",
         State::captureError,
         {},
         u"没有录到有效内容"_s,
         u"请靠近麦克风并完整说完，再重新录制。"_s,
         Body::none,
         u"重新录制"_s,
         u"暂不处理"_s},
        {"processing error defaults to network",
         State::processingError,
         {},
         u"暂时无法整理录音"_s,
         u"录音已经保留，可以直接重新整理。"_s,
         Body::ghostButton,
         u"重新整理"_s,
         u"暂不处理"_s},
        {"noisy", State::captureError, Reason::noisy, u"环境声音有点大"_s,
         u"换到安静的位置后重新录制，识别会更准确。"_s, Body::none, u"重新录制"_s, u"暂不处理"_s},
        {"timeout", State::processingError, Reason::timeout, u"整理时间有点久"_s,
         u"录音已经保留，可以稍后重试或重新录制。"_s, Body::ghostButton, u"重新整理"_s, u"暂不处理"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        NolkVoiceRecordingSheet::Params params;
        params.state = c.state;
        params.errorReason = c.reason;
        params.elapsedText = u"00:07"_s;
        // contentFor needs no sheet, so texts and buttons are compared first on plain data; the
        // sheet is then built from the same params to see that it agrees.
        const NolkVoiceRecordingContent content = NolkVoiceRecordingSheet::contentFor(params, S::of(window()));
        EXPECT_EQ(content.title, c.title);
        EXPECT_EQ(content.description, c.description);
        EXPECT_EQ(content.body, c.body);
        EXPECT_EQ(content.primary.has_value(), c.primary.has_value());
        // A missing button has already been reported by the check above; this guard keeps the test
        // from reading an empty optional.
        if (c.primary && content.primary) {
            EXPECT_EQ(content.primary->label, *c.primary);
        }
        EXPECT_EQ(content.secondary.has_value(), c.secondary.has_value());
        if (c.secondary && content.secondary) {
            EXPECT_EQ(content.secondary->label, *c.secondary);
        }
        auto *sheet = new NolkVoiceRecordingSheet(params, window());
        sheet->show();
        settle();
        ASSERT_NE(sheet->panel(), nullptr);
        // Processing is the one state here without a primary button, so its panel must have no
        // action area at all.
        EXPECT_EQ(sheet->panel()->hasActions(), c.primary.has_value());
        delete sheet;
    }
}

TEST_F(NolkCompositeViewTest, VoiceRecordingSheetCallbacksAndScrim)
{
    int closes = 0;
    int rerecords = 0;
    NolkVoiceRecordingSheet::Params params;
    params.state = NolkVoiceRecordingState::processingError;
    params.onClose = [&] { ++closes; };
    params.onRerecord = [&] { ++rerecords; };
    auto *sheet = new NolkVoiceRecordingSheet(params, window());
    sheet->show();
    settle();
    clickOn(sheet->panel()->primaryButton());
    // In the processingError state the body is itself a button, the ghostButton of the table
    // above, so it can be clicked like the primary one.
    clickOn(sheet->bodyView());
    EXPECT_EQ(rerecords, 2) << "without onReorganize both call onRerecord";
    clickAt(QPoint(3, 3));
    EXPECT_EQ(closes, 1);
    delete sheet;

    // The callbacks are kept from above, so when a click at the same point no longer closes, the
    // missing backdrop is the reason.
    params.showScrim = false;
    params.state = NolkVoiceRecordingState::complete;
    params.useLabel = u"使用"_s;
    sheet = new NolkVoiceRecordingSheet(params, window());
    sheet->show();
    settle();
    clickAt(QPoint(3, 3));
    EXPECT_EQ(closes, 1) << "no backdrop, no close";
    EXPECT_EQ(sheet->panel()->primaryButton()->objectName(), u"voice-sheet-primary"_s);
    delete sheet;

    // An invisible sheet builds no panel, so panel() is null and callers have to check it. It is
    // given the whole window here, yet lets mouse events through, so it cannot block what lies
    // beneath.
    params.visible = false;
    sheet = new NolkVoiceRecordingSheet(params, window());
    sheet->setGeometry(window()->rect());
    sheet->show();
    EXPECT_EQ(sheet->panel(), nullptr);
    EXPECT_TRUE(sheet->testAttribute(Qt::WA_TransparentForMouseEvents));
    delete sheet;
}

// ---- connectivity overlay

class OverlaySystemConnectivity final : public SystemConnectivity {
public:
    QStringList current {u"wifi"_s};
    QCoro::Task<std::optional<QStringList>> check() override
    {
        // The answer is copied first, so a later report() cannot change one already being
        // delivered.
        const std::optional<QStringList> answer = current;
        co_return answer;
    }
    void report(const QStringList &kinds)
    {
        // Stored before the signal goes out, so a slot that calls check() in response gets the new
        // kinds and not the old ones.
        current = kinds;
        Q_EMIT connectivityChanged(kinds);
    }
};

QCoro::Task<bool> overlayProbeReachable()
{
    // A probe that always succeeds leaves the reported connection kinds as the only thing that
    // moves the status in this test.
    co_return true;
}

TEST_F(NolkCompositeViewTest, OfflineBannerFollowsTheMonitorAndStartsTheUploadWhenBack)
{
    auto system = std::make_shared<OverlaySystemConnectivity>();
    auto monitor = std::make_shared<ConnectivityMonitor>(system, &overlayProbeReachable);
    // The override puts the test's own monitor into the container, so the overlay follows the same
    // one that the test drives.
    ProviderContainer container({connectivityMonitorProvider.overrideWithValue(monitor)});
    int uploads = 0;
    auto *content = new NolkButton(u"内容"_s);
    int contentClicks = 0;
    content->setOnPressed([&] { ++contentClicks; });
    auto *overlay = new NolkConnectivityOverlay(container, content, false, [&] { ++uploads; });
    m_column->addWidget(overlay);
    settle();
    // The overlay is in place before the monitor starts, so it is there for the first step from
    // unknown to online, which must not count as coming back.
    monitor->start();
    ASSERT_TRUE(waitUntil([&] { return monitor->status() == NetworkConnectivityStatus::online; }));
    EXPECT_EQ(uploads, 0) << "unknown to online starts nothing";
    EXPECT_FALSE(overlay->bannerVisible());

    system->report({u"none"_s});
    ASSERT_TRUE(waitUntil([&] { return overlay->bannerVisible(); }));
    // The banner counts as visible before it has finished appearing, so the progress is waited for
    // separately and the width is read only at 1.0.
    ASSERT_TRUE(waitUntil([&] { return overlay->bannerProgress() == 1.0; }));
    EXPECT_EQ(overlay->banner()->objectName(), u"connectivity_offline_banner"_s);
    EXPECT_EQ(overlay->banner()->width(), NolkConnectivityOverlay::kBannerWidth);

    // Suppression hides the banner without dismissing it, so it returns within the same offline
    // period once lifted. The close button works differently: the monitor remembers the dismissal,
    // and the banner stays away until a new offline period begins.
    container.notifier(suppressGlobalOfflineBannerProvider)->setState(true);
    ASSERT_TRUE(waitUntil([&] { return !overlay->bannerVisible(); }));
    container.notifier(suppressGlobalOfflineBannerProvider)->setState(false);
    ASSERT_TRUE(waitUntil([&] { return overlay->bannerVisible(); }));

    clickOn(overlay->banner()->closeControl());
    EXPECT_TRUE(monitor->offlineBannerDismissed());
    EXPECT_FALSE(overlay->bannerVisible());
    // Hidden, the banner lets clicks through to the content at once.
    EXPECT_TRUE(overlay->banner()->testAttribute(Qt::WA_TransparentForMouseEvents));

    system->report({u"wifi"_s});
    ASSERT_TRUE(waitUntil([&] { return monitor->status() == NetworkConnectivityStatus::online; }));
    // Going from offline to online starts the upload exactly once, even though the banner had been
    // dismissed by then.
    EXPECT_EQ(uploads, 1);
    system->report({u"none"_s});
    ASSERT_TRUE(waitUntil([&] { return overlay->bannerVisible(); })) << "a new offline period shows it again";
    EXPECT_NE(overlay->toastHost(), nullptr);
    monitor->stop();
    // The overlay holds a callback that refers to uploads and was built on the container, so it is
    // deleted while both still exist.
    delete overlay;
}

TEST_F(NolkCompositeViewTest, RecordWindowOverlayHasNoBannerButToasts)
{
    ProviderContainer container;
    // The last argument, false in the test above, is true here: no banner is made, so banner()
    // returns null, while the toast host is still there. Null content is accepted.
    auto *overlay = new NolkConnectivityOverlay(container, nullptr, true);
    m_column->addWidget(overlay);
    settle();
    EXPECT_EQ(overlay->banner(), nullptr);
    ASSERT_NE(overlay->toastHost(), nullptr);
    // Creating the overlay also makes its toast host the current one.
    EXPECT_EQ(NolkToastOverlayHost::currentOverlay(), overlay->toastHost()->overlay());
    delete overlay;
}

} // namespace
} // namespace nolk::test
