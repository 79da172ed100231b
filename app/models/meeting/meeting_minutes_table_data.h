#pragma once

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>

namespace nolk {

// The header flags a table hint comment ("<!-- nolk-table:no-header-row -->")
// carries for the table below it.
struct MeetingMinutesTableHint {
    bool headerRow = true;
    bool headerColumn = false;

    // Starts with "<!-- nolk-table:" and ends with "-->" (callers pass trimmed lines).
    static bool isCommentLine(QStringView line);
    // The hint of a comment line, starting from the one collected so far for
    // the same table (or the defaults); no token turns the header column off.
    static MeetingMinutesTableHint parse(QStringView line, const MeetingMinutesTableHint &previous);
    static MeetingMinutesTableHint parse(QStringView line);

    friend bool operator==(const MeetingMinutesTableHint &, const MeetingMinutesTableHint &) = default;
};

// One pipe table of the minutes: its cell texts (rows may differ in length,
// the separator row is not kept) and its two header flags.
struct MeetingMinutesTableData {
    QList<QStringList> rows;
    bool m08HeaderRow = true;
    bool m08HeaderColumn = false;

    static MeetingMinutesTableData parse(const QString &text, bool m08HeaderRow = true, bool m08HeaderColumn = false);
    // The flags come from the hint comment lines anywhere in the block.
    static MeetingMinutesTableData parseBlock(const QString &block);

    // Hint lines first, every row padded to the widest; empty without rows.
    QString toMarkdown() const;
    int columnCount() const;

    friend bool operator==(const MeetingMinutesTableData &, const MeetingMinutesTableData &) = default;
};

} // namespace nolk
