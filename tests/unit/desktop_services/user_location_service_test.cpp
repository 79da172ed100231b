/*
 * Follows a position on its way to a stored place: LocationService gives a fix,
 * UserLocationService converts it, asks the map service's reverse geocoder through the fake
 * gateway, and writes names and coordinates to the preferences. Both services are singletons with
 * their own memory, so tests reset one or both to choose what is remembered: the latest fix, the
 * place, or just the stored copy. Request counts at the gateway show when a cached place was
 * reused, and the log is searched for what must not appear there.
 */
#include "app/network/chain/common_request_headers.h"
#include "app/network/http/api_http_manager.h"
#include "app/services/location/location_service.h"
#include "app/services/location/user_location_service.h"
#include "app/services/permissions/desktop_permissions.h"
#include "runtime/prefs/preferences_store.h"
#include "tests/support/coro_wait.h"
#include "tests/support/log_capture.h"
#include "tests/unit/desktop_services/desktop_services_test_support.h"
#include "tests/unit/desktop_services/fake_geolocation.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QVariantMap>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

const QString kRegeo = UserLocationService::kRegeoPath.toString();

// The parts are JSON values rather than strings because the geocoder's answers also hold arrays,
// numbers and null.
QJsonObject regeo(const QJsonValue &province, const QJsonValue &city, const QJsonValue &district)
{
    return QJsonObject {
        {u"status"_s, u"1"_s},
        {u"info"_s, u"OK"_s},
        {u"regeocode"_s,
         QJsonObject {{u"addressComponent"_s,
                       QJsonObject {{u"province"_s, province}, {u"city"_s, city}, {u"district"_s, district}}}}},
    };
}

// Reads the preferences directly, past the service's memory, to prove what was written. No entry
// gives nullopt, but text that does not parse gives a place with blank fields.
std::optional<UserLocation> storedLocation()
{
    const std::optional<QString> text
        = PreferencesStore::instance().getString(UserLocationService::kPreferenceKey.toString());
    if (!text)
        return std::nullopt;
    return UserLocation::fromJson(QJsonDocument::fromJson(text->toUtf8()).object());
}

class UserLocationServiceTest : public GatewayServicesTest {
protected:
    void SetUp() override
    {
        GatewayServicesTest::SetUp();
        // The city is an empty array here, so the province has to serve as the city too.
        m_gateway.route("GET", kRegeo, FakeResponse::json(regeo(u"北京市"_s, QJsonArray {}, u"东城区"_s)));
        m_geolocation->lastKnown = fixAt(116.391305, 39.907333);
    }
    static std::optional<UserLocation> ensure()
    {
        return test::waitFor(UserLocationService::instance().ensureUserLocation()).value_or(std::nullopt);
    }
    // A new engine: the place comes back from the preferences only.
    static void restartEngine()
    {
        // Both memories go, while the preferences stay.
        UserLocationService::resetForTesting();
        LocationService::resetForTesting();
    }
    void moveTo(double longitude, double latitude)
    {
        m_geolocation->lastKnown = fixAt(longitude, latitude);
        // LocationService would otherwise go on returning its latest fix. The place kept by
        // UserLocationService is left alone, so the new position is compared with it.
        LocationService::resetForTesting();
    }

    // Answers whatever method is called with the status text, so a request for the host's own fix
    // gets no usable position from it.
    FakeHostChannel m_host {DesktopPermissions::kChannelName.toString(),
                            [this](const MethodCall &) { return MethodResult::success(m_locationStatus); }};
    QString m_locationStatus = u"granted"_s;
    ScopedFakeGeolocation m_geolocation;
};

