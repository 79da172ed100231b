#include "app/network/chain/timezone_service.h"

#include "runtime/clock/clock.h"

#include <QtCore/QDateTime>
#include <QtCore/QTimeZone>

namespace nolk {
namespace {

QString g_timeZoneId;

QString localAbbreviation()
{
    return Clock::current().now().toLocalTime().timeZoneAbbreviation();
}

} // namespace

QCoro::Task<> TimezoneService::init()
{
    // Qt reads TZ, /etc/timezone or the /etc/localtime link: no I/O worth a worker.
    const QString id = QString::fromUtf8(QTimeZone::systemTimeZoneId()).trimmed();
    g_timeZoneId = id.isEmpty() ? localAbbreviation() : id;
    co_return;
}

QString TimezoneService::current()
{
    return g_timeZoneId.isEmpty() ? localAbbreviation() : g_timeZoneId;
}

void TimezoneService::resetForTesting()
{
    g_timeZoneId.clear();
}

} // namespace nolk
