/*
 * Feeds JSON frames to the silent push dispatcher and checks the events that come out on a bus. A
 * table covers how the action, the type, the silent flag and the opened flag together choose an
 * event's kind, action, params and landing page; the other tests cover message items, repeated
 * ids, the bound on remembered ids and unreadable text. The dispatcher remembers message ids
 * between calls, so the order of frames within a test matters. The last test goes through the
 * process-wide dispatcher and bus instead of the fixture's own.
 */
#include "app/services/push/silent_push_dispatcher.h"
#include "tests/support/log_capture.h"

#include <QtCore/QJsonDocument>

#include <gtest/gtest.h>

#include <vector>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

// Text that does not parse to a JSON object gives an empty object, so a typo in an expected value
// shows up as a mismatch with {} and not as a parse error.
QJsonObject json(const char *text)
{
    return QJsonDocument::fromJson(text).object();
}

// Every event the dispatcher publishes on a bus of the test's own.
class DispatcherFixture : public ::testing::Test {
protected:
    DispatcherFixture()
        : dispatcher(bus)
    {
        // Clears arrive as an empty optional and are left out, so the size of published counts
        // events alone.
        bus.addListener([this](const std::optional<SilentPushEvent> &event) {
            if (event)
                published.push_back(*event);
        });
    }

    // Members are built in this order, and the dispatcher takes the bus in its constructor, so the
    // bus has to stay above it.
    SilentPushBus bus;
    SilentPushDispatcher dispatcher;
    std::vector<SilentPushEvent> published;
};

struct FrameCase {
    const char *name;
    const char *payload;
    bool opened;
    const char *kind;
    const char *action;
    const char *params; // the event's params; nullptr: the payload's "params"
    const char *landing = "";
};