TEST_F(UserLocationServiceTest, ConvertsTheFixGeocodesItAndPersistsThePlace)
{
    ScopedLogCapture log;
    const std::optional<UserLocation> place = ensure();
    ASSERT_TRUE(place);
    // The coordinates are the converted ones cut to six decimals: 116.391305 becomes 116.397546163
    // and is kept as "116.397546". The last field says the names are resolved.
    const UserLocation expected {u"北京市"_s, u"北京市"_s, u"东城区"_s, u"116.397546"_s, u"39.908734"_s, false};
    EXPECT_EQ(*place, expected);
    EXPECT_EQ(storedLocation(), expected);

    const QList<RecordedRequest> requests = m_gateway.requestsTo(kRegeo);
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests.first().query.queryItemValue(u"key"_s), ScopedDeploymentOnGateway::kMapKey.toString());
    // Decoded in full before comparing, as the comma may travel percent-encoded.
    EXPECT_EQ(requests.first().query.queryItemValue(u"location"_s, QUrl::FullyDecoded), u"116.397546,39.908734"_s);

    // Neither the key nor full-precision coordinates reach the log.
    const QString lines = log.lines().join(u'\n');
    EXPECT_FALSE(lines.contains(ScopedDeploymentOnGateway::kMapKey.toString()));
    // Four decimals are enough to find a leak, since the log may show no more than two: 39.908734
    // appears as 39.91.
    EXPECT_FALSE(lines.contains(u"39.9087"_s));
    EXPECT_TRUE(lines.contains(u"[UserLocationService] wgs84=(116.39,39.91) gcj02=(116.40,39.91)"_s))
        << lines.toStdString();
    EXPECT_TRUE(lines.contains(u"[UserLocationService] ensure start (hasCache=false)"_s));
    EXPECT_TRUE(lines.contains(u"[UserLocationService] permission=granted granted=true"_s));

    // Another engine finds it in the preferences.
    restartEngine();
    // The service was just reset, so this value can come from nowhere but the stored copy.
    EXPECT_EQ(UserLocationService::instance().loadCached(), expected);
}

TEST_F(UserLocationServiceTest, TheMapServiceGetsNoneOfTheCommonHeaders)
{
    // Fills the shared headers first; without values for them their absence from the request would
    // prove nothing.
    ApiHttpManager::replaceSyncHeaders(
        CommonRequestHeaders::buildSync(u"zh-CN"_s, u"1.0.0"_s, true, u"Asia/Shanghai"_s, u"u-1"_s, u"tok-1"_s));
    ASSERT_TRUE(ensure());
    const RecordedRequest request = m_gateway.requestsTo(kRegeo).last();
    for (const char *name : {"x-user-id", "x-user-token", "x-platform-type", "x-client-ver", "X-Environment-Region"})
        EXPECT_FALSE(request.hasHeader(name)) << name;
}

TEST_F(UserLocationServiceTest, AsksAgainOnlyWhenTheFourDecimalPositionMoves)
{
    ASSERT_TRUE(ensure());
    // Both are 116.3975,39.9087 with four decimals: the same place.
    moveTo(116.391308, 39.907331);
    ASSERT_TRUE(ensure());
    EXPECT_EQ(m_gateway.requestsTo(kRegeo).size(), 1);
    // The longitude moves by about 0.0012 degrees, which shows in the fourth decimal, so this is a
    // new place.
    moveTo(116.3925, 39.907333);
    const std::optional<UserLocation> moved = ensure();
    ASSERT_TRUE(moved);
    EXPECT_EQ(m_gateway.requestsTo(kRegeo).size(), 2);
    // The stored copy follows the move; it is not left at the first position.
    EXPECT_EQ(storedLocation()->longitude, moved->longitude);
}

TEST_F(UserLocationServiceTest, ConcurrentCallersShareOneResolution)
{
    // The delay keeps the first request open while the second caller arrives; with an instant
    // answer the second might simply find a cached place.
    m_gateway.route(
        "GET", kRegeo,
        FakeResponse::json(regeo(u"上海市"_s, u"上海市"_s, u"黄浦区"_s)).withDelay(std::chrono::milliseconds(50)));
    UserLocationService &service = UserLocationService::instance();
    // The outer optional tells whether the task has finished, the inner one whether it found a
    // place.
    auto first = std::make_shared<std::optional<std::optional<UserLocation>>>();
    auto second = std::make_shared<std::optional<std::optional<UserLocation>>>();
    // Parameters are taken by value and the result goes through a shared pointer, so a task that
    // outlives a failed check still writes to valid memory. Nothing is captured, because the
    // coroutine would not keep the lambda's captures alive.
    const auto keep = [](QCoro::Task<std::optional<UserLocation>> task,
                         std::shared_ptr<std::optional<std::optional<UserLocation>>> out) -> QCoro::Task<> {
        *out = co_await std::move(task);
    };
    // QCoro tasks start at once and run on when the returned object is dropped, so both calls are
    // under way before the wait begins.
    keep(service.ensureForChatSession(), first);
    keep(service.ensureUserLocation(), second);
    ASSERT_TRUE(waitUntil([&] { return first->has_value() && second->has_value(); }));
    // Two entry points, one request: the second caller joined the resolution already running.
    EXPECT_EQ(m_gateway.requestsTo(kRegeo).size(), 1);
    ASSERT_TRUE(first->value());
    EXPECT_EQ(first->value(), second->value());
    EXPECT_EQ(first->value()->district, u"黄浦区"_s);
    EXPECT_TRUE(service.resolvedThisSession());

    // Later chat pages reuse the place.
    ASSERT_TRUE(test::waitFor(service.ensureForChatSession()).value_or(std::nullopt));
    EXPECT_EQ(m_gateway.requestsTo(kRegeo).size(), 1);
}

