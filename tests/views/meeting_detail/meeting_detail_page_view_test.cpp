/*
 * Drives the whole meeting detail page in a window, signed in against a fake gateway whose answers
 * each test scripts. A test normally sets the routes or the meeting row first, opens the page,
 * pumps until its body kind is the expected one, and then works through tabs, menus and dialogs by
 * click and key. Widgets are found by accessible name or object name, so the names are checked
 * along the way. Held responses freeze a request half-way to show the state in between. The later
 * translation tests add scripted status and stream answers on top of the same page fixture.
 */
#include "app/generated/l10n/l10n.h"
#include "app/pages/meeting/detail/meeting_detail_page.h"
#include "app/pages/meeting/detail/utils/meeting_detail_formatters.h"
#include "app/pages/meeting/detail/widgets/meeting_detail_artifact_shell.h"
#include "app/pages/meeting/detail/widgets/meeting_detail_header.h"
#include "app/pages/meeting/detail/widgets/meeting_detail_insight_tab.h"
#include "app/pages/meeting/detail/widgets/meeting_detail_translation_tab.h"
#include "app/pages/meeting/detail/widgets/meeting_insight_identity_dialog.h"
#include "app/pages/meeting/detail/widgets/meeting_rename_dialog.h"
#include "app/pages/meeting/detail/widgets/nolk_translation_turn.h"
#include "app/pages/meeting/record/translation/meeting_translation_language_dialog.h"
#include "app/providers/connectivity_providers.h"
#include "app/providers/meeting/meeting_detail_page_state.h"
#include "app/providers/meeting/meeting_detail_translation_binding.h"
#include "app/services/meeting/detail/meeting_detail_translation_controller.h"
#include "app/services/meeting/recordings/meeting_service.h"
#include "app/services/meeting/recordings/recording_list_time.h"
#include "app/theme/design_style/nolk_design_style_catalog.h"
#include "app/theme/nolk_theme_context.h"
#include "app/utils/display_helpers.h"
#include "app/widgets/base/nolk_button.h"
#include "app/widgets/base/nolk_chip.h"
#include "app/widgets/base/nolk_pressable.h"
#include "app/widgets/base/nolk_single_select_list.h"
#include "app/widgets/base/nolk_status.h"
#include "app/widgets/base/nolk_text_field.h"
#include "app/widgets/base/overlays/nolk_desktop_dialog.h"
#include "app/widgets/base/overlays/nolk_dialogs.h"
#include "app/widgets/base/overlays/nolk_toast.h"
#include "app/widgets/business/meeting_feedback_prompt.h"
#include "runtime/ui/selection_area.h"
#include "tests/support/coro_wait.h"
#include "tests/support/fake_gateway/meeting/fake_gateway_meeting_interpret.h"
#include "tests/unit/app_state/app_state_test_support.h"
#include "tests/views/meeting_detail/meeting_detail_window_test.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtGui/QAccessible>
#include <QtGui/QImage>
#include <QtGui/QTextCursor>
#include <QtGui/QTextDocument>
#include <QtGui/QWindow>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPlainTextEdit>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

// Tests that need a special detail answer route this path themselves; routing it again replaces
// the earlier answer.
const QString kDetailPath = u"/pellax-meeting/v0/meeting/m-1"_s;

// Text that is not valid JSON gives an empty object, so a slip in a literal shows up as missing
// fields and not as a parse error.
QJsonObject parse(const char *json)
{
    return QJsonDocument::fromJson(QByteArray(json)).object();
}

// The base row is a finished meeting of 125000 ms, or 2 min 5 s, with three fact groups and one
// decision. The groups deliberately lack a title or details in places.
QJsonObject meetingRow(const char *extra = "{}")
{
    QJsonObject row = parse(R"({
        "meetingId": "m-1", "title": "周会", "status": "Completed", "summaryStatus": 1,
        "startTime": 1741136820000, "totalDuration": 125000,
        "segments": [{"segmentId": "s-1", "text": "大家好"}],
        "summary": "overview",
        "knowledge": {"factLayer": [{"groupTitle": "发布", "detailList": ["A", "B"]},
                                    {"groupTitle": "", "detailList": ["只有正文"]},
                                    {"groupTitle": "只有标题"}],
                      "opinionLayer": [{"groupTitle": "决定", "detailList": ["上线"]}]}})");
    const QJsonObject more = parse(extra);
    // The merge is shallow: a key in extra replaces the whole value. Passing {"knowledge": ["一"]}
    // therefore drops both layers and does not add to them.
    for (auto it = more.begin(); it != more.end(); ++it)
        row.insert(it.key(), it.value());
    return row;
}

QString nameOf(QWidget *widget)
{
    return meetingDetailAccessibleName(widget);
}

// The detail page of meeting "m-1" alone in a themed window, signed in on the fake gateway.
class MeetingDetailPageViewTest : public MeetingDetailWindowTest {
protected:
    // The container, the meeting row and the sign-in must be in place before the page is built,
    // since it gets the container and starts from them. Returns after one pump, when the page may
    // still be loading; openDetail is the variant that waits.
    void open(const QJsonObject &row = meetingRow(), bool offline = false)
    {
        makeContainer(offline);
        meetings->setItems({row});
        signIn();
        MeetingDetailPage::Params params;
        params.container = container.get();
        params.authService = auth;
        params.meetingId = u"m-1"_s;
        params.initialTitle = u"周会"_s;
        params.onBackToRecords = [this] { ++backs; };
        page = new MeetingDetailPage(std::move(params));
        window->layout()->addWidget(page);
        pump();
    }
    bool openDetail(const QJsonObject &row = meetingRow(), bool offline = false)
    {
        open(row, offline);
        // The result is passed back and not asserted here, so that the calling test can stop
        // itself with ASSERT_TRUE.
        const bool shown = waitUntil([&] {
            pump();
            return page->bodyKind() == u"detail"_s;
        });
        // The detail may have come in the last turn: its strip is laid out on the next.
        pump();
        return shown;
    }
    // The visible control of type T whose accessible name is `name`, anywhere in the window.
    template<typename T = QWidget>
    T *named(const QString &name) const
    {
        // Hidden widgets are passed over, since tabs and menus not on show may hold one of the
        // same name. The first match in child order wins.
        for (T *widget : window->findChildren<T *>())
            if (widget->isVisible() && nameOf(widget) == name)
                return widget;
        return nullptr;
    }
    // Pumps on each try, so widgets built in a later event loop turn are found too. On a timeout
    // the result is null, and the caller has to cope with that.
    template<typename T = QWidget>
    T *waitNamed(const QString &name)
    {
        T *found = nullptr;
        waitUntil([&] {
            pump();
            found = named<T>(name);
            return found != nullptr;
        });
        return found;
    }
    // Unlike named(), this finds hidden widgets as well. Non-null proves that the widget was
    // built, not that it can be seen; null proves it was not built.
    template<typename T = QWidget>
    T *keyed(const QString &key) const
    {
        return window->findChild<T *>(key);
    }
    QList<NolkChip *> chips() const
    {
        QList<NolkChip *> shown;
        for (NolkChip *chip : window->findChildren<NolkChip *>())
            if (chip->objectName().startsWith(u"meeting-detail-tab-"_s) && chip->isVisible())
                shown.append(chip);
        // findChildren follows the order of creation, so the chips are sorted by x to get the
        // order on the screen.
        std::sort(shown.begin(), shown.end(), [](QWidget *a, QWidget *b) { return a->x() < b->x(); });
        return shown;
    }
    // The assertion is fatal for this helper alone: when it fails the calling test is marked
    // failed but still runs on.
    void showTab(MeetingDetailTab tab)
    {
        const S s = S::current();
        click(named<NolkChip>(MeetingDetailTabLabel::label(tab, s)));
        ASSERT_EQ(page->shownTab(), tab);
    }
    int backs = 0;
};

