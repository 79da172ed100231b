#pragma once

#include <qcoro/qcorotask.h>

namespace nolk {

// Lets chat voice input wait until a meeting window has let go of the
// microphone: a start within 1200 ms of a meeting's exit waits out the rest.
class AudioRecordingHandoffGuard final {
public:
    AudioRecordingHandoffGuard() = delete;

    static void markMeetingExit();
    [[nodiscard]] static QCoro::Task<> waitForChatStartWindow();
    static void resetForTesting();
};

} // namespace nolk
