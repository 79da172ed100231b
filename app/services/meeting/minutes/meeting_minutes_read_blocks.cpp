/*
 * Cuts minutes markdown into text and table blocks for reading, and rewrites inline formulas for
 * the chat. ReadBlockParser gathers normalised lines in a text or a table buffer and flushes a
 * buffer when the other kind or a meaningful comment begins; alignment and table hint wait in
 * members until a flush uses them. InlineFormulaFinder lets md4c walk the UTF-8 bytes and collects
 * content ranges, which meetingMinutesInlineFormulasForChat splices into a new string. An object
 * of either class serves one text, as its results are not cleared.
 */
#include "app/services/meeting/minutes/meeting_minutes_read_blocks.h"

#include "app/markdown/markdown_parser.h"
#include "app/services/meeting/minutes/meeting_minutes_editor_codec.h"
#include "app/services/meeting/minutes/meeting_minutes_markdown_normalize.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

constexpr QStringView kAlignOpen = u"<!-- align:";
constexpr QStringView kCommentOpen = u"<!--";
constexpr QStringView kCommentClose = u"-->";

class ReadBlockParser final {
public:
    QList<MeetingMinutesReadBlock> parse(const QString &markdown)
    {
        const QStringList lines = normalizeMeetingMinutesMarkdown(markdown).split(u'\n');
        for (const QString &line : lines) {
            const QString t = line.trimmed();
            // Only a comment that fills its line counts. One that is neither alignment nor table
            // hint is dropped without a flush, so the text around it stays one block.
            if (t.startsWith(kCommentOpen) && t.endsWith(kCommentClose)) {
                if (t.startsWith(kAlignOpen)) {
                    // The table goes first, since flushTable may hand its lines back to m_text;
                    // flushText then still gives them the old alignment.
                    flushTable();
                    flushText();
                    const QStringView value
                        = QStringView(t).mid(kAlignOpen.size(), t.size() - kAlignOpen.size() - kCommentClose.size());
                    m_align
                        = value.trimmed() == u"right" ? MeetingMinutesTextAlign::right : MeetingMinutesTextAlign::left;
                } else if (MeetingMinutesTableHint::isCommentLine(t)) {
                    // A hint belongs to the table below it: the one above ends here.
                    if (m_inTable)
                        flushTable();
                    flushText();
                    // The hint so far is passed in: with no rows buffered, flushTable has not
                    // reset it between two hint lines that follow each other.
                    m_hint = MeetingMinutesTableHint::parse(t, m_hint);
                }
                continue;
            }
            if (MeetingMinutesEditorCodec::isMarkdownTableRow(t)) {
                flushText();
                m_inTable = true;
                m_table += t + u'\n';
                continue;
            }
            // The blank line that ends a table is swallowed and does not reach the text buffer.
            if (m_inTable && t.isEmpty()) {
                flushTable();
                continue;
            }
            if (m_inTable)
                flushTable();
            // Leading blank lines leave the buffer empty; later ones add just a line feed, so "a",
            // "" and "b" keep their gap.
            if (!m_text.isEmpty())
                m_text += u'\n';
            if (!line.isEmpty())
                m_text += line;
        }
        flushTable();
        flushText();
        return m_blocks;
    }

private:
    void flushText()
    {
        const QString text = m_text.trimmed();
        m_text.clear();
        if (text.isEmpty())
            return;
        m_blocks.append(MeetingMinutesReadTextBlock {text, m_align});
        // An alignment holds for one text block. With no text to flush it is not reset, so it
        // waits past a table for the next text.
        m_align = MeetingMinutesTextAlign::start;
    }

    void flushTable()
    {
        const QString content = m_table.trimmed();
        m_table.clear();
        m_inTable = false;
        // Taken and reset before the empty check, so a hint is spent by the flush even when there
        // are no rows.
        const MeetingMinutesTableHint hint = m_hint;
        m_hint = {};
        if (content.isEmpty())
            return;
        MeetingMinutesTableData table = MeetingMinutesTableData::parse(content, hint.headerRow, hint.headerColumn);
        if (!table.rows.isEmpty()) {
            m_blocks.append(MeetingMinutesReadTableBlock {std::move(table)});
            return;
        }
        // Only separator rows: the lines show as the text they are.
        if (!m_text.isEmpty())
            m_text += u'\n';
        m_text += content;
    }

