/*
 * Checks how the calendar's display preferences, the first day of the week and the lunar switch,
 * move between the notifier, the provider that is read and the server. Each test reads or changes
 * them through the container and then looks at the requests the fake gateway recorded or at the
 * stored copy. Loading is asynchronous, so a test either settles first or holds the server's
 * answer and releases it at a chosen moment. The last test combines the lunar switch with the
 * locale.
 */
#include "app/generated/l10n/l10n.h"
#include "app/providers/app_providers.h"
#include "app/providers/calendar/calendar_display_preferences.h"
#include "tests/support/coro_wait.h"
#include "tests/unit/calendar/calendar_service_test_support.h"

#include <QtCore/QJsonDocument>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

class CalendarDisplayPreferencesTest : public CalendarServiceTest {
protected:
    CalendarDisplayPreferences preferences() { return container->read(calendarDisplayPreferencesProvider); }
    CalendarDisplayPreferencesNotifier &notifier() { return *container->notifier(calendarDisplayPreferencesProvider); }
    QString preferencePath() const { return CalendarService::kPreferencePath + kCalendarUserId; }
    // The GET that loads the preferences uses the same path, so the method tells writes from
    // reads. The newest write is last.
    QList<RecordedRequest> writes() const
    {
        QList<RecordedRequest> found;
        for (const RecordedRequest &request : gateway.requestsTo(preferencePath())) {
            if (request.method == "PUT")
                found.append(request);
        }
        return found;
    }
    // The server's copy, held until released.
    void holdServerCopy(const QJsonObject &preference)
    {
        // The hold step comes first, so no part of the body goes out before release() is called
        // with the same name. An event stream is used because its steps can be held.
        FakeResponse held = FakeResponse::eventStream(
            {StreamStep::hold(u"preference"_s),
             StreamStep::write(QJsonDocument(QJsonObject {{u"resCode"_s, u"OK"_s}, {u"resContent"_s, preference}})
                                   .toJson(QJsonDocument::Compact)),
             StreamStep::end()});
        // Replaces the stream's headers, so the held body is declared as the JSON envelope that it
        // contains.
        held.headers = {{"Content-Type", "application/json"}};
        gateway.route("GET", preferencePath(), held);
    }
};

TEST_F(CalendarDisplayPreferencesTest, TheDefaultsShowUntilTheUsersCopyArrives)
{
    store().preference = QJsonObject {{u"firstDayOfWeek"_s, 1}, {u"showLunarCalendar"_s, true}};
    holdServerCopy(store().preference);
    EXPECT_EQ(preferences(), CalendarDisplayPreferences {});
    // The defaults give weekday 7, Sunday in Qt's numbering. The server's 1 gives 1, Monday, so
    // the two states can't be confused.
    EXPECT_EQ(preferences().firstWeekday(), 7);
    // The request has reached the hold here, which proves that the defaults above were read
    // without an answer.
    ASSERT_TRUE(waitUntil([&] { return gateway.heldCount(u"preference"_s) == 1; }));
    gateway.release(u"preference"_s);
    ASSERT_TRUE(waitUntil([&] { return preferences() == CalendarDisplayPreferences {1, true}; }));
    EXPECT_EQ(preferences().firstWeekday(), 1);
    EXPECT_EQ(preferences().toJson(), (QJsonObject {{u"firstDayOfWeek"_s, 1}, {u"showLunarCalendar"_s, true}}));
    // Once per user.
    ASSERT_TRUE(test::waitFor(notifier().hydrate()));
    // The explicit hydrate() above finishes without a second request, so the count stays at the
    // one made by the first read.
    EXPECT_EQ(gateway.requestsTo(preferencePath()).size(), 1);
}

