#pragma once

// What the record session uses of neighbours that are not built yet: the
// realtime disruption handling and the consent store. Each stand-in does the
// least its caller relies on. Tests replace the hooks to watch a call.

#include "app/services/meeting/meeting_ws_messages.h"

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>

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
    // The user's recording consent (the meeting windows' consent store).
    std::function<void(const QString &userId)> markRecordingConsentConfirmed;

    static MeetingRecordPageNeighbourServices &current();
    // The hooks to change in a test; undone after the test case.
    static MeetingRecordPageNeighbourServices &replaceForTesting();
    static MeetingRecordPageNeighbourServices defaults();
};

} // namespace nolk::seam
