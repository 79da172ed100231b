/*
 * Drives the feedback and privacy panels through their real widgets in a shown window, and checks
 * what reaches the fake server, what the user is told and which subpage follows. The shared
 * fixture installs the fakes and the window. A derived fixture for each panel adds open(), which
 * builds the panel, so server data or a refusal is set up before that call. Panels report their
 * header through a callback stored in `header`, and tests go back by calling header->onBack() as
 * the titlebar would. Requests finish later, so their outcomes are awaited with waitUntil. Two
 * tests need no window: they check how feedback items are read and which addresses pass.
 */
#include "app/generated/l10n/l10n.h"
#include "app/generated/nolk_build_info.h"
#include "app/pages/settings/feedback/feedback_panel.h"
#include "app/pages/settings/privacy/privacy_panel.h"
#include "app/providers/app_state_seams.h"
#include "app/providers/settings/feedback_settings_provider.h"
#include "app/services/settings/settings_extras_repository.h"
#include "app/widgets/base/nolk_button.h"
#include "app/widgets/base/nolk_text_field.h"
#include "app/widgets/base/overlays/nolk_toast.h"
#include "app/widgets/business/settings_panel_widgets.h"
#include "tests/support/coro_wait.h"
#include "tests/support/fake_gateway/settings/fake_gateway_settings.h"
#include "tests/support/fake_gateway/settings/fake_gateway_support_desk.h"
#include "tests/unit/app_state/app_state_holders_test_support.h"
#include "tests/views/settings/settings_view_test_support.h"

#include <QtGui/QAccessible>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QVBoxLayout>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

// A signed-in user, the support desk's demo feedback and a shown window.
class FeedbackPrivacyTest : public AppStateHoldersTest {
protected:
    void SetUp() override
    {
        // The base goes first: the fakes below are installed into its gateway, and the settings
        // fake also takes its appState.
        AppStateHoldersTest::SetUp();
        // The panel's own reload goes through the real holder.
        seam::AppStateNeighbourServices::current() = seam::AppStateNeighbourServices::defaults();
        desk = FakeSupportDesk::install(gateway, fakeSupportDeskDemoData());
        settings = FakeSettingsService::install(gateway, fakeSettingsDemoData(), appState);
        window = makeSettingsTestWindow(QSize(1000, 700));
    }
    void TearDown() override
    {
        // Toasts and the window, with the panel inside it, go before the base fixture is torn
        // down, because the panel works with the base's container. The settle() between them lets
        // work left by the closing widgets run out.
        dismissAllNolkToasts();
        window.reset();
        settle();
        AppStateHoldersTest::TearDown();
    }

    // Clicks the middle of the widget and lets the effects run. A null widget is a recorded
    // failure, but ASSERT leaves only this helper, so the calling test goes on after it.
    void click(QWidget *widget)
    {
        ASSERT_NE(widget, nullptr);
        QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
        settle();
    }
    // Several toasts can be up at once, so tests ask whether a text is among these rather than
    // compare the whole list.
    QStringList tips() const
    {
        QStringList shown;
        for (NolkToast *toast : nolkToastsOnScreen())
            shown.append(toast->messageText()->text());
        return shown;
    }
    // findChildren also returns widgets on subpages that are hidden at the moment, hence the
    // isVisible() filter. Without a name, widgets with any object name match.
    template<typename W>
    QList<W *> visible(const QString &name = {}) const
    {
        QList<W *> found;
        for (W *widget : window->findChildren<W *>(name))
            if (widget->isVisible())
                found.append(widget);
        return found;
    }
    int postsTo(QStringView path) const { return int(postBodies(path).size()); }

    std::shared_ptr<FakeSupportDesk> desk;
    std::shared_ptr<FakeSettingsService> settings;
    std::unique_ptr<QWidget> window;
    // The last header the panel reported. It is empty when the panel asks for none, as the privacy
    // home does.
    std::optional<SettingsSubpageHeader> header;
};

