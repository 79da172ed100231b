/*
 * Plays the engine's side of the camera channel for the tests. A call is encoded and sent from one
 * end of a linked messenger pair, the channel on the other end answers, and the decoded answer
 * lands in a shared reply record that the tests wait on. Windows are found through the channel's
 * active session.
 */
#include "tests/integration/host/camera_test_support.h"

#include "host/camera/camera_capture_controller.h"
#include "host/camera/desktop_camera_channel.h"
#include "tests/support/coro_wait.h"

#include <QtWidgets/QDialog>

namespace nolk::test {

CameraChannelHarness::CameraChannelHarness()
{
    BinaryMessenger::link(m_app, m_platform);
    m_channel = DesktopCameraChannel::registerWith(m_platform);
}

CameraChannelHarness::~CameraChannelHarness()
{
    // A capture left open ends before its messenger goes.
    if (CameraCaptureController *open = DesktopCameraChannel::activeSession())
        open->handleCancel();
    // Events left by the cancel run while the channel still exists.
    QCoreApplication::processEvents();
    m_channel.reset();
}

std::shared_ptr<CameraReply> CameraChannelHarness::call(const QString &method, const QVariant &arguments)
{
    // The callback shares ownership, so an answer that comes after the test has dropped the record
    // still has somewhere to go.
    auto reply = std::make_shared<CameraReply>();
    m_app.send(DesktopCameraChannel::kChannelName.toString(),
               StandardMethodCodec::encodeMethodCall({method, arguments}), [reply](const QByteArray &envelope) {
                   ++reply->count;
                   reply->result = StandardMethodCodec::decodeEnvelope(envelope);
               });
    return reply;
}

bool CameraChannelHarness::answered(const std::shared_ptr<CameraReply> &reply)
{
    return waitUntil([reply] { return reply->count > 0; });
}

QDialog *waitForCaptureWindow()
{
    const bool shown = waitUntil([] {
        const CameraCaptureController *open = DesktopCameraChannel::activeSession();
        return open && open->window() && open->window()->isVisible();
    });
    return shown ? DesktopCameraChannel::activeSession()->window() : nullptr;
}

} // namespace nolk::test
