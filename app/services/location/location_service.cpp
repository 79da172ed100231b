/*
 * Keeps the last known position in m_latest and feeds it from a position stream while location is
 * permitted. init() and each resume run start(), which checks the permission, primes m_latest with
 * a cached or single fix and then attaches the stream; pausing detaches it. getLastKnownPosition()
 * answers from memory first, then from the facility's cache, then from a single request. These
 * coroutines can overlap, so m_subscribed and m_latest are looked at again after a wait, and a
 * Guard tells whether the service still exists.
 */
#include "app/services/location/location_service.h"

#include "app/services/permissions/desktop_permissions.h"
#include "runtime/async/guard.h"
#include "runtime/async/spawn.h"
#include "runtime/clock/clock.h"
#include "runtime/lifecycle/application_lifecycle.h"
#include "runtime/log/log.h"

#include <utility>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

// The engine's instance: made on first use and never destroyed; a test
// deletes it to start a new engine.
LocationService *g_locationService = nullptr;

constexpr QStringView kLocationServiceTag = u"LocationService";

void logFix(const QString &source, const PositionFix &fix)
{
    Log::info(kLocationServiceTag,
              u'[' + source + u"] lat="_s + formatLoggedCoordinate(fix.latitude) + u", lng="_s
                  + formatLoggedCoordinate(fix.longitude));
}

} // namespace

// Rounds, so 39.90872 is logged as 39.91; 0.01 degree of latitude is about 1.1 km, which keeps the
// exact place out of the log.
QString formatLoggedCoordinate(double degrees)
{
    return QString::number(degrees, 'f', 2);
}

LocationService::LocationService()
    : m_geolocation(DesktopGeolocation::create())
{
}

LocationService::~LocationService() = default;

LocationService &LocationService::instance()
{
    if (!g_locationService)
        g_locationService = new LocationService;
    return *g_locationService;
}

void LocationService::resetForTesting()
{
    // The pointer is already null when the destructor runs, so nothing can reach the dying
    // instance through it.
    delete std::exchange(g_locationService, nullptr);
}

void LocationService::init()
{
    // A second connection would handle each state change twice. Calling init() again still starts
    // the service, which is harmless once the stream is attached.
    if (!m_observing) {
        m_observing = true;
        connect(&ApplicationLifecycle::instance(), &ApplicationLifecycle::stateChanged, this,
                &LocationService::didChangeAppLifecycleState);
    }
    startDetached();
}

void LocationService::startDetached()
{
    spawn(u"LocationService", u"start"_s, start());
}

void LocationService::didChangeAppLifecycleState(AppLifecycleState state)
{
    // Other states leave the stream as it is.
    if (state == AppLifecycleState::Resumed)
        startDetached();
    else if (state == AppLifecycleState::Paused)
        stop();
}

QCoro::Task<bool> LocationService::hasLocationPermission()
{
    const DesktopPermissionTccStatus status
        = co_await DesktopPermissions::instance().getTccStatus(DesktopPermissionKind::location);
    const bool granted = desktopPermissionCountsAsGranted(status);
    Log::info(kLocationServiceTag,
              u"macOS TCC="_s + desktopPermissionTccStatusName(status) + u" granted="_s
                  + (granted ? u"true"_s : u"false"_s));
    co_return granted;
}

QCoro::Task<> LocationService::start()
{
    // The service may be deleted during a co_await; after each one the guard is tested before a
    // member is touched.
    const Guard guard(this);
    const bool permitted = co_await hasLocationPermission();
    if (!guard)
        co_return;
    if (!permitted) {
        Log::info(kLocationServiceTag, u"[start] 无定位权限"_s);
        co_return;
    }
    // Tested after the wait, since another start() may have attached the stream meanwhile.
    if (m_subscribed)
        co_return;
    co_await primeLatest();
    if (!guard)
        co_return;
    attachStream();
}

QCoro::Task<> LocationService::primeLatest()
{
    if (m_latest)
        co_return;
    const Guard guard(this);
    const bool permitted = co_await hasLocationPermission();
    // m_latest is tested a second time because the stream or getLastKnownPosition() may have
    // filled it during the permission check.
    if (!guard || !permitted || m_latest)
        co_return;
    // The cache answers at once, while a single request can take the full 15 s.
    if (takeFacilityCachedFix(u"prime"))
        co_return;
    Log::info(kLocationServiceTag, u"[prime] 无系统缓存，尝试单次定位"_s);
    const std::optional<PositionFix> current = co_await tryGetCurrentPositionOnce();
    if (!guard)
        co_return;
    if (!current) {
        Log::info(kLocationServiceTag, u"[prime] 未获取到坐标"_s);
        co_return;
    }
    m_latest = current;
    logFix(u"prime/current"_s, *current);
}

bool LocationService::takeFacilityCachedFix(QStringView step)
{
    const GeolocationAnswer cached = m_geolocation->lastKnownPosition();
    if (!cached.error.isEmpty())
        Log::warning(kLocationServiceTag, u'[' + step + u"] lastKnownPosition failed: "_s + cached.error);
    // The fix alone decides the result; an error is only logged. Here step is just the label of
    // the log lines.
    if (!cached.fix)
        return false;
    m_latest = cached.fix;
    logFix(step + u"/cache"_s, *cached.fix);
    return true;
}