TEST_F(MeetingDetailPageViewTest, TheFirstOpenSpinsUnderTheListsTitleThenShowsTheHeader)
{
    FakeResponse held;
    held.streamed = true;
    held.headers = {{"Content-Type", "application/json"}};
    // The answer stops at the hold before its first byte of body, which keeps the page in its
    // first load for as long as the test needs.
    held.steps
        = {StreamStep::hold(u"detail"_s),
           StreamStep::write(QJsonDocument(QJsonObject {{u"resCode"_s, u"OK"_s}, {u"resContent"_s, meetingRow()}})
                                 .toJson(QJsonDocument::Compact)),
           StreamStep::end()};
    gateway.route("GET", kDetailPath, held);
    open();
    EXPECT_EQ(page->bodyKind(), u"spinner"_s);
    EXPECT_NE(keyed(u"meeting-detail-spinner"_s), nullptr);
    EXPECT_NE(keyed(u"meeting-detail-loading-title"_s), nullptr);
    EXPECT_EQ(keyed(u"meeting-detail-app-bar"_s), nullptr) << "the embedded page has no title bar";
    // Waiting for the request to reach the hold first makes sure there is something to release.
    ASSERT_TRUE(waitUntil([&] { return gateway.heldCount(u"detail"_s) >= 1; }));
    gateway.release(u"detail"_s);
    ASSERT_TRUE(waitUntil([&] {
        pump();
        return page->bodyKind() == u"detail"_s;
    }));
    MeetingDetailHeader *header = page->header();
    EXPECT_EQ(header->titleText(), u"周会"_s);
    // The expected text goes through local time and the app's own formatters, so it holds in
    // whatever time zone and locale the test runs.
    const QDateTime start = QDateTime::fromMSecsSinceEpoch(1741136820000).toLocalTime();
    EXPECT_EQ(header->metaText(),
              formatMeetingCreatedAt(S::current(), start, QLocale().name()) + u" · "_s
                  + formatArchiveDurationMs(S::current(), 125000));
    // The banner is built even when online and merely hidden, hence a visibility check and not a
    // null check.
    EXPECT_FALSE(keyed(u"meeting-detail-offline-banner"_s)->isVisibleTo(window.get()));
}

TEST_F(MeetingDetailPageViewTest, AMeetingTheServerDoesNotHaveOffersTheWayBackAndAReload)
{
    // A successful answer with null content means there is no such meeting. That is a state of its
    // own, apart from the error of a failed request.
    gateway.routeEnvelope("GET", kDetailPath, QJsonValue::Null);
    open();
    ASSERT_TRUE(waitUntil([&] {
        pump();
        return page->bodyKind() == u"unavailable"_s;
    }));
    const S s = S::current();
    EXPECT_NE(keyed(u"meeting-detail-unavailable"_s), nullptr);
    auto *back = named<NolkButton>(s.meetingBackToRecords());
    auto *reload = named<NolkButton>(s.meetingReload());
    ASSERT_NE(back, nullptr);
    ASSERT_NE(reload, nullptr);
    EXPECT_EQ(back->focusPolicy(), Qt::StrongFocus);
    click(back);
    // The callback just counts, so the page stays open and the reload button can still be pressed.
    EXPECT_EQ(backs, 1);
    // The meeting is back: the reload shows it.
    gateway.routeEnvelope("GET", kDetailPath, meetingRow());
    click(reload);
    EXPECT_TRUE(waitUntil([&] {
        pump();
        return page->bodyKind() == u"detail"_s;
    }));
}

TEST_F(MeetingDetailPageViewTest, AFailedLoadShowsItsTextAndASilentLossShowsTheLoadFailedState)
{
    // The failure carries a message, which leads to the error body; the load-failed body at the
    // end comes from a result with no message at all.
    gateway.route("GET", kDetailPath, FakeResponse::error(500, u"服务开小差"_s));
    open();
    ASSERT_TRUE(waitUntil([&] {
        pump();
        return page->bodyKind() == u"error"_s;
    }));
    EXPECT_NE(keyed(u"meeting-detail-error"_s), nullptr);
    EXPECT_NE(named<NolkButton>(S::current().meetingReload()), nullptr);

    gateway.routeEnvelope("GET", kDetailPath, meetingRow());
    click(named<NolkButton>(S::current().meetingReload()));
    ASSERT_TRUE(waitUntil([&] {
        pump();
        return page->bodyKind() == u"detail"_s;
    }));
    // A silent update that leaves no detail.
    page->state()->_applyDetailResult(MeetingDetailResult {}, true);
    pump();
    // The empty result was applied with the silent flag over a detail already on show. The page
    // must not keep the old detail or fall back to the spinner.
    EXPECT_EQ(page->bodyKind(), u"load-failed"_s);
    EXPECT_NE(keyed(u"meeting-detail-load-failed"_s), nullptr);
}

TEST_F(MeetingDetailPageViewTest, OfflineThePageShowsItsOwnNoticeAndHidesTheShellsUntilItGoes)
{
    // Offline here is what the container reports; the fake gateway still answers, so the detail
    // loads and the notice can be seen above it.
    ASSERT_TRUE(openDetail(meetingRow(), true));
    ASSERT_TRUE(waitUntil([&] {
        pump();
        return keyed(u"meeting-detail-offline-banner"_s)->isVisibleTo(window.get());
    }));
    // Two banners would say the same thing, so while its own is up the page sets this provider for
    // the shell to read.
    EXPECT_TRUE(waitUntil([&] {
        pump();
        return container->read(suppressGlobalOfflineBannerProvider);
    }));
    // Deleting the page stands for leaving it. The pump afterwards lets the provider change take
    // effect before it is read.
    delete page.data();
    pump();
    EXPECT_FALSE(container->read(suppressGlobalOfflineBannerProvider)) << "leaving hands the banner back";
}

