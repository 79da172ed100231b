/*
 * Pins down the text and the mapping rules behind the recordings list: how durations, dates and
 * card lines read, which request parameters a filter stands for, and how a silent push becomes a
 * list item. The tests are mostly tables of input and expected output run against one fixed "now",
 * so results do not move with the real date. The locale passed to a formatter and the loaded
 * string table are separate inputs; the card tests load English first, while the date tests take
 * their labels from whichever table is current.
 */
#include "app/generated/l10n/l10n.h"
#include "app/models/meeting/meeting_list_item.h"
#include "app/services/meeting/recordings/recording_list_filter.h"
#include "app/services/meeting/recordings/recording_list_time.h"
#include "app/services/push/meeting_silent_push.h"
#include "app/services/push/silent_push_bus.h"
#include "app/services/push/silent_push_params.h"
#include "tests/support/coro_wait.h"

#include <QtCore/QJsonObject>
#include <QtCore/QLocale>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

// Wednesday 6 March 2024, 10:30 local time.
const QDateTime kRecordingNow(QDate(2024, 3, 6), QTime(10, 30));

// Loads the English strings for the card tests and puts the Chinese ones back afterwards, because
// the current string table is shared by the tests in this process.
class RecordingListTextTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(test::waitFor(S::load(UiLocale {u"en"_s, std::nullopt, u"US"_s}))); }
    void TearDown() override { (void)test::waitFor(S::load(UiLocale {u"zh"_s, std::nullopt, u"CN"_s})); }
};

