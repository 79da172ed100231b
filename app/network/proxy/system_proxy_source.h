#pragma once

#include "app/common/channels/channel_names.h"

#include <QtCore/QString>
#include <QtCore/QStringView>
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

// The system's proxy settings as the host reads them (the desktop's own
// settings, else the environment): "getSettings" on its system proxy
// channel. A missing handler or a failed call is unavailable.
class SystemProxyHostSource final : public SystemProxySettingsSource {
public:
    static constexpr QStringView kChannelName = kDesktopSystemProxyChannel;

    [[nodiscard]] QCoro::Task<SystemProxySourceAnswer> read() override;
};

std::shared_ptr<SystemProxySettingsSource> createHostSystemProxySource();

} // namespace nolk
