/*
 * Drives the cloud storage settings panel and its files holder against a fake gateway, first
 * through the holder's own methods and then through clicks and keys on the real widgets. The
 * fixture installs the demo cloud and a scripted save panel, and offers helpers to open the panel,
 * find rows, pick menu entries and wait for toasts. The active flag has to be set before a list
 * can be reloaded or changed by a push, so tests begin with it or with open(), which sets it.
 * Answers arrive through coroutines and the event loop, so checks come after a wait on a task, a
 * condition or a settled loop.
 */
#include "app/generated/l10n/l10n.h"
#include "app/pages/settings/cloud/cloud_storage_panel.h"
#include "app/pages/settings/cloud/cloud_storage_views.h"
#include "app/providers/app_state_seams.h"
#include "app/providers/settings/cloud_storage_state.h"
#include "app/providers/settings/settings_providers.h"
#include "app/providers/shell_refresh.h"
#include "app/services/core/desktop_save_file_picker.h"
#include "app/services/media/file_preview_service.h"
#include "app/services/push/silent_push_bus.h"
#include "app/widgets/base/nolk_chip.h"
#include "app/widgets/base/overlays/nolk_dialogs.h"
#include "app/widgets/base/overlays/nolk_popover.h"
#include "app/widgets/base/overlays/nolk_toast.h"
#include "app/widgets/media/nolk_image_preview.h"
#include "tests/support/fake_gateway/settings/fake_gateway_cloud_storage.h"
#include "tests/unit/app_state/app_state_holders_test_support.h"
#include "tests/views/settings/settings_view_test_support.h"

#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtTest/QTest>
#include <QtWidgets/QVBoxLayout>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace nolk::test {
namespace {

// Takes a snapshot of the toasts visible at the moment of the call. A toast that is not up yet is
// missed, so toastShown() polls this instead of calling it once.
QStringList cloudToastTexts()
{
    QStringList texts;
    for (NolkToast *toast : nolkToastsOnScreen())
        texts.append(toast->messageText()->text());
    return texts;
}

// A save panel that answers the path it holds (none: cancelled).
class CloudSavePicker final : public DesktopSaveFilePicker {
public:
    // Cancelling is a success whose path is empty, not a failure. The offered name is recorded
    // before the answer, so a test can tell that the panel was asked even when nothing is saved.
    QCoro::Task<DesktopSaveFileAnswer> saveFile(QString, QString fileName, QStringList) override
    {
        offered.append(fileName);
        co_return DesktopSaveFileAnswer::success(path);
    }
    QStringList offered;
    std::optional<QString> path;
};

// The demo cloud on the fake gateway for a signed-in user, with the cloud
// hooks of the app and a save panel of the test's.
class CloudStorageTest : public AppStateHoldersTest {
protected:
    void SetUp() override
    {
        AppStateHoldersTest::SetUp();
        // Follows the base set-up so that the defaults have the last word over the neighbour
        // services.
        seam::AppStateNeighbourServices::replaceForTesting() = seam::AppStateNeighbourServices::defaults();
        cloud = addCloudStorageDemoRoutes(gateway, false);
        picker = std::make_shared<CloudSavePicker>();
        // Starts from a copy of the installed views and swaps only the save panel, which keeps the
        // other desktop views as they were.
        DesktopViews views = DesktopViews::current();
        views.savePicker = picker;
        DesktopViews::install(views);
    }
    void TearDown() override
    {
        // The window owns the panel, and the panel was built on the container. It therefore goes
        // first, and the loop settles before the base class takes its own state down.
        window.reset();
        settle();
        AppStateHoldersTest::TearDown();
    }

    // Stands in for the panel being on screen, so the holder tests can switch it without building
    // a widget.
    void setActive(bool active) { container->notifier(cloudStoragePanelActiveProvider)->setState(active); }
    CloudStorageFilesNotifier *files() { return container->notifier(cloudStorageFilesProvider); }
    // A state without a value comes back as an empty page, so a failed load looks like an empty
    // list here. Calling it also brings the first page in, which is why some tests drop the
    // result.
    CloudFileListPage loadedFiles()
    {
        const AsyncValue<CloudFileListPage> state = loaded(cloudStorageFilesProvider);
        return state.value().value_or(CloudFileListPage {});
    }
    static QList<CloudTypeFilter> kinds(const CloudFileListPage &page)
    {
        QList<CloudTypeFilter> out;
        for (const CloudFileGroupItem &item : page.items)
            out.append(item.kind);
        return out;
    }
    // Sets only the id, title and kind, with the title equal to the id. Two calls with the same
    // arguments give equal items, which lets a test count an item in a page by value.
    static CloudFileGroupItem groupItem(const QString &groupId, CloudTypeFilter kind)
    {
        CloudFileGroupItem item;
        item.groupId = groupId;
        item.title = groupId;
        item.kind = kind;
        return item;
    }

