// The Vietnamese and Hong Kong catalogues through the accessor: their pinned
// texts come back exactly, vi_VN writes dates day first, zh_HK keeps the
// zh_CN order with Traditional words, and Chinese tags other than zh_HK reach
// no catalogue.

#include "app/generated/intl/message_keys.h"
#include "app/generated/intl/messages_all.h"
#include "app/generated/l10n/l10n.h"

#include "tests/support/coro_wait.h"
#include "tests/unit/localization/test_catalogue.h"

#include <QtCore/QLocale>

#include <gtest/gtest.h>

#include <functional>

using namespace Qt::StringLiterals;

namespace nolk {
namespace vi_vn_zh_hk_catalogue_test {

using test::pinnedTextsOf;
using test::templateOf;

// A key without a member in S, read through the lookup its getters use.
QString lookup(QStringView key, std::initializer_list<QString> args)
{
    // A key name is turned into its index first, and the index picks the text. The span only views
    // the list's strings, which live until the caller's full expression ends, so the result has to
    // be an owned QString. An empty list, as for navUploadFile, gives an empty span.
    return intl::lookupMessage({}, intl::messageKeyIndex(key), std::span<const QString>(args.begin(), args.size()));
}

// The text is held as a function rather than a string, so a row's lookup runs inside expectRows,
// under that row's trace. Many rows capture the accessor s by reference, so a row must not outlive
// the test body that holds s.
struct Row {
    const char *call;
    std::function<QString()> text;
    QString expected;
};

// Uses EXPECT, so one wrong text does not hide the rows after it, and the trace names the call
// that failed.
void expectRows(std::span<const Row> rows)
{
    for (const Row &row : rows) {
        SCOPED_TRACE(row.call);
        EXPECT_EQ(row.text(), row.expected);
    }
}

// The loaded locale and Qt's default QLocale belong to the whole process. Both are put back after
// a test, so that a Vietnamese or Hong Kong setting does not leak into whichever test runs next.
class ViHkCatalogueTest : public ::testing::Test {
protected:
    void SetUp() override { resetLocalizationForTesting(); }
    void TearDown() override
    {
        resetLocalizationForTesting();
        QLocale::setDefault(QLocale::c());
    }

    // A failed ASSERT here leaves only this helper, not the test that called it. The tests notice
    // a wrong locale by comparing defaultLocale() afterwards.
    static void load(const UiLocale &locale) { ASSERT_TRUE(test::waitFor(S::load(locale))); }

