#pragma once

#include "app/services/audio/capture/nolk_system_audio_capture.h"

#include <qcoro/qcorotask.h>

#include <optional>

namespace nolk {

enum class MeetingRecordPermissionDenial { microphone };

struct MeetingRecordPermissionResult {
    bool allowed = false;
    std::optional<MeetingRecordPermissionDenial> denial;
    // The system-audio plug-in's probe found a capture of the computer's audio
    // and allows it; false when nothing can capture it.
    bool systemAudioGranted = false;
    // The operating system showed its own prompt during the check.
    bool systemAudioPromptShown = false;
    // The system-audio permission request failed; the caller decides what to show.
    std::optional<NolkSystemAudioException> systemAudioError;

    static MeetingRecordPermissionResult microphoneDenied();
    static MeetingRecordPermissionResult noSystemAudioBackend();
};

// The permission preflight of a meeting recording.
class MeetingRecordPermissions final {
public:
    [[nodiscard]] static QCoro::Task<MeetingRecordPermissionResult> check();
    // Without prompting.
    [[nodiscard]] static QCoro::Task<bool> isSystemAudioGranted();
    [[nodiscard]] static QCoro::Task<> openSystemAudioSettings();
};

} // namespace nolk
