/*
 * Checks the formatters behind a chat reply: durations, timestamps, file sizes, image addresses,
 * markdown asset paths, schedule ranges and message times. The first group are plain tables of
 * input and expected text. The later fixtures depend on two pieces of shared state, the loaded
 * locale texts and the runtime clock, so they pin the clock and load the locale before formatting.
 * A last test covers date patterns whose formats are kept between calls.
 */
#include "app/generated/l10n/l10n.h"
#include "app/services/chat/chat_reply_formats.h"
#include "app/utils/date_skeleton_format.h"
#include "tests/support/coro_wait.h"
#include "tests/support/fake_clock.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonValue>

#include <gtest/gtest.h>

#include <thread>

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

TEST(ChatReplyFormatsTest, ThoughtDurations)
{
    struct Case {
        std::optional<qint64> start;
        qint64 end;
        QString text;
    };
    // Up to 60 seconds the text has one decimal, dropped when it is zero: 59,960 ms rounds to 60.0
    // and reads "60s". Above that it is minutes and rounded seconds, so 61,500 ms is 1 min and 1.5
    // s, shown as "1min 2s". Minutes do not turn into hours: 3,725,000 ms is 62 min 5 s. A missing
    // start, or an end before the start, gives "0s".
    const Case cases[] = {
        {0, 0, u"0s"_s},       {1000, 2500, u"1.5s"_s},       {0, 2000, u"2s"_s},        {0, 60'000, u"60s"_s},
        {0, 59'960, u"60s"_s}, {0, 60'400, u"1min 0s"_s},     {0, 61'500, u"1min 2s"_s}, {0, 3'725'000, u"62min 5s"_s},
        {5000, 4000, u"0s"_s}, {std::nullopt, 4000, u"0s"_s}, {0, 1, u"0s"_s},           {0, 50, u"0.1s"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.end);
        EXPECT_EQ(formatThoughtDurationMs(c.start, c.end), c.text);
    }
}

TEST(ChatReplyFormatsTest, ThoughtTimestampsReadIntegersAndDecimalTexts)
{
    // A JSON number loses its fraction towards zero, so -12.9 gives -12, but a text must be a
    // whole number and "12.5" is refused. The value 1e30 does not fit qint64 and gives nullopt
    // instead of a wrapped number.
    const std::pair<QJsonValue, std::optional<qint64>> cases[] = {
        {QJsonValue(1'700'000'000'123LL), 1'700'000'000'123LL},
        {QJsonValue(12.9), 12},
        {QJsonValue(-12.9), -12},
        {QJsonValue(u"  1700000000123 "_s), 1'700'000'000'123LL},
        {QJsonValue(u"12.5"_s), std::nullopt},
        {QJsonValue(u"abc"_s), std::nullopt},
        {QJsonValue(true), std::nullopt},
        {QJsonValue(), std::nullopt},
        {QJsonValue(QJsonValue::Undefined), std::nullopt},
        {QJsonValue(1e30), std::nullopt},
    };
    for (const auto &[value, expected] : cases) {
        SCOPED_TRACE(value.toVariant().toString().toStdString());
        EXPECT_EQ(readThoughtTimestampMs(value), expected);
    }
}

TEST(ChatReplyFormatsTest, FileSizes)
{
    // The unit is chosen before rounding, so 1,048,575 bytes is still below one MB and reads
    // "1024.0 KB". A text that is no number counts as 0 bytes, while a fractional number or
    // another type gives an empty text.
    const std::pair<QJsonValue, QString> cases[] = {
        {QJsonValue(0), u"0 B"_s},
        {QJsonValue(1023), u"1023 B"_s},
        {QJsonValue(1024), u"1.0 KB"_s},
        {QJsonValue(1'048'575), u"1024.0 KB"_s},
        {QJsonValue(1'048'576), u"1.0 MB"_s},
        {QJsonValue(1'073'741'823), u"1024.0 MB"_s},
        {QJsonValue(1'073'741'824LL), u"1.0 GB"_s},
        {QJsonValue(u"2048"_s), u"2.0 KB"_s},
        {QJsonValue(u"a lot"_s), u"0 B"_s},
        {QJsonValue(12.5), QString()},
        {QJsonValue(true), QString()},
        {QJsonValue(QJsonArray()), QString()},
    };
    for (const auto &[value, text] : cases) {
        SCOPED_TRACE(value.toVariant().toString().toStdString());
        EXPECT_EQ(formatFileSize(value), text);
    }
}

TEST(ChatReplyFormatsTest, AudioDurationLabels)
{
    // Milliseconds are rounded to the nearest second: 59,600 becomes 60 s and reads "01:00". A
    // positive length that rounds to zero, such as 499, still gets a label, unlike 0 itself.
    // Minutes run past 59, so an hour is "60:00".
    const std::pair<QJsonValue, QString> cases[] = {
        {QJsonValue(0), QString()},       {QJsonValue(-5000), QString()}, {QJsonValue(), QString()},
        {QJsonValue(u"x"_s), QString()},  {QJsonValue(5000), u"00:05"_s}, {QJsonValue(90'000), u"01:30"_s},
        {QJsonValue(59'600), u"01:00"_s}, {QJsonValue(499), u"00:00"_s},  {QJsonValue(u" 3600000 "_s), u"60:00"_s},
    };
    for (const auto &[value, text] : cases) {
        SCOPED_TRACE(value.toVariant().toString().toStdString());
        EXPECT_EQ(formatAudioDurationLabel(value), text);
    }
}

TEST(ChatReplyFormatsTest, ImageAddressesPreferTheThumbnailToShowAndTheOriginalToPreview)
{
    const QJsonObject both {{u"url"_s, u" https://h/full.jpg "_s}, {u"thumbUrl"_s, u"https://h/t.jpg"_s}};
    EXPECT_EQ(imageBlockOriginalUrl(both), u"https://h/full.jpg"_s);
    EXPECT_EQ(imageThumbNetworkUrl(both), u"https://h/t.jpg"_s);
    EXPECT_EQ(imagePreviewNetworkUrl(both), u"https://h/full.jpg"_s);

    // A url of blanks counts as missing, which lets the preview fall back to the thumbnail.
    const QJsonObject thumbOnly {{u"url"_s, u"  "_s}, {u"thumbUrl"_s, u"https://h/t.jpg"_s}};
    EXPECT_FALSE(imageBlockOriginalUrl(thumbOnly));
    EXPECT_EQ(imageThumbNetworkUrl(thumbOnly), u"https://h/t.jpg"_s);
    EXPECT_EQ(imagePreviewNetworkUrl(thumbOnly), u"https://h/t.jpg"_s);

    // The file name marks this as an SVG although the address, with its image processing query,
    // ends otherwise. Such an address is refused both for showing and for the preview.
    const QJsonObject processedSvg {{u"url"_s, u"https://h/a.png?x-oss-process=image/resize"_s},
                                    {u"fileName"_s, u"a.svg"_s}};
    EXPECT_FALSE(imagePreviewNetworkUrl(processedSvg));
    EXPECT_FALSE(imageThumbNetworkUrl(processedSvg));
    // The MIME type alone is enough to mark an SVG, and then the original is shown even though
    // there is a thumbnail.
    const QJsonObject svgByType {
        {u"url"_s, u"https://h/a"_s}, {u"mimeType"_s, u"image/svg+xml"_s}, {u"thumbUrl"_s, u"https://h/t.png"_s}};
    EXPECT_EQ(imageThumbNetworkUrl(svgByType), u"https://h/a"_s);

    EXPECT_FALSE(imagePreviewNetworkUrl(std::nullopt));
    EXPECT_FALSE(imageBlockThumbUrl(QJsonObject {{u"thumbUrl"_s, 5}}));
}

TEST(ChatReplyFormatsTest, MarkdownAssetSourcesStayInsideTheAssets)
{
    // An accepted source becomes a Qt resource path under ":/assets/". Paths with "..", "." or
    // empty segments are refused rather than resolved, and so are backslashes and a source that
    // already starts with ":/". The _s literal carries its length, so the NUL in one case really
    // reaches the function.
    const std::pair<QString, std::optional<QString>> cases[] = {
        {u"/assets/icons/nolk/flag.svg"_s, u":/assets/icons/nolk/flag.svg"_s},
        {u"assets/icons/nolk/flag.svg"_s, u":/assets/icons/nolk/flag.svg"_s},
        {u" assets/a.png "_s, u":/assets/a.png"_s},
        {u"assets/../secret.png"_s, std::nullopt},
        {u"assets/icons/../../x.png"_s, std::nullopt},
        {u"assets/./a.png"_s, std::nullopt},
        {u"assets//a.png"_s, std::nullopt},
        {u"assets/"_s, std::nullopt},
        {u"//assets/a.png"_s, std::nullopt},
        {u"/etc/passwd"_s, std::nullopt},
        {u"../assets/a.png"_s, std::nullopt},
        {u"file:///etc/passwd"_s, std::nullopt},
        {u":/assets/a.png"_s, std::nullopt},
        {u"assets\\..\\a.png"_s, std::nullopt},
        {u"assets/a\u0000.png"_s, std::nullopt},
        {u"icons/a.png"_s, std::nullopt},
        {QString(), std::nullopt},
    };
    for (const auto &[source, resource] : cases) {
        SCOPED_TRACE(source.toStdString());
        EXPECT_EQ(resolveChatMarkdownAssetResource(source), resource);
    }
}

// Today is Monday 20 July 2026 on the runtime clock.
class ScheduleTimeRangeTest : public ::testing::Test {
protected:
    // Loaded texts outlive a test, so Chinese is put back here. TearDown also runs when an ASSERT
    // ends the test early.
    void TearDown() override { (void)test::waitFor(S::load(UiLocale {u"zh"_s, std::nullopt, u"CN"_s})); }
    static QDateTime at(int day, int hour, int minute = 0)
    {
        return QDateTime(QDate(2026, 7, day), QTime(hour, minute));
    }

    ScopedFakeClock clock {QDateTime(QDate(2026, 7, 20), QTime(10, 0))};
};

TEST_F(ScheduleTimeRangeTest, DayWordsOrTheLocalesDateThenTheClock)
{
    // The locale must be loaded before current() is called, or the texts would still be those of
    // the previous one.
    ASSERT_TRUE(test::waitFor(S::load(UiLocale {u"en"_s, std::nullopt, u"US"_s})));
    const S texts = S::current();
    struct Case {
        std::optional<QDateTime> start;
        std::optional<QDateTime> end;
        QString text;
    };
    // Without a start there is no text, even if an end is given. The end names its day only when
    // that differs from the start's, and an end before the start is shown as it is, not swapped.
    // The day words cover yesterday to tomorrow; the 22nd, two days ahead, already gets a date.
    const Case cases[] = {
        {std::nullopt, at(20, 15), QString()},
        {at(20, 14), at(20, 15, 30), u"Today 14:00 - 15:30"_s},
        {at(21, 23), at(22, 1), u"Tomorrow 23:00 - Wed, Jul 22 01:00"_s},
        {at(19, 9, 5), std::nullopt, u"Yesterday 09:05"_s},
        {at(24, 8), at(24, 9), u"Fri, Jul 24 08:00 - 09:00"_s},
        {at(20, 22), at(19, 23), u"Today 22:00 - Yesterday 23:00"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(formatScheduleTimeRange(texts, c.start, c.end, u"en-US"_s), c.text);
    }
    // The day word comes from the loaded texts and the date from the locale argument, so the two
    // have to be switched together.
    ASSERT_TRUE(test::waitFor(S::load(UiLocale {u"zh"_s, std::nullopt, u"CN"_s})));
    EXPECT_EQ(formatScheduleTimeRange(S::current(), at(20, 14), at(20, 15), u"zh-CN"_s), u"今天 14:00 - 15:00"_s);
    EXPECT_EQ(formatScheduleTimeRange(S::current(), at(23, 9), std::nullopt, u"zh-CN"_s), u"7月23日周四 09:00"_s);
}

// Now is Wednesday 2026-07-22 10:00, local time.
class ChatMessageTimeTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(test::waitFor(S::load(UiLocale {u"zh"_s, std::nullopt, u"CN"_s}))); }
    static QDateTime at(int month, int day, int hour, int minute = 0, int second = 0, int year = 2026)
    {
        return QDateTime(QDate(year, month, day), QTime(hour, minute, second));
    }
    // Forces the header and passes no previous message, so a text comes back whatever the time.
    // The locale argument is fixed to zh_CN here; a test that expects dates in another language
    // has to call formatChatMessageTime itself.
    static QString header(const QDateTime &time)
    {
        return formatChatMessageTime(S::current(), time, true, u"zh_CN"_s, std::nullopt).text;
    }

    ScopedFakeClock clock {QDateTime(QDate(2026, 7, 22), QTime(10, 0))};
};

TEST_F(ChatMessageTimeTest, TheHeaderNamesTheDayAsCloselyAsItCan)
{
    // The closest name wins: the 21st lies in this week too, but reads as yesterday and not as a
    // weekday. The year appears only for the date outside 2026.
    const struct {
        QDateTime time;
        QString text;
    } cases[] = {
        {at(7, 22, 14, 5), u"今天 14:05"_s}, // later than now is still today
        {at(7, 22, 0, 0), u"今天 00:00"_s},
        {at(7, 21, 9, 30), u"昨天 09:30"_s},
        {at(7, 20, 18, 0), u"周一 18:00"_s}, // this week, Monday first
        {at(7, 19, 18, 0), u"7月19日 18:00"_s}, // last Sunday
        {at(3, 7, 18, 0), u"3月7日 18:00"_s},
        {at(1, 1, 0, 0), u"1月1日 00:00"_s},
        {at(12, 30, 18, 0, 0, 2025), u"2025年12月30日 18:00"_s},
    };
    for (const auto &c : cases)
        EXPECT_EQ(header(c.time), c.text) << c.text.toStdString();
}

TEST_F(ChatMessageTimeTest, OnAMondaySundayIsYesterdayAndSaturdayLastWeek)
{
    // On this Monday the 19th is both yesterday and part of last week, and yesterday must win. The
    // 18th has no such word and gets its date.
    clock->setNow(at(7, 20, 8, 0));
    EXPECT_EQ(header(at(7, 19, 21, 0)), u"昨天 21:00"_s);
    EXPECT_EQ(header(at(7, 18, 21, 0)), u"7月18日 21:00"_s);
}

TEST_F(ChatMessageTimeTest, AHeaderShowsOnlyMoreThanFiveWholeMinutesFromTheMessageBefore)
{
    // The gap is counted in whole minutes and in either direction: 359 s is 5 minutes and hides
    // the header, 360 s is 6 and shows it. Without a previous message it stays hidden unless
    // forced, and force wins even when both times are equal.
    const QDateTime earlier = at(7, 22, 9, 0);
    const struct {
        const char *name;
        QDateTime time;
        std::optional<QDateTime> previous;
        bool force;
        bool show;
    } cases[] = {
        {"5 min 59 s", earlier.addSecs(5 * 60 + 59), earlier, false, false},
        {"6 min", earlier.addSecs(6 * 60), earlier, false, true},
        {"6 min earlier", earlier, earlier.addSecs(6 * 60), false, true},
        {"5 min 59 s earlier", earlier, earlier.addSecs(5 * 60 + 59), false, false},
        {"no previous", earlier, std::nullopt, false, false},
        {"first of the list", earlier, earlier, true, true},
    };
    for (const auto &c : cases) {
        const ChatMessageTimeInfo info = formatChatMessageTime(S::current(), c.time, c.force, u"zh_CN"_s, c.previous);
        EXPECT_EQ(info.show, c.show) << c.name;
        // A hidden header must also have an empty text.
        EXPECT_EQ(info.text.isEmpty(), !c.show) << c.name;
    }
}

TEST_F(ChatMessageTimeTest, EnglishUsesItsOwnPatterns)
{
    ASSERT_TRUE(test::waitFor(S::load(UiLocale {u"en"_s, std::nullopt, u"US"_s})));
    // The helper still passes zh_CN, yet these two come out in English, because "Today" and "Mon"
    // are taken from the loaded texts. Month names follow the locale argument, hence the direct
    // calls below with en_US.
    EXPECT_EQ(header(at(7, 22, 14, 5)), u"Today 14:05"_s);
    EXPECT_EQ(header(at(7, 20, 18, 0)), u"Mon 18:00"_s);
    EXPECT_EQ(formatChatMessageTime(S::current(), at(3, 7, 18, 0), true, u"en_US"_s, std::nullopt).text,
              u"Mar 7 18:00"_s);
    EXPECT_EQ(formatChatMessageTime(S::current(), at(12, 30, 18, 0, 0, 2025), true, u"en_US"_s, std::nullopt).text,
              u"Dec 30, 2025 18:00"_s);
    // This fixture has no TearDown, so the test puts the Chinese texts back itself.
    ASSERT_TRUE(test::waitFor(S::load(UiLocale {u"zh"_s, std::nullopt, u"CN"_s})));
}

// Formats are kept between calls: each pattern and locale still gets its own
// words, in turn and on another thread.
TEST(DatePatternFormatTest, EachPatternAndLocaleKeepsItsOwnWords)
{
    const QDateTime saturday(QDate(2026, 3, 7), QTime(18, 5));
    // The order matters: one pattern changes locale back and forth, so a format kept under its
    // pattern alone would give the words of the wrong language.
    const struct {
        QString pattern;
        QString locale;
        QString text;
    } cases[] = {
        {u"EEEE"_s, u"en_US"_s, u"Saturday"_s}, {u"EEEE"_s, u"zh_CN"_s, u"星期六"_s},
        {u"EEEE"_s, u"en_US"_s, u"Saturday"_s}, {u"HH:mm"_s, u"en_US"_s, u"18:05"_s},
        {u"EEEE"_s, u"fr_FR"_s, u"samedi"_s},   {u"EEEE"_s, u"zh_CN"_s, u"星期六"_s},
    };
    // The second round starts with the formats left by the first.
    for (int round = 0; round < 2; ++round) {
        for (const auto &c : cases)
            EXPECT_EQ(formatIcuDatePattern(saturday, c.pattern, c.locale), c.text) << c.locale.toStdString();
    }
    QString other;
    // The thread is joined before the captured string is read, so the two threads do not touch it
    // at once. The check stays on the test's own thread.
    std::thread([&] { other = formatIcuDatePattern(saturday, u"EEEE"_s, u"fr_FR"_s); }).join();
    EXPECT_EQ(other, u"samedi"_s);
}

} // namespace
} // namespace nolk::test
