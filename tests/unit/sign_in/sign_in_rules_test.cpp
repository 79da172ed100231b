/*
 * Checks the rules behind the sign-in forms: which e-mail addresses pass in which environment, how
 * typed phone text is grouped, and how agreement links are built, opened and moved to another
 * host. The e-mail and phone tables call static functions and need no setup. The link tests share
 * a fixture that gives each environment its own host, fixes the default locale to en-US and undoes
 * both afterwards. They switch environment through useEnvironment(), which unlocks the developer
 * tools before storing the choice.
 */
#include "app/common/environment/app_constant.h"
#include "app/common/environment/app_environment.h"
#include "app/common/environment/nolk_dev_tools_unlock.h"
#include "app/services/auth/login_input_rules.h"
#include "app/services/core/protocol_agreement.h"
#include "app/utils/open_external_url.h"
#include "runtime/deploy/deployment_settings.h"
#include "runtime/prefs/preferences_store.h"
#include "tests/support/coro_wait.h"
#include "tests/support/test_environment.h"

#include <QtCore/QFile>
#include <QtCore/QLocale>
#include <QtCore/QUrl>
#include <QtWidgets/QWidget>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

// Every environment on a share host of its own, and a company domain.
class SignInRulesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The fragment is inserted among other settings, hence its trailing comma. The capitals in
        // the domain let later checks show that hosts are compared without regard to case. If this
        // assertion fails, the test body is skipped but TearDown() still runs.
        ASSERT_TRUE(TestEnvironment::useDeploymentWithOwnHosts(R"("companyDomain": "Nolk.Example",)"));
        AppConstant::resetForTesting();
        NolkDevToolsUnlock::listenable().setUnlocked(false);
        // A default-constructed QLocale copies the current default, which TearDown() puts back.
        m_savedLocale = QLocale();
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    }
    void TearDown() override
    {
        QLocale::setDefault(m_savedLocale);
        // useEnvironment() stores its choice in the preferences, so without this the next test
        // would find it there.
        EXPECT_EQ(test::waitFor(PreferencesStore::instance().clear()), true);
        NolkDevToolsUnlock::listenable().setUnlocked(false);
        AppConstant::resetForTesting();
        qunsetenv("NOLK_DEPLOYMENT_FILE");
        // Reloading comes after the variable is unset. The other way round, the settings would be
        // read from the test's file again.
        DeploymentSettings::reload();
    }

    // Developer tools unlocked and the engine on `env`.
    static void useEnvironment(const QString &env)
    {
        // Unlocking is part of the switch, because with locked tools the links stay on production
        // whatever is stored. The assertions below return from this helper alone, not from the
        // calling test.
        NolkDevToolsUnlock::listenable().setUnlocked(true);
        ASSERT_EQ(test::waitFor(AppConstant::persistEnv(env)), true);
        ASSERT_EQ(AppConstant::persistedEnv(), env);
    }

    QLocale m_savedLocale;
};

