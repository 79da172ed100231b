#pragma once

#include "app/models/model_settings_models.h"
#include "app/providers/quiet_async_notifier.h"
#include "app/services/settings/settings_extras_repository.h"
#include "runtime/state/provider.h"
#include "runtime/state/state_provider.h"

#include <QtCore/QHash>
#include <QtCore/QJsonObject>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <functional>
#include <memory>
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

// The memory switches: memory as a whole and the five kinds it keeps.
struct MemorySettings {
    bool useMemory = false;
    bool chatMemory = false;
    bool knowledgeMemory = false;
    bool meetingMemory = false;
    bool scheduleMemory = false;
    bool musicMemory = false;

    // The kinds in the order a request names them.
    static const QStringList &kindKeys();
    static MemorySettings fromJson(const QJsonObject &json);
    // The switch of the key; false for any other.
    bool valueFor(const QString &key) const;
    // A copy with that one switch replaced; any other key changes nothing.
    MemorySettings patch(const QString &key, bool value) const;

    friend bool operator==(const MemorySettings &, const MemorySettings &) = default;
};

// The user's profile; texts trimmed, the avatar resolved for showing.
struct ProfileSettings {
    QString nickname;
    QString gender;
    QString birthday;
    QString avatarUrl;

    static ProfileSettings fromJson(const QJsonObject &json);
    // A copy with the field of "nickname", "gender", "birthday" or "avatar" replaced.
    ProfileSettings patch(const QString &key, const QString &value) const;

    friend bool operator==(const ProfileSettings &, const ProfileSettings &) = default;
};

// The account's identity; empty texts when the account content is missing.
struct AccountSettings {
    QString email;
    QString userMobile;

    friend bool operator==(const AccountSettings &, const AccountSettings &) = default;
};

// Marks that the auto-save settings were read.
struct AutomationSettings {
    friend bool operator==(const AutomationSettings &, const AutomationSettings &) = default;
};

// Marks that the note-service connections were read.
struct NotionConnectionSettings {
    friend bool operator==(const NotionConnectionSettings &, const NotionConnectionSettings &) = default;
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

// Every settings holder is rebuilt when the signed-in user changes.
void watchSettingsUser(Ref &ref);

// A settings holder that only loads, for the signed-in user; `fetch` reads its value.
template<typename T>
class UserSettingsNotifier : public QuietAsyncNotifier<T> {
protected:
    void watchInputs(Ref &ref) override { watchSettingsUser(ref); }
};

class ModelSettingsNotifier final : public QuietAsyncNotifier<ModelSettingsData> {
public:
    // None on success, else the server's reason (possibly empty) for the
    // caller to show. A refused save restores the settings it started from.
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

// The switches changed optimistically and not yet answered. A refused change
// rolls back only its own switches, and only those no later change is still
// waiting for, to the value the server last accepted: it never undoes a later
// change that the server accepted.
class SwitchRollbackLedger final {
public:
    // Before the request: the switches of the patch, with the values shown now.
    void begin(const QJsonObject &patch, const std::function<bool(const QString &key)> &shownValue);
    // After the answer: the switches to put back, with their values (none when saved).
    QJsonObject settle(const QJsonObject &patch, bool saved);
    // A load replaced the switches: what was waiting no longer owns them.
    void reset();
    int generation() const { return m_generation; }

private:
    struct Pending {
        int running = 0;
        bool accepted = false;
    };

    QHash<QString, Pending> m_pending;
    int m_generation = 0;
};

class NotificationSettingsNotifier final : public QuietAsyncNotifier<NotificationSettings> {
public:
    // Each persists optimistically; a refusal rolls its own switches back
    // (telling the user) and answers false.
    [[nodiscard]] QCoro::Task<bool> setValue(QString key, bool value);
    [[nodiscard]] QCoro::Task<bool> setPushNotification(bool value);

protected:
    void watchInputs(Ref &ref) override;
    [[nodiscard]] QCoro::Task<AsyncResult<NotificationSettings>> fetch(Ref ref) override;

private:
    [[nodiscard]] static QCoro::Task<bool> persistIn(NotificationSettingsNotifier *self, Ref ref, QJsonObject changes);

    SwitchRollbackLedger m_ledger;
};

class PersonalizationSettingsNotifier final : public UserSettingsNotifier<PersonalizationSettings> {
protected:
    [[nodiscard]] QCoro::Task<AsyncResult<PersonalizationSettings>> fetch(Ref ref) override;
};

class PrivateCloudCapacityNotifier final : public UserSettingsNotifier<PrivateCloudCapacity> {
public:
    static constexpr QStringView kCapacityPath = u"/pellax-management/api/v0/private-cloud/space/capacity/info";

protected:
    [[nodiscard]] QCoro::Task<AsyncResult<PrivateCloudCapacity>> fetch(Ref ref) override;
};

// The memory switches change at once and roll back when the server refuses.
class MemorySettingsNotifier final : public QuietAsyncNotifier<MemorySettings> {
public:
    // False without a request before the switches loaded. Turning memory on
    // also sends the kinds that stay on with it.
    [[nodiscard]] QCoro::Task<bool> setValue(QString key, bool value);
    // The kind and memory as a whole on together.
    [[nodiscard]] QCoro::Task<bool> enableKind(QString kind);
    [[nodiscard]] QCoro::Task<bool> disableKind(QString kind);

protected:
    void watchInputs(Ref &ref) override;
    [[nodiscard]] QCoro::Task<AsyncResult<MemorySettings>> fetch(Ref ref) override;

private:
    [[nodiscard]] static QCoro::Task<bool> changeIn(MemorySettingsNotifier *self, Ref ref, QJsonObject patch,
                                                    QJsonObject body);