class FeedbackPanelTest : public FeedbackPrivacyTest {
protected:
    FeedbackPanel *open()
    {
        panel = new FeedbackPanel(*container, [this](std::optional<SettingsSubpageHeader> next) { header = next; });
        window->layout()->addWidget(panel);
        // Cards exist only once the list has loaded. The result of the wait is dropped, so a load
        // that never ends shows up in the test's own checks instead.
        waitUntil([&] { return !container->read(feedbackSettingsProvider).isLoading(); });
        settle();
        return panel;
    }
    // Types at the cursor without clearing anything first, so a second call adds to whatever text
    // is still in the field.
    void typeFeedback(const QString &text)
    {
        QPlainTextEdit *edit = panel->textArea()->plainTextEdit();
        edit->setFocus();
        QTest::keyClicks(edit, text);
        settle();
    }
    // The window owns the panel once the layout has it. This pointer only watches and turns null
    // when the window is destroyed.
    QPointer<FeedbackPanel> panel;
};

TEST(FeedbackItemTest, ReadsTheListsAndFieldsTheServerMaySend)
{
    const QJsonArray list {QJsonObject {{u"content"_s, u"a"_s}}, u"text"_s, 3, QJsonObject {{u"content"_s, u"b"_s}}};
    EXPECT_EQ(SettingsExtrasRepository::feedbackItemsOf({{u"pageContent"_s, list}}).size(), 2)
        << "items under pageContent, elements that are no object skipped";
    // An empty array still counts as present: the two objects under pageContent are not used as a
    // fallback.
    EXPECT_EQ(SettingsExtrasRepository::feedbackItemsOf({{u"items"_s, QJsonArray {}}, {u"pageContent"_s, list}}).size(),
              0)
        << "the first key present wins";
    // A known key that holds something other than an array gives an empty list, not an error.
    EXPECT_TRUE(SettingsExtrasRepository::feedbackItemsOf({{u"items"_s, u"none"_s}}).isEmpty());

    struct Case {
        QJsonObject item;
        bool replied;
        QString reply;
        QString created;
    };
    // In the first case the status makes the item replied, and the number 1700 becomes the text
    // "1700". In the second, replyContent wins over reply, and a reply text without the status
    // does not count as replied. The empty object gives empty fields.
    const QList<Case> cases {
        {{{u"status"_s, u"replied"_s}, {u"reply"_s, u"ok"_s}, {u"createdAt"_s, 1700}}, true, u"ok"_s, u"1700"_s},
        {{{u"replyContent"_s, u"first"_s}, {u"reply"_s, u"second"_s}, {u"createTime"_s, u"t"_s}},
         false,
         u"first"_s,
         u"t"_s},
        {{}, false, {}, {}},
    };
    for (const Case &c : cases) {
        const FeedbackItemView view = FeedbackItemView::of(c.item);
        EXPECT_EQ(view.replied, c.replied);
        EXPECT_EQ(view.reply, c.reply);
        EXPECT_EQ(view.createTime, c.created);
    }
}

TEST_F(FeedbackPanelTest, ListsTheFeedbackAndOpensItsDetail)
{
    open();
    ASSERT_EQ(visible<FeedbackCard>().size(), 4);
    ASSERT_TRUE(header.has_value());
    EXPECT_EQ(header->title, S::of(panel).settingsFeedbackTitle());
    // Without onBack the page shows no back button, which is right for the panel's first view.
    EXPECT_FALSE(header->onBack);
    EXPECT_TRUE(header->trailing) << "the Contact us button";

    // The checks lean on the order of the demo data: the first item has a reply, the second is
    // still being processed.
    click(visible<FeedbackCard>().at(0));
    EXPECT_EQ(panel->subpage(), FeedbackSubpage::detail);
    EXPECT_EQ(header->title, S::of(panel).settingsFeedbackDetailTitle());
    EXPECT_EQ(visible<QWidget>(u"feedback-reply"_s).size(), 1);
    header->onBack();
    settle();
    click(visible<FeedbackCard>().at(1));
    EXPECT_EQ(visible<QWidget>(u"feedback-processing"_s).size(), 1) << "no reply yet";
}

