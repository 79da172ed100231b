#include "app/services/meeting/minutes/meeting_minutes_read_blocks.h"

#include "app/services/meeting/minutes/meeting_minutes_editor_bridge.h"
#include "app/services/meeting/minutes/meeting_minutes_markdown_normalize.h"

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
            if (t.startsWith(kCommentOpen) && t.endsWith(kCommentClose)) {
                if (t.startsWith(kAlignOpen)) {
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
                    m_hint = MeetingMinutesTableHint::parse(t, m_hint);
                }
                continue;
            }
            if (MeetingMinutesEditorBridge::isMarkdownTableRow(t)) {
                flushText();
                m_inTable = true;
                m_table += t + u'\n';
                continue;
            }
            if (m_inTable && t.isEmpty()) {
                flushTable();
                continue;
            }
            if (m_inTable)
                flushTable();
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
        m_align = MeetingMinutesTextAlign::start;
    }

    void flushTable()
    {
        const QString content = m_table.trimmed();
        m_table.clear();
        m_inTable = false;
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

} // namespace

QList<MeetingMinutesReadBlock> parseMeetingMinutesReadBlocks(const QString &markdown)
{
    return ReadBlockParser().parse(markdown);
}

} // namespace nolk
