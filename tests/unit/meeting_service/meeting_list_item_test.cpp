/*
 * Checks how meeting rows and the saved first page are read from JSON, written back, copied and
 * queried. JSON literals pass through one small parser helper, and a fully filled item serves as
 * the reference for round trips and copies. Reading is lenient about most mistyped fields, which
 * fall back to defaults, but topic tags of the wrong type reject the row, and such a row rejects
 * the whole snapshot.
 */
#include "app/models/meeting/meeting_first_page_snapshot.h"
#include "app/models/meeting/meeting_list_item.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QVariant>

#include <gtest/gtest.h>

#include <limits>

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

// Text that does not parse gives an empty object and no error, so a typo in a literal shows up as
// default values in the item.
QJsonObject meetingListItemJson(const char *text)
{
    return QJsonDocument::fromJson(QByteArray(text)).object();
}

// No field holds its default, so one lost on the way through JSON makes the comparison fail. The
// title keeps its outer spaces to reveal trimming, and the duration is the end minus the start:
// 456 - 123 ms on top of 3,600,000 gives 3,600,333.
MeetingListItem meetingListItemFull()
{
    return MeetingListItem {
        .meetingId = u"m-1"_s,
        .userId = u"u-1001"_s,
        .title = u" Weekly sync "_s,
        .startTime = 1'709'280'000'123,
        .endTime = 1'709'283'600'456,
        .totalDuration = 3'600'333,
        .summaryStatus = 1,
        .createdAt = u"2024-03-01 08:00:00"_s,
        .summary = u"summary"_s,
        .status = u"Completed"_s,
        .topicTags = {u"产品"_s, u"plan"_s},
        .classification = u"meeting"_s,
        .recordingDeviceType = u"VOICE_RECORDER"_s,
        .recordingDeviceName = u"Pen"_s,
        .recordingScene = u"MEETING"_s,
    };
}

TEST(MeetingListItemTest, ReadsLooselyTypedFields)
{
    const std::optional<MeetingListItem> item = MeetingListItem::fromJson(meetingListItemJson(R"({
        "meetingId": 12, "title": null, "startTime": "1709280000123", "endTime": true,
        "totalDuration": 61000.7, "summaryStatus": -1.9, "status": " Completed ",
        "topicTags": [" a ", "", 3, null], "recordingScene": "CALL"})"));
    ASSERT_TRUE(item);
    EXPECT_EQ(item->meetingId, u"12"_s);
    EXPECT_EQ(item->title, QString());
    EXPECT_EQ(item->startTime, 1'709'280'000'123);
    EXPECT_EQ(item->endTime, 0) << "a value that does not parse";
    // The fraction is cut off: 61000.7 reads as 61000.
    EXPECT_EQ(item->totalDuration, 61000);
    EXPECT_EQ(item->summaryStatus, -1) << "truncated toward zero";
    EXPECT_EQ(item->status, u" Completed "_s) << "texts are not trimmed";
    // Tags, unlike the other texts, are trimmed. The blank and the null are dropped, and the
    // number 3 becomes text.
    EXPECT_EQ(item->topicTags, (QStringList {u"a"_s, u"3"_s}));
    EXPECT_EQ(item->recordingScene, u"CALL"_s);
    EXPECT_EQ(item->userId, QString());
    EXPECT_EQ(item->createdAt, QString());

    // No key is required: an empty object gives a default item, not a failure.
    const std::optional<MeetingListItem> empty = MeetingListItem::fromJson({});
    ASSERT_TRUE(empty);
    EXPECT_EQ(*empty, MeetingListItem {});
    // A null list counts as absent. Only a value of another type is refused.
    EXPECT_TRUE(MeetingListItem::fromJson({{u"topicTags"_s, QJsonValue::Null}}).has_value());
}

TEST(MeetingListItemTest, ANumberBeyondTheSixtyFourBitRangeReadsAsTheDefault)
{
    // Converting a double outside the qint64 range is undefined in C++, so the range has to be
    // checked first. The largest value must also be read as an integer, because as a double
    // 9223372036854775807 rounds up to 2^63, which is already out of range.
    const struct {
        const char *number;
        qint64 read;
    } cases[] = {
        {"1e20", 0},
        {"-1e20", 0},
        {"9223372036854775808", 0}, // 2^63, one past the largest
        {"-1e19", 0},
        {"9223372036854775807", 9'223'372'036'854'775'807},
        {"-9223372036854775808", std::numeric_limits<qint64>::min()},
        {"9.2e18", 9'200'000'000'000'000'000},
        {"\"1e20\"", 0},
        {"\"99999999999999999999\"", 0},
    };
    for (const auto &c : cases) {
        // The joined string is a temporary that lives until the end of this full expression, so
        // the pointer from c_str() is valid while the helper parses it.
        const std::optional<MeetingListItem> item = MeetingListItem::fromJson(
            meetingListItemJson((R"({"meetingId": "m", "totalDuration": )" + std::string(c.number) + "}").c_str()));
        ASSERT_TRUE(item) << c.number;
        EXPECT_EQ(item->totalDuration, c.read) << c.number;
    }
}

