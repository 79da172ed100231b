/*
 * Turns a schedule's markdown into a flat list of blocks made of styled runs.
 * parseScheduleMarkdown prepares the line breaks and lets the parser drive ScheduleMarkdownReader,
 * whose callbacks collect text in m_block; flush() trims that block and moves it to the finished
 * list. List nesting and open spans are kept as state between callbacks, so a reader serves one
 * parse and enter and leave calls must pair up.
 */
#include "app/services/calendar/entry/schedule_markdown.h"

#include "app/markdown/markdown_entities.h"
#include "app/markdown/markdown_parser.h"

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

class ScheduleMarkdownReader final {
public:
    QList<ScheduleMarkdownBlock> blocks;

    int enterBlock(MD_BLOCKTYPE type, void *detail)
    {
        switch (type) {
        case MD_BLOCK_UL: m_ordered.append(-1); break;
        // The detail pointer has this type for an ordered list only. CommonMark limits a list
        // number to nine digits, so the start fits an int.
        case MD_BLOCK_OL: m_ordered.append(int(static_cast<MD_BLOCK_OL_DETAIL *>(detail)->start)); break;
        case MD_BLOCK_LI:
            // Closes what came before the marker, such as the text of the parent item when a
            // nested list begins.
            flush();
            // The marker is written as text and the counter moves on for the next item: a list
            // starting at 3 gives "3. ", then "4. ".
            if (!m_ordered.isEmpty() && m_ordered.last() >= 0)
                append(QString::number(m_ordered.last()++) + u". "_s);
            else
                append(u"• "_s);
            m_inItem = true;
            break;
        default: flushTextBlock(type); break;
        }
        // To md4c a non-zero return means abort, so each callback answers 0.
        return 0;
    }

    int leaveBlock(MD_BLOCKTYPE type)
    {
        switch (type) {
        case MD_BLOCK_UL:
        case MD_BLOCK_OL:
            if (!m_ordered.isEmpty())
                m_ordered.removeLast();
            break;
        case MD_BLOCK_LI:
            flush();
            m_inItem = false;
            break;
        case MD_BLOCK_DOC: flush(); break;
        default: flushTextBlock(type); break;
        }
        return 0;
    }

    int enterSpan(MD_SPANTYPE type, void *)
    {
        if (type == MD_SPAN_STRONG)
            ++m_strong;
        else if (type == MD_SPAN_EM)
            ++m_emphasis;
        return 0;
    }

    int leaveSpan(MD_SPANTYPE type)
    {
        if (type == MD_SPAN_STRONG)
            --m_strong;
        else if (type == MD_SPAN_EM)
            --m_emphasis;
        return 0;
    }

    int text(MD_TEXTTYPE type, const MD_CHAR *data, MD_SIZE size)
    {
        const QString text = QString::fromUtf8(data, qsizetype(size));
        switch (type) {
        case MD_TEXT_BR: append(u"\n"_s); break;
        case MD_TEXT_SOFTBR: append(u" "_s); break;
        case MD_TEXT_ENTITY: append(decodeMarkdownEntity(text)); break;
        case MD_TEXT_NULLCHAR: append(QString(QChar(0xFFFD))); break;
        default: append(text); break;
        }
        return 0;
    }

private:
    // A text block begins and ends a run of its own; one in a list item
    // continues the item's bullet.
    void flushTextBlock(MD_BLOCKTYPE type)
    {
        const bool text = type == MD_BLOCK_P || type == MD_BLOCK_H || type == MD_BLOCK_CODE || type == MD_BLOCK_TH
            || type == MD_BLOCK_TD;
        // Inside an item the paragraph must not flush, or the bullet would end up in a block
        // without its text.
        if (text && !m_inItem)
            flush();
    }

    void append(const QString &text)
    {
        const bool strong = m_strong > 0;
        const bool emphasis = m_emphasis > 0;
        // Text joins the last run while the style stays the same: "a **b** c" becomes three runs,
        // "a ", a strong "b" and " c".
        if (!m_block.isEmpty() && m_block.last().strong == strong && m_block.last().emphasis == emphasis)
            m_block.last().text += text;
        else
            m_block.append(ScheduleMarkdownRun {text, strong, emphasis});
    }

    void flush()
    {
        // A code block ends with its last line's break, an empty item with its
        // marker's blank: neither shows anything.
        while (!m_block.isEmpty() && (m_block.last().text.endsWith(u'\n') || m_block.last().text.endsWith(u' '))) {
            // One character goes at a time, and a run left empty is dropped so that the trimming
            // goes on in the run before it. "code\n" becomes "code", and an empty item's "• "
            // becomes "•".
            m_block.last().text.chop(1);
            if (m_block.last().text.isEmpty())
                m_block.removeLast();
        }
        if (!m_block.isEmpty())
            blocks.append(m_block);
        m_block.clear();
    }

    ScheduleMarkdownBlock m_block;
    QList<int> m_ordered; // the next number of each open list; -1 for a bulleted one
    bool m_inItem = false;
    // Depths, not flags: leaving an inner span must not end the style of the one around it.
    int m_strong = 0;
    int m_emphasis = 0;
};

} // namespace

QList<ScheduleMarkdownBlock> parseScheduleMarkdown(const QString &text)
{
    QString hardBreaks = text;
    // Two blanks before a line feed make a hard break in CommonMark, so "a\nb" is parsed as "a
    // \nb" and comes back as one run with the "\n" inside.
    hardBreaks.replace(u"\n"_s, u"  \n"_s);
    ScheduleMarkdownReader reader;
    parseMarkdown(hardBreaks.toUtf8(), MarkdownDialect::ScheduleText, reader);
    return reader.blocks;
}

} // namespace nolk