TEST_F(UserLocationServiceTest, WithoutPermissionTheCachedPlaceComesBackUntouched)
{
    const UserLocation cached {u"广东省"_s, u"深圳市"_s, u"南山区"_s, u"113.930000"_s, u"22.530000"_s, false};
    // Written before a service has loaded anything, as if left by an earlier run.
    test::waitFor(PreferencesStore::instance().setString(UserLocationService::kPreferenceKey.toString(),
                                                         QString::fromUtf8(QJsonDocument(cached.toJson()).toJson())));
    // Not asked yet and not available count the same as a refusal.
    for (const QString &status : {u"denied"_s, u"notDetermined"_s, u"unavailable"_s}) {
        // Resetting each time makes the place come from the preferences again, not from the
        // previous round's memory.
        restartEngine();
        m_locationStatus = status;
        EXPECT_EQ(ensure(), cached) << status.toStdString();
    }
    // Neither the network nor the facility is touched without permission.
    EXPECT_EQ(m_gateway.requestCount(), 0);
    EXPECT_EQ(m_geolocation->lastKnownQuestions, 0);
    EXPECT_EQ(m_geolocation->currentQuestions, 0);
}

TEST_F(UserLocationServiceTest, PositionsOutsideChinaAreSentUnconvertedAndZeroIsNeverSent)
{
    // Outside the conversion box the numbers go out as they are, still written with six decimals.
    moveTo(139.7, 35.7);
    ASSERT_TRUE(ensure());
    EXPECT_EQ(m_gateway.requestsTo(kRegeo).last().query.queryItemValue(u"location"_s, QUrl::FullyDecoded),
              u"139.700000,35.700000"_s);

    restartEngine();
    // Memory and stored copy are both cleared, so no earlier place can come back in the next step.
    test::waitFor(PreferencesStore::instance().remove(UserLocationService::kPreferenceKey.toString()));
    moveTo(0, 0);
    EXPECT_EQ(ensure(), std::nullopt);
    // Still the one request from the first position: 0,0 stopped before the geocoder.
    EXPECT_EQ(m_gateway.requestsTo(kRegeo).size(), 1);
}

TEST_F(UserLocationServiceTest, ReadsTheAddressPartsOfEveryShape)
{
    struct Case {
        QJsonObject body;
        QString province, city, district;
    };
    // An empty array or null reads as blank, a filled array gives its first element, and a number
    // becomes text. A blank city takes the province, so 12 with an empty city gives "12" for both.
    // An answer with status 0 leaves the names blank, yet a place with coordinates is still
    // returned.
    const Case cases[] = {
        {regeo(u"北京市"_s, QJsonArray {}, QJsonArray {}), u"北京市"_s, u"北京市"_s, u""_s},
        {regeo(QJsonArray {u"浙江省"_s}, QJsonArray {u"杭州市"_s, u"x"_s}, u"西湖区"_s), u"浙江省"_s, u"杭州市"_s,
         u"西湖区"_s},
        {regeo(qint64(12), u""_s, QJsonValue::Null), u"12"_s, u"12"_s, u""_s},
        {QJsonObject {{u"status"_s, u"0"_s}, {u"info"_s, u"INVALID_USER_KEY"_s}, {u"infocode"_s, u"10001"_s}}, u""_s,
         u""_s, u""_s},
    };
    double longitude = 100.0;
    for (const Case &c : cases) {
        m_gateway.route("GET", kRegeo, FakeResponse::json(c.body));
        // A whole degree further for each case, 101 to 104, so the geocoder is asked again and
        // does not get skipped for an unchanged position.
        longitude += 1;
        moveTo(longitude, 30.0);
        ScopedLogCapture log;
        const std::optional<UserLocation> place = ensure();
        ASSERT_TRUE(place);
        EXPECT_EQ(place->province, c.province);
        EXPECT_EQ(place->city, c.city);
        EXPECT_EQ(place->district, c.district);
        EXPECT_EQ(storedLocation(), place);
        if (c.body.value(u"status").toString() == u"0"_s) {
            EXPECT_TRUE(log.contains(LogLevel::Warning, u"UserLocationService",
                                     u"amap status=0 info=INVALID_USER_KEY infocode=10001"));
        }
    }
}

