#pragma once

#include <QtCore/QJsonObject>
#include <QtCore/QString>

#include <qcoro/qcorotask.h>

#include <optional>

namespace nolk {

// What a model-setting save answered: the new settings, or the server's reason.
struct ModelSettingSaveResult {
    std::optional<QJsonObject> content;
    std::optional<QString> errorMessage;
};

// Whether the account may be deleted now; a failed check reads as allowed,
// so the deletion flow goes on and the server decides.
struct AccountDeleteCheckResult {
    bool allowed = true;
    // The purchase channel of a subscription to cancel first.
    std::optional<QString> sourceChannel;

    static AccountDeleteCheckResult fromJson(const std::optional<QJsonObject> &content);

    friend bool operator==(const AccountDeleteCheckResult &, const AccountDeleteCheckResult &) = default;
};

// The profile fields one update sends; an absent field is left as it is.
struct ProfileUpdate {
    std::optional<QString> avatar;
    std::optional<QString> birthday;
    std::optional<QString> gender;
    std::optional<QString> nickname;
};

// The user settings endpoints of /pellax-management over the process-wide
// HTTP client. Nothing raises: a failure answers none or false.
class SettingsService final {
public:
    static constexpr QStringView kProfilePath = u"/pellax-management/api/user/info";
    static constexpr QStringView kMeHomePath = u"/pellax-management/api/user/me-home";
    static constexpr QStringView kModelSettingsPath = u"/pellax-management/api/user/model-settings";
    static constexpr QStringView kNotificationSettingsPath = u"/pellax-management/api/user/notification-settings";
    static constexpr QStringView kCustomizePath = u"/pellax-management/api/user/customize";
    static constexpr QStringView kAutoSavePath = u"/pellax-management/api/user/auto-save";
    static constexpr QStringView kMemorySettingsPath = u"/pellax-management/api/user/memory-settings";
    static constexpr QStringView kAccountSubscriptionPath = u"/pellax-management/api/user/account-subscription";
    static constexpr QStringView kAccountDeletePath = u"/pellax-management/api/user/account/delete";
    static constexpr QStringView kAccountDeleteCheckPath = u"/pellax-account/auth/account/delete/check";
    static constexpr QStringView kExportDataPath = u"/pellax-management/api/user/export-data";

    // Readers: the content map of a success envelope answered with HTTP 200.
    [[nodiscard]] QCoro::Task<std::optional<QJsonObject>> fetchProfile() const;
    [[nodiscard]] QCoro::Task<std::optional<QJsonObject>> fetchMeHome() const;
    [[nodiscard]] QCoro::Task<std::optional<QJsonObject>> fetchModelSettings() const;
    [[nodiscard]] QCoro::Task<std::optional<QJsonObject>> fetchNotificationSettings() const;
    [[nodiscard]] QCoro::Task<std::optional<QJsonObject>> fetchCustomize() const;
    [[nodiscard]] QCoro::Task<std::optional<QJsonObject>> fetchAutoSave() const;
    [[nodiscard]] QCoro::Task<std::optional<QJsonObject>> fetchMemorySettings() const;
    [[nodiscard]] QCoro::Task<std::optional<QJsonObject>> fetchAccountSubscription() const;
    [[nodiscard]] QCoro::Task<ModelSettingSaveResult> updateModelSettingResult(QString modelId, QString scenario) const;
    // Sends only the changed keys; true on an OK envelope.
    [[nodiscard]] QCoro::Task<bool> updateNotificationSettings(QJsonObject changes) const;
    // The switches as given, key to boolean.
    [[nodiscard]] QCoro::Task<bool> updateMemorySettings(QJsonObject switches) const;
    // Only the given fields; true without a request when none is given.
    [[nodiscard]] QCoro::Task<bool> updateProfile(ProfileUpdate update) const;
    [[nodiscard]] QCoro::Task<AccountDeleteCheckResult> checkAccountDelete() const;
    // The deletion status the server answered, or none.
    [[nodiscard]] QCoro::Task<std::optional<QJsonObject>> deleteAccount(QString confirmation) const;
    // Asks for the account's data to be mailed to the address; none when refused.
    [[nodiscard]] QCoro::Task<std::optional<QJsonObject>> exportData(QString email) const;

    // Stores the interface language on this computer (none for "system" or
    // blank), rebuilds the request headers and tells the open record windows;
    // nothing goes to the backend.
    [[nodiscard]] QCoro::Task<bool> updatePreferredLanguage(QString languageId) const;

    // resMessage trimmed; none when missing or empty.
    static std::optional<QString> responseMessage(const QJsonObject &envelope);
};

} // namespace nolk
