#pragma once

#include <QtCore/QJsonArray>
#include <QtCore/QJsonObject>
#include <QtCore/QSet>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <memory>
#include <optional>

namespace nolk::test {

class FakeGateway;

// What the app-level state endpoints answer.
struct FakeAppStateData {
    QJsonObject profile; // user/info
    QJsonObject meHome; // user/me-home
    QJsonObject modelSettings; // user/model-settings
    QJsonObject notificationSettings;
    QJsonObject customize;
    QJsonObject subscriptionStatus;
    QJsonObject usageSummary;
    QJsonObject pointsSummary; // {"balance"}
    int pendingCount = 0;
    QJsonObject cloudCapacity;
};

// The profile, settings, billing and cloud-capacity endpoints the
// app-level state reads and writes, sharing the data set the test changes.
class FakeAppStateService final {
public:
    static constexpr QStringView kProfilePath = u"/pellax-management/api/user/info";
    static constexpr QStringView kMeHomePath = u"/pellax-management/api/user/me-home";
    static constexpr QStringView kModelSettingsPath = u"/pellax-management/api/user/model-settings";
    static constexpr QStringView kNotificationSettingsPath = u"/pellax-management/api/user/notification-settings";
    static constexpr QStringView kCustomizePath = u"/pellax-management/api/user/customize";
    static constexpr QStringView kSubscriptionStatusPath = u"/pellax-management/api/billing/subscription/status";
    static constexpr QStringView kUsageSummaryPath = u"/pellax-management/api/v1/billing/usage/summary";
    static constexpr QStringView kPendingSubscriptionsPath = u"/pellax-management/api/billing/subscription/pending";
    static constexpr QStringView kPointsSummaryPath = u"/pellax-management/api/v1/billing/points/summary";
    static constexpr QStringView kCloudCapacityPath = u"/pellax-management/api/v0/private-cloud/space/capacity/info";

    static std::shared_ptr<FakeAppStateService> install(FakeGateway &gateway, FakeAppStateData data = {});

    FakeAppStateData &data() { return m_data; }
    // GETs of the path answer a server error (resCode "500") while set.
    void setFailing(const QString &path, bool failing);
    // Model saves answer this refusal (resCode "MODEL_LOCKED") while set.
    void refuseModelSaves(std::optional<QString> message) { m_modelRefusal = std::move(message); }
    void refuseNotificationSaves(bool refuse) { m_refuseNotifications = refuse; }
    // Keys left out of a model save's answer.
    void omitFromModelSaveAnswer(QStringList keys) { m_modelAnswerOmits = std::move(keys); }

private:
    FakeAppStateService() = default;
    static void route(FakeGateway &gateway, const std::shared_ptr<FakeAppStateService> &service);

    FakeAppStateData m_data;
    QSet<QString> m_failing;
    std::optional<QString> m_modelRefusal;
    bool m_refuseNotifications = false;
    QStringList m_modelAnswerOmits;
};

// A "chat" scenario option as the model settings send it.
QJsonObject fakeChatModelOption(const QString &id, const QString &label, const QString &minPlan, bool unlocked = true,
                                bool selected = false);
// The signed-in demo user's profile, plan, usage and models.
FakeAppStateData fakeAppStateDemoData();
// The demo's model settings: chat as above, then minutes, translation and
// read-aloud scenarios whose lists repeat options, lock some for higher
// plans and mix Chinese and English labels; four plans.
QJsonObject fakeModelSettingsShowcase();
std::shared_ptr<FakeAppStateService> addAppStateDemoRoutes(FakeGateway &gateway);

} // namespace nolk::test
