/*
 * Turns meeting minutes Markdown into rich text nodes or an editor state, and writes nodes back as
 * Markdown. Reading runs a chain of text passes in fixed order: comments become markers and table
 * hints, the text is normalised, table separators are filled in, list fields are prepared, and
 * line breaks in table rows become placeholders. Only then is the text decoded, and the markers
 * are taken out of the nodes again. The placeholders outlive decoding, so an editor state is ready
 * only after the finishing step has turned them into line feeds. Writing uses node parsers for
 * paragraphs, lists and tables, then the same normaliser as reading.
 */
#include "app/services/meeting/minutes/meeting_minutes_editor_codec.h"

#include "app/models/rich_text/rich_text_block_types.h"
#include "app/models/rich_text/rich_text_commands.h"
#include "app/models/rich_text/rich_text_editor_state.h"
#include "app/services/meeting/minutes/meeting_minutes_markdown_normalize.h"

#include <QtCore/QRegularExpression>
#include <QtCore/QStringList>

#include <algorithm>
#include <functional>

using namespace Qt::StringLiterals;

namespace nolk {

namespace {

// Stands for a cell's HTML line break between the text passes and the
// node passes: a noncharacter (not one the text document keeps for its
// frames), so no text a user typed is taken for one.
constexpr QChar kBreakPlaceholder(0xFDD4);
// Markers that carry an alignment comment to the block after it through
// the text passes and the decoder: noncharacters never found in real text.
constexpr QChar kAlignRightMarker(0xFDD2);
constexpr QChar kAlignLeftMarker(0xFDD3);

// Matches "<br>", "<br/>" and "<BR />" alike. The pattern is built on first use and then shared.
const QRegularExpression &htmlBreak()
{
    static const QRegularExpression pattern(u"<br\\s*/?>"_s, QRegularExpression::CaseInsensitiveOption);
    return pattern;
}
bool isNestableList(const QString &type)
{
    return richTextBlockIs(type, &RichTextBlockType::nestableList);
}

// The four minutes parsers stand ahead of the standard ones. They cover paragraphs, bulleted
// lists, numbered lists and tables; other node types are left to the standard parsers.
RichTextMarkdownEncoder minutesEncoder()
{
    RichTextNodeParsers parsers {
        std::make_shared<const MeetingMinutesAlignParagraphNodeParser>(),
        std::make_shared<const MeetingMinutesBulletedListNodeParser>(),
        std::make_shared<const MeetingMinutesNumberedListNodeParser>(),
        std::make_shared<const MeetingMinutesTableNodeParser>(),
    };
    parsers.append(RichTextMarkdownEncoder::standardParsers());
    return RichTextMarkdownEncoder(parsers);
}

// Declared ahead because it and encodeListNode call each other, one level of nesting at a time.
QString encodeListAwareChildren(const QList<RichTextNode> &children, const RichTextMarkdownEncoder &encoder,
                                int indent);

// The length of this prefix also sets how far the item's further lines and children are indented,
// so "10. " pushes them in by 4 columns and "- " by 2. A numbered item without a number is written
// as 1.
QString listPrefix(const RichTextNode &node)
{
    if (node.type == RichTextNodeType::numberedList)
        return QString::number(node.intAttribute(u"number"_s, 1)) + u". "_s;
    return u"- "_s;
}

// Writes one item and then its children. Further lines of the text are lined up under the first
// line's text so that they stay in the item: with indent 0 and prefix "10. ", the text "a", line
// feed, "b" gives "10. a" with two trailing spaces, then "b" after 4 spaces. Children start at
// that same column.
QString encodeListNode(const RichTextNode &node, const RichTextMarkdownEncoder &encoder, int indent,
                       const QString &prefix)
{
    const QStringList lines = richTextDeltaToMarkdown(node.delta).split(u'\n');
    QString out;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (i == 0)
            out += QString(indent, u' ') + prefix + lines[i];
        else
            out += QString(indent + prefix.size(), u' ') + lines[i];
        // Two spaces before a line feed are a hard break in Markdown; without them the next line
        // would be joined to this one as running text. The last line ends plainly.
        out += i + 1 < lines.size() ? u"  \n"_s : u"\n"_s;
    }
    return out + encodeListAwareChildren(node.children, encoder, indent + int(prefix.size()));
}

// Nested list items are written here with their own indent rather than through the encoder,
// because the list parsers start at indent 0. Any other child is encoded by itself and then
// shifted right as a whole, and one that encodes to nothing adds no line.
QString encodeListAwareChildren(const QList<RichTextNode> &children, const RichTextMarkdownEncoder &encoder, int indent)
{
    QString out;
    for (const RichTextNode &child : children) {
        if (isNestableList(child.type)) {
            out += encodeListNode(child, encoder, indent, listPrefix(child));
            continue;
        }
        const QString alone = encoder.convertNode(child, {});
        if (alone.isEmpty())
            continue;
        out += richTextIndentLines(alone, QString(indent, u' '));
    }
    return out;
}

// Outside a table the text is followed by a blank line, so the next block does not join it.
// Children come after that, indented by 2. A paragraph with neither text nor children gives an
// empty string, so it leaves no body in the Markdown.
QString paragraphWithBlankLine(const RichTextNode &node, const RichTextMarkdownEncoder &encoder,
                               const RichTextNodeParserContext &context)
{
    const QString text = richTextDeltaToMarkdown(node.delta);
    const QString children = encodeListAwareChildren(node.children, encoder, 2);
    if (text.isEmpty() && children.isEmpty())
        return {};
    return text + (context.insideTable ? QString() : u"\n\n"_s) + children;
}
bool isCellSpace(QChar c)
{
    return c == u' ' || c == u'\t';
}

// A cell's row drops the spaces and tabs at the ends of its text and around
// its line breaks: taken off before writing, so none is kept by escaping.
RichTextDelta withoutCellEdgeSpaces(const RichTextDelta &delta)
{
    const QString text = richTextPlainText(delta);
    // One flag for each character of the joined text, not of each insert, so a run of spaces that
    // crosses a change of formatting is still dropped whole. "a " in bold followed by " ", line
    // feed and "b" in plain keeps only "a", the line feed and "b".
    QList<bool> dropped(text.size(), false);
    for (qsizetype i = 0; i < text.size() && isCellSpace(text[i]); ++i)
        dropped[i] = true;
    for (qsizetype i = text.size() - 1; i >= 0 && isCellSpace(text[i]); --i)
        dropped[i] = true;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] != u'\n')
            continue;
        for (qsizetype j = i - 1; j >= 0 && isCellSpace(text[j]); --j)
            dropped[j] = true;
        for (qsizetype j = i + 1; j < text.size() && isCellSpace(text[j]); ++j)
            dropped[j] = true;
    }
    RichTextDelta out;
    // Walks the inserts in step with the flags: it moves on by one for each character, kept or
    // not, and is not reset between inserts. Each kept character stays under its own insert's
    // attributes.
    qsizetype at = 0;
    for (const RichTextInsert &insert : delta) {
        RichTextInsert kept {QString(), insert.attributes};
        for (const QChar c : insert.text) {
            if (!dropped[at++])
                kept.text += c;
        }
        out.append(kept);
    }
    return richTextCompact(out);
}

