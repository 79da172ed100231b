/*
 * Implements DesktopGeolocation over one QGeoPositionInfoSource and exports it through the
 * module's table. Single requests and the stream listen to the same source and the same signals,
 * each through its own context object, whose destruction ends its connections. A single request
 * turns whichever comes first, a position, an error or the timer, into one answer. The source may
 * be null, so the methods test it before use.
 */
#include "app/services/location/app_location_module.h"
#include "app/services/location/desktop_geolocation.h"
#include "app/services/location/position_source_error.h"

#include "runtime/async/signal_latch.h"
#include "runtime/clock/timer.h"

#include <QtPositioning/QGeoPositionInfoSource>

#include <qcoro/qcorosignal.h>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

std::optional<PositionFix> fixOf(const QGeoPositionInfo &info)
{
    if (!info.isValid() || !info.coordinate().isValid())
        return std::nullopt;
    PositionFix fix;
    fix.latitude = info.coordinate().latitude();
    fix.longitude = info.coordinate().longitude();
    fix.timestamp = info.timestamp();
    // An accuracy of 0 therefore means that the source reported none, not that the fix is exact.
    fix.accuracy = info.hasAttribute(QGeoPositionInfo::HorizontalAccuracy)
        ? info.attribute(QGeoPositionInfo::HorizontalAccuracy)
        : 0;
    return fix;
}

class QtGeolocation final : public DesktopGeolocation {
public:
    QtGeolocation()
        : m_source(QGeoPositionInfoSource::createDefaultSource(nullptr))
    {
        if (m_source)
            m_source->setPreferredPositioningMethods(QGeoPositionInfoSource::NonSatellitePositioningMethods);
    }

    Permission checkPermission() override
    {
        if (!m_source)
            return Permission::denied;
        // Only an access error counts as a refusal; after another error, such as a timeout, a
        // stream may still be attached.
        return m_source->error() == QGeoPositionInfoSource::AccessError ? Permission::deniedForever
                                                                        : Permission::whileInUse;
    }

    std::optional<bool> isLocationServiceEnabled(QString *) override { return hasUsableSource(); }

    GeolocationAnswer lastKnownPosition() override
    {
        if (!m_source)
            return {std::nullopt, u"no position source"_s};
        // False accepts positions from non-satellite methods too. An invalid stored position gives
        // neither a fix nor an error, which LocationService takes as a plain cache miss.
        return {fixOf(m_source->lastKnownPosition(false)), {}};
    }

    QCoro::Task<GeolocationAnswer> currentPosition(std::chrono::milliseconds timeLimit) override
    {
        // A source that offers no positioning method never answers: fail now, not after the time limit.
        if (!hasUsableSource())
            co_return GeolocationAnswer {std::nullopt, u"no position source"_s};
        QGeoPositionInfoSource *source = m_source.get();
        // The lambdas share the latch and the answer with this coroutine. The context lives in the
        // coroutine's frame, so the connections end when it finishes or is destroyed while
        // waiting.
        auto latch = std::make_shared<SignalLatch>();
        auto answer = std::make_shared<GeolocationAnswer>();
        QObject context;
        // While the stream runs, its next update can answer this request, and the fix requested
        // here also reaches the stream's onFix.
        QObject::connect(source, &QGeoPositionInfoSource::positionUpdated, &context,
                         [latch, answer](const QGeoPositionInfo &info) {
                             answer->fix = fixOf(info);
                             if (!answer->fix)
                                 answer->error = u"invalid position"_s;
                             latch->fire();
                         });
        QObject::connect(source, &QGeoPositionInfoSource::errorOccurred, &context,
                         [latch, answer](QGeoPositionInfoSource::Error error) {
                             answer->error = positionSourceErrorName(error);
                             latch->fire();
                         });
        // Bounds the wait even if the source stays silent; a limit of 15 s gives 15000 ms both
        // here and in requestUpdate().
        Timer timer;
        timer.setSingleShot(true);
        QObject::connect(&timer, &Timer::timeout, &context, [latch, answer] {
            answer->error = u"timed out"_s;
            latch->fire();
        });
        timer.start(timeLimit);
        // Called after the connections are made, because the source may signal from within this
        // call.
        source->requestUpdate(int(timeLimit.count()));
        // If that happened, the signal is already past and waiting for it would not end.
        if (!latch->isFired())
            co_await qCoro(latch.get(), &SignalLatch::fired);
        co_return *answer;
    }

    bool startUpdates(std::function<void(const PositionFix &)> onFix, std::function<void(const QString &)> onError,
                      std::chrono::milliseconds interval) override
    {
        if (!m_source)
            return false;
        // Replacing the context drops the connections of an earlier call, so a repeated start does
        // not deliver each fix twice.
        m_streamContext = std::make_unique<QObject>();
        QObject::connect(m_source.get(), &QGeoPositionInfoSource::positionUpdated, m_streamContext.get(),
                         [onFix](const QGeoPositionInfo &info) {
                             // Invalid positions are dropped without a call to onError.
                             if (const std::optional<PositionFix> fix = fixOf(info))
                                 onFix(*fix);
                         });
        QObject::connect(m_source.get(), &QGeoPositionInfoSource::errorOccurred, m_streamContext.get(),
                         [onError](QGeoPositionInfoSource::Error error) { onError(positionSourceErrorName(error)); });
        m_source->setUpdateInterval(int(interval.count()));
        m_source->startUpdates();
        return true;
    }

    void stopUpdates() override
    {
        if (m_source)
            m_source->stopUpdates();
        // Disconnects the callbacks, so a position from a later single request no longer reaches
        // onFix.
        m_streamContext.reset();
    }

private:
    bool hasUsableSource() const
    {
        // A source can exist and yet offer no positioning method, for instance when its backend is
        // not available.
        return m_source && m_source->supportedPositioningMethods() != QGeoPositionInfoSource::NoPositioningMethods;
    }

    std::unique_ptr<QGeoPositionInfoSource> m_source;
    // Receiver of the stream's connections, null while no stream runs. Declared after m_source, it
    // is destroyed first, so the callbacks are cut before the source goes.
    std::unique_ptr<QObject> m_streamContext;
};

} // namespace

std::unique_ptr<DesktopGeolocation> createQtDesktopGeolocation()
{
    return std::make_unique<QtGeolocation>();
}

} // namespace nolk

// C linkage keeps the symbol unmangled; it must stay equal to AppLocationModule::kEntryName.
extern "C" const nolk::AppLocationModule *nolk_app_location_module()
{
    // Static, so the returned pointer stays valid after the call.
    static constexpr nolk::AppLocationModule kAppLocationModule {
        .abi = nolk::moduleAbiOf<nolk::AppLocationModule>(),
        .createGeolocation = &nolk::createQtDesktopGeolocation,
    };
    return &kAppLocationModule;
}
