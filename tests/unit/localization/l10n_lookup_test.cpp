// The accessor's lookup chain: which locale a load picks, which table answers
// a text, and what a load does to the application.

#include "app/generated/intl/intl_locale.h"
#include "app/generated/intl/message_keys.h"
#include "app/generated/intl/messages_all.h"
#include "app/generated/l10n/l10n.h"

#include "tests/support/coro_wait.h"
#include "tests/unit/localization/test_catalogue.h"

#include <QtCore/QEvent>
#include <QtCore/QLocale>
#include <QtCore/QSet>
#include <QtWidgets/QApplication>
#include <QtWidgets/QWidget>

#include <gtest/gtest.h>
#include <unicode/locid.h>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

// Takes the country before the script, since most rows give only a country, and puts them into the
// script, country order that UiLocale is built with.
UiLocale locale(const QString &language, std::optional<QString> country = std::nullopt,
                std::optional<QString> script = std::nullopt)
{
    return UiLocale {language, std::move(script), std::move(country)};
}

// Stand-ins for locales whose real tables are written later; each lacks
// settingsMenuAbout or meetingRecordingUploadFailedTitle on purpose.
class LocalizationTest : public ::testing::Test {
protected:
    // Starts from a reset state and then puts the small fixture tables in place of the compiled
    // ones. The lookup test also calls it by hand before each row, so it must work when run
    // repeatedly.
    void SetUp() override
    {
        resetLocalizationForTesting();
        intl::setCompiledCatalogueForTesting(u"en_US"_s, m_enUs.compiled());
        intl::setCompiledCatalogueForTesting(u"fil_PH"_s, m_filPh.compiled());
        intl::setCompiledCatalogueForTesting(u"id_ID"_s, m_idId.compiled());
        intl::setCompiledCatalogueForTesting(u"ar_AE"_s, m_arAe.compiled());
    }
    void TearDown() override
    {
        resetLocalizationForTesting();
        // The default QLocale and the layout direction belong to the whole process. A test that
        // loads ar_AE would otherwise leave right-to-left layout behind for the tests that follow.
        QLocale::setDefault(QLocale::c());
        QGuiApplication::setLayoutDirection(Qt::LeftToRight);
    }

    // A failed ASSERT_TRUE returns from this helper only; the calling test records the failure and
    // carries on.
    static void load(const UiLocale &uiLocale) { ASSERT_TRUE(test::waitFor(S::load(uiLocale))); }

    // Two patterns differ from zh_CN on purpose: calendarMonthDay swaps its slots, and
    // meetingHotwordPosition leaves out {1}.
    test::TestCatalogue m_enUs {u"en_US"_s,
                                {{u"calendarToday"_s, u"Today"_s},
                                 {u"archiveDurationHours"_s, u"{0} h"_s},
                                 {u"calendarMonthDay"_s, u"{1}/{0}"_s},
                                 {u"meetingHotwordPosition"_s, u"#{0}"_s},
                                 {u"meetingRecordingUploadFailedTitle"_s, u"Upload failed, try again"_s}}};
    test::TestCatalogue m_filPh {u"fil_PH"_s,
                                 {{u"calendarToday"_s, u"Ngayon"_s}, {u"settingsMenuAbout"_s, u"Tungkol sa Nolk"_s}}};
    // Holds a single text, so the other three texts that the lookup rows check must come from
    // zh_CN.
    test::TestCatalogue m_idId {u"id_ID"_s, {{u"calendarToday"_s, u"Hari ini"_s}}};
    test::TestCatalogue m_arAe {u"ar_AE"_s,
                                {{u"calendarToday"_s, u"اليوم"_s}, {u"settingsMenuAbout"_s, u"حول Nolk"_s}}};
};

