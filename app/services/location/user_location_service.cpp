/*
 * Resolves the computer's position into a named place and keeps it in one member that is mirrored
 * in the preferences. A request goes through permission, position fix, conversion to GCJ-02, a
 * comparison with the cached place and, if that does not match, a reverse geocode whose outcome is
 * persisted. A refused permission or a missing fix falls back to the cached place. Coroutines that
 * touch members after a wait check a Guard first, because the service can be deleted while they
 * are suspended.
 */
#include "app/services/location/user_location_service.h"

#include "app/common/text/text_values.h"
#include "app/network/http/api_http_json.h"
#include "app/network/http/api_http_manager.h"
#include "app/services/location/coord_transform.h"
#include "app/services/location/location_service.h"
#include "app/services/permissions/desktop_permissions.h"
#include "runtime/async/guard.h"
#include "runtime/deploy/deployment_settings.h"
#include "runtime/log/log.h"
#include "runtime/prefs/preferences_store.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>

#include <utility>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

// The engine's instance: made on first use and never destroyed; a test
// deletes it to start a new engine.
UserLocationService *g_userLocationService = nullptr;

constexpr QStringView kUserLocationServiceTag = u"UserLocationService";

// Gives the form that both the stored coordinates and the map query use: 116.4 becomes
// "116.400000".
QString sixDecimals(double degrees)
{
    return QString::number(degrees, 'f', 6);
}

// A text that is no number is compared as it is.
QString fourDecimals(const QString &text)
{
    bool ok = false;
    const double number = text.toDouble(&ok);
    // Rounding lets small drifts compare equal: "39.904210" and "39.904190" both become "39.9042".
    return ok ? QString::number(number, 'f', 4) : text;
}

// Coordinates in log lines keep two decimals.
QString loggedJson(const UserLocation &location)
{
    // The rounding is done on a copy, so the caller's place keeps its six decimals.
    UserLocation shown = location;
    for (QString *coordinate : {&shown.longitude, &shown.latitude}) {
        bool ok = false;
        const double number = coordinate->toDouble(&ok);
        if (ok)
            *coordinate = formatLoggedCoordinate(number);
    }
    return QString::fromUtf8(QJsonDocument(shown.toJson()).toJson(QJsonDocument::Compact));
}

// A part is a text or a list of texts; a non-empty list gives its first element.
QJsonValue firstOf(const QJsonValue &part)
{
    if (part.isArray()) {
        const QJsonArray list = part.toArray();
        // An empty list becomes null, which the caller treats like a part that holds no text.
        return list.isEmpty() ? QJsonValue() : list.first();
    }
    return part;
}

} // namespace

// Nothing locks the creation, so the first calls must not race each other.
UserLocationService &UserLocationService::instance()
{
    if (!g_userLocationService)
        g_userLocationService = new UserLocationService;
    return *g_userLocationService;
}

void UserLocationService::resetForTesting()
{
    // The pointer is cleared before the object is deleted, so the next instance() call builds a
    // new service with an empty cache and a cleared session flag.
    delete std::exchange(g_userLocationService, nullptr);
}

UserLocationService::~UserLocationService() = default;

// Memory wins, and the preferences are read while it is empty. A missing text, broken JSON or JSON
// that is not an object leaves the cache unset, so a later call reads the preferences again.
std::optional<UserLocation> UserLocationService::loadCached()
{
    if (m_cachedLocation)
        return m_cachedLocation;
    const QString text = PreferencesStore::instance().getString(kPreferenceKey.toString()).value_or(QString());
    if (text.isEmpty())
        return std::nullopt;
    QJsonParseError error {};
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError) {
        Log::warning(kUserLocationServiceTag, u"loadCached failed: "_s + error.errorString());
        return std::nullopt;
    }
    if (!document.isObject())
        return std::nullopt;
    m_cachedLocation = UserLocation::fromJson(document.object());
    return m_cachedLocation;
}

QCoro::Task<std::optional<UserLocation>> UserLocationService::ensureUserLocation()
{
    // The flight outlives nothing: the service owns it, and resolve() guards itself.
    const std::function<QCoro::Task<std::optional<UserLocation>>()> operation = [this] { return resolve(); };
    auto awaited = co_await m_pendingEnsure.run(operation);
    co_return awaited;
}

