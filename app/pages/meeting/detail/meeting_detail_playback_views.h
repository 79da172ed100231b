#pragma once

#include "app/models/meeting/meeting_detail.h"

#include <QtCore/QString>

class QWidget;

namespace nolk {

class MeetingDetailPageState;

// The recording's card at the bottom of the detail, following the page's
// playback and its player.
QWidget *buildMeetingDetailAudioCard(MeetingDetailPageState *state);
// The transcript tab over the page's playback and speaker edits; the
// feedback prompt is taken over.
QWidget *buildMeetingTranscriptContent(MeetingDetailPageState *state, const MeetingDetail &detail, QWidget *feedback);
// The real-time interpretation tab; the feedback prompt is taken over.
QWidget *buildMeetingRealtimeContent(MeetingDetailPageState *state, const MeetingDetail &detail, QWidget *feedback);
// What the two tabs show of the detail (their playback flags and the
// speakers applied here change in place).
QString meetingTranscriptContentSignature(const MeetingDetail &detail);
QString meetingRealtimeContentSignature(const MeetingDetail &detail);

} // namespace nolk