TEST_F(MeetingDetailPageViewTest, TheStripHoldsFiveTabsOrSixWithTheRealTimeInterpretationSecond)
{
    ASSERT_TRUE(openDetail());
    const S s = S::current();
    // Collects the chips anew on every call, because the reload further down changes the strip.
    const auto labels = [&] {
        QStringList shown;
        for (NolkChip *chip : chips())
            shown.append(nameOf(chip));
        return shown;
    };
    using T = MeetingDetailTab;
    const auto label = [&](T tab) { return MeetingDetailTabLabel::label(tab, s); };
    EXPECT_EQ(labels(),
              (QStringList {label(T::transcript), label(T::minutes), label(T::insight), label(T::knowledge),
                            label(T::translation)}));
    for (NolkChip *chip : chips()) {
        EXPECT_EQ(QAccessible::queryAccessibleInterface(chip)->role(), QAccessible::PageTab);
        EXPECT_EQ(chip->focusPolicy(), Qt::StrongFocus);
        // A chip cut off by its container would have a visible region smaller than itself.
        EXPECT_EQ(chip->visibleRegion().boundingRect().size(), chip->size()) << "the strip is as high as its chips";
    }
    // Moves off the first tab on purpose; otherwise the return to it after the reload could not be
    // noticed.
    showTab(T::knowledge);
    EXPECT_EQ(page->state()->currentTab(), T::knowledge);

    // Real-time blocks arrive with a reload: six chips, the first tab shown again.
    meetings->setItems({meetingRow(R"({"realtimeInterpretBlocks": [{"offsetMs": 1000, "content": "要点"}]})")});
    // Runs the silent reload directly and waits for its coroutine, so the new row is in the state
    // before the strip is read.
    ASSERT_TRUE(waitFor(page->state()->_loadDetail(true)));
    pump();
    EXPECT_EQ(labels(),
              (QStringList {label(T::transcript), label(T::realtimeInterpret), label(T::minutes), label(T::insight),
                            label(T::knowledge), label(T::translation)}));
    // Knowledge was the tab on show before the strip changed from five chips to six.
    EXPECT_EQ(page->shownTab(), T::transcript);
}

TEST_F(MeetingDetailPageViewTest, TheKnowledgeTabShowsItsLayersAndSelectAllCopiesOnlyItsText)
{
    ASSERT_TRUE(openDetail());
    showTab(MeetingDetailTab::knowledge);
    const S s = S::current();
    ASSERT_NE(keyed(u"meeting-knowledge-section-list"_s), nullptr);
    // The count takes in the group without a title and the one without details, so the facts come
    // to 3 and the decisions to 1.
    EXPECT_NE(named(s.meetingFacts() + u" · 3"_s), nullptr);
    EXPECT_NE(named(s.meetingDecisions() + u" · 1"_s), nullptr);
    EXPECT_NE(named(u"A B"_s), nullptr) << "a group's details joined by a space";
    EXPECT_NE(keyed(u"meeting-feedback-knowledge"_s), nullptr);

    // Ctrl+A where the keyboard is: the current tab's text, with its lines and without the buttons.
    page->header()->moreButton()->setFocus();
    // The focus sits on a header button outside the tab, so this shows that the page handles the
    // shortcut and passes it to the current tab.
    QTest::keyClick(page->header()->moreButton(), Qt::Key_A, Qt::ControlModifier);
    pump();
    SelectionArea *area = page->selectionAreaOf(MeetingDetailTab::knowledge);
    ASSERT_NE(area, nullptr);
    const QString copied = area->selectedText();
    // Title and details are separate lines in the copied text, while the two details A and B share
    // one, joined by a space as on the screen.
    EXPECT_TRUE(copied.contains(u"发布\nA B\n"_s)) << copied.toStdString();
    EXPECT_TRUE(copied.contains(u"只有标题"_s));
    // Button labels lie among the texts on the screen but are no part of the content, so they must
    // stay out of the selection.
    EXPECT_FALSE(copied.contains(s.meetingFeedbackLike())) << copied.toStdString();
    EXPECT_FALSE(copied.contains(s.meetingContentCopy()));
    EXPECT_FALSE(page->selectionAreaOf(MeetingDetailTab::transcript)->hasSelection());
    // Another tab clears it.
    showTab(MeetingDetailTab::minutes);
    // The same area is asked again after the switch, so a selection left behind in the hidden tab
    // would be caught.
    EXPECT_FALSE(area->hasSelection());
}

TEST_F(MeetingDetailPageViewTest, TabGoesFromTheMoreButtonThroughEveryChipAndEachStopHasAName)
{
    ASSERT_TRUE(openDetail());
    window->activateWindow();
    // Without an active window QApplication::focusWidget() is null, and the Tab walk below would
    // have nothing to send its keys to.
    ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == window.get(); }));
    QWidget *more = page->header()->moreButton();
    // Taken before the chip gets the focus, as the picture to compare with when it has it.
    const QImage unfocused = chips().constFirst()->grab().toImage();
    more->setFocus(Qt::TabFocusReason);
    QList<QWidget *> round;
    do {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        pump();
        round.append(QApplication::focusWidget());
    } while (round.constLast() && round.constLast() != more && round.size() < 30);
    ASSERT_EQ(round.constLast(), more) << "the round comes back to the more button";
    const QList<NolkChip *> strip = chips();
    // Guards the indexing below: the round must have at least as many stops as there are chips.
    ASSERT_GE(round.size(), strip.size());
    for (qsizetype i = 0; i < strip.size(); ++i)
        EXPECT_EQ(round.at(i), strip.at(i)) << "stop " << i << " is the chip " << nameOf(strip.at(i)).toStdString();
    strip.constFirst()->setFocus(Qt::TabFocusReason);
    pump();
    EXPECT_NE(strip.constFirst()->grab().toImage(), unfocused) << "a chip reached by the keyboard shows its ring";
    // No entry is null here: a lost focus would have ended the loop and failed the assertion on
    // the last stop.
    for (QWidget *stop : std::as_const(round))
        EXPECT_FALSE(nameOf(stop).isEmpty())
            << stop->metaObject()->className() << " " << stop->objectName().toStdString();
}

TEST_F(MeetingDetailPageViewTest, InADarkWindowTheKnowledgeTextIsLight)
{
    // The theme goes onto the window before the page is opened, so the page has to pick it up from
    // there.
    NolkThemeScope::install(window.get(), NolkTheme::cached(Brightness::Dark, NolkThemeStyle::classic));
    ASSERT_TRUE(openDetail(meetingRow(R"({"knowledge": ["一"]})")));
    showTab(MeetingDetailTab::knowledge);
    auto *title = named<NolkSelectableText>(S::current().meetingKnowledgeItems());
    ASSERT_NE(title, nullptr);
    QTextCursor cursor(title->document());
    // charFormat() describes the character before the cursor, so the cursor steps past the first
    // one to read the colour the text really has.
    cursor.movePosition(QTextCursor::NextCharacter);
    // Lightness runs from 0 to 255, so more than 128 means the lighter half, as text on a dark
    // ground needs.
    EXPECT_GT(cursor.charFormat().foreground().color().lightness(), 128)
        << "built before it was in the window, the text takes the window's theme when shown";
}

TEST_F(MeetingDetailPageViewTest, KnowledgeWithoutContentShowsTheEmptyStateAndNoFeedback)
{
    // One blank item: the list itself is not empty, but nothing in it can be read, and that has to
    // count as no content.
    ASSERT_TRUE(openDetail(meetingRow(R"({"knowledge": [" "]})")));
    showTab(MeetingDetailTab::knowledge);
    EXPECT_NE(keyed(u"meeting-knowledge-empty"_s), nullptr);
    EXPECT_EQ(keyed(u"meeting-feedback-knowledge"_s), nullptr);
}

TEST_F(MeetingDetailPageViewTest, KnowledgeItemsAreNumberedCards)
{
    // A plain array of strings is the other shape knowledge can take. It has no layers, so it
    // gives cards numbered from 1 and no facts heading, not even one with a count of 0.
    ASSERT_TRUE(openDetail(meetingRow(R"({"knowledge": ["一", "二"]})")));
    showTab(MeetingDetailTab::knowledge);
    const S s = S::current();
    EXPECT_NE(named(s.meetingKnowledgeItems()), nullptr);
    EXPECT_NE(named(s.meetingKnowledgeItemN(1)), nullptr);
    EXPECT_NE(named(s.meetingKnowledgeItemN(2)), nullptr);
    EXPECT_EQ(named(s.meetingFacts() + u" · 0"_s), nullptr);
}

