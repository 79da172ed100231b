#pragma once

#include "app/services/translation/translation_ws_messages.h"

#include <QtCore/QAbstractListModel>
#include <QtCore/QList>

namespace nolk {

// The utterances of one conversation in arrival order, shared by both
// panels of the face-to-face screen. A partial result stands in the last
// row until the next result replaces it.
class TranslationUtteranceModel final : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { CurrLangRole = Qt::UserRole + 1, IsEndRole };

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    const AsrTextData &at(int row) const { return m_items.at(row); }
    bool isEmpty() const { return m_items.isEmpty(); }
    // Replaces the last row while it is partial, else appends; the row it landed in.
    int apply(AsrTextData data);
    void clear();

private:
    QList<AsrTextData> m_items;
};

} // namespace nolk
