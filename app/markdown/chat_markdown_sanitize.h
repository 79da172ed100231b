#pragma once

#include "app/utils/source_icon_tags.h"

#include <QtCore/QString>
#include <QtCore/QStringView>

namespace nolk {

// What stands for a line break inside a table cell between the pre-passes
// and the renderer.
inline constexpr QStringView kChatMarkdownCellBreak = u"{{nolk-br}}";

// Starts and ends with "|" and is at least two characters long.
bool isChatMarkdownTableRow(QStringView text);

// Markdown hard breaks ("  ") for single line breaks between plain lines,
// outside back-tick fences.
QString applyChatMarkdownSoftLineBreaks(const QString &text);

// The text without its source-icon tags (findChatMarkdownSourceIconTagStart
// finds them); an unterminated one stays.
QString stripChatMarkdownSourceIcons(const QString &text);
// The index after the tag that starts at start, or -1.
qsizetype findChatMarkdownSourceIconTagEnd(QStringView text, qsizetype start);
// An escaped quote right before the tag's end closes the value.
bool isSpuriousChatMarkdownAttrCloseEscape(QStringView text, qsizetype quoteIndex);

// Comments out, img tags to markdown images, cell breaks protected, the
// simple tags to markdown or nothing, five entities decoded.
QString sanitizeChatMarkdownHtml(const QString &text);
// The text as the HTML passes see it: each line of code as one character of
// plane 16, which no tag or comment of theirs reaches into.
QString hideChatMarkdownCode(const QString &text);
QString convertChatMarkdownHtmlImagesToMarkdown(const QString &text);
QString protectChatMarkdownTableCellBreaks(const QString &text);
QString restoreChatMarkdownTableCellBreaks(const QString &text);

// A delimiter row whose columns are not its head's makes no table, as on
// GitHub (md4c would make one of the row's columns): its first dash is
// escaped. Code is left alone.
QString breakMismatchedChatMarkdownTables(const QString &text);

// The whole chain a view runs before parsing.
QString preprocessChatMarkdown(const QString &text, bool softLineBreaks);
// Each half of a surrogate pair that stands alone as U+FFFD, as a decoder
// shows it: the pre-passes' regular expressions match nothing in bad UTF-16,
// and a stream may stop between the two halves.
QString replaceLoneChatMarkdownSurrogates(const QString &text);

} // namespace nolk
