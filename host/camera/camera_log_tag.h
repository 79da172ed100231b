#pragma once

namespace nolk {

// The log tag of every camera file: one name to filter the capture path by.
inline constexpr auto kDesktopCameraLogTag = u"DesktopCamera";

} // namespace nolk
