/*
 * Decides whether freshly loaded lists differ from the ones already held. The three list
 * comparisons share fingerprintListsEqual and differ only in the fields their row test looks at;
 * they go by position, so a reordered list counts as different. The processing queue is compared
 * by meeting id instead, so there the order does not matter. Note the opposite senses: the list
 * functions return true for equal, the queue function true for changed.
 */
#include "app/models/lists/list_fingerprints.h"

#include <QtCore/QHash>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonObject>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

// The same list object, else the same length and every row equal by `rowEquals`, in order.
template<typename T, typename F>
bool fingerprintListsEqual(const QList<T> &a, const QList<T> &b, F rowEquals)
{
    // Copies of a QList share their storage until one is modified, so equal pointers and sizes
    // prove equality without visiting the rows.
    if (a.size() == b.size() && a.constData() == b.constData())
        return true;
    // This must come before the loop, which indexes both lists by the size of the first.
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (!rowEquals(a.at(i), b.at(i)))
            return false;
    }
    return true;
}

} // namespace

bool conversationListFingerprintEquals(const QList<Conversation> &a, const QList<Conversation> &b)
{
    return fingerprintListsEqual(a, b, [](const Conversation &x, const Conversation &y) {
        // These are all the fields Conversation has now. One added to the struct goes unnoticed
        // here until it is added to this test.
        return x.conversationId == y.conversationId && x.title == y.title && x.isRead == y.isRead
            && x.createdAt == y.createdAt && x.updatedAtMs == y.updatedAtMs && x.researchStatus == y.researchStatus;
    });
}

bool meetingListFingerprintEquals(const QList<MeetingListItem> &a, const QList<MeetingListItem> &b)
{
    // What the recordings list shows: every field but the owner and the summary.
    return fingerprintListsEqual(a, b, [](const MeetingListItem &x, const MeetingListItem &y) {
        return x.meetingId == y.meetingId && x.title == y.title && x.summaryStatus == y.summaryStatus
            && x.status == y.status && x.startTime == y.startTime && x.endTime == y.endTime
            && x.totalDuration == y.totalDuration && x.createdAt == y.createdAt && x.classification == y.classification
            && x.recordingDeviceType == y.recordingDeviceType && x.recordingDeviceName == y.recordingDeviceName
            && x.recordingScene == y.recordingScene && x.topicTags == y.topicTags;
    });
}

bool messageCenterListFingerprintEquals(const QList<MessageCenterItem> &a, const QList<MessageCenterItem> &b)
{
    return fingerprintListsEqual(a, b, [](const MessageCenterItem &x, const MessageCenterItem &y) {
        // readAt is compared, so a message that has been read since the last load makes the lists
        // differ.
        return x.messageId == y.messageId && x.type == y.type && x.title == y.title && x.body == y.body
            && x.createdAt == y.createdAt && x.readAt == y.readAt && x.relatedId == y.relatedId
            && x.landingPage == y.landingPage;
    });
}

bool processingQueueFingerprintChanged(const std::optional<QList<MeetingListItem>> &previous,
                                       const QList<MeetingListItem> &next)
{
    // The first poll has nothing to be compared with, so it does not count as a change, even when
    // it brings meetings.
    if (!previous)
        return false;
    const auto index = [](const QList<MeetingListItem> &items) {
        QHash<QString, MeetingListItem> byId;
        // If an id occurs twice, the later item replaces the earlier one, and the sizes compared
        // below count distinct ids.
        for (const MeetingListItem &item : items)
            byId.insert(item.meetingId, item);
        return byId;
    };
    const QHash<QString, MeetingListItem> before = index(*previous);
    const QHash<QString, MeetingListItem> after = index(next);
    // With equal sizes, finding each new id among the old ones proves that the id sets match, so
    // no second pass over the old ids is needed. Going from {a, b} to {a, c} passes this test and
    // is caught when c is not found.
    if (before.size() != after.size())
        return true;
    for (auto it = after.constBegin(); it != after.constEnd(); ++it) {
        const auto old = before.constFind(it.key());
        if (old == before.constEnd())
            return true;
        // Other fields are ignored, so a meeting that was only renamed reports no change.
        if (old->status != it->status || old->summaryStatus != it->summaryStatus)
            return true;
    }
    return false;
}

} // namespace nolk
