#include "host/desktop/desktop_current_location.h"

#include "host/desktop/desktop_permissions_channel.h"
#include "host/desktop/host_location_module.h"
#include "runtime/async/signal_latch.h"
#include "runtime/channels/method_channel.h"
#include "runtime/log/log.h"
#include "runtime/modules/module_loader.h"
#include "runtime/testing/test_hooks.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QVariantMap>

#include <qcoro/qcorosignal.h>

using namespace Qt::StringLiterals;

namespace nolk {
// Named, not anonymous: a coroutine frame over a type of an anonymous
// namespace warns when the file is compiled in a unity batch.
inline namespace desktop_current_location_internal {

constexpr auto kCurrentLocationLogTag = u"DesktopPermissions";

DesktopCurrentLocation::SourceFactory &positionSourceFactoryOverride()
{
    static DesktopCurrentLocation::SourceFactory factory;
    return factory;
}

QVariantMap currentLocationFixMap(bool success, double longitude, double latitude)
{
    return {{u"success"_s, success}, {u"longitude"_s, longitude}, {u"latitude"_s, latitude}};
}

// The fix under way: its source and the answer every caller waits for.
struct PendingLocationFix {
    SignalLatch done;
    QVariantMap answer;
    std::unique_ptr<DesktopPositionSource> source;
};

std::shared_ptr<PendingLocationFix> &pendingLocationFix()
{
    static std::shared_ptr<PendingLocationFix> *const fix = new std::shared_ptr<PendingLocationFix>;
    return *fix;
}

void completeCurrentLocation(const std::shared_ptr<PendingLocationFix> &fix, bool success, double longitude,
                             double latitude)
{
    if (fix->done.isFired())
        return;
    Log::info(kCurrentLocationLogTag,
              u"getCurrentLocation done success=%1 lng=%2 lat=%3"_s.arg(success ? u"true"_s : u"false"_s)
                  .arg(longitude, 0, 'f', 6)
                  .arg(latitude, 0, 'f', 6));
    fix->answer = currentLocationFixMap(success, longitude, latitude);
    if (pendingLocationFix() == fix)
        pendingLocationFix().reset();
    if (fix->source) {
        fix->source->stopUpdates();
        // The source may be the one signalling now: it goes on a later turn.
        DesktopPositionSource *source = fix->source.release();
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [source] { delete source; }, Qt::QueuedConnection);
    }
    fix->done.fire();
}

std::shared_ptr<PendingLocationFix> startLocationFix()
{
    auto fix = std::make_shared<PendingLocationFix>();
    const DesktopCurrentLocation::SourceFactory &factory = positionSourceFactoryOverride();
    fix->source = factory ? factory() : DesktopCurrentLocation::geoclueSource();
    if (!fix->source) {
        Log::info(kCurrentLocationLogTag, u"getCurrentLocation: no position source"_s);
        completeCurrentLocation(fix, false, 0, 0);
        return fix;
    }
    // The slots hold the fix weakly: it owns the source that signals them.
    const std::weak_ptr<PendingLocationFix> weakFix = fix;
    QObject::connect(fix->source.get(), &DesktopPositionSource::positionFound, fix->source.get(),
                     [weakFix](double longitude, double latitude) {
                         if (const std::shared_ptr<PendingLocationFix> found = weakFix.lock())
                             completeCurrentLocation(found, true, longitude, latitude);
                     });
    QObject::connect(fix->source.get(), &DesktopPositionSource::fixFailed, fix->source.get(),
                     [weakFix](const QString &reason) {
                         Log::info(kCurrentLocationLogTag, u"location failed: "_s + reason);
                         if (const std::shared_ptr<PendingLocationFix> failed = weakFix.lock())
                             completeCurrentLocation(failed, false, 0, 0);
                     });
    pendingLocationFix() = fix;
    Log::info(kCurrentLocationLogTag, u"getCurrentLocation: requesting fix"_s);
    fix->source->requestFix();
    return fix;
}

// GeoClue's fixes from the location module, as the channel's fixes see them.
class GeocluePositionSource final : public DesktopPositionSource {
public:
    explicit GeocluePositionSource(const HostLocationModule &location)
        : m_fixes(location.createGeoclueFixes({
            .positionFound = [this](double longitude, double latitude) { Q_EMIT positionFound(longitude, latitude); },
            .fixFailed = [this](const QString &reason) { Q_EMIT fixFailed(reason); },
        }))
    {
    }

    bool hasFixes() const { return m_fixes != nullptr; }
    void requestFix() override { m_fixes->requestFix(); }
    void stopUpdates() override { m_fixes->stopUpdates(); }

private:
    std::unique_ptr<HostPositionFixes> m_fixes;
};

} // namespace desktop_current_location_internal

QCoro::Task<MethodResult> DesktopCurrentLocation::getCurrentLocation()
{
    // A call made while a fix is under way shares it; the permission was read for that fix.
    std::shared_ptr<PendingLocationFix> fix = pendingLocationFix();
    if (!fix) {
        QCoro::Task<QString> reading = DesktopPermissionsChannel::status(u"location"_s);
        const QString status = co_await std::move(reading);
        if (status != u"granted"_s) {
            Log::info(kCurrentLocationLogTag, u"getCurrentLocation: not granted status="_s + status);
            co_return MethodResult::success(currentLocationFixMap(false, 0, 0));
        }
        fix = pendingLocationFix();
        if (!fix)
            fix = startLocationFix();
    }
    if (!fix->done.isFired())
        co_await qCoro(&fix->done, &SignalLatch::fired);
    co_return MethodResult::success(fix->answer);
}

std::unique_ptr<DesktopPositionSource> DesktopCurrentLocation::geoclueSource()
{
    // Without the location module there is no source; the loader has said why.
    const HostLocationModule *location = onDemandModule<HostLocationModule>();
    if (!location)
        return nullptr;
    auto source = std::make_unique<GeocluePositionSource>(*location);
    if (!source->hasFixes())
        return nullptr;
    return source;
}

void DesktopCurrentLocation::setSourceFactoryForTesting(SourceFactory factory)
{
    static bool undoPending = false;
    TestHooks::onResetOnce(undoPending, [] {
        positionSourceFactoryOverride() = {};
        // A fix a test left waiting is answered, not carried into the next test.
        if (const std::shared_ptr<PendingLocationFix> fix = pendingLocationFix())
            completeCurrentLocation(fix, false, 0, 0);
    });
    positionSourceFactoryOverride() = std::move(factory);
}

} // namespace nolk
