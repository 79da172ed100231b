#pragma once

#include "app/models/meeting/meeting_list_item.h"

#include <QtCore/QAbstractListModel>
#include <QtCore/QList>

namespace nolk {

// One of the recordings page's lists as rows. A new list is applied as the
// rows removed, moved, inserted and changed by meeting id, so views keep
// the rows that stayed.
class RecordingMeetingListModel final : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role {
        MeetingIdRole = Qt::UserRole + 1,
        TitleRole,
        StatusRole,
        SummaryStatusRole,
        StartTimeRole,
    };

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    const QList<MeetingListItem> &items() const { return m_items; }
    const MeetingListItem &at(int row) const { return m_items.at(row); }
    int rowOf(const QString &meetingId) const;
    void setItems(const QList<MeetingListItem> &items);

private:
    QList<MeetingListItem> m_items;
};

} // namespace nolk
