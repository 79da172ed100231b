#pragma once

namespace nolk {

class MeetingDesktopTranscriptColumn;

// The transcript column tells assistive technology about its rows as a
// list of items with their text (speaker, start time, words), although the
// rows are painted, not widgets.
void meetingInstallTranscriptAccessibility();
// Rows came, went or moved: the row objects handed out are stale.
void meetingTranscriptAccessibleRowsChanged(MeetingDesktopTranscriptColumn *column);
// The text selection or the caret in a row changed; a row that lost its
// selection is told with an empty one at its caret.
void meetingTranscriptAccessibleSelectionChanged(MeetingDesktopTranscriptColumn *column, int row, int start, int end,
                                                 int cursor);
// The keyboard moved to a row.
void meetingTranscriptAccessibleFocusRow(MeetingDesktopTranscriptColumn *column, int row);

} // namespace nolk
