/*
 * Gives the minutes editor its look: theme values are gathered into one plain style struct, which
 * then feeds two consumers. One is a set of block painters for bullets, numbers and quote bars;
 * the other writes fonts, text formats and palette colours onto a live editor. List depth and item
 * numbers are not stored with the look but worked out from the document's blocks whenever a marker
 * is painted. Style and painters are copies taken when they are built, so a theme change reaches
 * the editor only once they are built again, the style applied and the painters handed over anew.
 */
#include "app/widgets/business/minutes_editor/meeting_minutes_editor_theme.h"

#include "app/models/rich_text/rich_text_block_types.h"
#include "app/models/rich_text/rich_text_document.h"
#include "app/models/rich_text/rich_text_editor_state.h"
#include "app/theme/nolk_theme_context.h"
#include "app/widgets/business/markdown/meeting_minutes_m08_markdown_styles.h"

#include <QtGui/QPainter>
#include <QtGui/QTextBlock>
#include <QtGui/QTextCursor>
#include <QtGui/QTextDocument>
#include <QtGui/QTextTable>

#include <cmath>

using namespace Qt::StringLiterals;

namespace nolk {

namespace {

// Space between a marker's right edge and the right end of the marker area, where the item's text
// begins.
constexpr qreal kMarkerGap = 8;

// A type with no row in the block type table counts as no list.
bool isListType(const QString &type)
{
    const RichTextBlockType *row = richTextBlockType(type);
    return row && row->nestableList;
}

// A block that stands for no sibling of a text block: a table's cell or a gap beside it.
bool isTableOrGap(const QTextBlock &block)
{
    return RichTextDocument::blockNodeType(block).isEmpty() || QTextCursor(block).currentTable() != nullptr;
}

// The sibling before the block, or an invalid block when it has none
// (or the sibling is a table, which has no block of its own).
QTextBlock previousSibling(const QTextBlock &block)
{
    // Walks backwards: deeper blocks are descendants of an earlier sibling and are passed over,
    // the first block at the same depth is the answer, and a shallower one is the parent, beyond
    // which no sibling can lie.
    const int depth = RichTextDocument::blockDepth(block);
    for (QTextBlock before = block.previous(); before.isValid(); before = before.previous()) {
        // The later pieces of a long node are no siblings: its first piece is.
        if (RichTextDocument::isContinuation(before))
            continue;
        // A table ends the search, so a numbered run does not count on across it.
        if (isTableOrGap(before))
            return {};
        const int beforeDepth = RichTextDocument::blockDepth(before);
        if (beforeDepth == depth)
            return before;
        if (beforeDepth < depth)
            return {};
    }
    return {};
}

// The "number" attribute as a whole number, whether held as an integer or a double: 3.0 gives 3,
// while 2.5, a string or a missing value gives none.
std::optional<int> integerNumber(const QTextBlock &block)
{
    const QVariant number = RichTextDocument::blockAttributes(block).value(u"number"_s);
    switch (number.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong: return number.toInt();
    case QMetaType::Double: {
        const double value = number.toDouble();
        // Infinity equals its own floor, so the finite test has to stand beside the comparison.
        if (std::isfinite(value) && value == std::floor(value))
            return int(value);
        return std::nullopt;
    }
    default: return std::nullopt;
    }
}

} // namespace

qreal MeetingMinutesEditorChromeMetrics::sectionGapOf(const QWidget *context)
{
    return nolkSpace(context).sectionDefault();
}

qreal MeetingMinutesEditorChromeMetrics::toolbarInsetOf(const QWidget *context)
{
    return nolkSpace(context).insetCard();
}

qreal MeetingMinutesEditorChromeMetrics::toolbarGapOf(const QWidget *context)
{
    return nolkSpace(context).inlineTight();
}

qreal MeetingMinutesEditorChromeMetrics::toolbarHeightOf(const QWidget *context)
{
    return nolkGeometry(context).navigationMinimal();
}

qreal MeetingMinutesEditorChromeMetrics::sectionTitleGapOf(const QWidget *context)
{
    return nolkSpace(context).pageGutter();
}

qreal MeetingMinutesEditorChromeMetrics::iconSizeOf(const QWidget *context)
{
    return nolkIconSize(context).inlineSize();
}

qreal MeetingMinutesEditorChromeMetrics::controlSizeOf(const QWidget *context)
{
    return nolkGeometry(context).controlCompact();
}

// Climbs from parent to parent, lowering the depth to beat at each one, so each level is counted
// once and the block itself not at all. A block at depth 2 under a numbered item inside a bulleted
// one gives 2; under a numbered item inside a quote it gives 1.
int meetingMinutesListDepth(const QTextBlock &block)
{
    int depth = RichTextDocument::blockDepth(block);
    int lists = 0;
    // Each ancestor is the nearest block before one step shallower.
    for (QTextBlock before = block.previous(); depth > 0 && before.isValid(); before = before.previous()) {
        // Blocks without a node type belong to no level and must not pass for an ancestor.
        if (RichTextDocument::blockNodeType(before).isEmpty() || RichTextDocument::blockDepth(before) >= depth)
            continue;
        depth = RichTextDocument::blockDepth(before);
        lists += isListType(RichTextDocument::blockNodeType(before)) ? 1 : 0;
    }
    return lists;
}

// Walks back to the head of the run, counting items. Only the head's own number matters; those of
// later items are ignored.
QString meetingMinutesNumberedListLabel(const QTextBlock &block)
{
    int position = 1;
    QTextBlock first = block;
    for (QTextBlock before = previousSibling(block);
         before.isValid() && RichTextDocument::blockNodeType(before) == RichTextNodeType::numberedList;
         before = previousSibling(before)) {
        ++position;
        first = before;
    }
    const std::optional<int> start = integerNumber(first);
    // With a first number of 5, the third item has position 3 and reads 3 + 5 - 1 = "7.".
    return QString::number(position + (start ? *start - 1 : 0)) + u'.';
}

void MeetingMinutesUnorderedListMarker::paint(QPainter &painter, const QRectF &box, int depth, const QColor &color,
                                              qreal fontSize)
{
    // At a font size of 14 the bullet is 5.04 across.
    const qreal size = fontSize * 0.36;
    const QRectF bullet(box.left(), box.center().y() - size / 2, size, size);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    switch (depth % 3) {
    case 0:
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        painter.drawEllipse(bullet);
        break;
    case 1:
        painter.setPen(QPen(color, 1.25));
        painter.setBrush(Qt::NoBrush);
        // The 1.25 pen straddles its path, so the shape shrinks by half of it on each side; the
        // outline's outer edge then matches the filled disc.
        painter.drawEllipse(bullet.adjusted(0.625, 0.625, -0.625, -0.625));
        break;
    default:
        painter.setPen(QPen(color, 1.25));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(bullet.adjusted(0.625, 0.625, -0.625, -0.625));
        break;
    }
    painter.restore();
}

NolkTextStyle meetingMinutesListIconTextStyle(const QWidget *context)
{
    NolkTextStyle style = nolkText(context).bodyMedium.withColor(nolkColors(context).textPrimary);
    // Same line height as the body text in meetingMinutesEditorStyle; the marker boxes take their
    // height from it.
    style.height = 1.6;
    return style;
}

MeetingMinutesEditorStyle meetingMinutesEditorStyle(const QWidget *context)
{
    const MeetingMinutesM08EditorTokens tokens = MeetingMinutesM08EditorTokens::of(context);
    const NolkColors &colors = tokens.colors;
    const NolkFoundation &foundation = tokens.foundation;
    MeetingMinutesEditorStyle style;
    style.text = nolkText(context).bodyMedium.withColor(colors.textPrimary);
    style.text.height = 1.6;
    // Level 1 sits at index 0, level 6 at index 5.
    for (int level = 1; level <= 6; ++level)
        style.headings[size_t(level - 1)] = MeetingMinutesM08MarkdownStyles::heading(context, level);
    style.quoteText = MeetingMinutesM08MarkdownStyles::blockquoteText(context);
    style.bold = MeetingMinutesM08MarkdownStyles::strong(context);
    style.link = colors.actionAccent;
    style.inlineCodeFamily = u"monospace"_s;
    style.inlineCodeBackground = colors.backgroundSubtle;
    style.cursor = colors.actionAccent;
    style.selection = colors.backgroundSelection;
    style.selectedText = colors.textSelection;
    style.listIcon = meetingMinutesListIconTextStyle(context);
    style.quoteBar = colors.borderSubtle;
    style.quoteBarWidth = NolkStrokeMetrics(foundation).guideEmphasis();
    style.quoteBarGap = NolkSpaceMetrics(foundation).insetControl();
    return style;
}

// Replacement goes by type and in place, so the other standard marks, such as the check box and
// the rule, keep their painters. The lambdas capture by value and do not depend on the caller's
// style staying alive.
RichTextBlockBuilders meetingMinutesBlockBuilders(const MeetingMinutesEditorStyle &style)
{
    RichTextBlockBuilders builders = RichTextEditorWidget::standardBlockBuilders();
    const qreal fontSize = style.listIcon.fontSize.value_or(14);
    const QColor color = style.listIcon.color.value_or(style.text.color.value_or(Qt::black));
    // The height is a factor of the font size: 14 * 1.6 gives a box 22.4 tall.
    const qreal lineHeight = style.listIcon.height.value_or(1.6) * fontSize;
    // The marker's box: as tall as a line of the list text, centred on the first line.
    const auto markerBox = [lineHeight](const RichTextBlockPaint &block, qreal width) {
        // Anchored at the right, so wider labels grow leftwards and "9." and "10." end at the same
        // x. With the marker's right end at 48, a 5.04 wide bullet starts at 34.96.
        return QRectF(block.marker.right() - kMarkerGap - width, block.firstLine.center().y() - lineHeight / 2, width,
                      lineHeight);
    };
    richTextReplaceBlockBuilder(
        builders,
        richTextBlockBuilder(RichTextNodeType::bulletedList, [=](QPainter &painter, const RichTextBlockPaint &block) {
            // Counts list ancestors rather than using the block's plain depth, so a top-level list
            // inside a quote still starts with a disc.
            MeetingMinutesUnorderedListMarker::paint(painter, markerBox(block, fontSize * 0.36),
                                                     meetingMinutesListDepth(block.textBlock), color, fontSize);
        }));
    QFont labelFont = style.listIcon.font();
    richTextReplaceBlockBuilder(
        builders,
        richTextBlockBuilder(RichTextNodeType::numberedList, [=](QPainter &painter, const RichTextBlockPaint &block) {
            // Counted afresh at each paint, so later items renumber without any change to their
            // attributes.
            const QString label = meetingMinutesNumberedListLabel(block.textBlock);
            const qreal width = QFontMetricsF(labelFont).horizontalAdvance(label);
            painter.setPen(color);
            painter.setFont(labelFont);
            // Centred on the first line as Qt lays it out: the lift that lines
            // 1.6 high would need puts the number above the text here.
            const QRectF box = markerBox(block, width);
            painter.drawText(box, Qt::AlignLeft | Qt::AlignVCenter, label);
        }));
    richTextReplaceBlockBuilder(
        builders,
        richTextBlockBuilder(RichTextNodeType::quote, [=](QPainter &painter, const RichTextBlockPaint &block) {
            // Spans the whole block, not just the first line. paintEvent also calls this for the
            // later pieces of a long quote, which carries the bar on. With a gap of 12 and a width
            // of 3, a right end of 40 puts the bar from 25 to 28.
            const qreal right = block.marker.right() - style.quoteBarGap;
            painter.fillRect(
                QRectF(right - style.quoteBarWidth, block.block.top(), style.quoteBarWidth, block.block.height()),
                style.quoteBar);
        }));
    return builders;
}

namespace {

// A text style's family, size, weight and colour, over whatever text it is laid on.
QTextCharFormat charFormatOf(const NolkTextStyle &style)
{
    QTextCharFormat format;
    // Only properties the style's font sets explicitly enter the format; the rest stay open to the
    // text underneath.
    format.setFont(style.font(), QTextCharFormat::FontPropertiesSpecifiedOnly);
    format.setFontUnderline(false);
    format.setFontStrikeOut(false);
    if (style.color)
        format.setForeground(*style.color);
    return format;
}

// Body text gets just a colour here, since its font becomes the document's default font in
// applyMeetingMinutesEditorStyle.
RichTextTextStyles textStylesOf(const MeetingMinutesEditorStyle &style)
{
    RichTextTextStyles styles;
    if (style.text.color)
        styles.text.setForeground(*style.text.color);
    for (size_t level = 0; level < style.headings.size(); ++level)
        styles.headings[level] = charFormatOf(style.headings[level]);
    styles.quote = charFormatOf(style.quoteText);
    // Bold keeps the size of the text it is in: only its weight and colour.
    styles.bold.setFontWeight(style.bold.fontWeight);
    if (style.bold.color)
        styles.bold.setForeground(*style.bold.color);
    styles.code.setFontFamilies({style.inlineCodeFamily});
    styles.code.setBackground(style.inlineCodeBackground);
    styles.link.setForeground(style.link);
    styles.link.setFontUnderline(true);
    return styles;
}

} // namespace

// Does not install the block painters; those go through setBlockBuilders separately.
void applyMeetingMinutesEditorStyle(RichTextEditorWidget &editor, const MeetingMinutesEditorStyle &style)
{
    editor.state()->document().setTextStyles(textStylesOf(style));
    editor.document()->setDefaultFont(style.text.font());
    // Starts from the current palette to keep the roles not set below. paintEvent also hands the
    // Text role to the block painters, so standard marks that use it take the caret's colour.
    QPalette palette = editor.palette();
    // Qt paints the caret in the palette's text colour; the text carries its own.
    palette.setColor(QPalette::Text, style.cursor);
    palette.setColor(QPalette::Base, Qt::transparent);
    // The selection across table bands reads these two roles as well, which keeps it matched to
    // Qt's own.
    palette.setColor(QPalette::Highlight, style.selection);
    palette.setColor(QPalette::HighlightedText, style.selectedText);
    palette.setColor(QPalette::Link, style.link);
    editor.setPalette(palette);
    editor.setCursorWidth(style.cursorWidth);
    editor.viewport()->update();
}

} // namespace nolk
