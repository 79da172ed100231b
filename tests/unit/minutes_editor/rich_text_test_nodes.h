#pragma once

#include "app/models/rich_text/rich_text_node.h"

#include <QtCore/QStringList>

namespace nolk::test {

// A text node with its attributes and children.
inline RichTextNode richTextNode(const QString &type, const QString &text = {}, const QVariantMap &attributes = {},
                                 QList<RichTextNode> children = {})
{
    RichTextNode node = RichTextNode::textBlock(type, text, attributes);
    node.children = std::move(children);
    return node;
}

// A table of `rows` x `columns` cells, row by row; an empty text gives an empty cell.
inline RichTextNode richTextTable(int rows, int columns, const QStringList &cells, QVariantMap attributes = {})
{
    RichTextNode node;
    node.type = QStringLiteral("table");
    node.attributes = std::move(attributes);
    node.attributes.insert(QStringLiteral("rowsLen"), rows);
    node.attributes.insert(QStringLiteral("colsLen"), columns);
    for (int row = 0; row < rows; ++row) {
        for (int column = 0; column < columns; ++column) {
            RichTextNode cell;
            cell.type = QStringLiteral("table/cell");
            cell.attributes = {{QStringLiteral("rowPosition"), row}, {QStringLiteral("colPosition"), column}};
            const QString text = cells.value(row * columns + column);
            if (!text.isEmpty())
                cell.children.append(RichTextNode::textBlock(QStringLiteral("paragraph"), text));
            node.children.append(cell);
        }
    }
    return node;
}

} // namespace nolk::test
