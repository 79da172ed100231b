/*
 * Checks how language tags, the system locale and the stored preference become a tag for the
 * request header and a locale for the user interface. The interface knows fewer languages, so one
 * tag can end in different places: "pt-BR" stays for the header but gives en_US for the interface.
 * Tables cover the conversions; later tests follow shared state, namely the replaced system locale
 * and the cached choice. The last test covers the time zone, which it sets through the TZ
 * environment variable.
 */
#include "app/network/chain/accept_language.h"
#include "app/network/chain/timezone_service.h"
#include "runtime/prefs/preferences_store.h"
#include "runtime/testing/test_hooks.h"
#include "tests/support/coro_wait.h"
#include "tests/support/network/network_test_fixture.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

// Replaces the system locale with US English after the reset, so that the expected tags do not
// depend on the machine and the reset cannot take the replacement away again. The reset in
// TearDown is there so that a test's state does not reach the next one.
class AcceptLanguageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        resetNetworkState();
        AcceptLanguage::setSystemLocaleForTesting(QLocale(QLocale::English, QLocale::UnitedStates));
    }
    void TearDown() override { resetNetworkState(); }
};

TEST_F(AcceptLanguageTest, NormalizeTable)
{
    // For Traditional Chinese the region decides: Hong Kong gives zh-HK, while Macao or no region
    // gives zh-TW. Without a script zh-MO passes unchanged, as does the unknown "Xx-yY", whose
    // letter case is kept too.
    const struct {
        QString tag;
        QString expected;
    } cases[] = {
        {u"zh_Hant_HK"_s, u"zh-HK"_s}, {u"zh-Hant-MO"_s, u"zh-TW"_s}, {u"zh-Hant"_s, u"zh-TW"_s},
        {u"zh-hans-sg"_s, u"zh-CN"_s}, {u"ZH"_s, u"zh-CN"_s},         {u"tl"_s, u"fil-PH"_s},
        {u"fil"_s, u"fil-PH"_s},       {u"en-GB"_s, u"en-US"_s},      {u"es"_s, u"es-MX"_s},
        {u"es-ES"_s, u"es-MX"_s},      {u"ar-EG"_s, u"ar-AE"_s},      {u"ja"_s, u"ja-JP"_s},
        {u" ko_KR "_s, u"ko-KR"_s},    {u"pt-BR"_s, u"pt-BR"_s},      {u"zh-MO"_s, u"zh-MO"_s},
        {u"Xx-yY"_s, u"Xx-yY"_s},      {u"   "_s, u"en-US"_s},
    };
    for (const auto &c : cases)
        EXPECT_EQ(AcceptLanguage::normalize(c.tag), c.expected) << c.tag.toStdString();
}

TEST_F(AcceptLanguageTest, SystemLocaleTable)
{
    // Macao gives zh-HK here, but the tag zh-Hant-MO gives zh-TW in normalize(), so the two
    // mappings cannot be merged without changing a result.
    const struct {
        QLocale locale;
        QString expected;
    } cases[] = {
        {QLocale(QLocale::Chinese, QLocale::SimplifiedHanScript, QLocale::China), u"zh-CN"_s},
        {QLocale(QLocale::Chinese, QLocale::TraditionalHanScript, QLocale::Taiwan), u"zh-TW"_s},
        {QLocale(QLocale::Chinese, QLocale::TraditionalHanScript, QLocale::HongKong), u"zh-HK"_s},
        {QLocale(QLocale::Chinese, QLocale::TraditionalHanScript, QLocale::Macao), u"zh-HK"_s},
        {QLocale(QLocale::Chinese, QLocale::SimplifiedHanScript, QLocale::Singapore), u"zh-CN"_s},
        {QLocale(QLocale::Japanese, QLocale::AnyTerritory), u"ja-JP"_s},
        {QLocale(QLocale::Filipino, QLocale::Philippines), u"fil-PH"_s},
        {QLocale(QLocale::Portuguese, QLocale::Brazil), u"pt-BR"_s},
    };
    for (const auto &c : cases)
        EXPECT_EQ(AcceptLanguage::tagForSystemLocale(c.locale), c.expected) << c.locale.name().toStdString();
}

