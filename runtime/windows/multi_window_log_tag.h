#pragma once

namespace nolk {

// The log tag of every multi-window file: one name to filter the window layer by.
inline constexpr auto kMultiWindowLogTag = u"MultiWindow";

} // namespace nolk
