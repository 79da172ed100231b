/*
 * Runs the calendar sync repository and the push service against a fake gateway, so the checks see
 * both the results handed to callers and the requests as sent. The first fixture covers the
 * endpoints one by one: signed out, with good answers, and with refusals or odd content. The
 * second adds a host calendar channel over a folder of iCalendar files, which the push pass reads
 * through the bridge, uploads, and then changes as the server's answer says. Most checks rely on
 * the signed-in user u-1001, whose id appears in paths, bodies, the fallback device id and the
 * stored sync mark.
 */
#include "app/services/auth/auth_service.h"
#include "app/services/calendar_sync/calendar_sync_repository.h"
#include "app/services/calendar_sync/system_calendar_push_service.h"
#include "app/services/system_calendar/desktop_calendar_device_id.h"
#include "app/services/system_calendar/desktop_system_calendar_bridge.h"
#include "host/calendar/calendar_ics_store.h"
#include "host/calendar/desktop_calendar_channel.h"
#include "runtime/channels/binary_messenger.h"
#include "runtime/channels/method_channel.h"
#include "runtime/paths/standard_paths.h"
#include "runtime/prefs/preferences_store.h"
#include "tests/support/coro_wait.h"
#include "tests/support/fake_gateway/calendar/fake_gateway_calendar_sync.h"
#include "tests/support/network/network_test_fixture.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace nolk {
namespace {

using test::FakeCalendarSyncService;
using test::FakeResponse;
using test::RecordedRequest;

// A bridge whose host knows no calendar (the repository's device id falls back).
class CalendarSyncTest : public test::NetworkTestFixture {
protected:
    void SetUp() override
    {
        // The base fixture comes first because the fake service is installed on its gateway. The
        // repository is built last, from the auth service and the device ids.
        NetworkTestFixture::SetUp();
        auth = std::make_shared<AuthService>(std::make_shared<ApiService>(AppEnvironment::pro));
        service = FakeCalendarSyncService::install(gateway);
        repository = std::make_shared<CalendarSyncRepository>(auth, &deviceIds);
    }
    void TearDown() override
    {
        // Undoes the setup in reverse: the repository goes before the auth service it was given,
        // and both go before the base fixture takes the network down.
        repository.reset();
        auth.reset();
        NetworkTestFixture::TearDown();
    }
    // Signs in from a stored session. Tests that skip this call run signed out.
    void signIn() { ASSERT_TRUE(signInStoredSession(*auth, u"u-1001"_s)); }

    // Needs at least one recorded request. It returns the newest, so a check has to follow its
    // call directly, before another request is made.
    RecordedRequest lastRequest() const { return gateway.requests().last(); }
    static QString prefix() { return FakeCalendarSyncService::kPrefix.toString(); }

