/*
 * Pins how an argument string becomes a window kind with its fields, and how the record and sync
 * prompt types are written back to text. fromArguments chooses the kind by businessId and falls
 * back to the main window, after which the chosen kind applies its own field rules. The tests
 * share no state and can run in any order.
 */
#include "app/services/meeting/meeting_window_arguments.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

using Kind = MeetingWindowArguments::Kind;

TEST(MeetingWindowArgumentsTest, StringsThatNameNoSecondaryWindowReadAsTheMainWindow)
{
    // The bare word meeting_record is not JSON, while [] and null are JSON but not objects. The
    // others are objects with a businessId that is missing, empty, mistyped or unknown, or with a
    // mistyped string field.
    const QString cases[] = {
        u""_s,
        u"{}"_s,
        u"{\"businessId\":\"\"}"_s,
        u"[]"_s,
        u"null"_s,
        u"meeting_record"_s,
        u"{\"businessId\":7}"_s,
        u"{\"businessId\":\"meeting_other\"}"_s,
        // A value of the wrong type spoils the whole string, not just its field.
        u"{\"businessId\":\"meeting_record\",\"scheduleId\":42}"_s,
        u"{\"businessId\":\"meeting_record\",\"scheduleTitle\":true}"_s,
    };
    for (const QString &raw : cases) {
        SCOPED_TRACE(raw.toStdString());
        EXPECT_EQ(MeetingWindowArguments::fromArguments(raw).kind, Kind::main);
    }
}

TEST(MeetingWindowArgumentsTest, RecordArgumentsReadByTheirOwnRules)
{
    // An empty or null string field reads as absent, and unknown keys are ignored. The flag is
    // laxer than the string fields: "true" or 1 leaves it false without spoiling the rest of the
    // record.
    const struct {
        QString raw;
        MeetingRecordWindowArguments expected;
    } cases[] = {
        {u"{\"businessId\":\"meeting_record\"}"_s, {}},
        {u"{\"businessId\":\"meeting_record\",\"scheduleId\":\"\",\"scheduleTitle\":\"Weekly\"}"_s,
         {.scheduleTitle = u"Weekly"_s}},
        {u"{\"businessId\":\"meeting_record\",\"conversationId\":null,\"showEntryReminder\":\"true\"}"_s, {}},
        {u"{\"businessId\":\"meeting_record\",\"showEntryReminder\":1}"_s, {}},
        {u"{\"businessId\":\"meeting_record\",\"showEntryReminder\":true,\"extra\":[1]}"_s,
         {.showEntryReminder = true}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.raw.toStdString());
        const MeetingWindowArguments read = MeetingWindowArguments::fromArguments(c.raw);
        ASSERT_EQ(read.kind, Kind::record);
        EXPECT_EQ(read.record, c.expected);
    }
}

TEST(MeetingWindowArgumentsTest, SyncPromptArgumentsEndOnlyOnTheLiteralTrue)
{
    EXPECT_EQ(MeetingWindowArguments::fromArguments(u"{\"businessId\":\"meeting_sync_prompt\"}"_s).kind,
              Kind::syncPrompt);
    EXPECT_FALSE(MeetingWindowArguments::fromArguments(u"{\"businessId\":\"meeting_sync_prompt\"}"_s).syncPrompt.ended);
    EXPECT_FALSE(MeetingWindowArguments::fromArguments(u"{\"businessId\":\"meeting_sync_prompt\",\"ended\":1}"_s)
                     .syncPrompt.ended);
    EXPECT_TRUE(MeetingWindowArguments::fromArguments(u"{\"businessId\":\"meeting_sync_prompt\",\"ended\":true}"_s)
                    .syncPrompt.ended);
    EXPECT_EQ((MeetingSyncPromptWindowArguments {.ended = true}).toArguments(),
              u"{\"businessId\":\"meeting_sync_prompt\",\"ended\":true}"_s);
}

TEST(MeetingWindowArgumentsTest, EncodingIsCompactInKeyOrderAndReadsBack)
{
    // Fields left at their defaults are not written, so a false showEntryReminder does not appear
    // in the text.
    EXPECT_EQ(MeetingRecordWindowArguments {}.toArguments(), u"{\"businessId\":\"meeting_record\"}"_s);
    const MeetingRecordWindowArguments full {
        .scheduleId = u"s-1"_s, .scheduleTitle = u"Q3 \"plan\""_s, .showEntryReminder = true};
    // Quotes inside a value must be escaped, or the title would end the JSON string early.
    EXPECT_EQ(
        full.toArguments(),
        uR"({"businessId":"meeting_record","scheduleId":"s-1","scheduleTitle":"Q3 \"plan\"","showEntryReminder":true})"_s);
    EXPECT_EQ(MeetingWindowArguments::fromArguments(full.toArguments()).record, full);

    // An empty string is written as it is and comes back absent.
    const MeetingRecordWindowArguments empty {.conversationId = u""_s, .scheduleId = u"s"_s};
    EXPECT_EQ(empty.toArguments(),
              u"{\"businessId\":\"meeting_record\",\"conversationId\":\"\",\"scheduleId\":\"s\"}"_s);
    // The round trip is not exact for empty strings, so the result is compared with a record that
    // has no conversationId at all.
    EXPECT_EQ(MeetingWindowArguments::fromArguments(empty.toArguments()).record,
              (MeetingRecordWindowArguments {.scheduleId = u"s"_s}));
}

} // namespace
} // namespace nolk::test
