#pragma once

#include <functional>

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
};

} // namespace nolk