struct LookupCase {
    const char *name;
    // Without a value the row makes no load, and maybeOf() is expected to be empty as well.
    std::optional<UiLocale> loaded; // none: no load in the engine
    // What intl::defaultLocale() must hold afterwards: the canonical name of the requested locale,
    // even when no table exists for it.
    std::optional<QString> defaultLocale;
    QString today; // calendarToday
    QString about; // settingsMenuAbout
    QString hours; // archiveDurationHours(3)
    QString uploadFailed; // meetingRecordingUploadFailedTitle
};

// Each row checks four texts because the chain works per text: one loaded locale can answer some
// from its own table and others from zh_CN.
TEST_F(LocalizationTest, LookupFollowsTheLoadedLocaleAndFallsBackToZhCn)
{
    // The zh_CN texts serve both as the result of loading zh_CN and as the fallback, so most rows
    // share them.
    const QString zhToday = u"今天"_s;
    const QString zhAbout = u"关于 Nolk"_s;
    const QString zhHours = u"3小时"_s;
    const QString zhUpload = u"上传失败，请重试"_s;
    // Traces: en_US answers hours as "3 h" from its own pattern but has no about text, so that one
    // is Chinese. en_GB becomes the default locale under its own name, yet it does not borrow the
    // en_US table, so all four texts are Chinese. "in" with ID is first turned into id_ID and then
    // finds the Indonesian table.
    const LookupCase cases[] = {
        {"before any load", std::nullopt, std::nullopt, zhToday, zhAbout, zhHours, zhUpload},
        {"zh_CN", locale(u"zh"_s, u"CN"_s), u"zh_CN"_s, zhToday, zhAbout, zhHours, zhUpload},
        {"a locale with its own table, lacking a key", locale(u"en"_s, u"US"_s), u"en_US"_s, u"Today"_s, zhAbout,
         u"3 h"_s, u"Upload failed, try again"_s},
        {"zh-cn canonicalises", locale(u"zh-cn"_s), u"zh_CN"_s, zhToday, zhAbout, zhHours, zhUpload},
        {"fil_ph canonicalises", locale(u"fil_ph"_s), u"fil_PH"_s, u"Ngayon"_s, u"Tungkol sa Nolk"_s, zhHours,
         zhUpload},
        {"deprecated language code in", locale(u"in"_s, u"ID"_s), u"id_ID"_s, u"Hari ini"_s, zhAbout, zhHours,
         zhUpload},
        {"legacy language code tl", locale(u"tl"_s, u"PH"_s), u"fil_PH"_s, u"Ngayon"_s, u"Tungkol sa Nolk"_s, zhHours,
         zhUpload},
        {"supported language, unsupported country", locale(u"en"_s, u"GB"_s), u"en_GB"_s, zhToday, zhAbout, zhHours,
         zhUpload},
        {"language without country", locale(u"en"_s), u"en"_s, zhToday, zhAbout, zhHours, zhUpload},
        {"country present but empty", locale(u"en"_s, u""_s, u"Latn"_s), u"en"_s, zhToday, zhAbout, zhHours, zhUpload},
        {"script code kept", locale(u"zh"_s, u"TW"_s, u"Hant"_s), u"zh_Hant_TW"_s, zhToday, zhAbout, zhHours, zhUpload},
        {"unsupported language", locale(u"fr"_s, u"FR"_s), u"fr_FR"_s, zhToday, zhAbout, zhHours, zhUpload},
        {"ar_AE lacks the upload keys", locale(u"ar"_s, u"AE"_s), u"ar_AE"_s, u"اليوم"_s, u"حول Nolk"_s, zhHours,
         zhUpload},
    };
    for (const LookupCase &row : cases) {
        SCOPED_TRACE(row.name);
        // Resets between rows. Otherwise the default locale and the catalogues of one row would
        // still be there for the next.
        SetUp();
        if (row.loaded)
            load(*row.loaded);
        EXPECT_EQ(intl::defaultLocale(), row.defaultLocale);
        // Only maybeOf() tells whether a load has happened; current() and of() give usable texts
        // before one too.
        EXPECT_EQ(S::maybeOf(nullptr).has_value(), row.loaded.has_value());
        const S s = S::current();
        EXPECT_EQ(s.calendarToday(), row.today);
        // Goes through of() rather than current(), so both ways to reach the accessor are covered;
        // a null context is accepted here.
        EXPECT_EQ(S::of(nullptr).settingsMenuAbout(), row.about);
        EXPECT_EQ(s.archiveDurationHours(3), row.hours);
        EXPECT_EQ(s.meetingRecordingUploadFailedTitle(), row.uploadFailed);
    }
}

