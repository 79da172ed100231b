#pragma once

#include "app/common/channels/channel_names.h"
#include "runtime/async/result.h"

#include <QtCore/QString>

#include <qcoro/qcorotask.h>

#include <optional>

namespace nolk {

class S;

enum class DesktopCameraFailure {
    unsupported,
    unavailable,
    permissionDenied,
    permissionPermanentlyDenied,
    failed,
    inUse
};

struct DesktopCameraException {
    DesktopCameraFailure failure = DesktopCameraFailure::failed;
    QString message;

    QString toString() const;
};

// Photos through the host's camera window, its failure codes as kinds.
class DesktopCameraService final {
public:
    static constexpr QStringView kChannelName = kDesktopCameraChannel;

    // False on any failure.
    [[nodiscard]] static QCoro::Task<bool> isAvailable();
    // The photo's path; nothing (or empty text) when the user cancelled.
    [[nodiscard]] static QCoro::Task<Result<std::optional<QString>, DesktopCameraException>> capturePhoto();
};

struct DesktopCameraExceptionMessage {
    static QString localizedMessage(const DesktopCameraException &exception, const S &texts);
};

} // namespace nolk
