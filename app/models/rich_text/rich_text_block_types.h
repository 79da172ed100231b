#pragma once

#include "app/models/rich_text/rich_text_markdown.h"
#include "app/models/rich_text/rich_text_node.h"

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <functional>

namespace nolk {

// What the editor's view draws beside a block's text; the view keeps one
// painter per mark, so a new type with a known mark needs no view code.
enum class RichTextBlockMark { none, bullet, number, checkBox, quoteBar, rule };

// Everything the editor knows of one block type, in one row: how the
// document keeps it, what the commands may do with it, how the view marks
// it and how it is written as markdown. A new type is one row of
// richTextBlockTypes() and its name in RichTextNodeType.
struct RichTextBlockType {
    using Write = std::function<QString(const RichTextNode &node, const RichTextMarkdownEncoder &encoder,
                                        const RichTextNodeParserContext &context)>;

    QString name;
    // Kept as a text block of its own in the document (not the page, tables and their cells).
    bool textBlock = true;
    // A caret types in it: a divider or an image holds no text.
    bool holdsText = true;
    // An item of a list: Enter continues the list, and a plain line after it needs a blank line.
    bool listItem = false;
    // A list item that nests under another (bullets and numbers, not to-dos).
    bool nestableList = false;
    // Takes the toolbar's heading, body and list styles, and an alignment.
    bool formattable = false;
    // Goes under its previous sibling with Tab.
    bool indentable = false;
    RichTextBlockMark mark = RichTextBlockMark::none;
    Write write;
    // The attributes that are the view's layout cache (RichTextNode::layout), not content.
    QStringList layoutKeys;
};

// Whether the type's row has the flag; false for a name nobody registered.
bool richTextBlockIs(const QString &name, bool RichTextBlockType::*flag);
// A block whose text takes the line styles and inline formats.
inline bool richTextIsFormattableType(const QString &type)
{
    return richTextBlockIs(type, &RichTextBlockType::formattable);
}

// Whether `key` is one of the type's layout cache, kept apart from its content.
bool richTextIsLayoutAttribute(const QString &type, const QString &key);

// The registered types, the page first.
const QList<RichTextBlockType> &richTextBlockTypes();
// The row of a type; null for a name nobody registered.
const RichTextBlockType *richTextBlockType(const QString &name);

} // namespace nolk
