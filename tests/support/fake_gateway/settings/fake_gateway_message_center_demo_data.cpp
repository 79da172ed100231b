/*
 * Builds a fixed sequence of demo notifications, dated backwards from a given time, and serves it
 * on the demo gateway. addMessageCenterDemoRoutes installs the message service with that list,
 * stores it in a slot shared by the whole process, and adds a POST route that turns the newest
 * messages unread again. demoMessageCenterService reads the same slot, so it returns null until
 * the routes have been added.
 */
#include "tests/support/fake_gateway/fake_gateway.h"
#include "tests/support/fake_gateway/settings/fake_gateway_message_center.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

// The title and body may hold %1, which stands for the meeting's title; texts without it are used
// as they are.
struct MessageCenterDemoKind {
    QString type;
    QString title;
    QString body;
};

QList<MessageCenterDemoKind> messageCenterDemoKinds()
{
    return {
        {u"meeting"_s, u"Minutes ready: %1"_s,
         u"The minutes, transcript and action items of \"%1\" are ready to read."_s},
        {u"translation"_s, u"Translation finished"_s, u"The Spanish translation of \"%1\" is ready."_s},
        {u"system"_s, u"Storage almost full"_s, u"Your cloud storage is 85% full. Free some space or upgrade."_s},
        {u"meeting"_s, u"Recording uploaded: %1"_s, u"\"%1\" was uploaded and is being transcribed."_s},
        {u"task"_s, u"Task due today"_s, u"Send the follow-up notes of \"%1\" to the team."_s},
        {u"system"_s, u"New sign-in"_s, {}},
    };
}

QStringList messageCenterDemoMeetings()
{
    return {u"Weekly product sync"_s, u"Design review"_s,        u"Customer interview: Acme"_s,
            u"Quarterly planning"_s,  u"Hiring panel"_s,         u"Sprint retrospective"_s,
            u"Budget check-in"_s,     u"Launch go/no-go"_s,      u"One-on-one with Mia"_s,
            u"Research readout"_s,    u"Marketing brainstorm"_s, u"Support escalation"_s};
}

} // namespace

QJsonArray fakeMessageCenterDemoMessages(const QDateTime &now)
{
    const QList<MessageCenterDemoKind> kinds = messageCenterDemoKinds();
    const QStringList meetings = messageCenterDemoMeetings();
    QJsonArray messages;
    // 72 messages, newest first, about 9 a day over eight days; the newest five unread.
    for (int i = 0; i < 72; ++i) {
        // Each step goes back two hours and the extra shift is at most 28 minutes, so the list
        // stays newest first. Message 0 is 17 minutes old, message 4 is 8 h 45 min old, message 5
        // is 10 h 17 min old.
        const QDateTime at = now.addSecs(-qint64(i) * 2 * 3600 - 17 * 60 - (i % 5) * 7 * 60);
        const MessageCenterDemoKind &kind = kinds.at(i % kinds.size());
        const QString meeting = meetings.at(i % meetings.size());
        const QString created = at.toString(u"yyyy-MM-dd HH:mm:ss"_s);
        const QString readAt = i < 5 ? QString() : at.addSecs(600).toString(u"yyyy-MM-dd HH:mm:ss"_s);
        // Ids count down while age goes up: i = 0 gives demo-msg-072 and i = 71 gives
        // demo-msg-001. QString::arg() warns when the text has no place marker, hence the checks
        // for %1.
        QJsonObject message
            = fakeMessageCenterItem(u"demo-msg-%1"_s.arg(72 - i, 3, 10, QLatin1Char('0')), kind.type,
                                    kind.title.contains(u"%1"_s) ? kind.title.arg(meeting) : kind.title,
                                    kind.body.contains(u"%1"_s) ? kind.body.arg(meeting) : kind.body, created, readAt);
        // A system notice leads to the message center itself.
        if (kind.type == u"system"_s && kind.body.isEmpty())
            message.insert(u"landingPage"_s, u"/messages"_s);
        if (kind.type == u"meeting"_s) {
            // The number is the meeting's place in the list plus one, so the same title keeps the
            // same id: i = 3 and i = 15 both give demo-meeting-4.
            message.insert(u"relatedId"_s, u"demo-meeting-%1"_s.arg(i % meetings.size() + 1));
            message.insert(u"relatedTitle"_s, meeting);
        }
        messages.append(message);
    }
    return messages;
}

// Returned by reference so that one function can assign the slot and another read it. The slot
// shares ownership until a later assignment replaces it.
std::shared_ptr<FakeMessageCenterService> &demoMessageCenterSlot()
{
    static std::shared_ptr<FakeMessageCenterService> service;
    return service;
}

std::shared_ptr<FakeMessageCenterService> demoMessageCenterService()
{
    return demoMessageCenterSlot();
}

void addMessageCenterDemoRoutes(FakeGateway &gateway)
{
    const std::shared_ptr<FakeMessageCenterService> service
        = FakeMessageCenterService::install(gateway, fakeMessageCenterDemoMessages(QDateTime::currentDateTime()));
    demoMessageCenterSlot() = service;
    service->setMeetingUnreadCount(2);
    // For a walk through the page: the newest five unread again, as when they arrived.
    gateway.route("POST", FakeMessageCenterService::kDemoUnreadPath.toString(), [service](const RecordedRequest &) {
        QJsonArray &messages = service->messages();
        for (qsizetype i = 0; i < std::min<qsizetype>(5, messages.size()); ++i) {
            // toObject() gives a copy, so the changed message has to be put back with replace().
            QJsonObject message = messages.at(i).toObject();
            message.remove(u"readAt"_s);
            messages.replace(i, message);
        }
        return FakeResponse::json(QJsonObject {{u"unread"_s, service->unreadInList()}});
    });
}

} // namespace nolk::test
