#pragma once

#include "app/models/model_settings_models.h"
#include "app/providers/quiet_async_notifier.h"
#include "runtime/state/state_provider.h"

#include <QtCore/QJsonObject>
#include <QtCore/QList>
#include <QtCore/QString>

#include <optional>

namespace nolk {

class ProviderContainer;

// A settings switch: true for true, 1 and the exact text "true" only.
bool settingBool(const QJsonValue &value);

struct NotificationSettings {
    bool pushNotification = false;
    bool conversationReply = false;
    bool recordingTranscription = false;
    bool calendarEvent = false;
    bool usageNotification = false;
    bool productUpdate = false;
    bool agentWorkMessage = false;

    static NotificationSettings fromJson(const QJsonObject &json);
    // The switch of a per-kind key; false for any other ("pushNotification" too).
    bool valueFor(const QString &key) const;
    // Each of the seven keys present with a boolean replaces its switch.
    NotificationSettings patch(const QJsonObject &changes) const;

    friend bool operator==(const NotificationSettings &, const NotificationSettings &) = default;
};

struct PersonalizationSettings {
    bool useMemory = false;

    friend bool operator==(const PersonalizationSettings &, const PersonalizationSettings &) = default;
};

// The private cloud's used and total space, shown in the account menu.
struct PrivateCloudCapacity {
    double usedPercent = 0;
    std::optional<QString> usedSpace;
    std::optional<QString> totalSpace;
    std::optional<QString> planName;

    static PrivateCloudCapacity fromJson(const QJsonObject &json);
    // The percent rounded, then "%".
    QString usedPercentLabel() const;

    friend bool operator==(const PrivateCloudCapacity &, const PrivateCloudCapacity &) = default;
};

// The settings window's menu entries.
enum class AccountMenuKey {
    accountSecurity,
    memory,
    soundManagement,
    modelSettings,
    subscriptionUsage,
    cloudStorage,
    notifications,
    privacy,
    feedback,
    transcription,
    appearance,
    language,
    systemPermissions,
    about,
    developer,
};

class ModelSettingsNotifier final : public QuietAsyncNotifier<ModelSettingsData> {
public:
    // None on success, else the server's reason (possibly empty). A refused
    // save restores the settings it started from and tells the user.
    [[nodiscard]] QCoro::Task<std::optional<QString>> selectScenarioModel(QString modelId, QString scenarioKey);

protected:
    void watchInputs(Ref &ref) override;
    [[nodiscard]] QCoro::Task<AsyncResult<ModelSettingsData>> fetch(Ref ref) override;

private:
    [[nodiscard]] static QCoro::Task<AsyncResult<ModelSettingsData>> fetchIn(Ref ref);
    [[nodiscard]] static QCoro::Task<std::optional<QString>> selectIn(ModelSettingsNotifier *self, Ref ref,
                                                                      QString modelId, QString scenarioKey);
    void setAndSync(ModelSettingsData data);
    static void syncTtsDefaultVoice(const Ref &ref, const ModelSettingsData &data);
};

class NotificationSettingsNotifier final : public QuietAsyncNotifier<NotificationSettings> {
public:
    // Each persists optimistically and restores the switches it started from
    // when the server refuses (telling the user); false then.
    [[nodiscard]] QCoro::Task<bool> setValue(QString key, bool value);
    [[nodiscard]] QCoro::Task<bool> setPushNotification(bool value);

protected:
    void watchInputs(Ref &ref) override;
    [[nodiscard]] QCoro::Task<AsyncResult<NotificationSettings>> fetch(Ref ref) override;

private:
    [[nodiscard]] static QCoro::Task<bool> persistIn(NotificationSettingsNotifier *self, Ref ref, QJsonObject changes);
};

class PersonalizationSettingsNotifier final : public QuietAsyncNotifier<PersonalizationSettings> {
protected:
    void watchInputs(Ref &ref) override;
    [[nodiscard]] QCoro::Task<AsyncResult<PersonalizationSettings>> fetch(Ref ref) override;
};

class PrivateCloudCapacityNotifier final : public QuietAsyncNotifier<PrivateCloudCapacity> {
public:
    static constexpr QStringView kCapacityPath = u"/pellax-management/api/v0/private-cloud/space/capacity/info";

protected:
    void watchInputs(Ref &ref) override;
    [[nodiscard]] QCoro::Task<AsyncResult<PrivateCloudCapacity>> fetch(Ref ref) override;
};

// Carried in AsyncError::detail by a failed capacity load.
struct PrivateCloudApiException {
    QString resCode; // "UNKNOWN" without one, "EMPTY" without content
    QString resMessage;
};

inline const AsyncNotifierProvider<ModelSettingsNotifier> modelSettingsProvider {
    QStringLiteral("modelSettingsProvider")};
inline const AsyncNotifierProvider<NotificationSettingsNotifier> notificationSettingsProvider {
    QStringLiteral("notificationSettingsProvider")};
inline const AsyncNotifierProvider<PersonalizationSettingsNotifier> personalizationSettingsProvider {
    QStringLiteral("personalizationSettingsProvider")};
inline const AsyncNotifierProvider<PrivateCloudCapacityNotifier> privateCloudCapacityProvider {
    QStringLiteral("privateCloudCapacityProvider")};
// True while the settings window shows its cloud storage panel.
inline const StateProvider<bool> cloudStoragePanelActiveProvider {QStringLiteral("cloudStoragePanelActiveProvider"),
                                                                  false};
// A settings panel the shell is to open next.
inline const StateProvider<std::optional<AccountMenuKey>> pendingSettingsMenuKeyProvider {
    QStringLiteral("pendingSettingsMenuKeyProvider"), std::optional<AccountMenuKey>()};

// What one settings panel shows, invalidated when its menu entry is chosen.
void invalidateSettingsPanel(ProviderContainer &container, AccountMenuKey key);
// Every remote settings state, when the settings window opens or the server
// says the user's configuration changed.
void invalidateRemoteSettingsCaches(ProviderContainer &container);
// Quietly refreshes what the account menu shows; only while signed in.
void silentRefreshAccountMenuCaches(ProviderContainer &container);

} // namespace nolk
