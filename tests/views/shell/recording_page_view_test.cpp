/*
 * Runs the meeting section of the shell from end to end: listing, filtering, selecting, deleting,
 * refreshing and uploading recordings. A test scripts the fake services, opens the page through
 * the shell, acts through clicks, keys or pushes, and then checks widgets, page state and the
 * requests the gateway recorded. Server answers arrive asynchronously, so most results are polled
 * with waitUntil and pump. Scripts for the first load must be in place before openRecordings,
 * while later ones prove that a reload took place.
 */
#include "app/generated/l10n/l10n.h"
#include "app/pages/meeting/detail/meeting_detail_hotwords.h"
#include "app/pages/meeting/detail/meeting_detail_page.h"
#include "app/pages/meeting/detail/widgets/meeting_detail_header.h"
#include "app/pages/meeting/detail/widgets/meeting_hotword_dialog.h"
#include "app/pages/meeting/recording/meeting_section.h"
#include "app/pages/meeting/recording/recording_page.h"
#include "app/pages/meeting/recording/widgets/meeting_recording_upload_dialogs.h"
#include "app/pages/meeting/recording/widgets/recording_list_views.h"
#include "app/pages/meeting/recording/widgets/recording_pending_detail.h"
#include "app/pages/meeting/recording/widgets/recording_upload_list_row.h"
#include "app/pages/shell/shell_seams.h"
#include "app/services/auth/auth_service.h"
#include "app/services/core/desktop_file_picker.h"
#include "app/services/media/oss_multipart_upload.h"
#include "app/services/meeting/meeting_recording_compliance_store.h"
#include "app/services/meeting/recordings/meeting_audio_upload_controller.h"
#include "app/services/meeting/recordings/meeting_service.h"
#include "app/services/meeting/recordings/recording_list_time.h"
#include "app/services/push/silent_push_bus.h"
#include "app/widgets/base/nolk_button.h"
#include "app/widgets/base/overlays/nolk_dialogs.h"
#include "app/widgets/base/overlays/nolk_popover.h"
#include "app/widgets/base/overlays/nolk_toast.h"
#include "app/widgets/desktop/nolk_desktop_pull_to_refresh.h"
#include "tests/support/coro_wait.h"
#include "tests/support/fake_gateway/fake_gateway_object_store.h"
#include "tests/support/fake_gateway/meeting/fake_gateway_meeting.h"
#include "tests/support/fake_gateway/settings/fake_gateway_cloud_storage.h"
#include "tests/support/fake_gateway/settings/fake_gateway_points.h"
#include "tests/views/shell/shell_page_test_support.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonObject>
#include <QtCore/QLocale>
#include <QtCore/QStandardPaths>
#include <QtGui/QAccessible>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>

#include <QtWidgets/QScrollArea>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

