// The Spanish (Mexico) catalogue: its house rules fail the build on a fixture
// that breaks them, and its pinned texts, date orders and formatter edge cases
// come back exactly through the accessor.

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
namespace es_mx_catalogue_test {

// demoFiles(int count) declares the key's single argument, so {0} is the one slot its translations
// may use. "与" has no blanks around it; the blank rule measures against en_US, not against this
// text.
const QString kDefaults = uR"(demoFiles(int count) = "最多 {0} 个文件"
demoJoiner = "与"
demoLimit = "最多 10 个附件"
demoMeetingEnded = "会议已结束"
demoProduct = "打开 Nolk"
demoQuestion = "删除吗？"
demoTaxHint = "15 或 18 位税号"
)"_s;

// The reference that the figure and blank rules compare with: the 10 in demoLimit, the blanks
// around "and".
const QString kEnglish = uR"(demoFiles = "Up to {0} files"
demoJoiner = " and "
demoLimit = "Up to 10 attachments"
demoMeetingEnded = "Meeting ended"
demoProduct = "Open Nolk"
demoQuestion = "Delete it?"
demoTaxHint = "15- or 18-digit tax ID"
)"_s;

// Keeps the rules as it stands, so each failing case can alter one text and expect one message.
const QString kSpanish = uR"(demoFiles = "Hasta {0} archivos"
demoJoiner = " y "
demoLimit = "Hasta 10 adjuntos"
demoMeetingEnded = "La reunión terminó"
demoProduct = "Abrir Nolk"
demoQuestion = "¿Eliminarlo?"
demoTaxHint = "RFC"
)"_s;

// A pinned key must read exactly like this. demoTaxHint is the one key pinned here, so changes to
// the other texts have to be caught by the rules themselves.
const QString kPinned = u"demoTaxHint = \"RFC\"\n"_s;

// Builds the set of source files in memory, with `from` replaced by `to` in the Spanish one.
// `from` has to occur there: otherwise the fixture stays correct and a case that expects an error
// fails. Two empty arguments change nothing.
QList<std::pair<QString, QString>> spanishData(const QString &from, const QString &to)
{
    // replace() edits in place, so it works on a copy and the constant stays usable for the next
    // case.
    return {{u"zh_CN/demo.txt"_s, kDefaults},
            {u"en_US/demo.txt"_s, kEnglish},
            {u"es_MX/demo.txt"_s, QString(kSpanish).replace(from, to)},
            {u"es_MX.pinned"_s, kPinned}};
}

TEST(EsMxConventions, FailTheBuildOnTextsThatBreakThem)
{
    // The third field is part of the expected error; left empty, the texts must pass. The quotes
    // inside `" y "` and `"RFC"` limit a replacement to a whole value. Writing "diez" for 10 loses
    // the figure that en_US has, and {1} fails because demoFiles has just {0}.
    test::expectConventionCases({
        // the pinned tax-id hint names no length although en_US does
        {"texts that keep the rules", spanishData({}, {}), {}},
        {"figure written as a word", spanishData(u"Hasta 10 adjuntos"_s, u"Hasta diez adjuntos"_s),
         u"demoLimit drops the figure 10 of the en_US text"_s},
        {"product name dropped", spanishData(u"Abrir Nolk"_s, u"Abrir la app"_s),
         u"demoProduct drops the product name Nolk"_s},
        {"joiner without its blanks", spanishData(u"\" y \""_s, u"\"y\""_s),
         u"demoJoiner must begin and end with a blank exactly where the en_US text does"_s},
        {"another word for a meeting", spanishData(u"La reunión terminó"_s, u"La junta terminó"_s),
         u"demoMeetingEnded names"_s},
        {"question without its opening mark", spanishData(u"¿Eliminarlo?"_s, u"Eliminarlo?"_s),
         u"demoQuestion must open its question with “¿”"_s},
        {"slot the key does not have", spanishData(u"Hasta {0} archivos"_s, u"Hasta {1} archivos"_s),
         u"demoFiles has no argument {1}"_s},
        {"pinned text changed", spanishData(u"\"RFC\""_s, u"\"RFC (13 caracteres)\""_s),
         u"demoTaxHint must read \"RFC\""_s},
    });
}