// Works on its own copy of the list, so the nodes of the caller's document are not changed by
// writing them out.
QList<RichTextNode> withoutCellEdgeSpaces(QList<RichTextNode> nodes)
{
    for (RichTextNode &node : nodes) {
        node.delta = withoutCellEdgeSpaces(node.delta);
        node.children = withoutCellEdgeSpaces(node.children);
    }
    return nodes;
}

// Gives a cell as a single line, since a table row cannot hold a line feed. A missing cell gives
// empty text, which lets the row keep its number of columns.
QString cellMarkdown(const RichTextNode *cell)
{
    if (!cell)
        return {};
    // The standard encoder, not the minutes one: an alignment comment needs a line to itself and
    // would have no place inside a row.
    static const RichTextMarkdownEncoder standard;
    QString text = standard.convertNodes(withoutCellEdgeSpaces(cell->children), true);
    // Done before the breaks are replaced, because their pattern takes only spaces and tabs around
    // a line feed and would leave a carriage return in the row.
    text.replace(u"\r\n"_s, u"\n"_s);
    static const QRegularExpression edges(u"^[ \\t]+|[ \\t]+$"_s);
    text.remove(edges);
    static const QRegularExpression breaks(u"[ \\t]*\\n[ \\t]*"_s);
    text.replace(breaks, u"<br>"_s);
    // Pipes of text come escaped; those of code, formulas and addresses still
    // need it, or the row would split at them.
    QString out;
    out.reserve(text.size());
    // Counts the backslashes directly before the current character. An even count means the pipe
    // is not escaped yet: "a|b" gets a backslash, one backslash before the pipe is left as it is,
    // and two backslashes, which stand for one literal backslash, get a third.
    int backslashes = 0;
    for (const QChar c : std::as_const(text)) {
        if (c == u'|' && backslashes % 2 == 0)
            out += u'\\';
        backslashes = c == u'\\' ? backslashes + 1 : 0;
        out += c;
    }
    return out;
}
// Whether the reader would run `next` into `block` without a blank line
// between them: a line after a quote or an item continues its text, and two
// tables with nothing between them read as one.
bool needsBlankLineBetween(const RichTextNode &block, const RichTextNode &next)
{
    if (block.type == RichTextNodeType::table)
        return next.type == RichTextNodeType::table;
    // The normaliser puts blank lines around tables; a heading or a divider
    // ends an item's or a quote's text by itself.
    if (next.type == RichTextNodeType::table || next.type == RichTextNodeType::heading
        || next.type == RichTextNodeType::divider)
        return false;
    if (block.type == RichTextNodeType::quote)
        return true;
    // Two items in a row need no blank line, because the second one's marker already starts a new
    // item. A paragraph right after an item would be read as more of the item's text.
    return richTextBlockIs(block.type, &RichTextBlockType::listItem)
        && !richTextBlockIs(next.type, &RichTextBlockType::listItem);
}

