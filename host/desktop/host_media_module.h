#pragma once

#include "runtime/modules/module_abi.h"

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringView>

#include <functional>
#include <memory>

class QImage;

namespace nolk {

struct CameraDeviceInfo;
struct DesktopCaptureDevices;

// One camera session over Qt Multimedia. Plain callbacks rather than signals:
// the host's QObject types are not linked into the module. Lives on the main
// thread and answers there, never inside the call that asked.
class HostCameraSession {
public:
    struct Callbacks {
        std::function<void(const QImage &)> frameArrived;
        std::function<void(const QString &)> openFailed;
        std::function<void(const QImage &)> photoCaptured;
        std::function<void(const QString &)> photoFailed;
    };

    virtual ~HostCameraSession() = default;

    virtual void open(const QByteArray &deviceId) = 0;
    virtual void stop() = 0;
    virtual bool isRunning() const = 0;
    virtual void capturePhoto() = 0;
};

// The cameras and the capture device lists over Qt Multimedia, in
// libnolk_host_media.so beside libapp_core.so: the host reaches them only
// through this table (onDemandModule<HostMediaModule>()), so that its start maps
// none of Qt Multimedia.
struct HostMediaModule {
    static constexpr const char *kFileName = "libnolk_host_media.so";
    static constexpr const char *kEntryName = "nolk_host_media_module";
    static constexpr quint32 kAbiVersion = 1;

    ModuleAbi abi;

    // Main thread, where Qt keeps the media device lists current.
    DesktopCaptureDevices (*captureDevices)();
    // In the system's order.
    QList<CameraDeviceInfo> (*cameraDevices)();
    std::unique_ptr<HostCameraSession> (*createCameraSession)(HostCameraSession::Callbacks callbacks);
};

// What a camera session without the library answers.
inline constexpr QStringView kHostMediaUnavailable
    = u"the camera is unavailable: libnolk_host_media.so could not be loaded";

} // namespace nolk

extern "C" const nolk::HostMediaModule *nolk_host_media_module();
