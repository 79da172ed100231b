#pragma once

#include "runtime/appearance/appearance_settings.h"

#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QVariant>
#include <QtDBus/QDBusConnection>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <optional>

class QDBusVariant;

namespace nolk {

// Light or dark and reduced motion as the desktop prefers them, read from
// the desktop portal (org.freedesktop.portal.Settings) and kept current by
// its change signal. Without a portal: light, full motion. An override
// (tests, developer tools) wins over the portal while it is set.
class DesktopAppearance final : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kPortalTimeout {2000};

    // Over the session bus.
    static DesktopAppearance &instance();

    explicit DesktopAppearance(QDBusConnection bus, QObject *parent = nullptr);
    ~DesktopAppearance() override;

    // Reads the portal; true when it answered. Later changes arrive by themselves.
    [[nodiscard]] QCoro::Task<bool> load();

    AppearanceSettings settings() const { return m_override.value_or(m_portal); }
    Brightness brightness() const { return settings().brightness; }
    bool reducedMotion() const { return settings().reducedMotion; }

    void setOverride(std::optional<AppearanceSettings> settings);

Q_SIGNALS:
    void changed(const nolk::AppearanceSettings &settings);

private Q_SLOTS:
    void portalSettingChanged(const QString &ns, const QString &key, const QDBusVariant &value);

private:
    [[nodiscard]] QCoro::Task<std::optional<QVariant>> read(QString ns, QString key);
    void applyPortal(AppearanceSettings next);

    QDBusConnection m_bus;
    AppearanceSettings m_portal;
    std::optional<AppearanceSettings> m_override;
    // Which source of reduced motion the portal offers: the standard key or GNOME's own.
    bool m_portalHasReducedMotion = false;
};

} // namespace nolk