TEST_F(LocalizationTest, ALocaleTableMayReorderOrLeaveOutArguments)
{
    load(locale(u"en"_s, u"US"_s));
    const S s = S::current();
    // The pattern is "{1}/{0}", so the arguments 3 and 5 come out as 5/3: slots are filled by
    // number and not by position in the text.
    EXPECT_EQ(s.calendarMonthDay(3, 5), u"5/3"_s);
    // The pattern "#{0}" has no {1}, so the 9 is dropped without an error.
    EXPECT_EQ(s.meetingHotwordPosition(2, 9), u"#2"_s);
    // Not in the table: the zh_CN pattern with the same arguments.
    EXPECT_EQ(s.messageCenterMonthDay(3, 5), u"3月5日"_s);
}

TEST_F(LocalizationTest, LoadsAreCompleteOnReturnAndCataloguesStayRegistered)
{
    auto first = S::load(locale(u"zh"_s, u"CN"_s));
    // Ready straight after the call, with no event loop run in between, so a caller can use the
    // texts at once.
    EXPECT_TRUE(first.isReady());
    EXPECT_EQ(intl::defaultLocale(), u"zh_CN"_s);
    // Keeps the address of the zh_CN catalogue to compare it after two more loads.
    const intl::MessageLookup *zhCn = intl::_findExact(u"zh_CN"_s);
    ASSERT_NE(zhCn, nullptr);

    auto second = S::load(locale(u"en"_s, u"US"_s));
    EXPECT_TRUE(second.isReady());
    EXPECT_EQ(S::current().calendarToday(), u"Today"_s);

    auto third = S::load(locale(u"zh"_s, u"CN"_s));
    EXPECT_TRUE(third.isReady());
    EXPECT_EQ(S::current().calendarToday(), u"今天"_s);
    // Comparing addresses shows that the second zh_CN load reused the catalogue and did not build
    // an equal one. Pointers to it thus survive a change of locale.
    EXPECT_EQ(intl::_findExact(u"zh_CN"_s), zhCn) << "created once, kept for the engine";
}

TEST_F(LocalizationTest, RegistrationMatchesOnlyRegistryNames)
{
    // No registry name matches: false, and the engine's lookup stays uninitialised.
    EXPECT_EQ(test::waitFor(intl::initializeMessages(u"en_GB"_s)), false);
    // The default locale now names en_US, but no catalogue has been registered, so the lookup
    // still gives the built-in Chinese text.
    intl::setDefaultLocale(u"en_US"_s);
    EXPECT_EQ(S::current().calendarToday(), u"今天"_s);

    // Registration accepts a name in another spelling: "en-us" finds en_US, and the text changes
    // without another call to setDefaultLocale.
    EXPECT_EQ(test::waitFor(intl::initializeMessages(u"en-us"_s)), true);
    EXPECT_EQ(S::current().calendarToday(), u"Today"_s);
    // Registering a locale twice reports success again, so callers need not remember what they
    // have registered.
    EXPECT_EQ(test::waitFor(intl::initializeMessages(u"en_US"_s)), true) << "registered before";
    EXPECT_EQ(test::waitFor(intl::initializeMessages(u"zh-cn"_s)), true);
}