TEST(MeetingListItemTest, TopicTagsThatAreNotAListDoNotRead)
{
    // Text, a number, an object and a boolean each fail the whole item, where a mistyped number
    // field would merely read as 0.
    for (const char *tags : {R"("a,b")", "3", R"({"a": 1})", "true"}) {
        const QJsonObject json
            = meetingListItemJson((R"({"meetingId": "m", "topicTags": )" + std::string(tags) + "}").c_str());
        EXPECT_FALSE(MeetingListItem::fromJson(json)) << tags;
    }
}

TEST(MeetingListItemTest, ItsJsonFormReadsBackToTheSameItem)
{
    const MeetingListItem full = meetingListItemFull();
    const QJsonObject json = full.toJson();
    EXPECT_EQ(json.keys().size(), 15);
    // The type check shows that these values are stored as 64-bit integers. Written as doubles,
    // they would come back as QMetaType::Double and could lose precision above 2^53.
    for (const QString &key : {u"startTime"_s, u"endTime"_s, u"totalDuration"_s, u"summaryStatus"_s})
        EXPECT_EQ(json.value(key).toVariant().typeId(), QMetaType::LongLong) << key.toStdString();
    EXPECT_EQ(json.value(u"topicTags"_s), QJsonValue(QJsonArray {u"产品"_s, u"plan"_s}));
    EXPECT_EQ(MeetingListItem::fromJson(json), full);
    // Through the text a disk file holds, too.
    const QJsonObject reread = QJsonDocument::fromJson(QJsonDocument(json).toJson()).object();
    EXPECT_EQ(MeetingListItem::fromJson(reread), full);

    // The first read already normalises: 7 becomes "7", 12.5 becomes 12 and " x " becomes "x".
    // Writing and reading again must change nothing more.
    const std::optional<MeetingListItem> loose = MeetingListItem::fromJson(
        meetingListItemJson(R"({"meetingId": 7, "totalDuration": 12.5, "topicTags": [" x "]})"));
    ASSERT_TRUE(loose);
    EXPECT_EQ(MeetingListItem::fromJson(loose->toJson()), loose);
}

// The recordings' first page on disk was written from the server's objects
// as they came; the same file still reads, and a new copy reads back whole.
TEST(MeetingListItemTest, TheFirstPageOnDiskStillReads)
{
    const QJsonObject earlierCopy = meetingListItemJson(R"({
        "items": [
            {"meetingId": "m-0", "title": "Meeting 0 t", "summaryStatus": 1, "status": 2,
             "createdAt": "2024-03-01 08:00:00", "summary": "summary of t", "topicTags": ["a", "b"],
             "ossUrl": "meetings/m-0.pcm"},
            "not a row",
            {"meetingId": "m-1", "startTime": 1709280000000, "recordingDeviceType": "device"}
        ],
        "pageId": 1, "pageSize": 20, "totalCount": 41})");
    const std::optional<MeetingFirstPageSnapshot> snapshot = MeetingFirstPageSnapshot::fromJson(earlierCopy);
    ASSERT_TRUE(snapshot);
    // The array has three entries, but the bare string is skipped. The unknown ossUrl key in the
    // first row does no harm.
    ASSERT_EQ(snapshot->items.size(), 2);
    EXPECT_EQ(snapshot->items.at(0).title, u"Meeting 0 t"_s);
    EXPECT_EQ(snapshot->items.at(0).status, u"2"_s);
    EXPECT_EQ(snapshot->items.at(0).topicTags, (QStringList {u"a"_s, u"b"_s}));
    // The lower-case "device" is enough, since the type is normalised before it is compared.
    EXPECT_TRUE(snapshot->items.at(1).isDeviceRecordingDevice());
    EXPECT_EQ(snapshot->totalCount, 41);
    // The total of 41 exceeds both the 2 rows read and the 20 rows of a full page.
    EXPECT_TRUE(snapshot->hasMore());

    EXPECT_EQ(MeetingFirstPageSnapshot::fromJson(snapshot->toJson()), snapshot);
    MeetingFirstPageSnapshot written;
    written.items = {meetingListItemFull(), MeetingListItem {.meetingId = u"m-2"_s, .title = u"t"_s}};
    written.errorMessage = u"offline"_s;
    EXPECT_EQ(MeetingFirstPageSnapshot::fromJson(written.toJson()), written);

    // A row that does not read makes the copy unreadable: the list is fetched again.
    QJsonObject broken = earlierCopy;
    // This entry is an object whose tags are text, so it fails to read. That is treated more
    // strictly than an entry that is no object at all, which is only skipped.
    broken.insert(u"items"_s, QJsonArray {QJsonObject {{u"meetingId"_s, u"m"_s}, {u"topicTags"_s, u"a"_s}}});
    EXPECT_FALSE(MeetingFirstPageSnapshot::fromJson(broken));
}

