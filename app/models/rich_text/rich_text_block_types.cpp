/*
 * Holds the table of block types that make up a rich text document: the traits of each, the mark
 * it shows and, for those that have one, the function that writes it as Markdown. The table is
 * built once, on first use, and lookups by name go through an index of pointers into it. Writers
 * receive the encoder and call back into it for child blocks, so nested content is written depth
 * first. The context tells them whether a sibling follows and whether they are inside a table,
 * which decides the line breaks at the end of several types.
 */
#include "app/models/rich_text/rich_text_block_types.h"

#include <QtCore/QHash>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace nolk {

namespace {

using E = RichTextMarkdownEncoder;
using C = RichTextNodeParserContext;

// The children are encoded first and the finished text is indented by one tab. A grandchild's text
// passes through here twice and so ends up two tabs in.
QString childrenIndented(const RichTextNode &node, const RichTextMarkdownEncoder &encoder,
                         const RichTextNodeParserContext &context)
{
    return richTextIndentLines(encoder.convertNodes(node.children, context.insideTable), u"\t"_s);
}

// Writes the first row as the header, followed by the rule line that a Markdown table needs. Two
// rows of two cells give "| a | b |", "| --- | --- |" and "| c | d |".
QString standardTable(const RichTextNode &node, const RichTextMarkdownEncoder &encoder,
                      const RichTextNodeParserContext &context)
{
    const int rows = node.intAttribute(u"rowsLen"_s);
    const int columns = node.intAttribute(u"colsLen"_s);
    QString out;
    for (int row = 0; row < rows; ++row) {
        out += u'|';
        for (int column = 0; column < columns; ++column) {
            const RichTextNode *cell = node.tableCellAt(column, row);
            // A position without a cell is written as an empty one, so the row keeps its column
            // count. Trimming has to come before the replacements below, or a newline at the end
            // of the cell's last block would become a visible break.
            QString text = cell ? encoder.convertNodes(cell->children, true).trimmed() : QString();
            // A table row must stay on one line, and a bare pipe would start another cell. Line
            // breaks therefore become break tags and "a|b" is written with a backslash before the
            // pipe.
            text.replace(u'\n', u"<br>"_s);
            text.replace(u'|', u"\\|"_s);
            out += u' ' + text + u" |"_s;
        }
        out += u'\n';
        if (row == 0)
            out += u'|' + u" --- |"_s.repeated(columns) + u'\n';
    }
    // The last block gives up its final newline. A table without rows leaves `out` empty, and then
    // nothing is chopped.
    if (!context.hasNextSibling)
        out.chop(out.endsWith(u'\n') ? 1 : 0);
    return out;
}

QList<RichTextBlockType> registeredTypes()
{
    using Mark = RichTextBlockMark;
    // Members that an entry does not name keep the default declared in RichTextBlockType, and
    // those it names must follow the declaration order. The page and the table cell have no
    // writer; a cell's children are written by the table.
    return {
        {.name = RichTextNodeType::page, .textBlock = false, .holdsText = false},
        {.name = RichTextNodeType::paragraph,
         .formattable = true,
         .indentable = true,
         .write = [](const RichTextNode &node, const E &encoder, const C &context) -> QString {
             QString out = richTextDeltaToMarkdown(node.delta);
             const QString children = childrenIndented(node, encoder, context);
             if (!children.isEmpty())
                 out += u'\n' + children;
             // The extra newline only separates this paragraph from a following sibling. Inside a
             // table it is left out, since each newline within a cell's text turns into a break.
             if (context.hasNextSibling && !context.insideTable)
                 out += u'\n';
             return out;
         }},
        {.name = RichTextNodeType::heading,
         .formattable = true,
         .write = [](const RichTextNode &node, const E &, const C &context) -> QString {
             // A heading is one line: its line breaks go as character references.
             return u"#"_s.repeated(std::max(1, node.intAttribute(u"level"_s, 1))) + u' '
                 + richTextDeltaToMarkdown(node.delta).replace(u'\n', u"&#10;"_s)
                 + (context.hasNextSibling ? u"\n"_s : QString());
         }},
        {.name = RichTextNodeType::bulletedList,
         .listItem = true,
         .nestableList = true,
         .formattable = true,
         .indentable = true,
         .mark = Mark::bullet,
         .write = [](const RichTextNode &node, const E &encoder, const C &context) -> QString {
             // The line is ended even when no sibling follows, so that children start on a line of
             // their own.
             return u"* "_s + richTextDeltaToMarkdown(node.delta) + u'\n' + childrenIndented(node, encoder, context);
         }},
        {.name = RichTextNodeType::numberedList,
         .listItem = true,
         .nestableList = true,
         .formattable = true,
         .indentable = true,
         .mark = Mark::number,
         .write = [](const RichTextNode &node, const E &encoder, const C &context) -> QString {
             // The number comes from the node itself, or is 1 when missing; the position among the
             // siblings is not counted here.
             return QString::number(node.intAttribute(u"number"_s, 1)) + u". "_s + richTextDeltaToMarkdown(node.delta)
                 + u'\n' + childrenIndented(node, encoder, context);
         }},
        {.name = RichTextNodeType::todoList,
         .listItem = true,
         .indentable = true,
         .mark = Mark::checkBox,
         .write = [](const RichTextNode &node, const E &encoder, const C &context) -> QString {
             const bool checked = node.attributes.value(u"checked"_s).toBool();
             return (checked ? u"- [x] "_s : u"- [ ] "_s) + richTextDeltaToMarkdown(node.delta) + u'\n'
                 + childrenIndented(node, encoder, context);
         }},
        {.name = RichTextNodeType::quote,
         .mark = Mark::quoteBar,
         .write = [](const RichTextNode &node, const E &encoder, const C &context) -> QString {
             // Every line of the text carries the mark, or it would end the quote.
             return u"> "_s + richTextDeltaToMarkdown(node.delta).replace(u'\n', u"\n> "_s) + u'\n'
                 + childrenIndented(node, encoder, context);
         }},
        {.name = RichTextNodeType::code,
         .write = [](const RichTextNode &node, const E &, const C &context) -> QString {
             // The code goes out as plain text and not through richTextDeltaToMarkdown, because
             // Markdown marks inside a fence would show literally. The newline before the closing
             // fence puts it on its own line.
             return u"```"_s + node.attributes.value(u"language"_s).toString() + u'\n' + node.text() + u"\n```"_s
                 + (context.hasNextSibling ? u"\n"_s : QString());
         }},
        {.name = RichTextNodeType::image,
         .holdsText = false,
         .write = [](const RichTextNode &node, const E &, const C &context) -> QString {
             // An image is a paragraph of its own: a blank line keeps the next block out of it.
             return u"![]("_s + richTextLinkDestination(node.attributes.value(u"url"_s).toString()) + u')'
                 + (context.hasNextSibling && !context.insideTable ? u"\n\n"_s : u"\n"_s);
         }},
        {.name = RichTextNodeType::table,
         .textBlock = false,
         .holdsText = false,
         .write = standardTable,
         .layoutKeys = {u"colsHeight"_s, u"colDefaultWidth"_s, u"rowDefaultHeight"_s, u"colMinimumWidth"_s}},
        {.name = RichTextNodeType::tableCell,
         .textBlock = false,
         .holdsText = false,
         .layoutKeys = {u"width"_s, u"height"_s}},
        {.name = RichTextNodeType::divider,
         .holdsText = false,
         .mark = Mark::rule,
         .write = [](const RichTextNode &, const E &, const C &) -> QString { return u"---\n"_s; }},
    };
}

} // namespace

