/*
 * Holds the rules for deleting an account and requesting a data export against tables of inputs
 * and expected results. The first tests call plain functions that need no server: the confirmation
 * text to send, the check of the typed phrase, the subscription message and the address check. The
 * fixture after them sends export requests through the fake gateway, where a test queues an answer
 * and then makes the call that receives it.
 */
#include "app/generated/l10n/l10n.h"
#include "app/services/settings/account_delete_check.h"
#include "app/services/settings/account_delete_confirmation.h"
#include "app/services/settings/settings_data_export.h"
#include "app/services/settings/settings_service.h"
#include "tests/support/fake_gateway/fake_gateway.h"
#include "tests/support/fake_gateway/settings/fake_gateway_settings.h"
#include "tests/unit/app_state/app_state_holders_test_support.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

TEST(AccountDeleteConfirmationTest, TheServerGetsItsFixedPhraseInThreeLanguagesElseTheTypedText)
{
    struct Row {
        UiLocale locale;
        QString typed;
        QString sent;
    };
    // The locale decides what is sent. For en, for ja_JP and for zh with CN or no country the
    // typed text is ignored, so even x gives the fixed phrase. For zh_HK and es_MX the typed text
    // goes out, with the blanks around it cut.
    const QList<Row> rows {
        {{u"en"_s, std::nullopt, u"US"_s}, u" Delete my account "_s, u"Delete my account"_s},
        {{u"en"_s, std::nullopt, std::nullopt}, u"whatever"_s, u"Delete my account"_s},
        {{u"ja"_s, std::nullopt, u"JP"_s}, u"x"_s, u"マイアカウントを削除"_s},
        {{u"zh"_s, std::nullopt, u"CN"_s}, u"x"_s, u"删除我的账户"_s},
        {{u"zh"_s, std::nullopt, std::nullopt}, u"x"_s, u"删除我的账户"_s},
        {{u"zh"_s, std::nullopt, u"HK"_s}, u" 刪除我的帳戶 "_s, u"刪除我的帳戶"_s},
        {{u"es"_s, std::nullopt, u"MX"_s}, u" Eliminar mi cuenta "_s, u"Eliminar mi cuenta"_s},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(QString(row.locale.languageCode + u'_' + row.locale.countryCode.value_or(u"-"_s)).toStdString());
        EXPECT_EQ(resolveDeleteAccountApiConfirmation(row.locale, row.typed), row.sent);
    }
}

TEST(AccountDeleteConfirmationTest, ThePhraseCountsWithBlanksAroundItButNotInAnotherCase)
{
    EXPECT_TRUE(isDeletePhraseTyped(u"  Delete my account "_s, u"Delete my account"_s));
    EXPECT_FALSE(isDeletePhraseTyped(u"delete my account"_s, u"Delete my account"_s));
    // Blanks inside the phrase are not collapsed, so a doubled one fails.
    EXPECT_FALSE(isDeletePhraseTyped(u"Delete my  account"_s, u"Delete my account"_s));
    // Two empty strings are equal, so a bare comparison would pass here; an empty phrase must
    // still be refused.
    EXPECT_FALSE(isDeletePhraseTyped(QString(), QString()));
}

TEST(AccountDeleteCheckTest, EachShopHasItsMessageAndAnUnknownOneStripes)
{
    const S s = S::current();
    struct Row {
        std::optional<QString> channel;
        QString message;
    };
    // The channel is matched after trimming and without regard to case, so " google" still finds
    // its shop.
    const QList<Row> rows {
        {u"APPLE"_s, s.settingsSecurityCancelSubMessageApple()},
        {u" google"_s, s.settingsSecurityCancelSubMessageGoogle()},
        {u"stripe "_s, s.settingsSecurityCancelSubMessageStripe()},
        {u"Alipay"_s, s.settingsSecurityCancelSubMessageAlipay()},
        {u"WECHAT"_s, s.settingsSecurityCancelSubMessageWechat()},
        {u"PAYPAL"_s, s.settingsSecurityCancelSubMessageStripe()},
        {std::nullopt, s.settingsSecurityCancelSubMessageStripe()},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.channel.value_or(u"(none)"_s).toStdString());
        EXPECT_EQ(cancelSubscriptionBeforeDeleteMessage(s, row.channel), row.message);
    }
}

TEST(DataExportEmailTest, AnAddressNeedsALocalPartAnAtAndADotInsideTheDomain)
{
    // A dot at either edge of the domain does not count, as a@.b and a@b. show. Blanks are not
    // trimmed here, so a caller has to do that before asking.
    const QList<std::pair<QString, bool>> rows {
        {u"a@b.c"_s, true},    {u"first.last@mail.example.org"_s, true},
        {u"a@b"_s, false},     {u"a@.b"_s, false},
        {u"a@b."_s, false},    {u"@b.c"_s, false},
        {u"a b@c.d"_s, false}, {u"a@b@c.d"_s, false},
        {u" a@b.c"_s, false},  {u"a@b.c\nx@y.z"_s, false},
        {QString(), false},
    };
    for (const auto &[address, valid] : rows) {
        SCOPED_TRACE(address.toStdString());
        EXPECT_EQ(isDataExportEmailAddress(address), valid);
    }
}

class DataExportRequestTest : public AppStateHoldersTest {
protected:
    void SetUp() override
    {
        AppStateHoldersTest::SetUp();
        // Runs after the base set-up because it takes gateway and appState, which come from the
        // base fixture.
        settings = FakeSettingsService::install(gateway, fakeSettingsDemoData(), appState);
    }

    std::shared_ptr<FakeSettingsService> settings;
};

TEST_F(DataExportRequestTest, TheAddressGoesInTheBodyAndOnlyASuccessWithContentCounts)
{
    const SettingsService service;
    // waitFor wraps the result in a second optional, and value_or flattens the two. What is tested
    // is that a value exists, not what it holds.
    EXPECT_TRUE(test::waitFor(service.exportData(u"me@nolk.test"_s)).value_or(std::nullopt));
    const QList<QJsonObject> bodies = postBodies(FakeSettingsService::kExportDataPath);
    ASSERT_EQ(bodies.size(), 1);
    EXPECT_EQ(bodies.first(), (QJsonObject {{u"email"_s, u"me@nolk.test"_s}}));

    settings->queueRefusal("POST", FakeSettingsService::kExportDataPath.toString());
    EXPECT_FALSE(test::waitFor(service.exportData(u"me@nolk.test"_s)).value_or(std::nullopt));
    // Content is present in this answer, yet the status 503 has to leave the result empty.
    FakeResponse unavailable = FakeResponse::envelope(QJsonObject {{u"requested"_s, true}});
    unavailable.status = 503;
    settings->queueAnswer("POST", FakeSettingsService::kExportDataPath.toString(), unavailable);
    EXPECT_FALSE(test::waitFor(service.exportData(u"me@nolk.test"_s)).value_or(std::nullopt));
}

} // namespace
} // namespace nolk::test
