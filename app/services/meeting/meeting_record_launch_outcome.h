#pragma once

namespace nolk {

// MeetingRecordLaunchOutcome: how opening the record window ended.
enum class MeetingRecordLaunchOutcome { opened, cancelled, failed };

} // namespace nolk
