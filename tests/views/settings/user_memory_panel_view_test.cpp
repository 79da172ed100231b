/*
 * Exercises the memory settings panel by mouse in a shown window: its switches, the stored list
 * with filter and detail, import, export and deletion. The fixture plays the host around the
 * panel, so header changes, the import overlay and close requests arrive in its callbacks, and
 * tests go back through the last header received. Answers come from fakes that share one gateway;
 * a test queues a refusal in them before the action that should meet it. As answers are
 * asynchronous, the helpers that change pages wait until the panel reports that it is no longer
 * loading.
 */
#include "app/generated/l10n/l10n.h"
#include "app/pages/onboarding/memory_know_you_dialog.h"
#include "app/pages/settings/memory/memory_import_panel.h"
#include "app/pages/settings/memory/memory_import_views.h"
#include "app/pages/settings/memory/user_memory_panel.h"
#include "app/providers/settings/onboarding_providers.h"
#include "app/providers/settings/settings_providers.h"
#include "app/widgets/base/nolk_button.h"
#include "app/widgets/base/nolk_switch.h"
#include "app/widgets/base/nolk_text.h"
#include "app/widgets/base/nolk_text_field.h"
#include "app/widgets/base/overlays/nolk_desktop_dialog.h"
#include "app/widgets/base/overlays/nolk_dialogs.h"
#include "app/widgets/base/overlays/nolk_popover.h"
#include "app/widgets/base/overlays/nolk_toast.h"
#include "app/widgets/business/settings_panel_widgets.h"
#include "tests/support/fake_gateway/fake_gateway.h"
#include "tests/support/fake_gateway/fake_gateway_onboarding.h"
#include "tests/support/fake_gateway/settings/fake_gateway_memory_import.h"
#include "tests/support/fake_gateway/settings/fake_gateway_settings.h"
#include "tests/support/fake_gateway/settings/fake_gateway_user_memory.h"
#include "tests/support/toast_texts.h"
#include "tests/unit/app_state/app_state_holders_test_support.h"
#include "tests/views/settings/settings_view_test_support.h"

#include <QtGui/QAccessible>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QVBoxLayout>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

const QString kMemoryGuidanceKeyName = QStringLiteral("memory-guidance");

// The memory panel of a signed-in user in a shown window, over the fake
// gateway's memory switches and stored memories. The page's title bar is
// stood in for by a row that holds the header's trailing controls.
class UserMemoryPanelTest : public AppStateHoldersTest {
protected:
    // The import fake is given the memories fake, so entries confirmed in an import end up in the
    // store that the list is read from. Hence the memories must be installed first.
    void SetUp() override
    {
        AppStateHoldersTest::SetUp();
        settings = FakeSettingsService::install(gateway, fakeSettingsDemoData(), appState);
        memories = FakeUserMemories::install(gateway);
        imports = FakeMemoryImport::install(gateway, memories);
        window = makeSettingsTestWindow(QSize(1000, 760));
    }
    // Dialogs, toasts and popovers go first, then the three widgets placed in the window, while
    // the window and the container still exist. A widget that is already gone leaves its QPointer
    // null, and deleting null does nothing.
    void TearDown() override
    {
        dismissAllNolkDialogs();
        dismissAllNolkToasts();
        NolkPopover::dismissAll();
        delete trailing.data();
        delete panel.data();
        delete overlay.data();
        window.reset();
        settle();
        AppStateHoldersTest::TearDown();
    }

