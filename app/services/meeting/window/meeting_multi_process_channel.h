#pragma once

#include <QtCore/QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace nolk {

// The application's side of the host's multi-process channel for calls the
// host makes: whether the program may quit, and that a meeting process ended.
class MeetingMultiProcessChannel final {
public:
    // Arguments: orphan, needSave.
    using SubprocessTerminated = std::function<void(bool orphan, int needSave)>;

    MeetingMultiProcessChannel() = delete;

    // Stores the callback on every call; answers the host from the first on.
    // The quit question is answered by the record window manager.
    static void installInboundHandler(SubprocessTerminated onSubprocessTerminated);

    // The folder all instances share; none without the host's channel (a
    // record window's engine has none) or when the host has no folder.
    [[nodiscard]] static QCoro::Task<std::optional<QString>> getAppGroupPath();
    // False on any failure.
    [[nodiscard]] static QCoro::Task<bool> hasMeetingSubprocess();
    [[nodiscard]] static QCoro::Task<bool> activateMeetingSubprocess();
};

} // namespace nolk
