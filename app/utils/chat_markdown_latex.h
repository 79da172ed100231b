#pragma once

#include <QtCore/QList>
#include <QtCore/QString>

#include <optional>

namespace nolk {

// The content between a formula's delimiters, and whether it is inline.
struct NolkMarkdownLatexParse {
    QString content;
    bool isInline = false;
    friend bool operator==(const NolkMarkdownLatexParse &, const NolkMarkdownLatexParse &) = default;
};

// "$$...$$" and "\[...\]" are block formulas, "\(...\)" inline; nothing for
// any other text or one of four characters or fewer.
std::optional<NolkMarkdownLatexParse> parseNolkMarkdownLatexDelimiters(const QString &raw);

// A doubled backslash before a command name or a brace becomes one.
QString normalizeNolkMarkdownLatexContent(const QString &content);

struct ChatMarkdownFormula {
    QString raw; // delimiters included
    QString content;
    bool isInline = false;
    friend bool operator==(const ChatMarkdownFormula &, const ChatMarkdownFormula &) = default;
};

// The text with every formula outside code replaced by one private-use
// character (kChatMarkdownFormulaBase + its index), so that the markdown
// parser sees neither its escapes nor its emphasis; a formula stays within
// one paragraph. Private-use characters of that plane already in the text
// become U+FFFD.
struct ChatMarkdownProtectedText {
    QString text;
    QList<ChatMarkdownFormula> formulas;
};
inline constexpr char32_t kChatMarkdownFormulaBase = 0xF0000;
inline constexpr char32_t kChatMarkdownFormulaLast = 0xFFFFD;
ChatMarkdownProtectedText protectChatMarkdownFormulas(const QString &text);

// A run of the text that the formula pre-pass leaves as it stands or takes
// whole: a fenced block through its closing line, a code span with its
// back-ticks, a formula with its delimiters; [start, end) in the text.
struct ChatMarkdownVerbatimSpan {
    qsizetype start = 0;
    qsizetype end = 0;
    friend bool operator==(const ChatMarkdownVerbatimSpan &, const ChatMarkdownVerbatimSpan &) = default;
};
// The code and formulas of the text as protectChatMarkdownFormulas reads
// them, in order.
QList<ChatMarkdownVerbatimSpan> chatMarkdownVerbatimSpans(const QString &text);

// Whether no fenced code block is open at the end of text, by markdown's
// rules for fences at the top level.
bool chatMarkdownFencesClosed(QStringView text);
// A line that starts a list item ("- ", "+ ", "* ", "1. ", "1) ").
bool isChatMarkdownListMarkerLine(QStringView line);

} // namespace nolk