    // Waits for the answer on stored memories as well as for the switch, because the delete-all
    // row depends on it. A test in which that answer fails can't use this helper: hasMemories()
    // would stay without a value and the wait would run out.
    UserMemoryPanel *open()
    {
        SettingsPanelHost host;
        host.container = container.get();
        host.authService = auth;
        // Plays the page's title bar: the old trailing controls are deleted before new ones are
        // built, so a lookup by name can't find two generations. A missing header, as on the home
        // page, leaves none.
        host.onHeaderChanged = [this](std::optional<SettingsSubpageHeader> next) {
            header = next;
            delete trailing.data();
            if (next && next->trailing) {
                trailing = next->trailing(window.get());
                window->layout()->addWidget(trailing);
                trailing->show();
            }
        };
        host.onClose = [this] { ++closes; };
        // Takes over the view it is given. Passing the same view again must not destroy it, so the
        // old one is deleted only when it differs; null closes the overlay.
        host.onMemoryImportOverlay = [this](QWidget *view) {
            if (overlay != view)
                delete overlay.data();
            overlay = view;
            if (view) {
                // The overlay isn't in the window's layout, so its geometry is set by hand to
                // cover the window. setParent() hides a widget, hence the show() after it.
                view->setParent(window.get());
                view->setGeometry(window->rect());
                view->show();
            }
        };
        panel = new UserMemoryPanel(std::move(host));
        window->layout()->addWidget(panel);
        waitUntil([&] { return find(u"memory-feature-switch"_s) != nullptr && panel->hasMemories().has_value(); });
        settle();
        return panel;
    }
    template<typename T = QWidget>
    T *find(const QString &key) const
    {
        for (T *found : window->findChildren<T *>(key)) {
            if (found->isVisible())
                return found;
        }
        return nullptr;
    }
    // Serves where the count matters: the rows of the list, or proof that a widget isn't shown
    // twice.
    template<typename T = QWidget>
    QList<T *> all(const QString &key) const
    {
        QList<T *> shown;
        for (T *found : window->findChildren<T *>(key)) {
            if (found->isVisible())
                shown.append(found);
        }
        return shown;
    }
    // The dialog panel may be the route's content itself or sit deeper inside it, so both are
    // tried. Null means that no dialog is open or that the topmost one is of another kind.
    NolkDesktopDialogPanel *dialog() const
    {
        const QList<NolkDialogRoute *> routes = NolkDialogRoute::openRoutes();
        if (routes.isEmpty())
            return nullptr;
        if (auto *own = qobject_cast<NolkDesktopDialogPanel *>(routes.last()->content()))
            return own;
        return routes.last()->findChild<NolkDesktopDialogPanel *>();
    }
    void click(QWidget *widget)
    {
        ASSERT_NE(widget, nullptr);
        QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
        settle();
    }
    // Reads the state that assistive tools get. A widget without an accessible interface yields
    // the default state, in which no flag is set.
    static QAccessible::State stateOf(QWidget *widget)
    {
        QAccessibleInterface *face = QAccessible::queryAccessibleInterface(widget);
        return face ? face->state() : QAccessible::State();
    }
    static QString nameOf(QWidget *widget)
    {
        QAccessibleInterface *face = QAccessible::queryAccessibleInterface(widget);
        return face ? face->text(QAccessible::Name) : QString();
    }
    // Works from the home page, where the manage row is. The wait is only meaningful if the panel
    // has marked the list as loading by the time click() returns.
    void openList()
    {
        click(find(u"memory-manage-row"_s));
        ASSERT_TRUE(waitUntil([&] { return !panel->loadingList(); }));
        settle();
    }
    // Finds the entry by its visible label, so the label must be in the current language. If none
    // matches, chosen stays null and click() fails the test.
    void chooseFilter(const QString &label)
    {
        click(find(u"memory-filter-button"_s));
        ASSERT_TRUE(waitUntil([] { return !NolkPopover::visiblePopovers().isEmpty(); }));
        NolkPopoverItem *chosen = nullptr;
        for (NolkPopoverItem *item :
             NolkPopover::visiblePopovers().last()->panel()->findChildren<NolkPopoverItem *>()) {
            if (item->action().label == label)
                chosen = item;
        }
        click(chosen);
        // The filter button is waited for as well, as the header callback replaces the trailing
        // controls whenever the panel sends a new header.
        ASSERT_TRUE(waitUntil([&] { return !panel->loadingList() && find(u"memory-filter-button"_s) != nullptr; }));
        settle();
    }
    static QString memoryPath(QStringView operation) { return FakeUserMemories::kPath + operation; }
    QStringList askedDimensionsSinceStart() const { return memories->askedDimensions; }
    // A row's accessible name starts with its kind, as in "习惯，", so only the end is compared. The
    // last words of a memory are enough: "asked for." finds its row.
    QWidget *rowNamed(const QString &content) const
    {
        for (QWidget *row : all(u"memory-row"_s)) {
            if (nameOf(row).endsWith(content))
                return row;
        }
        return nullptr;
    }
    void openDetail(const QString &content)
    {
        click(rowNamed(content));
        ASSERT_TRUE(
            waitUntil([&] { return panel->subpage() == UserMemoryPanel::Subpage::detail && !panel->loadingDetail(); }));
        settle();
    }
    // Presses the primary button, whatever it does in the dialog at hand; cancelling goes through
    // secondaryButton().
    void confirmDialog()
    {
        ASSERT_TRUE(waitUntil([&] { return dialog() != nullptr; }));
        click(dialog()->primaryButton());
        settle();
    }