// Builds one meeting as the server would list it. The start time is relative to now, so hoursAgo 2
// means 7200 seconds back and a smaller number is a newer meeting. The defaults describe a
// finished meeting; the tests pass summary status 0 with "Transcribing" for one still in progress.
QJsonObject recordingViewRow(const QString &id, int hoursAgo, int summaryStatus = 1,
                             const QString &status = u"Completed"_s)
{
    return QJsonObject {
        {u"meetingId"_s, id},
        {u"userId"_s, u"u-1001"_s},
        {u"title"_s, QString(u"Meeting "_s + id)},
        {u"startTime"_s, QDateTime::currentDateTime().addSecs(-3600LL * hoursAgo).toMSecsSinceEpoch()},
        {u"summaryStatus"_s, summaryStatus},
        {u"status"_s, status},
        {u"totalDuration"_s, 125'000},
        {u"recordingDeviceType"_s, u"COMPUTER"_s},
    };
}

// Adds points and cloud storage fakes to the shell fixture, along with helpers that find widgets
// in the window or in any top-level widget of the process.
class RecordingPageViewTest : public ShellPageTest {
protected:
    void SetUp() override
    {
        ShellPageTest::SetUp();
        // An import asks the recording points first; an unscripted user may record.
        points = FakePointsService::install(gateway);
        cloud = FakeCloudStorage::install(gateway);
    }

    // The shell on its meeting section, its first page shown.
    RecordingPage *openRecordings()
    {
        // Must follow the scripting of the first answers, since showing the section starts the
        // loads.
        makeShell();
        setNavId(u"meeting"_s);
        pump();
        auto *page = find<RecordingPage>(u"meeting-recording-root"_s);
        // A fatal gtest assertion needs a void function, so a missing page is recorded here and
        // null is returned. Callers assert on the result before they use it.
        EXPECT_NE(page, nullptr);
        if (!page)
            return nullptr;
        // Three loads have to end: the list, its provider and the probe for processing meetings.
        // Stopping earlier would let tests see a half-filled page. A failed list also counts as
        // finished, which the error test relies on.
        EXPECT_TRUE(waitUntil([&] {
            pump();
            return !page->state()->initialLoading() && !page->state()->providerLoading()
                && page->state()->processingProbed();
        }));
        pump();
        return page;
    }
    // Popovers and dialogs may live outside the shell window, so every top-level widget is tested
    // by its own name and then by its children. Returns null when nothing of type T carries the
    // key.
    template<typename T = QWidget>
    T *anywhere(const QString &key) const
    {
        for (QWidget *top : QApplication::topLevelWidgets())
            if (T *found = top->objectName() == key ? qobject_cast<T *>(top) : top->findChild<T *>(key))
                return found;
        return nullptr;
    }
    // The header's visible selection toggle ("Select" outside selection mode, "Done" in it).
    QWidget *selectionToggle() const
    {
        // More than one toggle can carry this name, so the visible one is picked; a plain lookup
        // by name could return a hidden one.
        for (QWidget *toggle : m_window->findChildren<QWidget *>(u"meeting-selection-toggle"_s))
            if (toggle->isVisibleTo(m_window.get()))
                return toggle;
        return nullptr;
    }
    // "Upload recording" of the add-recording popover, as the user picks it.
    void chooseUploadRecording()
    {
        // A failed assertion in this helper ends the helper but not the calling test. Callers
        // therefore go on to wait for the effect of the choice.
        click(find(u"meeting-add-recording-trigger"_s));
        NolkPopoverItem *entry = nullptr;
        ASSERT_TRUE(waitUntil([&] {
            pump();
            // The entry is recognised by its translated label, and hidden items are skipped so
            // that a closed popover cannot supply it.
            for (QWidget *top : QApplication::topLevelWidgets())
                for (NolkPopoverItem *item : top->findChildren<NolkPopoverItem *>())
                    if (item->isVisible() && item->action().label == S::current().meetingUploadRecording())
                        entry = item;
            return entry != nullptr;
        }));
        click(entry);
    }
    // Every file dialog is closed without a file; `picks` counts them.
    static void closeFileDialogs(int &picks)
    {
        // The dialog function keeps a reference to picks, so the counter has to outlive each
        // upload the test starts.
        DesktopFilePicker::setDialogForTesting(
            [&picks](DesktopPickFilesRequest) -> QCoro::Task<std::optional<DesktopFilePickerResult>> {
                ++picks;
                co_return std::nullopt;
            });
    }
    bool shown(const QString &key) const
    {
        // A widget that is missing and one that is hidden both give false. Use find where the
        // difference matters.
        QWidget *widget = find(key);
        return widget && widget->isVisibleTo(m_window.get());
    }

    std::shared_ptr<FakePointsService> points;
    std::shared_ptr<FakeCloudStorage> cloud;
};

TEST_F(RecordingPageViewTest, TheDemoMeetingsShowInTheirSectionsWithTheFirstOneOpen)
{
    installDemoData();
    RecordingPage *page = openRecordings();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(find(u"meeting-module-page"_s), nullptr) << "the stand-in page is gone";
    EXPECT_TRUE(shown(u"meeting-list"_s));
    EXPECT_TRUE(shown(u"meeting-completed-heading"_s));
    const RecordingPageState &state = *page->state();
    ASSERT_FALSE(state.meetings().isEmpty());
    // The heading must be there exactly when there are processing meetings, whichever way the demo
    // data falls.
    EXPECT_EQ(shown(u"meeting-processing-heading"_s), !state.processingMeetings().isEmpty());
    for (const MeetingListItem &meeting : state.meetings()) {
        auto *row = find<RecordingMeetingListRow>(u"meeting-card-"_s + meeting.meetingId);
        ASSERT_NE(row, nullptr) << meeting.meetingId.toStdString();
        // Each row has to be reachable without a mouse: it needs a spoken name and must accept
        // focus by Tab as well as by click.
        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(row);
        ASSERT_NE(accessible, nullptr);
        EXPECT_FALSE(accessible->text(QAccessible::Name).isEmpty());
        EXPECT_EQ(row->focusPolicy(), Qt::StrongFocus);
    }
    const QString first = state.meetings().first().meetingId;
    // Nothing has been clicked yet, so the first meeting was opened by the page itself.
    EXPECT_TRUE(find<RecordingMeetingListRow>(u"meeting-card-"_s + first)->params().active);
    EXPECT_NE(find(u"meeting-detail-"_s + first), nullptr);

    // The keyboard opens another meeting.
    const QString second = state.meetings().at(1).meetingId;
    auto *secondRow = find<RecordingMeetingListRow>(u"meeting-card-"_s + second);
    // The demo data has to hold at least two meetings for this step. Space is sent to the row
    // itself, so the row's own key handling is what opens the meeting.
    secondRow->setFocus();
    QTest::keyClick(secondRow, Qt::Key_Space);
    pump();
    EXPECT_EQ(state.activeMeeting()->meetingId, second);
    EXPECT_NE(find(u"meeting-detail-"_s + second), nullptr);
    EXPECT_EQ(find(u"meeting-detail-"_s + first), nullptr) << "a new pane for another meeting";

    for (const QString &key :
         {u"meeting-add-recording-trigger"_s, u"meeting-filter-trigger"_s, u"meeting-selection-toggle"_s}) {
        auto *control = find<NolkPressable>(key);
        ASSERT_NE(control, nullptr) << key.toStdString();
        EXPECT_EQ(control->focusPolicy(), Qt::StrongFocus) << key.toStdString();
        EXPECT_FALSE(QAccessible::queryAccessibleInterface(control)->text(QAccessible::Name).isEmpty())
            << key.toStdString();
    }
}

TEST_F(RecordingPageViewTest, AHotwordPushForTheMeetingShownOpensItsDialogOnThatPage)
{
    installDemoData();
    RecordingPage *page = openRecordings();
    ASSERT_NE(page, nullptr);
    ASSERT_FALSE(page->state()->meetings().isEmpty());
    const QString shownId = page->state()->activeMeeting().value().meetingId;
    // The guarded pointer turns null if the page is destroyed, so the waits below can notice a
    // replaced page without touching freed memory.
    const QPointer<MeetingDetailPage> detail = find<MeetingDetailPage>(u"meeting-detail-"_s + shownId);
    ASSERT_TRUE(detail);
    ASSERT_NE(detail->hotwords()->controller(), nullptr);
    ASSERT_FALSE(detail->hotwords()->dialogOpen());

    // The user taps the notification that the meeting's terms are ready.
    SilentPushEvent event;
    event.kind = u"message"_s;
    event.openFromNotification = true;
    event.landingPage = u"/meeting/detail/"_s + shownId;
    event.params = QJsonObject {{u"openHotwordExtract"_s, true}};
    // The landing page names the meeting already on screen, so the request has to reach the open
    // page and must not lead to a second one for the same id.
    SilentPushBus::instance().publish(event);
    // The page reports the dialog as open first; the dialog widget itself is waited for separately
    // below.
    ASSERT_TRUE(waitUntil([&] {
        pump();
        return detail && detail->hotwords()->dialogOpen();
    })) << "the page that shows the meeting takes the request";
    EXPECT_EQ(find<MeetingDetailPage>(u"meeting-detail-"_s + shownId), detail.data()) << "the same page, not a new one";
    EXPECT_TRUE(waitUntil([&] {
        pump();
        return anywhere<MeetingHotwordDialog>(u"meeting-hotword-dialog"_s) != nullptr;
    }));
    // A request left in the state could open the dialog again later.
    EXPECT_EQ(page->state()->hotwordMeetingId(), std::nullopt) << "the request is taken once";
    // The dialog is closed before the test ends, because anywhere() searches the whole process and
    // not just this test's window.
    dismissAllNolkDialogs();
    pump();
}

TEST_F(RecordingPageViewTest, AFinishedMeetingOpensItsDetailAndDeletingItThereEmptiesThePane)
{
    // Meeting a is both first in the list and the newest, and the page opens it without a click.
    meetings->setItems(QJsonArray {recordingViewRow(u"a"_s, 1), recordingViewRow(u"b"_s, 2)});
    RecordingPage *page = openRecordings();
    ASSERT_NE(page, nullptr);
    auto *detail = qobject_cast<MeetingDetailPage *>(page->detailPane());
    ASSERT_NE(detail, nullptr) << "the real detail page, not a stand-in";
    EXPECT_EQ(detail->objectName(), u"meeting-detail-a"_s);
    // The page object exists before its content has loaded, so the header is read after the body
    // has changed to the detail.
    ASSERT_TRUE(waitUntil([&] {
        pump();
        return detail->bodyKind() == u"detail"_s;
    }));
    EXPECT_EQ(detail->header()->titleText(), u"Meeting a"_s);

    // Deleted from its more menu, the meeting leaves the list and the pane stays empty.
    click(detail->header()->moreButton());
    NolkPressable *entry = nullptr;
    // The menu row is found by its translated label among the visible pressables of the window.
    // The last match is the one clicked.
    ASSERT_TRUE(waitUntil([&] {
        pump();
        for (NolkPressable *row : m_window->findChildren<NolkPressable *>())
            if (row->isVisible() && row->semanticLabel() == S::current().meetingMoreDelete())
                entry = row;
        return entry != nullptr;
    }));
    click(entry);
    NolkButton *confirm = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        pump();
        confirm = anywhere<NolkButton>(u"nolk-confirmation-confirm"_s);
        return confirm && confirm->isVisible();
    }));
    click(confirm);
    // The row must go and the pane must become the placeholder, so b is not opened in its place.
    // On a timeout the message prints the pane's name, whether row a is still there and how many
    // delete requests were sent.
    ASSERT_TRUE(waitUntil([&] {
        pump();
        return find(u"meeting-card-a"_s) == nullptr && page->detailPane()
            && page->detailPane()->objectName() == u"meeting-detail-placeholder"_s;
    })) << (page->detailPane() ? page->detailPane()->objectName().toStdString() : "none")
        << " " << (find(u"meeting-card-a"_s) != nullptr) << " "
        << gateway.requestsTo(MeetingService::kDeletePath.toString()).size();
    EXPECT_NE(find(u"meeting-card-b"_s), nullptr);
    // Exactly one request shows that a single confirmation does not delete twice.
    EXPECT_EQ(gateway.requestsTo(MeetingService::kDeletePath.toString()).size(), 1);
}

