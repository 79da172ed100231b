// The Arabic catalogue through the accessor: the texts other code relies on
// come back exactly (isolates and the shadda-first order included), the four
// upload keys it lacks show their zh_CN texts, and formatters write European
// digits.

#include "app/generated/intl/message_keys.h"
#include "app/generated/intl/messages_all.h"
#include "app/generated/l10n/l10n.h"

#include "tests/support/coro_wait.h"
#include "tests/unit/localization/test_catalogue.h"
#include "tools/l10n_gen/l10n_catalogue_reader.h"

#include <QtCore/QLocale>
#include <QtCore/QVariant>
#include <QtGui/QGuiApplication>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

using namespace Qt::StringLiterals;
using nolk::l10n_gen::CatalogueReader;
using nolk::l10n_gen::Diagnostics;

namespace nolk {
namespace ar_ae_catalogue_test {

// Loads the Arabic catalogue for each test and compares it with expectations from three sources:
// literals written here, a file of pinned texts, and the default rows for the keys listed below.
// Literals go through the generated accessor or the lookup behind it, while pinned texts and
// absent entries are checked on the stored template. The tests share process-wide localization
// state, so the fixture resets it before and after each one. The last test also counts entries, so
// this list and the catalogue have to change together.
const QString kAbsentKeys[] = {u"meetingRecordingChooseAudioFile"_s, u"meetingRecordingUploadDuplicateMessage"_s,
                               u"meetingRecordingUploadFailedTitle"_s, u"meetingRecordingUploadSource"_s};

class ArAeCatalogueTest : public ::testing::Test {
protected:
    // Starts from a reset state, so that a locale loaded by an earlier test cannot answer for this
    // one. A fatal failure here keeps the test body from running.
    void SetUp() override
    {
        resetLocalizationForTesting();
        ASSERT_TRUE(test::waitFor(S::load(UiLocale {u"ar"_s, std::nullopt, u"AE"_s})));
        // Asks for the ar_AE table by its exact name, so that a load that succeeded without it
        // does not pass.
        ASSERT_NE(intl::_findExact(u"ar_AE"_s), nullptr);
    }
    // The default QLocale belongs to the whole process, so it is put back to C for the tests that
    // run afterwards.
    void TearDown() override
    {
        resetLocalizationForTesting();
        QLocale::setDefault(QLocale::c());
    }
};

// std::function lets one table hold both plain getters, given as member pointers, and lambdas that
// call a formatter with its arguments. The call string only labels a failure.
struct Row {
    const char *call;
    std::function<QString(const S &)> text;
    QString expected;
};

// Compares whole strings, so a lost blank, isolate or mark fails the row. Several texts are
// fragments whose leading or trailing blank belongs to them, as in the consent prefix.
TEST_F(ArAeCatalogueTest, QuotedTextsReadBackExactly)
{
    // Invisible or easily confused characters are mostly written as escapes, so that an editor
    // cannot change them unnoticed. The two calendarDurationHours rows pass a whole and a
    // fractional number: 5 must print without decimals and 1.5 must keep its own.
    const Row rows[] = {
        {"authConsentAgreePrefix", &S::authConsentAgreePrefix, u"لقد قرأت وأوافق على "_s},
        {"authConsentComma", &S::authConsentComma, u"، "_s},
        {"authConsentAnd", &S::authConsentAnd, u" و"_s},
        {"authCodeTitle", &S::authCodeTitle, u"أدخل رمزًا مكونًا من 6 أرقام"_s},
        {"calendarComposerTimezone", &S::calendarComposerTimezone, u"توقيت الصين الرسمي · \u2066GMT+8\u2069"_s},
        {"calendarHrWarmUp", &S::calendarHrWarmUp, u"منطقة الإحماء · 90-120 مرة/دقيقة"_s},
        {"calendarWeekdayMonShort", &S::calendarWeekdayMonShort, u"الاثنين"_s},
        {"chatThinkingDone", &S::chatThinkingDone, u"فكرت بذلك جيّداً."_s},
        {"chatWeatherCompassNorth", &S::chatWeatherCompassNorth, u"N"_s},
        {"shareMailSubject", &S::shareMailSubject, u"مشاركة من \u2066Nolk AI\u2069"_s},
        {"m16PlusExtra", &S::m16PlusExtra, u"10 آلاف حرف ذاكرة · نماذج \u2066Nolk High\u2069"_s},
        {"m16MaxQuota", &S::m16MaxQuota, u"45 ساعة تسجيل / شهر · 20,000 نقطة · 30 GB مساحة سحابية"_s},
        {"m16YearlySave17", &S::m16YearlySave17, u"سنوي \u221217%"_s},
        {"subscriptionInvoiceSubmitHint", &S::subscriptionInvoiceSubmitHint, u"عادةً تصل بالبريد خلال 1\u201315 يومًا"_s},
        {"meetingClipboardFootnote", &S::meetingClipboardFootnote,
         u"\u3010من تطبيق Nolk. المحتوى من إنشاء الذكاء الاصطناعي، وهو للاطلاع فقط.\u3011"_s},
        // the shadda U+0651 before the fatha U+064E, as stored
        {"meetingIdentityUnrecognizedTitle", &S::meetingIdentityUnrecognizedTitle,
         u"لم يُتعر\u0651\u064Eف بعد على هويتك كمتحدث"_s},
        {"meetingTranslationDetectedPrefix", &S::meetingTranslationDetectedPrefix, u"تم التعرف: "_s},
        {"onboardingExtractionMeetingSuffix", &S::onboardingExtractionMeetingSuffix, u"اللقاءات/ الاجتماعات"_s},
        {"onboardingVoiceConsentLink", &S::onboardingVoiceConsentLink, u"\u00ABاتفاقية جمع الصوت\u00BB"_s},
        {"settingsSecurityDeletePhrase", &S::settingsSecurityDeletePhrase, u"حذف حسابي"_s},
        {"settingsSecurityDeleteInstructionSuffix", &S::settingsSecurityDeleteInstructionSuffix, u"\u00BB وأرسل"_s},
        {"settingsSoundTimbrePreviewText", &S::settingsSoundTimbrePreviewText,
         u"مرحبا، أنا نولك. هذه هي معاينة صوت البث الرسمية."_s},
        {"settingsMemoryImportVoicePrompt", &S::settingsMemoryImportVoicePrompt,
         u"تحدث 3\u20135 دقائق متواصلة؛ يرت\u0651ب \u2066Nolk\u2069 عناصر ذاكرة قابلة للتأكيد"_s},
        // formatters: European digits, the Part's spaces and argument order
        {"archiveDurationHoursMinutes(1, 5)", [](const S &s) { return s.archiveDurationHoursMinutes(1, 5); },
         u"1ساعة5دقيقة"_s},
        {"calendarDurationHoursMinutes(1, 5)", [](const S &s) { return s.calendarDurationHoursMinutes(1, 5); },
         u"1 ساعة 5 دقيقة"_s},
        {"calendarDurationHours(5)", [](const S &s) { return s.calendarDurationHours(QVariant(5)); }, u"5 ساعة"_s},
        {"calendarDurationHours(1.5)", [](const S &s) { return s.calendarDurationHours(QVariant(1.5)); },
         u"1.5 ساعة"_s},
        {"m16StartTrial(7)", [](const S &s) { return s.m16StartTrial(7); }, u"ابدأ تجربة مجانية لـ 7 يومًا"_s},
        {"m16CreditsUsageMeta(40)", [](const S &s) { return s.m16CreditsUsageMeta(40); },
         u"40 \u066A من مخصص خطة هذا الشهر المستخدم"_s},
        {"meetingDeleteTitle()", [](const S &s) { return s.meetingDeleteTitle(); }, u"هل تريد حذف 1 تسجيل؟"_s},
        {"meetingIdentityJudgedTitleWithCompany(Acme, Engineer)",
         [](const S &s) { return s.meetingIdentityJudgedTitleWithCompany(u"Acme"_s, u"Engineer"_s); },
         u"يحدد الذكاء الاصطناعي أنك Engineer من Acme"_s},
        {"authMagicWaitingMessage", [](const S &s) { return s.authMagicWaitingMessage(u"a@b.co"_s); },
         u"أرسلنا رابط تسجيل الدخول إلى a@b.co.\nافتح الرابط الموجود على هذا الجهاز للمتابعة."_s},
        {"calendarRepeatMonthlyNthWeekday",
         [](const S &s) { return s.calendarRepeatMonthlyNthWeekday(s.calendarOrdinal2(), s.calendarWeekdayTue()); },
         u"شهريًا في الثاني الثلاثاء"_s},
        // shown with what they were handed: the time, the minutes, the date
        {"shellTodayTime(09:30)", [](const S &s) { return s.shellTodayTime(u"09:30"_s); }, u"اليوم 09:30"_s},
        {"shellYesterdayTime(21:05)", [](const S &s) { return s.shellYesterdayTime(u"21:05"_s); }, u"أمس 21:05"_s},
        {"shellMinutesAgo(5)", [](const S &s) { return s.shellMinutesAgo(5); }, u"قبل 5 دقيقة"_s},
        {"m16CashierTrialTodayDate", [](const S &s) { return s.m16CashierTrialTodayDate(u"5/1"_s); }, u"اليوم، 5/1"_s},
    };
    const S s = S::current();
    for (const Row &row : rows) {
        // EXPECT_EQ lets the loop go on after a mismatch, so the trace is what tells which row
        // failed.
        SCOPED_TRACE(row.call);
        EXPECT_EQ(row.text(s), row.expected);
    }
    // Keys without a member, through the same lookup: year first.
    const QString ymd[] = {u"2025"_s, u"1"_s, u"5"_s};
    // The arguments go in as year, month, day, and neither month nor day is padded: 2025, 1, 5
    // gives 2025/1/5.
    EXPECT_EQ(intl::lookupMessage({}, intl::messageKeyIndex(u"calendarDateYmd"), ymd), u"2025/1/5"_s);
    EXPECT_EQ(intl::lookupMessage({}, intl::messageKeyIndex(u"messageCenterYearMonthDay"), ymd), u"2025سنة1شهر5يوم"_s);
}

// Reads the pinned texts from the catalogue data folder and compares each with the stored
// template, placeholders unfilled, so no arguments are needed.
TEST_F(ArAeCatalogueTest, PinnedTextsReadBackThroughTheAccessor)
{
    const auto &catalogues = test::builtCatalogues();
    Diagnostics diagnostics;
    // The default rows are handed to the reader along with the file; problems it finds are
    // collected in diagnostics, which must be clean before the result is used.
    const auto pinned = CatalogueReader::readPinnedTexts(test::catalogueDataDir() + u"/ar_AE.pinned"_s,
                                                         catalogues.defaults, diagnostics);
    ASSERT_TRUE(diagnostics.ok()) << diagnostics.errors.join(u'\n').toStdString();
    // Guards against a file that reads without errors but yields few or no rows, since the loop
    // below would then pass without checking much.
    ASSERT_GT(pinned.size(), 200);
    for (const auto &text : pinned) {
        SCOPED_TRACE(text.key.toStdString());
        const int key = intl::messageKeyIndex(text.key);
        // The index is used for the lookup on the next line, so a key that is not known has to
        // stop the test here.
        ASSERT_GE(key, 0);
        EXPECT_EQ(test::templateOf(key), text.text);
    }
}

// Follows each absent key in two steps: the table must have no entry for it, and the lookup must
// then return the fallback text it was handed.
TEST_F(ArAeCatalogueTest, TheFourUploadKeysShowTheirZhCnTexts)
{
    const auto &catalogues = test::builtCatalogues();
    for (const QString &name : kAbsentKeys) {
        SCOPED_TRACE(name.toStdString());
        const int key = intl::messageKeyIndex(name);
        ASSERT_GE(key, 0);
        EXPECT_EQ(test::templateOf(key), u"<zh_CN>"_s); // the table has no entry
        // The expected text is taken from the default rows by key, so rewording the Chinese text
        // needs no change in this loop.
        const auto model = std::find_if(catalogues.defaults.cbegin(), catalogues.defaults.cend(),
                                        [&](const auto &row) { return row.key == name; });
        ASSERT_NE(model, catalogues.defaults.cend());
        // The first argument is the text to show when the table has no entry, so the same string
        // has to come back.
        EXPECT_EQ(intl::lookupMessage(model->text, key, {}), model->text);
    }
    // One key is also read through its generated getter, which shows that the getter supplies the
    // Chinese text itself.
    EXPECT_EQ(S::current().meetingRecordingUploadSource(), u"来自文件上传"_s);
    // Every other key has its Arabic entry.
    int present = 0;
    // Goes through every key index and counts those whose template is not the marker for a missing
    // entry.
    for (int key = 0; key < intl::messageKeyCount(); ++key)
        present += test::templateOf(key) != u"<zh_CN>"_s ? 1 : 0;
    // The exact count catches changes both ways: a fifth missing entry gives five below the total,
    // and a translation added for one of the four gives three below. In either case the 4 and
    // kAbsentKeys need updating together.
    EXPECT_EQ(present, intl::messageKeyCount() - 4);
}

} // namespace ar_ae_catalogue_test
} // namespace nolk