    std::shared_ptr<FakeSettingsService> settings;
    std::shared_ptr<FakeUserMemories> memories;
    std::shared_ptr<FakeMemoryImport> imports;
    QPointer<QWidget> overlay;
    std::unique_ptr<QWidget> window;
    QPointer<UserMemoryPanel> panel;
    QPointer<QWidget> trailing;
    // The header now in force, not a history; nullopt on the home page.
    std::optional<SettingsSubpageHeader> header;
    int closes = 0;
};

TEST_F(UserMemoryPanelTest, TheMasterSwitchRollsBackWithATipAndAKindRollsBackSilently)
{
    open();
    const S s = S::current();
    auto *master = find<SettingsSwitchTile>(u"memory-feature-switch"_s);
    ASSERT_NE(master, nullptr);
    EXPECT_TRUE(master->switchControl()->value());
    ASSERT_EQ(all(u"memory-scene-chatMemory"_s).size(), 1);
    EXPECT_TRUE(stateOf(find(u"memory-scene-chatMemory"_s)).selected);
    EXPECT_FALSE(stateOf(find(u"memory-scene-knowledgeMemory"_s)).selected);

    // A queued refusal serves one request, so it has to be queued again for the next save that
    // should fail. The last click of the test has none and is saved.
    settings->queueRefusal("POST", FakeSettingsService::kMemorySettingsPath.toString());
    click(find(u"memory-scene-knowledgeMemory"_s));
    ASSERT_TRUE(waitUntil([&] { return postBodies(FakeSettingsService::kMemorySettingsPath).size() == 1; }));
    // The wait ends once the request has been recorded; settle() then lets the refusal be handled,
    // so the check sees the rolled-back state.
    settle();
    EXPECT_FALSE(stateOf(find(u"memory-scene-knowledgeMemory"_s)).selected);
    EXPECT_FALSE(toastTextsOnScreen().contains(s.commonSaveFailed()));

    settings->queueRefusal("POST", FakeSettingsService::kMemorySettingsPath.toString());
    click(find<SettingsSwitchTile>(u"memory-feature-switch"_s)->switchControl());
    ASSERT_TRUE(waitUntil([&] { return toastTextsOnScreen().contains(s.commonSaveFailed()); }));
    settle();
    EXPECT_TRUE(find<SettingsSwitchTile>(u"memory-feature-switch"_s)->switchControl()->value());
    EXPECT_NE(find(u"memory-scene-chatMemory"_s), nullptr);

    // Saved off: only the master stays in the card; the entries stay.
    click(find<SettingsSwitchTile>(u"memory-feature-switch"_s)->switchControl());
    ASSERT_TRUE(waitUntil([&] { return find(u"memory-scene-chatMemory"_s) == nullptr; }));
    EXPECT_NE(find(u"memory-manage-row"_s), nullptr);
    EXPECT_NE(find(u"memory-export-row"_s), nullptr);
    EXPECT_NE(find(u"memory-delete-all-row"_s), nullptr);
}