TEST_F(RecordingPageViewTest, TheFilterMenuSwitchesAndCloses)
{
    // One finished and one processing meeting, so the filter has something to keep and something
    // to hide.
    meetings->setItems(QJsonArray {recordingViewRow(u"a"_s, 1), recordingViewRow(u"p"_s, 2, 0, u"Transcribing"_s)});
    RecordingPage *page = openRecordings();
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(shown(u"meeting-processing-heading"_s));
    click(find(u"meeting-filter-trigger"_s));
    auto *option = anywhere<NolkPressable>(u"meeting-filter-statusComplete"_s);
    ASSERT_NE(option, nullptr);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(option)->text(QAccessible::Name),
              S::current().meetingFilterStatusComplete());
    click(option);
    // The filter and the rows are checked straight after the click, so they have to change
    // synchronously; the closing of the menu may take longer and is polled.
    EXPECT_EQ(page->state()->filter(), RecordingListFilter::statusComplete);
    EXPECT_FALSE(shown(u"meeting-processing-heading"_s));
    EXPECT_EQ(find(u"meeting-card-p"_s), nullptr) << "the processing rows go with their section";
    EXPECT_TRUE(waitUntil([&] {
        pump();
        // When no popover is visible the first half is already true and the menu is not looked up.
        return NolkPopover::visiblePopovers().isEmpty() || !find<NolkPopover>(u"meeting-filter-menu"_s)->isOpen();
    }));

    // The current filter chosen again still closes the menu.
    click(find(u"meeting-filter-trigger"_s));
    // This choice changes nothing in the filter, so closing must not depend on a filter change.
    click(anywhere(u"meeting-filter-statusComplete"_s));
    EXPECT_TRUE(waitUntil([&] {
        pump();
        return !find<NolkPopover>(u"meeting-filter-menu"_s)->isOpen();
    }));
}

