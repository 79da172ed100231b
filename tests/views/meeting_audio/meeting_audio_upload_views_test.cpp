/*
 * Drives the upload row and the two upload dialogs as widgets in a test window and reads back what
 * a user would see or hear. The row is fed task states through setParams, then checked by its
 * detail lines, its visible buttons and its callbacks. Each dialog is started as a coroutine, its
 * parts are looked up in the last open route, and a click or key must make the coroutine finish.
 * The fixture's part() therefore works only while a dialog is open, and results are read after
 * waitUntil has seen them arrive.
 */
#include "app/pages/meeting/recording/widgets/meeting_recording_upload_dialogs.h"
#include "app/pages/meeting/recording/widgets/recording_upload_list_row.h"
#include "app/widgets/base/nolk_button.h"
#include "app/widgets/base/overlays/nolk_desktop_dialog.h"
#include "app/widgets/base/overlays/nolk_dialogs.h"
#include "tests/support/coro_wait.h"
#include "tests/views/design_system/overlay_view_test_support.h"

#include <QtGui/QAccessible>
#include <QtTest/QTest>

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

using Phase = MeetingAudioUploadPhase;

// The fixed id ends up in the row's object name, and the file name is its accessible name, so the
// assertions below depend on both.
MeetingAudioUploadTask uploadTask(Phase phase, double progress)
{
    return MeetingAudioUploadTask {.id = u"t-1"_s,
                                   .fileName = u"Weekly sync.m4a"_s,
                                   .filePath = u"/rec/Weekly sync.m4a"_s,
                                   .createdAt = QDateTime::currentDateTimeUtc(),
                                   .fingerprint = u"fp"_s,
                                   .progress = progress,
                                   .phase = phase};
}

QString accessibleName(QWidget *widget)
{
    // A widget without an accessible interface gives an empty name, which fails a comparison
    // instead of crashing the test.
    QAccessibleInterface *face = QAccessible::queryAccessibleInterface(widget);
    return face ? face->text(QAccessible::Name) : QString();
}

class MeetingAudioUploadViewsTest : public OverlayViewTest {
protected:
    NolkDialogRoute *openRoute() const
    {
        const QList<NolkDialogRoute *> open = NolkDialogRoute::openRoutes();
        return open.isEmpty() ? nullptr : open.last();
    }
    // Searches the last open route alone, so a part with the same key in an earlier dialog is not
    // found. Gives null when no dialog is open.
    template<typename W>
    W *part(QStringView key) const
    {
        NolkDialogRoute *route = openRoute();
        return route ? route->findChild<W *>(key.toString()) : nullptr;
    }
};

TEST_F(MeetingAudioUploadViewsTest, ARowShowsWhereItsTaskStandsAndWhatCanBeDone)
{
    // A progress of 0.424 reads as 42%, and registering, the step after the bytes are sent, still
    // reads as uploading at 100%. A failed row drops the percentage. The offline cases expect no
    // buttons.
    const struct {
        Phase phase;
        double progress;
        bool offline;
        QStringList lines;
        QStringList buttons; // accessible names, in order
    } cases[] = {
        {Phase::uploading, 0.424, false, {u"上传中 · 42% · 来自文件上传"_s, u"今天 10:30"_s}, {u"取消"_s}},
        {Phase::registering, 1.0, false, {u"上传中 · 100% · 来自文件上传"_s, u"今天 10:30"_s}, {u"取消"_s}},
        {Phase::failed, 0.3, false, {u"上传失败 · 来自文件上传"_s, u"今天 10:30"_s}, {u"重试"_s, u"移除录音"_s}},
        // Offline, a row in progress already waits, before the controller parked it.
        {Phase::uploading, 0.5, true, {u"来自文件上传 | 今天 10:30"_s, u"等待网络"_s}, {}},
        {Phase::waitingNetwork, 0.5, false, {u"来自文件上传 | 今天 10:30"_s, u"等待网络"_s}, {}},
    };
    int taps = 0;
    int cancels = 0;
    int retries = 0;
    // One row serves all cases, so each pass also checks that setParams clears the lines and
    // buttons left by the case before.
    auto *row = add(new RecordingUploadListRow({}));
    for (const auto &c : cases) {
        row->setParams({.task = uploadTask(c.phase, c.progress),
                        .offline = c.offline,
                        .dateText = u"今天 10:30"_s,
                        .onTap = [&taps] { ++taps; },
                        .onCancelOrRemove = [&cancels] { ++cancels; },
                        .onRetry = [&retries] { ++retries; }});
        settle();
        SCOPED_TRACE(c.lines.join(u'/').toStdString());
        EXPECT_EQ(row->objectName(), u"meeting-upload-row-t-1"_s);
        EXPECT_EQ(accessibleName(row), u"Weekly sync.m4a"_s);
        EXPECT_EQ(row->detailLines(), c.lines);
        QStringList buttons;
        for (NolkButton *button : row->findChildren<NolkButton *>()) {
            // Buttons hidden for the current phase are still children of the row, so they are
            // filtered out here. The order of the rest is compared too.
            if (button->isVisibleTo(row))
                buttons.append(accessibleName(button));
        }
        EXPECT_EQ(buttons, c.buttons);
    }

    // A failed row: retry and remove reach their callbacks by mouse; the row itself by keyboard.
    row->setParams({.task = uploadTask(Phase::failed, 0),
                    .onTap = [&taps] { ++taps; },
                    .onCancelOrRemove = [&cancels] { ++cancels; },
                    .onRetry = [&retries] { ++retries; }});
    settle();
    clickOn(row->findChild<NolkButton *>(RecordingUploadListRow::kRetryKey.toString()));
    clickOn(row->findChild<NolkButton *>(RecordingUploadListRow::kRemoveKey.toString()));
    EXPECT_EQ(retries, 1);
    EXPECT_EQ(cancels, 1);
    // Pressing a button inside the row must not count as a tap on the row that holds it.
    EXPECT_EQ(taps, 0);
    row->setFocus();
    QTest::keyClick(row, Qt::Key_Return);
    EXPECT_EQ(taps, 1);
    EXPECT_EQ(row->focusPolicy(), Qt::StrongFocus);
}

