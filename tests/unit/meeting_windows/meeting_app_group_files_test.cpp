/*
 * Checks the small JSON files that carry exit, saved, stop and save news through a shared folder.
 * A write call leaves one file there; the matching consume call reads it and removes it, so each
 * write is heard once. The calls are coroutines, and waitFor wraps their answer in an optional
 * that is empty when the wait timed out, which is why many checks look at two layers. The folder
 * comes from the fixture's host and goes away with its channel.
 */
#include "app/services/meeting/window/meeting_app_group_files.h"
#include "tests/support/coro_wait.h"
#include "tests/support/log_capture.h"
#include "tests/unit/meeting_windows/meeting_windows_test_support.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

// A consume that completed and found nothing.
const std::optional<std::optional<QVariantMap>> kNoMeetingFile = std::make_optional(std::optional<QVariantMap>());

class MeetingAppGroupFilesTest : public ::testing::Test {
protected:
    QString path(QStringView name) const { return host.folder + u'/' + name; }
    // Only the files themselves: no temporary or claimed copies are left.
    QStringList leftovers() const { return QDir(host.folder).entryList(QDir::Files); }

    // gtest builds a new fixture object for each test, so each test starts with a host and channel
    // of its own.
    MeetingAppGroupHost host;
};

TEST_F(MeetingAppGroupFilesTest, WithoutAFolderWritersFailAndReadersFindNothing)
{
    // Dropping the channel makes the folder unobtainable. Writers then have to report an error,
    // while readers answer just as if no file were there.
    host.channel.reset();
    const auto written = test::waitFor(MeetingExitFileBridge::writeExit(1, false, false));
    ASSERT_TRUE(written);
    ASSERT_FALSE(written->isSuccess());
    EXPECT_EQ(written->error(), u"app group path unavailable"_s);
    const auto request = test::waitFor(MeetingRequestStopFileBridge::writeRequest());
    ASSERT_TRUE(request);
    EXPECT_EQ(request->error(), u"app group path unavailable"_s);
    EXPECT_EQ(test::waitFor(MeetingExitFileBridge::consumeExit()), kNoMeetingFile);
    // The request readers answer a plain bool, so an unreachable folder reads as false. The outer
    // optional only says that the wait did not time out.
    EXPECT_EQ(test::waitFor(MeetingRequestStopFileBridge::consumeRequest()), std::optional<bool>(false));
}

TEST_F(MeetingAppGroupFilesTest, TheExitFileIsWrittenWholeAndConsumedOnce)
{
    // The arguments are needSave, openPaywall and openRecordingPack, in that order. The false pack
    // flag is left out of the file altogether instead of being written as false.
    const auto written = test::waitFor(MeetingExitFileBridge::writeExit(1, true, false));
    ASSERT_TRUE(written && written->isSuccess()) << (written ? written->error().toStdString() : "timed out");
    EXPECT_EQ(leftovers(), QStringList {u"meeting_exit.json"_s}) << "no temporary file stays";
    const QString text = readMeetingTestFile(path(MeetingExitFileBridge::kExitFileName));
    // Comparing raw text pins the order of the keys, which a parsed object would hide. The
    // timestamp's value changes, so only the text around it is checked.
    EXPECT_TRUE(text.startsWith(u"{\"needSave\":1,\"timestamp\":"_s)) << text.toStdString();
    EXPECT_TRUE(text.endsWith(u",\"openPaywall\":true}"_s)) << text.toStdString();

    // Two polls at once: one of them gets it.
    QCoro::Task<std::optional<QVariantMap>> first = MeetingExitFileBridge::consumeExit();
    // A QCoro task starts running when it is created, so both consumes are under way before either
    // is waited for.
    QCoro::Task<std::optional<QVariantMap>> second = MeetingExitFileBridge::consumeExit();
    const auto a = test::waitFor(std::move(first));
    const auto b = test::waitFor(std::move(second));
    ASSERT_TRUE(a && b);
    // Exactly one side may hold a value: two empty answers would mean lost news, two full ones
    // news delivered twice.
    EXPECT_NE(a->has_value(), b->has_value());
    const QVariantMap exit = a->has_value() ? **a : **b;
    EXPECT_EQ(exit.value(u"needSave"_s).toInt(), 1);
    EXPECT_TRUE(exit.value(u"openPaywall"_s).toBool());
    EXPECT_FALSE(exit.contains(u"openRecordingPack"_s));
    EXPECT_TRUE(leftovers().isEmpty());
}

TEST_F(MeetingAppGroupFilesTest, BrokenOrNonObjectFilesAreDeletedAndCarryNoNews)
{
    ScopedLogCapture log;
    // Cut off in the middle, so parsing fails. The file still has to go, or later polls would meet
    // it again.
    ASSERT_TRUE(writeMeetingTestFile(path(MeetingExitFileBridge::kExitFileName), "{\"needSave\":"));
    EXPECT_EQ(test::waitFor(MeetingExitFileBridge::consumeExit()), kNoMeetingFile);
    EXPECT_TRUE(log.contains(LogLevel::Warning, u"MeetingExitFileBridge", u"consumeExit failed: "));
    // Valid JSON, but an array gives no map, so the answer equals that for a missing file.
    ASSERT_TRUE(writeMeetingTestFile(path(MeetingExitFileBridge::kSavedFileName), "[1,2]"));
    EXPECT_EQ(test::waitFor(MeetingExitFileBridge::consumeSaved()), kNoMeetingFile);
    EXPECT_TRUE(leftovers().isEmpty());

    ASSERT_TRUE(writeMeetingTestFile(path(MeetingExitFileBridge::kSavedFileName), "{\"meetingId\":\"m\"}"));
    const auto saved = test::waitFor(MeetingExitFileBridge::consumeSaved());
    ASSERT_TRUE(saved && saved->has_value());
    EXPECT_EQ((*saved)->value(u"meetingId"_s), u"m"_s);
}

TEST_F(MeetingAppGroupFilesTest, RequestsCountOncePerWrite)
{
    // value_or turns a timeout into a failed result built from the text, so one isSuccess check
    // covers both failures.
    ASSERT_TRUE(test::waitFor(MeetingRequestStopFileBridge::writeSaveRequest()).value_or(u"timed out"_s).isSuccess());
    ASSERT_TRUE(test::waitFor(MeetingRequestStopFileBridge::writeRequest()).value_or(u"timed out"_s).isSuccess());
    const QJsonObject stop
        = QJsonDocument::fromJson(readMeetingTestFile(path(MeetingRequestStopFileBridge::kStopFileName)).toUtf8())
              .object();
    // The stop file holds no command of its own: its presence is the request.
    EXPECT_EQ(stop.keys(), QStringList {u"timestamp"_s});
    // Both files were written before the first read, so this also shows that taking the save
    // request leaves the stop request in place.
    EXPECT_EQ(test::waitFor(MeetingRequestStopFileBridge::consumeSaveRequest()), std::optional<bool>(true));
    EXPECT_EQ(test::waitFor(MeetingRequestStopFileBridge::consumeSaveRequest()), std::optional<bool>(false));
    EXPECT_EQ(test::waitFor(MeetingRequestStopFileBridge::consumeRequest()), std::optional<bool>(true));
    EXPECT_EQ(test::waitFor(MeetingRequestStopFileBridge::consumeRequest()), std::optional<bool>(false));
}

} // namespace
} // namespace nolk::test