// Hands back the cached place once this service has resolved one with usable coordinates. A place
// that merely came from the preferences does not suffice, because the session flag starts out
// false.
QCoro::Task<std::optional<UserLocation>> UserLocationService::ensureForChatSession()
{
    loadCached();
    if (m_resolvedThisSession && m_cachedLocation && m_cachedLocation->hasCoordinates())
        co_return cached();
    // Taken before the wait, since the flag set afterwards is a member and the service may be gone
    // by then.
    const Guard guard(this);
    std::optional<UserLocation> result = co_await ensureUserLocation();
    // A result without usable coordinates leaves the flag alone, so the next chat session tries
    // again.
    if (guard && result && result->hasCoordinates())
        m_resolvedThisSession = true;
    co_return result;
}

// Runs the steps one after another and checks the guard after each wait. If the service was
// deleted meanwhile, it returns without touching the cache.
QCoro::Task<std::optional<UserLocation>> UserLocationService::resolve()
{
    const Guard guard(this);
    // Filled first, so that the fallbacks below and the comparison in getOrFetchByCoords() have
    // the persisted place to work with after a restart.
    loadCached();
    Log::info(kUserLocationServiceTag,
              u"ensure start (hasCache="_s + boolText(m_cachedLocation && m_cachedLocation->hasCoordinates()) + u')');
    const DesktopPermissionTccStatus status
        = co_await DesktopPermissions::instance().request(DesktopPermissionKind::location);
    if (!guard)
        co_return std::nullopt;
    const bool granted = desktopPermissionCountsAsGranted(status);
    Log::info(kUserLocationServiceTag,
              u"permission="_s + desktopPermissionTccStatusName(status) + u" granted="_s + boolText(granted));
    if (!granted) {
        Log::info(kUserLocationServiceTag, u"location permission not granted"_s);
        co_return cached();
    }
    LocationService &locations = LocationService::instance();
    locations.init();
    const std::optional<PositionFix> fix = co_await locations.getLastKnownPosition();
    if (!guard)
        co_return std::nullopt;
    if (!fix) {
        Log::info(kUserLocationServiceTag, u"failed to get coordinates"_s);
        co_return cached();
    }
    // The cached coordinates are GCJ-02, so the fix is converted before it is compared or
    // geocoded. Comparing the raw WGS-84 values would take the shift between the two systems for
    // movement.
    const CoordResult converted = CoordTransform::transformWGS84toGCJ02(fix->longitude, fix->latitude);
    Log::info(kUserLocationServiceTag,
              u"wgs84=("_s + formatLoggedCoordinate(fix->longitude) + u',' + formatLoggedCoordinate(fix->latitude)
                  + u") gcj02=("_s + formatLoggedCoordinate(converted.longitude) + u','
                  + formatLoggedCoordinate(converted.latitude) + u')');
    const std::optional<UserLocation> place = co_await getOrFetchByCoords(converted.longitude, converted.latitude);
    // The place is a local value and can still be returned, but cached() would read a member of a
    // deleted service.
    if (!guard)
        co_return place;
    co_return place ? place : cached();
}

// Gives nothing for the point 0,0, the cached place when both axes agree to four decimals, and a
// new geocode otherwise. With "116.397128" cached, a longitude of 116.39714 matches as "116.3971",
// while 116.39720 gives "116.3972" and asks the map service.
QCoro::Task<std::optional<UserLocation>> UserLocationService::getOrFetchByCoords(double longitude, double latitude)
{
    if (longitude == 0 && latitude == 0)
        co_return std::nullopt;
    // A place whose last geocode failed is asked for again even where the user stands still.
    if (m_cachedLocation && m_cachedLocation->hasCoordinates() && !m_cachedLocation->unresolved
        && fourDecimals(m_cachedLocation->longitude) == QString::number(longitude, 'f', 4)
        && fourDecimals(m_cachedLocation->latitude) == QString::number(latitude, 'f', 4))
        co_return cached();
    auto awaited = co_await fetchByCoords(longitude, latitude);
    co_return awaited;
}

