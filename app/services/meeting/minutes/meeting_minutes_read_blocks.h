#pragma once

#include "app/models/meeting/meeting_minutes_table_data.h"
#include "app/models/meeting/meeting_minutes_topics_markdown.h"

#include <QtCore/QList>
#include <QtCore/QString>

#include <variant>

namespace nolk {

// A run of minutes text shown through the markdown renderer, with the
// alignment an align comment before it gave.
struct MeetingMinutesReadTextBlock {
    QString markdown; // trimmed, never empty
    MeetingMinutesTextAlign align = MeetingMinutesTextAlign::start;
    friend bool operator==(const MeetingMinutesReadTextBlock &, const MeetingMinutesReadTextBlock &) = default;
};

// One table with at least one row and its header flags.
struct MeetingMinutesReadTableBlock {
    MeetingMinutesTableData table;
    friend bool operator==(const MeetingMinutesReadTableBlock &, const MeetingMinutesReadTableBlock &) = default;
};

using MeetingMinutesReadBlock = std::variant<MeetingMinutesReadTextBlock, MeetingMinutesReadTableBlock>;

// Minutes markdown cut into text and table blocks in text order, the
// comment hints applied and every other comment line dropped. A table ends
// at a blank line, a non-table line or a table hint comment, so each table
// keeps the hint written above it (the editor's import reads it alike).
QList<MeetingMinutesReadBlock> parseMeetingMinutesReadBlocks(const QString &markdown);

// The text with each inline formula that the editor reads between single
// dollar signs written between "\(" and "\)", which the chat's renderer
// draws; everything else (code, "$$" formulas, a lone "$") as it stands.
QString meetingMinutesInlineFormulasForChat(const QString &markdown);

} // namespace nolk