// The order of the four steps is the point: a lookup under en_US has to happen before en_US is
// registered, so that its outcome can be remembered and must then be dropped.
TEST_F(LocalizationTest, RegisteringTheCachedLocaleClearsTheCache)
{
    ASSERT_EQ(test::waitFor(intl::initializeMessages(u"zh_CN"_s)), true);
    intl::setDefaultLocale(u"en_US"_s);
    // zh_CN answers here for the default locale en_US. If that choice outlived the registration
    // below, the last lookup would still give Chinese.
    EXPECT_EQ(S::current().calendarToday(), u"今天"_s) << "en_US not registered yet";
    ASSERT_EQ(test::waitFor(intl::initializeMessages(u"en_US"_s)), true);
    EXPECT_EQ(S::current().calendarToday(), u"Today"_s);
}

// Counts the LanguageChange events that reach a widget, so that a test can tell how often a load
// made the views update their texts.
class LanguageChangeCounter final : public QWidget {
public:
    int changes = 0;

protected:
    void changeEvent(QEvent *event) override
    {
        if (event->type() == QEvent::LanguageChange)
            ++changes;
        // Passes every change event on, since QWidget does its own work for the other kinds of
        // change.
        QWidget::changeEvent(event);
    }
};

TEST_F(LocalizationTest, LoadTellsViewsAndSetsDefaultLocaleAndDirection)
{
    LanguageChangeCounter window;
    // Gets the window as parent on the next line and is deleted with it, so it needs no delete of
    // its own. It shows that the event reaches nested widgets as well as the top one.
    auto *child = new LanguageChangeCounter;
    child->setParent(&window);

    load(locale(u"ar"_s, u"AE"_s));
    EXPECT_EQ(QLocale().name(), u"ar_AE"_s);
    EXPECT_EQ(QGuiApplication::layoutDirection(), Qt::RightToLeft);
    // Waits because the events may arrive after the load has returned. Both widgets must count
    // exactly one.
    EXPECT_TRUE(test::waitUntil([&] { return window.changes == 1 && child->changes == 1; }));

    load(locale(u"zh"_s, u"CN"_s));
    EXPECT_EQ(QLocale().name(), u"zh_CN"_s);
    // Going back to Chinese must restore the direction too; a load that only ever switched to
    // right-to-left would fail here.
    EXPECT_EQ(QGuiApplication::layoutDirection(), Qt::LeftToRight);
    // The counters are not reset, so the second load brings each from 1 to 2.
    EXPECT_TRUE(test::waitUntil([&] { return window.changes == 2 && child->changes == 2; }));
}

// Only the language decides: en_GB and es_ES count as supported although the list below holds
// en_US and es_MX.
TEST(AppLocalizationDelegate, SupportsALanguageOfTheElevenWhateverTheCountry)
{
    const AppLocalizationDelegate delegate;
    // "in" passes as the old code of id, and "EN" passes in spite of its case. "iw" is refused
    // because its current form, he, is not among the languages. An empty code is refused too.
    const struct {
        UiLocale locale;
        bool supported;
    } cases[] = {
        {locale(u"zh"_s, u"CN"_s), true}, {locale(u"en"_s, u"GB"_s), true},  {locale(u"es"_s, u"ES"_s), true},
        {locale(u"zh"_s, u"TW"_s), true}, {locale(u"fil"_s), true},          {locale(u"in"_s, u"ID"_s), true},
        {locale(u"EN"_s), true},          {locale(u"fr"_s, u"FR"_s), false}, {locale(u"iw"_s, u"IL"_s), false},
        {locale(u"de"_s), false},         {locale(QString()), false},
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(row.locale.languageCode.toStdString());
        EXPECT_EQ(delegate.isSupported(row.locale), row.supported);
    }
    // A new delegate of the same kind gives no reason to load the texts again.
    EXPECT_FALSE(delegate.shouldReload(AppLocalizationDelegate()));

    QStringList names;
    // Builds language_COUNTRY names, which leave out any script code; an absent country would
    // leave a trailing underscore and fail the comparison.
    for (const UiLocale &supported : AppLocalizationDelegate::supportedLocales())
        names.append(supported.languageCode + u'_' + supported.countryCode.value_or(QString()));
    // Order counts as well as content: zh_CN comes first here, ahead of the otherwise alphabetical
    // list.
    EXPECT_EQ(names,
              (QStringList {u"zh_CN"_s, u"ar_AE"_s, u"en_US"_s, u"es_MX"_s, u"fil_PH"_s, u"id_ID"_s, u"ja_JP"_s,
                            u"ko_KR"_s, u"th_TH"_s, u"vi_VN"_s, u"zh_HK"_s}));
    // The same eleven names, but with zh_CN in its alphabetical place. A new locale has to be
    // added to both lists.
    EXPECT_EQ(intl::_deferredLibraries().keys(),
              (QStringList {u"ar_AE"_s, u"en_US"_s, u"es_MX"_s, u"fil_PH"_s, u"id_ID"_s, u"ja_JP"_s, u"ko_KR"_s,
                            u"th_TH"_s, u"vi_VN"_s, u"zh_CN"_s, u"zh_HK"_s}));
}