class EsMxCatalogueTest : public ::testing::Test {
protected:
    // A failed ASSERT here keeps the test body from running, while TearDown still does, so the
    // tests below can rely on es_MX being loaded.
    void SetUp() override
    {
        resetLocalizationForTesting();
        ASSERT_TRUE(test::waitFor(S::load(UiLocale {u"es"_s, std::nullopt, u"MX"_s})));
        // An exact lookup, so a missing es_MX table fails the test here instead of skipping it as
        // the English tests do.
        ASSERT_NE(intl::_findExact(u"es_MX"_s), nullptr);
    }
    void TearDown() override
    {
        resetLocalizationForTesting();
        QLocale::setDefault(QLocale::c());
    }
};

TEST_F(EsMxCatalogueTest, PinnedTextsReadBackThroughTheAccessor)
{
    const auto pinned = test::pinnedTextsOf(u"es_MX"_s);
    // The floor also catches a pinned list that has lost most of its entries, which a check for
    // non-empty would let through.
    ASSERT_GT(pinned.size(), 40);
    for (const auto &text : pinned) {
        SCOPED_TRACE(text.key.toStdString());
        const int key = intl::messageKeyIndex(text.key);
        ASSERT_GE(key, 0);
        EXPECT_EQ(test::templateOf(key), text.text);
    }
}