const QList<RichTextBlockType> &richTextBlockTypes()
{
    // The list is const and lives until the program ends, so pointers to its elements stay valid;
    // the index in richTextBlockType relies on that.
    static const QList<RichTextBlockType> types = registeredTypes();
    return types;
}

// Gives null for a name that is not registered, so callers have to check the result before using
// it.
const RichTextBlockType *richTextBlockType(const QString &name)
{
    // Asked for every block the document writes or reads.
    static const QHash<QString, const RichTextBlockType *> byName = [] {
        QHash<QString, const RichTextBlockType *> names;
        for (const RichTextBlockType &type : richTextBlockTypes())
            names.insert(type.name, &type);
        return names;
    }();
    return byName.value(name);
}

bool richTextIsLayoutAttribute(const QString &name, const QString &key)
{
    const RichTextBlockType *type = richTextBlockType(name);
    return type && type->layoutKeys.contains(key);
}

// The caller picks the trait with a pointer to member, such as &RichTextBlockType::listItem, so
// one function serves all the bool traits. An unregistered name gives false whichever trait is
// asked for.
bool richTextBlockIs(const QString &name, bool RichTextBlockType::*flag)
{
    const RichTextBlockType *type = richTextBlockType(name);
    return type && type->*flag;
}

} // namespace nolk
