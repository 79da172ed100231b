#pragma once

#include "app/markdown/chat_markdown_latex.h"

#include <QtCore/QList>
#include <QtCore/QStringView>

namespace nolk {

// md4c keeps a record for every mark character of a paragraph while it reads
// the paragraph's inline content, twenty bytes each, which for a paragraph of
// dense marks is many times its size. A paragraph far longer than any real
// reply's is read in pieces of its own instead: only a piece's marks are held
// at once, and a mark whose pair lies across a cut reads as the text it is.
// The fuzz build makes them small, so that its short inputs are cut too.
#ifndef NOLK_CHAT_MARKDOWN_LONG_PARAGRAPH
#define NOLK_CHAT_MARKDOWN_LONG_PARAGRAPH (64 * 1024)
#define NOLK_CHAT_MARKDOWN_PARAGRAPH_PIECE (8 * 1024)
#endif
inline constexpr qsizetype kChatMarkdownLongParagraph = NOLK_CHAT_MARKDOWN_LONG_PARAGRAPH;
inline constexpr qsizetype kChatMarkdownParagraphPiece = NOLK_CHAT_MARKDOWN_PARAGRAPH_PIECE;

// The top-level paragraphs of text of at least `minimum` characters that
// md4c would read as one paragraph whatever their lines hold: after a blank
// line or the text's start, outside any fence, with no line that could start
// or end another block. Each range runs from its first line's start to its
// last line's end.
QList<ChatMarkdownTextRange> findLongChatMarkdownParagraphs(QStringView text,
                                                            qsizetype minimum = kChatMarkdownLongParagraph);

// A piece of a long paragraph as its own paragraph's source, and what goes
// between it and the next: the spaces of a cut inside a line, or a line's
// break (a hard one when the line ended in one).
struct ChatMarkdownParagraphPiece {
    ChatMarkdownTextRange source;
    ChatMarkdownTextRange spaces;
    bool lineBreak = false;
    bool hardBreak = false;
    friend bool operator==(const ChatMarkdownParagraphPiece &, const ChatMarkdownParagraphPiece &) = default;
};

// The paragraph's text cut into pieces of at most `limit` characters (a
// construct longer than a piece aside): at a line break, else between words,
// else anywhere, never inside a code span a short look ahead can close, nor
// after a backslash or inside a surrogate pair. Cuts depend on the paragraph's
// text alone.
QList<ChatMarkdownParagraphPiece> cutLongChatMarkdownParagraph(QStringView paragraph,
                                                               qsizetype limit = kChatMarkdownParagraphPiece);

} // namespace nolk
