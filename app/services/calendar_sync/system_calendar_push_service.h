#pragma once

#include <QtCore/QString>

#include <qcoro/qcorotask.h>

#include <memory>

namespace nolk {

class AuthService;
class CalendarSyncRepository;
class DesktopCalendarDeviceId;
class DesktopSystemCalendarBridge;
class PreferencesStore;

struct SystemCalendarPushResult {
    int code = -1; // 0: the pass finished (also with nothing to do); -1: it failed
    QString message; // for logs

    bool operator==(const SystemCalendarPushResult &) const = default;
};

// One synchronisation pass between the system calendar and the backend: the
// selected calendars' events from 30 days back to 365 ahead are uploaded with
// the previous pass's sync mark, the new mark is kept, and the backend's
// updates and then its deletes are written to the system calendar.
//
// Passes are single-flight in the process: resume, refresh, a save, a silent
// push and a selection each ask for one, and two at once would write the same
// events twice. A request while a pass runs queues one follow-up pass, which
// every request until it starts shares.
class SystemCalendarPushService {
public:
    SystemCalendarPushService(std::shared_ptr<AuthService> auth,
                              std::shared_ptr<const CalendarSyncRepository> repository,
                              const DesktopSystemCalendarBridge &bridge, DesktopCalendarDeviceId &deviceIds,
                              PreferencesStore &preferences);

    // Never fails; the service may go while the pass runs (the bridge, the
    // device id and the preferences must not).
    [[nodiscard]] QCoro::Task<SystemCalendarPushResult> push() const;

    // Whether a pass runs in this process now.
    static bool isRunning();

    struct Context;

private:
    std::shared_ptr<const Context> m_context;
};

} // namespace nolk