TEST_F(UserMemoryPanelTest, DeleteAllShowsOnlyWhenTheServerSaysItHoldsMemories)
{
    // Two spellings of the key are accepted, and the number 1 or the text "true" counts as yes.
    // The text "1" doesn't, although the number does.
    const QList<std::pair<std::optional<QJsonValue>, bool>> rows {
        {QJsonValue(QJsonObject {{u"hasData"_s, 1}}), true},
        {QJsonValue(QJsonObject {{u"has_data"_s, u"true"_s}}), true},
        {QJsonValue(QJsonObject {{u"has_data"_s, u"1"_s}}), false},
        {QJsonValue(QJsonObject {{u"has_data"_s, false}}), false},
    };
    for (const auto &[content, shown] : rows) {
        SCOPED_TRACE(QJsonDocument(content->toObject()).toJson(QJsonDocument::Compact).toStdString());
        memories->hasDataContent = content;
        open();
        EXPECT_EQ(find(u"memory-delete-all-row"_s) != nullptr, shown);
        // Deleted so that the next round's open() doesn't put a second panel with the same object
        // names beside it.
        delete panel.data();
        settle();
    }
    memories->queueCode(u"has-data"_s, u" OK"_s);
    // Built by hand because open() would wait for a value of hasMemories() that never comes: the
    // code " OK", with its leading blank, isn't taken as success.
    SettingsPanelHost host;
    host.container = container.get();
    panel = new UserMemoryPanel(std::move(host));
    window->layout()->addWidget(panel);
    // The fifth request is this panel's own, after one for each of the four rows above.
    ASSERT_TRUE(waitUntil([&] { return requestsTo(memoryPath(u"has-data")) == 5; }));
    settle();
    // An unknown answer stays apart from "no": there is no value at all, yet the row is hidden in
    // both cases.
    EXPECT_EQ(panel->hasMemories(), std::nullopt);
    EXPECT_EQ(find(u"memory-delete-all-row"_s), nullptr);
}

TEST_F(UserMemoryPanelTest, AddingOpensTheImportWhoseConfirmedEntriesAreListed)
{
    open();
    openList();
    click(find(u"memory-add-button"_s));
    auto *import = find<MemoryImportPanel>(kMemoryImportPanelKey.toString());
    ASSERT_NE(import, nullptr);
    EXPECT_EQ(panel->subpage(), UserMemoryPanel::Subpage::importMemory);
    click(find(kMemoryImportSourceKey + u"paste"_s));
    ASSERT_TRUE(waitUntil([&] { return overlay != nullptr; }));
    EXPECT_EQ(overlay->objectName(), kMemoryImportOverlayKey + u"paste"_s);
    // Back from the import while its overlay shows: the overlay goes with it.
    ASSERT_TRUE(header && header->onBack);
    header->onBack();
    settle();
    EXPECT_EQ(overlay, nullptr);
    ASSERT_TRUE(
        waitUntil([&] { return panel->subpage() == UserMemoryPanel::Subpage::manage && !panel->loadingList(); }));
    settle();

    click(find(u"memory-add-button"_s));
    imports->processingAnswers = 0;
    click(find(kMemoryImportSourceKey + u"paste"_s));
    ASSERT_TRUE(waitUntil([&] { return overlay != nullptr; }));
    overlay->findChild<QPlainTextEdit *>()->setPlainText(u"周末喜欢去爬山"_s);
    settle();
    click(overlay->findChild<NolkButton *>(u"memory-import-recognize"_s));
    ASSERT_TRUE(waitUntil([&] { return find(kMemoryImportConfirmKey.toString()) != nullptr; }));
    click(find(kMemoryImportConfirmKey.toString()));
    ASSERT_TRUE(
        waitUntil([&] { return panel->subpage() == UserMemoryPanel::Subpage::manage && !panel->loadingList(); }));
    settle();
    EXPECT_NE(rowNamed(u"周末喜欢去爬山"_s), nullptr) << "the confirmed entry is listed";
    // The list held six memories before the import, and the confirmed one makes seven.
    EXPECT_EQ(all(u"memory-row"_s).size(), 7);
    EXPECT_TRUE(toastTextsOnScreen().contains(S::current().settingsMemoryImportImportedToast()));
}

