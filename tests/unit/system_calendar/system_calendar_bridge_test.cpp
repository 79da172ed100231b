/*
 * Drives the system calendar code against a fake host channel and checks what it sends and what it
 * makes of the replies. The bridge turns host replies into plain results, the operate service
 * counts writes and deletes made through that bridge, and the device id is learned from the
 * bridge's listings. Preferences and sync models are tested without a host, on the shared store
 * and on JSON texts. The host's answer is chosen by each test, so failures and malformed replies
 * are played as easily as good ones.
 */
#include "app/models/calendar/calendar_sync_models.h"
#include "app/services/system_calendar/calendar_sync_prefs.h"
#include "app/services/system_calendar/desktop_calendar_device_id.h"
#include "app/services/system_calendar/desktop_system_calendar_bridge.h"
#include "app/services/system_calendar/system_calendar_operate_service.h"
#include "runtime/channels/binary_messenger.h"
#include "runtime/prefs/preferences_store.h"
#include "tests/support/coro_wait.h"
#include "tests/support/fake_host_channel.h"
#include "tests/unit/system_calendar/system_calendar_test_support.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

using test::FakeHostChannel;

// Keeps reported ids in order of arrival, repeats included, so a test sees both which ids the
// bridge passed on and how often.
class RecordingDeviceIds final : public SystemCalendarDeviceIdSink {
public:
    void remember(const QString &deviceId) override { remembered.append(deviceId); }
    QStringList remembered;
};

// The selected value is a QVariant so that a test can send a wrong type, such as the text "true".
// The color, 4281558681 as a number, does not fit a signed 32-bit integer and so shows whether the
// full value gets through.
QVariantMap calendarEntry(const QString &id, QVariant selected = true)
{
    return {{u"id"_s, id},
            {u"name"_s, QString(u"Cal "_s + id)},
            {u"isReadOnly"_s, false},
            {u"isDefault"_s, false},
            {u"color"_s, qint64(0xFF336699)},
            {u"accountName"_s, u"Local"_s},
            {u"accountType"_s, u"Local"_s},
            {u"selected"_s, selected}};
}

// The sink is declared before the bridge that holds its address. Members are destroyed in reverse
// order, so the sink outlives the bridge; swapping the two would break that.
class SystemCalendarBridgeTest : public ::testing::Test {
protected:
    void SetUp() override { useBerlinTime(); }

    std::unique_ptr<FakeHostChannel> host(FakeHostChannel::Answer answer)
    {
        // The name comes from the bridge itself, so the fake answers on the very channel the
        // bridge calls.
        return std::make_unique<FakeHostChannel>(DesktopSystemCalendarBridge::kChannelName.toString(),
                                                 std::move(answer));
    }

    RecordingDeviceIds deviceIds;
    DesktopSystemCalendarBridge bridge {BinaryMessenger::app(), &deviceIds};
};

TEST_F(SystemCalendarBridgeTest, WithoutAHostEveryCallGivesItsEmptyResult)
{
    // waitFor wraps the result in an optional that is empty when the call does not end. value_or
    // then puts in a filled listing, so a call that hangs fails the check instead of passing for
    // an empty result.
    EXPECT_FALSE(test::waitFor(bridge.listCalendars()).value_or(SystemCalendarListing {}));
    // Comparing with false is stricter than EXPECT_FALSE: an optional without a value is not equal
    // to false, so an unfinished call fails here too.
    EXPECT_EQ(test::waitFor(bridge.selectCalendars({})), false);
    EXPECT_EQ(test::waitFor(bridge.retrieveEvents(u"c"_s, QDateTime::fromMSecsSinceEpoch(0),
                                                  QDateTime::fromMSecsSinceEpoch(1000))),
              QVariantList {});
    // The text "ended" plays the part of the filled listing above: it shows up when the call did
    // not end and makes the check fail.
    EXPECT_FALSE(test::waitFor(bridge.createOrUpdateEvent({})).value_or(u"ended"_s));
    EXPECT_EQ(test::waitFor(bridge.deleteEvent(u"c"_s, u"e"_s)), false);
    EXPECT_TRUE(deviceIds.remembered.isEmpty());
}

