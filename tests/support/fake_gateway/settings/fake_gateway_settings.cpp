/*
 * Serves the settings endpoints from one FakeSettingsData and lets a test queue answers that go
 * out before the normal ones. Each handler first tries takeQueued for its method and path, and
 * only with an empty queue reads or changes the data. Profile writes go to the app state service
 * instead, when one was given.
 */
#include "tests/support/fake_gateway/settings/fake_gateway_settings.h"

#include "tests/support/fake_gateway/fake_gateway.h"
#include "tests/support/fake_gateway/fake_gateway_app_state.h"

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

// The method is part of the key, so a GET and a POST to one path queue apart. Its case counts: the
// handlers look up "GET" and "POST".
QString fakeSettingsQueueKey(const QByteArray &method, const QString &path)
{
    return QString::fromLatin1(method) + u' ' + path;
}

} // namespace

// The app state may be null; a profile POST then changes nothing but still answers success.
std::shared_ptr<FakeSettingsService> FakeSettingsService::install(FakeGateway &gateway, FakeSettingsData data,
                                                                  std::shared_ptr<FakeAppStateService> appState)
{
    std::shared_ptr<FakeSettingsService> service(new FakeSettingsService);
    service->m_data = std::move(data);
    service->m_appState = std::move(appState);
    route(gateway, service);
    return service;
}

// Each queued answer is used once, first in, first out.
void FakeSettingsService::queueAnswer(QByteArray method, const QString &path, FakeResponse answer)
{
    m_queued[fakeSettingsQueueKey(method, path)].push_back(std::move(answer));
}

void FakeSettingsService::queueRefusal(QByteArray method, const QString &path)
{
    queueAnswer(std::move(method), path, FakeResponse::envelope(QJsonValue::Null, u"500"_s, u"not saved"_s));
}

// Streams the answer so that the status and body can wait: hold until the key is released, then
// write the body, then end. The given answer's own headers are not used; the content type is set
// to JSON.
void FakeSettingsService::queueHeld(QByteArray method, const QString &path, const QString &key, FakeResponse answer)
{
    FakeResponse held;
    held.streamed = true;
    held.status = answer.status;
    held.headers = {{"Content-Type", "application/json"}};
    held.steps = {StreamStep::hold(key), StreamStep::write(answer.body), StreamStep::end()};
    queueAnswer(std::move(method), path, std::move(held));
}

// Returns false and leaves the answer untouched when nothing is queued for this method and path.
bool FakeSettingsService::takeQueued(const QByteArray &method, const QString &path, FakeResponse &answer)
{
    auto it = m_queued.find(fakeSettingsQueueKey(method, path));
    if (it == m_queued.end() || it->empty())
        return false;
    answer = std::move(it->front());
    it->pop_front();
    return true;
}

// The handlers keep the service alive as long as the gateway routes to them.
void FakeSettingsService::route(FakeGateway &gateway, const std::shared_ptr<FakeSettingsService> &service)
{
    // The gateway is captured by reference only for use during this call. The handlers outlive it,
    // so they hold their own copies of the service, the key and the reader.
    const auto get = [&gateway, service](QStringView path, auto read) {
        const QString key = path.toString();
        gateway.route("GET", key, [service, key, read](const RecordedRequest &) {
            FakeResponse queued;
            if (service->takeQueued("GET", key, queued))
                return queued;
            return FakeResponse::envelope(read(service->m_data));
        });
    };
    get(kMemorySettingsPath, [](const FakeSettingsData &d) { return QJsonValue(d.memorySettings); });
    get(kAutoSavePath, [](const FakeSettingsData &d) { return QJsonValue(d.autoSave); });
    get(kAccountSubscriptionPath, [](const FakeSettingsData &d) { return QJsonValue(d.accountSubscription); });
    get(kAccountDeleteCheckPath, [](const FakeSettingsData &d) { return QJsonValue(d.deleteCheck); });
    get(kThirdPartyConnectionsPath, [](const FakeSettingsData &d) { return QJsonValue(d.connections); });

    // A queued answer returns before apply runs, so a refused POST leaves the data unchanged, as a
    // failed save would.
    const auto post = [&gateway, service](QStringView path, auto apply) {
        const QString key = path.toString();
        gateway.route("POST", key, [service, key, apply](const RecordedRequest &request) {
            FakeResponse queued;
            if (service->takeQueued("POST", key, queued))
                return queued;
            return FakeResponse::envelope(apply(*service, request.json().object()));
        });
    };
    post(kMemorySettingsPath, [](FakeSettingsService &s, const QJsonObject &body) {
        // Merges the body key by key: sending only chatMemory leaves the other switches as they
        // were, and an empty body changes nothing.
        for (auto it = body.begin(); it != body.end(); ++it)
            s.m_data.memorySettings.insert(it.key(), it.value());
        return QJsonValue::Null;
    });
    post(kProfilePath, [](FakeSettingsService &s, const QJsonObject &body) {
        if (s.m_appState) {
            for (auto it = body.begin(); it != body.end(); ++it)
                s.m_appState->data().profile.insert(it.key(), it.value());
        }
        return QJsonValue::Null;
    });
    // Answers the prepared result without removing anything, so later requests still find the same
    // data.
    post(kAccountDeletePath,
         [](FakeSettingsService &s, const QJsonObject &) { return QJsonValue(s.m_data.deleteAnswer); });
    post(kExportDataPath,
         [](FakeSettingsService &s, const QJsonObject &) { return QJsonValue(s.m_data.exportAnswer); });
}

FakeSettingsData fakeSettingsDemoData()
{
    FakeSettingsData data;
    data.memorySettings = {{u"useMemory"_s, true},     {u"chatMemory"_s, true},      {u"knowledgeMemory"_s, false},
                           {u"meetingMemory"_s, true}, {u"scheduleMemory"_s, false}, {u"musicMemory"_s, false}};
    data.autoSave = {{u"autoSaveMeeting"_s, true}};
    data.accountSubscription = {{u"email"_s, u"demo@nolk.test"_s}, {u"userMobile"_s, u"+86 138 0000 0000"_s}};
    data.deleteCheck = {{u"allowDelete"_s, true}};
    data.deleteAnswer = {{u"status"_s, u"DELETED"_s}};
    data.exportAnswer = {{u"requested"_s, true}};
    data.connections = {QJsonObject {{u"platform"_s, u"NOTION"_s}, {u"workspaceName"_s, u"Demo workspace"_s}}};
    return data;
}

// The returned pointer can be dropped, because the route handlers share ownership of the service.
void addSettingsDemoRoutes(FakeGateway &gateway, std::shared_ptr<FakeAppStateService> appState)
{
    FakeSettingsService::install(gateway, fakeSettingsDemoData(), std::move(appState));
}

} // namespace nolk::test
