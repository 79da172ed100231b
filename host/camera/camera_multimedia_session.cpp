/*
 * Implements the media module with Qt Multimedia and hands it out through one exported C function.
 * A session feeds one camera at a time into a capture session that keeps its video sink for the
 * preview and its image capture for the photo, and reports through the callbacks it was given.
 * Frames cross from the media thread through a mutex-guarded slot and an atomic flag; the other
 * members have no lock and belong to the session's own thread. A photo needs an earlier open()
 * whose camera has become active and ready.
 */
#include "host/camera/camera_frame_source.h"
#include "host/camera/camera_log_tag.h"
#include "host/desktop/desktop_permissions_channel.h"
#include "host/desktop/host_media_module.h"
#include "runtime/log/log.h"

#include <QtCore/QMetaObject>
#include <QtCore/QMutex>
#include <QtCore/QMutexLocker>
#include <QtGui/QImage>
#include <QtMultimedia/QAudioDevice>
#include <QtMultimedia/QCamera>
#include <QtMultimedia/QCameraDevice>
#include <QtMultimedia/QImageCapture>
#include <QtMultimedia/QMediaCaptureSession>
#include <QtMultimedia/QMediaDevices>
#include <QtMultimedia/QVideoFrame>
#include <QtMultimedia/QVideoSink>

#include <atomic>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

// Searches the current device list, so a camera unplugged since it was listed gives a null device,
// which open() reports as a failure.
QCameraDevice deviceWithId(const QByteArray &id)
{
    const QList<QCameraDevice> inputs = QMediaDevices::videoInputs();
    for (const QCameraDevice &device : inputs) {
        if (device.id() == id)
            return device;
    }
    return {};
}

// The largest still size the camera offers, so that the photo is the sharpest it can give.
QSize largestPhotoSize(const QCameraDevice &device)
{
    QSize best;
    const QList<QSize> sizes = device.photoResolutions();
    for (const QSize &size : sizes) {
        // Multiplied in 64 bits, so a large size cannot overflow an int. The default QSize is -1
        // by -1 with a product of 1, so larger sizes replace it; if the list is empty it stays
        // invalid, and open() then leaves the photo resolution alone.
        if (qint64(size.width()) * size.height() > qint64(best.width()) * best.height())
            best = size;
    }
    return best;
}

// A QObject so that it can be the context of its connections and queued calls: those still waiting
// when it is destroyed are dropped instead of running on a dead session.
class CameraMultimediaSession final : public QObject, public HostCameraSession {
public:
    explicit CameraMultimediaSession(Callbacks callbacks)
        : m_callbacks(std::move(callbacks))
    {
        m_session.setImageCapture(&m_imageCapture);
        m_session.setVideoSink(&m_sink);
        // Frames come from the media framework's thread: only the newest one is
        // kept, and at most one hand-over to the main thread is in flight, so a
        // slow preview drops frames rather than queueing them.
        QObject::connect(
            &m_sink, &QVideoSink::videoFrameChanged, this,
            [this](const QVideoFrame &frame) {
                {
                    const QMutexLocker lock(&m_frameMutex);
                    m_latestFrame = frame;
                }
                // exchange() returns the old value, so only a frame that finds the flag clear
                // queues a call. Frames that come before that call runs just replace
                // m_latestFrame: three quick frames can mean one delivery, of the third.
                if (!m_deliveryPending.exchange(true))
                    QMetaObject::invokeMethod(
                        this, [this] { deliverFrame(); }, Qt::QueuedConnection);
            },
            Qt::DirectConnection);
        // The full photo, not the quick preview that imageCaptured() carries.
        QObject::connect(&m_imageCapture, &QImageCapture::imageAvailable, this,
                         [this](int, const QVideoFrame &photo) { m_callbacks.photoCaptured(photo.toImage()); });
        QObject::connect(
            &m_imageCapture, &QImageCapture::errorOccurred, this,
            [this](int, QImageCapture::Error, const QString &description) { m_callbacks.photoFailed(description); });
    }

    ~CameraMultimediaSession() override
    {
        // No frame may reach this object while it goes.
        QObject::disconnect(&m_sink, nullptr, this, nullptr);
        m_session.setVideoSink(nullptr);
        if (m_camera)
            m_camera->stop();
    }