    // Waits for the usage card and for the row of cg-demo-01, so it suits only tests whose list
    // holds that group. Tests with an empty or failing list build the panel by hand.
    CloudStoragePanel *open()
    {
        setActive(true);
        window = makeSettingsTestWindow(QSize(1100, 800));
        // Meetings the panel asks to open are collected here instead of being navigated to.
        panel = new CloudStoragePanel(*container, [this](const QString &id) { openedMeetings.append(id); });
        window->layout()->addWidget(panel);
        waitUntil([&] { return panel->usageCard() && row(u"cg-demo-01"_s); });
        settle();
        return panel;
    }
    // Finds the row by its object name, the prefix followed by the group id. The result is null
    // when the panel is gone or the group has no row. Ask again after the list changes rather than
    // keeping the pointer.
    CloudFileRow *row(const QString &groupId) const
    {
        return panel ? panel->findChild<CloudFileRow *>(u"cloud-file-row-"_s + groupId) : nullptr;
    }
    // In the tests below, index 0 opens the file, 1 downloads it and 2 deletes it, so a change in
    // the menu's order has to be carried over to them. A failed ASSERT leaves only this helper,
    // not the calling test.
    void chooseMenuEntry(CloudFileRow *fileRow, int index)
    {
        fileRow->openMenu();
        // The popover's panel appears some time after openMenu(), so its entries can be searched
        // only once it exists.
        ASSERT_TRUE(waitUntil([&] { return fileRow->menu()->panel() != nullptr; }));
        QList<NolkPopoverItem *> entries = fileRow->menu()->panel()->findChildren<NolkPopoverItem *>();
        ASSERT_GT(entries.size(), index);
        QTest::mouseClick(entries.at(index), Qt::LeftButton, {}, entries.at(index)->rect().center());
    }
    // Takes the last open route as the topmost one, and gives null when no dialog is open.
    NolkDialogRoute *topDialog() const
    {
        const QList<NolkDialogRoute *> routes = NolkDialogRoute::openRoutes();
        return routes.isEmpty() ? nullptr : routes.last();
    }
    // Matches by text alone, so a toast still up from an earlier step with the same text would
    // also satisfy it. Within a test, wait for a text that has not been shown yet.
    bool toastShown(const QString &text)
    {
        return waitUntil([&] { return cloudToastTexts().contains(text); });
    }