TEST(EmailAddressValidatorTest, Table)
{
    const QString local64(64, u'a');
    const QString label63(63, u'b');
    const QString label64(64, u'b');
    // 64 + 1 + 63 + 1 + 63 + 1 + 57 + 4 = 254
    const QString longest = local64 + u'@' + label63 + u'.' + label63 + u'.' + QString(57, u'c') + u".com"_s;
    // The plus sign is the one row where production and the other environments differ. The limits
    // come in pairs: 64 characters before the @ pass and 65 fail, a label of 63 passes and one of
    // 64 fails. The last label needs at least two characters, so "c" fails, and "c0m" fails for
    // its digit. Surrounding spaces are refused, not trimmed.
    const struct {
        QString value;
        bool validInPro;
        bool validElsewhere;
    } cases[] = {
        {u"ada@example.com"_s, true, true},
        {u"a.b_c-d@mail.example.co"_s, true, true},
        {u"ada+test@example.com"_s, false, true},
        {u""_s, false, false},
        {u" ada@example.com"_s, false, false},
        {u"ada@example.com "_s, false, false},
        {u"ada@@example.com"_s, false, false},
        {u"a@b@example.com"_s, false, false},
        {u"ada.example.com"_s, false, false},
        {u"@example.com"_s, false, false},
        {u".ada@example.com"_s, false, false},
        {u"ada.@example.com"_s, false, false},
        {u"a..da@example.com"_s, false, false},
        {u"ada@"_s, false, false},
        {u"ada@.example.com"_s, false, false},
        {u"ada@example.com."_s, false, false},
        {u"ada@example..com"_s, false, false},
        {u"ada@localhost"_s, false, false},
        {u"ada@-example.com"_s, false, false},
        {u"ada@example-.com"_s, false, false},
        {u"ada@ex-ample.com"_s, true, true},
        {u"ada@" + label63 + u".com"_s, true, true},
        {u"ada@" + label64 + u".com"_s, false, false},
        {u"ada@example.c"_s, false, false},
        {u"ada@example.c0m"_s, false, false},
        {u"ad a@example.com"_s, false, false},
        {u"ädä@example.com"_s, false, false},
        {local64 + u"@example.com"_s, true, true},
        {local64 + u"a@example.com"_s, false, false},
        {longest, true, true},
        {longest + u'x', false, false},
    };
    // Guards the sum above. The extra x in the last row makes 255 and merely turns "com" into
    // "comx", so that row fails for its length and nothing else.
    ASSERT_EQ(longest.size(), 254);
    for (const auto &c : cases) {
        EXPECT_EQ(EmailAddressValidator::isValid(c.value, AppEnvironment::pro), c.validInPro) << c.value.toStdString();
        for (const AppEnvironment &other : {AppEnvironment::canal, AppEnvironment::pre, AppEnvironment::dev})
            EXPECT_EQ(EmailAddressValidator::isValid(c.value, other), c.validElsewhere)
                << c.value.toStdString() << " in " << other.name().toStdString();
    }
}

TEST(ChinaPhoneNumberFormatterTest, Table)
{
    // Digits are grouped 3-4-4 and cut after eleven. A leading 86 is dropped from "86
    // 13800138000", but "8613800138" has just ten digits and keeps it, giving "861 3800 138".
    // Fourteen digits without that prefix keep their first eleven. Other characters vanish, so
    // "138 0013 80x0" leaves ten digits, "138 0013 800".
    const struct {
        QString typed;
        int caret;
        QString expected;
    } cases[] = {
        {u""_s, 0, u""_s},
        {u"1"_s, 1, u"1"_s},
        {u"138"_s, 3, u"138"_s},
        {u"1380"_s, 4, u"138 0"_s},
        {u"1380013"_s, 7, u"138 0013"_s},
        {u"13800138"_s, 8, u"138 0013 8"_s},
        {u"13800138000"_s, 11, u"138 0013 8000"_s},
        {u"+86 138-0013-8000"_s, 3, u"138 0013 8000"_s},
        {u"86 13800138000"_s, 0, u"138 0013 8000"_s},
        {u"8613800138"_s, 5, u"861 3800 138"_s},
        {u"138001380001"_s, 12, u"138 0013 8000"_s},
        {u"12345678901234"_s, 2, u"123 4567 8901"_s},
        {u"138 0013 80x0"_s, 6, u"138 0013 800"_s},
        {u"abc"_s, 1, u""_s},
    };
    for (const auto &c : cases) {
        // The old value is a dummy, which shows that the result depends on the new text alone.
        const PhoneEditingValue result
            = ChinaPhoneNumberFormatter::formatEditUpdate({u"ignored"_s, 2}, {c.typed, c.caret});
        EXPECT_EQ(result.text, c.expected) << c.typed.toStdString();
        // The caret goes to the end wherever it was. For "138 0013 80x0" it moves from 6 to 12,
        // the length of the formatted text.
        EXPECT_EQ(result.caret, c.expected.size()) << c.typed.toStdString();
    }
    EXPECT_EQ(ChinaPhoneNumberFormatter::digitsOf(u"138 0013 8000"_s), u"13800138000"_s);
}