TEST_F(FeedbackPanelTest, SubmitsFeedbackAndTheListReloads)
{
    open();
    panel->_openContact();
    settle();
    EXPECT_EQ(header->title, S::of(panel).settingsFeedbackContactTitle());

    typeFeedback(u"   "_s);
    click(panel->submitButton());
    EXPECT_TRUE(tips().contains(S::of(panel).settingsFeedbackContentRequired()));
    EXPECT_TRUE(desk->submitted().isEmpty()) << "spaces only: nothing is sent";

    // The three spaces typed before must not turn up in what is sent.
    typeFeedback(u"Dark mode for the record window, please"_s);
    click(panel->submitButton());
    ASSERT_TRUE(waitUntil([&] { return panel->submitted(); }));
    settle();
    EXPECT_EQ(desk->submitted(), QStringList {u"Dark mode for the record window, please"_s});
    // The blank attempt posted nothing, so index 0 is this submission. The whole body is compared,
    // so a field added to or dropped from the request fails here too.
    EXPECT_EQ(postBodies(FakeSupportDesk::kFeedbacksPath).at(0),
              (QJsonObject {{u"content"_s, u"Dark mode for the record window, please"_s},
                            {u"source"_s, u"我的反馈"_s},
                            {u"platform"_s, u"macOS"_s}}));
    EXPECT_EQ(visible<QWidget>(u"feedback-submitted"_s).size(), 1);
    // The button itself carries the outcome for screen readers, and it takes no second click while
    // the submission stands.
    EXPECT_EQ(QAccessible::queryAccessibleInterface(panel->submitButton())->text(QAccessible::Name),
              S::of(panel).settingsFeedbackSubmitted());
    EXPECT_FALSE(panel->submitButton()->isInteractive());

    header->onBack();
    // Four demo cards and the new one make five. The wait is needed because the list is fetched
    // again.
    ASSERT_TRUE(waitUntil([&] { return visible<FeedbackCard>().size() == 5; })) << "the list is fresh";
    panel->_openContact();
    settle();
    // Opening the contact view again starts over: the earlier text is gone and the button works,
    // although something was submitted before.
    EXPECT_TRUE(panel->textArea()->text().isEmpty());
    EXPECT_TRUE(panel->submitButton()->isInteractive());
}

TEST_F(FeedbackPanelTest, AFailedSubmissionKeepsTheText)
{
    desk->data().refuseFeedback = true;
    open();
    panel->_openContact();
    settle();
    typeFeedback(u"crash on start"_s);
    click(panel->submitButton());
    ASSERT_TRUE(waitUntil([&] { return tips().contains(S::of(panel).settingsFeedbackSubmitFailed()); }));
    // After a refusal the view must allow another try without retyping: not marked as submitted,
    // text kept, button usable.
    EXPECT_FALSE(panel->submitted());
    EXPECT_EQ(panel->textArea()->text(), u"crash on start"_s);
    EXPECT_TRUE(panel->submitButton()->isInteractive());
}

TEST_F(FeedbackPanelTest, ABlankServerAddressShowsAndCopiesTheBuiltInOne)
{
    // Spaces instead of an empty string: an address counts as missing when nothing is left after
    // trimming.
    desk->data().supportEmail = u"   "_s;
    open();
    panel->_openContact();
    settle();
    EXPECT_EQ(panel->supportAddress(), kSupportEmail.toString());
    // value(0) gives null when no such widget is visible, which click() reports, where at(0) would
    // stop the run.
    click(visible<QWidget>(u"feedback-copy"_s).value(0));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), kSupportEmail.toString());
    EXPECT_TRUE(tips().contains(S::of(panel).msgCopied()));
}

class PrivacyPanelTest : public FeedbackPrivacyTest {
protected:
    PrivacyPanel *open()
    {
        panel = new PrivacyPanel([this](std::optional<SettingsSubpageHeader> next) { header = next; });
        window->layout()->addWidget(panel);
        settle();
        return panel;
    }
    void typeAddress(const QString &text)
    {
        QLineEdit *edit = panel->emailField()->lineEdit();
        // Selecting everything makes the typed text replace the earlier address, unlike
        // typeFeedback(), which adds to it.
        edit->selectAll();
        QTest::keyClicks(edit, text);
        settle();
    }
    QPointer<PrivacyPanel> panel;
};

TEST(PrivacyEmailTest, TheAddressPattern)
{
    // There must be text on both sides of a dot after the single @. In "x@.b.c" the last dot has
    // ".b" before it and "c" after it, so it passes. In "a@.b" nothing stands between the @ and
    // the only dot, so it fails.
    for (const QString &good : {u"a@b.c"_s, u"first.last@mail.example.org"_s, u"x@.b.c"_s})
        EXPECT_TRUE(PrivacyPanel::isValidEmail(good)) << good.toStdString();
    for (const QString &bad : {u""_s, u"a@b"_s, u"a@.b"_s, u"a@b."_s, u"a b@c.d"_s, u"a@b@c.d"_s, u"@b.c"_s})
        EXPECT_FALSE(PrivacyPanel::isValidEmail(bad)) << bad.toStdString();
}

