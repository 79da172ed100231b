#pragma once

#include "app/common/channels/channel_names.h"
#include "host/camera/camera_frame_source.h"

#include <QtCore/QList>
#include <QtCore/QStringView>

#include <qcoro/qcorotask.h>

#include <memory>

class QVariant;

namespace nolk {

class BinaryMessenger;
class CameraCaptureController;
class MethodChannel;
class MethodResult;
struct MethodCall;

// The camera channel: "isAvailable" and "capture" (one photo through the
// host's capture window). At most one capture window exists in the process,
// whichever engine asked for it.
class DesktopCameraChannel final {
public:
    static constexpr QStringView kChannelName = kDesktopCameraChannel;

    DesktopCameraChannel() = delete;

    // Creates the channel on one engine's messenger; it answers while the returned object lives.
    [[nodiscard]] static std::unique_ptr<MethodChannel> registerWith(BinaryMessenger &messenger);

    [[nodiscard]] static QCoro::Task<MethodResult> handle(MethodCall call);
    [[nodiscard]] static QCoro::Task<MethodResult> capture(QVariant arguments);

    // The cameras, asked afresh at every call.
    static QList<CameraDeviceInfo> availableDevices();
    static MethodResult permissionError();

    // The capture whose window is open, or null.
    static CameraCaptureController *activeSession();

    // Until the test ends; the default is the QtMultimedia backend.
    static void setBackendForTesting(std::shared_ptr<CameraBackend> backend);
};

} // namespace nolk