TEST_F(MeetingDetailPageViewTest, EachArtefactStateHasItsFrame)
{
    // The state comes in two shapes: an object with a status field for the knowledge, and a bare
    // status string in place of the insight.
    ASSERT_TRUE(openDetail(meetingRow(R"({"knowledge": {"status": "Failed"}, "aiInsight": "Transcribing"})")));
    const S s = S::current();
    showTab(MeetingDetailTab::knowledge);
    auto *failed = keyed(u"meeting-knowledge-failed"_s);
    ASSERT_NE(failed, nullptr);
    auto *regenerate = failed->findChild<NolkButton *>(u"meeting-artifact-regenerate"_s);
    ASSERT_NE(regenerate, nullptr);
    EXPECT_EQ(nameOf(regenerate), s.meetingRegenerate());
    EXPECT_TRUE(regenerate->usable());
    // Equal sizes mean the button is not clipped, which it would be if the failure frame were laid
    // out too low for its content.
    EXPECT_EQ(regenerate->visibleRegion().boundingRect().size(), regenerate->size()) << "the failure fills the tab";
    showTab(MeetingDetailTab::insight);
    EXPECT_NE(keyed(u"meeting-insight-processing"_s), nullptr);

    // A speaker change leaves the minutes out of date; regenerating shows the old ones under the banner.
    page->state()->setArtifactsStale(true);
    // Lets the page take up the stale flag before a tab is shown.
    pump();
    showTab(MeetingDetailTab::minutes);
    ASSERT_NE(keyed(u"meeting-minutes-stale"_s), nullptr);
    EXPECT_EQ(keyed(u"meeting-transcript-stale"_s), nullptr) << "the transcript is never stale";
    click(keyed<NolkButton>(u"meeting-minutes-stale-regenerate"_s));
    // The frame changes while the regeneration is under way, so the test waits for the new one and
    // then counts the requests.
    ASSERT_TRUE(waitUntil([&] {
        pump();
        return keyed(u"meeting-minutes-retrying"_s) != nullptr;
    }));
    // Exactly one request, to the path that regenerates a single module; a failed meeting uses the
    // pipeline path instead, as the next test shows.
    EXPECT_EQ(gateway.requestsTo(MeetingService::kRegenerateModulePath.toString()).size(), 1);
    EXPECT_EQ(keyed(u"meeting-minutes-stale"_s), nullptr);
}

TEST_F(MeetingDetailPageViewTest, AFailedMeetingOffersARetryOfItsPipeline)
{
    // Here the status of the whole meeting has failed, not one artefact. The same button is
    // therefore named retry and restarts the pipeline.
    ASSERT_TRUE(openDetail(meetingRow(R"({"status": "MinutesFailed"})")));
    showTab(MeetingDetailTab::minutes);
    auto *failed = keyed(u"meeting-minutes-failed"_s);
    ASSERT_NE(failed, nullptr);
    auto *retry = failed->findChild<NolkButton *>(u"meeting-artifact-regenerate"_s);
    ASSERT_NE(retry, nullptr);
    EXPECT_EQ(nameOf(retry), S::current().meetingRetry());
    click(retry);
    EXPECT_TRUE(waitUntil([&] {
        pump();
        return gateway.requestsTo(MeetingService::kRetryPipelinePath.toString()).size() == 1;
    }));
}

TEST_F(MeetingDetailPageViewTest, ALikeShowsAtOnceAndARefusalPutsItBackWithAToast)
{
    ASSERT_TRUE(openDetail());
    showTab(MeetingDetailTab::knowledge);
    const S s = S::current();
    FakeResponse held;
    held.streamed = true;
    held.headers = {{"Content-Type", "application/json"}};
    // The refusal lies in the resCode of the envelope, and the hold keeps it back so that the
    // state before the answer can be looked at.
    held.steps
        = {StreamStep::hold(u"feedback"_s),
           StreamStep::write(QJsonDocument(QJsonObject {{u"resCode"_s, u"500"_s}, {u"resMessage"_s, u"稍后再试"_s}})
                                 .toJson(QJsonDocument::Compact)),
           StreamStep::end()};
    gateway.route("POST", MeetingService::kFeedbackPath.toString(), held);
    auto *like = keyed<NolkIconButton>(u"meeting-feedback-knowledge-like"_s);
    ASSERT_NE(like, nullptr);
    EXPECT_EQ(nameOf(like), s.meetingFeedbackLike());
    click(like);
    // Looked up again after the click and not reused, so the test does not depend on the prompt
    // keeping its button when it redraws.
    like = keyed<NolkIconButton>(u"meeting-feedback-knowledge-like"_s);
    ASSERT_NE(like, nullptr);
    EXPECT_TRUE(QAccessible::queryAccessibleInterface(like)->state().selected) << "shown before the answer";
    EXPECT_FALSE(like->isInteractive()) << "no second press while it is sent";
    ASSERT_TRUE(waitUntil([&] { return gateway.heldCount(u"feedback"_s) == 1; }));
    gateway.release(u"feedback"_s);
    ASSERT_TRUE(waitUntil([&] {
        pump();
        // Null is allowed for during the wait, and the button counts as settled once it can be
        // pressed again.
        auto *shown = keyed<NolkIconButton>(u"meeting-feedback-knowledge-like"_s);
        return shown && shown->isInteractive();
    }));
    like = keyed<NolkIconButton>(u"meeting-feedback-knowledge-like"_s);
    // The like shown in advance is taken back, since the server did not accept it.
    EXPECT_FALSE(QAccessible::queryAccessibleInterface(like)->state().selected);
    EXPECT_TRUE(toastSays(u"稍后再试"_s));
}

TEST_F(MeetingDetailPageViewTest, TheMoreMenuOpensFromTheKeyboardAndSaysWhyAnEntryIsOff)
{
    // The note's NO_MATCH status is what switches off editing the minutes and supplies the reason
    // expected below.
    ASSERT_TRUE(openDetail(meetingRow(R"({"templateNotes": [{"noteId": 4, "templateId": 7, "status": "NO_MATCH"}]})")));
    const S s = S::current();
    NolkIconButton *more = page->header()->moreButton();
    EXPECT_EQ(nameOf(more), s.meetingDetailMoreActions());
    more->setFocus(Qt::TabFocusReason);
    QTest::keyClick(more, Qt::Key_Space);
    pump();
    ASSERT_TRUE(page->header()->menuOpen());
    ASSERT_NE(keyed(u"meeting-detail-more-menu"_s), nullptr);
    // The entry's accessible name is its title, a comma and the reason, so a screen reader user
    // learns why it cannot be used.
    auto *edit = named<NolkPressable>(s.meetingMinutesEditTitle() + u", "_s + s.meetingMinutesEditDisabledNoMatch());
    ASSERT_NE(edit, nullptr) << "a disabled entry names its reason";
    EXPECT_FALSE(edit->isInteractive());
    auto *rename = named<NolkPressable>(s.meetingMoreRename());
    ASSERT_NE(rename, nullptr);
    EXPECT_TRUE(rename->isInteractive());
    // The keyboard is in the menu and walks it.
    QWidget *focused = QApplication::focusWidget();
    ASSERT_NE(focused, nullptr);
    EXPECT_TRUE(keyed(u"meeting-detail-more-menu"_s)->isAncestorOf(focused));
    QTest::keyClick(focused, Qt::Key_Down);
    EXPECT_NE(QApplication::focusWidget(), focused);
    // Sent to whatever has the focus now, as the Down key has moved it off the first entry.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    pump();
    EXPECT_FALSE(page->header()->menuOpen());
    EXPECT_EQ(QApplication::focusWidget(), more) << "the keyboard goes back to the more button";
}

