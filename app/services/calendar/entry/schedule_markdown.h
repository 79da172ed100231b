#pragma once

#include <QtCore/QList>
#include <QtCore/QString>

namespace nolk {

// A stretch of text of one style; a hard break is a "\n" inside it.
struct ScheduleMarkdownRun {
    QString text;
    bool strong = false;
    bool emphasis = false;

    friend bool operator==(const ScheduleMarkdownRun &, const ScheduleMarkdownRun &) = default;
};

// One paragraph, heading, list item or code block as plain runs.
using ScheduleMarkdownBlock = QList<ScheduleMarkdownRun>;

// A schedule's markdown read into plain runs: every "\n" of the text is a
// hard line break, raw HTML stays text, links and images show their text.
QList<ScheduleMarkdownBlock> parseScheduleMarkdown(const QString &text);

} // namespace nolk
