/*
 * Turns markdown into rich text in a QTextDocument by reacting to md4c's enter, leave and text
 * callbacks. The render function resets the document, runs the parser over a builder and then
 * calls finish() to trim the end. The builder writes through one cursor and keeps a stack of
 * character formats and a stack of open lists, so each enter that pushes needs its matching leave.
 * Two flags decide whether a block of content starts a new text block or takes over an empty one
 * that is already there.
 */
#include "app/pages/meeting/record/translation/meeting_interpret_markdown.h"

#include "app/markdown/markdown_entities.h"
#include "app/markdown/markdown_parser.h"

#include <QtCore/QList>
#include <QtCore/QUrl>
#include <QtGui/QTextBlockFormat>
#include <QtGui/QTextCharFormat>
#include <QtGui/QTextCursor>
#include <QtGui/QTextDocument>
#include <QtGui/QTextList>
#include <QtGui/QTextTable>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

// One open list level. The QTextList stays null until the first item, because Qt creates a list
// from an existing block; an entry without items therefore creates nothing.
struct InterpretMarkdownList {
    QTextListFormat::Style style;
    QTextList *list = nullptr;
};

// Builds the document as md4c walks the text; everything is appended at the end.
class InterpretMarkdownBuilder final {
public:
    // Keeps a reference to the style, so the style must outlive the builder. The first block's
    // format is set here because startBlock() inserts no block for the first content.
    InterpretMarkdownBuilder(QTextDocument &document, const MeetingInterpretMarkdownStyle &style)
        : m_style(style)
        , m_cursor(&document)
    {
        QTextCharFormat base;
        base.setFont(style.body);
        base.setForeground(style.text);
        // The bottom of the format stack. The leave methods pop only while more than one entry is
        // left, so first() and last() are valid throughout the parse.
        m_formats.append(base);
        m_cursor.setCharFormat(base);
        QTextBlockFormat block;
        block.setBottomMargin(style.paragraphGap);
        m_cursor.setBlockFormat(block);
    }

    // Handles the start of a block. The heading, code and table cell cases push a character format
    // that leaveBlock() pops, so a new case that pushes needs a matching pop there. Returning 0
    // tells md4c to go on.
    int enterBlock(MD_BLOCKTYPE type, void *detail)
    {
        switch (type) {
        case MD_BLOCK_DOC: break;
        case MD_BLOCK_QUOTE: ++m_quoteDepth; break;
        case MD_BLOCK_UL: m_lists.append(InterpretMarkdownList {QTextListFormat::ListDisc}); break;
        case MD_BLOCK_OL: m_lists.append(InterpretMarkdownList {QTextListFormat::ListDecimal}); break;
        case MD_BLOCK_LI: {
            startBlock();
            if (!m_lists.isEmpty()) {
                InterpretMarkdownList &current = m_lists.last();
                if (!current.list) {
                    QTextListFormat format;
                    format.setStyle(current.style);
                    // The indent is the nesting depth: a list inside a list finds two entries on
                    // the stack and gets indent 2.
                    format.setIndent(int(m_lists.size()));
                    current.list = m_cursor.createList(format);
                } else {
                    current.list->add(m_cursor.block());
                }
            }
            const auto *item = static_cast<MD_BLOCK_LI_DETAIL *>(detail);
            // Only task items carry a mark; a space means open, and any other mark is shown as
            // ticked.
            if (item && item->is_task)
                insertText(item->task_mark == ' ' ? u"\u2610 "_s : u"\u2611 "_s);
            // Set after the task box, since insertText() clears the flag. A paragraph inside the
            // item then continues in the item's own block instead of starting a line below the
            // bullet.
            m_freshBlock = true;
            break;
        }
        case MD_BLOCK_HR: {
            startBlock();
            QTextBlockFormat rule = m_cursor.blockFormat();
            // The rule is a property of an otherwise empty block. The next startBlock() inserts a
            // block with a new format, so the rule is not carried over.
            rule.setProperty(QTextFormat::BlockTrailingHorizontalRulerWidth,
                             QTextLength(QTextLength::PercentageLength, 100));
            m_cursor.setBlockFormat(rule);
            break;
        }
        case MD_BLOCK_H: {
            startBlock();
            QTextCharFormat heading = m_formats.last();
            heading.setFontWeight(600);
            m_formats.append(heading);
            break;
        }
        case MD_BLOCK_CODE: {
            startBlock();
            QTextCharFormat code = m_formats.last();
            code.setFont(m_style.mono);
            m_formats.append(code);
            break;
        }
        case MD_BLOCK_HTML:
        case MD_BLOCK_P: startBlock(); break;
        case MD_BLOCK_TABLE: {
            const auto *table = static_cast<MD_BLOCK_TABLE_DETAIL *>(detail);
            startBlock();
            QTextTableFormat format;
            format.setBorder(1);
            format.setBorderBrush(m_style.muted);
            format.setBorderStyle(QTextFrameFormat::BorderStyle_Solid);
            format.setCellPadding(4);
            format.setCellSpacing(0);
            // A header row and three body rows make 4. Both sizes are raised to at least 1 because
            // insertTable() creates no table for zero rows or columns.
            const int rows = int(table->head_row_count + table->body_row_count);
            m_table = m_cursor.insertTable(std::max(rows, 1), std::max(int(table->col_count), 1), format);
            // Row and column start at -1 because entering a row or cell counts up first, which
            // makes the first cell 0, 0.
            m_tableRow = -1;
            break;
        }
        case MD_BLOCK_THEAD:
        case MD_BLOCK_TBODY: break;
        case MD_BLOCK_TR:
            ++m_tableRow;
            m_tableColumn = -1;
            break;
        case MD_BLOCK_TH:
        case MD_BLOCK_TD: {
            ++m_tableColumn;
            // A cell outside the created grid leaves the cursor where it is, as cellAt() would
            // give no valid cell there.
            if (m_table && m_tableRow < m_table->rows() && m_tableColumn < m_table->columns()) {
                m_cursor = m_table->cellAt(m_tableRow, m_tableColumn).firstCursorPosition();
                m_freshBlock = true;
            }
            QTextCharFormat cell = m_formats.last();
            if (type == MD_BLOCK_TH)
                cell.setFontWeight(600);
            // Pushed even when the cursor did not move into a cell, because leaveBlock() pops once
            // for every header or body cell.
            m_formats.append(cell);
            break;
        }
        }
        return 0;
    }