    std::shared_ptr<FakeCloudStorage> cloud;
    std::shared_ptr<CloudSavePicker> picker;
    std::unique_ptr<QWidget> window;
    // The window deletes the panel as its child. The QPointer then turns null, and row() answers
    // null instead of reaching into a deleted widget.
    QPointer<CloudStoragePanel> panel;
    QStringList openedMeetings;
};

// The files holder.

TEST_F(CloudStorageTest, TwoFilterChangesWhoseAnswersArriveInReverseOrderShowTheSecondFilter)
{
    setActive(true);
    loadedFiles();
    // Holds back only the recording answer. The request for files is sent second but is answered
    // first, and the recording answer comes in afterwards as the stale one.
    cloud->setListDelay(u"recording"_s, 400ms);
    QCoro::Task<> first = files()->reload(CloudTypeFilter::recording, CloudFileSort::dateDesc);
    QCoro::Task<> second = files()->reload(CloudTypeFilter::file, CloudFileSort::sizeDesc);
    // A QCoro task runs at once up to its first suspension, so the loading state is visible before
    // anything is awaited.
    EXPECT_TRUE(container->read(cloudStorageFilesProvider).isLoading());
    ASSERT_TRUE(waitFor(std::move(second)));
    // The late answer must have come in before the page is read, otherwise the test would pass
    // without putting it to the proof.
    ASSERT_TRUE(waitFor(std::move(first)));
    const CloudFileListPage page = container->read(cloudStorageFilesProvider).value().value_or(CloudFileListPage {});
    ASSERT_FALSE(page.items.isEmpty());
    // Compares with a list of the same length filled with the file kind. Two empty lists would be
    // equal too, hence the check above that the page has items.
    EXPECT_EQ(kinds(page), QList<CloudTypeFilter>(page.items.size(), CloudTypeFilter::file));
    EXPECT_EQ(files()->filter(), CloudTypeFilter::file);
    EXPECT_EQ(files()->sort(), CloudFileSort::sizeDesc);
    // Two calls of reload() give 2; the initial load is not counted.
    EXPECT_EQ(files()->reloadGeneration(), 2);
}

TEST_F(CloudStorageTest, AReloadWhileThePanelIsNotShownNeitherLoadsNorChangesTheList)
{
    setActive(false);
    const CloudFileListPage before = loadedFiles();
    QCoro::Task<> reloading = files()->reload(CloudTypeFilter::recording, CloudFileSort::dateDesc);
    EXPECT_FALSE(container->read(cloudStorageFilesProvider).isLoading());
    ASSERT_TRUE(waitFor(std::move(reloading)));
    // Compares an optional with a page, so a state that had lost its value would fail here as
    // well.
    EXPECT_EQ(container->read(cloudStorageFilesProvider).value(), before);
    // The choice is kept for the next time the panel opens.
    EXPECT_EQ(files()->filter(), CloudTypeFilter::recording);
}

TEST_F(CloudStorageTest, AnAnswerArrivingAfterTheUserLeftThePanelIsDropped)
{
    setActive(true);
    loadedFiles();
    // The delay leaves time to make the panel inactive while the request is still out.
    cloud->setListDelay(u"other"_s, 300ms);
    QCoro::Task<> reloading = files()->reload(CloudTypeFilter::other, CloudFileSort::dateDesc);
    setActive(false);
    ASSERT_TRUE(waitFor(std::move(reloading)));
    const AsyncValue<CloudFileListPage> state = container->read(cloudStorageFilesProvider);
    // The reload has already let go of the old page and the late answer is not stored, so the
    // state stays loading with no value at all.
    EXPECT_TRUE(state.isLoading());
    EXPECT_FALSE(state.value());
}

TEST_F(CloudStorageTest, AnUpsertGoesToTheTopWhenTheFilterShowsItsKind)
{
    setActive(true);
    EXPECT_FALSE(files()->applySilentFileUpsert(groupItem(u"cg-new"_s, CloudTypeFilter::file)))
        << "no page is loaded yet";
    const CloudFileListPage first = loadedFiles();

    // The pushed item carries no size, so its place at the top under a size order comes from the
    // upsert and not from sorting.
    ASSERT_TRUE(waitFor(files()->reload(CloudTypeFilter::all, CloudFileSort::sizeDesc)));
    const CloudFileListPage bySize = loadedFiles();
    EXPECT_TRUE(files()->applySilentFileUpsert(groupItem(u"cg-new"_s, CloudTypeFilter::file)));
    CloudFileListPage now = loadedFiles();
    EXPECT_EQ(now.items.first().groupId, u"cg-new"_s) << "whatever the order";
    EXPECT_EQ(now.total, bySize.total + 1);

    // Once cg-new is on top, the group from index 3 stands at index 4. Its own upsert brings it to
    // index 0, and the total stays one above the original.
    const QString listed = bySize.items.at(3).groupId;
    EXPECT_TRUE(files()->applySilentFileUpsert(groupItem(listed, CloudTypeFilter::file)));
    now = loadedFiles();
    EXPECT_EQ(now.items.first().groupId, listed);
    // Counts whole items by value: exactly one equals the pushed item, so the push's data has
    // taken the place of the listed data.
    EXPECT_EQ(now.items.count(groupItem(listed, CloudTypeFilter::file)), 1);
    EXPECT_EQ(now.total, bySize.total + 1) << "a listed group moves";

    ASSERT_TRUE(waitFor(files()->reload(CloudTypeFilter::recording, CloudFileSort::dateDesc)));
    const CloudFileListPage recordings = loadedFiles();
    // A file does not belong under the recording filter, so the call reports false and the page,
    // its total included, stays equal.
    EXPECT_FALSE(files()->applySilentFileUpsert(groupItem(u"cg-other"_s, CloudTypeFilter::file)));
    EXPECT_EQ(loadedFiles(), recordings);
    EXPECT_NE(first.total, 0);
}

TEST_F(CloudStorageTest, ADeletionPushRemovesTheGroupOrEveryGroupOfItsMeeting)
{
    setActive(true);
    CloudFileListPage page = loadedFiles();
    CloudFileGroupItem twin = groupItem(u"cg-twin"_s, CloudTypeFilter::recording);
    // The spaces are deliberate: the meeting id has to match after trimming.
    twin.resourceId = u" demo-meeting-001 "_s;
    ASSERT_TRUE(files()->applySilentFileUpsert(twin));
    page = loadedFiles();

    // An unknown group and an empty meeting id both match nothing. The empty id matters because
    // groups without a meeting must not be swept away by it.
    EXPECT_FALSE(files()->applySilentFileDeleted(u"cg-nowhere"_s, std::nullopt));
    EXPECT_FALSE(files()->applySilentFileDeleted(std::nullopt, u""_s));
    EXPECT_EQ(loadedFiles(), page);

    EXPECT_TRUE(files()->applySilentFileDeleted(std::nullopt, u"demo-meeting-001"_s));
    const CloudFileListPage after = loadedFiles();
    // Two groups go, the demo group of that meeting and the twin added above, and the total falls
    // by the same two.
    EXPECT_EQ(after.items.size(), page.items.size() - 2);
    EXPECT_EQ(after.total, page.total - 2);
    for (const CloudFileGroupItem &item : after.items)
        EXPECT_NE(item.resourceId.value_or(QString()).trimmed(), u"demo-meeting-001"_s);
}

TEST_F(CloudStorageTest, CloudPushesChangeTheListAndQuotaOnlyWhileThePanelIsShown)
{
    setActive(true);
    const CloudFileListPage page = loadedFiles();
    const CloudStorageOverview overview = *loaded(cloudStorageOverviewProvider).value();
    // The same payload is sent once with the panel inactive and once with it active, so the flag
    // is the only difference between the two outcomes.
    const QJsonObject pushed {{u"groupId"_s, u"cg-pushed"_s},
                              {u"groupName"_s, u"Pushed recording"_s},
                              {u"usageCategory"_s, u"recording"_s},
                              {u"createTime"_s, u"2026-12-28 11:00:00"_s}};

    setActive(false);
    handleCloudSilentPush(*container, SilentPushEvent {u"cloud"_s, u"file_upsert"_s, pushed, QString(), false});
    handleCloudSilentPush(
        *container, SilentPushEvent {u"cloud"_s, u"capacity"_s, {{u"usedBytes"_s, 5368709120.0}}, QString(), false});
    // Gives a wrongly accepted push time to show its effect before the state is compared.
    settle();
    EXPECT_EQ(loadedFiles(), page);
    EXPECT_EQ(loaded(cloudStorageOverviewProvider).value(), overview);

    setActive(true);
    handleCloudSilentPush(*container, SilentPushEvent {u"cloud"_s, u"file_upsert"_s, pushed, QString(), false});
    settle();
    EXPECT_EQ(loadedFiles().items.first().groupId, u"cg-pushed"_s);
    handleCloudSilentPush(
        *container,
        SilentPushEvent {u"cloud"_s, u"file_deleted"_s, {{u"groupId"_s, u"cg-pushed"_s}}, QString(), false});
    settle();
    // One group was added and one removed, so the page equals the first one again, total included.
    EXPECT_EQ(loadedFiles(), page);

    // Bytes above 10^6, gigabytes below.
    handleCloudSilentPush(
        *container, SilentPushEvent {u"cloud"_s, u"capacity"_s, {{u"usedBytes"_s, 5368709120.0}}, QString(), false});
    settle();
    // 5368709120 is above 10^6 and so counts as bytes: divided by 1024^3, that is 1073741824, it
    // gives 5.
    EXPECT_DOUBLE_EQ(loaded(cloudStorageOverviewProvider).value()->usedGb, 5);
    // Both values lie below 10^6 and are taken as gigabytes despite their key names. One is a
    // string and the other a number, and both forms have to be read.
    handleCloudSilentPush(
        *container,
        SilentPushEvent {
            u"cloud"_s, u"capacity"_s, {{u"usedBytes"_s, u"12.5"_s}, {u"totalBytes"_s, 20}}, QString(), false});
    settle();
    const CloudStorageOverview patched = *loaded(cloudStorageOverviewProvider).value();
    EXPECT_DOUBLE_EQ(patched.usedGb, 12.5);
    EXPECT_DOUBLE_EQ(patched.totalGb, 20);
    // The label has to follow the new total of 20 and not keep the text built for the old one.
    EXPECT_EQ(patched.capacityLabel, formatCloudCapacityLabelLtr(cloudStoragePlanLabel(patched.planCode), 20));
}

// The panel.

TEST_F(CloudStorageTest, ThePanelShowsTheUsageTheFilterBarAndOneRowPerGroup)
{
    open();
    CloudUsageCard *card = panel->usageCard();
    EXPECT_EQ(card->percentText(), u"31%"_s);
    EXPECT_EQ(card->legend().size(), 3);
    EXPECT_EQ(card->bar()->weights().weights.size(), 3);
    EXPECT_FALSE(card->accessibleName().isEmpty()) << "the card reads as text";
    EXPECT_EQ(panel->findChild<QWidget *>(u"cloud-full-strip"_s), nullptr);
    EXPECT_EQ(panel->findChildren<CloudFileRow *>().size(), 50);
    EXPECT_EQ(row(u"cg-demo-01"_s)->body()->semanticLabel(), u"季度经营分析报告"_s);
    EXPECT_TRUE(panel->filterBar()->filterChip(CloudTypeFilter::all)->semanticLabel().size() > 0);
    EXPECT_FALSE(panel->filterBar()->sortChip()->semanticLabel().isEmpty());

    QTest::mouseClick(panel->filterBar()->filterChip(CloudTypeFilter::recording), Qt::LeftButton);
    // std::all_of is true for an empty range, so without the first condition the wait could end
    // while the list has no rows.
    ASSERT_TRUE(waitUntil([&] {
        const QList<CloudFileRow *> rows = panel->findChildren<CloudFileRow *>();
        return !rows.isEmpty() && std::all_of(rows.begin(), rows.end(), [](const CloudFileRow *r) {
            return r->item().kind == CloudTypeFilter::recording;
        });
    }));
    // The panel and the holder each report a filter, and the click has to reach both.
    EXPECT_EQ(panel->filter(), CloudTypeFilter::recording);
    EXPECT_EQ(files()->filter(), CloudTypeFilter::recording);
}

TEST_F(CloudStorageTest, AFullCloudShowsTheStripAboveTheCardAndAnEmptyOneSaysSo)
{
    setActive(true);
    window = makeSettingsTestWindow(QSize(1100, 800));
    // A cloud of its own, full and without a group.
    const std::shared_ptr<FakeCloudStorage> emptyCloud = FakeCloudStorage::install(gateway);
    FakeCloudAccount account;
    // Used equals total, which makes the card read 100% and brings up the strip.
    account.usedGb = account.totalGb;
    emptyCloud->setAccount(QString(), account);
    panel = new CloudStoragePanel(*container, {});
    window->layout()->addWidget(panel);
    ASSERT_TRUE(waitUntil([&] { return panel->findChild<QWidget *>(u"cloud-files-empty"_s) != nullptr; }));
    QWidget *strip = panel->findChild<QWidget *>(u"cloud-full-strip"_s);
    ASSERT_NE(strip, nullptr);
    // Both positions are mapped to the panel because a widget's own y counts from its parent, and
    // the two need not share one.
    EXPECT_LT(strip->mapTo(panel, QPoint()).y(), panel->usageCard()->mapTo(panel, QPoint()).y());
    EXPECT_EQ(panel->usageCard()->percentText(), u"100%"_s);
    // Compares the colour's role, a pointer to member, so the check does not depend on the theme's
    // actual colour.
    EXPECT_EQ(panel->usageCard()->percentColorRole(), &NolkColors::statusDanger);
}

TEST_F(CloudStorageTest, AFailedListShowsItsOwnErrorUnderTheCard)
{
    // Set before the panel is built, so that its very first load fails. Only the list fails; the
    // usage card still loads.
    cloud->setListFailing(true);
    setActive(true);
    window = makeSettingsTestWindow(QSize(1100, 800));
    panel = new CloudStoragePanel(*container, {});
    window->layout()->addWidget(panel);
    ASSERT_TRUE(waitUntil([&] { return panel->findChild<QWidget *>(u"cloud-files-error"_s) != nullptr; }));
    EXPECT_NE(panel->usageCard(), nullptr);
    // The gateway has to answer again before the click, since the reload button sends a new
    // request from the same panel.
    cloud->setListFailing(false);
    auto *error = panel->findChild<SettingsPanelError *>(u"cloud-files-error"_s);
    QTest::mouseClick(error->reloadButton(), Qt::LeftButton);
    EXPECT_TRUE(waitUntil([&] { return row(u"cg-demo-01"_s) != nullptr; }));
}

TEST_F(CloudStorageTest, DownloadSavesWhereTheUserPicksOrSaysWhyNot)
{
    open();
    QTemporaryDir folder;
    picker->path = folder.filePath(u"report.pdf"_s);
    chooseMenuEntry(row(u"cg-demo-01"_s), 1);
    ASSERT_TRUE(toastShown(S::current().settingsCloudDownloadSaved()));
    // The offered name comes from the group's title with its extension, independent of the path
    // the user then picks.
    EXPECT_EQ(picker->offered.value(0), u"季度经营分析报告.pdf"_s);
    EXPECT_TRUE(QFile::exists(*picker->path));
    EXPECT_TRUE(NolkDialogRoute::openRoutes().isEmpty()) << "the loader closed";

    picker->path = folder.filePath(u"broken.pdf"_s);
    chooseMenuEntry(row(u"cg-demo-broken"_s), 1);
    ASSERT_TRUE(toastShown(S::current().settingsCloudDownloadFailed()));
    // A failed download must not leave a partial file at the chosen path.
    EXPECT_FALSE(QFile::exists(*picker->path));

    // Cancelled: no file and no tip of its own.
    picker->path.reset();
    // Cancelling shows no toast to wait for. A longer list of offered names is the sign that the
    // save panel was reached.
    const qsizetype offered = picker->offered.size();
    chooseMenuEntry(row(u"cg-demo-02"_s), 1);
    ASSERT_TRUE(waitUntil([&] { return picker->offered.size() > offered; }));
    settle();
    EXPECT_TRUE(NolkDialogRoute::openRoutes().isEmpty());
}

TEST_F(CloudStorageTest, DeleteAsksFirstThenRemovesTheGroupOrSaysItFailed)
{
    open();
    const int deletesBefore = requestsTo(FakeCloudStorage::kDeletePath);
    chooseMenuEntry(row(u"cg-demo-01"_s), 2);
    ASSERT_TRUE(waitUntil([&] { return topDialog() != nullptr; }));
    QWidget *cancel = topDialog()->findChild<QWidget *>(u"nolk-confirmation-cancel"_s);
    ASSERT_NE(cancel, nullptr);
    QTest::mouseClick(cancel, Qt::LeftButton, {}, cancel->rect().center());
    // Lets a request that was wrongly sent reach the gateway before the count is compared.
    settle();
    EXPECT_EQ(requestsTo(FakeCloudStorage::kDeletePath), deletesBefore) << "no request without a yes";

    chooseMenuEntry(row(u"cg-demo-01"_s), 2);
    ASSERT_TRUE(waitUntil([&] { return topDialog() != nullptr; }));
    QWidget *confirm = topDialog()->findChild<QWidget *>(u"nolk-confirmation-confirm"_s);
    QTest::mouseClick(confirm, Qt::LeftButton, {}, confirm->rect().center());
    ASSERT_TRUE(toastShown(S::current().commonDeleted()));
    // The second row shows that the list was rebuilt without the deleted group, and not just
    // emptied for a reload.
    EXPECT_TRUE(waitUntil([&] { return row(u"cg-demo-01"_s) == nullptr && row(u"cg-demo-02"_s) != nullptr; }));

    // The group went meanwhile: the backend refuses.
    const CloudFileGroupRepository groups;
    // Deletes through the repository, past the holder, so the panel still lists a group that the
    // backend no longer has.
    ASSERT_EQ(nolk::test::waitFor<bool>(groups.deleteFileGroup(u"cg-demo-02"_s, std::nullopt)), true);
    chooseMenuEntry(row(u"cg-demo-02"_s), 2);
    ASSERT_TRUE(waitUntil([&] { return topDialog() != nullptr; }));
    confirm = topDialog()->findChild<QWidget *>(u"nolk-confirmation-confirm"_s);
    QTest::mouseClick(confirm, Qt::LeftButton, {}, confirm->rect().center());
    ASSERT_TRUE(toastShown(S::current().commonDeleteFailed()));
    EXPECT_NE(row(u"cg-demo-02"_s), nullptr) << "the list stays";
    EXPECT_TRUE(NolkDialogRoute::openRoutes().isEmpty());
}

TEST_F(CloudStorageTest, TheLoaderClosesItselfAndLeavesADialogOpenedAboveIt)
{
    open();
    // Keeps the loader up long enough for a second dialog to open above it.
    cloud->setDeleteDelay(400ms);
    chooseMenuEntry(row(u"cg-demo-01"_s), 2);
    ASSERT_TRUE(waitUntil([&] { return topDialog() != nullptr; }));
    QWidget *confirm = topDialog()->findChild<QWidget *>(u"nolk-confirmation-confirm"_s);
    QTest::mouseClick(confirm, Qt::LeftButton, {}, confirm->rect().center());
    ASSERT_TRUE(
        waitUntil([&] { return topDialog() && topDialog()->findChild<QWidget *>(u"cloud-blocking-loader"_s); }));
    // A QPointer, because the route may be deleted once the loader closes.
    const QPointer<NolkDialogRoute> loader = topDialog();
    EXPECT_FALSE(loader->barrierDismissible());
    // Something else opens a dialog while the deletion runs.
    std::optional<bool> otherAnswer;
    bool otherEnded = false;
    // The coroutine takes what it needs as parameters, which are copied into its frame, and
    // captures nothing, as captures would live in the lambda object. The pointers lead to locals
    // of the test, so the task has to finish before the test returns.
    auto asking = [](QWidget *context, std::optional<bool> *answer, bool *ended) -> QCoro::Task<> {
        NolkConfirmationDialogOptions other;
        other.title = u"Another question"_s;
        other.confirmLabel = u"OK"_s;
        QCoro::Task<std::optional<bool>> shown = showNolkConfirmationDialog(context, std::move(other));
        *answer = co_await std::move(shown);
        *ended = true;
    };
    QCoro::Task<> otherDialog = asking(panel, &otherAnswer, &otherEnded);
    // Two routes are now open, the loader below and the question above it.
    ASSERT_TRUE(waitUntil([&] { return NolkDialogRoute::openRoutes().size() == 2; }));
    const QPointer<NolkDialogRoute> above = topDialog();
    ASSERT_TRUE(toastShown(S::current().commonDeleted()));
    // The count falls from 2 to 1 when the deletion ends. Closing whichever dialog is on top would
    // give the same count, so the next checks establish which of the two is left.
    ASSERT_TRUE(waitUntil([&] { return NolkDialogRoute::openRoutes().size() == 1; }));
    ASSERT_TRUE(above);
    EXPECT_EQ(topDialog(), above.data()) << "the dialog above stays";
    EXPECT_EQ(topDialog()->findChild<QWidget *>(u"cloud-blocking-loader"_s), nullptr);
    EXPECT_FALSE(otherEnded);
    // Dismissing ends the question, which lets its coroutine run to the end while the variables it
    // writes to still exist.
    above->dismiss();
    ASSERT_TRUE(waitFor(std::move(otherDialog)));
}

TEST_F(CloudStorageTest, OpeningARowPreviewsItOrOpensItsMeeting)
{
    open();
    QList<QString> opened;
    // Records the path and reports success instead of starting a desktop program. It holds a
    // reference to a local list; the opener set later in this test replaces it and captures
    // nothing.
    FilePreviewService::setOpenerForTesting([&opened](const QString &path, const QString &) {
        opened.append(path);
        return true;
    });
    const int detailsBefore = requestsTo(FakeCloudStorage::kDetailPath);
    QTest::mouseClick(row(u"cg-demo-meeting"_s)->body(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !openedMeetings.isEmpty(); }));
    EXPECT_EQ(openedMeetings, QStringList {u"demo-meeting-001"_s});
    // A meeting row goes straight to the callback, without asking the gateway for the group's
    // details.
    EXPECT_EQ(requestsTo(FakeCloudStorage::kDetailPath), detailsBefore);