// A boolean flag decides by itself, also when it is false and the cell has a colour. Only a table
// without such a flag is judged by its first cell, where a non-empty colour text means the header
// is on.
bool legacyHeader(const RichTextNode &table, const QString &flag, const QString &colour)
{
    const QVariant value = table.attributes.value(flag);
    if (value.typeId() == QMetaType::Bool)
        return value.toBool();
    const RichTextNode *first = table.tableCellAt(0, 0);
    return first && !first->attributes.value(colour).toString().isEmpty();
}

struct CommentPass {
    // The text without its comment lines, with alignment markers still inside it.
    QString markdown;
    // One entry for each table in order of appearance, with a default entry for a table that had
    // no comment. Later code pairs hints and tables by position alone, so no table may be skipped.
    QList<MeetingMinutesTableHint> tableHints;
};

// Drops the alignment and table comment lines; an alignment travels as a
// marker at the end of the line it belongs to, table hints as a list.
CommentPass preprocessMarkdownComments(const QString &markdown)
{
    CommentPass pass;
    QStringList out;
    std::optional<QChar> pendingAlign;
    std::optional<MeetingMinutesTableHint> pendingTable;
    bool inTable = false;
    for (const QString &line : markdown.split(u'\n')) {
        const QStringView t = QStringView(line).trimmed();
        if (t.startsWith(u"<!-- align:") && t.endsWith(u"-->")) {
            // 11 is the length of the opening "<!-- align:" and 3 that of "-->". For "<!--
            // align:right -->", which has 20 characters, this takes 6 from position 11, "right ",
            // and trims it. Any value other than "right" counts as left.
            const QStringView value = t.mid(11, t.size() - 11 - 3).trimmed();
            pendingAlign = value == u"right" ? kAlignRightMarker : kAlignLeftMarker;
            continue;
        }
        if (MeetingMinutesTableHint::isCommentLine(t)) {
            // A table may have two comment lines, one for its row and one for its column. The
            // second is parsed on top of the first, so both reach the same hint.
            pendingTable
                = pendingTable ? MeetingMinutesTableHint::parse(t, *pendingTable) : MeetingMinutesTableHint::parse(t);
            // A hint starts the next table: the one above ends here, as the read view has it.
            if (inTable)
                out.append(QString());
            inTable = false;
            continue;
        }
        QString kept = line;
        const bool tableRow = MeetingMinutesEditorCodec::isMarkdownTableRow(t);
        if (pendingAlign) {
            // Only a line that can begin a text block carries the marker.
            if (!t.isEmpty() && !tableRow && !t.startsWith(u"```") && !t.startsWith(u"~~~")) {
                // The marker goes in front of trailing white space, because two spaces at a line's
                // end are a hard break and must stay last.
                qsizetype end = kept.size();
                while (end > 0 && kept[end - 1].isSpace())
                    --end;
                kept.insert(end, *pendingAlign);
            }
            // Cleared even when the line could not take the marker, so an alignment followed by a
            // blank line, a table or a code fence is dropped instead of reaching some later block.
            pendingAlign.reset();
        }
        // Only the first row of a run of rows takes a hint, which keeps the list at one entry for
        // each table.
        if (tableRow && !inTable) {
            pass.tableHints.append(pendingTable.value_or(MeetingMinutesTableHint {}));
            pendingTable.reset();
            inTable = true;
        } else if (!tableRow) {
            // A blank line ends a table too, so the next one takes its own hint.
            inTable = false;
        }
        out.append(kept);
    }
    pass.markdown = meetingMinutesJoinLines(out, markdown);
    return pass;
}

// Counts the pipes left between the outer ones and adds one: "| a | b |" leaves one pipe inside,
// so 2 columns. "||" has nothing inside and gives 0.
int countMarkdownTableColumns(QStringView row)
{
    QStringView inner = row.trimmed();
    if (inner.startsWith(u'|'))
        inner = inner.mid(1);
    if (inner.endsWith(u'|'))
        inner.chop(1);
    return inner.isEmpty() ? 0 : int(inner.count(u'|')) + 1;
}

