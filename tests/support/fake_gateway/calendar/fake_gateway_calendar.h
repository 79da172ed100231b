#pragma once

#include <QtCore/QDateTime>
#include <QtCore/QHash>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonObject>
#include <QtCore/QString>

#include <functional>
#include <memory>

namespace nolk::test {

class FakeGateway;

// The focus backend's schedule endpoints over one store per user: what a
// write changes, later reads answer. Times are epoch milliseconds.
class FakeCalendarService final {
public:
    static constexpr QStringView kRoot = u"/pellax-focus/api";
    static constexpr QStringView kDailyPrefix = u"/pellax-focus/api/v1/schedules/";
    static constexpr QStringView kWeeklyPrefix = u"/pellax-focus/api/v1/schedule/weekly/";
    static constexpr QStringView kAiSuggestionPrefix = u"/pellax-focus/api/v1/schedule/ai-suggestion/";
    static constexpr QStringView kDetailPrefix = u"/pellax-focus/api/v1/schedule/";
    static constexpr QStringView kMonthPrefix = u"/pellax-focus/api/v3/focus/schedule/month-view/";
    static constexpr QStringView kYearPrefix = u"/pellax-focus/api/v3/focus/schedule/year-view/";
    static constexpr QStringView kPreferencePrefix = u"/pellax-focus/api/v3/focus/schedule/preference/";
    static constexpr QStringView kDeepPrefix = u"/pellax-focus/api/v3/focus/deep/";
    static constexpr QStringView kMapPath = u"/pellax-focus/api/v2/schedule/map";
    static constexpr QStringView kSchedulePrefix = u"/pellax-focus/api/v2/schedule/";
    static constexpr QStringView kCardPrefix = u"/pellax-focus/api/v1/focus/card/";

    struct Store {
        QJsonArray schedules;
        QJsonArray tasks;
        QJsonObject preference {{QStringLiteral("firstDayOfWeek"), 0}, {QStringLiteral("showLunarCalendar"), false}};
        QJsonObject deep; // schedule id → its deep preparation
    };
    // Fills a user's store the first time a request names the user.
    using Seed = std::function<Store(const QString &userId)>;

    static std::shared_ptr<FakeCalendarService> install(FakeGateway &gateway, Seed seed = {});

    Store &store(const QString &userId);
    int nextId() { return ++m_lastId; }

private:
    FakeCalendarService() = default;

    Seed m_seed;
    QHash<QString, Store> m_stores;
    int m_lastId = 1000;
};

// Keys a test or the demo puts on a stored schedule to script its AI
// suggestion: milliseconds before the answer, a refusal, or the AI detail
// ("aiDetail") the answer carries instead of a plain suggestion.
inline constexpr QStringView kFakeAiDelayKey = u"fakeAiDelayMs";
inline constexpr QStringView kFakeAiFailsKey = u"fakeAiFails";
inline constexpr QStringView kFakeAiReadyKey = u"fakeAiReady";

// One schedule as the backend writes it.
QJsonObject fakeCalendarSchedule(const QString &id, const QString &title, const QDateTime &start, const QDateTime &end,
                                 const QJsonObject &extra = {});
QJsonObject fakeCalendarTask(const QString &id, const QString &title, const QDateTime &due);
// Two weeks around `now`: meetings, tasks, all-day and multi-day events, daily
// and weekly series, overlaps, read-only synced events, deep preparation and
// AI suggestions, in Chinese and English.
FakeCalendarService::Store fakeCalendarDemoStore(const QDateTime &now);
void addCalendarDemoRoutes(FakeGateway &gateway);

} // namespace nolk::test
