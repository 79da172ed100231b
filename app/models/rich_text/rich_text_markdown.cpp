/*
 * Turns rich text nodes into markdown and markdown back into nodes. Writing goes from the encoder
 * to the parser whose id matches a node's type, and that parser gets the encoder back so it can
 * write children; inline text goes through the delta writer, which escapes each run with the whole
 * block's text in view. Reading feeds md4c's callbacks to a reader with a stack of frames:
 * entering a block pushes a frame, text lands in the nearest frame that takes it, and leaving pops
 * the frame and hands its node to the one below. The two directions depend on each other: what the
 * writer escapes or turns into a character reference has to come back through the reader as the
 * same characters.
 */
#include "app/models/rich_text/rich_text_markdown.h"

#include "app/models/rich_text/rich_text_block_types.h"

#include "app/markdown/markdown_entities.h"
#include "app/markdown/markdown_parser.h"

#include <QtCore/QRegularExpression>
#include <QtCore/QStringList>

#include <algorithm>
#include <optional>

using namespace Qt::StringLiterals;

namespace nolk {

namespace {

// A type's markdown as the encoder's parser of that type.
class BlockTypeParser final : public RichTextNodeParser {
public:
    // The write function is called without a check, so it must not be empty; standardParsers()
    // tests that before it builds one.
    BlockTypeParser(QString id, RichTextBlockType::Write write)
        : m_id(std::move(id))
        , m_write(std::move(write))
    {
    }
    QString id() const override { return m_id; }
    QString transform(const RichTextNode &node, const RichTextMarkdownEncoder &encoder,
                      const RichTextNodeParserContext &context) const override
    {
        return m_write(node, encoder, context);
    }

private:
    QString m_id;
    RichTextBlockType::Write m_write;
};

} // namespace

// Puts the prefix before each line that has text. Blank lines stay bare: with a prefix of two
// spaces, "a\n\nb" becomes "  a\n\n  b". Empty text gives an empty string rather than a lone
// prefix.
QString richTextIndentLines(const QString &text, const QString &prefix)
{
    if (text.isEmpty())
        return {};
    QStringList lines = text.split(u'\n');
    for (QString &line : lines) {
        if (!line.isEmpty())
            line.prepend(prefix);
    }
    return lines.join(u'\n');
}

namespace {

// A decimal reference to one UTF-16 unit: a line feed gives "&#10;", a space "&#32;". A character
// made of two units would need both joined first; the callers pass white space, which fits in one.
QString characterReference(QChar c)
{
    return u"&#"_s + QString::number(c.unicode()) + u';';
}

bool startsCellBreak(const QString &all, qsizetype at)
{
    // \G ties the match to `at`, so a break further on in the text does not count. The pattern is
    // compiled once and reused.
    static const QRegularExpression pattern(u"\\G<br\\s*/?>"_s, QRegularExpression::CaseInsensitiveOption);
    return pattern.match(all, at).hasMatch();
}

// Judges the form alone, not whether the name is known: "&amp;" and "&#10;" match, "AT&T" does
// not, as no semicolon closes it. An ampersand that matches must be escaped, or the reader would
// decode it.
bool startsEntity(const QString &all, qsizetype at)
{
    static const QRegularExpression pattern(u"\\G&(?:#[0-9]{1,7}|#[xX][0-9a-fA-F]{1,6}|[A-Za-z][A-Za-z0-9]{0,31});"_s);
    return pattern.match(all, at).hasMatch();
}

// Only hashes and white space from `at` to the line's end: in a heading, a closing sequence.
bool endsLineWithHashes(const QString &all, qsizetype at)
{
    for (qsizetype i = at; i < all.size() && all[i] != u'\n'; ++i) {
        if (all[i] != u'#' && all[i] != u' ' && all[i] != u'\t')
            return false;
    }
    return true;
}

// Whether the character at `i` of the run `from`..`to` of the block's text
// `all` would be read as a mark where it stands. Marks that only act in
// some places are left bare elsewhere, so the stored text stays plain.
bool readsAsMark(const QString &all, qsizetype from, qsizetype to, qsizetype i)
{
    // `from` and `to` matter because the writer puts marks between runs: at a run's edge the
    // neighbour in `all` is not what will stand next to the character in the markdown. The caller
    // handles white space, line feeds and block openers itself.
    const QChar c = all[i];
    const bool runEnd = i + 1 == to;
    // Past the end of the text this is a null character, which counts as neither letter nor digit.
    const QChar next = i + 1 < all.size() ? all[i + 1] : QChar();
    switch (c.unicode()) {
    case u'`':
    case u'<':
    case u'*':
    case u'$':
    case u'~':
    case u'|':
    case u'[':
    case u']': return true;
    // Before punctuation (an escape or a reference the writer adds, too) it
    // escapes it; at a line's end it breaks the line.
    case u'\\': return runEnd || !next.isLetterOrNumber();
    // Between two letters or digits of the same run an underscore cannot emphasise.
    case u'_': return i == from || runEnd || !all[i - 1].isLetterOrNumber() || !next.isLetterOrNumber();
    case u'&': return startsEntity(all, i);
    // A hash acts at a line's start, where it opens a heading, and at a line's end, where a
    // heading would drop it: the one in "C#" is escaped, the one in "a#b" is not.
    case u'#': return i == 0 || all[i - 1] == u'\n' || endsLineWithHashes(all, i);
    // Before a link's bracket it would make an image.
    case u'!': return runEnd;
    default: return false;
    }
}

// Plain text from `from` to `to` of the block's whole text `all`, written so
// that it reads back as the same characters: marks escaped, what would start
// a block at a line's start escaped, white space that a line would lose and
// line feeds that would end the block as character references.
QString escapePlainText(const QString &all, qsizetype from, qsizetype to)
{
    // The checks run from the narrowest rewrite to the general one, and each that applies ends the
    // turn, so a character is rewritten at most once. Line starts and neighbours are looked up in
    // `all`, so a run that begins in the middle of a line is not taken for a line's start.
    QString out;
    for (qsizetype i = from; i < to; ++i) {
        const QChar c = all[i];
        const bool lineStart = i == 0 || all[i - 1] == u'\n';
        if (c == u'\n') {
            // A bare line feed must have a line with something in it on both sides, or it would
            // make a blank line and end the block. In "a\n\nb" the first is followed by another
            // and becomes a reference, the second stays: "a&#10;\nb" is two lines of one paragraph
            // and reads back with both line feeds.
            const bool keepsBlock = i > 0 && i + 1 < all.size() && all[i + 1] != u'\n';
            out += keepsBlock ? QString(c) : characterReference(c);
            continue;
        }
        // Any white space, the ideographic one too: the minutes passes trim it from lines.
        if (c.isSpace() && (lineStart || i + 1 == all.size() || all[i + 1] == u'\n')) {
            // "a \nb" becomes "a&#32;\nb". As a reference the space is no longer white space to
            // the parser, which trims the ends of lines.
            out += characterReference(c);
            continue;
        }
        // This has to come before readsAsMark(), which accepts every "<" and would write the
        // backslash that does not help here.
        if (c == u'<' && startsCellBreak(all, i)) {
            // A row reads "<br>" as a line break even behind a backslash.
            out += u"&lt;"_s;
            continue;
        }
        if (readsAsMark(all, from, to, i)) {
            out += u'\\' + c;
            continue;
        }
        // These act at a line's start alone: "-" and "+" open list items, ">" opens a quote, and
        // "=" under a line of text would make that line a heading.
        if (lineStart && (c == u'-' || c == u'+' || c == u'=' || c == u'>')) {
            out += u'\\' + c;
            continue;
        }
        if (c == u'.' || c == u')') {
            // "1." or "2)" opening a line starts a numbered item.
            qsizetype digits = i;
            // Walks back over ASCII digits in `all`, not just in this run, so a bold "1" followed
            // by a plain "." is still seen as a list number.
            while (digits > 0 && all[digits - 1].isDigit() && all[digits - 1].unicode() < 128)
                --digits;
            // There must be at least one digit, and the digits must begin the line: "12. x"
            // becomes "12\. x", while "v1. x" stays because the walk stops at the "v".
            if (digits < i && (digits == 0 || all[digits - 1] == u'\n')) {
                out += u'\\' + c;
                continue;
            }
        }
        out += c;
    }
    return out;
}

// A code span whose fence is longer than any run of backticks inside it.
QString codeSpan(const QString &text)
{
    // Nothing can be escaped inside a code span, so the fence has to differ from its content: in
    // "a``b" the longest run is 2 and the fence gets 3 backticks.
    qsizetype longest = 0;
    qsizetype run = 0;
    for (const QChar c : text) {
        run = c == u'`' ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    const QString fence(longest + 1, u'`');
    // Text of spaces alone is left unpadded, since the reader does not strip such a span. Text
    // that starts or ends with a backtick is padded so that the backtick does not melt into the
    // fence.
    const bool allSpaces = std::all_of(text.begin(), text.end(), [](QChar c) { return c == u' '; });
    // The reader takes one space off each end when both ends have one.
    const bool pad = !text.isEmpty() && !allSpaces
        && (text.startsWith(u'`') || text.endsWith(u'`') || (text.startsWith(u' ') && text.endsWith(u' ')));
    return pad ? QString(fence + u' ' + text + u' ' + fence) : QString(fence + text + fence);
}

} // namespace

// A plain URL goes out as it is. One with white space, parentheses or angle brackets goes between
// angle brackets, where parentheses and spaces no longer end the destination: "a(b" becomes
// "<a(b>".
QString richTextLinkDestination(const QString &url)
{
    const bool plain = std::none_of(url.begin(), url.end(), [](QChar c) {
        return c.isSpace() || c == u'(' || c == u')' || c == u'<' || c == u'>';
    });
    if (plain)
        return url;
    QString escaped = url;
    // Backslashes are doubled first; done later, this would also double the ones put before the
    // angle brackets.
    escaped.replace(u'\\', u"\\\\"_s).replace(u'<', u"\\<"_s).replace(u'>', u"\\>"_s);
    return u'<' + escaped + u'>';
}

QString richTextDeltaToMarkdown(const RichTextDelta &delta)
{
    // The whole block's text, so that each run is escaped with its neighbours known. `at` advances
    // by the length of each insert, so this text must be the inserts' texts joined with nothing
    // between them.
    const QString all = richTextPlainText(delta);
    QString out;
    qsizetype at = 0;
    for (const RichTextInsert &insert : delta) {
        const QVariantMap &a = insert.attributes;
        const qsizetype from = at;
        at += insert.text.size();
        const QString formula = a.value(u"formula"_s).toString();
        const bool bold = a.value(u"bold"_s).toBool();
        const bool italic = a.value(u"italic"_s).toBool();
        // Asterisks, not underscores: they also open and close inside a word.
        const QString emphasis = bold && italic ? u"***"_s : bold ? u"**"_s : italic ? u"*"_s : QString();
        const bool strike = a.value(u"strikethrough"_s).toBool();
        const bool underline = a.value(u"underline"_s).toBool();
        const bool code = a.value(u"code"_s).toBool();
        const bool hasHref = a.contains(u"href"_s);
        const bool hasFormula = a.contains(u"formula"_s);
        // Marks open as emphasis, strikethrough, underline, link and close in the reverse order,
        // so they nest: bold and struck "x" gives "**~~x~~**". A change in one order needs the
        // same change in the other.
        QString prefix = emphasis;
        if (strike)
            prefix += u"~~"_s;
        if (underline)
            prefix += u"<u>"_s;
        if (hasHref)
            prefix += u'[';
        QString suffix;
        if (hasHref)
            suffix += u"]("_s + richTextLinkDestination(a.value(u"href"_s).toString()) + u')';
        if (underline)
            suffix += u"</u>"_s;
        if (strike)
            suffix += u"~~"_s;
        suffix += emphasis;
        QString body;
        // A formula wins over code, and neither goes through the escaping, since backslashes
        // inside them would be read as content. When the formula attribute is empty, the insert's
        // own text is written in its place.
        if (hasFormula)
            body = u'$' + (formula.isEmpty() ? insert.text : formula) + u'$';
        else if (code)
            body = codeSpan(insert.text);
        else
            body = escapePlainText(all, from, at);
        out += prefix + body + suffix;
    }
    return out;
}

RichTextMarkdownEncoder::RichTextMarkdownEncoder(RichTextNodeParsers parsers)
    : m_parsers(std::move(parsers))
{
}

RichTextNodeParsers RichTextMarkdownEncoder::standardParsers()
{
    RichTextNodeParsers parsers;
    // A type without a write function gets no parser, so convertNode() writes nothing for its
    // nodes.
    for (const RichTextBlockType &type : richTextBlockTypes()) {
        if (type.write)
            parsers.append(std::make_shared<const BlockTypeParser>(type.name, type.write));
    }
    return parsers;
}

// Each node is told whether a sibling follows it. Nothing is put between the results here, so any
// line feed that separates two blocks must come from the parsers.
QString RichTextMarkdownEncoder::convertNodes(const QList<RichTextNode> &nodes, bool insideTable) const
{
    QString out;
    for (qsizetype i = 0; i < nodes.size(); ++i)
        out += convertNode(nodes[i], {i + 1 < nodes.size(), insideTable});
    return out;
}

QString RichTextMarkdownEncoder::convertNode(const RichTextNode &node, const RichTextNodeParserContext &context) const
{
    // The first parser with a matching id wins, so the order of the list decides between two of
    // the same id. A node with no parser gives an empty string, and its children are not written
    // either.
    for (const auto &parser : m_parsers) {
        if (parser->id() == node.type)
            return parser->transform(node, *this, context);
    }
    return {};
}

namespace {

// Builds nodes as md4c walks the text.
class MarkdownReader {
public:
    // Keeps a reference to the bytes, not a copy: lineOf() measures md4c's text pointers against
    // them, so they must outlive the reader.
    MarkdownReader(const QByteArray &utf8, RichTextLongTextForm longTexts)
        : m_utf8(utf8)
        , m_longTexts(longTexts)
    {
        // The page at the bottom of the stack collects the top-level nodes. leaveOne() refuses to
        // pop it, so first() is valid throughout the parse.
        m_frames.append(Frame {RichTextNode {QString(RichTextNodeType::page), {}, {}, {}}, Role::container});
    }