    // Needs load() to have run for the same locale, because the templates are read from whatever
    // is current. The pinned texts prove that chosen keys are exact, and the count below proves
    // that no key at all is missing.
    static void expectPinnedAndComplete(const QString &localeName)
    {
        ASSERT_EQ(intl::defaultLocale(), localeName);
        ASSERT_NE(intl::_findExact(localeName), nullptr);
        const auto pinned = pinnedTextsOf(localeName);
        // An empty pinned list would let the loop below pass without comparing anything.
        ASSERT_GT(pinned.size(), 0);
        for (const auto &text : pinned) {
            SCOPED_TRACE(text.key.toStdString());
            EXPECT_EQ(templateOf(intl::messageKeyIndex(text.key)), text.text);
        }
        // A key without a text of its own reads back as the marker <zh_CN>. Such keys are counted
        // rather than failed one by one, so an incomplete catalogue gives a single failure with
        // the total.
        int fallingBack = 0;
        for (int key = 0; key < intl::messageKeyCount(); ++key) {
            if (templateOf(key) == u"<zh_CN>"_s)
                ++fallingBack;
        }
        EXPECT_EQ(fallingBack, 0) << "keys that show the zh_CN text";
    }
};

TEST_F(ViHkCatalogueTest, VietnameseWritesDatesDayFirstAndKeepsItsFixedTexts)
{
    // The parts are language, script and region. With no script given, the tag becomes vi_VN,
    // which is the name checked on the next line.
    load(UiLocale {u"vi"_s, std::nullopt, u"VN"_s});
    expectPinnedAndComplete(u"vi_VN"_s);
    const S s = S::current();
    const QString notified = u"Gửi thông báo cho bạn khi Nolk trả lời xong, khi lịch trình sắp bắt đầu và khi "
                             "kho kiến thức có gợi ý mới."_s;
    // Callers pass year, month and day in that order in every locale; only the template may
    // reorder them. Numbers given as int come out without padding, while strings such as "05" keep
    // their zero.
    const Row rows[] = {
        {"calendarDateYmd(2025, 3, 7)",
         [] {
             return lookup(u"calendarDateYmd", {u"2025"_s, u"3"_s, u"7"_s});
         },
         u"7/3/2025"_s},
        {"messageCenterYearMonthDay(2025, 3, 7)", [&] { return s.messageCenterYearMonthDay(2025, 3, 7); },
         u"7/3/2025"_s},
        {"calendarMonthDay(3, 7)", [&] { return s.calendarMonthDay(3, 7); }, u"ngày 7 tháng 3"_s},
        {"messageCenterMonthDay(3, 7)", [&] { return s.messageCenterMonthDay(3, 7); }, u"ngày 7 tháng 3"_s},
        {"shellMonthDay(3, 7)", [&] { return s.shellMonthDay(3, 7); }, u"ngày 7 tháng 3"_s},
        {"meetingMonthDayTime(05, 03, 14:07)", [&] { return s.meetingMonthDayTime(u"05"_s, u"03"_s, u"14:07"_s); },
         u"03/05 14:07"_s},
        {"calendarYearMonth(2025, 3)",
         [] {
             return lookup(u"calendarYearMonth", {u"2025"_s, u"3"_s});
         },
         u"3/2025"_s},
        {"calendarTodoMonthDay(3, 7, 09:30)",
         [] {
             // The arguments are month, day and time, so 3, 7 and 09:30 read 7/3 09:30: the
             // template swaps the first two and leaves the time last.
             return lookup(u"calendarTodoMonthDay", {u"3"_s, u"7"_s, u"09:30"_s});
         },
         u"Việc cần làm · 7/3 09:30"_s},
        {"calendarRepeatMonthlyNthWeekday", [&] { return s.calendarRepeatMonthlyNthWeekday(u"hai"_s, u"Thứ Ba"_s); },
         u"Hàng tháng vào Thứ Ba thứ hai"_s},
        // the argument alone
        {"calendarRepeatCutoff", [] { return lookup(u"calendarRepeatCutoff", {u"31/12/2025"_s}); }, u"31/12/2025"_s},
        {"meetingReplaceSpeakerAll", [&] { return s.meetingReplaceSpeakerAll(u"Người nói 1"_s); }, u"Người nói 1"_s},
        {"settingsPlanBadge", [] { return lookup(u"settingsPlanBadge", {u"Pro"_s}); }, u"Pro"_s},
        // the argument left out
        {"settingsNotificationUsageSubtitle", [&] { return s.settingsNotificationUsageSubtitle(); }, notified},
        {"settingsNotificationUsageSubtitle(other name)",
         [] { return lookup(u"settingsNotificationUsageSubtitle", {u"Other"_s}); }, notified},
        {"shellBatteryStatusLine(any, 80%)",
         [] {
             // Of the two arguments only the second shows: the template has fixed words where the
             // first would stand, so "Đang sạc" is dropped and 80% follows "Pin".
             return lookup(u"shellBatteryStatusLine", {u"Đang sạc"_s, u"80%"_s});
         },
         u"Đã kết nối · Pin 80%"_s},
        {"meetingIdentityJudgedTitleWithCompany",
         [&] { return s.meetingIdentityJudgedTitleWithCompany(u"Acme"_s, u"kỹ sư"_s); },
         u"AI nhận diện bạn là kỹ sư tại Acme"_s},
        {"chatMessageFullDatePattern", [&] { return s.chatMessageFullDatePattern(); }, u"d MMM, y"_s},
        {"chatMessageMonthDayPattern", [&] { return s.chatMessageMonthDayPattern(); }, u"d MMM"_s},
        {"translationMeEnglish", [&] { return s.translationMeEnglish(); }, u"Tôi"_s},
        {"translationMeKorean", [&] { return s.translationMeKorean(); }, u"Tôi"_s},
        {"settingsLanguageVietnamese", [&] { return s.settingsLanguageVietnamese(); }, u"Tiếng Việt"_s},
        {"settingsLanguageTraditionalChineseHk", [&] { return s.settingsLanguageTraditionalChineseHk(); },
         u"繁體中文（香港）"_s},
    };
    expectRows(rows);
}

TEST_F(ViHkCatalogueTest, HongKongKeepsTheDefaultOrderInTraditionalWords)
{
    load(UiLocale {u"zh"_s, std::nullopt, u"HK"_s});
    expectPinnedAndComplete(u"zh_HK"_s);
    const S s = S::current();
    const Row rows[] = {
        {"calendarDateYmd(2025, 3, 7)",
         [] {
             // The same arguments as in the Vietnamese test, 2025, 3 and 7, here stay in the order
             // they are passed.
             return lookup(u"calendarDateYmd", {u"2025"_s, u"3"_s, u"7"_s});
         },
         u"2025年3月7日"_s},
        {"calendarMonthDay(3, 7)", [&] { return s.calendarMonthDay(3, 7); }, u"3月7日"_s},
        {"meetingMonthDayTime(05, 03, 14:07)", [&] { return s.meetingMonthDayTime(u"05"_s, u"03"_s, u"14:07"_s); },
         u"05 月 03 日 14:07"_s},
        {"calendarShareTitle", [] { return lookup(u"calendarShareTitle", {u"週會"_s}); }, u"分享「週會」"_s},
        {"chatMessageFullDatePattern", [&] { return s.chatMessageFullDatePattern(); }, u"y年M月d日"_s},
        {"chatMessageMonthDayPattern", [&] { return s.chatMessageMonthDayPattern(); }, u"M月d日"_s},
        {"translationMeJapanese", [&] { return s.translationMeJapanese(); }, u"自分"_s},
        {"translationYouKorean", [&] { return s.translationYouKorean(); }, u"상대"_s},
        // Hong Kong terms
        {"settingsMenuAccountSecurity", [&] { return s.settingsMenuAccountSecurity(); }, u"帳戶與安全"_s},
        {"navUploadFile", [] { return lookup(u"navUploadFile", {}); }, u"上傳檔案"_s},
        {"shellSettings", [&] { return s.shellSettings(); }, u"設定"_s},
        // the two names that stay Simplified in every catalogue
        {"settingsLanguageSimplifiedChinese", [&] { return s.settingsLanguageSimplifiedChinese(); }, u"简体中文"_s},
        {"translationLangChinese", [&] { return s.translationLangChinese(); }, u"简体中文"_s},
    };
    expectRows(rows);
}

// A catalogue is reached only by its exact tag. zh_Hant_HK shares language and region with zh_HK,
// and vi shares its language with vi_VN, yet both show the zh_CN texts.
TEST_F(ViHkCatalogueTest, OtherChineseTagsReachNoCatalogue)
{
    const struct {
        const char *name;
        UiLocale locale;
        // The expected tag joins the parts that are present with underscores and skips the absent
        // ones.
        QString tag;
    } cases[] = {
        {"zh_TW", UiLocale {u"zh"_s, std::nullopt, u"TW"_s}, u"zh_TW"_s},
        {"zh", UiLocale {u"zh"_s, std::nullopt, std::nullopt}, u"zh"_s},
        {"zh_Hant_HK", UiLocale {u"zh"_s, u"Hant"_s, u"HK"_s}, u"zh_Hant_HK"_s},
        {"vi", UiLocale {u"vi"_s, std::nullopt, std::nullopt}, u"vi"_s},
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(row.name);
        // The fixture resets only once per test, so each turn resets by hand; otherwise a row
        // could pass on state left by the row before.
        SetUp();
        load(row.locale);
        // The requested tag stays the current locale even though no catalogue answers to it, so
        // the tag alone does not tell which texts are shown.
        EXPECT_EQ(intl::defaultLocale(), row.tag);
        const S s = S::current();
        // 设置 is the Simplified form; the Hong Kong catalogue would give 設定, so this line tells the
        // two apart. The date below could not, since both write 3月7日.
        EXPECT_EQ(s.shellSettings(), u"设置"_s);
        EXPECT_EQ(s.calendarMonthDay(3, 7), u"3月7日"_s);
        EXPECT_EQ(templateOf(intl::messageKeyIndex(u"calendarShareTitle")), u"<zh_CN>"_s);
    }
}

} // namespace vi_vn_zh_hk_catalogue_test
} // namespace nolk