TEST_F(CalendarDisplayPreferencesTest, SettersSendTheWeekdayAndTheSwitch)
{
    settle();
    // The outer optional is empty on a timeout and the inner one is empty on success. The fallback
    // text keeps a timeout from passing as a success.
    EXPECT_EQ(test::waitFor(notifier().setFirstDayOfWeek(0)).value_or(u"timed out"_s), std::nullopt);
    EXPECT_EQ(writes().constLast().body, R"({"firstDayOfWeek":0})");
    EXPECT_EQ(test::waitFor(notifier().setFirstDayOfWeek(1)).value_or(u"timed out"_s), std::nullopt);
    EXPECT_EQ(writes().constLast().body, R"({"firstDayOfWeek":1})");
    EXPECT_EQ(test::waitFor(notifier().setShowLunarCalendar(true)).value_or(u"timed out"_s), std::nullopt);
    EXPECT_EQ(writes().constLast().body, R"({"showLunarCalendar":true})");
    EXPECT_EQ(preferences(), (CalendarDisplayPreferences {1, true}));
    // Each write carried a single key, yet the store holds both, so a later write must not drop
    // the earlier value.
    EXPECT_EQ(store().preference, (QJsonObject {{u"firstDayOfWeek"_s, 1}, {u"showLunarCalendar"_s, true}}));
}

TEST_F(CalendarDisplayPreferencesTest, AChangeMadeWhileTheServersCopyIsOnItsWayIsKept)
{
    holdServerCopy(QJsonObject {{u"firstDayOfWeek"_s, 1}, {u"showLunarCalendar"_s, false}});
    EXPECT_EQ(preferences(), CalendarDisplayPreferences {});
    ASSERT_TRUE(waitUntil([&] { return gateway.heldCount(u"preference"_s) == 1; }));
    // The PUT shares the held path but not its route, so it completes while the GET still waits.
    EXPECT_EQ(test::waitFor(notifier().setShowLunarCalendar(true)).value_or(u"timed out"_s), std::nullopt);
    // The late copy says false for the lunar switch, the opposite of what the user has just set.
    gateway.release(u"preference"_s);
    // The week start the user did not touch comes from the server; the switch stays as set.
    ASSERT_TRUE(waitUntil([&] { return preferences().firstDayOfWeek == 1; }));
    EXPECT_TRUE(preferences().showLunarCalendar);
}

TEST_F(CalendarDisplayPreferencesTest, ARefusedWriteGoesBackAndSaysWhy)
{
    settle();
    // Any later PUT gets a code other than OK. The route is added after settle(), so the first
    // load is already over.
    gateway.route("PUT", preferencePath(), FakeResponse::envelope(QJsonValue::Null, u"E1"_s, QString()));
    // Here an error text is expected, so a timeout falls back to no text and fails the comparison.
    EXPECT_EQ(test::waitFor(notifier().setFirstDayOfWeek(1)).value_or(std::nullopt),
              S::current().calendarPreferenceSaveFailed());
    EXPECT_EQ(preferences(), CalendarDisplayPreferences {});
}

TEST_F(CalendarDisplayPreferencesTest, LunarLabelsNeedTheSwitchAndAChineseUi)
{
    settle();
    ASSERT_TRUE(test::waitFor(notifier().setShowLunarCalendar(true)));
    struct Case {
        QString tag;
        bool lunar;
    };
    for (const Case &c :
         {Case {u"zh-CN"_s, true}, Case {u"zh-HK"_s, true}, Case {u"ja-JP"_s, false}, Case {u"en-US"_s, false}}) {
        container->notifier(localeProvider)->setState(c.tag);
        EXPECT_EQ(container->read(calendarEffectiveShowLunarProvider), c.lunar) << c.tag.toStdString();
    }
    // The loop ended on en-US, where the labels are off anyway. Back in zh-CN, a false result can
    // come from the switch alone.
    container->notifier(localeProvider)->setState(u"zh-CN"_s);
    ASSERT_TRUE(test::waitFor(notifier().setShowLunarCalendar(false)));
    EXPECT_FALSE(container->read(calendarEffectiveShowLunarProvider));
}

} // namespace
} // namespace nolk::test
