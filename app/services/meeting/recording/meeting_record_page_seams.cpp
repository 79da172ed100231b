#include "app/services/meeting/recording/meeting_record_page_seams.h"

#include "runtime/log/log.h"
#include "runtime/testing/test_hooks.h"

using namespace Qt::StringLiterals;

namespace nolk::seam {
namespace {

MeetingRecordPageNeighbourServices *meetingRecordPageServicesInstance = nullptr;

} // namespace

MeetingRecordPageNeighbourServices MeetingRecordPageNeighbourServices::defaults()
{
    MeetingRecordPageNeighbourServices s;
    s.handleRealtimeDisruption = [](MeetingRecordPageState &) {
        Log::warning(u"MEETING", u"realtime channel lost; audio is dropped until the session is back"_s);
    };
    s.recoverResumeBehindServer = [](MeetingRecordPageState &, const QString &message) {
        Log::warning(u"MEETING", u"resume behind server: "_s + message);
    };
    s.applyReconnectFailure = [](MeetingRecordPageState &) {};
    s.finishOpenOfflineGap = [](MeetingRecordPageState &, const QString &, qint64) {};
    s.discardOfflineAudio = [](MeetingRecordPageState &, const QString &) {};
    s.logPendingOfflineAudio = [](const QString &) {};
    s.flushMeetingAfterStop = [](QString) -> QCoro::Task<bool> { co_return true; };
    return s;
}

MeetingRecordPageNeighbourServices &MeetingRecordPageNeighbourServices::current()
{
    if (!meetingRecordPageServicesInstance)
        meetingRecordPageServicesInstance = new MeetingRecordPageNeighbourServices(defaults());
    return *meetingRecordPageServicesInstance;
}

MeetingRecordPageNeighbourServices &MeetingRecordPageNeighbourServices::replaceForTesting()
{
    static bool pending = false;
    TestHooks::onResetOnce(pending, [] { current() = defaults(); });
    return current();
}

} // namespace nolk::seam
