/*
 * Checks how SettingsService and SettingsExtrasRepository turn gateway answers into results, and
 * what they send. Tests of single answers queue one in the fake right before the call that is to
 * receive it; the others rely on the demo data or look at the recorded requests. The two clients
 * judge success differently: the service trims the code and ignores its case, the repository wants
 * the exact text. Within the service, reading the memory settings also needs status 200, while
 * saving them does not look at the status.
 */
#include "app/services/billing/billing_models.h"
#include "app/services/settings/settings_extras_repository.h"
#include "app/services/settings/settings_service.h"
#include "tests/support/fake_gateway/fake_gateway.h"
#include "tests/support/fake_gateway/settings/fake_gateway_settings.h"
#include "tests/unit/app_state/app_state_holders_test_support.h"

#include <QtCore/QJsonArray>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

// Runs both settings clients against one fake gateway. The service fake is installed after the
// base set-up, since it needs the gateway and the app state from there.
class SettingsClientsTest : public AppStateHoldersTest {
protected:
    void SetUp() override
    {
        AppStateHoldersTest::SetUp();
        settings = FakeSettingsService::install(gateway, fakeSettingsDemoData(), appState);
    }

    // Picks the POST requests to a path. The same path can also be read with GET, as the memory
    // settings are, and those requests must not mix with the saves.
    QList<RecordedRequest> posts(QStringView path) const
    {
        QList<RecordedRequest> found;
        for (const RecordedRequest &request : gateway.requestsTo(path.toString())) {
            if (request.method == "POST")
                found.append(request);
        }
        return found;
    }

    std::shared_ptr<FakeSettingsService> settings;
    const SettingsService service {};
    const SettingsExtrasRepository extras {};
};

// One prepared answer and whether the client has to accept it. What counts as accepted depends on
// the call: an OK with status 500 is true for a save and false for a read.
struct EnvelopeRow {
    const char *name;
    FakeResponse answer;
    bool counts;
};

// Makes both the content and the code mandatory, so each row spells out its code. The code is a
// JSON value because a row may send 200 as text or as a number.
FakeResponse settingsEnvelope(const QJsonValue &content, const QJsonValue &code)
{
    return FakeResponse::envelope(content, code);
}

const QJsonObject kSwitches {{u"useMemory"_s, true}};

TEST_F(SettingsClientsTest, ReadersTakeTheContentOfASuccessEnvelopeAnsweredWith200Only)
{
    // The content has to be an object: a list fails even though the right object is inside it.
    // Status 201 is refused like 500, so it takes exactly 200 and not just a status in the success
    // range.
    const QList<EnvelopeRow> rows {
        {"OK", settingsEnvelope(kSwitches, u"OK"_s), true},
        {"code trimmed and case-folded", settingsEnvelope(kSwitches, u" ok "_s), true},
        {"code 200 as text", settingsEnvelope(kSwitches, u"200"_s), true},
        {"code 200 as a number", settingsEnvelope(kSwitches, 200), true},
        {"refused", settingsEnvelope(kSwitches, u"FAIL"_s), false},
        {"content a list", settingsEnvelope(QJsonArray {kSwitches}, u"OK"_s), false},
        {"no content", settingsEnvelope(QJsonValue::Null, u"OK"_s), false},
        {"status 201", settingsEnvelope(kSwitches, u"OK"_s).withStatus(201), false},
        {"status 500", settingsEnvelope(kSwitches, u"OK"_s).withStatus(500), false},
        {"not JSON", FakeResponse::malformedJson(), false},
    };
    for (const EnvelopeRow &row : rows) {
        SCOPED_TRACE(row.name);
        // Queued once per row and used up by the call below, so the rows do not affect each other.
        settings->queueAnswer("GET", FakeSettingsService::kMemorySettingsPath.toString(), row.answer);
        // The outer optional comes from waitFor and the inner one from the client. The outer one
        // is asserted first because the checks after it look inside; an empty inner one means that
        // the answer was not accepted.
        const std::optional<std::optional<QJsonObject>> content = test::waitFor(service.fetchMemorySettings());
        ASSERT_TRUE(content);
        EXPECT_EQ(content->has_value(), row.counts);
        // The refused rows have no content, and dereferencing an empty optional is undefined
        // behaviour.
        if (row.counts) {
            EXPECT_EQ(**content, kSwitches);
        }
    }
}