    // Must stay declared before deviceIds, which takes its address: members are built in the order
    // of declaration and destroyed in the reverse order.
    DesktopSystemCalendarBridge bridge {BinaryMessenger::app()};
    DesktopCalendarDeviceId deviceIds {PreferencesStore::instance(), &bridge};
    std::shared_ptr<AuthService> auth;
    std::shared_ptr<FakeCalendarSyncService> service;
    std::shared_ptr<CalendarSyncRepository> repository;
};

TEST_F(CalendarSyncTest, SignedOutActionsFailWithoutARequestAndReadersGiveNothing)
{
    // The calls run while the list is being filled, one after the other, so the request count at
    // the end of the test covers them all.
    const QList<std::pair<const char *, std::optional<CalendarSyncActionResult>>> actions {
        {"auth url", test::waitFor(repository->createExternalCalendarAuthUrl(u"google"_s, u"x://"_s))},
        {"selection", test::waitFor(repository->saveExternalCalendarSelection({u"a"_s}, u"google"_s))},
        {"outlook sync", test::waitFor(repository->syncExternalCalendar())},
        {"google sync", test::waitFor(repository->syncGoogleCalendar())},
        {"outlook manage", test::waitFor(repository->manageExternalCalendar(1))},
        {"google manage", test::waitFor(repository->manageGoogleCalendar(1))},
        {"system calendars", test::waitFor(repository->selectSyncSystemCalendar(true, {}))},
    };
    for (const auto &[what, result] : actions) {
        ASSERT_TRUE(result) << what;
        EXPECT_FALSE(result->success) << what;
        EXPECT_EQ(result->resMessage, u"__session_expired__"_s) << what;
    }
    // The outer optional belongs to the wait and the inner one to the reader, so a finished call
    // without data is an outer value holding an empty inner one.
    EXPECT_FALSE(test::waitFor(repository->fetchCalendarConnections())->has_value());
    EXPECT_FALSE(test::waitFor(repository->listExternalCalendars(u"google"_s))->has_value());
    EXPECT_FALSE(test::waitFor(repository->calendarSysSync({}))->has_value());
    EXPECT_EQ(gateway.requestCount(), 0);
}

TEST_F(CalendarSyncTest, EachEndpointsAnswerWithTheRequestAsSent)
{
    signIn();
    const std::optional<std::optional<CalendarConnectionsSnapshot>> connections
        = test::waitFor(repository->fetchCalendarConnections());
    ASSERT_TRUE(connections && *connections);
    EXPECT_EQ((*connections)->byProvider(u"google"_s)->uiStatus(), CalendarProviderAuthStatus::authorized);
    EXPECT_EQ((*connections)->byProvider(u"outlook"_s)->uiStatus(), CalendarProviderAuthStatus::expired);
    EXPECT_EQ(lastRequest().header("X-Environment-Region"), "oversea");
    EXPECT_EQ(lastRequest().query.queryItemValue(u"deviceId"_s), u"desktop-u-1001"_s)
        << "no calendar access and no stored id";

    // Blanks and capitals are put in on purpose: the provider arrives as google in the path, and
    // the scheme is trimmed in the body.
    const CalendarSyncActionResult start
        = *test::waitFor(repository->createExternalCalendarAuthUrl(u" Google "_s, u" tarvexdintl://calendar "_s));
    ASSERT_TRUE(start.success);
    EXPECT_EQ(start.resContent.value<CalendarOAuthStart>().requestId, u"req-google"_s);
    EXPECT_EQ(lastRequest().path, prefix() + u"/calendar/google/oauth/auth-url"_s);
    EXPECT_EQ(lastRequest().json().object(), (QJsonObject {{u"scheme"_s, u"tarvexdintl://calendar"_s}}));
    EXPECT_EQ(lastRequest().header("X-Environment-Region"), "oversea");

    EXPECT_TRUE(test::waitFor(repository->fetchExternalCalendarOAuthResult(u"outlook"_s, u"req-outlook"_s))
                    ->value()
                    .isSuccess());
    // Ids reach the path as one segment, whatever they hold.
    EXPECT_FALSE(test::waitFor(repository->fetchExternalCalendarOAuthResult(u"google"_s, u"../x y"_s))->has_value());
    // Looks at the target because the escapes are still visible there: the slash shows as %2F and
    // the blank as %20, so the id cannot climb out of its segment.
    EXPECT_TRUE(lastRequest().target.contains("/oauth/result/..%2Fx%20y")) << lastRequest().target.toStdString();

    const std::optional<QList<ExternalCalendarInfo>> google
        = *test::waitFor(repository->listExternalCalendars(u"GOOGLE"_s));
    ASSERT_TRUE(google);
    ASSERT_EQ(google->size(), 3);
    EXPECT_EQ((*google)[0].calendarName, u"工作日程"_s);
    EXPECT_TRUE((*google)[1].hasSyncError());
    EXPECT_EQ((*google)[2].calendarName, u"holidays@google"_s);

    // One id is sent, and the answer carries the calendar list again, in which the second entry is
    // now selected.
    const CalendarSyncActionResult saved
        = *test::waitFor(repository->saveExternalCalendarSelection({u"family@group"_s}, u"google"_s));
    ASSERT_TRUE(saved.success);
    EXPECT_TRUE(saved.resContent.value<QList<ExternalCalendarInfo>>()[1].selected);
    EXPECT_EQ(lastRequest().json().object(),
              (QJsonObject {{u"userId"_s, u"u-1001"_s}, {u"calendarIds"_s, QJsonArray {u"family@group"_s}}}));

    EXPECT_EQ(test::waitFor(repository->syncExternalCalendar())->resContent, 2);
    EXPECT_EQ(lastRequest().path, prefix() + u"/calendar/outlook/sync/u-1001"_s);
    // The two providers do not share a path pattern: Outlook's sync sits under /calendar/outlook,
    // Google's under /google-calendar.
    EXPECT_TRUE(test::waitFor(repository->syncGoogleCalendar())->success);
    EXPECT_EQ(lastRequest().path, prefix() + u"/google-calendar/sync/u-1001"_s);
    // Outlook's answer is read leniently, so texts count as well as booleans. Google's is read
    // from an object with an auth field.
    EXPECT_EQ(test::waitFor(repository->manageExternalCalendar(1))->resContent, true) << "the text yes";
    EXPECT_EQ(test::waitFor(repository->manageExternalCalendar(2))->resContent, false) << "the text 0";
    EXPECT_EQ(lastRequest().json().object(), (QJsonObject {{u"userId"_s, u"u-1001"_s}, {u"type"_s, 2}}));
    EXPECT_EQ(test::waitFor(repository->manageGoogleCalendar(1))->resContent, true) << "{auth: true}";

    SystemCalendarListItem work {u"work"_s, u"Work"_s, false, true, 0, u"Local"_s, u"Local"_s, true};
    // Two entries with the same id go in, one selected and one not, and only the selected one is
    // sent. The body is compared as bytes, so the order of the keys matters too.
    EXPECT_TRUE(test::waitFor(repository->selectSyncSystemCalendar(true, {work, work.copyWith(false)}))->success);
    EXPECT_EQ(lastRequest().body,
              QByteArray(R"({"deviceId":"desktop-u-1001","isSync":true,"calendarSyncVal":)"
                         R"([{"id":"work","name":"Work","accountName":"Local","accountType":"Local"}]})"));
    // With nothing selected the calendarSyncVal key is left out altogether instead of being sent
    // as an empty list.
    EXPECT_TRUE(test::waitFor(repository->selectSyncSystemCalendar(true, {work.copyWith(false)}))->success);
    EXPECT_EQ(lastRequest().body, QByteArray(R"({"deviceId":"desktop-u-1001","isSync":true})"));
    for (const RecordedRequest &request : gateway.requests())
        EXPECT_EQ(request.header("X-Environment-Region"), "oversea") << request.path.toStdString();
}

TEST_F(CalendarSyncTest, RefusalsAndOddAnswers)
{
    signIn();
    const QString authUrl = prefix() + u"/calendar/google/oauth/auth-url"_s;
    struct Case {
        const char *what;
        FakeResponse answer;
        bool success;
        std::optional<QString> message;
    };
    // A refusal passes on the server's message if there is one, else the fallback text. An OK
    // answer without a usable address is a failure as well, and the code is compared without
    // regard to blanks or case. Only the HTTP error gives the network text; a 204 without a body
    // counts as a missing address.
    const QList<Case> cases {
        {"refused with a message", FakeResponse::envelope({}, u"FAIL"_s, u"provider unavailable"_s), false,
         u"provider unavailable"_s},
        {"refused without one", FakeResponse::json(QJsonObject {{u"resCode"_s, u"FAIL"_s}}), false,
         u"__auth_url_failed__"_s},
        {"OK without an address", FakeResponse::envelope(QJsonObject {{u"requestId"_s, u"r"_s}}), false,
         u"__auth_url_failed__"_s},
        {"OK in blanks and lower case",
         FakeResponse::envelope(QJsonObject {{u"requestId"_s, u"r"_s}, {u"authUrl"_s, u"https://a"_s}}, u" ok "_s),
         true, std::nullopt},
        {"a list where an object belongs", FakeResponse::envelope(QJsonArray {1}), false, u"__auth_url_failed__"_s},
        {"204 without a body", FakeResponse::raw({}, "application/json", 204), false, u"__auth_url_failed__"_s},
        {"500", FakeResponse::error(500), false, u"__network_error_retry__"_s},
    };
    for (const Case &c : cases) {
        // Each round replaces the route's answer, so the same call meets the next case.
        gateway.route("POST", authUrl, c.answer);
        const CalendarSyncActionResult result
            = *test::waitFor(repository->createExternalCalendarAuthUrl(u"google"_s, QString()));
        EXPECT_EQ(result.success, c.success) << c.what;
        EXPECT_EQ(result.resMessage, c.message) << c.what;
        EXPECT_EQ(lastRequest().json().object(), QJsonObject {}) << "an empty scheme is not sent";
    }
    // An object without a count reads as 0 and not as a failure.
    gateway.routeEnvelope("POST", prefix() + u"/calendar/outlook/sync/u-1001"_s, QJsonObject {});
    EXPECT_EQ(test::waitFor(repository->syncExternalCalendar())->resContent, 0);
    gateway.routeEnvelope("POST", prefix() + u"/calendar/google/manage"_s, u"true"_s);
    EXPECT_EQ(test::waitFor(repository->manageGoogleCalendar(1))->resContent, false) << "Google takes no text";
    // An OK answer with null content still gives a result, with neither part set. The refusal
    // further down gives no result at all, so a caller can tell the two apart.
    gateway.routeEnvelope("POST", prefix() + u"/sys-sync/u-1001"_s, QJsonValue(QJsonValue::Null));
    const std::optional<std::optional<SystemCalendarSyncResult>> empty = test::waitFor(repository->calendarSysSync({}));
    ASSERT_TRUE(empty && *empty);
    EXPECT_FALSE((*empty)->updateCalendarList || (*empty)->lastSyncTime);
    gateway.route("POST", prefix() + u"/sys-sync/u-1001"_s, FakeResponse::envelope({}, u"FAIL"_s, u"no"_s));
    EXPECT_FALSE(test::waitFor(repository->calendarSysSync({}))->has_value());
}

// ---- the push pass, over the host's channel and a folder of iCalendar files ----

class SystemCalendarPushTest : public CalendarSyncTest {
protected:
    void SetUp() override
    {
        CalendarSyncTest::SetUp();
        // Pins the zone to UTC, so the event times do not depend on the machine running the test.
        CalendarIcsStore::setSystemTimeZoneForTesting("UTC");
        m_folder = StandardPaths::applicationSupport() + u"/calendars"_s;
        ASSERT_TRUE(QDir().mkpath(m_folder));
        // Registers the host's side on the platform messenger, which answers the calls the bridge
        // makes from the app's side. The channel is held in a member so that it lasts for the
        // whole test.
        m_channel = DesktopCalendarChannel::registerWith(BinaryMessenger::platform());
    }
    void TearDown() override
    {
        // The channel goes first, while the base fixture is still standing.
        m_channel.reset();
        CalendarSyncTest::TearDown();
    }