TEST_F(SystemCalendarBridgeTest, EachCallsPlainResultFromTheHostsReply)
{
    // One reply is used for all five bridge calls, and the flags say which of them should take it
    // as a success. This shows where the calls differ on the same reply.
    struct Case {
        const char *what;
        QVariant reply; // a map, or an error when it is a text
        bool listed, selected, retrieved, created, deleted;
    };
    const QVariantMap event {{u"eventId"_s, u"E"_s}};
    // The code has to be a number equal to 0: the text "0" and a missing code fail, while 0.0
    // passes. The last case splits the calls: selecting and deleting need the code alone, but a
    // listing also needs a list of calendars and a created event needs an id that is not empty.
    const QList<Case> cases {
        {"success",
         QVariantMap {{u"code"_s, 0},
                      {u"deviceId"_s, u"D-1"_s},
                      {u"calendars"_s, QVariantList {calendarEntry(u"a"_s)}},
                      {u"events"_s, QVariantList {event, u"not a map"_s}},
                      {u"eventId"_s, u"E"_s}},
         true, true, true, true, true},
        {"code 1 with a message",
         QVariantMap {{u"code"_s, 1},
                      {u"message"_s, u"calendar permission denied"_s},
                      {u"deviceId"_s, u"D-2"_s},
                      {u"calendars"_s, QVariantList {}},
                      {u"eventId"_s, u"E"_s}},
         false, false, false, false, false},
        {"a code that is a text", QVariantMap {{u"code"_s, u"0"_s}, {u"deviceId"_s, u"D-3"_s}, {u"eventId"_s, u"E"_s}},
         false, false, false, false, false},
        {"no code", QVariantMap {{u"deviceId"_s, u"D-4"_s}, {u"eventId"_s, u"E"_s}}, false, false, false, false, false},
        {"a reply that is not a map", QVariantList {0}, false, false, false, false, false},
        {"an error", u"boom"_s, false, false, false, false, false},
        {"code 0 and an empty event id",
         QVariantMap {{u"code"_s, 0.0}, {u"eventId"_s, u""_s}, {u"calendars"_s, u"none"_s}}, false, true, false, false,
         true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The case is captured by reference, which holds because the fake is destroyed at the end
        // of the same round.
        const auto fake = host([&c](const MethodCall &) {
            if (c.reply.typeId() == QMetaType::QString)
                return MethodResult::error(u"ERR"_s, c.reply.toString());
            return MethodResult::success(c.reply);
        });
        // The sink is shared by the rounds, so an id left from an earlier case would spoil the
        // comparison below.
        deviceIds.remembered.clear();
        const std::optional<std::optional<SystemCalendarListing>> listing = test::waitFor(bridge.listCalendars());
        ASSERT_TRUE(listing);
        EXPECT_EQ(listing->has_value(), c.listed);
        EXPECT_EQ(*test::waitFor(bridge.selectCalendars({})), c.selected);
        const QVariantList events = *test::waitFor(
            bridge.retrieveEvents(u"a"_s, QDateTime::fromMSecsSinceEpoch(0), QDateTime::fromMSecsSinceEpoch(1)));
        // The success reply holds two entries, a map and a text; the text is dropped without
        // failing the call.
        EXPECT_EQ(events, c.retrieved ? QVariantList {event} : QVariantList {});
        EXPECT_EQ(test::waitFor(bridge.createOrUpdateEvent({}))->has_value(), c.created);
        EXPECT_EQ(*test::waitFor(bridge.deleteEvent(u"a"_s, u"E"_s)), c.deleted);
        // A failed listing's device id is not taken.
        EXPECT_EQ(deviceIds.remembered, c.listed ? QStringList {u"D-1"_s} : QStringList {});
    }
}

TEST_F(SystemCalendarBridgeTest, TheListingKeepsTheHostsOrderAndDropsCalendarsWithoutAnId)
{
    // Four entries go in and two come out: the one with an empty id and the bare text are dropped,
    // and b stays before a because nothing is sorted.
    const auto fake = host([](const MethodCall &) {
        return MethodResult::success(QVariantMap {
            {u"code"_s, 0},
            {u"deviceId"_s, u"D-1"_s},
            {u"store"_s, u"calendarService"_s},
            {u"calendars"_s,
             QVariantList {calendarEntry(u"b"_s), calendarEntry(u""_s), u"x"_s, calendarEntry(u"a"_s, u"true"_s)}},
        });
    });
    const std::optional<SystemCalendarListing> listing = *test::waitFor(bridge.listCalendars());
    ASSERT_TRUE(listing);
    // Has to stop the test on a mismatch, since the lines below index both entries.
    ASSERT_EQ(listing->calendars.size(), 2);
    EXPECT_EQ(listing->calendars[0].id, u"b"_s);
    EXPECT_TRUE(listing->calendars[0].selected);
    EXPECT_EQ(listing->calendars[0].color, 0xFF336699);
    EXPECT_EQ(listing->calendars[1].id, u"a"_s);
    EXPECT_FALSE(listing->calendars[1].selected) << "the text true is not selected";
    EXPECT_EQ(listing->deviceId, u"D-1"_s);
    EXPECT_EQ(listing->store, u"calendarService"_s);
    EXPECT_EQ(deviceIds.remembered, QStringList {u"D-1"_s});
}

TEST_F(SystemCalendarBridgeTest, CallsCarryTheirArgumentsAndEmptyIdsMakeNoCall)
{
    // The reply is a success, so the empty and false results below come from the bridge's own
    // check of the ids and not from a refusal by the host.
    const auto fake = host([](const MethodCall &) { return MethodResult::success(QVariantMap {{u"code"_s, 0}}); });
    EXPECT_EQ(test::waitFor(bridge.retrieveEvents(u""_s, {}, {})), QVariantList {});
    EXPECT_EQ(test::waitFor(bridge.deleteEvent(u"c"_s, u""_s)), false);
    EXPECT_EQ(test::waitFor(bridge.deleteEvent(u""_s, u"e"_s)), false);
    // Checked before the valid calls start; from here on the recorded calls are counted from 0.
    EXPECT_TRUE(fake->calls().empty());

    SystemCalendarListItem chosen = *SystemCalendarListItem::fromJson(calendarEntry(u"a"_s));
    // The same calendar goes in twice, selected and not selected, to show that unselected entries
    // are sent as well and not filtered out.
    test::waitFor(bridge.selectCalendars({chosen, chosen.copyWith(false)}));
    test::waitFor(
        bridge.retrieveEvents(u"a"_s, QDateTime::fromMSecsSinceEpoch(1500), QDateTime::fromMSecsSinceEpoch(2500)));
    test::waitFor(bridge.deleteEvent(u"a"_s, u"E"_s));
    // The three calls were awaited one after another, so the indexes below follow their order:
    // select, retrieve, delete.
    ASSERT_EQ(fake->calls().size(), 3u);
    const QVariantList sent = fake->calls()[0].arguments.toMap().value(u"calendars"_s).toList();
    ASSERT_EQ(sent.size(), 2);
    EXPECT_EQ(sent[0].toMap().value(u"selected"_s), true);
    EXPECT_EQ(sent[1].toMap().value(u"selected"_s), false);
    // Times travel as milliseconds since the epoch, and comparing the whole map also rules out
    // extra arguments.
    EXPECT_EQ(fake->calls()[1].arguments.toMap(),
              (QVariantMap {{u"calendarId"_s, u"a"_s}, {u"startDate"_s, qint64(1500)}, {u"endDate"_s, qint64(2500)}}));
    EXPECT_EQ(fake->calls()[2].arguments.toMap(), (QVariantMap {{u"calendarId"_s, u"a"_s}, {u"eventId"_s, u"E"_s}}))
        << "no followingInstances: the host removes the following occurrences too";
}

TEST(SystemCalendarListItemTest, ReadingAndWritingRules)
{
    // Wrong types are treated field by field. The number 7 becomes the text "7", the number 1 is
    // no boolean and reads as false, 4.9 is cut to 4, and a null name becomes empty.
    const std::optional<SystemCalendarListItem> item = SystemCalendarListItem::fromJson(
        {{u"id"_s, 7}, {u"isReadOnly"_s, 1}, {u"isDefault"_s, true}, {u"color"_s, 4.9}, {u"name"_s, QVariant()}});
    ASSERT_TRUE(item);
    EXPECT_EQ(item->id, u"7"_s);
    EXPECT_FALSE(item->isReadOnly);
    EXPECT_TRUE(item->isDefault);
    EXPECT_EQ(item->color, 4);
    EXPECT_EQ(item->name, u""_s);
    // A color that is a text makes the whole item unreadable, unlike a wrong flag, which falls
    // back to false.
    EXPECT_FALSE(SystemCalendarListItem::fromJson({{u"id"_s, u"a"_s}, {u"color"_s, u"#fff"_s}}));
    // The bytes are compared, so the order of the keys is fixed too, and fields that were absent
    // are written with their defaults.
    EXPECT_EQ(item->toJson().toJson(),
              QByteArray(R"({"id":"7","name":"","isReadOnly":false,"isDefault":true,)"
                         R"("color":4,"accountName":"","accountType":"","selected":false})"));
    // The registration form leaves out the flags, the color and the selection.
    EXPECT_EQ(item->toCalendarSyncRegistrationJson().toJson(),
              QByteArray(R"({"id":"7","name":"","accountName":"","accountType":""})"));
}

// ---- the operate service ----

struct AnalyticsCall {
    QString event;
    // No value marks a success, so a success differs from a failure with an empty reason when two
    // calls are compared.
    std::optional<QString> reason; // a failure's
    QVariantMap properties;
    bool operator==(const AnalyticsCall &) const = default;
};

// Adds the operate service on top of the bridge fixture, so a write runs through the real bridge
// down to the fake host and the analytics end up in one list, in order.
class SystemCalendarOperateTest : public SystemCalendarBridgeTest {
protected:
    SystemCalendarOperateAnalytics recorder()
    {
        // The service gets two callbacks, the first for successes and the second for failures.
        // Both append to the same list, and the reason tells them apart afterwards.
        return {[this](const QString &event, const QVariantMap &properties) {
                    analytics.append({event, std::nullopt, properties});
                },
                [this](const QString &event, const QString &reason, const QVariantMap &properties) {
                    analytics.append({event, reason, properties});
                }};
    }

    SystemCalendarOperateResult operate(const char *json, bool isUpdate)
    {
        const SystemCalendarOperateService service(bridge, recorder());
        // The text is put in brackets and the first element taken back, so that bare values such
        // as null or 3 can be parsed as well as objects and arrays.
        const QJsonValue data = QJsonDocument::fromJson(QByteArray("[") + json + "]").array().first();
        // The service is a local object, so the wait has to end before this function returns.
        return *test::waitFor(service.operate(data, isUpdate));
    }

    QList<AnalyticsCall> analytics;
};

TEST_F(SystemCalendarOperateTest, UnusableDataIsInvalidWithoutACall)
{
    const auto fake = host([](const MethodCall &) { return MethodResult::success(QVariantMap {{u"code"_s, 0}}); });
    // An empty list counts as unusable, just like null, a number or a text. The result is then a
    // failure with both counts at 0, not a success with nothing done.
    for (const char *data : {"null", "3", "[]", "\"text\""}) {
        EXPECT_EQ(operate(data, true), (SystemCalendarOperateResult {false, u"event data is invalid"_s, 0, 0})) << data;
    }
    EXPECT_TRUE(fake->calls().empty());
    // One report for each of the four inputs.
    ASSERT_EQ(analytics.size(), 4);
    EXPECT_EQ(analytics.first(), (AnalyticsCall {u"system_calendar_operate"_s, u"event_data_invalid"_s, {}}));
}

TEST_F(SystemCalendarOperateTest, UpdatesAreCountedOneByOne)
{
    // Counts the host's answers so that the reply can differ from one write to the next; the
    // answer below holds it by reference.
    int answered = 0;
    const auto fake = host([&answered](const MethodCall &) {
        // The first write gets an id, the second an empty one.
        return MethodResult::success(QVariantMap {{u"code"_s, 0}, {u"eventId"_s, answered++ == 0 ? u"E-1"_s : u""_s}});
    });
    const char *schedule = R"({"basicInfo": {"title": "T"}, "scheduleInfo": {"startTime": "2026-03-25T10:00:00.000",
                                 "endTime": "2026-03-25T11:00:00.000"}})";
    const QByteArray two = QByteArray(R"({"calendarInfo": {"calendarId": "work"}, "scheduleList": [)") + schedule + ","
        + schedule + "]}";
    const SystemCalendarOperateResult result = operate(two.constData(), true);
    // The second write fails although its code is 0, because its event id is empty. The operation
    // as a whole still succeeds, with 1 and 1 in the counts and in the message.
    EXPECT_EQ(result, (SystemCalendarOperateResult {true, u"更新成功 1 个，更新失败 1 个"_s, 1, 1}));
    ASSERT_EQ(fake->calls().size(), 2u);
    EXPECT_EQ(fake->calls()[0].arguments.toMap().value(u"calendarId"_s), u"work"_s);
    // The two writes share a single report. One failed write is enough to send it as a failure,
    // with the result's message as the reason.
    ASSERT_EQ(analytics.size(), 1);
    EXPECT_EQ(analytics.first(),
              (AnalyticsCall {u"system_calendar_operate"_s,
                              result.message,
                              {{u"operation"_s, u"update"_s}, {u"success_count"_s, 1}, {u"failed_count"_s, 1}}}));

    analytics.clear();
    // Back to 0, or the next write would get the empty id and count as failed.
    answered = 0;
    const QByteArray one
        = QByteArray(R"({"calendarInfo": {"calendarId": "work"}, "scheduleList": [)") + schedule + "]}";
    EXPECT_EQ(operate(one.constData(), true),
              (SystemCalendarOperateResult {true, u"更新成功 1 个，更新失败 0 个"_s, 1, 0}))
        << "a single map is a list of one";
    EXPECT_EQ(analytics.first().reason, std::nullopt) << "a success";
}