    void open(const QByteArray &deviceId) override
    {
        const QCameraDevice device = deviceWithId(deviceId);
        if (device.isNull()) {
            // Queued, so the caller hears of it after open() has returned. A camera already in use
            // keeps running, since nothing has been changed yet.
            QMetaObject::invokeMethod(
                this, [this] { m_callbacks.openFailed(u"the camera is no longer connected"_s); }, Qt::QueuedConnection);
            return;
        }
        // A camera change replaces the input; the session, its sink and the photo output stay.
        auto camera = std::make_unique<QCamera>(device);
        // This handler and the next compare the sender with m_camera, so a late signal from a
        // replaced camera is not taken for one of the current camera.
        QObject::connect(camera.get(), &QCamera::errorOccurred, this,
                         [this, raw = camera.get()](QCamera::Error error, const QString &description) {
                             if (error == QCamera::NoError || raw != m_camera.get())
                                 return;
                             // Counts as a failed open only while this camera has not been active
                             // since its open(). A later error goes to the log, because the caller
                             // has already seen the camera work.
                             if (!raw->isActive() && !m_everActive) {
                                 m_callbacks.openFailed(description);
                                 return;
                             }
                             Log::warning(kDesktopCameraLogTag, u"camera error: "_s + description);
                         });
        QObject::connect(camera.get(), &QCamera::activeChanged, this, [this, raw = camera.get()](bool active) {
            if (raw == m_camera.get() && active)
                m_everActive = true;
        });
        if (const QSize size = largestPhotoSize(device); size.isValid())
            m_imageCapture.setResolution(size);
        if (m_camera)
            m_camera->stop();
        m_everActive = false;
        // The session is given the new camera before the assignment below destroys the old one, so
        // it does not hold a camera that is being deleted.
        m_session.setCamera(camera.get());
        m_camera = std::move(camera);
        // Started only once m_camera points to it: the handlers above ignore any other camera, so
        // an error raised inside start() would otherwise be lost.
        m_camera->start();
    }

    void stop() override
    {
        if (m_camera)
            m_camera->stop();
    }

    // Running means a photo can be taken: a session without a working input is not.
    bool isRunning() const override { return m_camera && m_camera->isActive() && m_imageCapture.isReadyForCapture(); }

    void capturePhoto() override
    {
        // No photo is asked of a session that holds no working input.
        if (!isRunning()) {
            // Queued like the failure in open(), so the callback does not run inside the caller's
            // own call.
            QMetaObject::invokeMethod(
                this, [this] { m_callbacks.photoFailed(u"the camera is not ready"_s); }, Qt::QueuedConnection);
            return;
        }
        if (m_imageCapture.capture() < 0)
            Log::warning(kDesktopCameraLogTag, u"photo request refused: "_s + m_imageCapture.errorString());
    }

private:
    void deliverFrame()
    {
        QVideoFrame frame;
        {
            // The lock covers only the swap. The conversion to an image is slow and runs after it,
            // so the media thread is not held up while storing the next frame.
            const QMutexLocker lock(&m_frameMutex);
            frame = std::exchange(m_latestFrame, QVideoFrame());
        }
        m_deliveryPending = false;
        // The slot can be empty: a frame may be stored in time for one delivery but test the flag
        // only after that delivery has cleared it, which queues a second call with nothing left to
        // take.
        if (!frame.isValid())
            return;
        const QImage image = frame.toImage();
        if (!image.isNull())
            m_callbacks.frameArrived(image);
    }

    Callbacks m_callbacks;
    QMediaCaptureSession m_session;
    QImageCapture m_imageCapture;
    QVideoSink m_sink;
    std::unique_ptr<QCamera> m_camera;
    bool m_everActive = false;
    // Guards m_latestFrame, which the media thread fills and deliverFrame() empties. Both are
    // declared after m_sink and so are destroyed before it, which is why the destructor cuts the
    // sink's connection first.
    QMutex m_frameMutex;
    QVideoFrame m_latestFrame;
    // Set when a delivery is queued and cleared once deliverFrame() has emptied the slot.
    std::atomic<bool> m_deliveryPending = false;
};

} // namespace
} // namespace nolk

// C linkage keeps the symbol's name unmangled, so it can be looked up by that name. The table is
// static: the pointer stays good while the library is loaded, and the caller must not free it.
extern "C" const nolk::HostMediaModule *nolk_host_media_module()
{
    using namespace nolk;
    static constexpr HostMediaModule kHostMediaModule {
        .abi = moduleAbiOf<HostMediaModule>(),
        .captureDevices =
            [] {
                return DesktopCaptureDevices {.audioInput = !QMediaDevices::audioInputs().isEmpty(),
                                              .videoInput = !QMediaDevices::videoInputs().isEmpty()};
            },
        .cameraDevices =
            [] {
                // Copied into plain values, so the caller needs no Qt Multimedia type; the id is
                // what open() later searches for.
                QList<CameraDeviceInfo> devices;
                const QList<QCameraDevice> inputs = QMediaDevices::videoInputs();
                for (const QCameraDevice &device : inputs)
                    devices.append({device.id(), device.description()});
                return devices;
            },
        .createCameraSession = [](HostCameraSession::Callbacks callbacks) -> std::unique_ptr<HostCameraSession> {
            return std::make_unique<CameraMultimediaSession>(std::move(callbacks));
        },
    };
    return &kHostMediaModule;
}