TEST(LocaleNames, CanonicalShortAndDeprecatedForms)
{
    // A two-letter country is put in upper case, while the four letters of "latn" keep their case
    // and only the separator changes. "en_u" and "abcd-ef" come back untouched, and "C" stands for
    // en_ISO.
    const std::pair<QString, QString> canonical[] = {
        {u"zh-cn"_s, u"zh_CN"_s},     {u"fil_ph"_s, u"fil_PH"_s},
        {u"fil-PH"_s, u"fil_PH"_s},   {u"zh_Hans_CN"_s, u"zh_Hans_CN"_s},
        {u"sr-latn"_s, u"sr_latn"_s}, {u"C"_s, u"en_ISO"_s},
        {u"en"_s, u"en"_s},           {u"en_u"_s, u"en_u"_s},
        {u"abcd-ef"_s, u"abcd-ef"_s},
    };
    for (const auto &[name, expected] : canonical)
        EXPECT_EQ(intl::canonicalizedLocale(name), expected) << name.toStdString();

    // The language part is cut off and lowered, as in FIL_PH to fil. "Abcd", which has no
    // separator, is returned as it is, case included.
    const std::pair<QString, QString> shortForms[] = {
        {u"zh_CN"_s, u"zh"_s},   {u"FIL_PH"_s, u"fil"_s}, {u"EN"_s, u"en"_s},
        {u"invalid"_s, u"in"_s}, {u"x"_s, u"x"_s},        {u"Abcd"_s, u"Abcd"_s},
    };
    for (const auto &[name, expected] : shortForms)
        EXPECT_EQ(intl::shortLocale(name), expected) << name.toStdString();

    // The pairs swap in both directions, so applying the function twice gives the first name back.
    // It matches the bare language only: "iw_IL" is unchanged, and so is "zh", which has no twin.
    const std::pair<QString, QString> twins[] = {
        {u"iw"_s, u"he"_s}, {u"he"_s, u"iw"_s}, {u"fil"_s, u"tl"_s}, {u"tl"_s, u"fil"_s}, {u"id"_s, u"in"_s},
        {u"in"_s, u"id"_s}, {u"no"_s, u"nb"_s}, {u"nb"_s, u"no"_s},  {u"zh"_s, u"zh"_s},  {u"iw_IL"_s, u"iw_IL"_s},
    };
    for (const auto &[name, expected] : twins)
        EXPECT_EQ(intl::deprecatedLocale(name), expected) << name.toStdString();
}

