#pragma once

#include <QtCore/QString>
#include <QtGui/QColor>
#include <QtGui/QFont>

class QTextDocument;

namespace nolk {

// How interpretation markdown is set: one body font and colour, with bold,
// headings and list bullets in the same face.
struct MeetingInterpretMarkdownStyle {
    QFont body;
    QFont mono;
    QColor text;
    QColor muted; // quotes, rules and table borders
    QColor link;
    qreal paragraphGap = 8;
    qreal indent = 16;
};

// Renders GitHub-flavoured markdown into the document (cleared first)
// through md4c, without the underline and LaTeX extensions. Raw HTML is
// shown as the text it is, images as their alternative text; only http(s)
// and mailto links become anchors.
void renderMeetingInterpretMarkdown(QTextDocument &document, const QString &markdown,
                                    const MeetingInterpretMarkdownStyle &style);

} // namespace nolk
