/*
 * Covers the coordinate conversion and the way LocationService finds a position. The service asks
 * the host channel for permission, then the geolocation facility for a last known or current fix,
 * and falls back to the host's own fix; with permission it also attaches a position stream that
 * follows the application's lifecycle. The service is a singleton that keeps its latest fix, so
 * tests that need a fresh search reset it. Log lines are checked along with results, since they
 * tell which path was taken.
 */
#include "app/services/location/coord_transform.h"
#include "app/services/location/location_service.h"
#include "app/services/permissions/desktop_permissions.h"
#include "runtime/lifecycle/application_lifecycle.h"
#include "tests/support/coro_wait.h"
#include "tests/support/fake_clock.h"
#include "tests/support/log_capture.h"
#include "tests/unit/desktop_services/desktop_services_test_support.h"
#include "tests/unit/desktop_services/fake_geolocation.h"

#include <QtCore/QVariantMap>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

TEST(CoordTransformTest, ConvertsInsideMainlandChinaOnly)
{
    struct Case {
        double lng, lat, gcjLng, gcjLat;
    };
    const Case cases[] = {
        // Published reference pairs of the conversion.
        {116.391305, 39.907333, 116.397546163, 39.908734271},
        {121.4737, 31.2304, 121.478223059, 31.228457738},
        // Outside the box, and on its edges (the comparisons are strict).
        {139.7, 35.7, 139.7, 35.7},
        {72.004, 30.0, 72.004, 30.0},
        {135.05, 30.0, 135.05, 30.0},
        {110.0, 3.86, 110.0, 3.86},
        {110.0, 53.55, 110.0, 53.55},
        {0.0, 0.0, 0.0, 0.0},
    };
    for (const Case &c : cases) {
        const CoordResult result = CoordTransform::transformWGS84toGCJ02(c.lng, c.lat);
        // The table gives converted values to nine decimals, hence the tolerance. Points outside
        // the box must come back as they went in: 139.7, 35.7 stays 139.7, 35.7.
        EXPECT_NEAR(result.longitude, c.gcjLng, 1e-9) << c.lng << "," << c.lat;
        EXPECT_NEAR(result.latitude, c.gcjLat, 1e-9) << c.lng << "," << c.lat;
    }
}

class LocationServiceTest : public DesktopServicesTest {
protected:
    // The handler reads the two members below at the time of the call, so a test can change the
    // answers midway. They are constructed after m_host, so no call may arrive before the fixture
    // is complete.
    FakeHostChannel m_host {DesktopPermissions::kChannelName.toString(), [this](const MethodCall &call) {
                                if (call.method == u"getCurrentLocation"_s)
                                    return MethodResult::success(m_hostFix);
                                return MethodResult::success(m_locationStatus);
                            }};
    QString m_locationStatus = u"granted"_s;
    // By default the host has no position, so a fix in these tests comes from the facility unless
    // a test says otherwise.
    QVariant m_hostFix = QVariantMap {{u"success"_s, false}};
    ScopedFakeGeolocation m_geolocation;

    static std::optional<PositionFix> lastKnown()
    {
        // Two layers become one: no answer in time and an answer without a position both give
        // nullopt.
        return test::waitFor(LocationService::instance().getLastKnownPosition()).value_or(std::nullopt);
    }
};

TEST_F(LocationServiceTest, TakesTheFacilitysPositionAndAttachesTheStreamOnce)
{
    ScopedLogCapture log;
    m_geolocation->lastKnown = fixAt(116.391305, 39.907333);
    const std::optional<PositionFix> fix = lastKnown();
    ASSERT_TRUE(fix);
    EXPECT_DOUBLE_EQ(fix->longitude, 116.391305);
    // The position can be returned before the stream is attached, so this has to be waited for.
    ASSERT_TRUE(waitUntil([&] { return LocationService::instance().isStreamAttached(); }));
    // Logged coordinates are rounded to two decimals: 39.907333 becomes 39.91.
    EXPECT_TRUE(
        log.contains(LogLevel::Info, u"LocationService", u"[getLastKnownPosition/cache] lat=39.91, lng=116.39"));
    EXPECT_TRUE(log.contains(LogLevel::Info, u"LocationService", u"[start] attach position stream"));
    EXPECT_TRUE(log.contains(LogLevel::Info, u"LocationService", u"macOS TCC=granted granted=true"));

    // Fixes from the stream replace the latest one; a stream error keeps the stream.
    m_geolocation->onFix(fixAt(116.5, 40.0));
    m_geolocation->onError(u"UpdateTimeoutError"_s);
    // The facility's last known position is still 116.391305, so 116.5 can have come from the
    // stream alone.
    EXPECT_DOUBLE_EQ(lastKnown()->longitude, 116.5);
    EXPECT_TRUE(log.contains(LogLevel::Warning, u"LocationService", u"[stream] error: UpdateTimeoutError"));

    // Starting again with a stream attached must not open a second one.
    test::waitFor(LocationService::instance().start());
    EXPECT_EQ(m_geolocation->streamsStarted, 1);
}

