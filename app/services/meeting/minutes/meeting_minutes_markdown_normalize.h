#pragma once

#include <QtCore/QString>
#include <QtCore/QStringList>

namespace nolk {

// The four line-based normalisers that make minutes markdown predictable
// for the markdown parser, applied as one chain in this order.
QString normalizeMeetingMinutesMarkdown(const QString &markdown);
// Tabs before a list marker become two spaces each.
QString normalizeMarkdownListIndents(const QString &markdown);
// A child list under an ordered item moves to the item's text column.
QString normalizeOrderedListChildIndents(const QString &markdown);
// Indented "field" lines under a list item join it with a hard line break.
QString normalizeMeetingMinutesListFieldBreaks(const QString &markdown);
// A table gets blank lines around it.
QString normalizeMarkdownTableBreaks(const QString &markdown);

// Joins the indented text lines under a list item into the item, as line
// feeds the markdown decoder keeps, so that a multi-line item stays one item
// in the editor.
QString prepareMeetingMinutesListFieldsForEditor(const QString &markdown);

// The lines joined by line feeds; `original` itself when they make it, so
// that a pass that changes nothing holds no second copy of a long text.
QString meetingMinutesJoinLines(const QStringList &lines, const QString &original);

// Whether a raw line continues the text of the list item above it, whose
// content column is `contentColumn`.
bool _isListTextContinuation(const QString &line, int contentColumn);

} // namespace nolk