TEST_F(UserMemoryPanelTest, TheFilterAsksByDimensionMarksItselfAndIsForgottenAtHome)
{
    open();
    openList();
    ASSERT_TRUE(header);
    EXPECT_EQ(header->title, S::current().settingsMemoryTitle());
    EXPECT_EQ(all(u"memory-row"_s).size(), 6);
    // Either accessible flag is accepted as the mark, so the test doesn't fix which of the two the
    // button uses.
    EXPECT_FALSE(stateOf(find(u"memory-filter-button"_s)).checked || stateOf(find(u"memory-filter-button"_s)).selected);
    chooseFilter(S::current().settingsMemoryDimHabit());
    ASSERT_TRUE(waitUntil([&] { return all(u"memory-row"_s).size() == 1; }));
    EXPECT_EQ(panel->dimension(), u"habit"_s);
    // Two list requests so far: the first without a dimension, the second for "habit". The panel
    // asks the server for the filtered list instead of only picking among the rows already loaded.
    EXPECT_EQ(askedDimensionsSinceStart(), (QStringList {QString(), u"habit"_s}));
    QWidget *row = all(u"memory-row"_s).first();
    EXPECT_TRUE(nameOf(row).startsWith(u"习惯，"_s));
    EXPECT_TRUE(stateOf(find(u"memory-filter-button"_s)).checked || stateOf(find(u"memory-filter-button"_s)).selected);

    header->onBack();
    settle();
    EXPECT_EQ(panel->subpage(), UserMemoryPanel::Subpage::home);
    EXPECT_EQ(header, std::nullopt);
    openList();
    // Leaving for the home page clears the filter: the new request carries no dimension, and the
    // six rows are back.
    EXPECT_EQ(askedDimensionsSinceStart().last(), QString());
    EXPECT_EQ(all(u"memory-row"_s).size(), 6);
}

TEST_F(UserMemoryPanelTest, TheGetToKnowYouTipOpensTheDialogAndOnlyAFinishedOneClosesSettings)
{
    const std::shared_ptr<FakeOnboardingService> onboarding = addOnboardingDemoRoutes(gateway);
    open();
    openList();
    ASSERT_TRUE(waitUntil([&] {
        settle();
        return find(kMemoryGuidanceKeyName) != nullptr;
    }));
    const auto shownDialog = []() -> MemoryKnowYouOnboardingDialog * {
        const QList<NolkDialogRoute *> routes = NolkDialogRoute::openRoutes();
        return routes.isEmpty() ? nullptr : routes.last()->findChild<MemoryKnowYouOnboardingDialog *>();
    };
    const auto openDialog = [&] {
        click(find(kMemoryGuidanceKeyName)->findChild<NolkButton *>());
        return waitUntil([&] {
            settle();
            return shownDialog() != nullptr;
        });
    };
    // Taken before the dialog opens, so that a later read of the context raises the count above
    // it.
    const int contextReads = int(gateway.requestsTo(FakeOnboardingService::kContextPath.toString()).size());
    ASSERT_TRUE(openDialog());
    click(shownDialog()->findChild<QWidget *>(u"memory-know-you-close"_s));
    ASSERT_TRUE(waitUntil([&] {
        settle();
        return gateway.requestsTo(FakeOnboardingService::kContextPath.toString()).size() > contextReads;
    })) << "the context is read again whatever the answer";
    // Closing the dialog early neither closes the settings nor marks the first-run onboarding as
    // done.
    EXPECT_EQ(closes, 0);
    EXPECT_FALSE(container->read(onboardingSessionDismissedProvider));

    ASSERT_TRUE(openDialog());
    MemoryKnowYouOnboardingDialog *dialog = shownDialog();
    // Two moves forward lead to step 3. Its company field is waited for before the primary button
    // is pressed, since the step's content need not be there at once.
    dialog->goNext();
    dialog->goNext();
    ASSERT_EQ(dialog->step(), 3);
    ASSERT_TRUE(waitUntil([&] {
        settle();
        return dialog->currentStepView()->findChild<QWidget *>(u"onboarding-profile-company"_s) != nullptr;
    }));
    click(dialog->currentStepView()->findChild<QWidget *>(u"nolk-action-group-primary"_s));
    ASSERT_TRUE(waitUntil([&] {
        settle();
        return closes == 1;
    }));
    EXPECT_TRUE(container->read(onboardingSessionDismissedProvider)) << "the first-run onboarding is done too";
}