TEST_F(RecordingPageViewTest, SelectedMeetingsAreDeletedAfterConfirmationAndFailuresStay)
{
    // The three meetings end in three ways: a is deleted, b is refused by the server and c is
    // never selected.
    meetings->setItems(
        QJsonArray {recordingViewRow(u"a"_s, 1), recordingViewRow(u"b"_s, 2), recordingViewRow(u"c"_s, 3)});
    RecordingPage *page = openRecordings();
    ASSERT_NE(page, nullptr);
    click(selectionToggle());
    EXPECT_TRUE(page->state()->selectionMode());
    ASSERT_NE(page->detailPane(), nullptr);
    EXPECT_EQ(page->detailPane()->objectName(), u"meeting-detail-placeholder"_s)
        << "selection mode empties the detail pane";
    auto *remove = find<NolkButton>(u"meeting-delete-selected"_s);
    ASSERT_NE(remove, nullptr);
    EXPECT_TRUE(remove->isVisibleTo(m_window.get()));
    // The button is visible as soon as selection mode starts but stays unusable until a row is
    // marked.
    EXPECT_FALSE(remove->usable()) << "nothing selected yet";
    // In selection mode a click on a row marks it instead of opening its detail.
    click(find(u"meeting-card-a"_s));
    click(find(u"meeting-card-b"_s));
    EXPECT_TRUE(find<RecordingMeetingListRow>(u"meeting-card-a"_s)->showsSelectionMark());
    EXPECT_TRUE(remove->usable());

    // The server refuses to delete "b" and deletes the others.
    meetings->refuseDeletion(u"b"_s);
    click(remove);
    auto *confirm = anywhere<NolkButton>(u"nolk-confirmation-confirm"_s);
    // The dialog may come up later than the click, so the button is looked up again on every poll
    // and must be visible before it is used.
    ASSERT_TRUE(waitUntil([&] {
        pump();
        confirm = anywhere<NolkButton>(u"nolk-confirmation-confirm"_s);
        return confirm && confirm->isVisible();
    }));
    // The confirm button has to carry the danger style, since the deletion it starts is
    // destructive.
    EXPECT_EQ(confirm->variant(), NolkButtonVariant::danger);
    click(confirm);
    // Row a can disappear while the request for b is still running, so the end of the whole
    // deletion is awaited too.
    ASSERT_TRUE(waitUntil([&] {
        pump();
        return find(u"meeting-card-a"_s) == nullptr && !page->state()->deleting();
    }));
    EXPECT_NE(find(u"meeting-card-b"_s), nullptr) << "a failed deletion loses nothing";
    EXPECT_NE(find(u"meeting-card-c"_s), nullptr);
    // Selection mode stays on with b still marked, so the user can try again without selecting it
    // anew.
    EXPECT_TRUE(page->state()->selectionMode());
    EXPECT_TRUE(find<RecordingMeetingListRow>(u"meeting-card-b"_s)->params().selected);
    // One request for each selected meeting, a and b, including the refused one.
    EXPECT_EQ(gateway.requestsTo(MeetingService::kDeletePath.toString()).size(), 2);
}

