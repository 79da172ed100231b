/*
 * Fills the fake gateway with a demo user's meetings: a fixed template table is cycled into dated
 * rows, the rows seed a FakeMeetingService, and the detail, template and share routes are set up
 * from that same service. The service sits in a function-local static, so addMeetingDemoRoutes has
 * to run before addSavedDemoMeeting, which otherwise returns without doing anything. A saved
 * recording goes to the front of the list at once in a processing state; a timer later rewrites
 * its row as completed and sends two push messages.
 */
#include "tests/support/fake_gateway/fake_gateway.h"
#include "tests/support/fake_gateway/fake_gateway_push.h"
#include "tests/support/fake_gateway/meeting/fake_gateway_meeting.h"
#include "tests/support/fake_gateway/meeting/fake_gateway_meeting_detail.h"
#include "tests/support/fake_gateway/meeting/fake_gateway_meeting_share.h"
#include "tests/support/fake_gateway/meeting/fake_gateway_meeting_templates.h"
#include "tests/support/fake_gateway/settings/fake_gateway_message_center.h"

#include <QtCore/QJsonObject>
#include <QtCore/QTimer>

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

// One template for several meetings: fakeDemoMeetings reuses it on each pass through the table and
// varies only length, title, times and status.
struct FakeDemoMeeting {
    QString title;
    // Base length in whole minutes; fakeDemoMeetings adds 0 to 6 minutes and up to 59 seconds.
    int minutes;
    QStringList tags;
    QStringList speakers;
    // Copied to the row as written; only the exact text COMPUTER also gives the row a device name.
    QString deviceType;
    // CALL classifies the meeting as a call, any other text as a meeting.
    QString scene;
};

// Meetings the demo user recorded; cycled over the weeks with a running number.
const QList<FakeDemoMeeting> &fakeDemoMeetingTemplates()
{
    // Built on first use and never deleted, so the returned reference stays valid while other
    // statics are torn down at exit.
    static const auto *const meetings = new QList<FakeDemoMeeting> {
        {u"产品周会"_s, 48, {u"产品"_s, u"排期"_s}, {u"王磊"_s, u"李娜"_s, u"陈晨"_s}, u"COMPUTER"_s, u"MEETING"_s},
        {u"Design review: onboarding"_s,
         62,
         {u"design"_s, u"onboarding"_s},
         {u"Maya Chen"_s, u"Tom Berg"_s},
         u"COMPUTER"_s,
         u"MEETING"_s},
        {u"客户访谈 · 华东区"_s, 35, {u"客户"_s, u"访谈"_s}, {u"张伟"_s, u"客户代表"_s}, u"MOBILE"_s, u"CALL"_s},
        {u"Weekly engineering sync"_s,
         27,
         {u"engineering"_s},
         {u"Ana Lopez"_s, u"Ben Okafor"_s, u"Chris Wu"_s},
         u"COMPUTER"_s,
         u"MEETING"_s},
        {u"季度复盘"_s,
         95,
         {u"复盘"_s, u"OKR"_s},
         {u"王磊"_s, u"赵敏"_s, u"刘洋"_s, u"陈晨"_s},
         u"VOICE_RECORDER"_s,
         u"MEETING"_s},
        {u"1:1 with Maya"_s, 22, {u"1:1"_s}, {u"Maya Chen"_s, u"Demo User"_s}, u"HEADPHONES"_s, u"CALL"_s},
        {u"供应商报价沟通"_s, 18, {u"采购"_s}, {u"李娜"_s, u"供应商"_s}, u"MOBILE"_s, u"CALL"_s},
        {u"Launch readiness"_s,
         54,
         {u"launch"_s, u"marketing"_s},
         {u"Tom Berg"_s, u"Ana Lopez"_s},
         u"RECORDING_CARD"_s,
         u"MEETING"_s},
        {u"招聘面试 · 前端工程师"_s, 41, {u"招聘"_s}, {u"刘洋"_s, u"候选人"_s}, u"COMPUTER"_s, u"CALL"_s},
        {u"Budget planning FY25"_s,
         73,
         {u"finance"_s, u"planning"_s},
         {u"Chris Wu"_s, u"Demo User"_s},
         u"device"_s,
         u"MEETING"_s},
        {u"用户调研分享会"_s,
         66,
         {u"调研"_s, u"用户"_s},
         {u"赵敏"_s, u"王磊"_s, u"李娜"_s},
         u"COMPUTER"_s,
         u"MEETING"_s},
        {u"Partner call: logistics"_s, 31, {u"partners"_s}, {u"Ben Okafor"_s, u"Partner"_s}, u"MOBILE"_s, u"CALL"_s},
    };
    return *meetings;
}