TEST_F(SystemCalendarOperateTest, ItemsThatCannotBeAppliedCountAsFailedAndTheOthersStillGo)
{
    const auto fake = host([](const MethodCall &) {
        return MethodResult::success(QVariantMap {{u"code"_s, 0}, {u"eventId"_s, u"E"_s}});
    });
    // Without a calendar: one failure per schedule, one for none; a schedule
    // without times; an item whose version is a text cannot be read at all.
    const SystemCalendarOperateResult updates = operate(R"([
        {"scheduleList": [{}, {}, {}]}, {"calendarInfo": {}}, "text",
        {"calendarInfo": {"calendarId": "work"}, "scheduleList": [{"basicInfo": {}}]},
        {"calendarInfo": {"calendarId": "work"}, "scheduleList": [{"version": "2"}]},
        {"calendarInfo": {"calendarId": "work"}, "scheduleList": [{"basicInfo": {}, "scheduleInfo":
            {"startTime": "2026-03-25T10:00", "endTime": "2026-03-25T11:00"}}]}])",
                                                        true);
    // The 7 failures are 3 schedules without a calendar, 1 for the entry with no schedules, 1 for
    // the text, 1 for the missing times and 1 for the unreadable version. The last entry is the 1
    // success and the single call to the host.
    EXPECT_EQ(updates, (SystemCalendarOperateResult {true, u"更新成功 1 个，更新失败 7 个"_s, 1, 7}));
    EXPECT_EQ(fake->calls().size(), 1u);

    // A delete needs both a calendar id and a local system id; the text and the entry without the
    // second id fail before the host is asked.
    const SystemCalendarOperateResult deletes
        = operate(R"(["text", {"calendarId": "work"}, {"calendarId": "work", "localSystemId": "E-1"}])", false);
    EXPECT_EQ(deletes, (SystemCalendarOperateResult {true, u"删除成功 1 个，删除失败 2 个"_s, 1, 2}));
    // The same fake recorded the update above, so the delete is its second call.
    ASSERT_EQ(fake->calls().size(), 2u);
    EXPECT_EQ(fake->calls()[1].method, u"deleteEvent"_s);
    EXPECT_EQ(analytics.last().properties.value(u"operation"_s), u"delete"_s);
}