TEST_F(MeetingAudioUploadViewsTest, TheDuplicateDialogAnswersTrueOnlyForAnotherFile)
{
    // Both buttons close the dialog, so the answer is what tells them apart: choosing another file
    // gives true, cancelling gives false.
    const struct {
        QStringView key;
        bool answer;
    } cases[] = {
        {MeetingRecordingUploadDuplicateDialog::kChooseKey, true},
        {MeetingRecordingUploadDuplicateDialog::kCancelKey, false},
    };
    for (const auto &c : cases) {
        auto result = start(MeetingRecordingUploadDuplicateDialog::show(window()));
        settle();
        auto *panel = part<NolkDesktopDialogPanel>(MeetingRecordingUploadDuplicateDialog::kPanelKey);
        // Fatal checks, because the names read and the clicks made further down would go through
        // these pointers.
        ASSERT_NE(panel, nullptr);
        auto *choose = part<NolkButton>(MeetingRecordingUploadDuplicateDialog::kChooseKey);
        auto *cancel = part<NolkButton>(MeetingRecordingUploadDuplicateDialog::kCancelKey);
        ASSERT_NE(choose, nullptr);
        ASSERT_NE(cancel, nullptr);
        EXPECT_EQ(accessibleName(choose), u"选择音频文件"_s);
        EXPECT_EQ(accessibleName(cancel), u"取消"_s);
        clickOn(part<NolkButton>(c.key));
        ASSERT_TRUE(waitUntil([&] { return result->has_value(); }));
        // The first star reaches the optional behind the handle, the second its bool, which is why
        // has_value is asserted before.
        EXPECT_EQ(**result, c.answer);
    }
    // Escape closes it with no choice.
    auto result = start(MeetingRecordingUploadDuplicateDialog::show(window()));
    settle();
    // The key goes to the route itself, so the dialog has to be open by now.
    ASSERT_NE(openRoute(), nullptr);
    QTest::keyClick(openRoute(), Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return result->has_value(); }));
    EXPECT_FALSE(**result);
}

TEST_F(MeetingAudioUploadViewsTest, TheCloudFullDialogOnlyCloses)
{
    // The dialog returns no value, so this wrapper returns true once it has closed and gives the
    // wait something to see. The window is passed as an argument, not captured, since the lambda
    // object is gone after this statement while the coroutine runs on.
    auto result = start([](QWidget *context) -> QCoro::Task<bool> {
        co_await MeetingRecordingUploadCloudFullDialog::show(context);
        co_return true;
    }(window()));
    settle();
    auto *confirm = part<NolkButton>(MeetingRecordingUploadCloudFullDialog::kConfirmKey);
    ASSERT_NE(confirm, nullptr);
    EXPECT_EQ(accessibleName(confirm), u"确认"_s);
    clickOn(confirm);
    ASSERT_TRUE(waitUntil([&] { return result->has_value(); }));
}

} // namespace
} // namespace nolk::test
