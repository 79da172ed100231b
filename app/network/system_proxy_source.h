#pragma once

#include <QtCore/QString>
#include <QtCore/QVariantMap>

#include <qcoro/qcorotask.h>

#include <memory>

namespace nolk {

// What the system said about its proxy settings. A missing or silent
// settings service is an answer too: unavailable, with its reason.
struct SystemProxySourceAnswer {
    bool available = false;
    QVariantMap settings; // the settings map (see SystemProxySettings::fromMap)
    QString reason; // why nothing came, for the log

    static SystemProxySourceAnswer of(QVariantMap settings) { return {true, std::move(settings), {}}; }
    static SystemProxySourceAnswer unavailable(QString reason) { return {false, {}, std::move(reason)}; }
};

// Where the system's proxy settings are read from; tests put their own in.
class SystemProxySettingsSource {
public:
    virtual ~SystemProxySettingsSource() = default;
    [[nodiscard]] virtual QCoro::Task<SystemProxySourceAnswer> read() = 0;
};

// The desktop's proxy settings (GNOME's org.gnome.system.proxy schemas) read
// through the desktop portal on the session bus, each call bounded in time.
// Only the manual mode gives endpoints; the ignored hosts are the bypass list.
std::shared_ptr<SystemProxySettingsSource> createDesktopPortalProxySource();

} // namespace nolk