    // An image opens in the viewer.
    QTest::mouseClick(row(u"cg-demo-06"_s)->body(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return ImagePreview::openOver(window.get()) != nullptr; }));
    QTest::keyClick(ImagePreview::openOver(window.get()), Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return ImagePreview::openOver(window.get()) == nullptr; }));

    // Another file goes to the desktop's opener through the preview cache.
    chooseMenuEntry(row(u"cg-demo-02"_s), 0);
    ASSERT_TRUE(waitUntil([&] { return !opened.isEmpty(); }));
    // The cached copy may lie in either of the two preview folders, so both are accepted.
    EXPECT_TRUE(opened.first().startsWith(FilePreviewService::folder())
                || opened.first().startsWith(FilePreviewService::tempFolder()));

    // An opener that returns false stands for a desktop that could not open the file, which must
    // end in a toast.
    FilePreviewService::setOpenerForTesting([](const QString &, const QString &) { return false; });
    chooseMenuEntry(row(u"cg-demo-03"_s), 0);
    EXPECT_TRUE(toastShown(S::current().settingsCloudOpenFailed()));
}

TEST_F(CloudStorageTest, ALinkThatIsNotAUrlOrAGroupWithoutFilesSaysWhy)
{
    // Both groups are added before the panel opens, so that the first load already lists them.
    cloud->addListedGroup(FakeCloudListedGroup {.groupId = u"cg-bad-link"_s,
                                                .groupName = u"not a link"_s,
                                                .businessType = u"link"_s,
                                                .moduleCode = u"chat"_s,
                                                .usageCategory = u"other"_s,
                                                .createTime = u"2026-12-29 09:00:00"_s});
    cloud->addListedGroup(FakeCloudListedGroup {.groupId = u"cg-no-files"_s,
                                                .groupName = u"Nothing inside"_s,
                                                .businessType = u"document"_s,
                                                .moduleCode = u"local_upload"_s,
                                                .usageCategory = u"file"_s,
                                                .createTime = u"2026-12-29 08:00:00"_s});
    open();
    QTest::mouseClick(row(u"cg-bad-link"_s)->body(), Qt::LeftButton);
    EXPECT_TRUE(toastShown(S::current().settingsCloudInvalidUrl()));
    chooseMenuEntry(row(u"cg-no-files"_s), 1);
    EXPECT_TRUE(toastShown(S::current().settingsCloudNoOpenUrl()));
    // The link is looked up before the save panel is shown, so a group without files must not get
    // as far as offering a name.
    EXPECT_TRUE(picker->offered.isEmpty()) << "no save panel without a link";
}