TEST_F(MeetingDetailPageViewTest, RenameTakesThirtyCodePointsAndRefusesThirtyOne)
{
    ASSERT_TRUE(openDetail());
    showTab(MeetingDetailTab::knowledge);
    const S s = S::current();
    click(page->header()->moreButton());
    // The menu opens in a later turn, so its entry is waited for and not looked up at once.
    click(waitNamed<NolkPressable>(s.meetingMoreRename()));
    MeetingRenameDialog *dialog = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        pump();
        dialog = window->findChild<MeetingRenameDialog *>();
        return dialog && dialog->isVisible();
    }));
    EXPECT_FALSE(page->header()->menuOpen()) << "the menu closes before the dialog opens";
    QLineEdit *edit = dialog->field()->lineEdit();
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->text(), u"周会"_s) << "the stored title as it is";
    pump();
    EXPECT_EQ(QApplication::focusWidget(), edit) << "the keyboard is in the field, to type the new title";
    // Ctrl+A there selects the title, not the page behind the dialog.
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    pump();
    EXPECT_EQ(edit->selectedText(), edit->text());
    // Knowledge is the current tab, so this is the area that would hold the selection had the
    // shortcut reached the page.
    EXPECT_FALSE(page->selectionAreaOf(MeetingDetailTab::knowledge)->hasSelection());
    // Nor with the keyboard on the dialog's backdrop.
    auto *route = window->findChild<NolkDialogRoute *>();
    ASSERT_NE(route, nullptr);
    // With the focus on the route no text field takes the shortcut, so it could travel on to the
    // page unless the dialog stops it.
    route->setFocus();
    QTest::keyClick(route, Qt::Key_A, Qt::ControlModifier);
    pump();
    EXPECT_FALSE(page->selectionAreaOf(MeetingDetailTab::knowledge)->hasSelection());
    EXPECT_EQ(QApplication::focusWidget(), route) << "the page does not take the keyboard back";
    const auto typeAndSave = [&](const QString &text) {
        // As typed: the field's own edit, not a programmatic replacement.
        edit->selectAll();
        // Replaces the text selected just above, so each call starts from nothing but its own
        // text.
        edit->insert(text);
        pump();
        QTest::keyClick(edit, Qt::Key_Return);
        pump();
    };
    // 31 characters of one code point each, one over the limit, so the save is refused and the
    // dialog stays open.
    typeAndSave(QString(31, u'会'));
    EXPECT_EQ(dialog->renameError(), s.meetingRenameLong());
    // 30 characters and a space make 31. The refusal shows that the length is taken before any
    // trimming.
    typeAndSave(QString(30, u'会') + u" "_s);
    EXPECT_EQ(dialog->renameError(), s.meetingRenameLong()) << "a trailing space counts";
    // Takes off the trailing space and leaves 30 characters; the error goes with the edit, without
    // another save.
    QTest::keyClick(edit, Qt::Key_Backspace);
    pump();
    EXPECT_EQ(dialog->renameError(), std::nullopt) << "typing clears the error";
    typeAndSave(u"   "_s);
    EXPECT_EQ(dialog->renameError(), s.meetingRenameEmpty());
    // None of the refused titles has reached the server: the checks are made in the dialog.
    EXPECT_EQ(gateway.requestsTo(MeetingService::kTitleUpdatePath.toString()).size(), 0);
    const QString emoji = u"😀"_s;
    // Each emoji is one code point but two UTF-16 units. The title has 4 + 26 = 30 code points in
    // 34 units, so it passes only if code points are counted.
    typeAndSave(emoji.repeated(4) + QString(26, u'会'));
    ASSERT_TRUE(waitUntil([&] {
        pump();
        return window->findChild<MeetingRenameDialog *>() == nullptr;
    }));
    EXPECT_EQ(gateway.requestsTo(MeetingService::kTitleUpdatePath.toString()).size(), 1);
    // The header follows in its own time after the save, so the new title is waited for.
    EXPECT_TRUE(waitUntil([&] {
        pump();
        return page->header()->titleText() == emoji.repeated(4) + QString(26, u'会');
    }));
}

TEST(MeetingDetailFormattersTest, TimesReadAsTheHeaderAndThePlayerShowThem)
{
    using namespace std::chrono_literals;
    // The hour appears from 3600 s on and is left out below that: 59 s reads 00:59, while 3725 s
    // is 1 h 2 min 5 s and reads 01:02:05.
    EXPECT_EQ(formatMeetingPlaybackDuration(3600s), u"01:00:00"_s);
    EXPECT_EQ(formatMeetingPlaybackDuration(59s), u"00:59"_s);
    EXPECT_EQ(formatMeetingPlaybackDuration(3725s), u"01:02:05"_s);
    const S s = S::current();
    const QDateTime march(QDate(2025, 3, 5), QTime(9, 7));
    // Month, day and time are passed as ready strings padded to two digits, whatever the language.
    EXPECT_EQ(formatMeetingCreatedAt(s, march, u"en_US"_s), s.meetingMonthDayTime(u"03"_s, u"05"_s, u"09:07"_s));
    // The language code is matched without regard to case. French has no such template and falls
    // back to the format of the recording list, as the last line checks.
    EXPECT_TRUE(meetingDetailUsesMonthDayTimeTemplate(u"ZH_cn"_s));
    EXPECT_FALSE(meetingDetailUsesMonthDayTimeTemplate(u"fr"_s));
    EXPECT_EQ(formatMeetingCreatedAt(s, march, u"fr"_s), formatRecordingListDateTime(s, march, u"fr"_s));
}

// The texts of every selectable piece under `root`, in order.
QStringList selectableTexts(QWidget *root)
{
    QStringList texts;
    // The order is that of the widget tree, which the comparisons with whole lists below depend
    // on.
    for (SelectableText *text : root->findChildren<SelectableText *>())
        texts.append(text->plainText());
    return texts;
}