TEST_F(UserMemoryPanelTest, AFailedListShowsTheErrorWithReloadNotTheEmptyState)
{
    open();
    // Neither lower case nor a leading blank passes for the success code, so the comparison is
    // exact.
    for (const QString &code : {u"ok"_s, u" OK"_s}) {
        SCOPED_TRACE(code.toStdString());
        // The code applies to the next list request only, which is why Reload then brings the six
        // rows.
        memories->queueCode(u"list"_s, code);
        openList();
        EXPECT_TRUE(panel->listFailed());
        EXPECT_NE(find(u"memory-list-error"_s), nullptr);
        EXPECT_EQ(find(u"memory-empty"_s), nullptr);
        click(find<SettingsPanelError>(u"memory-list-error"_s)->reloadButton());
        ASSERT_TRUE(waitUntil([&] { return !panel->loadingList(); }));
        settle();
        EXPECT_EQ(all(u"memory-row"_s).size(), 6);
        // Back to the home page, since openList() in the next round needs its manage row.
        header->onBack();
        settle();
    }
    // With the store emptied and no code queued, the request succeeds without rows: that is the
    // empty state, as opposed to a failure.
    memories->memories().clear();
    openList();
    EXPECT_NE(find(u"memory-empty"_s), nullptr);
    EXPECT_EQ(find(u"memory-list-error"_s), nullptr);
}

