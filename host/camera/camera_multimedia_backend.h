#pragma once

#include "host/camera/camera_frame_source.h"

namespace nolk {

// The cameras through Qt Multimedia, which libnolk_host_media.so loads at the
// first question; without it there is no camera. Linux has no camera
// permission of its own: whoever may open the device node may use the camera,
// so access counts as granted and a refused device shows as a camera that
// cannot be opened.
class CameraMultimediaBackend final : public CameraBackend {
public:
    QList<CameraDeviceInfo> availableDevices() const override;
    CameraAuthorization authorizationStatus() const override;
    [[nodiscard]] QCoro::Task<bool> requestAccess() override;
    std::unique_ptr<CameraFrameSource> createFrameSource() override;
};

} // namespace nolk
