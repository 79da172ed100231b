#pragma once

// What the record page calls of the session's stop, save and leave until
// they are the session's own handlers: each stand-in does the least the page
// relies on, through the session's public handlers and the window's exit.

#include "app/pages/meeting/record/meeting_record_page.h"

#include <functional>
#include <memory>

namespace nolk {
class MeetingRecordPageViews;
} // namespace nolk

namespace nolk::seam {

// confirmStop pauses a running recording, asks the stop dialog and leaves
// (saving for "End and save") or resumes on cancel; the discard inside the
// dialog only leaves. The blocking buttons retry the entry gate, open the
// settings or leave. The banner retry reopens the socket for the meeting.
MeetingRecordPageHandlers meetingRecordSessionHandlers(MeetingRecordPageState &session,
                                                       std::shared_ptr<MeetingRecordPageViews> views,
                                                       std::function<void(int needSave)> leave);

} // namespace nolk::seam