    RichTextMarkdownDocument result()
    {
        // Kept runs name their attributes by index into the forms. They get the table here, at the
        // end, when it holds every form. The moves empty the reader, so this can be called once.
        for (RichTextRuns &runs : m_kept)
            runs.forms = m_forms;
        return {std::move(m_frames.first().node.children), std::move(m_frames.first().childLines), std::move(m_kept)};
    }

    // md4c hands the reader back as `self`. A callback that returns anything but 0 stops the
    // parse, so all five return 0.
    static int enterBlock(MD_BLOCKTYPE type, void *detail, void *self)
    {
        static_cast<MarkdownReader *>(self)->enter(type, detail);
        return 0;
    }
    static int leaveBlock(MD_BLOCKTYPE type, void *, void *self)
    {
        static_cast<MarkdownReader *>(self)->leave(type);
        return 0;
    }
    static int enterSpan(MD_SPANTYPE type, void *detail, void *self)
    {
        static_cast<MarkdownReader *>(self)->span(type, detail, true);
        return 0;
    }
    static int leaveSpan(MD_SPANTYPE type, void *detail, void *self)
    {
        static_cast<MarkdownReader *>(self)->span(type, detail, false);
        return 0;
    }
    static int text(MD_TEXTTYPE type, const MD_CHAR *text, MD_SIZE size, void *self)
    {
        static_cast<MarkdownReader *>(self)->addText(type, text, size);
        return 0;
    }

private:
    // What becomes of a frame when it is left. A `list` and an `ignored` frame have no node of
    // their own and pass their children on; a `redirect` is a paragraph whose text goes to the
    // frame below it; the others become nodes.
    enum class Role { container, list, text, redirect, table, cell, ignored };
    struct Frame {
        RichTextNode node;
        Role role = Role::container;
        // The node's own text as it is read, made its delta when the node is done.
        RichTextRuns text;
        // The start line of each child, in step with the node's children while they are being
        // collected; those of the page are the ones handed out.
        QList<int> childLines;
        // The zero-based source line of the first text found in the node, or -1 while none has
        // been placed.
        int startLine = -1;
        bool ordered = false;
        int nextNumber = 1;
        // Starts at -1 because each row raises it on entry, so the first row is 0.
        int row = -1;
        int column = 0;
        int columns = 0;
        QString imageUrl;
        int images = 0;
        bool keptText = false; // its text went to the long texts
    };

