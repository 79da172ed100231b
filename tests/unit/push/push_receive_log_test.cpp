/*
 * Checks the text that push logging produces: the short hint with action and meeting, the complete
 * log lines, and payload text with credentials taken out. Payloads go in as variants, because they
 * may be a map, JSON text, unreadable text or null. The last test covers the shared debug object,
 * which remembers the latest source and signals each record.
 */
#include "app/services/push/push_receive_log.h"
#include "tests/support/log_capture.h"

#include <QtTest/QSignalSpy>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

struct HintCase {
    const char *name;
    QVariant payload;
    const char *hint;
};

// Action and meeting are looked up separately. In the second row the outer action is used, but the
// outer params are null, so the meeting still comes from `extra`: "action=outer meetingId=m1". A
// nested `payload` goes before the outer fields, a numeric id 7 is written as text, and a part
// that is not found is left out together with its label.
TEST(PushReceiveLogTest, HintReadsActionAndMeeting)
{
    const QVariantMap extraParams {{u"meetingId"_s, u"m1"_s}};
    const HintCase cases[] = {
        {"extra text",
         QVariantMap {{u"extra"_s, uR"({"action":"action.meeting.status","params":{"meetingId":"m1"}})"_s}},
         "action=action.meeting.status meetingId=m1"},
        {"outer action wins over extra",
         QVariantMap {{u"action"_s, u"outer"_s},
                      {u"params"_s, QVariant()},
                      {u"extra"_s, QVariantMap {{u"action"_s, u"inner"_s}, {u"params"_s, extraParams}}}},
         "action=outer meetingId=m1"},
        {"outer params win over extra",
         QVariantMap {{u"params"_s, uR"({"meetingId":"m2"})"_s},
                      {u"extra"_s, QVariantMap {{u"params"_s, extraParams}}}},
         "meetingId=m2"},
        {"payload text inside", QVariantMap {{u"payload"_s, uR"({"action":"action.cloud.capacity"})"_s}},
         "action=action.cloud.capacity"},
        {"payload map inside", QVariantMap {{u"payload"_s, QVariantMap {{u"action"_s, u"a"_s}}}, {u"action"_s, u"b"_s}},
         "action=a"},
        {"json text of the whole", QVariant(uR"({"action":"x","params":{"meetingId":7}})"_s), "action=x meetingId=7"},
        {"not json", QVariant(u"{oops"_s), ""},
        {"null", QVariant(), ""},
        {"a list", QVariant(QVariantList {1, 2}), ""},
    };
    for (const HintCase &c : cases)
        EXPECT_EQ(PushReceiveLog::debugHint(c.payload), QString::fromUtf8(c.hint)) << c.name;
}

TEST(PushReceiveLogTest, SystemLineAndErrorsAreWrittenToTheLog)
{
    // The capture must exist before the first call. The lines are compared as one whole list, so
    // an extra line or a changed order fails too.
    test::ScopedLogCapture log;
    PushReceiveLog::systemNotification(
        true,
        QVariantMap {{u"action"_s, u"action.meeting.status"_s}, {u"params"_s, QVariantMap {{u"meetingId"_s, u"m1"_s}}}},
        u"open"_s);
    PushReceiveLog::systemNotification(false, QVariant(u"{oops"_s), u"pushReceived"_s);
    PushReceiveLog::systemNotification(false, QVariant(), u"pushReceived"_s);
    PushReceiveLog::error(u"sse stream error: timeout"_s);
    // `QVariantMap` keeps its keys sorted, which makes the JSON in the first line stable. Text
    // that is not JSON appears unchanged and without a hint. The parentheses around the list keep
    // the macro from splitting it at its commas.
    EXPECT_EQ(
        log.lines(),
        (QStringList {
            uR"([PushReceive][system] channel=apns source=open openFromNotification=true action=action.meeting.status meetingId=m1 payload={"action":"action.meeting.status","params":{"meetingId":"m1"}})"_s,
            u"[PushReceive][system] channel=apns source=pushReceived openFromNotification=false payload={oops"_s,
            u"[PushReceive][system] channel=apns source=pushReceived openFromNotification=false payload=null"_s,
            u"[PushReceive][error] sse stream error: timeout"_s,
        }));
}

TEST(PushReceiveLogTest, PayloadsAreLoggedWithoutCredentials)
{
    // Credentials sit at three depths: at the top, in a nested map, and in a map inside a list.
    // Each value contains "secret", so one search covers them all, while the neighbouring `action`
    // and `id` must survive.
    const QVariantMap payload {
        {u"action"_s, u"a"_s},
        {u"deviceToken"_s, u"secret-1"_s},
        {u"headers"_s, QVariantMap {{u"X-User-Token"_s, u"secret-2"_s}}},
        {u"params"_s, QVariantList {QVariantMap {{u"Authorization"_s, u"Bearer secret-3"_s}, {u"id"_s, 4}}}},
    };
    const QString text = PushReceiveLog::payloadText(payload);
    EXPECT_FALSE(text.contains(u"secret"_s)) << text.toStdString();
    EXPECT_TRUE(text.contains(uR"("action":"a")"_s)) << text.toStdString();
    EXPECT_TRUE(text.contains(uR"("id":4)"_s)) << text.toStdString();

    const QString asText = PushReceiveLog::payloadText(QVariant(uR"({"token":"secret-4","a":1})"_s));
    EXPECT_FALSE(asText.contains(u"secret"_s)) << asText.toStdString();
    // The blank after the colon would vanish if the text were parsed and written again in compact
    // form, so equality shows that it is passed through.
    const QString plain = uR"({"a": 1})"_s;
    EXPECT_EQ(PushReceiveLog::payloadText(QVariant(plain)), plain) << "a text without credentials is kept as it is";
}

TEST(PushReceiveLogTest, SidebarDebugKeepsTheLastSource)
{
    SystemPushSidebarDebug &debug = SystemPushSidebarDebug::instance();
    QSignalSpy changed(&debug, &SystemPushSidebarDebug::changed);
    // Holds only while nothing in this process has recorded a source yet, because the object is
    // shared.
    EXPECT_FALSE(debug.source());
    debug.record(QVariantMap {{u"a"_s, 1}}, u"open"_s);
    // A null payload counts as a record like any other: it replaces the source and raises the
    // signal, which makes two.
    debug.record(QVariant(), u"pushReceived"_s);
    EXPECT_EQ(debug.source(), u"pushReceived"_s);
    EXPECT_EQ(changed.count(), 2);
}

} // namespace
} // namespace nolk