TEST_F(SettingsClientsTest, SavesCountTheSuccessEnvelopeWhateverTheStatus)
{
    // A save needs no content, so null is fine here. The code alone decides: OK with status 500 is
    // saved, FAIL is not.
    const QList<EnvelopeRow> rows {
        {"OK", settingsEnvelope(QJsonValue::Null, u"OK"_s), true},
        {"code trimmed and case-folded", settingsEnvelope(QJsonValue::Null, u" ok "_s), true},
        {"OK with status 500", settingsEnvelope(QJsonValue::Null, u"OK"_s).withStatus(500), true},
        {"refused", settingsEnvelope(QJsonValue::Null, u"FAIL"_s), false},
        {"refused with status 500", FakeResponse::error(500), false},
        {"not JSON", FakeResponse::malformedJson(), false},
    };
    for (const EnvelopeRow &row : rows) {
        SCOPED_TRACE(row.name);
        settings->queueAnswer("POST", FakeSettingsService::kMemorySettingsPath.toString(), row.answer);
        const std::optional<bool> saved = test::waitFor(service.updateMemorySettings(kSwitches));
        ASSERT_TRUE(saved);
        EXPECT_EQ(*saved, row.counts);
    }
    // The switches go out as the body itself, with no wrapper around them.
    EXPECT_EQ(posts(FakeSettingsService::kMemorySettingsPath).last().json().object(), kSwitches);
}

TEST_F(SettingsClientsTest, AccountDeletionAnswersItsStatusOnlyFromA200SuccessEnvelope)
{
    const QJsonObject status {{u"status"_s, u"DELETED"_s}};
    // Here a 202 is not enough even with OK and a status in the content, so the caller gets no
    // value, just as for a refusal.
    const QList<EnvelopeRow> rows {
        {"OK", settingsEnvelope(status, u"OK"_s), true},
        {"status 202", settingsEnvelope(status, u"OK"_s).withStatus(202), false},
        {"content a list", settingsEnvelope(QJsonArray {status}, u"OK"_s), false},
        {"refused", settingsEnvelope(status, u"DELETE_BLOCKED"_s), false},
    };
    for (const EnvelopeRow &row : rows) {
        SCOPED_TRACE(row.name);
        settings->queueAnswer("POST", FakeSettingsService::kAccountDeletePath.toString(), row.answer);
        const std::optional<std::optional<QJsonObject>> answer = test::waitFor(service.deleteAccount(u"DELETE"_s));
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->has_value(), row.counts);
    }
    EXPECT_EQ(posts(FakeSettingsService::kAccountDeletePath).last().json().object(),
              (QJsonObject {{u"confirmation"_s, u"DELETE"_s}}));
}

TEST_F(SettingsClientsTest, TheReadersUseTheirOwnPaths)
{
    // Pairs a path with the member function that should read it. This works as a table because the
    // listed readers share one signature.
    struct Reader {
        QStringView path;
        QCoro::Task<std::optional<QJsonObject>> (SettingsService::*read)() const;
    };
    const QList<Reader> readers {
        {FakeSettingsService::kAutoSavePath, &SettingsService::fetchAutoSave},
        {FakeSettingsService::kAccountSubscriptionPath, &SettingsService::fetchAccountSubscription},
        {FakeAppStateService::kProfilePath, &SettingsService::fetchProfile},
        {FakeAppStateService::kMeHomePath, &SettingsService::fetchMeHome},
        {FakeAppStateService::kCustomizePath, &SettingsService::fetchCustomize},
    };
    for (const Reader &reader : readers) {
        SCOPED_TRACE(reader.path.toString().toStdString());
        // Counts from here because the path may have been requested before; only the difference
        // belongs to this reader.
        const int before = requestsTo(reader.path);
        // The inner parentheses are needed, since a call binds tighter than the .* operator.
        const std::optional<std::optional<QJsonObject>> content = test::waitFor((service.*reader.read)());
        ASSERT_TRUE(content);
        EXPECT_TRUE(content->has_value());
        EXPECT_EQ(requestsTo(reader.path) - before, 1);
    }
}