TEST_F(SignInRulesTest, AgreementPagesFollowTheShareSiteAndTheLanguage)
{
    // Locked developer tools: production, whatever is stored.
    EXPECT_EQ(buildProtocolAgreementUrl(nullptr, ProtocolAgreementSlug::user),
              u"https://www.pro.test/share/agreement/user?environment=oversea&lang=en-US"_s);

    useEnvironment(u"dev"_s);
    EXPECT_EQ(buildProtocolAgreementUrl(nullptr, ProtocolAgreementSlug::privacy),
              u"https://www.dev.test/share/agreement/privacy?environment=oversea&lang=en-US"_s);

    // A view's own locale wins over the engine's.
    QWidget view;
    // The default locale is still en-US, so ja-JP in the link can come only from the view.
    view.setLocale(QLocale(QLocale::Japanese, QLocale::Japan));
    EXPECT_EQ(buildProtocolAgreementUrl(&view, ProtocolAgreementSlug::record),
              u"https://www.dev.test/share/agreement/record?environment=oversea&lang=ja-JP"_s);
    // With no view the default locale decides. Taiwan maps to the zh-CN page, while Hong Kong has
    // a tag of its own.
    QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::Taiwan));
    EXPECT_EQ(protocolAgreementLangTag(nullptr), u"zh-CN"_s);
    QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::HongKong));
    EXPECT_EQ(protocolAgreementLangTag(nullptr), u"zh-HK"_s);
}

TEST_F(SignInRulesTest, OpeningAnAgreementGoesToTheBrowser)
{
    QList<QUrl> opened;
    // The hook stands in for the browser and keeps a reference to the local list.
    ExternalUrlLauncher::setForTesting([&opened](const QUrl &url) {
        opened.append(url);
        return true;
    });
    useEnvironment(u"canal"_s);
    EXPECT_EQ(test::waitFor(openProtocolAgreement(nullptr, ProtocolAgreementSlug::privacy)), true);
    // Removed before the assertions, so that an early return cannot leave a hook pointing at a
    // list that is gone.
    ExternalUrlLauncher::setForTesting({});
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened.first(), QUrl(u"https://www.canal.test/share/agreement/privacy?environment=oversea&lang=en-US"_s));
}

TEST_F(SignInRulesTest, AgreementLinksMoveToTheCurrentShareSite)
{
    useEnvironment(u"pre"_s);
    // No link gives an empty string, and text that is not one of our agreement links comes back
    // unchanged, spaces included. A link that is moved gets the current host but keeps its scheme,
    // port, path and fragment. Query values already there win: "environment=cn" stays and just
    // lang is added, while "lang=ko-KR&x=1" gains just the environment. Spaces around such a link
    // are trimmed.
    const struct {
        std::optional<QString> href;
        QString expected;
    } cases[] = {
        {std::nullopt, u""_s},
        {u"   "_s, u"   "_s},
        {u"not a url ::"_s, u"not a url ::"_s},
        // Ours, but not an agreement path.
        {u"https://www.dev.test/share/meeting/1"_s, u"https://www.dev.test/share/meeting/1"_s},
        // Someone else's host.
        {u"https://other.test/share/agreement/user"_s, u"https://other.test/share/agreement/user"_s},
        {u"https://www.dev.test/share/agreement/user"_s,
         u"https://www.pre.test/share/agreement/user?environment=oversea&lang=en-US"_s},
        {u" https://WWW.PRO.TEST/qora/agreement/privacy#top "_s,
         u"https://www.pre.test/qora/agreement/privacy?environment=oversea&lang=en-US#top"_s},
        {u"https://nolk.example:8443/share/agreement/record?lang=ko-KR&x=1"_s,
         u"https://www.pre.test:8443/share/agreement/record?lang=ko-KR&x=1&environment=oversea"_s},
        {u"http://www.canal.test/share/agreement/user?environment=cn"_s,
         u"http://www.pre.test/share/agreement/user?environment=cn&lang=en-US"_s},
    };
    for (const auto &c : cases)
        EXPECT_EQ(resolveProtocolAgreementHref(nullptr, c.href), c.expected)
            << c.href.value_or(u"(none)"_s).toStdString();

    // Matches the company domain set in SetUp(), although the two are written with different
    // capitals.
    EXPECT_TRUE(isNolkAgreementShareHost(u"NOLK.example"_s));
    EXPECT_FALSE(isNolkAgreementShareHost(u""_s));
    // "/share/agreements/user" begins with "/share/agreement", so a plain prefix comparison would
    // wrongly accept it.
    EXPECT_FALSE(isNolkAgreementSharePath(u"/share/agreements/user"_s));
}

} // namespace
} // namespace nolk::test
