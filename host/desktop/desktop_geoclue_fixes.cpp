/*
 * Turns one Qt Positioning source into position fixes reported through two callbacks, and exports
 * the factory for them in a small table. A caller gets the table from the exported C function,
 * asks it for a fixes object, and receives null when GeoClue offers nothing usable. From then on
 * each update or error of the source becomes one callback call.
 */
#include "app/services/location/position_source_error.h"
#include "host/desktop/host_location_module.h"

#include <QtCore/QObject>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

class GeoclueFixes final : public HostPositionFixes {
public:
    GeoclueFixes(std::unique_ptr<QGeoPositionInfoSource> source, Callbacks callbacks)
        : m_source(std::move(source))
        , m_callbacks(std::move(callbacks))
    {
        // The source is the context of the connection as well as its sender, so both lambdas,
        // which capture this, are disconnected when m_source is destroyed.
        QObject::connect(m_source.get(), &QGeoPositionInfoSource::positionUpdated, m_source.get(),
                         [this](const QGeoPositionInfo &info) {
                             // An update without a usable coordinate counts as a failure, so the
                             // requester still gets an answer.
                             if (info.isValid() && info.coordinate().isValid())
                                 m_callbacks.positionFound(info.coordinate().longitude(), info.coordinate().latitude());
                             else
                                 m_callbacks.fixFailed(u"invalid position"_s);
                         });
        QObject::connect(
            m_source.get(), &QGeoPositionInfoSource::errorOccurred, m_source.get(),
            [this](QGeoPositionInfoSource::Error error) { m_callbacks.fixFailed(positionSourceErrorName(error)); });
    }

    // No time limit of our own: the source's own one ends a fix that finds nothing.
    void requestFix() override { m_source->requestUpdate(0); }
    void stopUpdates() override { m_source->stopUpdates(); }

private:
    std::unique_ptr<QGeoPositionInfoSource> m_source;
    Callbacks m_callbacks;
};

std::unique_ptr<HostPositionFixes> createGeoclueFixes(HostPositionFixes::Callbacks callbacks)
{
    // The null parent leaves the unique_ptr as the only owner; the result is null when Qt cannot
    // provide a plugin of this name.
    std::unique_ptr<QGeoPositionInfoSource> source(QGeoPositionInfoSource::createSource(u"geoclue2"_s, nullptr));
    // A source without a positioning method never answers: there is none.
    if (!source || source->supportedPositioningMethods() == QGeoPositionInfoSource::NoPositioningMethods)
        return nullptr;
    // Wi-Fi and network positions are good to about a hundred metres.
    source->setPreferredPositioningMethods(QGeoPositionInfoSource::NonSatellitePositioningMethods);
    return std::make_unique<GeoclueFixes>(std::move(source), std::move(callbacks));
}

} // namespace
} // namespace nolk

extern "C" const nolk::HostLocationModule *nolk_host_location_module()
{
    // Static, so that the returned pointer stays valid while the library is loaded.
    static constexpr nolk::HostLocationModule kHostLocationModule {
        .abi = nolk::moduleAbiOf<nolk::HostLocationModule>(),
        .createGeoclueFixes = &nolk::createGeoclueFixes,
    };
    return &kHostLocationModule;
}
