// The QtMultimedia session where no camera answers (the test machines have none).
#include "host/camera/camera_multimedia_backend.h"
#include "tests/support/coro_wait.h"

#include <QtTest/QSignalSpy>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

TEST(CameraMultimediaBackend, ACameraThatIsGoneFailsToOpenAndTakesNoPhoto)
{
    CameraMultimediaBackend backend;
    EXPECT_EQ(backend.authorizationStatus(), CameraAuthorization::authorized);
    EXPECT_TRUE(test::waitFor(backend.requestAccess()).value_or(false));

    std::unique_ptr<CameraFrameSource> session = backend.createFrameSource();
    // The spies are attached before open(), so a signal sent from within the call is counted too.
    QSignalSpy openFailed(session.get(), &CameraFrameSource::openFailed);
    QSignalSpy photoFailed(session.get(), &CameraFrameSource::photoFailed);
    QSignalSpy photoCaptured(session.get(), &CameraFrameSource::photoCaptured);

    // No device has this id, so open() must report the failure through openFailed, with a text,
    // and not stay silent.
    session->open({"no-such-camera", u"Nowhere"_s});
    ASSERT_TRUE(test::waitUntil([&] { return openFailed.count() > 0; }));
    EXPECT_FALSE(openFailed.first().first().toString().isEmpty());
    EXPECT_FALSE(session->isRunning());

    // A photo asked of a session that never opened must still end in photoFailed; otherwise a
    // caller waiting for either signal would get no answer.
    session->capturePhoto();
    ASSERT_TRUE(test::waitUntil([&] { return photoFailed.count() > 0; }));
    EXPECT_EQ(photoCaptured.count(), 0);
    session->stop();
    EXPECT_FALSE(session->isRunning());
}

} // namespace
} // namespace nolk