TEST_F(LocationServiceTest, FallsBackToTheHostFixWhenTheFacilityHasNone)
{
    struct Case {
        QVariant hostFix;
        std::optional<double> longitude;
        const char16_t *line;
    };
    // The facility has no last known position and its current one answers "timed out", so all
    // three cases reach the host. A success at 0,0 counts as no position.
    const Case cases[] = {
        {QVariantMap {{u"success"_s, true}, {u"longitude"_s, 121.47}, {u"latitude"_s, 31.23}}, 121.47,
         u"[native] lat=31.23, lng=121.47"},
        {QVariantMap {{u"success"_s, true}, {u"longitude"_s, 0.0}, {u"latitude"_s, 0.0}}, std::nullopt,
         u"native getCurrentLocation returned 0,0"},
        {QVariantMap {{u"success"_s, false}}, std::nullopt, u"native getCurrentLocation failed"},
    };
    for (const Case &c : cases) {
        // Without this the fix found by an earlier case would be returned and the host not asked
        // again.
        LocationService::resetForTesting();
        m_hostFix = c.hostFix;
        ScopedLogCapture log;
        const std::optional<PositionFix> fix = lastKnown();
        ASSERT_EQ(fix.has_value(), c.longitude.has_value());
        if (fix) {
            EXPECT_DOUBLE_EQ(fix->longitude, *c.longitude);
            // The host's map carries no accuracy; the service fills in 100.
            EXPECT_DOUBLE_EQ(fix->accuracy, 100);
        }
        EXPECT_TRUE(log.contains(LogLevel::Info, u"LocationService", c.line)) << log.lines().join(u'\n').toStdString();
        // Shows that the facility was tried for a current position as well.
        EXPECT_TRUE(log.contains(LogLevel::Warning, u"LocationService", u"getCurrentPosition failed: timed out"));
    }
}

TEST_F(LocationServiceTest, WithoutPermissionNothingStarts)
{
    m_locationStatus = u"denied"_s;
    ScopedLogCapture log;
    // init() gives back nothing to wait for; the log line about missing permission marks the end
    // of the attempt.
    LocationService::instance().init();
    ASSERT_TRUE(waitUntil([&] { return log.contains(LogLevel::Info, u"LocationService", u"[start] 无定位权限"); }));
    EXPECT_FALSE(LocationService::instance().isStreamAttached());
    // Permission is settled before the facility is touched, so not even a cached position is asked
    // for.
    EXPECT_EQ(m_geolocation->lastKnownQuestions, 0);
    EXPECT_EQ(m_geolocation->currentQuestions, 0);
}

TEST_F(LocationServiceTest, AFacilityThatRefusesItsOwnPermissionLeavesSingleFixes)
{
    // Two permissions are involved: the host says granted while the facility says denied. The
    // stream needs both, but a single last known fix is still handed out.
    m_geolocation->permission = DesktopGeolocation::Permission::denied;
    m_geolocation->lastKnown = fixAt(100, 30);
    test::waitFor(LocationService::instance().start());
    EXPECT_FALSE(LocationService::instance().isStreamAttached());
    EXPECT_EQ(m_geolocation->streamsStarted, 0);
    EXPECT_TRUE(lastKnown());
}

TEST_F(LocationServiceTest, PausingStopsTheStreamAndResumingStartsItAgain)
{
    m_geolocation->lastKnown = fixAt(100, 30);
    test::waitFor(LocationService::instance().start());
    ASSERT_TRUE(m_geolocation->streaming);
    // Inactive leaves the stream alone; Paused is what stops it.
    LocationService::instance().didChangeAppLifecycleState(AppLifecycleState::Inactive);
    EXPECT_TRUE(m_geolocation->streaming);
    LocationService::instance().didChangeAppLifecycleState(AppLifecycleState::Paused);
    EXPECT_FALSE(m_geolocation->streaming);
    EXPECT_FALSE(LocationService::instance().isStreamAttached());
    LocationService::instance().didChangeAppLifecycleState(AppLifecycleState::Resumed);
    // The restart runs in the background, unlike the stop, which has taken effect when the call
    // returns.
    ASSERT_TRUE(waitUntil([&] { return m_geolocation->streaming; }));
    EXPECT_EQ(m_geolocation->streamsStarted, 2);
    // The latest fix survives the stop.
    EXPECT_EQ(m_geolocation->lastKnownQuestions, 1);
}

// No fake facility: QtPositioning with whatever source this machine has. With
// none (or one that cannot answer) the host's fix is asked at once, without
// the clock moving.
TEST(LocationServiceDesktopTest, WithoutAPositionSourceTheHostIsAskedAtOnce)
{
    // This test has no fixture to reset the singletons, so it does so before and after itself.
    DesktopServicesTest::resetServices();
    // Time stands still here, so a fallback that hung on a timeout of this clock would not come.
    ScopedFakeClock clock;
    FakeHostChannel host(DesktopPermissions::kChannelName.toString(), [](const MethodCall &call) {
        if (call.method == u"getCurrentLocation"_s)
            return MethodResult::success(
                QVariantMap {{u"success"_s, true}, {u"longitude"_s, 2.35}, {u"latitude"_s, 48.85}});
        return MethodResult::success(u"granted"_s);
    });
    const auto fix = test::waitFor(LocationService::instance().getLastKnownPosition(), std::chrono::seconds(3));
    ASSERT_TRUE(fix) << "waited for the position source";
    ASSERT_TRUE(fix->has_value());
    // A machine with a working position source may answer by itself; the host's latitude is
    // expected just when the host was asked.
    if (host.methods().contains(u"getCurrentLocation"_s)) {
        EXPECT_DOUBLE_EQ((*fix)->latitude, 48.85);
    }
    DesktopServicesTest::resetServices();
}

} // namespace
} // namespace nolk::test
