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

// [start, end) of a run of a text.
struct ChatMarkdownTextRange {
    qsizetype start = 0;
    qsizetype end = 0;
    friend bool operator==(const ChatMarkdownTextRange &, const ChatMarkdownTextRange &) = default;
};

// Where a text holds code, in order: each fenced block through its closing
// line (at the top level, or in a quote or list item, where it ends with its
// container), and each code span within one paragraph, back-ticks included.
QList<ChatMarkdownTextRange> findChatMarkdownCode(QStringView text);

// What the formula pre-pass leaves as it stands or takes whole, in order: the
// code as findChatMarkdownCode finds it, and each formula with its delimiters.
QList<ChatMarkdownTextRange> chatMarkdownVerbatimSpans(const QString &text);

// Whether no fenced code block is open at the end of text, by markdown's
// rules for fences at the top level.
bool chatMarkdownFencesClosed(QStringView text);
// A line that starts a list item ("- ", "+ ", "* ", "1. ", "1) ").
bool isChatMarkdownListMarkerLine(QStringView line);

} // namespace nolk
