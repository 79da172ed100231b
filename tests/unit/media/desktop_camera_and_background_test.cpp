/*
 * Checks how the desktop camera service turns host channel answers into results, and how long a
 * downloaded background stays in its cache. In the camera tests the fake channel handlers capture
 * a local variable by reference, so assigning to that variable sets the reply to the next call.
 * The background test downloads through a fake gateway, then rewrites the cached file's
 * modification time to stand on either side of the age limit. Awaited calls go through waitFor,
 * which wraps the answer in a further optional that is empty when the wait ran out.
 */
#include "app/common/channels/channel_names.h"
#include "app/generated/l10n/l10n.h"
#include "app/services/media/desktop_camera_service.h"
#include "app/services/media/media_url_cache_keys.h"
#include "app/services/media/theme_background_cache_service.h"
#include "tests/support/coro_wait.h"
#include "tests/support/fake_clock.h"
#include "tests/support/fake_gateway/fake_gateway_images.h"
#include "tests/support/fake_host_channel.h"
#include "tests/support/log_capture.h"
#include "tests/support/network/network_test_fixture.h"

#include <QtCore/QDir>
#include <QtCore/QFile>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

TEST(DesktopCameraServiceTest, AvailabilityIsFalseOnAnythingButTrue)
{
    EXPECT_EQ(test::waitFor(DesktopCameraService::isAvailable()), false); // no host channel
    QVariant answer;
    // The handler reads answer at call time, so the empty QVariant is sent as a null reply first
    // and true later, without registering the channel again.
    FakeHostChannel host(DesktopCameraService::kChannelName.toString(),
                         [&answer](const MethodCall &) { return MethodResult::success(answer); });
    EXPECT_EQ(test::waitFor(DesktopCameraService::isAvailable()), false); // null
    answer = true;
    EXPECT_EQ(test::waitFor(DesktopCameraService::isAvailable()), true);
    // An error reply has to read as plain false. A wait that ran out would not pass here, since an
    // empty optional does not equal false.
    host.setAnswer([](const MethodCall &) { return MethodResult::error(u"X"_s, u"boom"_s); });
    EXPECT_EQ(test::waitFor(DesktopCameraService::isAvailable()), false);
}

TEST(DesktopCameraServiceTest, CaptureAnswersPathsCancellationsAndFailureKinds)
{
    ScopedLogCapture capture;
    {
        // This call must come before the fake host is registered below: unsupported is the answer
        // for a channel nobody handles.
        const auto missing = test::waitFor(DesktopCameraService::capturePhoto());
        ASSERT_TRUE(missing && !missing->isSuccess());
        EXPECT_EQ(missing->error().failure, DesktopCameraFailure::unsupported);
        EXPECT_EQ(missing->error().toString(),
                  u"DesktopCameraException(DesktopCameraFailure.unsupported): "_s + S::current().cameraUnsupported());
    }
    MethodResult answer = MethodResult::success(u"/tmp/photo.jpg"_s);
    FakeHostChannel host(DesktopCameraService::kChannelName.toString(),
                         [&answer](const MethodCall &) { return answer; });
    // The same CAMERA_PERMISSION_DENIED code ends as permissionDenied or
    // permissionPermanentlyDenied depending on this second channel's string, so both fakes are
    // needed for those cases.
    QString permission = u"notDetermined"_s;
    FakeHostChannel permissions(kDesktopPermissionsChannel.toString(),
                                [&permission](const MethodCall &) { return MethodResult::success(permission); });
    const auto photo = test::waitFor(DesktopCameraService::capturePhoto());
    ASSERT_TRUE(photo && photo->isSuccess());
    EXPECT_EQ(photo->value(), u"/tmp/photo.jpg"_s);
    // Compares the whole map, so an extra argument fails as well as a changed one.
    EXPECT_EQ(host.calls().back().arguments.toMap(),
              (QVariantMap {{u"maxWidth"_s, 512}, {u"maxHeight"_s, 512}, {u"imageQuality"_s, 85}}));
    EXPECT_TRUE(capture.lines().contains(u"[DesktopCamera] capture ok path=/tmp/photo.jpg"_s));
    // An empty path is a success that means the user cancelled; callers have to test for it before
    // using the value.
    answer = MethodResult::success(u""_s);
    const auto cancelled = test::waitFor(DesktopCameraService::capturePhoto());
    ASSERT_TRUE(cancelled && cancelled->isSuccess());
    EXPECT_EQ(cancelled->value(), u""_s);
    EXPECT_TRUE(capture.lines().contains(u"[DesktopCamera] capture cancelled"_s));

    struct Case {
        QString code;
        QString message;
        QString permission;
        DesktopCameraFailure failure;
        // The host's own message where it sent one. CAMERA_NOT_READY comes with an empty message
        // and gets the localized retry text instead.
        QString text;
    };
    const std::vector<Case> cases = {
        {u"CAMERA_UNAVAILABLE"_s, u"none"_s, {}, DesktopCameraFailure::unavailable, u"none"_s},
        {u"CAMERA_IN_USE"_s, u"busy"_s, {}, DesktopCameraFailure::inUse, u"busy"_s},
        // What the host answers while its capture window is open.
        {u"CAMERA_BUSY"_s,
         S::current().cameraWindowBusy(),
         {},
         DesktopCameraFailure::inUse,
         S::current().cameraWindowBusy()},
        {u"CAMERA_PERMISSION_DENIED"_s, u"p"_s, u"notDetermined"_s, DesktopCameraFailure::permissionDenied, u"p"_s},
        {u"CAMERA_PERMISSION_DENIED"_s, u"p"_s, u"denied"_s, DesktopCameraFailure::permissionPermanentlyDenied, u"p"_s},
        {u"CAMERA_PERMISSION_DENIED"_s, u"p"_s, u"restricted"_s, DesktopCameraFailure::permissionPermanentlyDenied,
         u"p"_s},
        {u"CAMERA_NOT_READY"_s, {}, {}, DesktopCameraFailure::failed, S::current().cameraCaptureFailedRetry()},
        {u"SOMETHING_ELSE"_s, u"x"_s, {}, DesktopCameraFailure::failed, u"x"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.code.toStdString() + " " + c.permission.toStdString());
        answer = MethodResult::error(c.code, c.message);
        permission = c.permission;
        const auto failed = test::waitFor(DesktopCameraService::capturePhoto());
        ASSERT_TRUE(failed && !failed->isSuccess());
        EXPECT_EQ(failed->error().failure, c.failure);
        EXPECT_EQ(failed->error().message, c.text);
    }
    // With an empty message the text has to come from the failure kind alone.
    EXPECT_EQ(DesktopCameraExceptionMessage::localizedMessage({DesktopCameraFailure::inUse, {}}, S::current()),
              u"摄像头正被其他应用占用，请关闭后重试"_s);
    EXPECT_EQ(DesktopCameraExceptionMessage::localizedMessage({DesktopCameraFailure::unavailable, {}}, S::current()),
              u"请连接摄像头"_s);
}