TEST_F(AcceptLanguageTest, UiLocaleTables)
{
    const auto locale = [](QString language, QString country) {
        return UiLocale {std::move(language), std::nullopt, std::move(country)};
    };
    // Each row goes from a tag to the interface locale and from that locale back to a tag. The way
    // back need not give the first tag: zh-TW becomes zh and HK, which reads back as zh-HK, and
    // pt-BR ends at en-US.
    const struct {
        QString tag;
        UiLocale ui;
        QString uiTag;
    } cases[] = {
        {u"zh-TW"_s, locale(u"zh"_s, u"HK"_s), u"zh-HK"_s}, {u"zh-HK"_s, locale(u"zh"_s, u"HK"_s), u"zh-HK"_s},
        {u"zh-MO"_s, locale(u"zh"_s, u"CN"_s), u"zh-CN"_s}, {u"zh-CN"_s, locale(u"zh"_s, u"CN"_s), u"zh-CN"_s},
        {u"ko"_s, locale(u"ko"_s, u"KR"_s), u"ko-KR"_s},    {u"es-MX"_s, locale(u"es"_s, u"MX"_s), u"es-MX"_s},
        {u"pt-BR"_s, locale(u"en"_s, u"US"_s), u"en-US"_s}, {u"ar"_s, locale(u"ar"_s, u"AE"_s), u"ar-AE"_s},
        {u"tl"_s, locale(u"fil"_s, u"PH"_s), u"fil-PH"_s},  {u"id"_s, locale(u"id"_s, u"ID"_s), u"id-ID"_s},
        {u"th"_s, locale(u"th"_s, u"TH"_s), u"th-TH"_s},    {u"vi"_s, locale(u"vi"_s, u"VN"_s), u"vi-VN"_s},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(AcceptLanguage::resolveUiLocale(c.tag), c.ui) << c.tag.toStdString();
        EXPECT_EQ(AcceptLanguage::uiTagFromToolkitLocale(c.ui), c.uiTag) << c.tag.toStdString();
    }
    EXPECT_EQ(AcceptLanguage::toToolkitLocale(u"fil"_s), (UiLocale {u"fil"_s, std::nullopt, u"PH"_s}));
    EXPECT_EQ(AcceptLanguage::toToolkitLocale(u"xx"_s), (UiLocale {u"xx"_s, std::nullopt, std::nullopt}));
    AcceptLanguage::setSystemLocaleForTesting(
        QLocale(QLocale::Chinese, QLocale::TraditionalHanScript, QLocale::Taiwan));
    EXPECT_EQ(AcceptLanguage::effectiveSystemUiTag(), u"zh-HK"_s);
}

TEST_F(AcceptLanguageTest, TheTestHooksGiveBackTheOsLocaleAfterAnyNumberOfReplacements)
{
    const QLocale korean(QLocale::Korean, QLocale::SouthKorea);
    // Two replacements in a row must be undone by one resetAll(), and back to the locale of the
    // OS, not to the Japanese one set first or the US English one from SetUp(). The expected value
    // is computed because the OS locale differs between machines.
    AcceptLanguage::setSystemLocaleForTesting(QLocale(QLocale::Japanese, QLocale::Japan));
    AcceptLanguage::setSystemLocaleForTesting(korean);
    EXPECT_EQ(AcceptLanguage::fromSystem(), AcceptLanguage::tagForSystemLocale(korean));
    TestHooks::resetAll();
    EXPECT_EQ(AcceptLanguage::fromSystem(), AcceptLanguage::tagForSystemLocale(QLocale::system()));
    // A replacement made after the undo is undone again.
    AcceptLanguage::setSystemLocaleForTesting(korean);
    EXPECT_EQ(AcceptLanguage::fromSystem(), AcceptLanguage::tagForSystemLocale(korean));
    TestHooks::resetAll();
    EXPECT_EQ(AcceptLanguage::fromSystem(), AcceptLanguage::tagForSystemLocale(QLocale::system()));
}

// "id_ID", readable in a failure message.
std::string nameOf(const UiLocale &locale)
{
    QString name = locale.languageCode;
    if (locale.scriptCode)
        name += u'-' + *locale.scriptCode;
    if (locale.countryCode)
        name += u'_' + *locale.countryCode;
    return name.toStdString();
}