    static QString attribute(const MD_ATTRIBUTE &value) { return QString::fromUtf8(value.text, value.size); }

    // The pointer is good until the stack next changes, so callers finish with it before they
    // push.
    Frame *nearestTable()
    {
        for (qsizetype i = m_frames.size() - 1; i >= 0; --i) {
            if (m_frames[i].role == Role::table)
                return &m_frames[i];
        }
        return nullptr;
    }

    // Skips redirect frames, which is how the first paragraph of a list item writes straight into
    // the item.
    Frame &textFrame()
    {
        for (qsizetype i = m_frames.size() - 1; i > 0; --i) {
            if (m_frames[i].role != Role::redirect)
                return m_frames[i];
        }
        return m_frames.first();
    }

    void push(const QString &type, Role role, const QVariantMap &attributes = {})
    {
        m_frames.append(Frame {RichTextNode {type, attributes, {}, {}}, role});
    }

    void enter(MD_BLOCKTYPE type, void *detail)
    {
        // A reference into the stack: a push may move the frames, so it must be read before one.
        Frame &top = m_frames.last();
        switch (type) {
        // These frames pass their children on, so a table ends up holding its cells directly and
        // the page the document's blocks.
        case MD_BLOCK_DOC:
        case MD_BLOCK_THEAD:
        case MD_BLOCK_TBODY: push({}, Role::ignored); return;
        case MD_BLOCK_QUOTE: push(QString(RichTextNodeType::quote), Role::text); return;
        case MD_BLOCK_UL: push({}, Role::list); return;
        case MD_BLOCK_OL:
            push({}, Role::list);
            m_frames.last().ordered = true;
            m_frames.last().nextNumber = int(static_cast<MD_BLOCK_OL_DETAIL *>(detail)->start);
            return;
        case MD_BLOCK_LI: {
            const auto *li = static_cast<MD_BLOCK_LI_DETAIL *>(detail);
            // Counted for each item, whatever its kind. A list that starts at 3 gives 3, 4, 5, and
            // a task item among them uses up its number although it does not store it.
            const int number = top.nextNumber++;
            if (li->is_task) {
                push(QString(RichTextNodeType::todoList), Role::text,
                     {{u"checked"_s, li->task_mark == 'x' || li->task_mark == 'X'}});
            } else if (top.ordered) {
                push(QString(RichTextNodeType::numberedList), Role::text, {{u"number"_s, number}});
            } else {
                push(QString(RichTextNodeType::bulletedList), Role::text);
            }
            return;
        }
        case MD_BLOCK_HR: push(QString(RichTextNodeType::divider), Role::text); return;
        case MD_BLOCK_H:
            push(QString(RichTextNodeType::heading), Role::text,
                 {{u"level"_s, int(static_cast<MD_BLOCK_H_DETAIL *>(detail)->level)}});
            return;
        case MD_BLOCK_CODE: {
            const QString language = attribute(static_cast<MD_BLOCK_CODE_DETAIL *>(detail)->lang);
            push(QString(RichTextNodeType::code), Role::text,
                 language.isEmpty() ? QVariantMap() : QVariantMap {{u"language"_s, language}});
            return;
        }
        case MD_BLOCK_HTML:
        case MD_BLOCK_P: {
            // An item's or a quote's first paragraph is its own text.
            const bool ownText = top.role == Role::text
                && (top.node.type == RichTextNodeType::quote || top.node.type == RichTextNodeType::bulletedList
                    || top.node.type == RichTextNodeType::numberedList || top.node.type == RichTextNodeType::todoList)
                && top.text.isEmpty() && top.node.children.isEmpty() && top.images == 0;
            // In an item "a" with a second paragraph "b", the first is redirected and "a" becomes
            // the item's text. The item then has text, so "b" becomes a child paragraph. An image
            // or a child node before it has the same effect.
            push(QString(RichTextNodeType::paragraph), ownText ? Role::redirect : Role::text);
            return;
        }
        case MD_BLOCK_TABLE:
            push(QString(RichTextNodeType::table), Role::table);
            m_frames.last().columns = int(static_cast<MD_BLOCK_TABLE_DETAIL *>(detail)->col_count);
            return;
        case MD_BLOCK_TR:
            if (Frame *table = nearestTable()) {
                ++table->row;
                table->column = 0;
            }
            push({}, Role::ignored);
            return;
        case MD_BLOCK_TH:
        case MD_BLOCK_TD: {
            Frame *table = nearestTable();
            const int row = table ? table->row : 0;
            const int column = table ? table->column++ : 0;
            // A cell pushes two frames, itself and the paragraph for its text, and leave() pops
            // both.
            push(QString(RichTextNodeType::tableCell), Role::cell,
                 {{u"rowPosition"_s, row}, {u"colPosition"_s, column}});
            push(QString(RichTextNodeType::paragraph), Role::text);
            return;
        }
        }
        // Block types not handled above still get a frame, because leave() pops one for each block
        // that ends.
        push({}, Role::ignored);
    }

