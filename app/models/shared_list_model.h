#pragma once

#include <QtCore/QAbstractListModel>
#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QSet>
#include <QtCore/QString>

namespace nolk {

// What a list model needs of its row type: a key that names the row across
// refreshes, the value of a role, and the role names.
template<typename Row>
struct SharedListRowTraits;

// A list of rows for item views. A new list is applied as the row signals
// that turn the old one into it (removals, moves, insertions, changed rows),
// so views keep their selection, scroll position and editors.
template<typename Row>
class SharedListModel : public QAbstractListModel {
public:
    using Traits = SharedListRowTraits<Row>;

    explicit SharedListModel(QObject *parent = nullptr)
        : QAbstractListModel(parent)
    {
    }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override
    {
        return parent.isValid() ? 0 : int(m_rows.size());
    }
    QVariant data(const QModelIndex &index, int role) const override
    {
        if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
            return {};
        return Traits::data(m_rows.at(index.row()), role);
    }
    QHash<int, QByteArray> roleNames() const override { return Traits::roleNames(); }

    const QList<Row> &rows() const { return m_rows; }

    void applyRows(const QList<Row> &next)
    {
        // Rows without one name each cannot be followed: they are reset.
        QSet<QString> wanted;
        QSet<QString> present;
        if (!collectUniqueKeys(next, wanted) || !collectUniqueKeys(m_rows, present)) {
            resetRows(next);
            return;
        }
        removeRowsMissingFrom(wanted);
        for (qsizetype i = 0; i < next.size(); ++i) {
            const QString key = Traits::key(next.at(i));
            if (i < m_rows.size() && Traits::key(m_rows.at(i)) == key) {
                updateRow(i, next.at(i));
                continue;
            }
            if (present.contains(key)) {
                qsizetype from = i + 1;
                while (Traits::key(m_rows.at(from)) != key)
                    ++from;
                beginMoveRows(QModelIndex(), int(from), int(from), QModelIndex(), int(i));
                m_rows.move(from, i);
                endMoveRows();
                updateRow(i, next.at(i));
                continue;
            }
            // A run of new rows goes in with one insertion.
            qsizetype end = i + 1;
            while (end < next.size() && !present.contains(Traits::key(next.at(end))))
                ++end;
            beginInsertRows(QModelIndex(), int(i), int(end - 1));
            for (qsizetype k = i; k < end; ++k)
                m_rows.insert(k, next.at(k));
            endInsertRows();
            i = end - 1;
        }
    }

    // Replaces every row with one reset.
    void resetRows(const QList<Row> &next)
    {
        beginResetModel();
        m_rows = next;
        endResetModel();
    }

private:
    static bool collectUniqueKeys(const QList<Row> &rows, QSet<QString> &keys)
    {
        keys.reserve(rows.size());
        for (const Row &row : rows) {
            const QString key = Traits::key(row);
            if (keys.contains(key))
                return false;
            keys.insert(key);
        }
        return true;
    }

    void removeRowsMissingFrom(const QSet<QString> &wanted)
    {
        qsizetype last = m_rows.size() - 1;
        while (last >= 0) {
            if (wanted.contains(Traits::key(m_rows.at(last)))) {
                --last;
                continue;
            }
            qsizetype first = last;
            while (first > 0 && !wanted.contains(Traits::key(m_rows.at(first - 1))))
                --first;
            beginRemoveRows(QModelIndex(), int(first), int(last));
            m_rows.remove(first, last - first + 1);
            endRemoveRows();
            last = first - 1;
        }
    }

    void updateRow(qsizetype row, const Row &next)
    {
        if (m_rows.at(row) == next)
            return;
        m_rows[row] = next;
        const QModelIndex at = index(int(row));
        Q_EMIT dataChanged(at, at);
    }

    QList<Row> m_rows;
};

} // namespace nolk
