#pragma once

// What the record session uses of neighbours that are not built yet: the
// realtime disruption handling and the offline audio of a stop. Each stand-in
// does the least its caller relies on. Tests replace the hooks to watch a call.

#include "app/services/meeting/meeting_ws_messages.h"

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace nolk {
class MeetingRecordPageState;
} // namespace nolk

namespace nolk::seam {

struct MeetingRecordPageNeighbourServices {
    // The realtime channel went down while recording (network or service
    // loss): no offline capture yet, so the stand-in only logs it and the
    // frames are dropped until a resume reconnects.
    std::function<void(MeetingRecordPageState &page)> handleRealtimeDisruption;
    // The server is ahead of this client's audio timeline: the stand-in only logs it.
    std::function<void(MeetingRecordPageState &page, const QString &message)> recoverResumeBehindServer;
    // A resume could not reopen the session: the stand-in does nothing more
    // than the session's own "not restored" status text.
    std::function<void(MeetingRecordPageState &page)> applyReconnectFailure;

    // --- The offline audio of a stop (the offline buffer and its backfill) ---
    // Finalize with needSave 1: the open gap of the offline buffer, if any,
    // ends at this audio position (ms) of the meeting.
    std::function<void(MeetingRecordPageState &page, const QString &meetingId, qint64 positionMs)> finishOpenOfflineGap;
    // Finalize with needSave 0: the offline buffer is dropped and, for a
    // non-empty id, the meeting's stored offline audio deleted.
    std::function<void(MeetingRecordPageState &page, const QString &meetingId)> discardOfflineAudio;
    // Before the stop goes out: the meeting's pending offline pieces into the log.
    std::function<void(const QString &meetingId)> logPendingOfflineAudio;
    // After a saved stop: the meeting's offline audio is uploaded when the
    // network is usable; false when that failed (the pieces stay for later).
    std::function<QCoro::Task<bool>(QString meetingId)> flushMeetingAfterStop;
    // --- end of the offline audio of a stop ---

    static MeetingRecordPageNeighbourServices &current();
    // The hooks to change in a test; undone after the test case.
    static MeetingRecordPageNeighbourServices &replaceForTesting();
    static MeetingRecordPageNeighbourServices defaults();
};

} // namespace nolk::seam
