/*
 * Holds the recognition results as a flat list in which at most the last row is still open.
 * Results enter through apply(), which either overwrites that row or adds one, and views follow
 * through the model signals.
 */
#include "app/services/translation/translation_utterance_model.h"

namespace nolk {

int TranslationUtteranceModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_items.size());
}

QVariant TranslationUtteranceModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_items.size())
        return {};
    const AsrTextData &item = m_items.at(index.row());
    switch (role) {
    case Qt::DisplayRole: return item.sourceText();
    case CurrLangRole: return item.currLang;
    case IsEndRole: return item.isEnd;
    default: return {};
    }
}

QHash<int, QByteArray> TranslationUtteranceModel::roleNames() const
{
    return {{Qt::DisplayRole, "display"}, {CurrLangRole, "currLang"}, {IsEndRole, "isEnd"}};
}

int TranslationUtteranceModel::apply(AsrTextData data)
{
    // Only isEnd == 1 closes a row. Results with isEnd 0, 0, 1, 0 land in rows 0, 0, 0, 1.
    if (!m_items.isEmpty() && m_items.last().isEnd != 1) {
        const int row = int(m_items.size()) - 1;
        m_items.last() = std::move(data);
        Q_EMIT dataChanged(index(row), index(row));
        return row;
    }
    const int row = int(m_items.size());
    beginInsertRows({}, row, row);
    m_items.append(std::move(data));
    endInsertRows();
    return row;
}

void TranslationUtteranceModel::clear()
{
    // An empty model is left alone, so views get no needless reset.
    if (m_items.isEmpty())
        return;
    beginResetModel();
    m_items.clear();
    endResetModel();
}

} // namespace nolk
