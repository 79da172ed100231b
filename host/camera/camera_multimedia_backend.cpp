/*
 * Adapts the camera part of an on-demand media module to the backend and frame source interfaces.
 * The backend looks the module up whenever it is asked for devices or a source; a source wraps one
 * module session, passing calls down to it and its callbacks up as signals. Without the module the
 * device list is empty, yet a source can still be created: it answers open() and capturePhoto()
 * with failure signals.
 */
#include "host/camera/camera_multimedia_backend.h"

#include "host/desktop/host_media_module.h"
#include "runtime/modules/module_loader.h"

#include <QtCore/QMetaObject>
#include <QtGui/QImage>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

// The media module's session as the capture window sees it: its callbacks become the source's signals.
class CameraModuleSource final : public CameraFrameSource {
public:
    explicit CameraModuleSource(const HostMediaModule *media)
    {
        if (!media)
            return;
        // The session goes with this object, and with it every callback it could still make.
        m_session = media->createCameraSession({
            .frameArrived = [this](const QImage &frame) { Q_EMIT frameArrived(frame); },
            .openFailed = [this](const QString &description) { Q_EMIT openFailed(description); },
            .photoCaptured = [this](const QImage &photo) { Q_EMIT photoCaptured(photo); },
            .photoFailed = [this](const QString &description) { Q_EMIT photoFailed(description); },
        });
    }

    void open(const CameraDeviceInfo &device) override
    {
        if (m_session) {
            m_session->open(device.id);
            return;
        }
        // Queued, so the failure arrives after open() has returned and the caller is not
        // re-entered. With this object as the context, the call is dropped if the source is
        // destroyed first.
        QMetaObject::invokeMethod(
            this, [this] { Q_EMIT openFailed(kHostMediaUnavailable.toString()); }, Qt::QueuedConnection);
    }

    void stop() override
    {
        if (m_session)
            m_session->stop();
    }

    bool isRunning() const override { return m_session && m_session->isRunning(); }

    void capturePhoto() override
    {
        if (m_session) {
            m_session->capturePhoto();
            return;
        }
        QMetaObject::invokeMethod(
            this, [this] { Q_EMIT photoFailed(u"the camera is not ready"_s); }, Qt::QueuedConnection);
    }

private:
    // Null when the module could not be had; each method above tests it before use.
    std::unique_ptr<HostCameraSession> m_session;
};

} // namespace

QList<CameraDeviceInfo> CameraMultimediaBackend::availableDevices() const
{
    // Without the module there is no camera to offer.
    const HostMediaModule *media = onDemandModule<HostMediaModule>();
    return media ? media->cameraDevices() : QList<CameraDeviceInfo>();
}

CameraAuthorization CameraMultimediaBackend::authorizationStatus() const
{
    // A fixed answer, so a caller that prompts only on notDetermined goes straight on to opening
    // the camera.
    return CameraAuthorization::authorized;
}

QCoro::Task<bool> CameraMultimediaBackend::requestAccess()
{
    co_return true;
}

std::unique_ptr<CameraFrameSource> CameraMultimediaBackend::createFrameSource()
{
    return std::make_unique<CameraModuleSource>(onDemandModule<HostMediaModule>());
}

} // namespace nolk