TEST_F(MeetingDetailPageViewTest, TheInsightTabShowsTheJudgementBasicsChaptersAndViewpoints)
{
    // The entries are left incomplete on purpose: one chapter has no interpretation, one attendee
    // no name, the other no engagement, and the judgement has a company but neither role nor
    // stance.
    ASSERT_TRUE(openDetail(meetingRow(R"({"aiInsight": {
        "meetingType": "周会", "summary": "进度平稳",
        "chapterSkim": [{"timestamp": 3725000, "content": "发布", "bexInterpretation": "按期"},
                        {"timestamp": 65000, "content": "开场"}],
        "attendeeBexAnalysis": [{"engagement": "积极", "subtext": "关注排期"}, {"name": "李娜", "role": "主持"}],
        "identityJudgment": {"company": "星河科技"}}})")));
    showTab(MeetingDetailTab::insight);
    const S s = S::current();
    auto *card = keyed(u"meeting-insight-identity-card"_s);
    ASSERT_NE(card, nullptr);
    EXPECT_TRUE(selectableTexts(card).contains(u"AI 判断你是星河科技"_s));
    EXPECT_TRUE(selectableTexts(card).contains(s.meetingIdentityUnrecognizedBody())) << "no stance";
    EXPECT_NE(keyed(u"meeting-insight-edit-identity"_s), nullptr);
    EXPECT_EQ(selectableTexts(keyed(u"meeting-ai-basic-info"_s)), (QStringList {u"周会"_s, u"进度平稳"_s}));
    QStringList times;
    for (QWidget *chapter : window->findChildren<QWidget *>(u"meeting-ai-chapter-time"_s))
        times.append(static_cast<SelectableText *>(chapter)->plainText());
    // Timestamps are in milliseconds: 3725000 reads 01:02:05 and 65000 reads 01:05. The later
    // chapter stays first, so the order is the server's and is not sorted by time.
    EXPECT_EQ(times, (QStringList {u"01:02:05"_s, u"01:05"_s}));
    QList<QWidget *> viewpoints = window->findChildren<QWidget *>(u"meeting-ai-viewpoint-card"_s);
    // Fatal, because both cards are indexed below.
    ASSERT_EQ(viewpoints.size(), 2);
    const QStringList first = selectableTexts(viewpoints.at(0));
    EXPECT_TRUE(first.contains(s.meetingAttendeeFallback()));
    EXPECT_TRUE(first.contains(u"积极"_s + s.meetingViewpointStanceSeparator() + u"关注排期"_s))
        << "the engagement stands in for the role";
    EXPECT_TRUE(selectableTexts(viewpoints.at(1)).contains(u"主持"_s)) << "no detail, no separator";

    // Calls the text builder directly for the full judgement that the page above does not have.
    // The padded role and stance must come out trimmed.
    const auto [title, body] = MeetingDetailInsightTab::identityTexts(
        MeetingInsight {.identityJudgment = MeetingIdentityJudgment {u" PM "_s, u"星河"_s, u" 支持 "_s}}, false);
    EXPECT_EQ(title, u"AI 判断你是星河的PM"_s);
    EXPECT_EQ(body, u"支持"_s);
    // With nothing judged the flag decides the title: unrecognized before the user has edited the
    // identity, updated afterwards.
    EXPECT_EQ(MeetingDetailInsightTab::identityTexts({}, false).first, s.meetingIdentityUnrecognizedTitle());
    EXPECT_EQ(MeetingDetailInsightTab::identityTexts({}, true).first, s.meetingIdentityUpdatedTitle());
}

TEST_F(MeetingDetailPageViewTest, TheIdentityDialogKeepsTheTextOnAFailedSaveAndRegeneratesTheInsightOnceSaved)
{
    ASSERT_TRUE(openDetail(meetingRow(R"({"aiInsight": {"summary": "平稳"}})")));
    showTab(MeetingDetailTab::insight);
    // The first save is refused with a message, which the dialog has to show as it is.
    gateway.route("POST", MeetingService::kIdentityJudgmentPath.toString(),
                  FakeResponse::envelope(QJsonValue::Null, u"BUSY"_s, u"服务忙"_s));
    click(keyed(u"meeting-insight-edit-identity"_s));
    MeetingInsightIdentityDialog *dialog = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        pump();
        // Assigns and tests in one step, so dialog is set as soon as the wait succeeds.
        return (dialog = window->findChild<MeetingInsightIdentityDialog *>()) != nullptr;
    }));
    auto *edit = qobject_cast<QPlainTextEdit *>(dialog->field()->edit());
    ASSERT_NE(edit, nullptr);
    NolkButton *apply = dialog->panel()->primaryButton();
    EXPECT_FALSE(apply->isInteractive()) << "nothing typed";
    // Typed at the window, without a click: the field has the keyboard.
    ASSERT_TRUE(waitUntil([&] { return window->focusWidget() == edit; }));
    for (int i = 0; i < 3; ++i)
        QTest::keyClick(window->windowHandle(), Qt::Key_Space);
    pump();
    EXPECT_EQ(dialog->field()->text(), u"   "_s);
    EXPECT_FALSE(apply->isInteractive()) << "only spaces";
    edit->clear();
    edit->insertPlainText(u"产品负责人"_s);
    pump();
    ASSERT_TRUE(apply->isInteractive());
    click(apply);
    ASSERT_TRUE(waitUntil([&] {
        pump();
        return dialog->errorBanner() != nullptr;
    }));
    EXPECT_EQ(dialog->errorText(), u"服务忙"_s);
    EXPECT_EQ(dialog->errorBanner()->objectName(), u"meeting-insight-identity-error"_s);
    EXPECT_EQ(dialog->field()->text(), u"产品负责人"_s) << "what was typed stays";
    // The dialog must be ready for a second try, which the click further down makes with the text
    // still in place.
    EXPECT_FALSE(dialog->submitting());

    gateway.routeEnvelope("POST", MeetingService::kIdentityJudgmentPath.toString(), QJsonValue::Null);
    // Set before the second save, since the reload after it has to find the identity edited and
    // the insight being written again.
    meetings->setItems({meetingRow(
        R"({"aiInsight": {"summary": "平稳", "identityJudgmentEdited": true, "status": "Transcribing"}})")});
    click(apply);
    ASSERT_TRUE(waitUntil([&] {
        pump();
        return window->findChild<MeetingInsightIdentityDialog *>() == nullptr;
    }));
    EXPECT_TRUE(waitUntil([&] {
        pump();
        return toastSays(S::current().meetingIdentityUpdatedTitle());
    }));
    EXPECT_TRUE(waitUntil([&] {
        pump();
        return keyed(u"meeting-insight-processing"_s) != nullptr;
    })) << "the insight shows as written again";
    // The reloaded insight is unfinished, so the page must be polling for the end of it.
    EXPECT_TRUE(waitUntil([&] { return page->state()->generatingPollActive(); })) << "after the silent reload";
}