    // Undoes what enterBlock() pushed or counted. List items and paragraphs need nothing here, as
    // the next startBlock() separates them.
    int leaveBlock(MD_BLOCKTYPE type)
    {
        switch (type) {
        case MD_BLOCK_QUOTE: --m_quoteDepth; break;
        case MD_BLOCK_UL:
        case MD_BLOCK_OL:
            if (!m_lists.isEmpty())
                m_lists.removeLast();
            break;
        case MD_BLOCK_H:
        case MD_BLOCK_CODE:
        case MD_BLOCK_TH:
        case MD_BLOCK_TD:
            if (m_formats.size() > 1)
                m_formats.removeLast();
            break;
        case MD_BLOCK_TABLE:
            m_table = nullptr;
            // The cursor is still inside the last cell it entered; without this move the following
            // text would land in the table.
            m_cursor.movePosition(QTextCursor::End);
            m_freshBlock = true; // the block the table left after itself
            break;
        default: break;
        }
        return 0;
    }

    // Pushes a format for every span, including those that change nothing, so leaveSpan() can pop
    // without looking at the type. Starting from the current top makes nested spans add up:
    // emphasis inside strong is bold and italic.
    int enterSpan(MD_SPANTYPE type, void *detail)
    {
        QTextCharFormat format = m_formats.last();
        switch (type) {
        case MD_SPAN_EM: format.setFontItalic(true); break;
        case MD_SPAN_STRONG: format.setFontWeight(600); break;
        case MD_SPAN_CODE: format.setFont(m_style.mono); break;
        case MD_SPAN_DEL: format.setFontStrikeOut(true); break;
        case MD_SPAN_A: {
            const auto *link = static_cast<MD_SPAN_A_DETAIL *>(detail);
            const QUrl url(QString::fromUtf8(link->href.text, link->href.size), QUrl::StrictMode);
            const QString scheme = url.scheme().toLower();
            // A link with another scheme, or a relative one whose scheme is empty, gets no anchor.
            // Its text still appears in the surrounding format.
            if (url.isValid() && (scheme == u"http"_s || scheme == u"https"_s || scheme == u"mailto"_s)) {
                format.setAnchor(true);
                format.setAnchorHref(url.toString());
                format.setForeground(m_style.link);
            }
            break;
        }
        case MD_SPAN_IMG: ++m_imageDepth; break;
        default: break;
        }
        m_formats.append(format);
        return 0;
    }

