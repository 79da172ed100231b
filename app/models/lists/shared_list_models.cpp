/*
 * Lets conversations, messages and meetings be read through one common set of item roles. For each
 * row type, data picks the field that answers a role, and roleNames gives the names by which a
 * view asks for it. The names are the same for all three types except the status role, which each
 * type names after its own field. A role without a case gives an invalid QVariant.
 */
#include "app/models/lists/shared_list_models.h"

#include <QtCore/QJsonValue>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

QHash<int, QByteArray> sharedListRoleNames(QByteArray status)
{
    return {{Qt::DisplayRole, "display"},    {kSharedListIdRole, "id"},     {kSharedListTitleRole, "title"},
            {kSharedListReadRole, "isRead"}, {kSharedListTimeRole, "time"}, {kSharedListStatusRole, std::move(status)}};
}

} // namespace

QVariant SharedListRowTraits<Conversation>::data(const Conversation &row, int role)
{
    switch (role) {
    case Qt::DisplayRole:
    case kSharedListTitleRole: return row.title;
    case kSharedListIdRole: return row.conversationId;
    case kSharedListReadRole: return row.isRead;
    // The time comes from the same method as the sort order: the update time, else the creation
    // time, else 0.
    case kSharedListTimeRole: return row.sortTimestampMs();
    // An absent status gives an invalid QVariant, which a view can tell apart from an empty text.
    case kSharedListStatusRole: return row.researchStatus ? QVariant(*row.researchStatus) : QVariant();
    default: return {};
    }
}

QHash<int, QByteArray> SharedListRowTraits<Conversation>::roleNames()
{
    return sharedListRoleNames("researchStatus");
}

QVariant SharedListRowTraits<MessageCenterItem>::data(const MessageCenterItem &row, int role)
{
    switch (role) {
    case Qt::DisplayRole:
    case kSharedListTitleRole: return row.title;
    case kSharedListIdRole: return row.messageId;
    case kSharedListReadRole: return row.isRead();
    case kSharedListTimeRole: return row.createdAt;
    case kSharedListStatusRole: return row.type;
    default: return {};
    }
}

QHash<int, QByteArray> SharedListRowTraits<MessageCenterItem>::roleNames()
{
    return sharedListRoleNames("type");
}

QVariant SharedListRowTraits<MeetingListItem>::data(const MeetingListItem &row, int role)
{
    switch (role) {
    case Qt::DisplayRole:
    case kSharedListTitleRole: return row.title;
    case kSharedListIdRole: return row.meetingId;
    case kSharedListTimeRole: return row.createdAt;
    case kSharedListStatusRole: return row.summaryStatus;
    // The read role ends up here too, since meetings have no case for it.
    default: return {};
    }
}

QHash<int, QByteArray> SharedListRowTraits<MeetingListItem>::roleNames()
{
    return sharedListRoleNames("summaryStatus");
}

} // namespace nolk
