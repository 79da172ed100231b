#pragma once

namespace nolk {

// The sections of the minutes that the editor opens on.
enum class MeetingMinutesSectionId { overview, topics, tasks };

} // namespace nolk