TEST_F(AcceptLanguageTest, UiLocalesOfTagsInAnySpelling)
{
    // The OS says Japanese: a blank tag follows it.
    AcceptLanguage::setSystemLocaleForTesting(QLocale(QLocale::Japanese, QLocale::Japan));
    // "in" and "iw" are older codes for Indonesian and Hebrew. The first leads to id_ID, but
    // Hebrew has no interface locale of its own, so "iw" becomes "he" in toToolkitLocale() and
    // en_US here. A blank tag follows the system locale, while an unreadable one such as "-" gives
    // en_US and not Japanese.
    const struct {
        QString tag;
        std::string expected;
    } cases[] = {
        {u"in-ID"_s, "id_ID"}, {u"in_id"_s, "id_ID"}, {u"in"_s, "id_ID"},      {u"id"_s, "id_ID"},
        {u"iw"_s, "en_US"},    {u"iw-IL"_s, "en_US"}, {u"zh-Hant"_s, "zh_HK"}, {u"zh-Hant-TW"_s, "zh_HK"},
        {u"zh-HK"_s, "zh_HK"}, {u"zh_TW"_s, "zh_HK"}, {u"zh"_s, "zh_CN"},      {u"zh-MO"_s, "zh_CN"},
        {u"es"_s, "es_MX"},    {u"es-ES"_s, "es_MX"}, {u"es-MX"_s, "es_MX"},   {u"ko"_s, "ko_KR"},
        {u"ja-JP"_s, "ja_JP"}, {u"fil"_s, "fil_PH"},  {u"tl"_s, "fil_PH"},     {u"tl-PH"_s, "fil_PH"},
        {u"ar-SA"_s, "ar_AE"}, {u"en-GB"_s, "en_US"}, {u"pt-BR"_s, "en_US"},   {u""_s, "ja_JP"},
        {u"  "_s, "ja_JP"},    {u"%%<b>"_s, "en_US"}, {u"-"_s, "en_US"},       {u"x-y-z"_s, "en_US"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(nameOf(AcceptLanguage::resolveUiLocale(c.tag)), c.expected) << '"' << c.tag.toStdString() << '"';
    EXPECT_EQ(nameOf(AcceptLanguage::toToolkitLocale(u"in_id"_s)), "id_ID");
    EXPECT_EQ(nameOf(AcceptLanguage::toToolkitLocale(u"iw"_s)), "he");
    EXPECT_EQ(AcceptLanguage::normalize(u"in-ID"_s), u"in-ID"_s) << "the header tag keeps its spelling";
    EXPECT_EQ(nameOf(AcceptLanguage::resolveUiLocale()), "ja_JP") << "no tag: current()";
}

TEST_F(AcceptLanguageTest, ThePreferenceOverridesTheSystemUntilItIsRemoved)
{
    EXPECT_EQ(AcceptLanguage::current(), u"en-US"_s);
    EXPECT_EQ(test::waitFor(AcceptLanguage::selectedLanguageId()), u"system"_s);

    ASSERT_EQ(test::waitFor(AcceptLanguage::persist(u"ja_JP"_s)), true);
    // persist() stores the normalized form and updates the cache itself, so current() gives the
    // new tag without a refresh.
    EXPECT_EQ(PreferencesStore::instance().getString(u"nolk.desktop.vaxoLocale"_s), u"ja-JP"_s);
    EXPECT_EQ(AcceptLanguage::current(), u"ja-JP"_s);
    EXPECT_EQ(test::waitFor(AcceptLanguage::selectedLanguageId()), u"ja-JP"_s);

    // Another window's choice arrives through the preferences.
    ASSERT_EQ(test::waitFor(PreferencesStore::instance().setString(u"nolk.desktop.vaxoLocale"_s, u" ko "_s)), true);
    EXPECT_EQ(AcceptLanguage::current(), u"ja-JP"_s) << "the cache changes only on refresh";
    // The write above went past persist() and stored " ko " with its blanks; after the refresh the
    // tag is the normalized ko-KR.
    test::waitFor(AcceptLanguage::refreshFromPrefs());
    EXPECT_EQ(AcceptLanguage::current(), u"ko-KR"_s);

    for (const std::optional<QString> &none : {std::optional<QString>(u"  "_s), std::optional<QString>()}) {
        // Stores a choice first in both rounds; otherwise the second one would find the preference
        // already gone and not exercise its removal.
        ASSERT_EQ(test::waitFor(AcceptLanguage::persist(u"th"_s)), true);
        ASSERT_EQ(test::waitFor(AcceptLanguage::persist(none)), true);
        EXPECT_FALSE(PreferencesStore::instance().contains(u"nolk.desktop.vaxoLocale"_s));
        EXPECT_EQ(test::waitFor(AcceptLanguage::hasUserPreference()), false);
        EXPECT_EQ(test::waitFor(AcceptLanguage::selectedLanguageId()), u"system"_s);
        EXPECT_EQ(AcceptLanguage::current(), u"en-US"_s);
    }
}

TEST(TimezoneServiceTest, TheIanaIdIsReadOnceAndTheAbbreviationFillsIn)
{
    const QByteArray saved = qgetenv("TZ");
    const struct {
        QByteArray tz;
        QString expected; // empty: an abbreviation, not an id
    } cases[] = {
        {"Asia/Shanghai", u"Asia/Shanghai"_s},
        {"America/New_York", u"America/New_York"_s},
        {"Europe/Berlin", u"Europe/Berlin"_s},
        {"UTC", u"UTC"_s},
    };
    for (const auto &c : cases) {
        qputenv("TZ", c.tz);
        // Runs after TZ is set and before init(), because the id is read once: without the reset
        // the second row would still give the id of the first.
        TimezoneService::resetForTesting();
        test::waitFor(TimezoneService::init());
        EXPECT_EQ(TimezoneService::current(), c.expected) << c.tz.constData();
    }
    // Before init: the local zone's abbreviation now, never empty.
    TimezoneService::resetForTesting();
    EXPECT_FALSE(TimezoneService::current().isEmpty());
    // An empty saved value is taken as unset, so the variable is removed. The checks above are
    // EXPECT ones, which go on after a failure, so TZ is put back in that case too.
    if (saved.isEmpty())
        qunsetenv("TZ");
    else
        qputenv("TZ", saved);
}

} // namespace
} // namespace nolk::test