// Gives a table of two or more rows the separator line that a Markdown reader needs to see it as a
// table. "| a | b |" followed by "| c | d |" gets "| --- | --- |" between them. A single row is
// passed through as it is.
QString ensureGfmTableSeparators(const QString &markdown)
{
    const QStringList lines = markdown.split(u'\n');
    QStringList out;
    for (qsizetype i = 0; i < lines.size();) {
        if (!MeetingMinutesEditorCodec::isMarkdownTableRow(QStringView(lines[i]).trimmed())) {
            out.append(lines[i++]);
            continue;
        }
        qsizetype end = i;
        while (end < lines.size() && MeetingMinutesEditorCodec::isMarkdownTableRow(QStringView(lines[end]).trimmed()))
            ++end;
        out.append(lines[i]);
        const int columns = countMarkdownTableColumns(lines[i]);
        // The check for more than one row comes first, since it is what makes reading the line
        // after i valid.
        if (end - i > 1 && !MeetingMinutesEditorCodec::isGfmSeparatorRow(lines[i + 1].trimmed()) && columns > 0)
            out.append(u'|' + u" --- |"_s.repeated(columns));
        for (qsizetype j = i + 1; j < end; ++j)
            out.append(lines[j]);
        // Goes on after the whole run. The run holds at least line i itself, so the loop always
        // moves forward.
        i = end;
    }
    return meetingMinutesJoinLines(out, markdown);
}

// Only lines that are table rows are changed, so "<br>" elsewhere reaches the decoder untouched.
// Each break becomes exactly one character, which restoreTableCellLineBreaks later swaps for one
// line feed.
QString protectTableCellLineBreaks(const QString &markdown)
{
    QStringList lines = markdown.split(u'\n');
    for (QString &line : lines) {
        if (MeetingMinutesEditorCodec::isMarkdownTableRow(QStringView(line).trimmed()))
            line.replace(htmlBreak(), QString(kBreakPlaceholder));
    }
    return meetingMinutesJoinLines(lines, markdown);
}

using Decoded = MeetingMinutesDecodedMarkdown;

// Removes the alignment markers from a node and its children; answers the
// alignment a marker at the end of its first line gives it.
std::optional<QString> takeAlignMarkers(RichTextNode &node)
{
    std::optional<QString> align;
    // The marker ends the block's first line in the text, which may already
    // hold line feeds written as character references.
    for (const QChar c : node.text()) {
        if (c == kAlignRightMarker || c == kAlignLeftMarker) {
            align = c == kAlignRightMarker ? u"right"_s : u"left"_s;
            break;
        }
    }
    // Markers are removed from the whole text, not just the one that decided the alignment. A
    // formula carries its source twice, as text and as attribute, so the attribute is written
    // again from the cleaned text to keep the two equal.
    for (RichTextInsert &insert : node.delta) {
        insert.text.remove(kAlignRightMarker);
        insert.text.remove(kAlignLeftMarker);
        if (insert.attributes.contains(u"formula"_s))
            insert.attributes.insert(u"formula"_s, insert.text);
    }
    node.delta = richTextCompact(std::move(node.delta));
    // The children's own alignment is discarded: their markers must go, but only top-level blocks
    // are given one.
    for (RichTextNode &child : node.children)
        takeAlignMarkers(child);
    return align;
}

// The same for a long text held compactly.
std::optional<QString> takeAlignMarkers(RichTextRuns &runs)
{
    const auto isMarker = [](QChar c) { return c == kAlignRightMarker || c == kAlignLeftMarker; };
    const auto isFormula = [&runs](int form) { return runs.forms.value(form).contains(u"formula"_s); };
    std::optional<QString> align;
    bool formulas = false;
    for (const RichTextRuns::Piece &piece : std::as_const(runs.pieces)) {
        const auto marker = std::find_if(piece.text.cbegin(), piece.text.cend(), isMarker);
        if (!align && marker != piece.text.cend())
            align = *marker == kAlignRightMarker ? u"right"_s : u"left"_s;
        formulas = formulas || std::any_of(piece.runs.cbegin(), piece.runs.cend(), [&](const RichTextRuns::Run &run) {
                       return isFormula(run.form);
                   });
    }
    // With neither a marker nor a formula there is nothing to change, and the costly rebuild of a
    // long text is spared.
    if (!align && !formulas)
        return align;
    // Piece by piece into a new text, each piece let go of once read; a
    // formula (which a piece's end may cut) keeps its source equal to its text.
    RichTextRuns kept;
    // A copy of the same list, so the form numbers of the old runs stay valid in the new text. New
    // forms are only added at the end, which keeps those numbers right.
    kept.forms = runs.forms;
    const auto appendUnmarked = [&](QStringView text, int form) {
        for (qsizetype at = 0; at < text.size();) {
            qsizetype end = at;
            while (end < text.size() && !isMarker(text.at(end)))
                ++end;
            kept.append(text.sliced(at, end - at), form);
            at = end + 1;
        }
    };
    // The formula gathered so far and the form it began with; -1 means none is open. The text is
    // an owned copy because the piece it came from is released before the formula may be complete.
    QString formula;
    int formulaForm = -1;
    const auto flushFormula = [&] {
        if (formulaForm < 0)
            return;
        formula.remove(kAlignRightMarker);
        formula.remove(kAlignLeftMarker);
        int form = formulaForm;
        // Other runs can point to the same form, so a changed source goes into a new form at the
        // end of the list instead of overwriting the shared one.
        if (kept.forms.value(form).value(u"formula"_s).toString() != formula) {
            QVariantMap attributes = kept.forms.value(form);
            attributes.insert(u"formula"_s, formula);
            kept.forms.append(attributes);
            form = int(kept.forms.size() - 1);
        }
        kept.append(formula, form);
        formula.clear();
        formulaForm = -1;
    };
    for (RichTextRuns::Piece &piece : runs.pieces) {
        qsizetype at = 0;
        for (const RichTextRuns::Run &run : std::as_const(piece.runs)) {
            const QStringView text = QStringView(piece.text).sliced(at, run.length);
            at += run.length;
            if (!isFormula(run.form)) {
                flushFormula();
                appendUnmarked(text, run.form);
            } else if (formulaForm >= 0 && runs.forms.value(formulaForm) == runs.forms.value(run.form)) {
                formula += text;
            } else {
                flushFormula();
                formula = text.toString();
                formulaForm = run.form;
            }
        }
        piece = {};
    }
    // A formula at the very end of the text has no following run to close it, so it is written
    // here.
    flushFormula();
    runs = std::move(kept);
    return align;
}