// The translation tab of a meeting on the fake gateway's translation routes.
class MeetingDetailTranslationViewTest : public MeetingDetailPageViewTest {
protected:
    // The default status is an unfinished translation with no segments. Tests that want another
    // answer script it over this one.
    void SetUp() override
    {
        MeetingDetailPageViewTest::SetUp();
        service = FakeMeetingInterpretService::install(gateway);
        service->scriptTranslateStatus([](const QJsonObject &) {
            return FakeResponse::envelope(QJsonObject {{u"complete"_s, false}, {u"segments"_s, QJsonArray()}});
        });
    }
    // The third segment has no speaker, and the second has a one-word Latin name whose initial is
    // checked on the avatar.
    static QJsonObject translatedRow(const char *languages)
    {
        QJsonObject row = meetingRow(languages);
        row.insert(u"segments"_s,
                   QJsonDocument::fromJson(R"([{"segmentId": "s-1", "text": "大家好", "speakerName": "安"},
            {"segmentId": "s-2", "text": "开始吧", "speakerName": "Bo"}, {"segmentId": "s-3", "text": "好的"}])")
                       .array());
        return row;
    }
    // Looked up on each call, because the tab exists only once it has been built and null is a
    // valid answer before that.
    MeetingDetailTranslationTab *tab() const { return window->findChild<MeetingDetailTranslationTab *>(); }
    MeetingDetailTranslationController *controller() const { return page->translation()->controller(); }
    // One entry per row in list order, placeholders included. The list is empty while the tab or
    // its bilingual body is not there.
    QStringList shownTranslations() const
    {
        QStringList texts;
        if (MeetingDetailTranslationBilingualBody *body = tab() ? tab()->bilingualBody() : nullptr)
            for (NolkTranslationTurn *row : body->rows())
                texts.append(row->content().translation);
        return texts;
    }
    static QByteArray frame(const QString &segmentId, const QString &text)
    {
        return FakeMeetingInterpretService::frame(
            u"message"_s, QJsonObject {{u"segmentId"_s, segmentId}, {u"translatedText"_s, text}});
    }

    std::shared_ptr<FakeMeetingInterpretService> service;
};

TEST_F(MeetingDetailTranslationViewTest, WithoutATargetTheTabOffersTheLanguagesButTheTranscriptsOwn)
{
    // The stored target ja-JP is the transcript's own language ja, so it cannot be used, and the
    // tab behaves as if no target had been chosen.
    ASSERT_TRUE(openDetail(translatedRow(R"({"transcriptLanguage": "ja", "translateLanguage": "ja-JP"})")));
    showTab(MeetingDetailTab::translation);
    ASSERT_NE(tab(), nullptr);
    EXPECT_EQ(tab()->bodyKind(), u"pick"_s);
    EXPECT_FALSE(tab()->languageButton()->isVisible()) << "no target, no language switch";
    // The list can show before the transcript has come (a loaded machine): the
    // transcript fills its column and its language holds that row back.
    const auto japanese
        = [&] { return keyed<MeetingTranslationTargetPickRow>(u"meeting-detail-translation-target-ja-JP"_s); };
    ASSERT_TRUE(QTest::qWaitFor([&] {
        MeetingDetailTranslationPickTargetBody *shown = tab()->pickBody();
        return shown && selectableTexts(shown).contains(u"开始吧"_s) && japanese() && !japanese()->isInteractive();
    })) << "the transcript on the left, its own language not offered";
    MeetingDetailTranslationPickTargetBody *pick = tab()->pickBody();
    // The transcript's own language stays in the list as a row that cannot be pressed, so the
    // count does not drop by one.
    ASSERT_EQ(pick->rows().size(), 10);
    EXPECT_TRUE(keyed<MeetingTranslationTargetPickRow>(u"meeting-detail-translation-target-en-US"_s)->isInteractive());
    EXPECT_TRUE(tab()->findChildren<MeetingFeedbackPrompt *>().isEmpty()) << "no feedback on the pick list";

    // The dialog never opens on the transcript's own language.
    const S s = S::current();
    // The default goes by the language of the interface: English for a Chinese one, Chinese for an
    // English one.
    EXPECT_EQ(MeetingDetailTranslationTab::languageDialogInitial(*controller(), u"zh"_s),
              MeetingTranslationTarget::enUS);
    EXPECT_EQ(MeetingDetailTranslationTab::languageDialogInitial(*controller(), u"en"_s),
              MeetingTranslationTarget::zhCN);

    // Scripted before the click, since choosing a language asks for the status. The answer is
    // complete but leaves out s-2.
    service->scriptTranslateStatus([](const QJsonObject &) {
        return FakeResponse::envelope(
            QJsonObject {{u"complete"_s, true},
                         {u"segments"_s,
                          QJsonArray {QJsonObject {{u"segmentId"_s, u"s-1"_s}, {u"translatedText"_s, u"Hi all"_s}},
                                      QJsonObject {{u"segmentId"_s, u"s-3"_s}, {u"translatedText"_s, u"OK"_s}}}}});
    });
    click(keyed(u"meeting-detail-translation-target-en-US"_s));
    ASSERT_TRUE(waitUntil([&] {
        pump();
        return tab()->bodyKind() == u"bilingual"_s && controller()->complete();
    }));
    // Puts updates still waiting for the next frame on the screen, so the rows can be read now.
    tab()->flush();
    // Nothing more will come for s-2, so its row shows a dash and not the waiting text.
    EXPECT_EQ(shownTranslations(), (QStringList {u"Hi all"_s, u"—"_s, u"OK"_s}));
    EXPECT_EQ(tab()->languageButton()->objectName(), u"meeting-detail-translation-language"_s);
    EXPECT_TRUE(tab()->languageButton()->isVisible());
    EXPECT_EQ(nameOf(tab()->languageButton()),
              meetingTranslationDirectionLabel(s, MeetingTranslationTarget::enUS, MeetingTranslationTarget::jaJP));
    NolkTranslationTurn *second = tab()->bilingualBody()->rows().at(1);
    // The placeholder takes the dimmest tone, to set it apart from a real translation, which the
    // stream test finds in the primary one.
    EXPECT_EQ(second->content().translationTone, NolkTextTone::tertiary);
    EXPECT_EQ(second->content().label, s.meetingTranslationLabeledEn());
    EXPECT_EQ(second->avatarLabel(), u"B"_s);
    EXPECT_EQ(tab()->findChildren<MeetingFeedbackPrompt *>().size(), 1) << "the prompt under the list";
}

TEST(MeetingDetailTranslationLanguageDialogTest, ItOpensOnTheTargetElseTheLocalesDefaultButNeverTheSource)
{
    using Target = MeetingTranslationTarget;
    // The order of choice is the known target, then the interface's default, then the other
    // default if the first is the source. With source en-US and a Chinese interface, English is
    // ruled out and Chinese is left.
    const struct {
        const char *name;
        std::optional<QString> source, target;
        QString locale;
        Target initial;
    } cases[] = {
        {"Chinese UI, no target", u"ja"_s, std::nullopt, u"zh"_s, Target::enUS},
        {"English UI, no target", u"ja"_s, std::nullopt, u"en"_s, Target::zhCN},
        {"no source known", std::nullopt, std::nullopt, u"zh"_s, Target::enUS},
        {"the default is the source", u"en-US"_s, std::nullopt, u"zh"_s, Target::zhCN},
        {"the default is the source, English UI", u"zh"_s, std::nullopt, u"en"_s, Target::enUS},
        {"a known target wins", u"zh"_s, u"ko"_s, u"en"_s, Target::koKR},
    };
    for (const auto &c : cases) {
        // The service has no client behind it: the test hydrates the controller and reads its
        // languages, and sends nothing itself.
        MeetingDetailTranslationController controller(std::make_shared<const MeetingTranslateHttpService>(nullptr));
        controller.hydrateFromDetail(u"m-1"_s, {}, c.source, c.target);
        EXPECT_EQ(MeetingDetailTranslationTab::languageDialogInitial(controller, c.locale), c.initial) << c.name;
    }
}