    int leaveSpan(MD_SPANTYPE type)
    {
        if (type == MD_SPAN_IMG)
            --m_imageDepth;
        if (m_formats.size() > 1)
            m_formats.removeLast();
        return 0;
    }

    // Converts each chunk from UTF-8 using its given size, since md4c's text is not
    // null-terminated. Types without a case of their own, such as normal text and raw HTML, are
    // inserted as they are.
    int text(MD_TEXTTYPE type, const MD_CHAR *data, MD_SIZE size)
    {
        const QString chunk = QString::fromUtf8(data, qsizetype(size));
        switch (type) {
        case MD_TEXT_NULLCHAR: insertText(QString(QChar(0xFFFD))); break;
        // A line separator breaks the line within the block, so no paragraph gap or new bullet
        // appears; a soft break becomes a space instead.
        case MD_TEXT_BR: insertText(QString(QChar::LineSeparator)); break;
        case MD_TEXT_SOFTBR: insertText(u" "_s); break;
        case MD_TEXT_ENTITY: insertText(decodeMarkdownEntity(chunk)); break;
        case MD_TEXT_CODE:
            // A fenced block's lines arrive with their line ends; keep them in one block.
            insertText(QString(chunk).replace(u'\n', QChar::LineSeparator));
            break;
        default: insertText(chunk); break;
        }
        return 0;
    }

    // Must run after the parse, because it looks only at the last character of the whole document.
    void finish()
    {
        // A code block's last line end would leave an empty line at its foot.
        QTextCursor tail(m_cursor);
        tail.movePosition(QTextCursor::End);
        // In an empty document this move selects nothing, so the comparison below fails and
        // nothing is removed.
        tail.movePosition(QTextCursor::PreviousCharacter, QTextCursor::KeepAnchor);
        if (tail.selectedText() == QString(QChar::LineSeparator))
            tail.removeSelectedText();
    }

private:
    // Gives the coming content a block: an empty one waiting to be used, the document's first one,
    // or a newly inserted one. The quote margin is set in all three cases.
    void startBlock()
    {
        if (m_freshBlock) {
            m_freshBlock = false; // a list item's or table's block, taken over
        } else if (m_started) {
            // Starts from an empty format instead of the previous block's, so list membership,
            // rules and margins do not leak into the next paragraph.
            QTextBlockFormat format;
            format.setBottomMargin(m_style.paragraphGap);
            m_cursor.insertBlock(format, m_formats.first());
        }
        m_started = true;
        QTextBlockFormat format = m_cursor.blockFormat();
        // With an indent of 16, a quote inside a quote gets a left margin of 32.
        format.setLeftMargin(m_style.indent * m_quoteDepth);
        m_cursor.setBlockFormat(format);
    }

    void insertText(const QString &text)
    {
        // Text can arrive without a paragraph, as in tight list items, so both flags are updated
        // here as well; otherwise the next block would be put into the one just filled.
        m_started = true;
        m_freshBlock = false;
        QTextCharFormat format = m_formats.last();
        // Applied last, so inside a quote the muted colour also replaces the link colour.
        if (m_quoteDepth > 0)
            format.setForeground(m_style.muted);
        m_cursor.insertText(text, format);
    }

    const MeetingInterpretMarkdownStyle &m_style;
    QTextCursor m_cursor;
    QList<QTextCharFormat> m_formats;
    QList<InterpretMarkdownList> m_lists;
    QTextTable *m_table = nullptr;
    int m_tableRow = -1;
    int m_tableColumn = -1;
    int m_quoteDepth = 0;
    int m_imageDepth = 0;
    bool m_started = false; // the first block is the document's own
    bool m_freshBlock = false; // an empty block the next block takes over
};

} // namespace

void renderMeetingInterpretMarkdown(QTextDocument &document, const QString &markdown,
                                    const MeetingInterpretMarkdownStyle &style)
{
    document.clear();
    document.setDocumentMargin(0);
    document.setDefaultFont(style.body);
    // Kept in a local because the parser reads from this buffer while it calls the builder.
    const QByteArray utf8 = markdown.toUtf8();
    InterpretMarkdownBuilder builder(document, style);
    parseMarkdown(utf8, MarkdownDialect::Interpretation, builder);
    builder.finish();
}

} // namespace nolk