TEST_F(SettingsClientsTest, AProfileUpdateSendsOnlyTheGivenFieldsAndNothingWithoutAny)
{
    // An update without fields is reported as saved although no request goes out, which the empty
    // list of posts confirms.
    const std::optional<bool> nothing = test::waitFor(service.updateProfile({}));
    ASSERT_TRUE(nothing);
    EXPECT_TRUE(*nothing);
    EXPECT_TRUE(posts(FakeSettingsService::kProfilePath).isEmpty());

    // The fields that stay unset must be missing from the body, not sent as null, so the
    // comparison is with exactly two keys.
    ProfileUpdate update;
    update.gender = u"female"_s;
    update.nickname = u"Lin"_s;
    const std::optional<bool> saved = test::waitFor(service.updateProfile(update));
    ASSERT_TRUE(saved);
    EXPECT_TRUE(*saved);
    EXPECT_EQ(posts(FakeSettingsService::kProfilePath).last().json().object(),
              (QJsonObject {{u"gender"_s, u"female"_s}, {u"nickname"_s, u"Lin"_s}}));
}

TEST_F(SettingsClientsTest, TheDeleteCheckReadsOnlyABooleanFalseAsRefusedAndAFailureAsAllowed)
{
    struct Row {
        const char *name;
        FakeResponse answer;
        AccountDeleteCheckResult expected;
    };
    // Only the boolean false refuses; the text "false" allows. In the third row canDelete is true
    // and allowed is false, and canDelete decides. The channel may come under sourceChannel,
    // channel or paymentChannel, is trimmed, and counts as missing when nothing is left. A failed
    // check allows the deletion and names no channel.
    const QList<Row> rows {
        {"allowDelete false, channel trimmed",
         settingsEnvelope(QJsonObject {{u"allowDelete"_s, false}, {u"sourceChannel"_s, u" APPLE "_s}}, u"OK"_s),
         {false, u"APPLE"_s}},
        {"canDelete the text false",
         settingsEnvelope(QJsonObject {{u"canDelete"_s, u"false"_s}}, u"OK"_s),
         {true, std::nullopt}},
        {"the first present key decides",
         settingsEnvelope(QJsonObject {{u"canDelete"_s, true}, {u"allowed"_s, false}, {u"channel"_s, u"web"_s}},
                          u"OK"_s),
         {true, u"web"_s}},
        {"allowed false, empty channel",
         settingsEnvelope(QJsonObject {{u"allowed"_s, false}, {u"paymentChannel"_s, u"  "_s}}, u"OK"_s),
         {false, std::nullopt}},
        {"the check failed", FakeResponse::error(500), {true, std::nullopt}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        settings->queueAnswer("GET", FakeSettingsService::kAccountDeleteCheckPath.toString(), row.answer);
        const std::optional<AccountDeleteCheckResult> check = test::waitFor(service.checkAccountDelete());
        ASSERT_TRUE(check);
        EXPECT_EQ(*check, row.expected);
    }
}

TEST(SettingsExtrasEnvelopeTest, OnlyTheExactTextsOkAnd200AreASuccess)
{
    const QJsonObject content {{u"a"_s, 1}};
    // " ok " and the number 200 are accepted by the service in the tests above, but not by the
    // repository.
    const QList<std::pair<QJsonValue, bool>> codes {
        {QJsonValue(u"OK"_s), true},           {QJsonValue(u"200"_s), true},
        {QJsonValue(u" ok "_s), false},        {QJsonValue(u"ok"_s), false},
        {QJsonValue(u"OK "_s), false},         {QJsonValue(200), false},
        {QJsonValue(QJsonValue::Null), false}, {QJsonValue(QJsonValue::Undefined), false},
    };
    for (const auto &[code, ok] : codes) {
        SCOPED_TRACE(code.toVariant().toString().toStdString());
        QJsonObject envelope {{u"resContent"_s, content}};
        // The undefined row stands for an envelope without any code, so the key is left out.
        if (!code.isUndefined())
            envelope.insert(u"resCode"_s, code);
        EXPECT_EQ(SettingsExtrasRepository::isOk(envelope), ok);
        EXPECT_EQ(SettingsExtrasRepository::contentMap(envelope).has_value(), ok);
    }
    // The code is right, but a list is not a map, so there is no content to return.
    EXPECT_FALSE(SettingsExtrasRepository::contentMap({{u"resCode"_s, u"OK"_s}, {u"resContent"_s, QJsonArray()}}));
}

TEST_F(SettingsClientsTest, ConnectionsKeepTheObjectsOfAnExactSuccessList)
{
    const QJsonObject connection {{u"platform"_s, u"NOTION"_s}};
    // Entries that are not objects are dropped, so the 7 disappears and the connection stays. A
    // wrong code, a wrong type and a failed request give an empty list, which a caller cannot tell
    // from having no connections.
    const QList<std::pair<FakeResponse, QList<QJsonObject>>> rows {
        {settingsEnvelope(QJsonArray {7, connection}, u"OK"_s), {connection}},
        {settingsEnvelope(QJsonArray {connection}, u" ok "_s), {}},
        {settingsEnvelope(connection, u"OK"_s), {}},
        {FakeResponse::error(500), {}},
    };
    // The rows have no names, so the index marks the failing one.
    for (qsizetype i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        settings->queueAnswer("GET", FakeSettingsService::kThirdPartyConnectionsPath.toString(), rows.at(i).first);
        const std::optional<QList<QJsonObject>> connections = test::waitFor(extras.fetchThirdPartyConnections());
        ASSERT_TRUE(connections);
        EXPECT_EQ(*connections, rows.at(i).second);
    }
    // The answers above are prepared, so only the recorded request can show that the platform was
    // asked for.
    const RecordedRequest last = gateway.requestsTo(FakeSettingsService::kThirdPartyConnectionsPath.toString()).last();
    EXPECT_EQ(last.query.queryItemValue(u"platform"_s), u"NOTION"_s);
}

TEST_F(SettingsClientsTest, TheSubscriptionSnapshotNamesThePlanAndCarriesOneExpiryTwice)
{
    const std::optional<std::optional<QVariantMap>> snapshot = test::waitFor(extras.fetchDesktopSubscriptionStatus());
    // Both layers are checked because the reference below reaches through them.
    ASSERT_TRUE(snapshot && *snapshot);
    const QVariantMap &shown = **snapshot;
    EXPECT_EQ(shown.value(u"planCode"_s), u"PLUS"_s);
    EXPECT_EQ(shown.value(u"planLabel"_s), u"Plus"_s);
    EXPECT_EQ(shown.value(u"billingCycle"_s), u"MONTHLY"_s);
    // Checked before the comparison, because two missing keys would both give an invalid QVariant
    // and so be equal.
    EXPECT_TRUE(shown.value(u"expireAt"_s).isValid());
    EXPECT_EQ(shown.value(u"expireAt"_s), shown.value(u"expireTime"_s));

    // Built by hand to reach the case without a billing cycle, which has to come out as an invalid
    // value and not as some default cycle. The expiry does not fit in 32 bits, hence toLongLong
    // below.
    SubscriptionStatus free;
    free.planCode = BillingPlanCode::free;
    free.billingCycle = std::nullopt;
    free.expireTime = 1700000000000;
    const QVariantMap snapshotOfFree = SettingsExtrasRepository::subscriptionSnapshot(free);
    EXPECT_EQ(snapshotOfFree.value(u"planCode"_s), u"FREE"_s);
    EXPECT_EQ(snapshotOfFree.value(u"planLabel"_s), u"Free"_s);
    EXPECT_FALSE(snapshotOfFree.value(u"billingCycle"_s).isValid());
    EXPECT_EQ(snapshotOfFree.value(u"expireAt"_s).toLongLong(), 1700000000000);

    // Set only now, since the first snapshot needed this path to answer. The failure gives no
    // snapshot at all, not an empty map.
    appState->setFailing(FakeAppStateService::kSubscriptionStatusPath.toString(), true);
    const std::optional<std::optional<QVariantMap>> failed = test::waitFor(extras.fetchDesktopSubscriptionStatus());
    ASSERT_TRUE(failed);
    EXPECT_FALSE(failed->has_value());
}

} // namespace
} // namespace nolk::test