TEST_F(RecordingPageViewTest, ABrandNewUserSeesTheEmptyStateWithBothEntries)
{
    int picks = 0;
    // No meetings are scripted in this test, so the list comes back empty and the page shows its
    // empty state.
    closeFileDialogs(picks);
    RecordingPage *page = openRecordings();
    ASSERT_NE(page, nullptr);
    // Consent given: the launcher goes straight to the window, which this test process cannot open.
    ASSERT_TRUE(auth->session());
    // Consent is stored under the user's id, which is why a session is required first.
    ASSERT_TRUE(test::waitFor(MeetingRecordingComplianceStore::markConfirmed(auth->session()->userId)));
    ASSERT_TRUE(waitUntil([&] {
        pump();
        return shown(u"meeting-records-empty"_s);
    }));
    click(find(u"meeting-empty-upload-recording"_s));
    // The preparing flag stays set until the dialog has been answered, so waiting for it to clear
    // makes the empty queue below a final result.
    ASSERT_TRUE(waitUntil([&] {
        pump();
        return picks == 1 && !page->state()->uploadPreparing();
    })) << "the entry opens the file dialog";
    EXPECT_TRUE(page->state()->uploadTasks().isEmpty()) << "a dismissed dialog queues nothing";
    EXPECT_TRUE(shown(u"meeting-records-empty"_s));
    // Counted just before the launch, so loads made while the page opened do not disturb the
    // comparison.
    const int listed = int(gateway.requestsTo(MeetingService::kListPath.toString()).size());
    click(find(u"meeting-empty-start-recording"_s));
    ASSERT_TRUE(waitUntil([&] {
        pump();
        return !nolkToastsOnScreen().isEmpty();
    }));
    // The failed launch is reported to the user in a toast with its own translated message.
    EXPECT_EQ(nolkToastsOnScreen().first()->messageText()->text(), S::current().meetingRecordOpenWindowFailed());
    EXPECT_EQ(int(gateway.requestsTo(MeetingService::kListPath.toString()).size()), listed)
        << "a failed launch reloads nothing";
}

