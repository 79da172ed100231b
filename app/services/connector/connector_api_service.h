#pragma once

#include "runtime/async/result.h"

#include <QtCore/QJsonObject>
#include <QtCore/QList>
#include <QtCore/QString>

#include <qcoro/qcorotask.h>

namespace nolk {

// An outside service the assistant can reach, with the user's connection to it.
struct ConnectorApp {
    QString code; // what patches match on
    QString name;
    QString iconUrl;
    QString status; // "connected", "partial", "disconnected", or a pushed status
    QString accountId;

    static ConnectorApp fromJson(const QJsonObject &json);
    ConnectorApp copyWithPartial(const QString &account) const;
    ConnectorApp copyWithConnected(const QString &account) const;
    ConnectorApp copyWithStatus(const QString &nextStatus) const;

    friend bool operator==(const ConnectorApp &, const ConnectorApp &) = default;
};

// The connector catalogue endpoint over the process-wide HTTP client.
class ConnectorApiService final {
public:
    static constexpr QStringView kAppsPath = u"/pellax-management/connector/v1/apps";

    // The catalogue's apps; the failure's text otherwise.
    [[nodiscard]] QCoro::Task<Result<QList<ConnectorApp>, QString>> listApps() const;
};

} // namespace nolk