TEST_F(UserMemoryPanelTest, TheDetailShowsItsBasisAndAnEditReplacesItByTheServersAnswer)
{
    open();
    openList();
    const S s = S::current();
    openDetail(u"母语是中文，工作中也常用英文写邮件。"_s);
    // Without a basis the memory's own source and time serve.
    EXPECT_EQ(find<NolkText>(u"memory-detail-heading"_s)->text(), s.settingsMemoryTypeLabel(u"背景"_s));
    EXPECT_EQ(find<NolkText>(u"memory-detail-source"_s)->text(), s.settingsMemorySource(u"知识库"_s));
    EXPECT_EQ(find<NolkText>(u"memory-detail-record-time"_s)->text(),
              s.settingsMemoryRecordTime(u"2026-12-12 11:00"_s));
    header->onBack();
    // Going back from the detail loads the list again, so its rows are looked up only once loading
    // is over.
    ASSERT_TRUE(
        waitUntil([&] { return !panel->loadingList() && panel->subpage() == UserMemoryPanel::Subpage::manage; }));
    settle();
    openDetail(u"asked for."_s);
    // A labelled source shows as it is.
    EXPECT_EQ(find<NolkText>(u"memory-detail-source"_s)->text(), u"Source: meeting"_s);

    // Only spaces: nothing is sent.
    click(find(u"memory-edit"_s));
    ASSERT_TRUE(waitUntil([&] { return dialog() != nullptr; }));
    auto *field = dialog()->findChild<NolkTextField *>(u"memory-edit-field"_s);
    ASSERT_NE(field, nullptr);
    // Outer blanks don't count as content, which leaves nothing to save here. Neither a request
    // nor a toast follows.
    field->plainTextEdit()->setPlainText(u"   "_s);
    confirmDialog();
    EXPECT_TRUE(postBodies(memoryPath(u"update")).isEmpty());
    EXPECT_TRUE(toastTextsOnScreen().isEmpty());

    click(find(u"memory-edit"_s));
    ASSERT_TRUE(waitUntil([&] { return dialog() != nullptr; }));
    field = dialog()->findChild<NolkTextField *>(u"memory-edit-field"_s);
    field->plainTextEdit()->setPlainText(u"  Ship it in spring.  "_s);
    confirmDialog();
    ASSERT_TRUE(waitUntil([&] { return toastTextsOnScreen().contains(s.settingsMemoryUpdatedToast()); }));
    // The whole body is compared: the id of the memory and the text without its outer blanks, with
    // no further field.
    EXPECT_EQ(postBodies(memoryPath(u"update")).last(),
              (QJsonObject {{u"itemId"_s, u"m-3"_s}, {u"content"_s, u"Ship it in spring."_s}}));
    EXPECT_EQ(find<NolkText>(u"memory-detail-content"_s)->text(), u"Ship it in spring."_s);

    // A code of "ok" counts as a refusal, so the text on the page must stay that of the last
    // successful edit.
    memories->queueCode(u"update"_s, u"ok"_s);
    click(find(u"memory-edit"_s));
    ASSERT_TRUE(waitUntil([&] { return dialog() != nullptr; }));
    dialog()->findChild<NolkTextField *>(u"memory-edit-field"_s)->plainTextEdit()->setPlainText(u"other"_s);
    confirmDialog();
    ASSERT_TRUE(waitUntil([&] { return toastTextsOnScreen().contains(s.settingsMemoryUpdateFailed()); }));
    EXPECT_EQ(find<NolkText>(u"memory-detail-content"_s)->text(), u"Ship it in spring."_s);
}

TEST_F(UserMemoryPanelTest, DeletingOneReturnsToTheFilteredListAndAFailureKeepsTheDetail)
{
    open();
    openList();
    const S s = S::current();
    chooseFilter(s.settingsMemoryDimBackground());
    ASSERT_TRUE(waitUntil([&] { return all(u"memory-row"_s).size() == 2; }));
    openDetail(u"母语是中文，工作中也常用英文写邮件。"_s);

    // The envelope itself succeeds; it is the false value of "deleted" inside it that makes this a
    // failure. A check of the code alone would take the memory for deleted.
    memories->queueAnswer(u"delete"_s, FakeResponse::envelope(QJsonObject {{u"deleted"_s, false}}));
    click(find(u"memory-delete"_s));
    ASSERT_TRUE(waitUntil([&] { return dialog() != nullptr; }));
    // The keyboard starts on the safe button.
    EXPECT_EQ(QApplication::focusWidget(), dialog()->secondaryButton());
    confirmDialog();
    ASSERT_TRUE(waitUntil([&] { return toastTextsOnScreen().contains(s.settingsMemoryDeleteItemFailed()); }));
    EXPECT_EQ(panel->subpage(), UserMemoryPanel::Subpage::detail);
    EXPECT_EQ(memories->memories().size(), 6);

    // The queued answer is used up, so this second attempt reaches the store.
    click(find(u"memory-delete"_s));
    confirmDialog();
    ASSERT_TRUE(
        waitUntil([&] { return panel->subpage() == UserMemoryPanel::Subpage::manage && !panel->loadingList(); }));
    settle();
    EXPECT_TRUE(toastTextsOnScreen().contains(s.settingsMemoryDeletedToast()));
    // The filter outlives the visit to the detail page: of the two background memories one is
    // left, while the store goes from six to five.
    EXPECT_EQ(panel->dimension(), u"background"_s);
    EXPECT_EQ(all(u"memory-row"_s).size(), 1);
    EXPECT_EQ(memories->memories().size(), 5);
}