    SwitchRollbackLedger m_ledger;
};

// The profile changes only once the server accepted it.
class ProfileSettingsNotifier final : public UserSettingsNotifier<ProfileSettings> {
public:
    // "nickname", "gender", "birthday" or "avatar"; false, unchanged, when refused.
    [[nodiscard]] QCoro::Task<bool> setValue(QString key, QString value);

protected:
    [[nodiscard]] QCoro::Task<AsyncResult<ProfileSettings>> fetch(Ref ref) override;

private:
    [[nodiscard]] static QCoro::Task<bool> setIn(ProfileSettingsNotifier *self, Ref ref, QString key, QString value);
};

// Loads while either the account or the subscription answers.
class AccountSettingsNotifier final : public QuietAsyncNotifier<AccountSettings> {
protected:
    void watchInputs(Ref &ref) override;
    [[nodiscard]] QCoro::Task<AsyncResult<AccountSettings>> fetch(Ref ref) override;
};

class AutomationSettingsNotifier final : public UserSettingsNotifier<AutomationSettings> {
protected:
    [[nodiscard]] QCoro::Task<AsyncResult<AutomationSettings>> fetch(Ref ref) override;
};

class NotionConnectionNotifier final : public UserSettingsNotifier<NotionConnectionSettings> {
protected:
    [[nodiscard]] QCoro::Task<AsyncResult<NotionConnectionSettings>> fetch(Ref ref) override;
};

// Carried in AsyncError::detail by a failed capacity load.
struct PrivateCloudApiException {
    QString resCode; // "UNKNOWN" without one, "EMPTY" without content
    QString resMessage;
};

extern const AsyncNotifierProvider<ModelSettingsNotifier> modelSettingsProvider;
extern const AsyncNotifierProvider<NotificationSettingsNotifier> notificationSettingsProvider;
extern const AsyncNotifierProvider<PersonalizationSettingsNotifier> personalizationSettingsProvider;
extern const AsyncNotifierProvider<PrivateCloudCapacityNotifier> privateCloudCapacityProvider;
extern const AsyncNotifierProvider<MemorySettingsNotifier> memorySettingsProvider;
extern const AsyncNotifierProvider<ProfileSettingsNotifier> profileSettingsProvider;
extern const AsyncNotifierProvider<AccountSettingsNotifier> accountSettingsProvider;
extern const AsyncNotifierProvider<AutomationSettingsNotifier> automationSettingsProvider;
extern const AsyncNotifierProvider<NotionConnectionNotifier> notionConnectionProvider;
// True while the settings window shows its cloud storage panel.
extern const StateProvider<bool> cloudStoragePanelActiveProvider;
// A settings panel the shell is to open next.
extern const StateProvider<std::optional<AccountMenuKey>> pendingSettingsMenuKeyProvider;

// The signed-in user's voice profile.
struct VoiceSettings {
    bool voiceprintRegistered = false;
    // How the user's speech is labelled in meeting minutes.
    QString voiceprintNickname;
    // The voice of the user's voiceprint that read-aloud can speak with; "" when none.
    QString voiceId;

    static VoiceSettings fromJson(const QJsonObject &json);

    friend bool operator==(const VoiceSettings &, const VoiceSettings &) = default;
};

// The settings extras client of the container.
extern const Provider<std::shared_ptr<SettingsExtrasRepository>> settingsExtrasRepositoryProvider;

// Rebuilt for each signed-in user. A failed fetch reads as no voiceprint;
// the only load error is being signed out.
class VoiceSettingsNotifier final : public UserSettingsNotifier<VoiceSettings> {
public:
    static constexpr QStringView kSignedOut = u"not signed in";

    // False without a request for a blank name or while signed out; a saved
    // name reloads the profile.
    [[nodiscard]] QCoro::Task<bool> updateVoiceprintNickname(QString nickname);

protected:
    [[nodiscard]] QCoro::Task<AsyncResult<VoiceSettings>> fetch(Ref ref) override;

private:
    [[nodiscard]] static QCoro::Task<AsyncResult<VoiceSettings>> fetchIn(Ref ref);
    [[nodiscard]] static QCoro::Task<bool> renameIn(Ref ref, QString nickname);
};

extern const AsyncNotifierProvider<VoiceSettingsNotifier> voiceSettingsProvider;

// What one settings panel shows, invalidated when its menu entry is chosen.
void invalidateSettingsPanel(ProviderContainer &container, AccountMenuKey key);
// Every remote settings state, when the settings window opens or the server
// says the user's configuration changed.
void invalidateRemoteSettingsCaches(ProviderContainer &container);
// Quietly refreshes what the account menu shows; only while signed in.
void silentRefreshAccountMenuCaches(ProviderContainer &container);

} // namespace nolk