    // Hands a finished node to the nearest frame that holds nodes.
    void adopt(Frame &&frame)
    {
        // The finished frame is already off the stack, so the last one is its parent. A list hands
        // over its items, not a node of its own: items of a nested list become children of the
        // item around it.
        Frame &parent = m_frames.last();
        if (frame.role == Role::list) {
            parent.node.children.append(frame.node.children);
            parent.childLines.append(frame.childLines);
        } else {
            parent.node.children.append(std::move(frame.node));
            parent.childLines.append(frame.startLine);
        }
        // A parent without text of its own, such as a table, takes the line of its first child
        // that has one.
        if (parent.startLine < 0)
            parent.startLine = frame.startLine;
    }

    void leave(MD_BLOCKTYPE type)
    {
        // A cell holds the paragraph its text went to.
        if (type == MD_BLOCK_TH || type == MD_BLOCK_TD)
            leaveOne(MD_BLOCK_P);
        leaveOne(type);
    }

    void leaveOne(MD_BLOCKTYPE type)
    {
        if (m_frames.size() <= 1)
            return;
        Frame frame = m_frames.takeLast();
        if (frame.role == Role::ignored) {
            // Rows and table parts hand on what they hold.
            Frame &parent = m_frames.last();
            parent.node.children.append(frame.node.children);
            parent.childLines.append(frame.childLines);
            if (parent.startLine < 0)
                parent.startLine = frame.startLine;
            return;
        }
        // Its text already went to the owner, so there is no node to hand on.
        if (frame.role == Role::redirect) {
            Frame &owner = textFrame();
            if (owner.startLine < 0)
                owner.startLine = frame.startLine;
            return;
        }
        // md4c ends each line of a code block with a line feed, the last one too. Dropping that
        // one turns "a\nb\n" into "a\nb".
        if (type == MD_BLOCK_CODE && frame.text.last() == u'\n' && frame.text.hasOneForm(m_forms))
            frame.text.chop(1);
        // Has to come before the image test below, which reads the delta and the `keptText` flag
        // set here.
        keepOrWriteText(frame);
        // A paragraph with exactly one image and no text becomes an image node. A long text that
        // was set aside leaves the delta empty too, so `keptText` is needed to tell the two apart.
        if (frame.node.type == RichTextNodeType::paragraph && frame.node.delta.isEmpty() && frame.images == 1
            && !frame.keptText) {
            frame.node.type = RichTextNodeType::image;
            frame.node.attributes.insert(u"url"_s, frame.imageUrl);
        }
        if (frame.role == Role::table) {
            const int rows = frame.row + 1;
            frame.node.attributes.insert(u"rowsLen"_s, rows);
            frame.node.attributes.insert(u"colsLen"_s, frame.columns);
            // Short rows get empty cells; each cell goes to its place in one pass.
            QList<RichTextNode> cells(qsizetype(rows) * frame.columns);
            // Keeps track of the places taken: the first cell for a place stays and a later one is
            // dropped, as are cells outside the grid.
            QList<bool> filled(cells.size(), false);
            for (RichTextNode &cell : frame.node.children) {
                const int row = cell.intAttribute(u"rowPosition"_s, -1);
                const int column = cell.intAttribute(u"colPosition"_s, -1);
                if (row < 0 || row >= rows || column < 0 || column >= frame.columns)
                    continue;
                // Cells lie row by row: with 3 columns, row 1 and column 2 give index 5. The loop
                // below reverses this with a division and a remainder. With no columns the grid is
                // empty, so that division is not reached.
                const qsizetype index = qsizetype(row) * frame.columns + column;
                if (filled[index])
                    continue;
                cells[index] = std::move(cell);
                filled[index] = true;
            }
            for (qsizetype index = 0; index < cells.size(); ++index) {
                if (!filled[index]) {
                    const int row = int(index / frame.columns);
                    const int column = int(index % frame.columns);
                    cells[index] = RichTextNode {QString(RichTextNodeType::tableCell),
                                                 {{u"rowPosition"_s, row}, {u"colPosition"_s, column}},
                                                 {},
                                                 {RichTextNode::textBlock(u"paragraph"_s)}};
                }
            }
            frame.node.children = std::move(cells);
        }
        adopt(std::move(frame));
    }