TEST_F(RecordingPageViewTest, UploadRecordingAsksTheRecordingPointsBeforeTheFileDialog)
{
    int picks = 0;
    closeFileDialogs(picks);
    meetings->setItems(QJsonArray {recordingViewRow(u"a"_s, 1)});
    RecordingPage *page = openRecordings();
    ASSERT_NE(page, nullptr);
    // The failure is set after the page has opened, so it hits the check made by the upload.
    points->setFailure(u"500"_s, u"points unavailable"_s);
    chooseUploadRecording();
    // Waiting for the preparing flag as well as the toast means the flow is over. Zero picks then
    // proves that no dialog came, not that it is still to come.
    ASSERT_TRUE(waitUntil([&] {
        pump();
        return !nolkToastsOnScreen().isEmpty() && !page->state()->uploadPreparing();
    }));
    EXPECT_EQ(nolkToastsOnScreen().first()->messageText()->text(), S::current().meetingRecordPointsCheckFailed());
    EXPECT_EQ(picks, 0) << "a refused points check opens no file dialog";
    const QList<RecordedRequest> prechecks = gateway.requestsTo(FakePointsService::kPrecheckPath.toString());
    ASSERT_EQ(prechecks.size(), 1);
    // The check is made for the signed-in user, whose id travels in the request body.
    EXPECT_EQ(prechecks.first().json().object().value(u"userId"_s).toString(), auth->session()->userId);
    EXPECT_TRUE(page->state()->uploadTasks().isEmpty());
}

TEST_F(RecordingPageViewTest, AFailedListShowsItsErrorAndReloads)
{
    // Set before the page opens, so the very first load fails.
    meetings->setFailing(true);
    RecordingPage *page = openRecordings();
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(waitUntil([&] {
        pump();
        return shown(u"meeting-list-error"_s);
    }));
    // The detail pane offers a retry of its own next to the one in the list.
    EXPECT_NE(find(u"meeting-detail-list-retry"_s), nullptr);
    EXPECT_FALSE(shown(u"meeting-filter-trigger"_s)) << "only the title over an error";
    // The server is repaired before the click, so the single retry is enough to bring the row.
    meetings->setFailing(false);
    meetings->setItems(QJsonArray {recordingViewRow(u"a"_s, 1)});
    click(find(u"meeting-list-retry"_s));
    ASSERT_TRUE(waitUntil([&] {
        pump();
        return find(u"meeting-card-a"_s) != nullptr;
    }));
    EXPECT_FALSE(shown(u"meeting-list-error"_s));
}