TEST(MeetingListItemTest, CopyWithChangesOnlyItsFields)
{
    const MeetingListItem full = meetingListItemFull();
    MeetingListItem expected = full;
    expected.status = u"Transcribing"_s;
    EXPECT_EQ(full.copyWith({.status = u"Transcribing"_s}), expected);
    EXPECT_EQ(full.copyWith({}), full);
    // Designated initialisers must follow the declaration order of the struct, so these names keep
    // the order of the changes type, which differs from that of MeetingListItem.
    const MeetingListItem renamed = full.copyWith({.createdAt = u"c"_s,
                                                   .meetingId = u"m-9"_s,
                                                   .summaryStatus = 0,
                                                   .title = u"New"_s,
                                                   .totalDuration = 5,
                                                   .userId = u"u-2"_s});
    EXPECT_EQ(renamed.createdAt, u"c"_s);
    EXPECT_EQ(renamed.meetingId, u"m-9"_s);
    // Zero is a real change here, not "unset": the source item has 1.
    EXPECT_EQ(renamed.summaryStatus, 0);
    EXPECT_EQ(renamed.title, u"New"_s);
    EXPECT_EQ(renamed.totalDuration, 5);
    EXPECT_EQ(renamed.userId, u"u-2"_s);
    EXPECT_EQ(renamed.topicTags, full.topicTags);
    EXPECT_EQ(renamed.recordingScene, full.recordingScene);
    EXPECT_EQ(renamed.startTime, full.startTime);
}

TEST(MeetingListItemTest, DerivedValues)
{
    // A start time of zero, the default, and a negative one both mean that there is no date.
    EXPECT_EQ(MeetingListItem {}.createdDate(), std::nullopt);
    EXPECT_EQ(MeetingListItem {.startTime = -5}.createdDate(), std::nullopt);
    const std::optional<QDateTime> date = MeetingListItem {.startTime = 1'709'280'000'123}.createdDate();
    ASSERT_TRUE(date);
    EXPECT_EQ(date->toMSecsSinceEpoch(), 1'709'280'000'123);
    // The date is given in local time, but the instant is unchanged, so the milliseconds above
    // match in any time zone.
    EXPECT_EQ(date->timeSpec(), Qt::LocalTime);

    struct Case {
        QString type;
        bool device;
    };
    // Types are trimmed and upper-cased, then matched whole: " voice_recorder " counts as a
    // device, while "recorder" does not, although it is part of a known name.
    const QList<Case> cases {
        {u" voice_recorder "_s, true}, {u" Device "_s, true}, {u"HEADPHONES"_s, true},
        {u"RECORDING_CARD"_s, true},   {u"DEVICE"_s, true},   {u"MOBILE"_s, false},
        {u"COMPUTER"_s, false},        {QString(), false},    {u"recorder"_s, false},
    };
    for (const Case &c : cases) {
        const MeetingListItem item {.recordingDeviceType = c.type};
        EXPECT_EQ(item.isDeviceRecordingDevice(), c.device) << c.type.toStdString();
    }
    EXPECT_EQ(MeetingListItem {.recordingDeviceType = u" voice_recorder "_s}.normalizedRecordingDeviceType(),
              u"VOICE_RECORDER"_s);
}

TEST(MeetingListItemTest, FailedProcessingStatesAreExact)
{
    for (const QString &status :
         {u"Failed"_s, u"Error"_s, u"UploadFailed"_s, u"TranscriptFailed"_s, u"MinutesFailed"_s})
        EXPECT_TRUE(isMeetingProcessingFailed(status)) << status.toStdString();
    // Unlike device types, statuses are neither trimmed nor case-folded, so "failed" and " Failed"
    // are not failures.
    for (const QString &status : {u"failed"_s, u" Failed"_s, u"Completed"_s, u"Transcribing"_s, QString()})
        EXPECT_FALSE(isMeetingProcessingFailed(status)) << status.toStdString();
}

} // namespace
} // namespace nolk::test
