#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QHash>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonObject>
#include <QtCore/QList>
#include <QtCore/QString>

#include <deque>
#include <memory>

namespace nolk::test {

class FakeAppStateService;
class FakeGateway;
struct FakeResponse;

// What the settings endpoints answer.
struct FakeSettingsData {
    QJsonObject memorySettings; // user/memory-settings
    QJsonObject autoSave; // user/auto-save
    QJsonObject accountSubscription; // user/account-subscription: {"email", "userMobile"}
    QJsonObject deleteCheck; // the account family's delete check
    QJsonObject deleteAnswer; // user/account/delete
    QJsonObject exportAnswer; // user/export-data
    QJsonArray connections; // third-party/connections
};

// The memory switches, profile saves, auto-save, account identity, account
// deletion, the data export by e-mail and note-service connections. Saves of switches and profile
// fields change the data; a queued answer is given to the next request of
// its method and path instead.
class FakeSettingsService final {
public:
    static constexpr QStringView kMemorySettingsPath = u"/pellax-management/api/user/memory-settings";
    static constexpr QStringView kAutoSavePath = u"/pellax-management/api/user/auto-save";
    static constexpr QStringView kAccountSubscriptionPath = u"/pellax-management/api/user/account-subscription";
    static constexpr QStringView kAccountDeletePath = u"/pellax-management/api/user/account/delete";
    static constexpr QStringView kAccountDeleteCheckPath = u"/pellax-account/auth/account/delete/check";
    static constexpr QStringView kThirdPartyConnectionsPath = u"/pellax-management/api/v0/third-party/connections";
    static constexpr QStringView kProfilePath = u"/pellax-management/api/user/info";
    static constexpr QStringView kExportDataPath = u"/pellax-management/api/user/export-data";

    // Profile saves patch the app state's profile when one is given.
    static std::shared_ptr<FakeSettingsService> install(FakeGateway &gateway, FakeSettingsData data = {},
                                                        std::shared_ptr<FakeAppStateService> appState = {});

    FakeSettingsData &data() { return m_data; }
    void queueAnswer(QByteArray method, const QString &path, FakeResponse answer);
    // A refusal envelope (resCode "500") for the next request.
    void queueRefusal(QByteArray method, const QString &path);
    // The next request waits until the gateway releases `key`, then gets `answer`.
    void queueHeld(QByteArray method, const QString &path, const QString &key, FakeResponse answer);

private:
    FakeSettingsService() = default;
    static void route(FakeGateway &gateway, const std::shared_ptr<FakeSettingsService> &service);
    bool takeQueued(const QByteArray &method, const QString &path, FakeResponse &answer);

    FakeSettingsData m_data;
    std::shared_ptr<FakeAppStateService> m_appState;
    QHash<QString, std::deque<FakeResponse>> m_queued;
};

// The demo user's switches, identity and one note-service connection.
FakeSettingsData fakeSettingsDemoData();
// Profile saves patch the demo profile `appState` serves.
void addSettingsDemoRoutes(FakeGateway &gateway, std::shared_ptr<FakeAppStateService> appState = {});

} // namespace nolk::test