    void span(MD_SPANTYPE type, void *detail, bool entering)
    {
        const auto toggle = [&](const QString &key, const QVariant &value = true) {
            // The cached form belongs to the old attributes, so each change of them must reset it,
            // or the next text would get the marks from before.
            m_form = -1;
            if (entering)
                m_attributes.insert(key, value);
            else
                m_attributes.remove(key);
        };
        switch (type) {
        case MD_SPAN_EM: toggle(u"italic"_s); return;
        case MD_SPAN_STRONG: toggle(u"bold"_s); return;
        case MD_SPAN_DEL: toggle(u"strikethrough"_s); return;
        case MD_SPAN_U: toggle(u"underline"_s); return;
        case MD_SPAN_CODE: toggle(u"code"_s); return;
        case MD_SPAN_A:
            toggle(u"href"_s, entering ? attribute(static_cast<MD_SPAN_A_DETAIL *>(detail)->href) : QString());
            return;
        case MD_SPAN_IMG:
            if (entering) {
                Frame &frame = textFrame();
                frame.imageUrl = attribute(static_cast<MD_SPAN_IMG_DETAIL *>(detail)->src);
                ++frame.images;
            }
            // While this is set, addText() drops the image's alternative text.
            m_inImage = entering;
            return;
        case MD_SPAN_LATEXMATH:
        case MD_SPAN_LATEXMATH_DISPLAY:
            if (entering) {
                // An empty but present value means "inside a formula", and addText() collects into
                // it. On leaving, the formula goes in as one run whose text and `formula`
                // attribute are the same. The attributes in force are copied, not changed, so the
                // cached form stays right.
                m_formula = QString();
            } else if (m_formula) {
                QVariantMap attributes = m_attributes;
                attributes.insert(u"formula"_s, *m_formula);
                textFrame().text.append(*m_formula, formOf(attributes));
                m_formula.reset();
            }
            return;
        case MD_SPAN_WIKILINK: return;
        }
    }