// ---- preferences and the device id ----

TEST(CalendarSyncPrefsTest, LegacyValuesMoveToTheFirstUserOnce)
{
    // Old values sit under keys without a user. The outlook key is left unset on purpose, to cover
    // a legacy value that does not exist.
    PreferencesStore &store = PreferencesStore::instance();
    ASSERT_TRUE(test::waitFor(store.setBool(u"calendarSyncEnabled"_s, true)));
    ASSERT_TRUE(test::waitFor(store.setBool(u"googleCalendarSyncEnabled"_s, true)));
    ASSERT_TRUE(test::waitFor(store.setString(u"calendarSystemCalendarsJson"_s, uR"([{"id":"a","selected":true}])"_s)));
    ASSERT_TRUE(test::waitFor(store.setInt(u"nolk.desktop.calendar.last_sync_time"_s, 1700)));
    // The user's own value wins over the legacy one.
    ASSERT_TRUE(test::waitFor(store.setBool(CalendarSyncPrefs::googleEnabledKey(u"u1"_s), false)));

    // The spaces around the user id are dropped: the checks below find the values under plain
    // "u1".
    ASSERT_TRUE(test::waitFor(CalendarSyncPrefs::migrateLegacyIfNeeded(store, u" u1 "_s)));
    EXPECT_TRUE(CalendarSyncPrefs::systemEnabled(store, u"u1"_s));
    EXPECT_FALSE(CalendarSyncPrefs::googleEnabled(store, u"u1"_s));
    EXPECT_FALSE(CalendarSyncPrefs::outlookEnabled(store, u"u1"_s));
    EXPECT_EQ(CalendarSyncPrefs::readSystemCalendars(store, u"u1"_s).size(), 1);
    EXPECT_EQ(store.getInt(CalendarSyncPrefs::lastSyncTimeKey(u"u1"_s)), 1700);
    // This mark is what keeps the migration from running again for the same user.
    EXPECT_EQ(store.getBool(u"calendarSyncPrefsMigrated.v1.u1"_s), true);
    // The old keys are removed, even the google one whose value lost to the user's own, so the
    // next user cannot inherit them.
    for (const char *legacy : {"calendarSyncEnabled", "googleCalendarSyncEnabled", "outlookCalendarSyncEnabled",
                               "calendarSystemCalendarsJson", "nolk.desktop.calendar.last_sync_time"})
        EXPECT_FALSE(store.contains(QString::fromLatin1(legacy))) << legacy;

    // A later user starts empty; the first one's migration does not run again.
    ASSERT_TRUE(test::waitFor(store.setBool(u"calendarSyncEnabled"_s, false)));
    // The legacy key is put back with the opposite value. If the migration ran again, it would
    // remove the key; the key stays and u1 still reads true.
    ASSERT_TRUE(test::waitFor(CalendarSyncPrefs::migrateLegacyIfNeeded(store, u"u1"_s)));
    EXPECT_TRUE(store.contains(u"calendarSyncEnabled"_s));
    EXPECT_TRUE(CalendarSyncPrefs::systemEnabled(store, u"u1"_s));
    ASSERT_TRUE(test::waitFor(CalendarSyncPrefs::migrateLegacyIfNeeded(store, u"u2"_s)));
    EXPECT_FALSE(CalendarSyncPrefs::systemEnabled(store, u"u2"_s));
    // The key has to exist, which tells a stored false from one that is merely the default.
    EXPECT_TRUE(store.contains(CalendarSyncPrefs::systemEnabledKey(u"u2"_s)));
    EXPECT_TRUE(CalendarSyncPrefs::readSystemCalendars(store, u"u2"_s).isEmpty());
}

