#pragma once

#include <QtCore/QJsonValue>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QVariantMap>

#include <qcoro/qcorotask.h>

#include <functional>

namespace nolk {

class DesktopSystemCalendarBridge;
struct SysScheduleVal;

struct SystemCalendarWriteCounts {
    int successes = 0;
    int failures = 0;
};

// Writes the schedules into one calendar one after another: a schedule that
// cannot be converted, or that the host does not save, counts as failed.
[[nodiscard]] QCoro::Task<SystemCalendarWriteCounts>
writeSystemCalendarSchedules(const DesktopSystemCalendarBridge &bridge, QString calendarId,
                             QList<SysScheduleVal> schedules);

struct SystemCalendarOperateResult {
    bool ok = false; // at least one event was written or deleted
    QString message; // a summary for analytics and logs, not for a screen
    int successCount = 0;
    int failedCount = 0;

    bool operator==(const SystemCalendarOperateResult &) const = default;
};

// Where the outcome of each operation is reported; the business analytics by default.
struct SystemCalendarOperateAnalytics {
    std::function<void(const QString &event, const QVariantMap &properties)> success;
    std::function<void(const QString &event, const QString &reason, const QVariantMap &properties)> failure;

    static SystemCalendarOperateAnalytics business();
};

// Applies the backend's answer to a schedule change to the system calendar:
// the calendars with events to create or update, or the events to delete.
// Items go one after another; an item that cannot be read or applied counts
// as failed and the others still go.
class SystemCalendarOperateService {
public:
    static constexpr QStringView kAnalyticsEvent = u"system_calendar_operate";

    explicit SystemCalendarOperateService(const DesktopSystemCalendarBridge &bridge,
                                          SystemCalendarOperateAnalytics analytics
                                          = SystemCalendarOperateAnalytics::business());
    virtual ~SystemCalendarOperateService() = default;

    // `data` is a list of items or one item; `isUpdate` false deletes. The
    // service may go while an operation runs; the bridge must not.
    [[nodiscard]] virtual QCoro::Task<SystemCalendarOperateResult> operate(QJsonValue data, bool isUpdate) const;

private:
    const DesktopSystemCalendarBridge &m_bridge;
    SystemCalendarOperateAnalytics m_analytics;
};

} // namespace nolk