TEST_F(UserMemoryPanelTest, DeletingAllAfterTheConfirmationHidesTheEntryAndAFailureKeepsIt)
{
    open();
    const S s = S::current();
    ASSERT_NE(find(u"memory-delete-all-row"_s), nullptr);
    // Cancel sends nothing.
    click(find(u"memory-delete-all-row"_s));
    ASSERT_TRUE(waitUntil([&] { return dialog() != nullptr; }));
    click(dialog()->secondaryButton());
    settle();
    EXPECT_TRUE(postBodies(memoryPath(u"delete-all")).isEmpty());

    memories->queueCode(u"delete-all"_s, u"ok"_s);
    click(find(u"memory-delete-all-row"_s));
    confirmDialog();
    ASSERT_TRUE(waitUntil([&] { return toastTextsOnScreen().contains(s.settingsMemoryDeleteFailed()); }));
    EXPECT_NE(find(u"memory-delete-all-row"_s), nullptr);

    click(find(u"memory-delete-all-row"_s));
    confirmDialog();
    ASSERT_TRUE(waitUntil([&] { return toastTextsOnScreen().contains(s.settingsMemoryCleared()); }));
    EXPECT_EQ(find(u"memory-delete-all-row"_s), nullptr);
    // The value is a known false, not a missing one: the panel has learnt that nothing is left.
    EXPECT_EQ(panel->hasMemories(), false);
    EXPECT_TRUE(memories->memories().isEmpty());
}

TEST_F(UserMemoryPanelTest, TheExportChecksTheAddressThenShowsItsConfirmation)
{
    open();
    const S s = S::current();
    click(find(u"memory-export-row"_s));
    ASSERT_EQ(panel->subpage(), UserMemoryPanel::Subpage::exportForm);
    EXPECT_EQ(header->title, s.settingsMemoryExport());
    // The field is looked up once and kept, as the form stays in place through the refused
    // attempts below.
    QLineEdit *edit = find<NolkTextField>(u"memory-export-email"_s)->lineEdit();
    struct Row {
        QString typed;
        QString tip;
    };
    // Blanks alone count as no address, while "me@nolk", with no dot after the @, counts as a
    // malformed one, so each gets its own tip.
    for (const Row &row :
         QList<Row> {{u"  "_s, s.settingsSecurityEmailRequired()}, {u"me@nolk"_s, s.settingsSecurityEmailInvalid()}}) {
        // Old toasts are cleared so that the wait can only be met by this row's tip.
        dismissAllNolkToasts();
        edit->setText(row.typed);
        click(find(u"memory-export-button"_s));
        ASSERT_TRUE(waitUntil([&] { return toastTextsOnScreen().contains(row.tip); }));
    }
    EXPECT_TRUE(postBodies(memoryPath(u"export-email")).isEmpty());

    memories->queueCode(u"export-email"_s, u"ok"_s);
    edit->setText(u" me@nolk.test "_s);
    click(find(u"memory-export-button"_s));
    ASSERT_TRUE(waitUntil([&] { return toastTextsOnScreen().contains(s.settingsMemoryExportFailed()); }));
    EXPECT_EQ(panel->subpage(), UserMemoryPanel::Subpage::exportForm);

    // The address isn't typed again: the failed attempt has left the text in the field. It is sent
    // without the blanks around it.
    click(find(u"memory-export-button"_s));
    ASSERT_TRUE(waitUntil([&] { return panel->subpage() == UserMemoryPanel::Subpage::exportDone; }));
    EXPECT_EQ(memories->lastExportEmail, u"me@nolk.test"_s);
    click(find(u"memory-export-done-button"_s));
    EXPECT_EQ(panel->subpage(), UserMemoryPanel::Subpage::home);
    EXPECT_EQ(header, std::nullopt);
}

} // namespace
} // namespace nolk::test
