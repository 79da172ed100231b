#pragma once

namespace nolk {

// The log tag of every calendar file: one name to filter the system calendar by.
inline constexpr auto kDesktopCalendarLogTag = u"DesktopCalendar";

} // namespace nolk
