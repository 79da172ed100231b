// The Filipino catalogue: its house rules fail the build on a fixture that
// breaks them, and its pinned texts, date orders and formatter edge cases come
// back exactly through the accessor.

#include "app/generated/intl/message_keys.h"
#include "app/generated/intl/messages_all.h"
#include "app/generated/l10n/l10n.h"
#include "app/services/settings/account_delete_confirmation.h"

#include "tests/support/coro_wait.h"
#include "tests/unit/localization/locale_catalogue_checks.h"

#include <QtCore/QLocale>
#include <QtCore/QVariant>

#include <gtest/gtest.h>

#include <functional>

using namespace Qt::StringLiterals;

namespace nolk {
namespace fil_ph_catalogue_test {

// The declared arguments fix the slots: demoMonthDay takes month and day, so {0} and {1} exist and
// {2} does not.
const QString kDefaults = uR"(demoLimit = "最多 10 个附件"
demoMonthDay(int month, int day) = "{0}月{1}日"
demoPrefix = "已识别："
demoTranscript = "转写失败"
)"_s;

// "Detected: " ends in a blank that the Chinese text lacks, so the fixture shows that the blank
// rule follows en_US.
const QString kEnglish = uR"(demoLimit = "Up to 10 attachments"
demoMonthDay = "{0}/{1}"
demoPrefix = "Detected: "
demoTranscript = "Transcript failed"
)"_s;

// A text equal to the English one, such as demoPrefix, still passes; the rules do not demand a
// different wording.
const QString kFilipino = uR"(demoLimit = "Hanggang 10 attachment"
demoMonthDay = "{0}/{1}"
demoPrefix = "Detected: "
demoTranscript = "Hindi nagawa ang transcript"
)"_s;

// The pin guards the order of the slots. "{1}/{0}" uses valid slots and would pass the slot check,
// so this exact text is what catches the day before the month.
const QString kPinned = u"demoMonthDay = \"{0}/{1}\"\n"_s;

// Each call starts again from kFilipino, so cases do not affect one another. A `from` that does
// not occur leaves the text untouched, and a case expecting an error would then fail.
QList<std::pair<QString, QString>> filipinoData(const QString &from, const QString &to)
{
    return {{u"zh_CN/demo.txt"_s, kDefaults},
            {u"en_US/demo.txt"_s, kEnglish},
            {u"fil_PH/demo.txt"_s, QString(kFilipino).replace(from, to)},
            {u"fil_PH.pinned"_s, kPinned}};
}

TEST(FilPhConventions, FailTheBuildOnTextsThatBreakThem)
{
    // The longer search strings include the key name, which keeps the change to demoMonthDay.
    // "Natukoy:" differs from "Detected: " in both word and blank, yet the blank is what the error
    // names. For demoTranscript just a part of the message is compared.
    test::expectConventionCases({
        {"texts that keep the rules", filipinoData({}, {}), {}},
        {"figure written as a word", filipinoData(u"Hanggang 10"_s, u"Hanggang sampung"_s),
         u"demoLimit drops the figure 10 of the en_US text"_s},
        {"prefix without its trailing blank", filipinoData(u"\"Detected: \""_s, u"\"Natukoy:\""_s),
         u"demoPrefix must begin and end with a blank exactly where the en_US text does"_s},
        {"another word for a transcript", filipinoData(u"ang transcript"_s, u"ang pagsasatitik"_s),
         u"demoTranscript names"_s},
        {"day before the month", filipinoData(u"demoMonthDay = \"{0}/{1}\""_s, u"demoMonthDay = \"{1}/{0}\""_s),
         u"demoMonthDay must read \"{0}/{1}\""_s},
        {"slot the key does not have", filipinoData(u"demoMonthDay = \"{0}/{1}\""_s, u"demoMonthDay = \"{0}/{2}\""_s),
         u"demoMonthDay has no argument {2}"_s},
    });
}

// Loads the language afresh for each test and clears it afterwards, so the tests do not depend on
// their order.
class FilPhCatalogueTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        resetLocalizationForTesting();
        // The language code has three letters here and the region is passed apart; together they
        // have to lead to the table named fil_PH.
        ASSERT_TRUE(test::waitFor(S::load(UiLocale {u"fil"_s, std::nullopt, u"PH"_s})));
        // An exact match is demanded, so a table of another locale cannot stand in.
        ASSERT_NE(intl::_findExact(u"fil_PH"_s), nullptr);
    }
    void TearDown() override
    {
        resetLocalizationForTesting();
        QLocale::setDefault(QLocale::c());
    }
};

TEST_F(FilPhCatalogueTest, PinnedTextsReadBackThroughTheAccessor)
{
    const auto pinned = test::pinnedTextsOf(u"fil_PH"_s);
    // More than 40 entries are required, so a list cut short fails rather than comparing too
    // little.
    ASSERT_GT(pinned.size(), 40);
    for (const auto &text : pinned) {
        SCOPED_TRACE(text.key.toStdString());
        const int key = intl::messageKeyIndex(text.key);
        ASSERT_GE(key, 0);
        EXPECT_EQ(test::templateOf(key), text.text);
    }
}