TEST_F(PrivacyPanelTest, ABadAddressIsRefusedAndAGoodOneExported)
{
    open();
    click(visible<QWidget>(u"privacy-export"_s).value(0));
    ASSERT_EQ(panel->subpage(), PrivacySubpage::exportForm);
    ASSERT_TRUE(header.has_value());
    EXPECT_EQ(header->title, S::of(panel).settingsPrivacyExport());

    // No dot after the @, so the form refuses it by itself and no request goes out.
    typeAddress(u"me@localhost"_s);
    click(panel->exportButton());
    EXPECT_TRUE(tips().contains(S::of(panel).settingsPrivacyExportInvalidEmail()));
    EXPECT_EQ(postsTo(FakeSettingsService::kExportDataPath), 0);

    // The pattern allows no spaces, so this passes only because the address is trimmed before it
    // is checked.
    typeAddress(u"  me@nolk.example  "_s);
    click(panel->exportButton());
    ASSERT_TRUE(waitUntil([&] { return panel->subpage() == PrivacySubpage::exportDone; }));
    EXPECT_EQ(postBodies(FakeSettingsService::kExportDataPath).last(),
              (QJsonObject {{u"email"_s, u"me@nolk.example"_s}}))
        << "sent without the spaces";

    header->onBack();
    settle();
    EXPECT_EQ(panel->subpage(), PrivacySubpage::home);
    EXPECT_FALSE(header.has_value());
    panel->_openExport();
    settle();
    EXPECT_EQ(panel->emailField()->text(), u"  me@nolk.example  "_s) << "the typed address stays";
}

TEST_F(PrivacyPanelTest, TheFormTakesTheKeyboardAndADoneExportKeepsItOnTheDoneView)
{
    // The settings page's way out stands first in the window, as "Back to app" does.
    auto *backToApp = new NolkButton(u"Back to app"_s);
    // The button must be able to hold the focus, or the last check of this test would prove
    // nothing.
    backToApp->setFocusPolicy(Qt::StrongFocus);
    window->layout()->addWidget(backToApp);
    open();
    SettingsValueTile *tile = visible<SettingsValueTile>(u"privacy-export"_s).value(0);
    ASSERT_TRUE(tile);
    tile->setFocus(Qt::TabFocusReason);
    QTest::keyClick(tile, Qt::Key_Return);
    settle();
    ASSERT_EQ(panel->subpage(), PrivacySubpage::exportForm);
    // window->focusWidget() names the window's focus child even while the window is not the active
    // one, so the test does not depend on activation.
    EXPECT_EQ(window->focusWidget(), panel->emailField()->lineEdit()) << "the address field takes typing";

    QTest::keyClicks(window->focusWidget(), u"me@nolk.example"_s);
    QTest::keyClick(window->focusWidget(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return panel->subpage() == PrivacySubpage::exportDone; }));
    settle();
    QWidget *done = visible<QWidget>(u"privacy-export-done"_s).value(0);
    ASSERT_TRUE(done);
    // When a focused widget is hidden, Qt passes the focus along the tab chain. The address field
    // disappears with the form, so the done view has to take the focus itself or it could land on
    // the button above.
    EXPECT_EQ(window->focusWidget(), done);
    EXPECT_NE(window->focusWidget(), backToApp);
}

TEST_F(PrivacyPanelTest, ARefusedExportStaysOnTheForm)
{
    // Queued before the panel opens, so the refusal is waiting when the export is sent.
    settings->queueRefusal("POST", FakeSettingsService::kExportDataPath.toString());
    open();
    panel->_openExport();
    settle();
    typeAddress(u"me@nolk.example"_s);
    click(panel->exportButton());
    ASSERT_TRUE(waitUntil([&] { return tips().contains(S::of(panel).settingsPrivacyExportFailed()); }));
    EXPECT_EQ(panel->subpage(), PrivacySubpage::exportForm);
    // A refused export must also end the busy state, or the user could not press the button again.
    EXPECT_FALSE(panel->exporting());
    EXPECT_TRUE(panel->exportButton()->isInteractive());
}

} // namespace
} // namespace nolk::test
