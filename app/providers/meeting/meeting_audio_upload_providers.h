#pragma once

#include "app/services/meeting/recordings/meeting_audio_upload_controller.h"
#include "runtime/state/provider.h"

#include <memory>

namespace nolk {

// The audio import of the signed-in session: one controller per user, fed
// with the connectivity status, its stored tasks resumed when it is built
// and shut down when the session ends. Null while signed out.
std::shared_ptr<MeetingAudioUploadController> buildMeetingAudioUploadController(Ref &ref);

extern const Provider<std::shared_ptr<MeetingAudioUploadController>> meetingAudioUploadControllerProvider;

} // namespace nolk
