#pragma once

#include <QtCore/QString>
#include <QtCore/QStringView>

namespace nolk {

// The white space the markdown passes trim: Unicode's separators, the C0
// spacing controls, U+0085 and the byte-order mark.
bool isMarkdownWhiteSpace(QChar c);
QStringView trimMarkdownWhiteSpace(QStringView text);
QStringView trimMarkdownLeadingWhiteSpace(QStringView text);

// A line that is one HTML comment (or starts and ends with one), trimmed.
bool isMarkdownHtmlCommentLine(QStringView line);
// Drops every comment line together with its line break.
QString omitMarkdownHtmlCommentLines(const QString &text);
// Cuts every comment out, shortest match, across lines; an unterminated one stays.
QString stripInlineMarkdownHtmlComments(const QString &text);
// Comment lines first, then the comments left inside lines.
QString filterMarkdownHtmlCommentsForDisplay(const QString &text);

} // namespace nolk
