#pragma once

#include "app/markdown/chat_markdown_latex.h"

#include <QtCore/QList>
#include <QtCore/QSharedData>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <initializer_list>
#include <iterator>
#include <utility>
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

// A run as its runs hold it: its strings are views into theirs, good while
// those runs (or any copy of them) live.
struct ChatMarkdownRunView {
    ChatMarkdownRun::Kind kind = ChatMarkdownRun::Kind::text;
    quint8 marks = 0;
    bool isInline = false;
    QStringView text;
    QStringView href;
    QStringView content;

    ChatMarkdownRunView() = default;
    ChatMarkdownRunView(const ChatMarkdownRun &run) // NOLINT: a run reads as its view
        : kind(run.kind)
        , marks(run.marks)
        , isInline(run.isInline)
        , text(run.text)
        , href(run.href)
        , content(run.content)
    {
    }
    ChatMarkdownRun toRun() const
    {
        return {kind, marks, isInline, text.toString(), href.toString(), content.toString()};
    }
    friend bool operator==(const ChatMarkdownRunView &a, const ChatMarkdownRunView &b)
    {
        return a.kind == b.kind && a.marks == b.marks && a.isInline == b.isInline && a.text == b.text
            && a.href == b.href && a.content == b.content;
    }
};

// Walks a store's items by index: `Value` is what `owner[at]` answers, made
// when it is read rather than held.
template<typename Owner, typename Value>
class ChatMarkdownIndexIterator {
public:
    using iterator_category = std::input_iterator_tag;
    using value_type = Value;
    using difference_type = qsizetype;
    using pointer = void;
    using reference = Value;
    ChatMarkdownIndexIterator(const Owner *owner, qsizetype at)
        : m_owner(owner)
        , m_at(at)
    {
    }
    Value operator*() const { return (*m_owner)[m_at]; }
    ChatMarkdownIndexIterator &operator++()
    {
        ++m_at;
        return *this;
    }
    ChatMarkdownIndexIterator operator++(int)
    {
        ChatMarkdownIndexIterator was = *this;
        ++m_at;
        return was;
    }
    friend bool operator==(const ChatMarkdownIndexIterator &a, const ChatMarkdownIndexIterator &b)
    {
        return a.m_at == b.m_at;
    }

private:
    const Owner *m_owner;
    qsizetype m_at;
};

// The inline runs of a paragraph, heading or cell in little room: their
// texts in one string, and per run its length there and its format (kind,
// marks, link, formula), each format held once. Dense input holds runs by
// the ten thousand: a run costs under three bytes and its characters. Copies and
// slices share one store; a slice is a range of runs, its first and last
// cut to a range of the text.
class ChatMarkdownRuns {
public:
    using const_iterator = ChatMarkdownIndexIterator<ChatMarkdownRuns, ChatMarkdownRunView>;

    ChatMarkdownRuns() = default;
    ChatMarkdownRuns(std::initializer_list<ChatMarkdownRun> runs);

    qsizetype size() const { return m_end - m_first; }
    bool isEmpty() const { return m_end == m_first; }
    ChatMarkdownRunView at(qsizetype i) const;
    ChatMarkdownRunView operator[](qsizetype i) const { return at(i); }
    ChatMarkdownRunView first() const { return at(0); }
    ChatMarkdownRunView last() const { return at(size() - 1); }
    ChatMarkdownRunView front() const { return first(); }
    ChatMarkdownRunView back() const { return last(); }
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, size()}; }

    // The runs' texts one after another, and where run i's starts in it.
    QStringView text() const;
    qsizetype textOffset(qsizetype i) const;

    // Appends a run as it stands.
    void append(const ChatMarkdownRunView &run);
    void append(const ChatMarkdownRuns &runs);
    // Appends text in a format: to the last run when it has that format.
    void appendText(ChatMarkdownRun::Kind kind, quint8 marks, QStringView href, QStringView text);
    // Adds text to the last run's.
    void extendLast(QStringView text);
    // Unshared, the store keeps its room for the next runs: a table's cells
    // are read one after another into one.
    void clear();
    // Unshared and long, the store gives up the room it grew beyond its runs.
    void squeeze();
    static constexpr qsizetype kSqueezeFrom = 1024;

    // Runs [fromRun, toRun), their texts cut to [from, to) of text().
    ChatMarkdownRuns sliced(qsizetype fromRun, qsizetype toRun, qsizetype from, qsizetype to) const;

    friend bool operator==(const ChatMarkdownRuns &a, const ChatMarkdownRuns &b);

