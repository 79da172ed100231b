#pragma once

#include <QtCore/QString>
#include <QtCore/QStringList>

namespace nolk {

// A template note's first non-blank line, as written, and what follows it
// (one blank line after the lead dropped).
struct MeetingTemplateNoteLeadSplit {
    QString lead;
    QString rest;
    bool hasText() const { return !rest.trimmed().isEmpty(); }
    friend bool operator==(const MeetingTemplateNoteLeadSplit &, const MeetingTemplateNoteLeadSplit &) = default;
};

// True when the note shows nothing but structure: headings, bare list
// markers, rules, table rules, decoration and comments.
bool isMeetingTemplateNoteMarkdownBlank(const QString &markdown);
// Empty list items, and items whose label ends in a colon with nothing
// after it, get the placeholder; a bare item that parents a nested list stays.
QString fillMeetingTemplateNoteMarkdownBlanks(const QString &markdown, const QString &placeholder);
bool _nextLineIsNestedList(const QStringList &lines, qsizetype index, qsizetype indentLength);
MeetingTemplateNoteLeadSplit splitMeetingTemplateNoteLeadLine(const QString &markdown);

} // namespace nolk
