#pragma once

namespace nolk {

// The log tag of every channel file: one name to filter channel traffic by.
inline constexpr auto kChannelsLogTag = u"Channels";

} // namespace nolk