    void append(QStringView text)
    {
        if (m_form < 0)
            m_form = formOf(m_attributes);
        textFrame().text.append(text, m_form);
    }

    // Each mark entered or left makes a new map: runs with equal marks share
    // one form instead, or a long line of formatted text holds a map per run.
    int formOf(const QVariantMap &attributes)
    {
        // Looks at the newest 32 forms, which bounds the cost per run when a text has many
        // different links. An older equal form may therefore be stored twice, which does no harm.
        // Forms are appended and not removed, so an index stays valid.
        for (qsizetype i = m_forms.size() - 1, seen = 0; i >= 0 && seen < kSharedAttributeForms; --i, ++seen) {
            if (m_forms[i].size() == attributes.size() && m_forms[i] == attributes)
                return int(i);
        }
        m_forms.append(attributes);
        return int(m_forms.size() - 1);
    }

    // A top-level node's long text stays in its compact form when asked to;
    // any other text becomes the node's delta.
    void keepOrWriteText(Frame &frame)
    {
        if (frame.text.isEmpty())
            return;
        if (m_longTexts == RichTextLongTextForm::compact && frame.text.size() >= kLongText) {
            // The place this node will have among the top-level nodes, which keys its text in the
            // kept ones. Every finished node still held by an open frame comes before it: with 3
            // in the document's frame and 2 in an open list, this one is number 5.
            qsizetype index = 0;
            bool topLevel = true;
            for (qsizetype i = 0; i < m_frames.size() && topLevel; ++i) {
                // One open item, quote or table on the stack means the node is nested, and its
                // text becomes a delta whatever its length.
                topLevel = i == 0 || m_frames[i].role == Role::ignored || m_frames[i].role == Role::list;
                index += m_frames[i].node.children.size();
            }
            if (topLevel) {
                // What the appends reserved to grow goes back: the text is held for a while.
                frame.text.squeeze();
                m_kept.insert(index, std::exchange(frame.text, {}));
                frame.keptText = true;
                return;
            }
        }
        frame.text.forms = m_forms;
        frame.node.delta = frame.text.takeDelta();
    }