// The processing states the list shows apart from the transcribed ones.
const QStringList &fakeDemoProcessingStates()
{
    // The order matters: the newest demo meetings take the entries from the front, and
    // addSavedDemoMeeting takes the first one for a new recording.
    static const auto *const states
        = new QStringList {u"Transcribing"_s, u"Analyzing"_s, u"Uploading"_s, u"Backfilling"_s};
    return *states;
}

const QStringList &fakeDemoFailedStates()
{
    static const auto *const states
        = new QStringList {u"TranscriptFailed"_s, u"UploadFailed"_s, u"MinutesFailed"_s, u"Failed"_s};
    return *states;
}

} // namespace

QJsonArray fakeDemoMeetings(const QDateTime &now)
{
    constexpr int kCount = 36;
    // Keeps the time arithmetic in 64 bits: the oldest meeting lies 911 hours back, which is
    // 3,279,600,000 ms and too much for a 32-bit int.
    constexpr qint64 kHourMs = 3'600'000;
    const QList<FakeDemoMeeting> &templates = fakeDemoMeetingTemplates();
    QJsonArray meetings;
    for (int i = 0; i < kCount; ++i) {
        const FakeDemoMeeting &meeting = templates.at(i % templates.size());
        // About one meeting a day, going back five weeks.
        const QDateTime start = now.addMSecs(-(qint64(i) * 26 + 1) * kHourMs - (i * 17 % 60) * 60'000);
        // Meeting 0 starts 1 hour ago, meeting 1 starts 27 h 17 min ago and meeting 35 starts 911
        // h 55 min ago. The extra minutes stay below 60, less than the 26-hour step, so the rows
        // come out newest first.
        const qint64 startMs = start.toMSecsSinceEpoch();
        // For i = 8 the template's 41 minutes become 41 + 1 minutes and 104 % 60 = 44 seconds, so
        // 2,564,000 ms.
        const qint64 durationMs = qint64(meeting.minutes + i % 7) * 60'000 + (i * 13 % 60) * 1000;
        QString status = u"Completed"_s;
        int summaryStatus = 1;
        // The three newest meetings are still processing: Transcribing, Analyzing and Uploading,
        // in that order.
        if (i < 3) {
            status = fakeDemoProcessingStates().at(i % fakeDemoProcessingStates().size());
            summaryStatus = 0;
        } else if (i % 9 == 4) {
            // Reached for i = 4, 13, 22 and 31, where i / 9 is 0, 1, 2 and 3, so each failed state
            // appears exactly once.
            status = fakeDemoFailedStates().at((i / 9) % fakeDemoFailedStates().size());
            summaryStatus = 0;
        }
        // Speaker ids belong to one meeting: spk-0-0 and spk-12-0 carry the same name, because
        // both meetings come from the first template.
        QJsonArray speakers;
        for (int s = 0; s < meeting.speakers.size(); ++s)
            speakers.append(QJsonObject {{u"speakerId"_s, u"spk-%1-%2"_s.arg(i).arg(s)},
                                         {u"speakerName"_s, meeting.speakers.at(s)}});
        // With 12 templates, titles repeat from i = 12 on and get the number of the pass: i = 12
        // ends in #2 and i = 35 in #3.
        const QString title = i >= templates.size()
            ? meeting.title + u" #"_s + QString::number(i / templates.size() + 1)
            : meeting.title;
        // The id counts from one and is padded to three digits, demo-meeting-001 to
        // demo-meeting-036, and ossUrl is built from the same number. The uploading row alone has
        // an endTime of 0, though its totalDuration is filled in.
        meetings.append(QJsonObject {
            {u"meetingId"_s, u"demo-meeting-%1"_s.arg(i + 1, 3, 10, QLatin1Char('0'))},
            {u"userId"_s, u"u-1001"_s},
            {u"title"_s, title},
            {u"startTime"_s, startMs},
            {u"endTime"_s, status == u"Uploading"_s ? 0 : startMs + durationMs},
            {u"totalDuration"_s, durationMs},
            {u"summaryStatus"_s, summaryStatus},
            {u"createdAt"_s, start.toString(u"yyyy-MM-dd HH:mm:ss"_s)},
            {u"summary"_s,
             summaryStatus == 1 ? u"要点与待办已整理 · Key points and action items captured."_s : QString()},
            {u"status"_s, status},
            {u"topicTags"_s, QJsonArray::fromStringList(meeting.tags)},
            {u"classification"_s, meeting.scene == u"CALL"_s ? u"call"_s : u"meeting"_s},
            {u"recordingDeviceType"_s, meeting.deviceType},
            {u"recordingDeviceName"_s, meeting.deviceType == u"COMPUTER"_s ? u"MacBook Pro"_s : QString()},
            {u"recordingScene"_s, meeting.scene},
            {u"ossUrl"_s, u"meetings/demo-meeting-%1.pcm"_s.arg(i + 1, 3, 10, QLatin1Char('0'))},
            {u"speakers"_s, speakers},
        });
    }
    return meetings;
}

namespace {
// The routes keep the demo's meetings for as long as the gateway runs.
std::shared_ptr<FakeMeetingService> &demoMeetingService()
{
    // The shared pointer itself is never deleted, so the service is not destroyed during static
    // teardown. It is empty until addMeetingDemoRoutes assigns it, which is why its later users
    // test it first.
    static std::shared_ptr<FakeMeetingService> *const demo = new std::shared_ptr<FakeMeetingService>;
    return *demo;
}
} // namespace

void addMeetingDemoRoutes(FakeGateway &gateway)
{
    // Comes first because the calls below are handed this service or read its meetings. The routes
    // made by install hold it weakly, so a strong reference has to be kept here.
    demoMeetingService() = FakeMeetingService::install(gateway, fakeDemoMeetings(QDateTime::currentDateTime()));
    addMeetingDetailDemoRoutes(gateway, demoMeetingService());
    addMeetingTemplateDemoRoutes(gateway, demoMeetingService());
    // Collected once, so recordings added later by addSavedDemoMeeting are not in this list.
    QStringList meetingIds;
    for (const QJsonValue &item : demoMeetingService()->items())
        meetingIds.append(item.toObject().value(u"meetingId"_s).toString());
    // Kept for as long as the gateway runs, as the meetings are.
    static std::shared_ptr<FakeMeetingShareService> *const sharing = new std::shared_ptr<FakeMeetingShareService>;
    *sharing = FakeMeetingShareService::install(gateway, meetingIds);
}

namespace {

// A few seconds after a save the demo meeting's minutes are done: the list
// answers it completed, and the push stream says so with a message to read.
void completeSavedDemoMeetingLater(const QString &meetingId)
{
    // Needs an event loop running in the calling thread. The id is captured by value because the
    // caller has returned by the time the timer fires, and the service is looked up only then.
    QTimer::singleShot(std::chrono::seconds(6), [meetingId] {
        const std::shared_ptr<FakeMeetingService> &service = demoMeetingService();
        if (!service)
            return;
        // A copy, since items() gives read-only access; the changes reach the service through
        // setItems below. If the meeting was deleted in the meantime, nothing matches and it does
        // not come back.
        QJsonArray items = service->items();
        for (qsizetype i = 0; i < items.size(); ++i) {
            QJsonObject item = items.at(i).toObject();
            if (item.value(u"meetingId"_s).toString() != meetingId)
                continue;
            item.insert(u"status"_s, u"completed"_s);
            item.insert(u"summaryStatus"_s, 1);
            items.replace(i, item);
        }
        // Without a count, this also puts the list's total back to the number of matching
        // meetings.
        service->setItems(items);
        const std::shared_ptr<FakePushStream> &push = demoPushStream();
        if (!push)
            return;
        // One stamp is shared by the ids of the status push, the stored message and the message
        // push, so the three can be matched.
        const QString stamp = QString::number(QDateTime::currentMSecsSinceEpoch());
        push->push(QJsonObject {{u"messageId"_s, QString(u"push-meeting-"_s + stamp)},
                                {u"action"_s, u"action.meeting.status"_s},
                                {u"params"_s,
                                 QJsonObject {{u"meetingId"_s, meetingId},
                                              {u"pipelineStatus"_s, u"completed"_s},
                                              {u"summaryStatus"_s, 1}}}});
        // The message is in the list before its push, as the server stores it first.
        const QString messageId = u"msg-"_s + stamp;
        const QString created = QDateTime::currentDateTime().toString(u"yyyy-MM-dd HH:mm:ss"_s);
        QJsonObject message = fakeMessageCenterItem(
            messageId, u"meeting"_s, u"Your minutes are ready"_s,
            u"The minutes, transcript and action items of your recording are ready."_s, created);
        message.insert(u"relatedId"_s, meetingId);
        message.insert(u"landingPage"_s, QString(u"/meeting/detail/"_s + meetingId));
        // Stands when there is no message center: the new message is then the only one to count.
        // Otherwise the count is asked for after the message has been prepended.
        int unread = 1;
        if (const std::shared_ptr<FakeMessageCenterService> messages = demoMessageCenterService()) {
            messages->messages().prepend(message);
            unread = messages->unreadInList();
        }
        // Added after the message was stored, so the pushed copy alone carries the total.
        message.insert(u"totalUnread"_s, unread);
        push->push(QJsonObject {{u"messageId"_s, QString(u"push-message-"_s + stamp)},
                                {u"action"_s, u"action.web.message"_s},
                                {u"params"_s, QJsonObject {{u"action"_s, u"message"_s}, {u"data"_s, message}}}});
    });
}

} // namespace

// Takes the moment of the call as the end and counts back to the start: 90,000 ms saved at
// 10:00:00 gives a start of 09:58:30.
void addSavedDemoMeeting(const QString &meetingId, qint64 durationMs)
{
    const std::shared_ptr<FakeMeetingService> &service = demoMeetingService();
    if (!service)
        return;
    const QDateTime now = QDateTime::currentDateTime();
    const qint64 endMs = now.toMSecsSinceEpoch();
    // The new row opens the array and the loop below appends the older ones behind it, which keeps
    // the newest meeting first.
    QJsonArray items {QJsonObject {
        {u"meetingId"_s, meetingId},
        {u"userId"_s, u"u-1001"_s},
        {u"title"_s, u"New recording"_s},
        {u"startTime"_s, endMs - durationMs},
        {u"endTime"_s, endMs},
        {u"totalDuration"_s, durationMs},
        {u"summaryStatus"_s, 0},
        {u"createdAt"_s, now.addMSecs(-durationMs).toString(u"yyyy-MM-dd HH:mm:ss"_s)},
        {u"status"_s, fakeDemoProcessingStates().constFirst()},
        {u"topicTags"_s, QJsonArray()},
        {u"classification"_s, u"meeting"_s},
        {u"recordingDeviceType"_s, u"COMPUTER"_s},
        {u"recordingDeviceName"_s, u"MacBook Pro"_s},
        {u"recordingScene"_s, u"MEETING"_s},
        {u"speakers"_s, QJsonArray()},
    }};
    // The demo session names every recording alike: a second save replaces the first.
    for (const QJsonValue &item : service->items())
        if (item.toObject().value(u"meetingId"_s).toString() != meetingId)
            items.append(item);
    // The row has to be in the service before the timer fires, because the completion finds it
    // there by its id.
    service->setItems(items);
    completeSavedDemoMeetingLater(meetingId);
}

} // namespace nolk::test
