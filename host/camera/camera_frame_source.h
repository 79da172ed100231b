#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QString>

#include <qcoro/qcorotask.h>

#include <memory>

class QImage;

namespace nolk {

struct CameraDeviceInfo {
    QByteArray id;
    QString name; // as the system names it, for the camera menu

    friend bool operator==(const CameraDeviceInfo &, const CameraDeviceInfo &) = default;
};

enum class CameraAuthorization { notDetermined, restricted, denied, authorized };

// One camera session: the live image and the photo. Lives on the main thread;
// every answer arrives there as a signal.
class CameraFrameSource : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Opens the camera, or switches the running session to it. A camera that
    // cannot be opened answers openFailed() with the system's description.
    virtual void open(const CameraDeviceInfo &device) = 0;
    virtual void stop() = 0;
    // True while a camera delivers images.
    virtual bool isRunning() const = 0;
    // Only while running; answered by photoCaptured() (a null image when the
    // photo held no data) or photoFailed().
    virtual void capturePhoto() = 0;

Q_SIGNALS:
    void frameArrived(const QImage &frame);
    void openFailed(const QString &description);
    void photoCaptured(const QImage &photo);
    void photoFailed(const QString &description);
};

// What the camera channel needs of the system: the cameras, the permission and sessions.
class CameraBackend {
public:
    virtual ~CameraBackend() = default;

    // Asked afresh at every call, in the system's order.
    virtual QList<CameraDeviceInfo> availableDevices() const = 0;
    virtual CameraAuthorization authorizationStatus() const = 0;
    // The user's answer to the system's prompt.
    [[nodiscard]] virtual QCoro::Task<bool> requestAccess() = 0;
    virtual std::unique_ptr<CameraFrameSource> createFrameSource() = 0;
};

} // namespace nolk
