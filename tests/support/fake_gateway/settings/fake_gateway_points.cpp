/*
 * Answers the recording pre-check with a scripted failure, a refusal of bad parameters, or the
 * user's account, tried in that order. The route's handler shares ownership of the service and
 * reads its state at each request, so accounts and failures set after install still count.
 */
#include "tests/support/fake_gateway/settings/fake_gateway_points.h"

#include "tests/support/fake_gateway/fake_gateway.h"

#include <QtCore/QJsonObject>

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

constexpr int kFakePointsMinStart = 10;

} // namespace

std::shared_ptr<FakePointsService> FakePointsService::install(FakeGateway &gateway)
{
    std::shared_ptr<FakePointsService> service(new FakePointsService);
    gateway.route("POST", kPrecheckPath.toString(), [service](const RecordedRequest &request) {
        // Checked before the body is read, so even a malformed request gets the failure. Without a
        // code and a message the answer is an empty object.
        if (service->m_failing) {
            QJsonObject envelope;
            if (service->m_failureCode)
                envelope.insert(u"resCode"_s, *service->m_failureCode);
            if (!service->m_failureMessage.isEmpty())
                envelope.insert(u"resMessage"_s, service->m_failureMessage);
            return FakeResponse::json(envelope);
        }
        const QJsonObject body = request.json().object();
        const QString userId = body.value(u"userId"_s).toString();
        if (userId.isEmpty() || body.value(u"abilityCode"_s).toString() != u"MEETING_RECORDING"_s)
            return FakeResponse::envelope(QJsonValue::Null, u"PARAM_ERROR"_s, u"userId and abilityCode required"_s);
        // A scripted account wins and the source is then not asked. If the source gives nothing,
        // value() returns a default Account: allowed, PRO, 600 points.
        std::optional<Account> sourced;
        if (!service->m_accounts.contains(userId) && service->m_source)
            sourced = service->m_source(userId);
        const Account account = sourced.value_or(service->m_accounts.value(userId));
        // The allowed flag is passed on as set, not worked out from the points.
        return FakeResponse::envelope(QJsonObject {
            {u"allowed"_s, account.allowed},
            {u"accountLevel"_s, account.accountLevel},
            {u"availablePoints"_s, account.availablePoints},
            {u"minStartPoints"_s, kFakePointsMinStart},
            {u"fixedCostPoints"_s, 0},
        });
    });
    return service;
}

void FakePointsService::setAccount(const QString &userId, Account account)
{
    m_accounts.insert(userId, std::move(account));
}

void FakePointsService::setFailure(std::optional<QString> resCode, QString resMessage)
{
    m_failing = true;
    m_failureCode = std::move(resCode);
    m_failureMessage = std::move(resMessage);
}

} // namespace nolk::test