TEST_F(DispatcherFixture, FramesGiveTheirEvents)
{
    // Typed rows drop the action's prefix: action.calendar.sync gives kind focus with action sync,
    // while a prefix with nothing after it is kept whole. Without an action the kind supplies one,
    // such as status for meeting, upsert for focus and file_upsert for cloud. Types match in any
    // letter case. Several rows differ in one input to show which rule wins: MEETING with
    // custom.thing is raw, becomes navigate when opened, and becomes meeting when silent is true.
    const FrameCase cases[] = {
        // The typed protocol, one row each.
        {"meeting", R"({"action":"action.meeting.status","params":{"meetingId":"m1"}})", false, "meeting", "status",
         nullptr},
        {"meeting after the prefix", R"({"action":"action.meeting.hotword_extract","params":{"meetingId":"m1"}})",
         false, "meeting", "hotword_extract", nullptr},
        {"meeting prefix alone", R"({"action":"action.meeting.","params":{"a":1}})", false, "meeting",
         "action.meeting.", nullptr},
        {"meeting by silent type, no action", R"({"type":"meeting","silent":true,"params":{"a":1}})", false, "meeting",
         "status", nullptr},
        {"conversation", R"({"action":"action.conversation.updated","params":{"reason":"ai_done"}})", false,
         "conversation", "updated", nullptr},
        {"conversation by silent type", R"({"type":"CONVERSATION","silent":true,"params":{"a":1}})", false,
         "conversation", "updated", nullptr},
        {"connector", R"({"action":"action.connector.status","params":{"appCode":"zoom"}})", false, "connector",
         "status", nullptr},
        {"calendar", R"({"action":"action.calendar.sync","params":{"provider":"google"}})", false, "focus", "sync",
         nullptr},
        {"focus by type alone", R"({"type":"Focus","params":{"scheduleId":"s1"}})", false, "focus", "upsert", nullptr},
        {"calendar by type with another action", R"({"type":"CALENDAR","action":"x.y","params":{"a":1}})", false,
         "focus", "x.y", nullptr},
        {"cloud", R"({"action":"action.cloud.file_deleted","params":{"groupId":"g"}})", false, "cloud", "file_deleted",
         nullptr},
        {"cloud by type", R"({"type":"cloud","params":{"groupId":"g"}})", false, "cloud", "file_upsert", nullptr},
        {"subscription", R"({"action":"action.subscription.credit_topup","params":{"totalPoints":5}})", false,
         "subscription", "credit_topup", nullptr},
        {"settings with silent", R"({"type":"SETTINGS","silent":true,"params":{"a":1}})", false, "settings", "unknown",
         nullptr},
        {"settings action with silent",
         R"({"type":"SETTING","silent":true,"action":"action.settings.hotword_automaticExtract","params":{"a":1}})",
         false, "settings", "hotword_automaticExtract", nullptr},
        {"silent of an unknown type", R"({"type":"WEATHER","silent":true,"params":{"a":1}})", false, "raw", "WEATHER",
         nullptr},
        // Typed without params reads the whole payload.
        {"typed without params", R"({"action":"action.cloud.capacity","usedBytes":9})", false, "cloud", "capacity",
         R"({"action":"action.cloud.capacity","usedBytes":9})"},
        // Params as an object and as JSON text give the same event.
        {"params as text", R"({"action":"action.meeting.deleted","params":"{\"meetingId\":\"m2\"}"})", false, "meeting",
         "deleted", R"({"meetingId":"m2"})"},
        // A type that needs "silent" goes on to the other rules without it.
        {"meeting type without silent", R"({"type":"MEETING","action":"custom.thing","params":{"a":1}})", false, "raw",
         "custom.thing", nullptr},
        {"meeting type without silent, opened", R"({"type":"MEETING","action":"custom.thing","params":{"a":1}})", true,
         "navigate", "custom.thing", nullptr},
        {"meeting type with silent", R"({"type":"MEETING","silent":true,"action":"custom.thing","params":{"a":1}})",
         false, "meeting", "custom.thing", nullptr},
        {"settings not opened, no silent", R"({"action":"action.settings.hotword_automaticExtract","params":{"a":1}})",
         false, "raw", "action.settings.hotword_automaticExtract", nullptr},
        {"settings not opened with a landing",
         R"({"action":"action.settings.hotword_automaticExtract","params":{"landingPage":"/calendar"}})", false,
         "navigate", "action.settings.hotword_automaticExtract", nullptr, "/calendar"},
        // Web messages.
        {"task", R"({"action":"action.web.message","params":{"action":"task","data":{"count":"3"}}})", false, "task",
         "task", R"({"count":"3"})"},
        {"knowledge", R"({"action":"action.web.message","params":{"action":"knowledge","data":"{\"k\":1}"}})", false,
         "knowledge", "knowledge", R"({"k":1})"},
        {"user config", R"({"params":{"action":"userConfigUpdate","data":{"lang":"en"}}})", false, "userConfigUpdate",
         "userConfigUpdate", R"({"lang":"en"})"},
        {"headphone", R"({"action":"action.web.message","params":{"action":"headphone.pair","data":{"d":1}}})", false,
         "raw", "headphone.pair", R"({"d":1})"},
        {"message without data", R"({"action":"action.web.message","params":{"messageId":"n1","title":"Hi"}})", false,
         "message", "message", R"({"messageId":"n1","title":"Hi"})"},
        {"web message with empty params", R"({"action":"action.web.message","params":{},"k":2})", false, "message",
         "action.web.message", R"({"action":"action.web.message","params":{},"k":2})"},
        {"navigation not opened", R"({"action":"action.web.navigation","params":{"route":{"desktop":"/chat/c1"}}})",
         false, "message", "message", R"({"route":{"desktop":"/chat/c1"}})"},
        // Opened notifications.
        {"opened navigation", R"({"action":"action.web.navigation","params":{"route":{"desktop":"/chat/c9"}}})", true,
         "navigate", "action.web.navigation",
         R"({"route":{"desktop":"/chat/c9"},"openHotwordExtract":false,"conversationId":"c9"})", "/chat/c9"},
        {"opened navigation without a target", R"({"action":"action.web.navigation","params":{"route":"/nowhere"}})",
         true, "message", "message", R"({"route":"/nowhere"})"},
        {"opened hotword extraction",
         R"({"action":"action.meeting.hotword_extractComplete","params":{"meetingId":"m5"}})", true, "navigate",
         "action.meeting.hotword_extractComplete", R"({"meetingId":"m5","openHotwordExtract":true})",
         "/meeting/detail/m5"},
        {"hotword extraction not opened",
         R"({"action":"action.meeting.hotword_extractComplete","params":{"meetingId":"m5"}})", false, "meeting",
         "hotword_extractComplete", nullptr},
        {"opened hotword settings", R"({"action":"action.settings.hotword_automaticExtract"})", true, "navigate",
         "action.settings.hotword_automaticExtract", R"({"openHotwordExtract":false})",
         "/settings/transcription/add-terms"},
        {"opened unknown action", R"({"action":"promo.summer","params":{"x":1}})", true, "navigate", "promo.summer",
         nullptr},
        {"unknown action with a top-level landing", R"({"action":"promo.summer","landingPage":" /meeting/m3 "})", false,
         "navigate", "promo.summer", "{}", "/meeting/m3"},
        {"unknown action", R"({"action":"promo.summer","params":"not json"})", false, "raw", "promo.summer", "{}"},
    };
    for (const FrameCase &c : cases) {
        // One dispatcher serves the whole table, so its remembered ids carry over from row to row.
        // Just one row has a message id, n1; a later row that reused it without being opened would
        // publish nothing and fail the size check below.
        published.clear();
        dispatcher.dispatchMessageData(QString::fromUtf8(c.payload), u"sse"_s, c.opened);
        // The assertion has to end the test here, because front() on an empty vector is undefined.
        // The rows after a failing one are therefore not run.
        ASSERT_EQ(published.size(), 1u) << c.name;
        const SilentPushEvent &event = published.front();
        EXPECT_EQ(event.kind, QString::fromUtf8(c.kind)) << c.name;
        EXPECT_EQ(event.action, QString::fromUtf8(c.action)) << c.name;
        // toObject() gives {} when the payload's params are missing or are text, so nullptr fits
        // only rows whose params are a JSON object passed on unchanged. The row with params as
        // text has to spell out {"meetingId":"m2"} for this reason.
        const QJsonObject expected = c.params ? json(c.params) : json(c.payload).value(u"params"_s).toObject();
        EXPECT_EQ(event.params, expected) << c.name;
        // Qt treats a null and an empty QString as equal, so a row without a landing passes
        // whether the page was left unset or set to an empty text.
        EXPECT_EQ(event.landingPage, QString::fromUtf8(c.landing)) << c.name;
        // A navigate event counts as opened even when the caller passed false: the /calendar
        // landing row is dispatched unopened and still expects true here.
        EXPECT_EQ(event.openFromNotification, c.opened || event.kind == u"navigate"_s) << c.name;
    }
}