// Runs the text passes and the decoder, then moves each alignment from its marker to the block's
// attributes. Cell line breaks are still placeholders in the result, and the table hints are
// returned beside the nodes, not yet applied.
Decoded decodeMinutesMarkdown(const QString &markdown, RichTextLongTextForm longTexts = RichTextLongTextForm::delta)
{
    // Each pass's text goes once the next one has it: a long line is held a few times, not once a pass.
    CommentPass comments = preprocessMarkdownComments(markdown);
    QString text = normalizeMeetingMinutesMarkdown(std::exchange(comments.markdown, {}));
    text = ensureGfmTableSeparators(text);
    text = prepareMeetingMinutesListFieldsForEditor(text);
    text = protectTableCellLineBreaks(text);
    RichTextMarkdownDocument read = richTextDecodeMarkdown(std::move(text), longTexts);
    Decoded decoded {std::move(read.nodes), std::move(comments.tableHints), std::move(read.longTexts)};
    for (qsizetype i = 0; i < decoded.nodes.size(); ++i) {
        RichTextNode &node = decoded.nodes[i];
        std::optional<QString> align = takeAlignMarkers(node);
        // Long texts are kept under the position of their top-level node. The marker may sit there
        // instead of in the node, so both are cleaned and the node's own alignment wins.
        if (const auto kept = decoded.longTexts.find(i); kept != decoded.longTexts.end()) {
            const std::optional<QString> keptAlign = takeAlignMarkers(*kept);
            if (!align)
                align = keptAlign;
        }
        // A block that takes no formatting loses the alignment, but its marker has been removed
        // all the same.
        if (align && richTextIsFormattableType(node.type))
            node.attributes.insert(u"align"_s, *align);
    }
    return decoded;
}

// One transaction over the top-level tables, applied without an undo step
// (a freshly read document starts with an empty history) and only when it changes something.
void changeTopLevelTables(RichTextEditorState &state,
                          const std::function<void(RichTextTransaction &, int, const RichTextNode &)> &change)
{
    // Only the tables are read: a long document's text stays where it is.
    const RichTextDocument &document = state.document();
    RichTextTransaction transaction;
    for (int t = 0, count = document.childCount({}); t < count; ++t) {
        if (document.nodeTypeAt({t}) == RichTextNodeType::table)
            change(transaction, t, *document.nodeAt({t}));
    }
    if (!transaction.isEmpty())
        state.apply(transaction, {.recordUndo = false});
}

// Looks at the first block of each cell in the top-level tables, which is where the placeholders
// of a decoded row are expected.
void restoreTableCellLineBreaks(RichTextEditorState &state)
{
    changeTopLevelTables(state, [](RichTextTransaction &transaction, int t, const RichTextNode &table) {
        for (qsizetype c = 0; c < table.children.size(); ++c) {
            const RichTextNode &cell = table.children[c];
            if (cell.children.isEmpty())
                continue;
            const QString text = cell.children.first().text();
            // Only the breaks the import marked: "<br>" typed as text stays text.
            if (!text.contains(kBreakPlaceholder))
                continue;
            // Break by break, so the text around each keeps its formatting.
            for (qsizetype at = text.indexOf(kBreakPlaceholder); at >= 0; at = text.indexOf(kBreakPlaceholder, at + 1))
                transaction.replaceText({t, int(c), 0}, int(at), 1, u"\n"_s);
        }
    });
}