// Fixes which form wins when several are known: the canonical name comes before the short one, so
// "zh-cn" gives zh_CN although zh is known as well.
TEST(LocaleNames, VerificationTriesTheFormsInOrder)
{
    // Traces: en_GB with only en_US known gives nothing, as a sibling country is not tried. id_ID
    // is not known, nor is id, but the old code "in" is, so that is returned. "xx" ends at the
    // name "fallback".
    const struct {
        QString name;
        QSet<QString> known;
        std::optional<QString> expected;
    } cases[] = {
        {u"zh_CN"_s, {u"zh_CN"_s}, u"zh_CN"_s},    {u"zh-cn"_s, {u"zh_CN"_s}, u"zh_CN"_s},
        {u"en_GB"_s, {u"en_US"_s}, std::nullopt},  {u"en_GB"_s, {u"en_US"_s, u"en"_s}, u"en"_s},
        {u"tl"_s, {u"fil"_s}, u"fil"_s},           {u"id_ID"_s, {u"in"_s}, u"in"_s},
        {u"xx"_s, {u"fallback"_s}, u"fallback"_s}, {u"zh-cn"_s, {u"zh_CN"_s, u"zh"_s}, u"zh_CN"_s},
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(row.name.toStdString());
        // The caller supplies the test for a known name, so the same search can serve different
        // sets of locales.
        EXPECT_EQ(intl::verifiedLocale(row.name, [&](const QString &name) { return row.known.contains(name); }),
                  row.expected);
    }
}

// Unlike deprecatedLocale, which swaps both ways, these functions only go from old to current:
// "in" becomes id, while id stays id in the test after this one.
TEST(LocaleNames, DeprecatedSubtagsGetTheirCurrentCodes)
{
    // Works on one subtag. A whole name such as "zh-cn" is not a language code and comes back
    // unchanged, as do the empty and the one-letter input.
    const std::pair<QString, QString> languages[] = {
        {u"iw"_s, u"he"_s}, {u"in"_s, u"id"_s}, {u"ji"_s, u"yi"_s},       {u"jw"_s, u"jv"_s}, {u"mo"_s, u"ro"_s},
        {u"EN"_s, u"en"_s}, {u"zh"_s, u"zh"_s}, {u"zh-cn"_s, u"zh-cn"_s}, {u""_s, u""_s},     {u"x"_s, u"x"_s},
    };
    for (const auto &[code, expected] : languages)
        EXPECT_EQ(intl::canonicalLanguageCode(code), expected) << code.toStdString();
    // "cn" is raised to upper case and old codes are replaced, such as BU by MM. The numeric
    // region 419 and the malformed "U-S" pass through.
    const std::pair<QString, QString> countries[] = {
        {u"BU"_s, u"MM"_s}, {u"DD"_s, u"DE"_s},   {u"ZR"_s, u"CD"_s}, {u"cn"_s, u"CN"_s},
        {u"US"_s, u"US"_s}, {u"419"_s, u"419"_s}, {u""_s, u""_s},     {u"U-S"_s, u"U-S"_s},
    };
    for (const auto &[code, expected] : countries)
        EXPECT_EQ(intl::canonicalCountryCode(code), expected) << code.toStdString();
}

// The shipped locales' subtags are answered without ICU: they must be what ICU would say.
TEST(LocaleNames, TheShippedSubtagsAreTheOnesIcuGives)
{
    for (const UiLocale &locale : AppLocalizationDelegate::supportedLocales()) {
        const QString country = locale.countryCode.value_or(QString());
        UErrorCode status = U_ZERO_ERROR;
        // The temporary byte array lives until the end of this statement, which is long enough for
        // the constructor to read the name.
        icu::Locale icu((locale.languageCode + u'_' + country).toLatin1().constData());
        // ICU replaces old codes during this step, so the comparisons below would reveal a shipped
        // locale that is listed under an outdated one.
        icu.canonicalize(status);
        ASSERT_TRUE(U_SUCCESS(status));
        EXPECT_EQ(QString::fromLatin1(icu.getLanguage()), locale.languageCode);
        EXPECT_EQ(QString::fromLatin1(icu.getCountry()), country);
        // Compared with the same value as ICU's answer above, so the short way and ICU must agree
        // for every shipped locale.
        EXPECT_EQ(intl::canonicalLanguageCode(locale.languageCode), locale.languageCode);
        EXPECT_EQ(intl::canonicalCountryCode(country), country);
    }
}

} // namespace
} // namespace nolk
