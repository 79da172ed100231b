#pragma once

namespace nolk {

class MeetingDesktopTranscriptColumn;

// The transcript column tells assistive technology about its rows as a
// list of items with their text (speaker, start time, words), although the
// rows are painted, not widgets.
void meetingInstallTranscriptAccessibility();
// Rows came, went or moved: the row objects handed out are stale.
void meetingTranscriptAccessibleRowsChanged(MeetingDesktopTranscriptColumn *column);
// The keyboard moved to a row.
void meetingTranscriptAccessibleFocusRow(MeetingDesktopTranscriptColumn *column, int row);

} // namespace nolk
