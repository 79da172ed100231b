/*
 * Checks the helpers that turn durations, titles and validation errors into display text. The
 * expected strings are Chinese literals, so the tests depend on S::current() giving the Chinese
 * texts.
 */
#include "app/generated/l10n/l10n.h"
#include "app/utils/display_helpers.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

TEST(DisplayHelpersTest, ArchiveDurationsDropSecondsOnceThereAreHours)
{
    const S s = S::current();
    // Parts are cut, not rounded, and negative input counts as zero: 59'999 ms is 59 seconds.
    // 3'661'000 ms is 1 h 1 min 1 s and loses its second; 7'259'000 ms is 2 h 0 min 59 s and shows
    // just the hours.
    const std::vector<std::pair<qint64, QString>> cases {
        {0, u"0秒"_s},           {-5000, u"0秒"_s},       {999, u"0秒"_s},         {59'999, u"59秒"_s},
        {60'000, u"1分钟"_s},    {61'000, u"1分钟1秒"_s}, {3'600'000, u"1小时"_s}, {3'661'000, u"1小时1分钟"_s},
        {7'259'000, u"2小时"_s},
    };
    for (const auto &[ms, text] : cases) {
        SCOPED_TRACE(ms);
        EXPECT_EQ(formatArchiveDurationMs(s, ms), text);
    }
    EXPECT_EQ(formatArchiveDurationSec(s, 61), u"1分钟1秒"_s);
    // 61'999'999 microseconds is just under 62 seconds and is cut to 61, matching the call above.
    EXPECT_EQ(formatArchiveDuration(s, std::chrono::microseconds(61'999'999)), u"1分钟1秒"_s);
}

TEST(DisplayHelpersTest, TitlesFallBackToTheirUntitledTexts)
{
    const S s = S::current();
    EXPECT_EQ(calendarScheduleDisplayTitle(s, u" "_s), u" "_s) << "a schedule title is not trimmed";
    EXPECT_EQ(calendarScheduleDisplayTitle(s, QString()), u"未命名日程"_s);
    EXPECT_EQ(meetingDisplayTitle(s, u" "_s), u"未命名会议"_s);
    EXPECT_EQ(meetingDisplayTitle(s, u" Standup "_s), u"Standup"_s);

    const QString untitled = u"新对话"_s;
    struct Case {
        std::optional<QString> pushed;
        QString existing;
        QString expected;
    };
    // The pushed title wins if something is left after trimming, then the trimmed existing title,
    // then the untitled text. A blank pushed title counts as missing.
    const std::vector<Case> cases {
        {u" Plan "_s, u"Old"_s, u"Plan"_s}, {u"   "_s, u" Old "_s, u"Old"_s},  {u"   "_s, QString(), untitled},
        {std::nullopt, u"Old"_s, u"Old"_s}, {std::nullopt, u"  "_s, untitled},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(QString(c.pushed.value_or(u"<none>"_s) + u" / "_s + c.existing).toStdString());
        EXPECT_EQ(resolveSilentConversationTitle(c.pushed, untitled, c.existing), c.expected);
    }
    EXPECT_EQ(resolveSilentConversationTitle(std::nullopt, untitled), untitled);
}

TEST(DisplayHelpersTest, ValidationErrorsMapToTheirMessages)
{
    const S s = S::current();
    // No error gives no message, which is different from an empty one.
    EXPECT_EQ(calendarEntryValidationMessage(s, std::nullopt), std::nullopt);
    EXPECT_EQ(calendarEntryValidationMessage(s, CalendarEntryValidationError::titleRequired), u"请输入标题"_s);
    EXPECT_EQ(calendarEntryValidationMessage(s, CalendarEntryValidationError::startTimeRequired), u"请选择开始时间"_s);
    EXPECT_EQ(calendarEntryValidationMessage(s, CalendarEntryValidationError::invalidRange),
              u"结束时间必须晚于开始时间"_s);
}

} // namespace
} // namespace nolk::test
