// The English catalogue through the accessor: its pinned texts come back
// exactly, its formatters place numbers as plain text without choosing a
// singular, and its date patterns format dates. The tests on the built table
// skip while en_US has no data.

#include "app/generated/intl/message_keys.h"
#include "app/generated/intl/messages_all.h"
#include "app/generated/l10n/l10n.h"

#include "tests/support/coro_wait.h"
#include "tests/unit/localization/test_catalogue.h"
#include "tools/l10n_gen/l10n_catalogue_reader.h"

#include <QtCore/QLocale>
#include <QtCore/QVariant>

#include <gtest/gtest.h>

#include <unicode/gregocal.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <functional>
#include <memory>

using namespace Qt::StringLiterals;

namespace nolk {
namespace en_us_catalogue_test {

QList<l10n_gen::Message> pinnedTexts()
{
    return test::pinnedTextsOf(u"en_US"_s);
}

using test::templateOf;

// Formats noon UTC of one civil date with an ICU pattern in the en_US locale. `month` counts from
// 1: the pattern "MMM d, y" with 2025, 1, 5 gives "Jan 5, 2025".
QString formatDate(const QString &pattern, int year, int month, int day)
{
    // One status runs through the ICU calls: a call that finds a failure already in it does
    // nothing, so a later check still sees the first error.
    UErrorCode status = U_ZERO_ERROR;
    // QString and UnicodeString both store UTF-16, so the buffer is passed without conversion,
    // with its length in code units rather than in characters.
    icu::SimpleDateFormat format(
        icu::UnicodeString(reinterpret_cast<const UChar *>(pattern.utf16()), int32_t(pattern.size())),
        icu::Locale("en_US"), status);
    EXPECT_TRUE(U_SUCCESS(status)) << u_errorName(status);
    // createTimeZone hands over ownership, so the pointer is held here; the formatter and the
    // calendar below take copies. Both need the same zone: left on the machine's own zone, the
    // formatter could print noon UTC as the next day, for example at UTC+13.
    std::unique_ptr<icu::TimeZone> utc(icu::TimeZone::createTimeZone("UTC"));
    format.setTimeZone(*utc);
    icu::GregorianCalendar calendar(*utc, status);
    // ICU numbers months from 0, so January goes in as 0 and November as 10.
    calendar.set(year, month - 1, day, 12, 0, 0);
    const UDate date = calendar.getTime(status);
    icu::UnicodeString result;
    format.format(date, result);
    EXPECT_TRUE(U_SUCCESS(status)) << u_errorName(status);
    // The explicit length is needed because getBuffer does not promise a terminating zero, and
    // QString copies the characters before `result` is destroyed.
    return QString(reinterpret_cast<const QChar *>(result.getBuffer()), result.length());
}

// The loaded language and Qt's default locale outlive a single test, so the fixture clears the
// first before and after, and puts the second back to C at the end. Tests load English themselves,
// because one of them must install its own table first.
class EnUsCatalogueTest : public ::testing::Test {
protected:
    void SetUp() override { resetLocalizationForTesting(); }
    void TearDown() override
    {
        resetLocalizationForTesting();
        QLocale::setDefault(QLocale::c());
    }

    // ASSERT_TRUE works only in a function returning void and leaves just this helper; the calling
    // test goes on with the failure recorded.
    static void loadEnglish() { ASSERT_TRUE(test::waitFor(S::load(UiLocale {u"en"_s, std::nullopt, u"US"_s}))); }
    static bool hasBuiltTable() { return intl::_findExact(u"en_US"_s) != nullptr; }