TEST_F(MeetingDetailTranslationViewTest, AStreamFillsTheListRowByRowAndAFailureOffersARetry)
{
    // One translated row, a pause, then a message frame that carries an error in place of a
    // translation, as happens when the quota runs out half-way.
    service->scriptTranslate([](const QJsonObject &) {
        return FakeResponse::eventStream(
            {StreamStep::write(frame(u"s-1"_s, u"Hi all"_s)), StreamStep::hold(u"more"_s),
             StreamStep::write(FakeMeetingInterpretService::frame(
                 u"message"_s, QJsonObject {{u"errorCode"_s, u"E"_s}, {u"errorMessage"_s, u"额度用尽"_s}})),
             StreamStep::end()});
    });
    ASSERT_TRUE(openDetail(translatedRow(R"({"transcriptLanguage": "zh", "translateLanguage": "en"})")));
    showTab(MeetingDetailTab::translation);
    const S s = S::current();
    ASSERT_TRUE(waitUntil([&] {
        pump();
        return shownTranslations().value(0) == u"Hi all"_s;
    }));
    // Only the next row in line says it is waiting; the one after it shows a dash, so a long list
    // does not fill up with waiting texts.
    EXPECT_EQ(shownTranslations(), (QStringList {u"Hi all"_s, s.meetingTranslationWaiting(), u"—"_s}));
    NolkTranslationTurn *first = tab()->bilingualBody()->rows().at(0);
    EXPECT_EQ(first->content().translationTone, NolkTextTone::primary);

    // Away and back: the partial translation stays while the status is asked again.
    showTab(MeetingDetailTab::transcript);
    // Leaving the tab stops the stream; coming back starts over with the status.
    EXPECT_FALSE(controller()->streaming());
    showTab(MeetingDetailTab::translation);
    // Read without waiting, so the text must have been kept and not fetched anew.
    EXPECT_EQ(tab()->bilingualBody()->rows().at(0)->content().translation, u"Hi all"_s);
    // Coming back has opened a stream that stops at the same hold; released, it runs on into the
    // error.
    ASSERT_TRUE(waitUntil([&] { return gateway.heldCount(u"more"_s) == 1; }));
    gateway.release(u"more"_s);
    ASSERT_TRUE(waitUntil([&] {
        pump();
        return tab()->errorBanner() != nullptr;
    }));
    EXPECT_EQ(tab()->errorBanner()->titleText()->text(), s.meetingTranslationFailedWithDetail(u"额度用尽"_s));
    ASSERT_NE(tab()->retryButton(), nullptr);
    EXPECT_EQ(shownTranslations(), (QStringList {u"Hi all"_s, u"—"_s, u"—"_s})) << "what came stays; nothing waits";

    // The new stream leaves out s-1, so a dash in the first row proves that the text from before
    // the retry is gone.
    service->scriptTranslate([](const QJsonObject &) {
        return FakeResponse::eventStream({StreamStep::write(frame(u"s-2"_s, u"Let us start"_s)),
                                          StreamStep::write(frame(u"s-3"_s, u"OK"_s)), StreamStep::end()});
    });
    click(tab()->retryButton());
    ASSERT_TRUE(waitUntil([&] {
        pump();
        // Complete is not enough: a frame still pending would mean that the rows lag behind the
        // controller.
        return controller()->complete() && !tab()->hasPendingFrame();
    }));
    EXPECT_EQ(tab()->errorBanner(), nullptr);
    EXPECT_EQ(shownTranslations(), (QStringList {u"—"_s, u"Let us start"_s, u"OK"_s}))
        << "a retry loads afresh: only what the new stream gave";
}

TEST_F(MeetingDetailTranslationViewTest, TheLanguageSwitchOpensOnTheTargetAndConfirmsTheChoice)
{
    ASSERT_TRUE(openDetail(translatedRow(R"({"transcriptLanguage": "zh", "translateLanguage": "en"})")));
    showTab(MeetingDetailTab::translation);
    ASSERT_TRUE(waitUntil([&] {
        pump();
        return tab()->languageButton()->isVisible();
    }));
    click(tab()->languageButton());
    NolkSingleSelectListBase *list = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        // The dialog opens after the click has been handled, so its list is waited for.
        pump();
        return (list = keyed<NolkSingleSelectListBase>(MeetingTranslationLanguageDialog::kListKey.toString()))
            != nullptr;
    }));
    EXPECT_TRUE(list->row(1)->semantics().selected.value_or(false)) << "opened on the meeting's target, English";
    const S s = S::current();
    // Row 1 is English and row 2 Japanese. Picking a row changes nothing yet; the primary button
    // confirms it.
    click(list->row(2));
    auto *panel = keyed<NolkDesktopDialogPanel>(MeetingTranslationLanguageDialog::kPanelKey.toString());
    ASSERT_TRUE(panel && panel->primaryButton());
    click(panel->primaryButton());
    ASSERT_TRUE(waitUntil([&] {
        pump();
        return controller()->selectedTarget() == MeetingTranslationTarget::jaJP;
    }));
    // Waited for separately from the controller's target, as the label is redrawn after it
    // changes.
    EXPECT_TRUE(waitUntil([&] {
        pump();
        return nameOf(tab()->languageButton()).contains(s.meetingTranslationLangJa());
    })) << "the button names the new target at once";
}

TEST_F(MeetingDetailTranslationViewTest, ALongTranscriptsRowsAreMadeInStepsAndAllShow)
{
    // Enough rows that the list builds them in several steps instead of one.
    constexpr int kTurns = 150;
    QJsonArray segments, translated;
    for (int i = 1; i <= kTurns; ++i) {
        segments.append(QJsonObject {{u"segmentId"_s, u"s-%1"_s.arg(i)}, {u"text"_s, u"第 %1 段"_s.arg(i)}});
        translated.append(QJsonObject {{u"segmentId"_s, u"s-%1"_s.arg(i)}, {u"translatedText"_s, u"Turn %1"_s.arg(i)}});
    }
    QJsonObject row = meetingRow(R"({"transcriptLanguage": "zh", "translateLanguage": "en"})");
    row.insert(u"segments"_s, segments);
    // The script runs later, when the page asks, so it takes its own copy of the array.
    service->scriptTranslateStatus([translated](const QJsonObject &) {
        return FakeResponse::envelope(QJsonObject {{u"complete"_s, true}, {u"segments"_s, translated}});
    });
    ASSERT_TRUE(openDetail(row));
    showTab(MeetingDetailTab::translation);
    ASSERT_TRUE(waitUntil([&] {
        pump();
        return tab()->bilingualBody() && controller()->complete();
    }));
    tab()->flush();
    MeetingDetailTranslationBilingualBody *body = tab()->bilingualBody();
    // Counting rows while the body is still building would give too few, however complete the
    // translation is.
    ASSERT_TRUE(waitUntil([&] {
        pump();
        return !body->isBuilding();
    }));
    ASSERT_EQ(body->rows().size(), kTurns);
    // A set drops repeats, so it reaches 150 only if no two rows show the same translation, which
    // a mix-up between the building steps would cause.
    QSet<QString> shown;
    for (NolkTranslationTurn *turn : body->rows()) {
        ASSERT_TRUE(turn->isVisibleTo(tab())) << turn->content().translation.toStdString();
        shown.insert(turn->content().translation);
    }
    EXPECT_EQ(shown.size(), kTurns) << "every turn with its own translation";
    EXPECT_TRUE(shown.contains(u"Turn 150"_s));
}

} // namespace
} // namespace nolk::test