// Turns header colours on cells into the two table flags. A flag that is already boolean is kept,
// and a table with neither flags nor colours on its first cell is left alone.
void migrateLegacyTableHeaders(RichTextEditorState &state)
{
    changeTopLevelTables(state, [](RichTextTransaction &transaction, int t, const RichTextNode &table) {
        QVariant headerRow = table.attributes.value(u"m08HeaderRow"_s);
        QVariant headerColumn = table.attributes.value(u"m08HeaderColumn"_s);
        const RichTextNode *first = table.tableCellAt(0, 0);
        if (headerRow.typeId() != QMetaType::Bool && first
            && first->attributes.value(u"rowBackgroundColor"_s).isValid())
            headerRow = true;
        if (headerColumn.typeId() != QMetaType::Bool && first
            && first->attributes.value(u"colBackgroundColor"_s).isValid())
            headerColumn = true;
        if (headerRow.typeId() != QMetaType::Bool && headerColumn.typeId() != QMetaType::Bool)
            return;
        QVariantMap update;
        if (headerRow.typeId() == QMetaType::Bool)
            update.insert(u"m08HeaderRow"_s, headerRow);
        if (headerColumn.typeId() == QMetaType::Bool)
            update.insert(u"m08HeaderColumn"_s, headerColumn);
        // The flags are written in the same transaction that clears the colours. Afterwards they
        // are the only record of the header, so clearing without writing them would lose it.
        transaction.updateNode({t}, update);
        for (qsizetype c = 0; c < table.children.size(); ++c) {
            const QVariantMap &attributes = table.children[c].attributes;
            if (attributes.contains(u"rowBackgroundColor"_s) || attributes.contains(u"colBackgroundColor"_s))
                transaction.updateNode({t, int(c)},
                                       {{u"rowBackgroundColor"_s, QVariant()}, {u"colBackgroundColor"_s, QVariant()}});
        }
    });
}

} // namespace

QString MeetingMinutesAlignParagraphNodeParser::id() const
{
    return RichTextNodeType::paragraph;
}

// Puts the comment on the line directly above the text, as the reader ties it to the very next
// line. Only "left" and "right" are written; any other value gives a plain paragraph.
QString MeetingMinutesAlignParagraphNodeParser::transform(const RichTextNode &node,
                                                          const RichTextMarkdownEncoder &encoder,
                                                          const RichTextNodeParserContext &context) const
{
    const QString body = paragraphWithBlankLine(node, encoder, context);
    const QString align = node.attributes.value(u"align"_s).toString();
    if (align == u"left" || align == u"right")
        return u"<!-- align:"_s + align + u" -->\n"_s + body;
    return body;
}

QString MeetingMinutesBulletedListNodeParser::id() const
{
    return RichTextNodeType::bulletedList;
}

// Starts at indent 0 as this is a top-level item; deeper levels are written by encodeListNode
// itself.
QString MeetingMinutesBulletedListNodeParser::transform(const RichTextNode &node,
                                                        const RichTextMarkdownEncoder &encoder,
                                                        const RichTextNodeParserContext &) const
{
    return encodeListNode(node, encoder, 0, u"- "_s);
}

QString MeetingMinutesNumberedListNodeParser::id() const
{
    return RichTextNodeType::numberedList;
}

QString MeetingMinutesNumberedListNodeParser::transform(const RichTextNode &node,
                                                        const RichTextMarkdownEncoder &encoder,
                                                        const RichTextNodeParserContext &) const
{
    return encodeListNode(node, encoder, 0, listPrefix(node));
}

QString MeetingMinutesTableNodeParser::id() const
{
    return RichTextNodeType::table;
}

// Writes the comments, then the rows, with each comment on a line of its own above the first row.
// A comment appears only for a header row that is off or a header column that is on. A table
// without rows or columns gives nothing.
QString MeetingMinutesTableNodeParser::transform(const RichTextNode &node, const RichTextMarkdownEncoder &,
                                                 const RichTextNodeParserContext &context) const
{
    const int rows = node.intAttribute(u"rowsLen"_s);
    const int columns = node.intAttribute(u"colsLen"_s);
    if (rows < 1 || columns < 1)
        return {};
    QString out;
    if (!MeetingMinutesEditorCodec::headerRowEnabled(node))
        out += u"<!-- nolk-table:no-header-row -->\n"_s;
    if (MeetingMinutesEditorCodec::headerColumnEnabled(node))
        out += u"<!-- nolk-table:header-column -->\n"_s;
    for (int row = 0; row < rows; ++row) {
        out += u'|';
        for (int column = 0; column < columns; ++column)
            out += u' ' + cellMarkdown(node.tableCellAt(column, row)) + u" |"_s;
        out += u'\n';
        // The separator follows the first row even when the header row is off, because Markdown
        // has no table without one; the comment above carries that difference.
        if (row == 0)
            out += u'|' + u" --- |"_s.repeated(columns) + u'\n';
    }
    // Trailing white space is cut first, so the table ends with exactly one line feed if a block
    // follows and with none if it is the last.
    while (!out.isEmpty() && out.back().isSpace())
        out.chop(1);
    if (context.hasNextSibling)
        out += u'\n';
    return out;
}