TEST_F(RecordingPageViewTest, PullingTheListDownReloadsIt)
{
    meetings->setItems(QJsonArray {recordingViewRow(u"a"_s, 1)});
    RecordingPage *page = openRecordings();
    ASSERT_NE(page, nullptr);
    ASSERT_NE(find(u"meeting-card-a"_s), nullptr);
    // The new meeting is added on the server after the first load, so row b can appear only
    // through a reload.
    meetings->setItems(QJsonArray {recordingViewRow(u"a"_s, 1), recordingViewRow(u"b"_s, 2)});
    auto *list = find<QScrollArea>(u"meeting-list"_s);
    ASSERT_NE(list, nullptr);
    QWidget *viewport = list->viewport();
    // The drag starts at y 10 and is released at 10 + kTriggerDistance + 10, which makes a pull 10
    // pixels longer than the trigger distance.
    QTest::mousePress(viewport, Qt::LeftButton, {}, QPoint(40, 10));
    // Steps of 5 pixels imitate a continuous drag, so the list sees the pull grow and not one
    // jump.
    for (int y = 15; y <= 10 + NolkDesktopPullToRefresh::kTriggerDistance + 10; y += 5)
        QTest::mouseMove(viewport, QPoint(40, y));
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, QPoint(40, 10 + NolkDesktopPullToRefresh::kTriggerDistance + 10));
    EXPECT_TRUE(waitUntil([&] {
        pump();
        return find(u"meeting-card-b"_s) != nullptr;
    }));
    // The indicator widget still exists after the reload and must hide itself once the reload is
    // done.
    auto *indicator = list->findChild<QWidget *>(u"pull-to-refresh-indicator"_s);
    ASSERT_NE(indicator, nullptr);
    EXPECT_TRUE(waitUntil([&] {
        pump();
        return !indicator->isVisible();
    }));
}