    // The formatter rows, each with 0, 1, 2 and 1.5 where its argument takes them.
    static void expectPlainNumbers()
    {
        const S s = S::current();
        // The text is a function, so the accessor is called inside the row's trace and a failure
        // there names the call.
        struct Row {
            const char *call;
            std::function<QString()> text;
            QString expected;
        };
        // The count does not change the wording: 1 gives "Resets in 1 days" like 0 and 2, and 1000
        // comes without a thousands separator. The QVariant argument lets one method take both 1
        // and 1.5 and keep the fraction.
        const Row rows[] = {
            {"billingResetInDays(0)", [&] { return s.billingResetInDays(0); }, u"Resets in 0 days"_s},
            {"billingResetInDays(1)", [&] { return s.billingResetInDays(1); }, u"Resets in 1 days"_s},
            {"billingResetInDays(2)", [&] { return s.billingResetInDays(2); }, u"Resets in 2 days"_s},
            {"billingResetInDays(1000)", [&] { return s.billingResetInDays(1000); }, u"Resets in 1000 days"_s},
            {"calendarDurationHours(0)", [&] { return s.calendarDurationHours(QVariant(0)); }, u"0 hr"_s},
            {"calendarDurationHours(1)", [&] { return s.calendarDurationHours(QVariant(1)); }, u"1 hr"_s},
            {"calendarDurationHours(2)", [&] { return s.calendarDurationHours(QVariant(2)); }, u"2 hr"_s},
            {"calendarDurationHours(1.5)", [&] { return s.calendarDurationHours(QVariant(1.5)); }, u"1.5 hr"_s},
            {"archiveDurationHours(0)", [&] { return s.archiveDurationHours(0); }, u"0 h"_s},
            {"archiveDurationHours(1)", [&] { return s.archiveDurationHours(1); }, u"1 h"_s},
            {"calendarRemindHoursBefore(1)", [&] { return s.calendarRemindHoursBefore(1); }, u"1 hr before"_s},
            {"calendarRemindHoursBefore(2)", [&] { return s.calendarRemindHoursBefore(2); }, u"2 hr before"_s},
            {"m16TrialDays(1)", [&] { return s.m16TrialDays(1); }, u"1-day free trial"_s},
            {"shellMinutesAgo(1)", [&] { return s.shellMinutesAgo(1); }, u"1 min ago"_s},
            {"m16CreditsUsageMeta(0)", [&] { return s.m16CreditsUsageMeta(0); },
             u"0% of this month's plan allowance used"_s},
            {"settingsTranscriptionUploadProgress(2)", [&] { return s.settingsTranscriptionUploadProgress(2); },
             u"Uploading 2%"_s},
            {"subscriptionHoursMeta(1.5, 2)", [&] { return s.subscriptionHoursMeta(u"1.5"_s, u"2"_s); },
             u"1.5/2 hours"_s},
            // fixed arguments the accessor passes itself
            {"meetingDeleteTitle()", [&] { return s.meetingDeleteTitle(); }, u"Delete 1 recordings?"_s},
            {"chatMaxFiles()", [&] { return s.chatMaxFiles(); }, u"Up to 10 files"_s},
            {"chatMaxImages()", [&] { return s.chatMaxImages(); }, u"Up to 10 images"_s},
            {"meetingHotwordCost()", [&] { return s.meetingHotwordCost(); },
             u"Extraction uses points, about 10 per run"_s},
            {"otpA11yProgress(2)", [&] { return s.otpA11yProgress(2); }, u"Verification code, 2 of 6 digits entered"_s},
            // the role before the company
            {"meetingIdentityJudgedTitleWithCompany(Acme, Engineer)",
             [&] { return s.meetingIdentityJudgedTitleWithCompany(u"Acme"_s, u"Engineer"_s); },
             u"AI sees you as Engineer at Acme"_s},
            {"authMagicWaitingMessage", [&] { return s.authMagicWaitingMessage(u"a@b.co"_s); },
             u"We sent a sign-in link to a@b.co.\nOpen the link on this device to continue."_s},
        };
        for (const Row &row : rows) {
            SCOPED_TRACE(row.call);
            EXPECT_EQ(row.text(), row.expected);
        }
        // Keys without a member, read through the same lookup: month/day/year and year first.
        const QString ymd[] = {u"2025"_s, u"1"_s, u"5"_s};
        // Both keys get year, month, day in that order; the template decides what is shown first,
        // hence 1/5/2025 here and 2025/1/5 below.
        EXPECT_EQ(intl::lookupMessage({}, intl::messageKeyIndex(u"calendarDateYmd"), ymd), u"1/5/2025"_s);
        EXPECT_EQ(intl::lookupMessage({}, intl::messageKeyIndex(u"messageCenterYearMonthDay"), ymd), u"2025/1/5"_s);
        EXPECT_EQ(intl::lookupMessage({}, intl::messageKeyIndex(u"calendarYearMonth"),
                                      std::span<const QString>(ymd).first(2)),
                  u"1/2025"_s);
    }
};

TEST_F(EnUsCatalogueTest, PinnedTextsReadBackThroughTheAccessor)
{
    loadEnglish();
    // GTEST_SKIP returns from the function it stands in, so it has to be in the test body and not
    // in a helper.
    if (!hasBuiltTable())
        GTEST_SKIP() << "en_US has no data yet";
    ASSERT_EQ(intl::defaultLocale(), u"en_US"_s);
    const auto pinned = pinnedTexts();
    // An empty list would let the loop pass without comparing anything.
    ASSERT_GT(pinned.size(), 0);
    for (const auto &text : pinned) {
        SCOPED_TRACE(text.key.toStdString());
        const int key = intl::messageKeyIndex(text.key);
        // A negative index means an unknown key, so it must stop the test before templateOf uses
        // it.
        ASSERT_GE(key, 0);
        EXPECT_EQ(test::templateOf(key), text.text);
    }
    // A few through their members, as screens read them.
    const S s = S::current();
    EXPECT_EQ(s.settingsSecurityDeletePhrase(), u"Delete my account"_s);
    EXPECT_EQ(s.meetingMindMap(), u"Mind map"_s);
    EXPECT_EQ(s.onboardingExtractionMeetingSuffix(), u" meeting"_s);
    EXPECT_EQ(s.chatMessageFullDatePattern(), u"MMM d, y"_s);
}

TEST_F(EnUsCatalogueTest, BuiltTableHasEveryKey)
{
    loadEnglish();
    const intl::MessageLookup *english = intl::_findExact(u"en_US"_s);
    if (!english)
        GTEST_SKIP() << "en_US has no data yet";
    for (int key = 0; key < intl::messageKeyCount(); ++key) {
        SCOPED_TRACE(intl::messageKeyName(key).toStdString());
        // `<zh_CN>` in place of a template marks a key with no English text. EXPECT lets the loop
        // run on, so one run names the missing keys together.
        EXPECT_NE(test::templateOf(key), u"<zh_CN>"_s);
    }
}

TEST_F(EnUsCatalogueTest, BuiltFormattersPlaceNumbersAsPlainText)
{
    loadEnglish();
    if (!hasBuiltTable())
        GTEST_SKIP() << "en_US has no data yet";
    expectPlainNumbers();
}

// The same rows on a table made of the pinned templates alone, so that the
// formatting is checked before the English data is complete.
TEST_F(EnUsCatalogueTest, PinnedFormattersPlaceNumbersAsPlainText)
{
    QList<std::pair<QString, QString>> texts;
    for (const auto &text : pinnedTexts())
        texts.append({text.key, text.text});
    const test::TestCatalogue pinned(u"en_US"_s, texts);
    // Installed before the load, so that the rows read the pinned templates.
    intl::setCompiledCatalogueForTesting(u"en_US"_s, pinned.compiled());
    loadEnglish();
    expectPlainNumbers();
    // The rows use only EXPECT, so a wrong text does not end the test early and this removal is
    // still reached. Passing null takes the table out while `pinned` is alive.
    intl::setCompiledCatalogueForTesting(u"en_US"_s, nullptr);
}

// The patterns come straight from the pinned list, so no language is loaded. A key missing from
// the list leaves its pattern empty, and the comparison below then fails.
TEST_F(EnUsCatalogueTest, PinnedDatePatternsFormatEnglishDates)
{
    QString full;
    QString monthDay;
    for (const auto &text : pinnedTexts()) {
        if (text.key == u"chatMessageFullDatePattern")
            full = text.text;
        else if (text.key == u"chatMessageMonthDayPattern")
            monthDay = text.text;
    }
    EXPECT_EQ(formatDate(full, 2025, 1, 5), u"Jan 5, 2025"_s);
    EXPECT_EQ(formatDate(monthDay, 2026, 11, 23), u"Nov 23"_s);
}

} // namespace en_us_catalogue_test
} // namespace nolk