TEST_F(DispatcherFixture, WebMessageCarriesItsItemCountAndLanding)
{
    // The item's fields sit one level down, in params.data. The count is a fraction on purpose:
    // 4.9 is cut to 4, not rounded to 5.
    dispatcher.dispatchPayload(json(R"({"action":"action.web.message","params":{"data":{
        "messageId":"n7","type":"meeting","title":"Ready","landingPage":"/meeting/detail/m7","totalUnread":4.9}}})"),
                               u"apns"_s);
    ASSERT_EQ(published.size(), 1u);
    // This reference points into published, which may reallocate on the next dispatch, so message
    // is read to the end before the second payload is sent. The same holds for bare below.
    const SilentPushEvent &message = published.back();
    EXPECT_EQ(message.kind, u"message"_s);
    EXPECT_EQ(message.totalUnread, 4);
    ASSERT_TRUE(message.item);
    EXPECT_EQ(message.item->messageId, u"n7"_s);
    EXPECT_EQ(message.item->title, u"Ready"_s);
    EXPECT_EQ(message.landingPage, u"/meeting/detail/m7"_s);
    EXPECT_TRUE(message.params.contains(u"totalUnread"_s)) << "the params keep what the item leaves out";

    dispatcher.dispatchPayload(json(R"({"params":{"data":{"landingPage":"/calendar","totalUnread":"x"}}})"), u"sse"_s);
    const SilentPushEvent &bare = published.back();
    EXPECT_FALSE(bare.item) << "no message id, no item";
    // A count sent as the text x is not a number and leaves the field empty, which keeps it apart
    // from a real count of 0.
    EXPECT_FALSE(bare.totalUnread);
    EXPECT_EQ(bare.landingPage, u"/calendar"_s);

    // There is no top-level action here; the action inside params is enough to make this a task
    // event, and its count of 7.8 is cut to 7.
    dispatcher.dispatchPayload(json(R"({"params":{"action":"task","data":{"count":7.8}}})"), u"sse"_s);
    EXPECT_EQ(published.back().taskCount, 7);
}

