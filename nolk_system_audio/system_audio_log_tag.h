#pragma once

namespace nolk {

// The log tag of every file of the capture: one name to filter its lines by.
inline constexpr auto kSystemAudioLogTag = u"SystemAudio";

} // namespace nolk
