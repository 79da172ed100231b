// The Indonesian catalogue: its pinned texts and templates read back through
// the accessor, the formatters put the day first and the role before the
// company, the plan quotas split into their benefit lines, and the build
// checks of its writing rules fail on a fixture per rule.

#include "app/generated/intl/message_keys.h"
#include "app/generated/intl/messages_all.h"
#include "app/generated/l10n/l10n.h"
#include "app/services/billing/plan_cta.h"
#include "app/services/settings/account_delete_confirmation.h"

#include "tests/support/coro_wait.h"
#include "tests/unit/localization/test_catalogue.h"
#include "tools/l10n_gen/l10n_conventions.h"

#include <QtCore/QLocale>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace nolk {
namespace id_id_catalogue_test {

class IdIdCatalogueTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        resetLocalizationForTesting();
        ASSERT_TRUE(test::waitFor(S::load(UiLocale {u"id"_s, std::nullopt, u"ID"_s})));
        // Shows that the load took effect: the locale now in use is id_ID itself and not another
        // one.
        ASSERT_EQ(intl::defaultLocale(), u"id_ID"_s);
    }
    // Runs even after a failed SetUp, so a half-done load is cleared as well.
    void TearDown() override
    {
        resetLocalizationForTesting();
        QLocale::setDefault(QLocale::c());
    }
};

TEST_F(IdIdCatalogueTest, PinnedTextsReadBackThroughTheAccessor)
{
    // The helper returns a count, and requiring more than 0 keeps an empty pinned list from
    // passing unnoticed.
    EXPECT_GT(test::expectPinnedTextsReadBack(u"id_ID"_s), 0);
}

TEST_F(IdIdCatalogueTest, EveryKeyHasItsOwnText)
{
    test::expectEveryKeyAnswered();
}

