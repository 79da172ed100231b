#pragma once

#include <QtCore/QList>
#include <QtCore/QString>

namespace nolk {

class S;

// A part of a meeting that a share link can disclose, sent by its wire code.
enum class MeetingShareModule { recording, transcript, realtimeInterpretation, detailedSummary, aiInsight, translate };
QString meetingShareModuleWireCode(MeetingShareModule module);
// The value's name ("detailedSummary"), as the dialog's keys write it.
QString meetingShareModuleName(MeetingShareModule module);

// One choice of the share dialog; a locked one stays ticked.
struct MeetingShareOption {
    MeetingShareModule module = MeetingShareModule::detailedSummary;
    QString label;
    bool locked = false;
    friend bool operator==(const MeetingShareOption &, const MeetingShareOption &) = default;
};

// The choices in their fixed order; real-time interpretation and the
// translation only when the meeting has them.
QList<MeetingShareOption> meetingShareDialogOptions(const S &s, bool hasRealtimeInterpretation, bool hasTranslation);

} // namespace nolk
