#pragma once

#include "app/markdown/chat_markdown_latex.h"

#include <QtCore/QList>
#include <QtCore/QString>

#include <vector>

namespace nolk {

// One run of inline content with its marks.
struct ChatMarkdownRun {
    enum class Kind : quint8 { text, code, formula, image };
    enum Mark : quint8 { strong = 1, emphasis = 2, strikethrough = 4 };
    Kind kind = Kind::text;
    quint8 marks = 0;
    bool isInline = false; // a formula's kind
    QString text; // text, code, formula's raw text, image's alternative text
    QString href; // a link's address (http(s) and mailto only), an image's source
    QString content; // a formula's content
    friend bool operator==(const ChatMarkdownRun &, const ChatMarkdownRun &) = default;
};
using ChatMarkdownRuns = QList<ChatMarkdownRun>;

} // namespace nolk

// Runs move as bytes: a long paragraph's list grows in place rather than
// being copied to a new one beside the old.
Q_DECLARE_TYPEINFO(nolk::ChatMarkdownRun, Q_RELOCATABLE_TYPE);

namespace nolk {

// A block of the parsed reply; containers hold their blocks in children.
struct ChatMarkdownBlock {
    enum class Kind : quint8 { paragraph, heading, code, quote, list, item, table, rule };
    enum class Align : quint8 { start, left, center, right };
    Kind kind = Kind::paragraph;
    int level = 0; // a heading's level, a list's or item's nesting depth (1 at the top)
    bool ordered = false; // list and item
    int number = 0; // an ordered item's number, a list's first number
    int index = 0; // an item's position in its list
    bool task = false;
    bool checked = false;
    QString info; // a code block's language
    QString code; // a code block's text
    ChatMarkdownRuns runs; // paragraph and heading
    std::vector<ChatMarkdownBlock> children; // quote, list, item
    // table: rows of cells; the first headRows rows are the head
    QList<QList<ChatMarkdownRuns>> rows;
    int headRows = 0;
    int columns = 0;
    QList<Align> align;
    friend bool operator==(const ChatMarkdownBlock &, const ChatMarkdownBlock &) = default;
};
using ChatMarkdownBlocks = std::vector<ChatMarkdownBlock>;

// Parses text that has been through the pre-passes: formulas protected,
// then md4c's GitHub tables, task lists and strike-through on a
// NUL-terminated copy, raw HTML read as text, no "www." autolinks.
ChatMarkdownBlocks parseChatMarkdown(const QString &preprocessed);

// The blocks of the whole chain (pre-passes and parse) of one text.
ChatMarkdownBlocks buildChatMarkdownBlocks(const QString &text, bool softLineBreaks);

// A growing text re-parses only from the last point where its blocks are
// settled: after a blank line, with no tag, comment or fence open, before a
// line that cannot continue anything above it. The blocks before it are
// kept from earlier updates and never differ from a full rebuild's.
class ChatMarkdownBlockStream final {
public:
    explicit ChatMarkdownBlockStream(bool softLineBreaks = false);

    // The blocks of text; returns how many leading blocks are the same
    // objects as after the previous update.
    qsizetype update(const QString &text);
    const ChatMarkdownBlocks &blocks() const { return m_blocks; }
    bool softLineBreaks() const { return m_softLineBreaks; }
    // Where the settled text ends, for tests and benchmarks.
    qsizetype settledLength() const { return m_settledRaw.size(); }

private:
    void reset();
    void settle(const QString &text);

    bool m_softLineBreaks;
    QString m_settledRaw;
    qsizetype m_settledBytes = 0; // what md4c reads of the settled text
    qsizetype m_settledBlocks = 0;
    bool m_settledBlank = true;
    bool m_incremental = true;
    ChatMarkdownBlocks m_blocks;
};

} // namespace nolk