// Arguments go in by the fixed order of the accessor and the template rearranges them: ordinal
// before weekday goes in, "Selasa ke-2" comes out, and (2026, 7, 31) becomes 31/7/2026. Numbers
// are not padded, so day 1 stays "1", while a time given as text keeps its 09:05.
TEST_F(IdIdCatalogueTest, FormattersPutTheirArgumentsWhereIndonesianDoes)
{
    const S s = S::current();
    // Here the texts are plain strings, worked out while the array is built; the traces in the
    // loop cover the comparison alone.
    const struct {
        const char *call;
        QString text;
        QString expected;
    } rows[] = {
        {"shellMonthDay(7, 31)", s.shellMonthDay(7, 31), u"31/7"_s},
        {"shellMonthDay(3, 7)", s.shellMonthDay(3, 7), u"7/3"_s},
        {"calendarMonthDay(12, 1)", s.calendarMonthDay(12, 1), u"1/12"_s},
        {"messageCenterYearMonthDay(2026, 7, 31)", s.messageCenterYearMonthDay(2026, 7, 31), u"31/7/2026"_s},
        {"messageCenterYearMonthDay(2026, 1, 5)", s.messageCenterYearMonthDay(2026, 1, 5), u"5/1/2026"_s},
        {"meetingMonthDayTime(7, 31, 09:05)", s.meetingMonthDayTime(u"7"_s, u"31"_s, u"09:05"_s), u"31/7 09:05"_s},
        {"calendarRepeatMonthlyNthWeekday(2nd, Tuesday)",
         s.calendarRepeatMonthlyNthWeekday(s.calendarOrdinal2(), s.calendarWeekdayTue()),
         u"Bulanan pada Selasa ke-2"_s},
        {"meetingIdentityJudgedTitleWithCompany(Acme, insinyur)",
         s.meetingIdentityJudgedTitleWithCompany(u"Acme"_s, u"insinyur"_s),
         u"AI melihat Anda sebagai insinyur di Acme"_s},
        {"settingsNotificationUsageSubtitle()", s.settingsNotificationUsageSubtitle(),
         u"Kami mengirim notifikasi saat Nolk selesai membalas, jadwal akan dimulai, atau basis pengetahuan punya "
         u"saran "
         "baru."_s},
        {"otpA11yProgress(3)", s.otpA11yProgress(3), u"Kode verifikasi, 3 dari 6 digit terisi"_s},
        {"calendarDoneWithCount(3)", s.calendarDoneWithCount(3), u"Selesai (3/10)"_s},
        {"billingResetInDays(1)", s.billingResetInDays(1), u"Reset dalam 1 hari"_s},
        {"archiveDurationHoursMinutes(1, 5)", s.archiveDurationHoursMinutes(1, 5), u"1 jam 5 mnt"_s},
        {"chatFileExceedsSizeLimit(a.pdf, 50)", s.chatFileExceedsSizeLimit(u"a.pdf"_s, 50), u"a.pdf melebihi 50MB"_s},
        {"chatMaxFiles()", s.chatMaxFiles(), u"Maksimal 10 file"_s},
        {"m16PlanChangeConfirmTitle(upgrade to Max)",
         s.m16PlanChangeConfirmTitle(s.m16PlanChangeUpgradeAction(u"Max"_s)), u"Akan meningkatkan ke Max"_s},
        {"authMagicWaitingMessage(a@b.co)", s.authMagicWaitingMessage(u"a@b.co"_s),
         u"Kami mengirim tautan masuk ke a@b.co.\nBuka tautan di perangkat ini untuk melanjutkan."_s},
        {"subscriptionInvoiceLabeledValue(NPWP, 1)", s.subscriptionInvoiceLabeledValue(u"NPWP"_s, u"1"_s),
         u"NPWP: 1"_s},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.call);
        EXPECT_EQ(row.text, row.expected);
    }
    // Keys without a member, read through the same lookup: day first.
    const QString ymd[] = {u"2026"_s, u"7"_s, u"31"_s};
    // The key's index replaces the member call; ymd stays year, month, day, and the template
    // reverses it.
    EXPECT_EQ(intl::lookupMessage({}, intl::messageKeyIndex(u"calendarDateYmd"), ymd), u"31/7/2026"_s);
    EXPECT_EQ(
        intl::lookupMessage({}, intl::messageKeyIndex(u"calendarYearMonth"), std::span<const QString>(ymd).first(2)),
        u"7/2026"_s);
}

TEST_F(IdIdCatalogueTest, JoinedPiecesCarryTheirOwnBlanks)
{
    const S s = S::current();
    const QString line = s.authConsentAgreePrefix() + s.authProtocolTerms() + s.authConsentComma()
        + s.authProtocolPrivacy() + s.authConsentAnd() + s.authProtocolBiometric();
    EXPECT_EQ(line,
              u"Saya telah membaca dan menyetujui Ketentuan layanan, Kebijakan privasi dan Kebijakan data biometrik"_s);
    // A doubled blank would mean that two neighbouring pieces both bring one.
    EXPECT_FALSE(line.contains(u"  "));
    // The comma must follow the name directly; its blank comes after it.
    EXPECT_TRUE(line.contains(s.authProtocolTerms() + u','));
    EXPECT_EQ(s.authConsentComma(), u", "_s);
    EXPECT_EQ(s.meetingTranslationDetectedPrefix(), u"Terdeteksi: "_s);
    EXPECT_EQ(s.meetingViewpointStanceSeparator(), u", "_s);
    EXPECT_TRUE(s.onboardingExtractionMeetingSuffix().startsWith(u' '));
    // The quotation marks are split over two texts: the prefix ends with the opening one and the
    // suffix begins with the closing one, so the phrase fits between them without quotes of its
    // own. back() and front() need texts that are not empty.
    EXPECT_EQ(s.settingsSecurityDeleteInstructionPrefix().back(), u'«');
    EXPECT_EQ(s.settingsSecurityDeleteInstructionSuffix().front(), u'»');
}