TEST_F(EsMxCatalogueTest, FormattersPlaceDayFirstAndNumbersAsPlainText)
{
    const S s = S::current();
    struct Row {
        const char *call;
        // Called in the loop, under the row's trace. Rows that join pieces wrap the sum in
        // QString, because + may give a string builder expression instead of a QString.
        std::function<QString()> text;
        QString expected;
    };
    // Arguments keep the order month, day; the template turns calendarMonthDay(3, 7) into 7/3.
    // Text arguments such as "12,000" go in unchanged. Some rows feed one accessor's result to
    // another: archiveDurationHours(6) gives "6 h", which then stands inside the sentence.
    // calendarDoneWithCount(10) takes the done count alone; the second 10 does not come from the
    // caller.
    const Row rows[] = {
        {"calendarMonthDay(3, 7)", [&] { return s.calendarMonthDay(3, 7); }, u"7/3"_s},
        {"messageCenterMonthDay(3, 7)", [&] { return s.messageCenterMonthDay(3, 7); }, u"7/3"_s},
        {"shellMonthDay(12, 25)", [&] { return s.shellMonthDay(12, 25); }, u"25/12"_s},
        {"messageCenterYearMonthDay(2024, 12, 5)", [&] { return s.messageCenterYearMonthDay(2024, 12, 5); },
         u"5/12/2024"_s},
        {"calendarDurationHours(1.5)", [&] { return s.calendarDurationHours(QVariant(1.5)); }, u"1.5 h"_s},
        {"calendarDurationHours(2)", [&] { return s.calendarDurationHours(QVariant(2)); }, u"2 h"_s},
        {"billingOrderPointsWithAmount(12,000)", [&] { return s.billingOrderPointsWithAmount(u"12,000"_s); },
         u"Créditos · 12,000"_s},
        {"meetingDeleteTitle()", [&] { return s.meetingDeleteTitle(); }, u"¿Eliminar 1 grabaciones?"_s},
        {"meetingRecordMaxDurationMessage(6 h)",
         [&] { return s.meetingRecordMaxDurationMessage(s.archiveDurationHours(6)); },
         u"Llegaste a la duración máxima de grabación de 6 h. Elige qué hacer con esta grabación."_s},
        {"m16PlanChangeConfirmTitle(upgrade)",
         [&] { return s.m16PlanChangeConfirmTitle(s.m16PlanChangeUpgradeAction(u"Pro"_s)); },
         u"Pronto: Mejorar a Pro"_s},
        {"m16PlanChangeConfirmTitle(downgrade)",
         [&] { return s.m16PlanChangeConfirmTitle(s.m16PlanChangeDowngradeAction(u"Plus"_s)); },
         u"Pronto: Cambiar a Plus"_s},
        {"meetingIdentityJudgedTitleWithCompany(Acme, Ingeniera)",
         [&] { return s.meetingIdentityJudgedTitleWithCompany(u"Acme"_s, u"Ingeniera"_s); },
         u"La IA te identifica como Ingeniera en Acme"_s},
        {"authCodeSentTo", [&] { return s.authCodeSentTo(u"138 0000 0000"_s); },
         u"Enviamos un código a +86 138 0000 0000"_s},
        {"authMagicWaitingMessage", [&] { return s.authMagicWaitingMessage(u"a@b.co"_s); },
         u"Enviamos un enlace de inicio de sesión a a@b.co.\nAbre el enlace en este dispositivo para continuar."_s},
        {"calendarDoneWithCount(10)", [&] { return s.calendarDoneWithCount(10); }, u"Listo (10/10)"_s},
        {"meetingHotwordPosition(2, 9)", [&] { return s.meetingHotwordPosition(2, 9); }, u"2/9"_s},
        {"m16CashierPlanCycleName", [&] { return s.m16CashierPlanCycleName(u"Pro"_s, s.billingCycleYearly()); },
         u"Pro·Anual"_s},
        {"subscriptionPricePerCycle",
         [&] { return s.subscriptionPricePerCycle(u"$99.00"_s, s.subscriptionCycleShortMonth()); }, u"$99.00 / mes"_s},
        {"subscriptionPricePlaceholder", [&] { return s.subscriptionPricePlaceholder(u"$"_s, u"año"_s); },
         u"$— / año"_s},
        {"chatMessageDateWithTime", [&] { return s.chatMessageDateWithTime(u"5 ene 2025"_s, u"09:30"_s); },
         u"5 ene 2025 09:30"_s},
        {"onboardingVoiceErrorTooShort()", [&] { return s.onboardingVoiceErrorTooShort(); },
         u"Graba al menos 6 segundos antes de detener."_s},
        {"chatMaxFiles()", [&] { return s.chatMaxFiles(); }, u"Hasta 10 archivos"_s},
        {"meetingTranslationDetectedPrefix + name",
         [&] { return QString(s.meetingTranslationDetectedPrefix() + u"English"_s); }, u"Detectado: English"_s},
        {"m16PerMonth after a price", [&] { return QString(u"$99.00"_s + s.m16PerMonth()); }, u"$99.00/mes"_s},
        {"settingsLanguageSpanishMexico", [&] { return s.settingsLanguageSpanishMexico(); }, u"Español (México)"_s},
        {"settingsThemeOstrel", [&] { return s.settingsThemeOstrel(); }, u"Ostrel"_s},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.call);
        EXPECT_EQ(row.text(), row.expected);
    }
}

TEST_F(EsMxCatalogueTest, DeletionPhraseConfirmsOnlyAsWritten)
{
    const QString phrase = S::current().settingsSecurityDeletePhrase();
    // Checked first, since the rows below are written for this exact phrase.
    ASSERT_EQ(phrase, u"Eliminar mi cuenta"_s);
    struct Row {
        const char *typed;
        bool confirms;
    };
    // Blanks and tabs at the ends are ignored, but a second blank between words, a small first
    // letter or a final full stop is not. The phrases of other languages are refused while Spanish
    // is loaded.
    const Row rows[] = {
        {"Eliminar mi cuenta", true},   {"  Eliminar mi cuenta \t", true},
        {"eliminar mi cuenta", false},  {"Eliminar  mi cuenta", false},
        {"Eliminar mi cuenta.", false}, {"删除我的账户", false},
        {"Delete my account", false},   {"", false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.typed);
        // `typed` is a byte string that also holds Chinese text, so it is decoded as UTF-8.
        EXPECT_EQ(isDeletePhraseTyped(QString::fromUtf8(row.typed), phrase), row.confirms);
    }
}

} // namespace es_mx_catalogue_test
} // namespace nolk
