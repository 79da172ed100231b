#pragma once

// What the chat session calls of subsystems that are not built yet. Each
// carries the name of what it stands in for and the least behaviour that
// lets the session run; tests subclass it to watch a call.

#include <QtCore/QJsonValue>

namespace nolk::seam {

// SystemCalendarOperateService: writes a confirmed change or deletion into
// the host's calendar. There is no host calendar channel yet, so nothing is written.
class SystemCalendarOperateService {
public:
    virtual ~SystemCalendarOperateService() = default;

    // `update` false: the entries are deleted.
    virtual void operate(const QJsonValue &calendarList, bool update)
    {
        Q_UNUSED(calendarList);
        Q_UNUSED(update);
    }
};

} // namespace nolk::seam