TEST(CalendarSyncPrefsTest, WritesAreForAUserAndCorruptListsReadEmpty)
{
    PreferencesStore &store = PreferencesStore::instance();
    // A user id of spaces counts as no user: the write ends normally but leaves nothing behind,
    // under either the trimmed or the untrimmed key.
    ASSERT_TRUE(
        test::waitFor(CalendarSyncPrefs::write(store, u"   "_s, true, true, true, QList<SystemCalendarListItem> {})));
    EXPECT_FALSE(store.contains(CalendarSyncPrefs::systemEnabledKey(u""_s)));
    EXPECT_FALSE(store.contains(CalendarSyncPrefs::systemEnabledKey(u"   "_s)));

    SystemCalendarListItem work = *SystemCalendarListItem::fromJson(calendarEntry(u"work"_s));
    // Both entries have the same id and differ in their selection. They come back as they went in,
    // so the list is neither merged by id nor reordered.
    ASSERT_TRUE(test::waitFor(CalendarSyncPrefs::write(store, u"u1"_s, true, false, true,
                                                       QList<SystemCalendarListItem> {work, work.copyWith(false)})));
    EXPECT_EQ(CalendarSyncPrefs::readSystemCalendars(store, u"u1"_s),
              (QList<SystemCalendarListItem> {work, work.copyWith(false)}));
    // Leaving the list out differs from passing an empty one: the flags are overwritten while the
    // stored calendars stay.
    ASSERT_TRUE(test::waitFor(CalendarSyncPrefs::write(store, u"u1"_s, false, false, false)));
    EXPECT_EQ(CalendarSyncPrefs::readSystemCalendars(store, u"u1"_s).size(), 2) << "no list keeps the stored one";
    EXPECT_FALSE(CalendarSyncPrefs::systemEnabled(store, u"u1"_s));

    // Three kinds of damage: text that is no JSON, an object where a list is expected, and a list
    // whose item is refused because its color is a text.
    for (const QString &corrupt : {u"{"_s, u"{}"_s, uR"([{"id":"a","color":"red"}])"_s}) {
        ASSERT_TRUE(test::waitFor(store.setString(CalendarSyncPrefs::systemCalendarsKey(u"u3"_s), corrupt)));
        EXPECT_TRUE(CalendarSyncPrefs::readSystemCalendars(store, u"u3"_s).isEmpty()) << corrupt.toStdString();
    }
}