TEST_F(UserLocationServiceTest, AFailedGeocodeKeepsTheNamesAndAsksAgainNextTime)
{
    // Resolves a first place, whose names the failures below must fall back on.
    ASSERT_TRUE(ensure());
    // Three ways to fail: an HTTP error, a body that cannot be parsed, and a connection dropped
    // before the answer.
    for (const FakeResponse &failure : {FakeResponse::error(500), FakeResponse::malformedJson(),
                                        FakeResponse::json({}).withDrop(FakeDrop::BeforeResponse)}) {
        m_gateway.route("GET", kRegeo, failure);
        moveTo(116.5, 40.0);
        ScopedLogCapture log;
        const std::optional<UserLocation> place = ensure();
        ASSERT_TRUE(place);
        EXPECT_EQ(place->city, u"北京市"_s);
        // The coordinates are the new position's, converted from 116.5, 40.0, while the city is
        // the one resolved before. The unresolved flag marks that the two may not belong together.
        EXPECT_EQ(place->longitude, u"116.506018"_s);
        EXPECT_EQ(place->latitude, u"40.001225"_s);
        EXPECT_TRUE(place->unresolved);
        EXPECT_EQ(storedLocation(), place);
        EXPECT_TRUE(log.contains(LogLevel::Warning, u"UserLocationService", u"regeo failed: "));
        // The key travels in the request's query, so an error text quoting the URL would bring it
        // into the log.
        EXPECT_FALSE(log.lines().join(u'\n').contains(ScopedDeploymentOnGateway::kMapKey.toString()));
    }
    // Taken as found, so the check below does not depend on how many requests a failure costs.
    const qsizetype failedRequests = m_gateway.requestsTo(kRegeo).size();

    // Same position, but unresolved: asked again, and resolved this time.
    m_gateway.route("GET", kRegeo, FakeResponse::json(regeo(u"北京市"_s, u"北京市"_s, u"朝阳区"_s)));
    // Only the latest fix is forgotten; the unresolved place stays in memory, and the facility
    // still reports the same position.
    LocationService::resetForTesting();
    const std::optional<UserLocation> place = ensure();
    ASSERT_TRUE(place);
    // An unchanged position would normally save the request; the unresolved flag overrides that.
    EXPECT_EQ(m_gateway.requestsTo(kRegeo).size(), failedRequests + 1);
    EXPECT_EQ(place->district, u"朝阳区"_s);
    EXPECT_FALSE(place->unresolved);
}

TEST_F(UserLocationServiceTest, AnUnreadablePersistedCopyGivesNoPlace)
{
    // The text breaks off inside an object and does not parse, which is worth one warning.
    test::waitFor(
        PreferencesStore::instance().setString(UserLocationService::kPreferenceKey.toString(), u"{not json"_s));
    ScopedLogCapture log;
    EXPECT_EQ(UserLocationService::instance().loadCached(), std::nullopt);
    EXPECT_EQ(log.count(LogLevel::Warning, u"UserLocationService"), 1);
    // Valid JSON this time, but an array and not an object; it gives no place either.
    test::waitFor(PreferencesStore::instance().setString(UserLocationService::kPreferenceKey.toString(), u"[1,2]"_s));
    EXPECT_EQ(UserLocationService::instance().loadCached(), std::nullopt);
}

TEST(UserLocationTest, CoordinatesCountOnlyWhenBothAreSetAndNotZero)
{
    // One missing or zero coordinate is enough to discard the pair, whichever of the two it is.
    const std::pair<QString, QString> none[] = {{u""_s, u"30"_s}, {u"0"_s, u"30"_s}, {u"120"_s, u"0.000000"_s}};
    for (const auto &[lng, lat] : none)
        EXPECT_FALSE((UserLocation {{}, {}, {}, lng, lat, false}.hasCoordinates())) << lng.toStdString();
    // Zero is recognised by its written forms "0" and "0.000000", not by its numeric value, so
    // "0.0" counts as set.
    EXPECT_TRUE((UserLocation {{}, {}, {}, u"0.0"_s, u"30"_s, false}.hasCoordinates()));
    // Numbers in stored JSON are read as text, 120.5 as "120.5", and a missing field becomes an
    // empty string.
    const UserLocation read = UserLocation::fromJson(QJsonObject {{u"province"_s, 5}, {u"longitude"_s, 120.5}});
    EXPECT_EQ(read.province, u"5"_s);
    EXPECT_EQ(read.longitude, u"120.5"_s);
    EXPECT_EQ(read.city, u""_s);
}

} // namespace
} // namespace nolk::test