// Joins the encoded blocks and adds blank lines only where two neighbours would otherwise be read
// as one. The result is not normalised yet; markdownFromNodes does that.
QString MeetingMinutesEditorCodec::encodeNodes(const QList<RichTextNode> &nodes)
{
    if (nodes.isEmpty())
        return {};
    static const RichTextMarkdownEncoder encoder = minutesEncoder();
    QString out;
    for (qsizetype i = 0; i < nodes.size(); ++i) {
        const QString block = encoder.convertNode(nodes[i], {i + 1 < nodes.size(), false});
        out += block;
        if (block.isEmpty() || i + 1 == nodes.size() || !needsBlankLineBetween(nodes[i], nodes[i + 1]))
            continue;
        // Tops up to one blank line: text ending in one line feed gets one more, text ending in
        // none gets two, and text that already ends in a blank line gets nothing.
        if (!out.endsWith(u'\n'))
            out += u'\n';
        if (!out.endsWith(u"\n\n"_s))
            out += u'\n';
    }
    return out;
}

QString MeetingMinutesEditorCodec::markdownFromNodes(const QList<RichTextNode> &nodes)
{
    return normalizeMeetingMinutesMarkdown(encodeNodes(nodes));
}

QString MeetingMinutesEditorCodec::markdownFromEditorState(const RichTextEditorState &state)
{
    return markdownFromNodes(state.document().root().children);
}

bool MeetingMinutesEditorCodec::headerRowEnabled(const RichTextNode &table)
{
    return legacyHeader(table, u"m08HeaderRow"_s, u"rowBackgroundColor"_s);
}

bool MeetingMinutesEditorCodec::headerColumnEnabled(const RichTextNode &table)
{
    return legacyHeader(table, u"m08HeaderColumn"_s, u"colBackgroundColor"_s);
}

// Gives the first hint to the first top-level table, the second to the second, and stops when
// either runs out. Other blocks use up no hint. The change leaves no undo step.
void MeetingMinutesEditorCodec::applyTableHints(RichTextEditorState &state, const QList<MeetingMinutesTableHint> &hints)
{
    if (hints.isEmpty())
        return;
    const RichTextDocument &document = state.document();
    RichTextTransaction transaction;
    qsizetype next = 0;
    for (int i = 0, count = document.childCount({}); i < count && next < hints.size(); ++i) {
        if (document.nodeTypeAt({i}) != RichTextNodeType::table)
            continue;
        const MeetingMinutesTableHint &hint = hints[next++];
        transaction.updateNode({int(i)},
                               {{u"m08HeaderRow"_s, hint.headerRow}, {u"m08HeaderColumn"_s, hint.headerColumn}});
    }
    if (!transaction.isEmpty())
        state.apply(transaction, {.recordUndo = false});
}

// Decodes with long texts as ordinary deltas, so the nodes alone are enough to build the state.
std::unique_ptr<RichTextEditorState> MeetingMinutesEditorCodec::createEditorStateFromMarkdown(const QString &markdown)
{
    const Decoded decoded = decodeMinutesMarkdown(markdown);
    auto state = std::make_unique<RichTextEditorState>(decoded.nodes);
    finishEditorState(*state, decoded.tableHints);
    return state;
}

// Keeps long texts in compact form beside the nodes. The state built from the result still has to
// go through finishEditorState with its table hints, or the placeholders and header settings stay
// unresolved.
MeetingMinutesDecodedMarkdown MeetingMinutesEditorCodec::decodeForEditor(const QString &markdown)
{
    return decodeMinutesMarkdown(markdown, RichTextLongTextForm::compact);
}

void MeetingMinutesEditorCodec::finishEditorState(RichTextEditorState &state,
                                                  const QList<MeetingMinutesTableHint> &tableHints)
{
    // An empty document gets one empty paragraph, so there is a block to type in.
    if (state.document().childCount({}) == 0) {
        RichTextTransaction transaction;
        transaction.insertNode({0}, RichTextNode::textBlock(RichTextNodeType::paragraph));
        state.apply(transaction, {.recordUndo = false});
    }
    // Hints come before the migration, which leaves boolean flags as they are; old cell colours
    // then decide only for tables that have no such flag.
    applyTableHints(state, tableHints);
    migrateLegacyTableHeaders(state);
    restoreTableCellLineBreaks(state);
}

// There is no editor state here, so the hints are written straight into the node attributes. Cell
// breaks remain placeholders, and whoever inserts the nodes must restore them, as
// pasteMarkdownAtSelection does. Blank text gives an empty list.
QList<RichTextNode> MeetingMinutesEditorCodec::documentNodesFromMeetingMinutesMarkdown(const QString &markdown)
{
    if (markdown.trimmed().isEmpty())
        return {};
    Decoded decoded = decodeMinutesMarkdown(markdown);
    qsizetype next = 0;
    for (RichTextNode &node : decoded.nodes) {
        if (node.type != RichTextNodeType::table)
            continue;
        if (next >= decoded.tableHints.size())
            break;
        const MeetingMinutesTableHint &hint = decoded.tableHints[next++];
        node.attributes.insert(u"m08HeaderRow"_s, hint.headerRow);
        node.attributes.insert(u"m08HeaderColumn"_s, hint.headerColumn);
    }
    return decoded.nodes;
}