TEST_F(SystemCalendarBridgeTest, TheDeviceIdComesFromMemoryThenThePreferencesThenTheHost)
{
    PreferencesStore &store = PreferencesStore::instance();
    int listings = 0;
    // Counts the calls that reach the host, which shows whether an id came from there or from
    // nearer by. The spaces in the id check that it is trimmed.
    const auto fake = host([&listings](const MethodCall &) {
        ++listings;
        return MethodResult::success(
            QVariantMap {{u"code"_s, 0}, {u"deviceId"_s, u" HOST-ID "_s}, {u"calendars"_s, QVariantList {}}});
    });
    // The two objects need each other: the bridge reports ids to the sink, and the sink asks the
    // bridge for a listing. So the ids object is built first and gets its bridge afterwards.
    DesktopCalendarDeviceId ids(store);
    DesktopSystemCalendarBridge wired(BinaryMessenger::app(), &ids);
    ids.setBridge(&wired);
    EXPECT_EQ(test::waitFor(ids.resolve()), u"HOST-ID"_s);
    EXPECT_EQ(test::waitFor(ids.resolve()), u"HOST-ID"_s);
    // The second resolve was answered from memory, so the host was asked once for the two.
    EXPECT_EQ(listings, 1);
    // Saving the id may end after resolve has answered, so the test waits for the key before
    // reading it.
    ASSERT_TRUE(
        test::waitUntil([&store] { return store.getString(u"nolk.desktop.calendar.device_id"_s).has_value(); }));
    EXPECT_EQ(store.getString(u"nolk.desktop.calendar.device_id"_s), u"HOST-ID"_s);

    ASSERT_TRUE(test::waitFor(store.setString(u"nolk.desktop.calendar.device_id"_s, u"STORED"_s)));
    // A new object has nothing in memory and so turns to the store. Its answer differs from the
    // host's id, and the count stays at 1, so the host was not asked.
    DesktopCalendarDeviceId later(store, &wired);
    EXPECT_EQ(test::waitFor(later.resolve()), u"STORED"_s);
    EXPECT_EQ(listings, 1);

    // With the stored id removed, a new object and a host that refuses the listing, no source is
    // left and the id is empty.
    fake->setAnswer([](const MethodCall &) { return MethodResult::success(QVariantMap {{u"code"_s, 1}}); });
    ASSERT_TRUE(test::waitFor(store.remove(u"nolk.desktop.calendar.device_id"_s)));
    DesktopCalendarDeviceId denied(store, &wired);
    EXPECT_EQ(test::waitFor(denied.resolve()), u""_s);
}