    QList<MeetingMinutesReadBlock> m_blocks;
    QString m_text;
    QString m_table;
    MeetingMinutesTextAlign m_align = MeetingMinutesTextAlign::start;
    MeetingMinutesTableHint m_hint;
    bool m_inTable = false;
};

// The byte ranges of the inline formulas' contents, as md4c finds them
// with the flags the editor's markdown reader uses.
class InlineFormulaFinder final {
public:
    explicit InlineFormulaFinder(const QByteArray &utf8)
        : m_utf8(utf8)
    {
    }

    QList<std::pair<qsizetype, qsizetype>> find()
    {
        parseMarkdown(m_utf8, MarkdownDialect::Minutes, *this);
        return m_spans;
    }

    // Called by the parser.
    int enterBlock(MD_BLOCKTYPE, void *) { return 0; }
    int leaveBlock(MD_BLOCKTYPE) { return 0; }

    int enterSpan(MD_SPANTYPE type, void *)
    {
        if (type != MD_SPAN_LATEXMATH)
            return 0;
        m_inFormula = true;
        // -1 means no content seen yet; such a span fails the test in leaveSpan and is left out.
        m_from = m_to = -1;
        return 0;
    }

    int leaveSpan(MD_SPANTYPE type)
    {
        if (type != MD_SPAN_LATEXMATH)
            return 0;
        m_inFormula = false;
        // Its delimiters sit right around its content in the text.
        if (m_from >= 1 && m_to < m_utf8.size() && m_utf8.at(m_from - 1) == '$' && m_utf8.at(m_to) == '$')
            m_spans.append({m_from, m_to});
        return 0;
    }

    int text(MD_TEXTTYPE type, const MD_CHAR *text, MD_SIZE size)
    {
        if (!m_inFormula || type != MD_TEXT_LATEXMATH)
            return 0;
        // A line break inside comes as md4c's own space, outside the text.
        const qsizetype offset = text - m_utf8.constData();
        if (offset < 0 || offset + qsizetype(size) > m_utf8.size())
            return 0;
        // The content may arrive in several pieces, so the range grows to span them all, with the
        // source bytes between them.
        m_from = m_from < 0 ? offset : std::min(m_from, offset);
        m_to = std::max(m_to, offset + qsizetype(size));
        return 0;
    }

private:
    // A reference: the bytes must outlive the finder, and the ranges are offsets into them.
    const QByteArray &m_utf8;
    QList<std::pair<qsizetype, qsizetype>> m_spans;
    bool m_inFormula = false;
    qsizetype m_from = -1;
    qsizetype m_to = -1;
};

} // namespace

QList<MeetingMinutesReadBlock> parseMeetingMinutesReadBlocks(const QString &markdown)
{
    return ReadBlockParser().parse(markdown);
}

QString meetingMinutesInlineFormulasForChat(const QString &markdown)
{
    if (!markdown.contains(u'$'))
        return markdown;
    const QByteArray utf8 = markdown.toUtf8();
    const QList<std::pair<qsizetype, qsizetype>> spans = InlineFormulaFinder(utf8).find();
    if (spans.isEmpty())
        return markdown;
    QString out;
    // Each formula trades two dollar signs for four characters.
    out.reserve(markdown.size() + 2 * spans.size());
    qsizetype copied = 0;
    for (const auto &[from, to] : spans) {
        const QByteArray content = utf8.sliced(from, to - from);
        // The chat's formula would end at the first "\)" inside it.
        if (content.contains("\\)"))
            continue;
        // In "a $x$ b" the range is 3 to 4: two bytes are copied, "\(x\)" follows, and copying
        // resumes at 5. A formula skipped above leaves `copied` alone, so it goes out here or at
        // the end with its dollar signs.
        out += QString::fromUtf8(utf8.sliced(copied, from - 1 - copied));
        out += u"\\("_s + QString::fromUtf8(content) + u"\\)"_s;
        copied = to + 1;
    }
    out += QString::fromUtf8(utf8.sliced(copied));
    return out;
}

} // namespace nolk