// The phrase comes from the loaded language, and the input is matched after trimming its ends.
// Case counts, as the lower-case input shows.
TEST_F(IdIdCatalogueTest, TheTypedDeletionPhraseIsTheIndonesianOne)
{
    const QString phrase = S::current().settingsSecurityDeletePhrase();
    EXPECT_TRUE(isDeletePhraseTyped(u"  Hapus akun saya "_s, phrase));
    EXPECT_FALSE(isDeletePhraseTyped(u"删除我的账户"_s, phrase));
    EXPECT_FALSE(isDeletePhraseTyped(u"hapus akun saya"_s, phrase));
}

TEST_F(IdIdCatalogueTest, QuotasSplitIntoBenefitLines)
{
    const S s = S::current();
    // The plus plan is compared in full, so an added, lost or moved line fails. Thousands carry a
    // dot, as Indonesian writes them: 3.000 is three thousand.
    EXPECT_EQ(planBenefitLines(s, BillingPlanCode::plus),
              (QStringList {u"10 jam rekaman / bulan"_s, u"3.000 kredit"_s, u"2GB ruang cloud"_s,
                            u"Memori 10 ribu karakter"_s, u"Model Nolk High"_s}));
    // first(3) needs a list of at least three lines; what follows them is left unchecked for this
    // plan and for max.
    EXPECT_EQ(planBenefitLines(s, BillingPlanCode::pro).first(3),
              (QStringList {u"20 jam rekaman / bulan"_s, u"10.000 kredit"_s, u"10GB ruang cloud"_s}));
    EXPECT_EQ(planBenefitLines(s, BillingPlanCode::max).first(3),
              (QStringList {u"45 jam rekaman / bulan"_s, u"20.000 kredit"_s, u"30GB ruang cloud"_s}));
}

// Runs without the fixture class, since the checker gets its text directly and no language has to
// be loaded.
TEST(IdIdConventions, EachRuleFailsOnItsFixture)
{
    // The first row also holds "tanda", which contains "anda" in lower case and must still pass,
    // so the rule has to look at whole words. Full capitals are refused even in "AKUN ANDA". The
    // middle dot rule looks at the letter after " · ": "Semua" passes, "semua" does not.
    const struct {
        const char *name;
        QString text;
        QString error; // part of the error; empty: the text passes
    } rows[] = {
        {"formal address", u"Masukkan nama Anda, lalu tanda tangani."_s, {}},
        {"lower-case anda", u"Masukkan nama anda."_s, u"the user is \"Anda\", capitalised"_s},
        {"upper-case ANDA", u"AKUN ANDA"_s, u"the user is \"Anda\", capitalised"_s},
        {"the familiar form", u"Masukkan nama kamu."_s, u"the familiar form"_s},
        {"three full stops", u"Memuat..."_s, u"the ellipsis is \"…\""_s},
        {"capital after the middle dot", u"Pemakaian maksimal · Semua model terbuka"_s, {}},
        {"lower case after the middle dot", u"Pemakaian maksimal · semua model terbuka"_s,
         u"a part after \" · \" begins in lower case"_s},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        // The check function itself is passed in, so the Indonesian rules run on one text under
        // the key demoText.
        const QStringList errors = test::conventionErrors(l10n_gen::checkIdIdConventions, u"demoText"_s, row.text);
        if (row.error.isEmpty()) {
            EXPECT_TRUE(errors.isEmpty()) << errors.join(u'\n').toStdString();
        } else {
            // Exactly one error: none would make first() invalid, and a second would mean that the
            // text breaks a rule besides the one it is meant for.
            ASSERT_EQ(errors.size(), 1) << errors.join(u'\n').toStdString();
            EXPECT_TRUE(errors.first().contains(row.error)) << errors.first().toStdString();
            // The message has to lead to its source, with file, line and key in front of the rule.
            EXPECT_TRUE(errors.first().startsWith(u"fixture.txt:1: demoText breaks a rule of its locale"_s));
        }
    }
}

} // namespace id_id_catalogue_test
} // namespace nolk