TEST_F(RecordingPageViewTest, AProcessingMeetingOpensThePendingPaneWithItsTimes)
{
    // The processing meeting is not the newest, and its row is clicked explicitly, so the pane
    // below is the result of a choice.
    QJsonObject processing = recordingViewRow(u"p-1"_s, 2, 0, u"Transcribing"_s);
    meetings->setItems(QJsonArray {processing, recordingViewRow(u"a"_s, 1)});
    RecordingPage *page = openRecordings();
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(waitUntil([&] {
        pump();
        return find(u"meeting-card-p-1"_s) != nullptr;
    }));
    click(find(u"meeting-card-p-1"_s));
    pump();
    QWidget *host = find(u"meeting-pending-page-p-1"_s);
    ASSERT_NE(host, nullptr);
    auto *pane = host->findChild<RecordingPendingDetail *>();
    ASSERT_NE(pane, nullptr) << "the real pending pane, not a stand-in";
    EXPECT_EQ(pane->itemId(), u"p-1"_s);
    const RecordingPendingDetailParams &params = pane->params();
    ASSERT_TRUE(params.meeting.has_value());
    // Both callbacks have to be passed in, since the pane gets its detail and its audio address
    // through them.
    EXPECT_TRUE(params.detailLoader && params.audioUrlResolver);
    // The row's 125000 ms are 2 minutes 5 seconds. The expected text comes from the same
    // formatter, so this checks that the right value is passed on and not how it is written.
    EXPECT_EQ(params.durationText, formatRecordingListDurationMs(125'000));
    EXPECT_EQ(params.timeText,
              formatRecordingListDateTime(S::current(), params.meeting->createdDate(), QLocale().name()));
    // The pane must display the text it was given, not merely hold it in its parameters.
    EXPECT_EQ(pane->durationShown(), params.durationText);
}

TEST_F(RecordingPageViewTest, UploadRecordingQueuesThePickedFileAsARowAtTheTop)
{
    // The store and its origin are set before any upload starts, so the file's bytes go to the
    // fake store.
    const std::shared_ptr<FakeObjectStore> store = FakeObjectStore::install(gateway);
    setOssObjectStoreOriginForTesting(store->origin());
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::TempLocation) + u"/recording-upload"_s;
    QDir().mkpath(folder);
    const QString path = folder + u"/standup.wav"_s;
    {
        // The inner scope closes the file, which flushes its 65536 bytes to disk before the upload
        // reads them. Truncating gives the same content on every run.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QByteArray(64 * 1024, 'w'));
    }
    int picks = 0;
    // The path is copied into the function while the counter is referenced, so each later choice
    // picks this same file again. The duplicate check below depends on that.
    DesktopFilePicker::setDialogForTesting(
        [&picks, path](DesktopPickFilesRequest) -> QCoro::Task<std::optional<DesktopFilePickerResult>> {
            ++picks;
            co_return DesktopFilePickerResult {{DesktopPickedFile {u"standup.wav"_s, path}}};
        });
    meetings->setItems(QJsonArray {recordingViewRow(u"a"_s, 1)});
    RecordingPage *page = openRecordings();
    ASSERT_NE(page, nullptr);
    MeetingAudioUploadController *controller = page->state()->uploadController();
    ASSERT_NE(controller, nullptr) << "one controller for the signed-in session";
    // Parked first, so the row can be seen before the upload ends.
    controller->setNetworkStatus(NetworkConnectivityStatus::offline);
    chooseUploadRecording();
    // While offline the task stays in the queue, so its row and pane can be examined without
    // racing the upload.
    ASSERT_TRUE(waitUntil([&] {
        pump();
        return page->state()->uploadTasks().size() == 1;
    }));
    EXPECT_EQ(picks, 1);
    // A copy of the task, so its id can still be used after the queue has dropped it.
    const MeetingAudioUploadTask task = page->state()->uploadTasks().first();
    auto *row = find<RecordingUploadListRow>(RecordingUploadListRow::kKeyPrefix + task.id);
    ASSERT_NE(row, nullptr);
    // The finished meeting does not belong under this heading, so the waiting upload alone is
    // enough to show it.
    EXPECT_TRUE(shown(u"meeting-processing-heading"_s));
    EXPECT_EQ(row->params().task.fileName, u"standup.wav"_s);

    // Its pane is the pending pane of the task.
    click(row);
    pump();
    QWidget *host = find(u"meeting-upload-detail-"_s + task.id);
    ASSERT_NE(host, nullptr);
    auto *pane = host->findChild<RecordingPendingDetail *>();
    ASSERT_NE(pane, nullptr);
    // Choosing an upload clears the active meeting: the pane shows one or the other.
    EXPECT_TRUE(pane->params().uploadTask.has_value());
    EXPECT_FALSE(page->state()->activeMeeting().has_value());

    // The same file again is refused with the duplicate dialog.
    chooseUploadRecording();
    // The first task is still queued, which is what makes the second pick a duplicate.
    ASSERT_TRUE(waitUntil([&] {
        pump();
        return anywhere(MeetingRecordingUploadDuplicateDialog::kPanelKey.toString()) != nullptr;
    }));
    click(anywhere(MeetingRecordingUploadDuplicateDialog::kCancelKey.toString()));
    ASSERT_TRUE(waitUntil([&] {
        // Time moves on by 50 ms per poll so that a closing that takes a while can finish. The
        // panel may then be destroyed or just hidden, and both count as closed.
        advance(std::chrono::milliseconds(50));
        QWidget *panel = anywhere(MeetingRecordingUploadDuplicateDialog::kPanelKey.toString());
        return !page->state()->uploadPreparing() && (!panel || !panel->isVisible());
    })) << "Cancel ends the request";
    // Cancelling adds no second task and leaves the first one in the queue.
    EXPECT_EQ(page->state()->uploadTasks().size(), 1);

    // Online, the file reaches the object store, the meeting is registered and the row goes.
    controller->setNetworkStatus(NetworkConnectivityStatus::online);
    // The queue empties once the task has finished, so the requests can be counted afterwards.
    ASSERT_TRUE(waitUntil([&] {
        pump();
        return page->state()->uploadTasks().isEmpty();
    }));
    EXPECT_EQ(find(RecordingUploadListRow::kKeyPrefix.toString() + task.id), nullptr);
    // One registration for one file: neither the cancelled duplicate nor the offline wait may add
    // another.
    EXPECT_EQ(gateway.requestsTo(FakeMeetingService::kRegisterFromOssPath.toString()).size(), 1);
    // The file can arrive as a single put or as a completed multipart upload; the test accepts
    // either and requires at least one.
    EXPECT_TRUE(store->singlePutCount() + store->completeCount() >= 1);
    // The task was selected by the earlier click on its row, so its id must be cleared or the page
    // would point at a task that is gone.
    EXPECT_FALSE(page->state()->selectedUploadTaskId().has_value()) << "the pane of a finished task closes";
}

} // namespace
} // namespace nolk::test