void LocationService::attachStream()
{
    // start() waits in primeLatest() before it comes here, so a parallel start() may have been
    // first; a second subscription is avoided.
    if (m_subscribed)
        return;
    const DesktopGeolocation::Permission permission = m_geolocation->checkPermission();
    // Denied and undetermined permissions both end here with m_subscribed still false, so a later
    // start() tries again.
    if (permission != DesktopGeolocation::Permission::always
        && permission != DesktopGeolocation::Permission::whileInUse) {
        Log::info(kLocationServiceTag,
                  u"[start] position stream skipped: no permission of the position source; using single fixes"_s);
        return;
    }
    Log::info(kLocationServiceTag, u"[start] attach position stream"_s);
    const QPointer<LocationService> self(this);
    // The callback holds a QPointer because the facility keeps it beyond this call.
    // kStreamTimeLimit goes in as the update interval: 120 s arrives as 120000 ms. A false result
    // leaves the service unattached.
    m_subscribed = m_geolocation->startUpdates(
        [self](const PositionFix &fix) {
            if (!self)
                return;
            self->m_latest = fix;
            logFix(u"stream"_s, fix);
        },
        [](const QString &error) { Log::warning(kLocationServiceTag, u"[stream] error: "_s + error); },
        kStreamTimeLimit);
}

void LocationService::stop()
{
    // m_latest is kept, so a paused service still answers from memory. Clearing the flag lets the
    // next resume attach the stream again.
    if (m_subscribed)
        m_geolocation->stopUpdates();
    m_subscribed = false;
}

// Asks the facility for one fix and falls back to the host's when that fails. Whether the location
// service is enabled only goes to the log: the request is made in either case.
QCoro::Task<std::optional<PositionFix>> LocationService::tryGetCurrentPositionOnce()
{
    const Guard guard(this);
    QString serviceError;
    const std::optional<bool> enabled = m_geolocation->isLocationServiceEnabled(&serviceError);
    if (!enabled)
        Log::warning(kLocationServiceTag, u"isLocationServiceEnabled failed: "_s + serviceError);
    else if (!*enabled)
        Log::info(kLocationServiceTag, u"系统定位服务未开启"_s);
    const GeolocationAnswer answer = co_await m_geolocation->currentPosition(kCurrentPositionTimeLimit);
    if (!guard)
        co_return std::nullopt;
    if (answer.fix)
        co_return answer.fix;
    Log::warning(kLocationServiceTag, u"getCurrentPosition failed: "_s + answer.error);
    auto awaited = co_await nativeFix();
    co_return awaited;
}

QCoro::Task<std::optional<PositionFix>> LocationService::nativeFix()
{
    const std::optional<DesktopLocationFix> host = co_await DesktopPermissions::instance().getCurrentLocation();
    if (!host || !host->success) {
        Log::info(kLocationServiceTag, u"native getCurrentLocation failed"_s);
        co_return std::nullopt;
    }
    // Only both being zero counts as no position; longitude 0 at latitude 51.5 is accepted.
    if (host->longitude == 0 && host->latitude == 0) {
        Log::info(kLocationServiceTag, u"native getCurrentLocation returned 0,0"_s);
        co_return std::nullopt;
    }
    // The order is that of PositionFix, latitude first; swapped doubles would still compile. The
    // time is the moment of the answer and the accuracy a fixed 100 metres.
    PositionFix fix {host->latitude, host->longitude, Clock::current().now(), 100};
    logFix(u"native"_s, fix);
    co_return fix;
}

// Does not check the permission itself. The three sources are tried from the cheapest to the
// slowest, and the later two also start the stream if it is not attached.
QCoro::Task<std::optional<PositionFix>> LocationService::getLastKnownPosition()
{
    Log::info(kLocationServiceTag, u"[getLastKnownPosition] assumeGranted=true，跳过二次 TCC 校验"_s);
    if (m_latest) {
        const std::optional<PositionFix> latest = m_latest;
        logFix(u"getLastKnownPosition/memory"_s, *latest);
        co_return latest;
    }
    if (takeFacilityCachedFix(u"getLastKnownPosition")) {
        // Runs in the background, so the caller gets the cached fix without waiting for the
        // stream.
        if (!m_subscribed)
            startDetached();
        const std::optional<PositionFix> latest = m_latest;
        co_return latest;
    }
    Log::info(kLocationServiceTag, u"[getLastKnownPosition] 无系统缓存，尝试单次定位"_s);
    const Guard guard(this);
    const std::optional<PositionFix> current = co_await tryGetCurrentPositionOnce();
    // The fix is a local value and can still be returned when the service is gone.
    if (!guard)
        co_return current;
    m_latest = current;
    if (current)
        logFix(u"getLastKnownPosition/current"_s, *current);
    else
        Log::info(kLocationServiceTag, u"[getLastKnownPosition] 仍无法获取坐标"_s);
    // Done even without a fix: start() checks the permission itself, and the stream may deliver a
    // position later.
    if (!m_subscribed)
        startDetached();
    co_return current;
}

} // namespace nolk
