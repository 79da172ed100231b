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

// The user settings endpoints of /pellax-management over the process-wide
// HTTP client; every reader yields the envelope's content map, or none.
class SettingsService final {
public:
    static constexpr QStringView kProfilePath = u"/pellax-management/api/user/info";
    static constexpr QStringView kMeHomePath = u"/pellax-management/api/user/me-home";
    static constexpr QStringView kModelSettingsPath = u"/pellax-management/api/user/model-settings";
    static constexpr QStringView kNotificationSettingsPath = u"/pellax-management/api/user/notification-settings";
    static constexpr QStringView kCustomizePath = u"/pellax-management/api/user/customize";

    // Content only for HTTP status 200.
    [[nodiscard]] QCoro::Task<std::optional<QJsonObject>> fetchProfile() const;
    [[nodiscard]] QCoro::Task<std::optional<QJsonObject>> fetchMeHome() const;
    [[nodiscard]] QCoro::Task<std::optional<QJsonObject>> fetchModelSettings() const;
    [[nodiscard]] QCoro::Task<std::optional<QJsonObject>> fetchNotificationSettings() const;
    [[nodiscard]] QCoro::Task<std::optional<QJsonObject>> fetchCustomize() const;
    [[nodiscard]] QCoro::Task<ModelSettingSaveResult> updateModelSettingResult(QString modelId, QString scenario) const;
    // Sends only the changed keys; true on an OK envelope.
    [[nodiscard]] QCoro::Task<bool> updateNotificationSettings(QJsonObject changes) const;
};

} // namespace nolk