    // The file name without its ending is the calendar's id. Opening for writing truncates, so a
    // second call with the same id replaces all of its events.
    void writeCalendar(const QString &id, const QByteArray &events, bool readOnly = false)
    {
        QFile file(m_folder + u'/' + id + u".ics"_s);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//test//EN\r\nX-WR-CALNAME:" + id.toUtf8() + "\r\n"
                   + events + "END:VCALENDAR\r\n");
        file.close();
        if (readOnly)
            file.setPermissions(QFile::ReadOwner);
    }
    // An event a few days from now.
    static QByteArray event(const QByteArray &uid, const QByteArray &title, int inDays)
    {
        // Counts from today, so an event keeps its place relative to the push window on any date:
        // 2 lies ahead, while -60 falls before the 30 days the window reaches back. The event runs
        // from 09:00 to 10:00 UTC.
        const QByteArray day = QDateTime::currentDateTimeUtc().addDays(inDays).toString(u"yyyyMMdd"_s).toLatin1();
        return "BEGIN:VEVENT\r\nUID:" + uid + "\r\nDTSTAMP:20260101T000000Z\r\nDTSTART:" + day
            + "T090000Z\r\nDTEND:" + day + "T100000Z\r\nSUMMARY:" + title + "\r\nEND:VEVENT\r\n";
    }
    QStringList titlesIn(const QString &calendarId)
    {
        // Reads back through the bridge rather than from the file. The range starts 40 days back,
        // so an event at -60 does not show up here even though it is still in the calendar.
        // Sorting makes the expected list independent of the order of the events.
        const QDateTime now = QDateTime::currentDateTimeUtc();
        QStringList titles;
        const QVariantList events = test::waitFor(bridge.retrieveEvents(calendarId, now.addDays(-40), now.addDays(400)))
                                        .value_or(QVariantList {});
        for (const QVariant &e : events)
            titles.append(e.toMap().value(u"eventTitle"_s).toString());
        titles.sort();
        return titles;
    }
    SystemCalendarPushService pushService()
    {
        // Builds a new service over the same shared parts. Used as a temporary it lives until the
        // end of the full statement, which is long enough when the wait is in that statement.
        return SystemCalendarPushService(auth, repository, bridge, deviceIds, PreferencesStore::instance());
    }