    int lineOf(const MD_CHAR *text)
    {
        // Text that md4c passes from outside the input has no line. The -1 leaves `startLine`
        // unset, so the frame's next text tries again.
        const qsizetype offset = text - m_utf8.constData();
        if (offset < 0 || offset > m_utf8.size())
            return -1;
        // Counting resumes where the last call stopped, so text that comes in order is scanned
        // once. A step backwards starts again from the top.
        if (offset < m_lineOffset) {
            m_lineOffset = 0;
            m_line = 0;
        }
        for (qsizetype i = m_lineOffset; i < offset; ++i) {
            if (m_utf8[i] == '\n')
                ++m_line;
        }
        m_lineOffset = offset;
        return m_line;
    }

    void addText(MD_TEXTTYPE type, const MD_CHAR *text, MD_SIZE size)
    {
        Frame &frame = textFrame();
        if (frame.startLine < 0 && type != MD_TEXT_NULLCHAR)
            frame.startLine = lineOf(text);
        QString value = QString::fromUtf8(text, qsizetype(size));
        // A table row escapes the pipes of its code and formulas too; the
        // parser leaves those backslashes in.
        if ((m_formula || m_attributes.contains(u"code"_s)) && nearestTable())
            value.replace(u"\\|"_s, u"|"_s);
        // Comes after the start line is set, so a paragraph that holds just an image still gets
        // its line from the alternative text.
        if (m_inImage)
            return;
        // Comes before the switch, so everything inside a formula is collected as it stands, with
        // no entity decoded and no tag read.
        if (m_formula) {
            *m_formula += value;
            return;
        }
        switch (type) {
        case MD_TEXT_NULLCHAR: append(u"\uFFFD"); return;
        // Hard and soft breaks both become a line feed, the counterpart of the bare line feeds
        // escapePlainText() leaves inside a block.
        case MD_TEXT_BR:
        case MD_TEXT_SOFTBR: append(u"\n"); return;
        // This brings back the white space and line feeds the writer stored as references: "&#10;"
        // is a line feed again.
        case MD_TEXT_ENTITY: append(decodeMarkdownEntity(value)); return;
        case MD_TEXT_HTML: {
            // Underline written as a tag is matched whatever its case or surrounding white space.
            // Other HTML is kept as literal text.
            const QString tag = value.trimmed().toLower();
            if (tag == u"<u>") {
                m_attributes.insert(u"underline"_s, true);
                m_form = -1;
            } else if (tag == u"</u>") {
                m_attributes.remove(u"underline"_s);
                m_form = -1;
            } else {
                append(value);
            }
            return;
        }
        default: append(value); return;
        }
    }