TEST_F(CloudStorageTest, TheMenuKeyAndShiftF10OpenARowsMenu)
{
    open();
    CloudFileRow *fileRow = row(u"cg-demo-01"_s);
    fileRow->body()->setFocus();
    QTest::keyClick(fileRow->body(), Qt::Key_Menu);
    EXPECT_TRUE(waitUntil([&] { return fileRow->menu()->isOpen(); }));
    NolkPopover::dismissAll();
    // The first menu has to be closed before the second key, or the check after it would be met by
    // the menu that is still open.
    ASSERT_TRUE(waitUntil([&] { return !fileRow->menu()->isOpen(); }));
    // Uses the other shortcut on the other widget: the row's body took the menu key, and its more
    // button takes Shift+F10.
    QTest::keyClick(fileRow->moreButton(), Qt::Key_F10, Qt::ShiftModifier);
    EXPECT_TRUE(waitUntil([&] { return fileRow->menu()->isOpen(); }));
    NolkPopover::dismissAll();
}

TEST_F(CloudStorageTest, TheKeyboardStaysInTheListWhenItsRowsChange)
{
    open();
    CloudFileRow *third = panel->findChildren<CloudFileRow *>().at(2);
    third->body()->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(waitUntil([&] { return third->body()->hasFocus(); }));
    ASSERT_TRUE(files()->applySilentFileUpsert(groupItem(u"cg-pushed"_s, CloudTypeFilter::file)));
    ASSERT_TRUE(waitUntil([&] { return row(u"cg-pushed"_s) != nullptr; }));
    settle();
    // The rows are looked up afresh, because the update may have replaced the widget that had the
    // focus.
    const QList<CloudFileRow *> rows = panel->findChildren<CloudFileRow *>();
    ASSERT_GT(rows.size(), 2);
    // Focus keeps its position, not its group. With rows A, B, C and the focus on C at index 2,
    // the push gives new, A, B, C and the focus belongs on index 2, now B.
    EXPECT_TRUE(rows.at(2)->body()->hasFocus());
}

TEST_F(CloudStorageTest, RightToLeftPutsThePercentageAtTheLeftEnd)
{
    open();
    window->setLayoutDirection(Qt::RightToLeft);
    settle();
    // Ordered by place on screen from the left, so index 0 is the left end whatever the layout
    // direction.
    const QList<QWidget *> fromLeft = panel->usageCard()->headerFromLeft();
    ASSERT_EQ(fromLeft.size(), 3);
    EXPECT_EQ(fromLeft.at(0)->objectName(), u"cloud-usage-percent"_s);
    EXPECT_EQ(fromLeft.at(2)->objectName(), u"cloud-usage-figure"_s);
    // Only the order of the parts is mirrored. The texts keep their own direction, so that numbers
    // and units are not rearranged.
    for (QWidget *text : fromLeft)
        EXPECT_EQ(text->layoutDirection(), Qt::LeftToRight) << "the figures read left to right";
    window->setLayoutDirection(Qt::LeftToRight);
}

} // namespace
} // namespace nolk::test