    QString m_folder;
    std::unique_ptr<MethodChannel> m_channel;
};

TEST_F(SystemCalendarPushTest, APassUploadsTheWindowAndAppliesUpdatesThenDeletes)
{
    signIn();
    writeCalendar(u"work"_s, event("w-1", "Standup", 2) + event("w-2", "Review", 3) + event("w-old", "Ancient", -60));
    writeCalendar(u"personal"_s, {});
    // Two events lie in the window and one lies before it; the second calendar has none. The code
    // is 0 although two deletes failed: failed items are counted in the message and do not fail
    // the pass.
    const std::optional<SystemCalendarPushResult> result = test::waitFor(pushService().push(), 30s);
    ASSERT_TRUE(result);
    EXPECT_EQ(
        *result,
        (SystemCalendarPushResult {0, u"同步成功，更新成功 1 个，更新失败 0 个，删除成功 1 个，删除失败 2 个"_s}));

    ASSERT_EQ(service->uploads().size(), 1);
    const QJsonObject upload = service->uploads().first();
    // No mark is stored yet, so the first upload sends 0.
    EXPECT_EQ(upload.value(u"lastSyncTime"_s), 0);
    EXPECT_FALSE(upload.value(u"deviceId"_s).toString().isEmpty());
    const QJsonArray calendars = upload.value(u"calendarList"_s).toArray();
    ASSERT_EQ(calendars.size(), 1) << "a calendar without events in the window is left out";
    EXPECT_EQ(calendars[0].toObject().value(u"calendarInfo"_s).toObject().value(u"calendarId"_s), u"work"_s);
    QStringList uploaded;
    for (const QJsonValue &schedule : calendars[0].toObject().value(u"scheduleList"_s).toArray())
        uploaded.append(schedule.toObject().value(u"localSystemId"_s).toString());
    EXPECT_EQ(uploaded, (QStringList {u"w-1"_s, u"w-2"_s})) << "the window is 30 days back";

    // The server's update made an event, its delete took the first one.
    EXPECT_EQ(titlesIn(u"work"_s), (QStringList {u"Follow-up: Standup"_s, u"Review"_s}));
    // The mark: the answer's was 0, so the time of the pass.
    EXPECT_GT(PreferencesStore::instance().getInt(u"nolk.desktop.calendar.last_sync_time.u-1001"_s).value_or(0), 0);
}