// Gives the place named by the answer, a fallback marked unresolved when the request fails, or an
// empty place when the service was deleted during the request.
QCoro::Task<UserLocation> UserLocationService::fetchByCoords(double longitude, double latitude)
{
    const Guard guard(this);
    const DeploymentSettings settings = DeploymentSettings::current();
    QString host = settings.mapServiceHost();
    // kRegeoPath begins with a slash, so those at the end of the host are removed to leave one
    // slash at the join.
    while (host.endsWith(u'/'))
        host.chop(1);
    // The map service is not the gateway: an absolute URL, without the common headers.
    ApiHttpGetArgs args {.queryParameters = {{u"key"_s, settings.mapServiceKey()},
                                             {u"location"_s, sixDecimals(longitude) + u',' + sixDecimals(latitude)}},
                         .skipCommonHeaders = true};
    QCoro::Task<ApiHttpResult> request = ApiHttpManager::instance().get(host + kRegeoPath, std::move(args));
    const ApiHttpResult result = co_await std::move(request);
    if (!guard)
        co_return UserLocation {};

    // A body that is not JSON arrives as text.
    const bool malformed = result.isSuccess() && result.value().data.isString();
    if (!result.isSuccess() || malformed) {
        // The client's description, never its cause: that may quote the URL with the key and coordinates.
        const QString reason = result.isSuccess() ? u"malformed body"_s : result.error().describe();
        Log::warning(kUserLocationServiceTag, u"regeo failed: "_s + reason);
        // Combines the old names with the new coordinates. The unresolved mark makes
        // getOrFetchByCoords() ask again even at the same point; without a cached place the names
        // stay empty.
        UserLocation fallback;
        if (m_cachedLocation) {
            fallback.province = m_cachedLocation->province;
            fallback.city = m_cachedLocation->city;
            fallback.district = m_cachedLocation->district;
        }
        fallback.longitude = sixDecimals(longitude);
        fallback.latitude = sixDecimals(latitude);
        fallback.unresolved = true;
        co_await persist(fallback);
        co_return fallback;
    }

    const QJsonObject body = ApiHttpJson::asMap(result.value());
    if (body.contains(u"status") && !body.value(u"status").isNull()) {
        const QString status = jsonTextOrEmpty(body.value(u"status"));
        if (status != u"1"_s)
            Log::warning(kUserLocationServiceTag,
                         u"amap status="_s + status + u" info="_s + jsonTextOrEmpty(body.value(u"info"))
                             + u" infocode="_s + jsonTextOrEmpty(body.value(u"infocode")));
    }
    const QJsonValue regeocode = body.value(u"regeocode");
    const QJsonValue components = regeocode.isObject() ? regeocode.toObject().value(u"addressComponent") : QJsonValue();
    // A level that is not an object is replaced by an empty one, so the lookups below need no
    // checks of their own.
    const QJsonObject parts = components.isObject() ? components.toObject() : QJsonObject();

    UserLocation place;
    place.province = jsonTextOrEmpty(firstOf(parts.value(u"province")));
    place.district = jsonTextOrEmpty(firstOf(parts.value(u"district")));
    const QJsonValue city = firstOf(parts.value(u"city"));
    // A city that is missing, empty or an empty list takes the province's name: province
    // "Shanghai" with city [] gives the city "Shanghai".
    place.city = city.isString() && !city.toString().isEmpty() ? city.toString() : place.province;
    place.longitude = sixDecimals(longitude);
    place.latitude = sixDecimals(latitude);
    co_await persist(place);
    Log::info(kUserLocationServiceTag, u"resolved: "_s + loggedJson(place));
    co_return place;
}

// The place is taken by value, so the coroutine owns its copy across the wait.
QCoro::Task<> UserLocationService::persist(UserLocation location)
{
    // Memory is updated before the wait, so other callers see the new place at once and a failed
    // write still leaves it usable for this run. No member is touched after the wait, which is why
    // there is no Guard here.
    m_cachedLocation = location;
    const QString text = QString::fromUtf8(QJsonDocument(location.toJson()).toJson(QJsonDocument::Compact));
    const QString key = kPreferenceKey.toString();
    const bool written = co_await PreferencesStore::instance().setString(key, text);
    if (!written)
        Log::warning(kUserLocationServiceTag, u"persist failed: the preferences file could not be written"_s);
}

} // namespace nolk