TEST_F(DispatcherFixture, RepeatsAreDroppedUnlessOpened)
{
    const QString frame = uR"({"messageId":"id-1","action":"action.meeting.status","params":{}})"_s;
    dispatcher.dispatchMessageData(frame, u"sse"_s);
    dispatcher.dispatchMessageData(frame, u"apns"_s);
    EXPECT_EQ(published.size(), 1u) << "one delivery on both channels publishes once";
    // Same frame and same id as before: the opened flag alone lets it through, so a tap on a
    // notification still acts after the stream has delivered the message.
    dispatcher.dispatchMessageData(frame, u"apns"_s, true);
    EXPECT_EQ(published.size(), 2u) << "an opened notification is published again";

    // The id may sit in the params or their data, as an object or a text.
    dispatcher.dispatchMessageData(uR"({"params":"{\"messageId\":\"id-2\"}"})"_s, u"sse"_s);
    // Ids are trimmed before they are compared, so this one repeats the id-2 that the line above
    // sent inside a JSON text.
    dispatcher.dispatchMessageData(uR"({"params":{"messageId":" id-2 "}})"_s, u"sse"_s);
    dispatcher.dispatchMessageData(uR"({"params":{"data":{"messageId":"id-3"}}})"_s, u"sse"_s);
    dispatcher.dispatchMessageData(uR"({"params":{"data":"{\"messageId\":\"id-3\"}"}})"_s, u"sse"_s);
    // Two events were there before; id-2 and id-3 add one each, although both were sent twice in
    // different forms.
    EXPECT_EQ(published.size(), 4u);

    // Without an id nothing is de-duplicated.
    dispatcher.dispatchMessageData(uR"({"action":"x"})"_s, u"sse"_s);
    dispatcher.dispatchMessageData(uR"({"action":"x"})"_s, u"sse"_s);
    EXPECT_EQ(published.size(), 6u);

    dispatcher.clear();
    EXPECT_EQ(dispatcher.seenCount(), 0);
    // This id was published at the start of the test and dropped on its second arrival, so its
    // return shows that clear() emptied the memory and not just the counter.
    dispatcher.dispatchMessageData(frame, u"sse"_s);
    EXPECT_EQ(published.size(), 7u) << "stopping the stream forgets the ids";
}

TEST_F(DispatcherFixture, SeenIdsAreBoundedOldestFirst)
{
    const auto send = [this](int n) {
        dispatcher.dispatchPayload(QJsonObject {{u"messageId"_s, QString(u"m"_s + QString::number(n))}}, u"sse"_s);
    };
    // The loop sends 201 different ids, m0 to m200, and all are published. The bound then holds m1
    // to m200, with m0 pushed out by the last one, which the two sends below confirm from either
    // side of the edge.
    for (int n = 0; n <= 200; ++n)
        send(n);
    EXPECT_EQ(published.size(), 201u);
    EXPECT_EQ(dispatcher.seenCount(), SilentPushDispatcher::kMaxSeenIds);
    send(1);
    EXPECT_EQ(published.size(), 201u) << "the second id is still remembered";
    send(0);
    EXPECT_EQ(published.size(), 202u) << "the first id was forgotten after 201 others";
    // Remembering m0 again pushes out another id, so the count stays at the bound instead of
    // growing past it.
    EXPECT_EQ(dispatcher.seenCount(), SilentPushDispatcher::kMaxSeenIds);
}

TEST_F(DispatcherFixture, UnreadableFramesAreLoggedAndDropped)
{
    // The capture has to exist before the first dispatch, or the line it is meant to catch would
    // be missed.
    test::ScopedLogCapture log;
    dispatcher.dispatchMessageData(u"{not json"_s, u"sse"_s);
    dispatcher.dispatchMessageData(u"   "_s, u"sse"_s);
    dispatcher.dispatchMessageData(u"[1,2]"_s, u"sse"_s);
    dispatcher.dispatchMessageData(u"\"text\""_s, u"sse"_s);
    EXPECT_TRUE(published.empty());
    const QStringList lines = log.lines();
    // None of the four frames publishes, but exactly one may log this line; the others are dropped
    // without it. On a mismatch the whole log is printed.
    ASSERT_EQ(lines.filter(u"[PushReceive][error] parse failed: "_s).size(), 1) << lines.join(u'\n').toStdString();
}

TEST(SilentPushDispatcherInstanceTest, PublishesOnTheProcessBus)
{
    SilentPushBus &bus = SilentPushBus::instance();
    // The bus is shared by the whole process and other tests may have published on it, so the
    // version is compared with its value before the call and not with 1. The frame carries no
    // message id, so ids remembered earlier cannot cause it to be dropped.
    const quint64 before = bus.version();
    SilentPushDispatcher::instance().dispatchMessageData(uR"({"action":"action.focus.upsert"})"_s, u"sse"_s);
    EXPECT_EQ(bus.version(), before + 1);
    ASSERT_TRUE(bus.lastEvent());
    EXPECT_EQ(bus.lastEvent()->kind, u"focus"_s);
}

} // namespace
} // namespace nolk