class ThemeBackgroundCacheTest : public NetworkTestFixture {
protected:
    void SetUp() override
    {
        NetworkTestFixture::SetUp();
        FakeImageRoutes::install(gateway);
    }
    // Takes microseconds since the epoch and sets both access and modification time. The remainder
    // is scaled to nanoseconds: 1500000 becomes 1 s and 500000000 ns. A failed ASSERT leaves just
    // this helper, not the calling test.
    static void setModified(const QString &path, qint64 microseconds)
    {
        const timespec times[2] = {{time_t(microseconds / 1000000), long(microseconds % 1000000) * 1000},
                                   {time_t(microseconds / 1000000), long(microseconds % 1000000) * 1000}};
        ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
    }
};

TEST_F(ThemeBackgroundCacheTest, BackgroundsStayThirtyDaysToTheMicrosecond)
{
    ScopedFakeClock clock(QDateTime::currentDateTimeUtc());
    const QString url = gateway.url(FakeImageRoutes::photo + u"?Signature=a"_s).toString();
    const auto path = test::waitFor(ThemeBackgroundCacheService::ensureCached(u"bg.png"_s, url));
    ASSERT_TRUE(path && *path);
    EXPECT_EQ(QFileInfo(**path).fileName(), *mediaUrlCacheFilename(url, u"bg.png"_s));
    // The same picture signed anew must give the same path without a second request, so the query
    // takes no part in the cache name.
    const QString resigned = gateway.url(FakeImageRoutes::photo + u"?Signature=b"_s).toString();
    EXPECT_EQ(test::waitFor(ThemeBackgroundCacheService::ensureCached(u"bg.png"_s, resigned)), *path);
    EXPECT_EQ(gateway.requestsTo(FakeImageRoutes::photo).size(), 1);

    // QDateTime counts whole milliseconds, so this value ends in three zeros and the one
    // microsecond that decides below is put on the file's side.
    const qint64 now = clock->now().toMSecsSinceEpoch() * 1000;
    // A file exactly at the maximum age is still served; one microsecond more expires it.
    setModified(**path, now - ThemeBackgroundCacheService::kMaxAgeMicroseconds);
    EXPECT_EQ(test::waitFor(ThemeBackgroundCacheService::cachedPathForUrl(url, u"bg.png"_s)), *path);
    setModified(**path, now - ThemeBackgroundCacheService::kMaxAgeMicroseconds - 1);
    // The inner nullopt means not cached. Replacing an empty outer optional with a string keeps a
    // wait that ran out from passing as that answer.
    EXPECT_EQ(test::waitFor(ThemeBackgroundCacheService::cachedPathForUrl(url, u"bg.png"_s)).value_or(u"timed out"_s),
              std::nullopt);
    // The lookup that finds the file expired also deletes it.
    EXPECT_FALSE(QFile::exists(**path));
    EXPECT_EQ(test::waitFor(ThemeBackgroundCacheService::ensureCached(u"bg.png"_s, u" "_s)).value_or(u"timed out"_s),
              std::nullopt);
    const QString missing = gateway.url(FakeImageRoutes::missing).toString();
    EXPECT_EQ(test::waitFor(ThemeBackgroundCacheService::ensureCached(u"m.png"_s, missing)).value_or(u"timed out"_s),
              std::nullopt);
    // A failed download must leave nothing under the final name, or a later lookup would take it
    // for a cached background.
    EXPECT_FALSE(
        QFile::exists(ThemeBackgroundCacheService::folder() + u'/' + *mediaUrlCacheFilename(missing, u"m.png"_s)));
}

} // namespace
} // namespace nolk::test