private:
    struct Format {
        ChatMarkdownRun::Kind kind = ChatMarkdownRun::Kind::text;
        quint8 marks = 0;
        bool isInline = false;
        qint32 href = -1; // in strings
        qint32 content = -1;
    };
    // Lists that grow in place: a long paragraph's never stand beside a
    // copy. A run is its length and its format's index, a byte each while
    // it is shorter than 255 characters and the runs have fewer than 256
    // formats, as nearly all do; where every kSpan-th run starts is kept
    // to find a run's place from.
    struct Span {
        qint32 start = 0; // where the span's first run starts in text
        qint32 longs = 0; // the runs of 255 characters or more before it
    };
    static constexpr qsizetype kSpan = 16;
    struct Data : QSharedData {
        QString text;
        QByteArray lengths; // 255: the length is in longLengths
        QList<qint32> longLengths;
        QList<Span> spans;
        QByteArray narrowFormats;
        QList<qint32> wideFormats;
        QList<Format> formats;
        QStringList strings;
        qint32 formatAt(qsizetype run) const
        {
            return wideFormats.isEmpty() ? qint32(quint8(narrowFormats.at(run))) : wideFormats.at(run);
        }
        void pushFormat(qint32 format);
        qsizetype count() const { return lengths.size(); }
        // Where run `run` starts and ends in text.
        std::pair<qsizetype, qsizetype> place(qsizetype run) const;
        void pushLength(qsizetype start, qsizetype length);
        void setLastLength(qsizetype length);
    };

    // A store of its own that holds just these runs, to append to.
    void detach();
    qint32 formatOf(const ChatMarkdownRunView &run);
    qint32 stringOf(QStringView string);
    void push(const ChatMarkdownRunView &run);

    QExplicitlySharedDataPointer<Data> d;
    // The runs of the store these are, and the range of its text they cover.
    qsizetype m_first = 0;
    qsizetype m_end = 0;
    qsizetype m_from = 0;
    qsizetype m_to = 0;
};

// A table's rows of cells in one store of runs, with where each cell and
// row ends: a cell costs four bytes beside its runs.
class ChatMarkdownTableRows {
public:
    class Row {
    public:
        Row(const ChatMarkdownTableRows *rows, qsizetype row)
            : m_rows(rows)
            , m_row(row)
        {
        }
        qsizetype size() const { return m_rows->cellEnd(m_row) - m_rows->cellStart(m_row); }
        bool isEmpty() const { return size() == 0; }
        ChatMarkdownRuns operator[](qsizetype column) const { return m_rows->cell(m_row, column); }
        friend bool operator==(const Row &a, const Row &b);

    private:
        const ChatMarkdownTableRows *m_rows;
        qsizetype m_row;
    };
    using const_iterator = ChatMarkdownIndexIterator<ChatMarkdownTableRows, Row>;

    qsizetype size() const { return m_rowEnds.size(); }
    bool isEmpty() const { return m_rowEnds.isEmpty(); }
    Row operator[](qsizetype row) const { return Row(this, row); }
    Row last() const { return Row(this, size() - 1); }
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, size()}; }
    ChatMarkdownRuns cell(qsizetype row, qsizetype column) const;

    void appendRow() { m_rowEnds.append(qint32(m_cellEnds.size())); }
    // Adds a cell to the last row.
    void appendCell(const ChatMarkdownRuns &cell);
    // A long table's lists keep what they hold alone.
    void squeeze();

    friend bool operator==(const ChatMarkdownTableRows &a, const ChatMarkdownTableRows &b);

private:
    qsizetype cellStart(qsizetype row) const { return row == 0 ? 0 : m_rowEnds.at(row - 1); }
    qsizetype cellEnd(qsizetype row) const { return m_rowEnds.at(row); }

    // Lists rather than vectors: copies of a table's block share them, and they grow in place.
    ChatMarkdownRuns m_runs;
    QList<qint32> m_cellEnds; // each cell's end in m_runs
    QList<qint32> m_rowEnds; // each row's end in m_cellEnds
};

} // namespace nolk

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
    ChatMarkdownTableRows rows;
    int headRows = 0;
    int columns = 0;
    QList<Align> align;
    friend bool operator==(const ChatMarkdownBlock &, const ChatMarkdownBlock &) = default;
};
using ChatMarkdownBlocks = std::vector<ChatMarkdownBlock>;

// Parses text that has been through the pre-passes: formulas protected,
// then md4c's GitHub tables, task lists and strike-through on a
// NUL-terminated copy, raw HTML read as text, no "www." autolinks.
ChatMarkdownBlocks parseChatMarkdown(QString preprocessed);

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