TEST_F(FilPhCatalogueTest, FormattersPlaceMonthFirstAndNumbersAsPlainText)
{
    // Read after SetUp has loaded the language; the lambdas refer to this object, so it must
    // outlive the loop.
    const S s = S::current();
    struct Row {
        const char *call;
        std::function<QString()> text;
        QString expected;
    };
    // Month stays before day, and in the full date the year moves to the end: (2024, 12, 5) gives
    // 12/5/2024. meetingDeletedCount gives the same wording for 1 and 3. The upgrade and downgrade
    // actions are phrases placed into the confirm title, so their case has to fit the middle of a
    // sentence: "mag-upgrade sa Pro" follows "Malapit nang".
    const Row rows[] = {
        {"calendarMonthDay(3, 7)", [&] { return s.calendarMonthDay(3, 7); }, u"3/7"_s},
        {"messageCenterMonthDay(3, 7)", [&] { return s.messageCenterMonthDay(3, 7); }, u"3/7"_s},
        {"shellMonthDay(12, 25)", [&] { return s.shellMonthDay(12, 25); }, u"12/25"_s},
        {"messageCenterYearMonthDay(2024, 12, 5)", [&] { return s.messageCenterYearMonthDay(2024, 12, 5); },
         u"12/5/2024"_s},
        {"calendarDurationHours(1.5)", [&] { return s.calendarDurationHours(QVariant(1.5)); }, u"1.5 oras"_s},
        {"billingOrderPointsWithAmount(12,000)", [&] { return s.billingOrderPointsWithAmount(u"12,000"_s); },
         u"Kredito · 12,000"_s},
        {"meetingDeletedCount(1)", [&] { return s.meetingDeletedCount(1); }, u"1 recording ang nabura"_s},
        {"meetingDeletedCount(3)", [&] { return s.meetingDeletedCount(3); }, u"3 recording ang nabura"_s},
        {"meetingRecordMaxDurationMessage(6 oras)",
         [&] { return s.meetingRecordMaxDurationMessage(s.archiveDurationHours(6)); },
         u"Naabot mo na ang maximum na haba ng recording na 6 oras. Piliin kung ano ang gagawin sa recording na "
         "ito."_s},
        {"m16PlanChangeConfirmTitle(upgrade)",
         [&] { return s.m16PlanChangeConfirmTitle(s.m16PlanChangeUpgradeAction(u"Pro"_s)); },
         u"Malapit nang mag-upgrade sa Pro"_s},
        {"m16PlanChangeConfirmTitle(downgrade)",
         [&] { return s.m16PlanChangeConfirmTitle(s.m16PlanChangeDowngradeAction(u"Plus"_s)); },
         u"Malapit nang lumipat sa Plus"_s},
        {"meetingIdentityJudgedTitleWithCompany(Acme, Engineer)",
         [&] { return s.meetingIdentityJudgedTitleWithCompany(u"Acme"_s, u"Engineer"_s); },
         u"Nakikita ka ng AI bilang Engineer sa Acme"_s},
        {"authCodeSentTo", [&] { return s.authCodeSentTo(u"138 0000 0000"_s); },
         u"Nagpadala kami ng code sa +86 138 0000 0000"_s},
        {"authMagicWaitingMessage", [&] { return s.authMagicWaitingMessage(u"a@b.co"_s); },
         u"Nagpadala kami ng link ng pag-login sa a@b.co.\nBuksan ang link sa device na ito para magpatuloy."_s},
        {"calendarDoneWithCount(0)", [&] { return s.calendarDoneWithCount(0); }, u"Tapos na (0/10)"_s},
        {"meetingHotwordPosition(2, 9)", [&] { return s.meetingHotwordPosition(2, 9); }, u"2/9"_s},
        {"subscriptionPricePerCycle",
         [&] { return s.subscriptionPricePerCycle(u"$99.00"_s, s.subscriptionCycleShortYear()); }, u"$99.00 / taon"_s},
        {"chatMessageDateWithTime", [&] { return s.chatMessageDateWithTime(u"Ene 5, 2025"_s, u"09:30"_s); },
         u"Ene 5, 2025 09:30"_s},
        {"otpA11yProgress(2)", [&] { return s.otpA11yProgress(2); }, u"Verification code, 2 sa 6 digit ang nailagay"_s},
        {"meetingTranslationDetectedPrefix + name",
         [&] { return QString(s.meetingTranslationDetectedPrefix() + u"English"_s); }, u"Detected: English"_s},
        {"m16PerYear after a price", [&] { return QString(u"$99.00"_s + s.m16PerYear()); }, u"$99.00/taon"_s},
        {"onboardingVoiceSelfLabel", [&] { return s.onboardingVoiceSelfLabel(); }, u"Ako"_s},
        {"settingsLanguageFilipino", [&] { return s.settingsLanguageFilipino(); }, u"Filipino"_s},
        {"settingsThemeRimbask", [&] { return s.settingsThemeRimbask(); }, u"Rimbask"_s},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.call);
        EXPECT_EQ(row.text(), row.expected);
    }
}

TEST_F(FilPhCatalogueTest, DeletionPhraseConfirmsOnlyAsWritten)
{
    const QString phrase = S::current().settingsSecurityDeletePhrase();
    // Ties the rows to the loaded phrase; were it changed, the refused rows would pass without
    // proving anything.
    ASSERT_EQ(phrase, u"Burahin ang account ko"_s);
    struct Row {
        const char *typed;
        bool confirms;
    };
    // Outer blanks are forgiven: " Burahin ang account ko  " confirms, while a lower-case b or a
    // doubled inner blank does not. The Spanish phrase is refused too, so a deletion phrase counts
    // only in the language it is compared with.
    const Row rows[] = {
        {"Burahin ang account ko", true},  {" Burahin ang account ko  ", true},
        {"burahin ang account ko", false}, {"Burahin ang  account ko", false},
        {"删除我的账户", false},           {"Eliminar mi cuenta", false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.typed);
        EXPECT_EQ(isDeletePhraseTyped(QString::fromUtf8(row.typed), phrase), row.confirms);
    }
}

} // namespace fil_ph_catalogue_test
} // namespace nolk