// ---- the sync models ----

TEST(CalendarSyncModelsTest, StatusesFlagsAndReaders)
{
    using S = CalendarProviderAuthStatus;
    // The second argument says whether the provider is connected, and the status text is trimmed
    // and matched without regard to case. Texts for expired, failed or running states win over the
    // flag, but "DISCONNECTED" with a true flag gives authorized. "ready" gives authorized even
    // when the flag is false.
    EXPECT_EQ(CalendarProviderAuthStatusX::fromApiStatus(u"  token_expired "_s, true), S::expired);
    EXPECT_EQ(CalendarProviderAuthStatusX::fromApiStatus(u"DISCONNECTED"_s, true), S::authorized);
    EXPECT_EQ(CalendarProviderAuthStatusX::fromApiStatus(u""_s, false), S::idle);
    EXPECT_EQ(CalendarProviderAuthStatusX::fromApiStatus(u"processing"_s, true), S::authorizing);
    EXPECT_EQ(CalendarProviderAuthStatusX::fromApiStatus(u"SyncFailed"_s, false), S::syncFailed);
    EXPECT_EQ(CalendarProviderAuthStatusX::fromApiStatus(u"auth_failed"_s, true), S::failed);
    EXPECT_EQ(CalendarProviderAuthStatusX::fromApiStatus(u"ready"_s, false), S::authorized);

    const auto object = [](const char *json) { return QJsonDocument::fromJson(json).object(); };
    // The bare 3 in the list does not stop the reading. The google entry has no status and gets
    // "DISCONNECTED", its count of 2.5 is cut to 2, and its connected flag still makes it
    // authorized. Looking up "Google" finds nothing, since case matters there.
    const std::optional<CalendarConnectionsSnapshot> snapshot = CalendarConnectionsSnapshot::fromJson(
        object(R"({"connections": [{"provider": "google", "connected": true, "selectedCalendarCount": 2.5}, 3]})"));
    ASSERT_TRUE(snapshot);
    EXPECT_FALSE(snapshot->byProvider(u"Google"_s));
    ASSERT_TRUE(snapshot->byProvider(u"google"_s));
    EXPECT_EQ(snapshot->byProvider(u"google"_s)->status, u"DISCONNECTED"_s);
    EXPECT_EQ(snapshot->byProvider(u"google"_s)->selectedCalendarCount, 2);
    EXPECT_EQ(snapshot->byProvider(u"google"_s)->uiStatus(), S::authorized);
    // A count given as a text makes the whole snapshot unreadable, while connections that are not
    // a list just read as an empty list.
    EXPECT_FALSE(CalendarConnectionsSnapshot::fromJson(object(R"({"connections": [{"selectedCalendarCount": "2"}]})")));
    EXPECT_TRUE(CalendarConnectionsSnapshot::fromJson(object(R"({"connections": "none"})"))->connections.isEmpty());

    const std::optional<ExternalCalendarInfo> synced = ExternalCalendarInfo::fromJson(
        object(R"({"calendarId": "c-1", "syncStatus": "synced", "lastErrorMessage": "old"})"));
    ASSERT_TRUE(synced);
    // Without a name of its own, the calendar shows its id.
    EXPECT_EQ(synced->calendarName, u"c-1"_s);
    // The synced status outweighs the error message left from before.
    EXPECT_FALSE(synced->hasSyncError());
    // A message of spaces is no error; an error code or a "fail" status is one by itself.
    EXPECT_FALSE(ExternalCalendarInfo::fromJson(object(R"({"lastErrorMessage": "  "})"))->hasSyncError());
    EXPECT_TRUE(ExternalCalendarInfo::fromJson(object(R"({"lastErrorCode": "E1"})"))->hasSyncError());
    EXPECT_TRUE(ExternalCalendarInfo::fromJson(object(R"({"syncStatus": "fail"})"))->hasSyncError());
    EXPECT_FALSE(ExternalCalendarInfo::fromJson(object(R"({"lastSyncTime": "yesterday"})")));
    EXPECT_TRUE(synced->copyWith(true).selected);

    // An empty answer means the sign-in is still going on, so none of the three end states may
    // hold; otherwise a caller would stop waiting too early.
    const CalendarOAuthResult pending = CalendarOAuthResult::fromJson({});
    EXPECT_EQ(pending.status, u"pending"_s);
    EXPECT_FALSE(pending.isSuccess() || pending.isFailed() || pending.isExpired());
    // A cancelled sign-in counts as failed, and the spaces and capital letter do not matter.
    EXPECT_TRUE(CalendarOAuthResult::fromJson(object(R"({"status": " Canceled "})")).isFailed());
    EXPECT_TRUE(CalendarOAuthResult::fromJson(object(R"({"status": "CONNECTED"})")).isSuccess());
    // The start has no request id here, so the state takes its place.
    EXPECT_EQ(CalendarOAuthStart::fromJson(object(R"({"state": "s-1", "expiresAt": 17})"))->requestId, u"s-1"_s);
    EXPECT_FALSE(CalendarOAuthStart::fromJson(object(R"({"expiresAt": "17"})")));

    EXPECT_TRUE(CalendarSyncActionResult::ok(3).success);
    // The message is passed on unchanged, so a caller can compare it with a fixed marker such as
    // this one.
    const CalendarSyncActionResult failed = CalendarSyncActionResult::fail(u"__session_expired__"_s);
    EXPECT_FALSE(failed.success);
    EXPECT_EQ(failed.resMessage, u"__session_expired__"_s);
}

} // namespace
} // namespace nolk
