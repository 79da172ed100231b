/*
 * Reads pipe tables from markdown lines and writes them back. parseBlock first gathers the flags
 * from the hint comments and keeps the lines with a bar, then leaves the splitting into cells to
 * parse. toMarkdown reverses this: it writes the flags that differ from their defaults as hints
 * and escapes bars in the cells.
 */
#include "app/models/meeting/meeting_minutes_table_data.h"

#include <QtCore/QRegularExpression>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

constexpr QStringView kTableCommentOpen = u"<!-- nolk-table:";
constexpr QStringView kTableCommentClose = u"-->";
// A bar the text escaped, held apart while the row is split.
constexpr QChar kEscapedBar = QChar(0);

QStringList meetingTableRow(QString line)
{
    // Escaped bars are hidden before the outer bars are cut and the row is split, then restored
    // per cell: "| a \| b | c |" gives "a | b" and "c".
    line.replace(u"\\|"_s, QString(kEscapedBar));
    // Without cutting the outer bars the split would add an empty cell at each end.
    if (line.startsWith(u'|'))
        line.remove(0, 1);
    if (line.endsWith(u'|'))
        line.chop(1);
    QStringList cells = line.split(u'|');
    for (QString &cell : cells)
        cell = cell.trimmed().replace(kEscapedBar, u'|');
    return cells;
}

bool isMeetingTableSeparatorRow(const QStringList &cells)
{
    // One dash is enough, with an optional colon on either side; an empty cell does not match, so
    // a blank row is kept as data.
    static const QRegularExpression kSeparatorCell(u"^:?-{1,}:?$"_s);
    return std::all_of(cells.begin(), cells.end(),
                       [](const QString &cell) { return kSeparatorCell.match(cell).hasMatch(); });
}

} // namespace

bool MeetingMinutesTableHint::isCommentLine(QStringView line)
{
    return line.startsWith(kTableCommentOpen) && line.endsWith(kTableCommentClose);
}

MeetingMinutesTableHint MeetingMinutesTableHint::parse(QStringView line, const MeetingMinutesTableHint &previous)
{
    MeetingMinutesTableHint hint = previous;
    // Nothing between the two markers leaves the earlier hint unchanged.
    const qsizetype length = line.size() - kTableCommentOpen.size() - kTableCommentClose.size();
    if (length <= 0)
        return hint;
    const QStringView inner = line.mid(kTableCommentOpen.size(), length).trimmed();
    // Tokens apply from left to right and unknown ones are skipped; "no-header-row, header-column"
    // sets both flags.
    for (const QStringView token : inner.split(u',')) {
        const QStringView name = token.trimmed();
        if (name == u"header-row")
            hint.headerRow = true;
        else if (name == u"no-header-row")
            hint.headerRow = false;
        else if (name == u"header-column")
            hint.headerColumn = true;
    }
    return hint;
}

MeetingMinutesTableHint MeetingMinutesTableHint::parse(QStringView line)
{
    return parse(line, MeetingMinutesTableHint {});
}

MeetingMinutesTableData MeetingMinutesTableData::parse(const QString &text, bool m08HeaderRow, bool m08HeaderColumn)
{
    MeetingMinutesTableData table;
    table.m08HeaderRow = m08HeaderRow;
    table.m08HeaderColumn = m08HeaderColumn;
    const QStringList lines = text.split(u'\n');
    for (const QString &raw : lines) {
        const QString line = raw.trimmed();
        if (!line.contains(u'|'))
            continue;
        QStringList cells = meetingTableRow(line);
        if (!isMeetingTableSeparatorRow(cells))
            table.rows.append(std::move(cells));
    }
    return table;
}

MeetingMinutesTableData MeetingMinutesTableData::parseBlock(const QString &block)
{
    MeetingMinutesTableHint hint;
    QStringList kept;
    const QStringList lines = block.split(u'\n');
    for (const QString &raw : lines) {
        const QString line = raw.trimmed();
        // Each hint builds on the one before, so flags from several comment lines add up.
        if (MeetingMinutesTableHint::isCommentLine(line))
            hint = MeetingMinutesTableHint::parse(line, hint);
        else if (line.contains(u'|'))
            kept.append(line);
    }
    return parse(kept.join(u'\n'), hint.headerRow, hint.headerColumn);
}

QString MeetingMinutesTableData::toMarkdown() const
{
    if (rows.isEmpty())
        return {};
    QString out;
    QStringList hints;
    // Default flags write no hint, since parseBlock starts from the same defaults.
    if (!m08HeaderRow)
        hints.append(u"<!-- nolk-table:no-header-row -->"_s);
    if (m08HeaderColumn)
        hints.append(u"<!-- nolk-table:header-column -->"_s);
    if (!hints.isEmpty())
        out += hints.join(u'\n') + u'\n';
    const int columns = columnCount();
    for (qsizetype r = 0; r < rows.size(); ++r) {
        const QStringList &row = rows.at(r);
        out += u'|';
        for (int c = 0; c < columns; ++c) {
            QString cell = c < row.size() ? row.at(c) : QString();
            out += u' ' + cell.replace(u"|"_s, u"\\|"_s) + u" |"_s;
        }
        out += u'\n';
        // The separator follows the first row whatever the header flag says, and parse drops it
        // again. Two columns give "| --- | --- |".
        if (r == 0 && columns > 0)
            out += u'|' + u" --- |"_s.repeated(columns) + u'\n';
    }
    // Only trailing white space goes: the first cell may start the text.
    qsizetype end = out.size();
    while (end > 0 && out.at(end - 1).isSpace())
        --end;
    out.truncate(end);
    return out;
}

int MeetingMinutesTableData::columnCount() const
{
    qsizetype most = 0;
    for (const QStringList &row : rows)
        most = std::max(most, row.size());
    return int(most);
}

} // namespace nolk