    const QByteArray &m_utf8;
    QList<Frame> m_frames;
    // The marks in force at this point of the text. Whoever changes them must set `m_form` back to
    // -1.
    QVariantMap m_attributes;
    static constexpr qsizetype kSharedAttributeForms = 32;
    static constexpr qsizetype kLongText = 4096;
    RichTextLongTextForm m_longTexts;
    QList<QVariantMap> m_forms;
    int m_form = -1; // the form of m_attributes, -1 until asked
    RichTextLongTexts m_kept;
    std::optional<QString> m_formula;
    bool m_inImage = false;
    // The offset and line lineOf() last reached; they are valid as a pair.
    qsizetype m_lineOffset = 0;
    int m_line = 0;
};

} // namespace

// The string is given up once its UTF-8 copy exists, so a caller that moves it in does not hold
// both during the parse. With `compact`, long top-level texts come back beside the nodes, whose
// deltas are then empty.
RichTextMarkdownDocument richTextDecodeMarkdown(QString markdown, RichTextLongTextForm longTexts)
{
    // md4c reads past the end of text that stops inside a link: always a NUL after it.
    const QByteArray utf8 = std::exchange(markdown, {}).toUtf8();
    MarkdownReader reader(utf8, longTexts);
    // Zeroed first, so that each field not set below is null or 0.
    MD_PARSER parser {};
    parser.enter_block = &MarkdownReader::enterBlock;
    parser.leave_block = &MarkdownReader::leaveBlock;
    parser.enter_span = &MarkdownReader::enterSpan;
    parser.leave_span = &MarkdownReader::leaveSpan;
    parser.text = &MarkdownReader::text;
    parseMarkdown(utf8, MarkdownDialect::Minutes, parser, &reader);
    return reader.result();
}

} // namespace nolk
