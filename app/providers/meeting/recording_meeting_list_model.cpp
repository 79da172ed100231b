/*
 * Presents a list of meetings as a flat Qt model and turns each new list into row changes that
 * views can follow. Rows are matched by meeting id: missing ones are removed first, then one pass
 * from the top moves, inserts or updates until the order fits. When too many rows differ, the
 * model is reset instead. Ids must be unique within a list for the matching to hold.
 */
#include "app/providers/meeting/recording_meeting_list_model.h"

#include <QtCore/QSet>

using namespace Qt::StringLiterals;

namespace {
// More inserted or removed rows than this are applied as a reset.
constexpr qsizetype kRecordingModelStepLimit = 64;
} // namespace

namespace nolk {

int RecordingMeetingListModel::rowCount(const QModelIndex &parent) const
{
    // A valid parent is a row, and rows have no children in a flat list.
    return parent.isValid() ? 0 : int(m_items.size());
}

QVariant RecordingMeetingListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_items.size())
        return {};
    const MeetingListItem &item = m_items.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case TitleRole: return item.title;
    case MeetingIdRole: return item.meetingId;
    case StatusRole: return item.status;
    case SummaryStatusRole: return item.summaryStatus;
    case StartTimeRole: return item.startTime;
    default: return {};
    }
}

// This replaces Qt's default names, so QML reaches the title as "title" and not as "display".
QHash<int, QByteArray> RecordingMeetingListModel::roleNames() const
{
    return {{MeetingIdRole, "meetingId"},
            {TitleRole, "title"},
            {StatusRole, "status"},
            {SummaryStatusRole, "summaryStatus"},
            {StartTimeRole, "startTime"}};
}

int RecordingMeetingListModel::rowOf(const QString &meetingId) const
{
    for (int row = 0; row < m_items.size(); ++row)
        if (m_items.at(row).meetingId == meetingId)
            return row;
    return -1;
}

void RecordingMeetingListModel::setItems(const QList<MeetingListItem> &items)
{
    QSet<QString> wanted;
    for (const MeetingListItem &item : items)
        wanted.insert(item.meetingId);
    QSet<QString> current;
    for (const MeetingListItem &item : std::as_const(m_items))
        current.insert(item.meetingId);
    // The intersection is made on a copy because wanted is needed again below. With 100 rows held,
    // 50 wanted and 30 in both, 20 are new and 70 go; 70 is over 64, so the model resets. Moves
    // don't count towards the limit.
    const qsizetype kept = QSet<QString>(wanted).intersect(current).size();
    // Another list altogether (a filter switch): one reset is cheaper than row-by-row steps.
    if (wanted.size() - kept > kRecordingModelStepLimit || current.size() - kept > kRecordingModelStepLimit) {
        beginResetModel();
        m_items = items;
        endResetModel();
        return;
    }
    // Runs from the bottom, so a removal doesn't shift the rows still to be checked.
    for (int row = int(m_items.size()) - 1; row >= 0; --row) {
        if (wanted.contains(m_items.at(row).meetingId))
            continue;
        beginRemoveRows({}, row, row);
        m_items.removeAt(row);
        endRemoveRows();
    }
    // Rows above target already match the new list. For A B C becoming C A D, B is removed above,
    // C moves from row 1 to 0, A stays at 1 and D is inserted at 2.
    for (int target = 0; target < items.size(); ++target) {
        const MeetingListItem &item = items.at(target);
        int row = -1;
        for (int i = target; i < m_items.size(); ++i) {
            if (m_items.at(i).meetingId == item.meetingId) {
                row = i;
                break;
            }
        }
        if (row < 0) {
            beginInsertRows({}, target, target);
            m_items.insert(target, item);
            endInsertRows();
            continue;
        }
        if (row != target) {
            // The search starts at target, so a move only goes upwards and target is the
            // destination Qt expects; a downward move would need one more.
            beginMoveRows({}, row, row, {}, target);
            m_items.move(row, target);
            endMoveRows();
        }
        // Unchanged rows send no signal, so views don't redraw them for nothing.
        if (!(m_items.at(target) == item)) {
            m_items[target] = item;
            const QModelIndex changed = index(target);
            Q_EMIT dataChanged(changed, changed);
        }
    }
}

} // namespace nolk