// Expects a trimmed line. The minimum of 2 keeps a lone "|" from counting as both the opening and
// the closing pipe.
bool MeetingMinutesEditorCodec::isMarkdownTableRow(QStringView line)
{
    return line.size() >= 2 && line.startsWith(u'|') && line.endsWith(u'|');
}

// Each cell must be dashes with an optional colon at either end, as in "| --- | :-: |"; one dash
// is enough. The outer pipes are optional, so a bare "---" passes too, while an empty line fails
// on its one empty piece.
bool MeetingMinutesEditorCodec::isGfmSeparatorRow(QStringView line)
{
    if (line.startsWith(u'|'))
        line = line.mid(1);
    if (line.endsWith(u'|'))
        line.chop(1);
    static const QRegularExpression cell(u"^:?-{1,}:?$"_s);
    for (const QStringView piece : line.split(u'|')) {
        if (!cell.match(piece.trimmed().toString()).hasMatch())
            return false;
    }
    return true;
}

// Looks for signs of Markdown in turn: minutes comments, tables, headings or list items, and last
// the marks that open a formula. One sign is enough, and plain or blank text gives false.
bool MeetingMinutesEditorCodec::shouldImportAsMeetingMinutesMarkdown(const QString &text)
{
    if (text.trimmed().isEmpty())
        return false;
    QStringList lines = text.split(u'\n');
    for (QString &line : lines)
        line = line.trimmed();
    int tableRows = 0;
    bool separator = false;
    for (const QString &line : std::as_const(lines)) {
        if (line.startsWith(u"<!-- nolk-table:") && line.endsWith(u"-->"))
            return true;
        if (line.startsWith(u"<!-- align:"))
            return true;
        if (isMarkdownTableRow(line))
            ++tableRows;
        if (isGfmSeparatorRow(line))
            separator = true;
    }
    // A separator with outer pipes is counted as a row too, so "| a |" and "| --- |" already make
    // 2. The second case accepts one row together with a separator written without them, such as
    // "--- | ---".
    if (tableRows >= 2 || (tableRows == 1 && separator))
        return true;
    // White space is required after the mark, so "#tag", "-5" and "1.5" do not count. The lines
    // were trimmed above, so indented items are still found.
    static const QRegularExpression heading(u"^#{1,6}\\s"_s);
    static const QRegularExpression bullet(u"^[-*+]\\s"_s);
    static const QRegularExpression numbered(u"^\\d+\\.\\s"_s);
    for (const QString &line : std::as_const(lines))
        if (heading.match(line).hasMatch() || bullet.match(line).hasMatch() || numbered.match(line).hasMatch())
            return true;
    return text.contains(u"$$") || text.contains(u"\\[") || text.contains(u"\\(");
}

// Does nothing without a selection or when the text gives no blocks. The selection is normalised
// first, so its start is the earlier end whichever way it was made.
void MeetingMinutesEditorCodec::pasteMarkdownAtSelection(RichTextEditorState &state, const QString &markdown)
{
    const QList<RichTextNode> nodes = documentNodesFromMeetingMinutesMarkdown(markdown);
    if (nodes.isEmpty() || !state.selection())
        return;
    const RichTextSelection selection = state.selection()->normalized();
    const RichTextPath at = selection.start.path;
    const std::optional<RichTextNode> block = state.document().nodeAt(at);
    // One block pasted on an empty line takes the line's place, as a list item or a table.
    if (nodes.size() == 1 && selection.isCollapsed() && at.size() == 1 && block
        && block->type == RichTextNodeType::paragraph && block->text().isEmpty() && block->children.isEmpty()) {
        RichTextTransaction transaction;
        // The new block goes in first and pushes the empty line down by one: with the line at 3,
        // the block takes 3 and the line to delete is at 4.
        transaction.insertNode(at, nodes.first());
        transaction.deleteNode({at.first() + 1});
        // Dividers and images have no text to put a caret in, so the selection is set only for
        // other text blocks, at the end of the pasted text.
        const bool textBlock = richTextIsTextBlockType(nodes.first().type)
            && nodes.first().type != RichTextNodeType::divider && nodes.first().type != RichTextNodeType::image;
        if (textBlock)
            transaction.selectionAfter = RichTextSelection::collapsed(at, int(richTextLength(nodes.first().delta)));
        state.apply(transaction);
    } else {
        RichTextCommands::pasteNodes(state, nodes);
    }
    // Needed after either way of pasting, since the pasted nodes may still hold placeholders. It
    // goes over all top-level tables, but changes only cells that contain one.
    restoreTableCellLineBreaks(state);
}

} // namespace nolk