// Part seconds are dropped and negative lengths read as zero. Minutes run up to 99 before hours
// appear: 5,999,000 ms is 5,999 s and reads 99:59, while 6,000,000 ms is 6,000 s and reads
// 01:40:00. The hours field grows past two digits, so 360,000 s reads 100:00:00.
TEST(RecordingListTimeTest, DurationsReadMinutesThenHours)
{
    const struct {
        qint64 ms;
        const char *text;
    } cases[] = {
        {0, "00:00"},       {-5000, "00:00"},     {999, "00:00"},          {61'000, "01:01"},
        {425'000, "07:05"}, {5'999'000, "99:59"}, {6'000'000, "01:40:00"}, {360'000'000, "100:00:00"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(formatRecordingListDurationMs(c.ms), QString::fromLatin1(c.text)) << c.ms;
}

// The difference is taken between dates, not between moments. 23:59 on 5 March is only 10 h 31 min
// before now and still counts as one day, and midnight on 7 March is less than a day ahead and
// counts as -1. The year back gives 366 because 29 February 2024 lies in between.
TEST(RecordingListTimeTest, ElapsedDaysCountCalendarDays)
{
    EXPECT_EQ(recordingListElapsedDays(QDateTime(QDate(2024, 3, 6), QTime(0, 1)), kRecordingNow), 0);
    EXPECT_EQ(recordingListElapsedDays(QDateTime(QDate(2024, 3, 5), QTime(23, 59)), kRecordingNow), 1);
    EXPECT_EQ(recordingListElapsedDays(QDateTime(QDate(2024, 3, 7), QTime(0, 0)), kRecordingNow), -1);
    EXPECT_EQ(recordingListElapsedDays(QDateTime(QDate(2023, 3, 6), QTime(12, 0)), kRecordingNow), 366);
}

// The week of "now" runs from Monday 4 to Sunday 10 March, so last week is 26 February to 3 March.
// 25 February falls just outside it and turns into a date, with the year added only when it
// differs from the current one. Today, yesterday and the day before are decided ahead of the
// weekday names, and a future day shows its time alone.
TEST(RecordingListTimeTest, DateTimesFollowDaysWeeksAndYears)
{
    // The same strings serve every row, yet the weekday wording changes between English, Chinese
    // and Spanish, so that wording follows the locale argument and not the loaded table.
    const S s = S::current();
    const struct {
        QDateTime when;
        const char *locale;
        QString text;
    } cases[] = {
        {QDateTime(QDate(2024, 3, 6), QTime(9, 5)), "en_US", s.meetingGroupToday() + u" 09:05"_s},
        {QDateTime(QDate(2024, 3, 5), QTime(9, 5)), "en_US", s.meetingGroupYesterday() + u" 09:05"_s},
        {QDateTime(QDate(2024, 3, 4), QTime(9, 5)), "en_US", s.meetingListDayBeforeYesterday() + u" 09:05"_s},
        {QDateTime(QDate(2024, 3, 7), QTime(8, 0)), "en_US", u"08:00"_s},
        // Three days back in the same Monday-based week: not possible on a Wednesday, so Sunday of last week.
        {QDateTime(QDate(2024, 3, 3), QTime(18, 20)), "en_US", u"Last Sunday 18:20"_s},
        {QDateTime(QDate(2024, 2, 26), QTime(7, 0)), "en_US", u"Last Monday 07:00"_s},
        {QDateTime(QDate(2024, 3, 3), QTime(18, 20)), "zh_CN", u"上周日 18:20"_s},
        {QDateTime(QDate(2024, 2, 25), QTime(7, 0)), "zh_CN", u"2月25日 07:00"_s},
        {QDateTime(QDate(2023, 2, 25), QTime(7, 0)), "zh_CN", u"2023年2月25日 07:00"_s},
        {QDateTime(QDate(2024, 2, 25), QTime(7, 0)), "en_US", u"2/25 07:00"_s},
        {QDateTime(QDate(2023, 2, 25), QTime(7, 0)), "en_US", u"2/25/2023 07:00"_s},
        {QDateTime(QDate(2024, 3, 3), QTime(18, 20)), "es_MX", u"El domingo pasado 18:20"_s},
    };
    for (const auto &c : cases)
        EXPECT_EQ(formatRecordingListDateTime(s, c.when, QString::fromLatin1(c.locale), kRecordingNow), c.text)
            << c.locale << " " << c.when.toString(Qt::ISODate).toStdString();
    // A meeting without a start time gives an empty string, not a placeholder text.
    EXPECT_EQ(formatRecordingListDateTime(s, std::nullopt, u"en_US"_s, kRecordingNow), QString());
}

TEST(RecordingListTimeTest, ThisWeeksDaysNameTheWeekday)
{
    const S s = S::current();
    // Friday; Monday is four days back in the same week.
    const QDateTime friday(QDate(2024, 3, 8), QTime(12, 0));
    // Four days back, so it is past the three relative day names and reaches the weekday rule
    // while still in the same Monday-based week.
    const QDateTime monday(QDate(2024, 3, 4), QTime(9, 0));
    EXPECT_EQ(formatRecordingListDateTime(s, monday, u"en_US"_s, friday), u"This Monday 09:00"_s);
    EXPECT_EQ(formatRecordingListDateTime(s, monday, u"zh_CN"_s, friday), u"本周一 09:00"_s);
    // Qt numbers weekdays from 1 for Monday, so the expected name comes from the locale data and
    // is not spelled out here.
    EXPECT_EQ(formatRecordingListDateTime(s, monday, u"ja_JP"_s, friday),
              u"今週の"_s + QLocale(u"ja_JP"_s).dayName(1) + u" 09:00"_s);
}

// The spaces around the title are deliberate, since the card has to trim them. 425,000 ms is 425
// s, which is the 07:05 seen in the expected lines.
MeetingListItem recordingRowMeeting(const QString &status, const QString &device = {})
{
    MeetingListItem item;
    item.meetingId = u"m-1"_s;
    item.title = u"  Weekly sync "_s;
    item.status = status;
    item.startTime = QDateTime(QDate(2024, 3, 6), QTime(9, 5)).toMSecsSinceEpoch();
    item.totalDuration = 425'000;
    item.recordingDeviceName = device;
    return item;
}

// The rows share one start time and one duration, so differences in the line come from status,
// device and network state alone. The duration is left out for an upload that is running and for
// the failed, unsorted, unknown and empty statuses. An upload while offline counts as a local
// recording, shows its duration and puts the metadata line first. A status the code does not know
// is shown as it came, and an empty one gives no label.
TEST_F(RecordingListTextTest, CardsShowTheirStatusSourceDateAndDuration)
{
    const S s = S::current();
    const QString today = s.meetingGroupToday() + u" 09:05"_s;
    const struct {
        QString status;
        bool offline;
        QString device;
        std::optional<QString> label;
        RecordingStatusTone tone;
        QString meta;
        bool metadataFirst;
    } cases[] = {
        {u"Completed"_s, false, {}, std::nullopt, RecordingStatusTone::success, today + u" | 07:05"_s, false},
        {u"Uploading"_s, false, {}, s.meetingStatusUploading(), RecordingStatusTone::accent, today, false},
        {u"Uploading"_s,
         true,
         {},
         s.meetingStatusWaitingNetwork(),
         RecordingStatusTone::warningText,
         s.meetingListSourceLocal() + u" | "_s + today + u" | 07:05"_s,
         true},
        {u"Analyzing"_s, false, u"Pod"_s, s.meetingStatusGeneratingMinutes(), RecordingStatusTone::warning,
         s.meetingListSourceFromDevice(u"Pod"_s) + u" | "_s + today + u" | 07:05"_s, false},
        {u"TranscriptFailed"_s,
         false,
         {},
         s.meetingStatusTranscriptFailed(),
         RecordingStatusTone::danger,
         today,
         false},
        {u"Error"_s, false, {}, s.meetingStatusFailed(), RecordingStatusTone::danger, today, false},
        {u"Unsorted"_s, false, {}, s.meetingStatusUnsorted(), RecordingStatusTone::tertiary, today, false},
        {u"Mystery"_s, false, {}, u"Mystery"_s, RecordingStatusTone::accent, today, false},
        {QString(), false, {}, std::nullopt, RecordingStatusTone::accent, today, false},
    };
    for (const auto &c : cases) {
        const RecordingRowPresentation row = recordingRowPresentation(s, recordingRowMeeting(c.status, c.device),
                                                                      c.offline, u"en_US"_s, kRecordingNow);
        EXPECT_EQ(row.statusLabel, c.label) << c.status.toStdString();
        EXPECT_EQ(row.tone, c.tone) << c.status.toStdString();
        EXPECT_EQ(row.metadataLine, c.meta) << c.status.toStdString();
        EXPECT_EQ(row.metadataFirst, c.metadataFirst) << c.status.toStdString();
        EXPECT_EQ(row.title, u"Weekly sync"_s);
    }
    // The line is absent here, not empty, so a caller can tell that there is nothing to draw. The
    // title falls back to the untitled text.
    MeetingListItem blank;
    blank.status = u"Transcribing"_s;
    const RecordingRowPresentation untitled = recordingRowPresentation(s, blank, false, u"en_US"_s, kRecordingNow);
    EXPECT_EQ(untitled.metadataLine, std::nullopt) << "no source, date or duration gives no line";
    EXPECT_EQ(untitled.title, s.calendarUntitledMeeting());
    // Under Arabic the device name and the date stand between isolates.
    const RecordingRowPresentation arabic
        = recordingRowPresentation(s, recordingRowMeeting(u"Analyzing"_s, u"Pod"_s), false, u"ar_AE"_s, kRecordingNow);
    ASSERT_TRUE(arabic.metadataLine);
    EXPECT_TRUE(arabic.metadataLine->startsWith(s.meetingListSourceFromDevice(u"\u2066Pod\u2069"_s) + u" | \u2066"_s))
        << arabic.metadataLine->toStdString();
    // One pair surrounds the device name and one the date, with the separator outside both.
    EXPECT_EQ(arabic.metadataLine->count(u'\u2066'), 2);
    EXPECT_EQ(arabic.metadataLine->count(u'\u2069'), 2);
    // An older Arabic date has no right-to-left marks of the locale's pattern.
    const QString older = formatRecordingListDateTime(s, kRecordingNow.addDays(-40), u"ar_AE"_s, kRecordingNow);
    EXPECT_FALSE(older.contains(u'\u200f')) << older.toStdString();
    EXPECT_TRUE(older.contains(u'/')) << older.toStdString();
}

TEST(RecordingListFilterTest, FiltersStandForTheirRequestParameters)
{
    using F = RecordingListFilter;
    const struct {
        F filter;
        const char *name;
        std::optional<QString> device;
        std::optional<QString> scene;
        RecordingListFilterGroup group;
    } cases[] = {
        {F::allRecordings, "allRecordings", std::nullopt, std::nullopt, RecordingListFilterGroup::status},
        {F::statusComplete, "statusComplete", std::nullopt, std::nullopt, RecordingListFilterGroup::status},
        {F::processing, "processing", std::nullopt, std::nullopt, RecordingListFilterGroup::status},
        {F::deviceMobile, "deviceMobile", u"MOBILE"_s, std::nullopt, RecordingListFilterGroup::device},
        {F::deviceComputer, "deviceComputer", u"COMPUTER"_s, std::nullopt, RecordingListFilterGroup::device},
        {F::deviceHeadphones, "deviceHeadphones", u"HEADPHONES"_s, std::nullopt, RecordingListFilterGroup::device},
        {F::deviceVoiceRecorder, "deviceVoiceRecorder", u"VOICE_RECORDER"_s, std::nullopt,
         RecordingListFilterGroup::device},
        {F::deviceRecordingCard, "deviceRecordingCard", u"RECORDING_CARD"_s, std::nullopt,
         RecordingListFilterGroup::device},
        {F::typeRegular, "typeRegular", std::nullopt, u"MEETING"_s, RecordingListFilterGroup::type},
        {F::typeCall, "typeCall", std::nullopt, u"CALL"_s, RecordingListFilterGroup::type},
    };
    // The table has to list as many filters as the code offers, so adding a filter without a row
    // here stops the test before the loop.
    ASSERT_EQ(recordingListFilters().size(), std::size(cases));
    for (const auto &c : cases) {
        EXPECT_EQ(recordingListFilterName(c.filter), QString::fromLatin1(c.name));
        EXPECT_EQ(recordingDeviceTypeParam(c.filter), c.device) << c.name;
        EXPECT_EQ(recordingSceneParam(c.filter), c.scene) << c.name;
        EXPECT_EQ(recordingListFilterGroup(c.filter), c.group) << c.name;
        // True exactly for the filters that send a device or scene parameter. The three status
        // filters give false, allRecordings among them.
        EXPECT_EQ(includesProcessingAndCompleted(c.filter), c.device || c.scene) << c.name;
    }
}

TEST(MeetingSilentPushTest, PushesReadTheirMeetingAndCompletion)
{
    // Either sign is enough by itself: a summary status of 1 without any text, or the completed
    // text, with spaces around it, next to a summary status of 0.
    EXPECT_TRUE(isMeetingSilentPipelineCompleted(QString(), 1));
    EXPECT_TRUE(isMeetingSilentPipelineCompleted(u" COMPLETED "_s, 0));
    EXPECT_FALSE(isMeetingSilentPipelineCompleted(u"transcribing"_s, 0));
    EXPECT_FALSE(isMeetingSilentPipelineCompleted(QString(), std::nullopt));
    // Numbers may arrive as text. Fractions are cut, so 2.7 gives 2, and text that is no number
    // gives no value, which keeps it apart from a real 0.
    EXPECT_EQ(silentPushInteger(QJsonValue(u"0"_s)), 0);
    EXPECT_EQ(silentPushInteger(QJsonValue(2.7)), 2);
    EXPECT_EQ(silentPushInteger(QJsonValue(u"x"_s)), std::nullopt);

    SilentPushEvent meeting {u"meeting"_s, u"status"_s, {}, {}, false};
    SilentPushEvent message {u"message"_s, u"new"_s, {}, {}, false};
    // A message push counts as meeting news through the type of the message it carries, here with
    // spaces and a capital letter that the check has to tolerate.
    message.item = MessageCenterItem::fromJson(QJsonObject {{u"messageId"_s, u"n1"_s}, {u"type"_s, u" Meeting "_s}});
    SilentPushEvent other {u"message"_s, u"new"_s, {}, {}, false};
    other.item = MessageCenterItem::fromJson(QJsonObject {{u"messageId"_s, u"n2"_s}, {u"type"_s, u"system"_s}});
    EXPECT_TRUE(isMeetingRelatedSilentPush(meeting));
    EXPECT_TRUE(isMeetingRelatedSilentPush(message));
    EXPECT_FALSE(isMeetingRelatedSilentPush(other));

    MeetingListItem existing;
    existing.meetingId = u"m-9"_s;
    existing.title = u"Old"_s;
    existing.recordingDeviceType = u"COMPUTER"_s;
    // The push is laid over the known item. Fields it does not name, such as the device type, keep
    // their values, the id is trimmed, and the duration goes from "90" seconds to 90 × 1000 =
    // 90,000.
    const MeetingListItem merged = meetingListItemFromSilentParams(QJsonObject {{u"meetingId"_s, u" m-9 "_s},
                                                                                {u"pipelineStatus"_s, u"Analyzing"_s},
                                                                                {u"durationSec"_s, u"90"_s},
                                                                                {u"summaryStatus"_s, u"0"_s},
                                                                                {u"title"_s, u""_s}},
                                                                   existing);
    EXPECT_EQ(merged.meetingId, u"m-9"_s);
    EXPECT_EQ(merged.title, u"Old"_s) << "an empty text keeps the existing value";
    EXPECT_EQ(merged.status, u"Analyzing"_s);
    EXPECT_EQ(merged.totalDuration, 90'000) << "seconds become the list's milliseconds";
    EXPECT_EQ(merged.recordingDeviceType, u"COMPUTER"_s);
}

} // namespace
} // namespace nolk::test