TEST_F(SystemCalendarPushTest, NothingToSendAndFailuresGiveTheirCodes)
{
    // Signed out, the pass ends with -1. This must stay ahead of signIn.
    EXPECT_EQ(test::waitFor(pushService().push()), (SystemCalendarPushResult {-1, u"登录状态已失效"_s}));
    signIn();
    writeCalendar(u"work"_s, event("w-old", "Ancient", -60));
    // Having nothing in the window is a success with its own message, and no upload is made.
    EXPECT_EQ(test::waitFor(pushService().push(), 30s), (SystemCalendarPushResult {0, u"无可同步日程"_s}));
    EXPECT_TRUE(service->uploads().isEmpty());
    writeCalendar(u"work"_s, event("w-1", "Standup", 2));
    service->answerSysSyncWith({FakeResponse::error(500)});
    EXPECT_EQ(test::waitFor(pushService().push(), 30s), (SystemCalendarPushResult {-1, u"同步接口失败"_s}));
    // A failed upload must leave no mark, or the next pass would count from a sync that never took
    // place.
    EXPECT_FALSE(PreferencesStore::instance().contains(u"nolk.desktop.calendar.last_sync_time.u-1001"_s));
    // When the answer carries a mark of its own, exactly that value is stored under the user's
    // key.
    service->answerSysSyncWith({FakeResponse::envelope(QJsonObject {{u"lastSyncTime"_s, qint64(1766000000000)}})});
    EXPECT_EQ(test::waitFor(pushService().push(), 30s)->code, 0);
    EXPECT_EQ(PreferencesStore::instance().getInt(u"nolk.desktop.calendar.last_sync_time.u-1001"_s), 1766000000000);
}

TEST_F(SystemCalendarPushTest, TriggersDuringAPassQueueOneFollowUp)
{
    signIn();
    writeCalendar(u"work"_s, event("w-1", "Standup", 2));
    service->answerSysSyncWith({FakeResponse::envelope(QJsonObject {})});
    // Held in a variable because the tasks go on after the statement that starts them; a temporary
    // service would be gone by then.
    const SystemCalendarPushService passes = pushService();
    const auto first = test::startTask(passes.push());
    // Already true here, as the first pass begins when its task is started. The next three
    // triggers therefore arrive during a running pass.
    EXPECT_TRUE(SystemCalendarPushService::isRunning());
    const auto second = test::startTask(passes.push());
    const auto third = test::startTask(passes.push());
    const auto fourth = test::startTask(passes.push());
    ASSERT_TRUE(test::waitUntil(
        [&] { return first->has_value() && second->has_value() && third->has_value() && fourth->has_value(); }, 30s));
    // Four triggers give two uploads: the first has its own, and the other three share the
    // follow-up.
    EXPECT_EQ(service->uploads().size(), 2) << "one pass and one follow-up";
    EXPECT_FALSE(SystemCalendarPushService::isRunning());
    // A queued caller gets a proper result too, not an empty one.
    EXPECT_EQ((*second)->code, 0);
    // A request after them starts a pass of its own.
    EXPECT_EQ(test::waitFor(passes.push(), 30s)->code, 0);
    EXPECT_EQ(service->uploads().size(), 3);
}

} // namespace
} // namespace nolk
