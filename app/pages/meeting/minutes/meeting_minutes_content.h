#pragma once

#include "app/models/meeting/meeting_detail.h"

#include <QtCore/QString>

class QWidget;

namespace nolk {

class MeetingDetailPageState;

// What the detail page's minutes tab shows of the page state: the default
// minutes, or the active template note in its state. Takes the feedback prompt over.
QWidget *buildMeetingMinutesContent(MeetingDetailPageState *state, const MeetingDetail &detail, QWidget *feedback);
// Everything that view reads, written out so that equal views compare equal.
QString meetingMinutesContentSignature(const MeetingDetailPageState &state, const MeetingDetail &detail);

} // namespace nolk
