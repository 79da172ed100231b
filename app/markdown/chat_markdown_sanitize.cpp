/*
 * Rewrites a chat reply's source before the markdown parser reads it: it removes icon tags, turns
 * a few HTML tags into markdown, makes single line breaks hard and defuses table delimiter rows
 * that don't fit their header. preprocessChatMarkdown chains the passes, each taking the text the
 * one before returned, and their order matters. Code must come through unchanged, so the HTML
 * passes run on a copy in which marks stand for it, while the line break and table passes look up
 * its ranges and skip them. Nothing is kept between calls but the compiled patterns.
 */
#include "app/markdown/chat_markdown_sanitize.h"

#include "app/markdown/chat_markdown_latex.h"
#include "app/markdown/markdown_html_comments.h"

#include <QtCore/QHash>
#include <QtCore/QRegularExpression>
#include <QtCore/QStringList>

#include <algorithm>
#include <optional>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

// White space must follow the marks, so "# a" is a heading but "#a" and a line of seven marks are
// not.
const QRegularExpression &markdownHeadingLine()
{
    static const QRegularExpression pattern(uR"(^#{1,6}\s)"_s);
    return pattern;
}

// A number counts with a dot only: "1. a" matches, "1) a" does not.
const QRegularExpression &markdownListLine()
{
    static const QRegularExpression pattern(uR"(^\s*([-*+]|\d+\.)\s)"_s);
    return pattern;
}

// Shared by the table cell pass and the general one, so that both take the same spellings for a
// break: "<br>", "<BR/>", "<br />".
const QRegularExpression &brTagPattern()
{
    static const QRegularExpression pattern(uR"(<br\s*/?>)"_s, QRegularExpression::CaseInsensitiveOption);
    return pattern;
}

bool isHeadingOrListLine(QStringView line)
{
    const QStringView lead = trimMarkdownLeadingWhiteSpace(line);
    return markdownHeadingLine().match(lead).hasMatch() || markdownListLine().match(lead).hasMatch();
}

QString replaceAll(QString text, const QRegularExpression &pattern, const QString &with)
{
    return text.replace(pattern, with);
}

// The HTML passes never see code: each line of a code block or span stands
// as one character of plane 16 (its piece's index) until they are done, and
// so does each character of that plane already outside code. A line break
// stays itself, so that the passes' line tests see the lines they had.
constexpr char32_t kCodePieceBase = 0x100000;
// Ends before the plane's two noncharacters, which leaves 0xFFFE = 65,534 marks. Formulas are
// marked in plane 15, so the two kinds can't be confused.
constexpr char32_t kCodePieceLast = 0x10FFFD;

// Tells plane 16 by the high surrogate alone: U+100000 is the pair DBC0 DC00, U+10FFFF is DBFF
// DFFF. The caller still has to check that a low surrogate follows.
bool isCodePiecePlane(QChar high)
{
    return high.unicode() >= 0xDBC0 && high.unicode() <= 0xDBFF;
}

// The pieces are views into the text given to hideCode, not copies, so that text must outlive this
// and stay unchanged until showCode has run.
struct HiddenCode {
    QString text;
    QList<QStringView> pieces;
};

// "a `x` b" becomes "a ", U+100000 and " b", with "`x`" as piece 0. Marks are numbered in the
// order of the text, and a mark's distance from kCodePieceBase is its index in pieces.
HiddenCode hideCode(const QString &text)
{
    HiddenCode hidden;
    const QList<ChatMarkdownTextRange> code = findChatMarkdownCode(text);
    if (code.isEmpty() && std::none_of(text.cbegin(), text.cend(), isCodePiecePlane)) {
        // Nothing to hide: the text itself, shared.
        hidden.text = text;
        return hidden;
    }
    hidden.text.reserve(text.size());
    auto hide = [&](QStringView piece) {
        const char32_t mark = kCodePieceBase + char32_t(hidden.pieces.size());
        // Once the marks run out, a piece goes in as it stands.
        if (mark > kCodePieceLast) {
            hidden.text.append(piece);
            return;
        }
        hidden.pieces.append(piece);
        hidden.text.append(QString::fromUcs4(&mark, 1));
    };
    auto copy = [&](qsizetype from, qsizetype to) {
        for (qsizetype i = from; i < to; ++i) {
            // A plane-16 character of the text's own would read as a mark in showCode and be
            // swapped for some piece of code, so it gets a mark too and comes back as itself.
            if (isCodePiecePlane(text[i]) && i + 1 < to && text[i + 1].isLowSurrogate()) {
                hide(QStringView(text).sliced(i, 2));
                ++i;
            } else {
                hidden.text.append(text[i]);
            }
        }
    };
    qsizetype cursor = 0;
    for (const ChatMarkdownTextRange &range : code) {
        copy(cursor, range.start);
        // One mark per line: a fence of "```", "x" and "```" gives three marks with two breaks
        // between them. An empty line gives its break and no mark, and a break is copied only when
        // it lies inside the range.
        for (qsizetype line = range.start; line < range.end;) {
            const qsizetype next = text.indexOf(u'\n', line);
            const qsizetype end = next < 0 ? range.end : std::min(range.end, next);
            if (end > line)
                hide(QStringView(text).sliced(line, end - line));
            if (end < range.end)
                hidden.text.append(u'\n');
            line = end + 1;
        }
        cursor = range.end;
    }
    copy(cursor, text.size());
    return hidden;
}

// A mark that a pass removed takes its code with it, as for code inside a dropped comment. Pieces
// put back are not read again, so a plane-16 character within code stays what it is.
QString showCode(const QString &text, const HiddenCode &hidden)
{
    if (hidden.pieces.isEmpty())
        return text;
    QString out;
    out.reserve(text.size() + text.size() / 4);
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (isCodePiecePlane(text[i]) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            const qsizetype index = qsizetype(QChar::surrogateToUcs4(text[i], text[i + 1]) - kCodePieceBase);
            if (index < hidden.pieces.size()) {
                out.append(hidden.pieces[index]);
                ++i;
                continue;
            }
        }
        out.append(text[i]);
    }
    return out;
}

// A table row's cells as GitHub counts them: split at the bars that are
// neither escaped nor inside a code span, less an outer bar at either end.
qsizetype tableRowCells(QStringView row)
{
    row = trimMarkdownWhiteSpace(row);
    qsizetype bars = 0;
    bool lastIsBar = false;
    // A run of n back-ticks that found no closing run from here finds none later either.
    QHash<qsizetype, qsizetype> unclosedFrom;
    for (qsizetype i = 0; i < row.size();) {
        lastIsBar = false;
        // Steps over the escaped character as well, so "a\|b|c" has two cells, and an escaped
        // back-tick opens no span.
        if (row[i] == u'\\') {
            i += 2;
            continue;
        }
        if (row[i] == u'`') {
            qsizetype n = 0;
            while (i + n < row.size() && row[i + n] == u'`')
                ++n;
            qsizetype close = -1;
            if (const auto failed = unclosedFrom.constFind(n); failed == unclosedFrom.cend() || i < *failed) {
                for (qsizetype j = i + n; j < row.size();) {
                    qsizetype run = 0;
                    while (j + run < row.size() && row[j + run] == u'`')
                        ++run;
                    // Only a run of exactly n closes the span. Longer and shorter runs are stepped
                    // over whole, so in "``a`b``" the single back-tick is content.
                    if (run == n) {
                        close = j;
                        break;
                    }
                    j += std::max<qsizetype>(run, 1);
                }
                if (close < 0)
                    unclosedFrom.insert(n, i);
            }
            i = close < 0 ? i + n : close + n;
            continue;
        }
        if (row[i] == u'|') {
            ++bars;
            lastIsBar = true;
        }
        ++i;
    }
    // "|a|b|" has three bars: 3 + 1 - 1 - 1 = 2 cells, as many as "a|b" with 1 + 1. A row that is
    // a single bar has that bar taken off once, not as both its start and its end.
    return bars + 1 - (row.startsWith(u'|') ? 1 : 0) - (lastIsBar && row.size() > 1 ? 1 : 0);
}

// A table's delimiter row: cells of dashes, each with an optional colon at
// either end, between bars.
bool isTableDelimiterRow(QStringView row)
{
    static const QRegularExpression pattern(uR"(^\|?\s*:?-+:?\s*(\|\s*:?-+:?\s*)*\|?$)"_s);
    row = trimMarkdownWhiteSpace(row);
    // The bar is required because the pattern alone also takes "---", which is a rule or a
    // heading's underline.
    return row.contains(u'|') && pattern.match(row).hasMatch();
}

// The line without its indent and quote marks.
QStringView withoutQuoteMarks(QStringView line)
{
    // The result is the tail of the line, so the difference in length is the width of what was
    // skipped; breakMismatchedChatMarkdownTables finds its insertion point that way.
    qsizetype i = 0;
    while (i < line.size() && (line[i] == u' ' || line[i] == u'\t' || line[i] == u'>'))
        ++i;
    return line.sliced(i);
}

} // namespace

// Two characters at least, or a lone "|" would count as both ends. It doesn't trim, so callers
// pass a trimmed line.
bool isChatMarkdownTableRow(QStringView text)
{
    return text.size() >= 2 && text.startsWith(u'|') && text.endsWith(u'|');
}

// Two spaces before a line break make it hard in markdown, so "a" and "b" on two lines stay on two
// lines. They go only between two lines of running text.
QString applyChatMarkdownSoftLineBreaks(const QString &text)
{
    const QList<QStringView> lines = QStringView(text).split(u'\n');
    if (lines.size() < 2)
        return text;
    // A line break inside code, a fence's lines and the break after its closing line, stays as it is.
    const QList<ChatMarkdownTextRange> code = findChatMarkdownCode(text);
    auto range = code.cbegin();
    QString out;
    out.reserve(text.size() + text.size() / 8);
    qsizetype position = 0;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QStringView line = lines[i];
        if (i > 0)
            out.append(u'\n');
        out.append(line);
        position += line.size();
        // The offset of this line's break in text, after which position stands at the next line's
        // start. With "ab" as the first line, lineBreak is 2 and position 3.
        const qsizetype lineBreak = position++;
        if (i + 1 == lines.size())
            continue;
        // Ranges come in order and breaks only move forward, so one iterator serves the whole
        // text.
        while (range != code.cend() && range->end <= lineBreak)
            ++range;
        if (range != code.cend() && range->start <= lineBreak)
            continue;
        const QStringView next = lines[i + 1];
        // An empty line already separates paragraphs.
        if (line.isEmpty() || next.isEmpty())
            continue;
        if (isChatMarkdownTableRow(trimMarkdownWhiteSpace(line))
            || isChatMarkdownTableRow(trimMarkdownLeadingWhiteSpace(next)))
            continue;
        // A heading or list marker on either side leaves the break as it was: "- a" followed by
        // "b" gets no spaces.
        if (isHeadingOrListLine(line) || isHeadingOrListLine(next))
            continue;
        out.append(u"  ");
    }
    return out;
}

// Whether the quote at quoteIndex, written with a backslash before it, really closes the
// attribute: it does when only white space lies between it and ">" or "/>". At the end of the text
// nothing shows that yet, and the answer is no.
bool isSpuriousChatMarkdownAttrCloseEscape(QStringView text, qsizetype quoteIndex)
{
    qsizetype i = quoteIndex + 1;
    while (i < text.size() && (text[i] == u' ' || text[i] == u'\t' || text[i] == u'\n' || text[i] == u'\r'))
        ++i;
    if (i >= text.size())
        return false;
    return text[i] == u'>' || (text[i] == u'/' && i + 1 < text.size() && text[i + 1] == u'>');
}

// Gives the offset just past the tag that starts at start, or -1 when none starts there or it has
// no end. A ">" inside quotes doesn't end the tag, which is why the quotes are followed.
qsizetype findChatMarkdownSourceIconTagEnd(QStringView text, qsizetype start)
{
    if (start < 0 || text.size() - start < kSourceIconTagPrefix.size()
        || text.sliced(start, kSourceIconTagPrefix.size()).compare(kSourceIconTagPrefix, Qt::CaseInsensitive) != 0)
        return -1;
    enum class State { outside, doubleQuoted, singleQuoted };
    State state = State::outside;
    for (qsizetype i = start + kSourceIconTagPrefix.size(); i < text.size(); ++i) {
        const QChar c = text[i];
        switch (state) {
        case State::outside:
            if (c == u'/' && i + 1 < text.size() && text[i + 1] == u'>')
                return i + 2;
            if (c == u'>')
                return i + 1;
            if (c == u'"')
                state = State::doubleQuoted;
            else if (c == u'\'')
                state = State::singleQuoted;
            break;
        case State::doubleQuoted:
            // Moves onto the escaped quote. In title="a\"b" it is content and the value goes on;
            // in title="a\"> it is the closing quote, and without this the rest of the text would
            // be read as the value.
            if (c == u'\\' && i + 1 < text.size() && text[i + 1] == u'"') {
                ++i;
                if (isSpuriousChatMarkdownAttrCloseEscape(text, i))
                    state = State::outside;
            } else if (c == u'"') {
                state = State::outside;
            }
            break;
        case State::singleQuoted:
            if (c == u'\'')
                state = State::outside;
            break;
        }
    }
    return -1;
}

QString stripChatMarkdownSourceIcons(const QString &text)
{
    // No tag ends past the last ">", nor falls back past the last "/>": an
    // unterminated tag costs one check, not a scan to the end each.
    const qsizetype lastClose = text.lastIndexOf(u'>');
    const qsizetype lastFallback = text.lastIndexOf(u"/>"_s);
    return cutSourceIconTags(text, [&](qsizetype start) -> qsizetype {
        if (const qsizetype end = lastClose > start ? findChatMarkdownSourceIconTagEnd(text, start) : -1; end >= 0)
            return end;
        // A quote left open hides the tag's real end, so the first "/>" after its start is taken
        // instead, quoted or not.
        const qsizetype fallback = lastFallback >= start ? text.indexOf(u"/>"_s, start) : -1;
        return fallback >= 0 ? fallback + 2 : -1;
    });
}

// An image tag with src "a.png" and alt "A" becomes "![A](a.png)"; with no alt the brackets are
// empty, and a tag with no src is dropped.
QString convertChatMarkdownHtmlImagesToMarkdown(const QString &text)
{
    // A tag never reaches over code, which the HTML passes see as characters of plane 16.
    static const QRegularExpression htmlImgTag(uR"(<img\b([^>\x{100000}-\x{10FFFF}]*)/?>)"_s,
                                               QRegularExpression::CaseInsensitiveOption);
    // The value runs to the same kind of quote that opened it, so it may hold the other kind, or
    // its own after a backslash. The backslash stays in the value.
    static const QRegularExpression quoted(uR"((\w+)\s*=\s*(["'])((?:\\.|(?!\2)[^\\])*)\2)"_s,
                                           QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression unquoted(uR"((\w+)\s*=\s*([^\s>]+))"_s, QRegularExpression::CaseInsensitiveOption);
    if (!text.contains(u"<img"_s, Qt::CaseInsensitive))
        return text;
    QString out;
    qsizetype cursor = 0;
    QRegularExpressionMatchIterator tags = htmlImgTag.globalMatch(text);
    while (tags.hasNext()) {
        const QRegularExpressionMatch tag = tags.next();
        out.append(QStringView(text).sliced(cursor, tag.capturedStart() - cursor));
        cursor = tag.capturedEnd();
        const QString attributes = tag.captured(1);
        QHash<QString, QString> values;
        QRegularExpressionMatchIterator q = quoted.globalMatch(attributes);
        while (q.hasNext()) {
            const QRegularExpressionMatch m = q.next();
            values.insert(m.captured(1).toLower(), m.captured(3));
        }
        QRegularExpressionMatchIterator u = unquoted.globalMatch(attributes);
        while (u.hasNext()) {
            const QRegularExpressionMatch m = u.next();
            const QString name = m.captured(1).toLower();
            // The unquoted pattern also matches quoted attributes, and from alt="a b" it would
            // take just the first word with its quote. Names the quoted pass found therefore keep
            // their value.
            if (!values.contains(name))
                values.insert(name, m.captured(2));
        }
        const QString src = trimMarkdownWhiteSpace(values.value(u"src"_s)).toString();
        if (!src.isEmpty())
            out.append(u"!["_s + values.value(u"alt"_s) + u"]("_s + src + u')');
    }
    out.append(QStringView(text).sliced(cursor));
    return out;
}

QString protectChatMarkdownTableCellBreaks(const QString &text)
{
    if (!text.contains(u'|'))
        return text;
    QStringList lines = text.split(u'\n');
    for (QString &line : lines) {
        if (isChatMarkdownTableRow(trimMarkdownWhiteSpace(line)))
            line.replace(brTagPattern(), kChatMarkdownCellBreak.toString());
    }
    return lines.join(u'\n');
}

// The other half of protectChatMarkdownTableCellBreaks, for text taken from a cell.
QString restoreChatMarkdownTableCellBreaks(const QString &text)
{
    if (!text.contains(kChatMarkdownCellBreak))
        return text;
    return QString(text).replace(kChatMarkdownCellBreak.toString(), u"\n"_s);
}

// Returns the marks without the pieces, so the code can't be put back from the result. Offsets in
// it don't match those in text, since a whole line of code shrinks to two UTF-16 units.
QString hideChatMarkdownCode(const QString &text)
{
    return hideCode(text).text;
}

QString sanitizeChatMarkdownHtml(const QString &text)
{
    // Like the image pattern it stops at plane 16, so it can't swallow a code mark. The bold,
    // italic and block patterns take bare lower-case tags only: "<div>" goes, while a div with
    // attributes stays.
    static const QRegularExpression cite(uR"(<cite[^>\x{100000}-\x{10FFFF}]*/>)"_s);
    static const QRegularExpression boldOpen(uR"(<(strong|b)>)"_s);
    static const QRegularExpression boldClose(uR"(</(strong|b)>)"_s);
    static const QRegularExpression italicOpen(uR"(<(em|i)>)"_s);
    static const QRegularExpression italicClose(uR"(</(em|i)>)"_s);
    static const QRegularExpression blockTags(uR"(</?(p|div|span|h[1-6]|ul|ol|li)>)"_s);
    // Every pass needs a tag, a comment or an entity.
    if (!text.contains(u'<') && !text.contains(u'&'))
        return text;
    const HiddenCode hidden = hideCode(text);
    QString out = filterMarkdownHtmlCommentsForDisplay(hidden.text);
    out = convertChatMarkdownHtmlImagesToMarkdown(out);
    out = protectChatMarkdownTableCellBreaks(out);
    if (out.contains(u'<')) {
        out.remove(cite);
        out = replaceAll(out, boldOpen, u"**"_s);
        out = replaceAll(out, boldClose, u"**"_s);
        out = replaceAll(out, italicOpen, u"*"_s);
        out = replaceAll(out, italicClose, u"*"_s);
        out = replaceAll(out, brTagPattern(), u"\n"_s);
        out.remove(blockTags);
    }
    // Entities are decoded after the tags, so that "&lt;b&gt;" ends as the text "<b>" and not as
    // bold marks. Code is still hidden here and keeps its entities as written.
    if (out.contains(u'&')) {
        out.replace(u"&amp;"_s, u"&"_s);
        out.replace(u"&lt;"_s, u"<"_s);
        out.replace(u"&gt;"_s, u">"_s);
        out.replace(u"&quot;"_s, u"\""_s);
        out.replace(u"&#39;"_s, u"'"_s);
    }
    return showCode(out, hidden);
}

// By GitHub's rules a header and delimiter row with different cell counts make no table. Under
// "a|b", the row "-|-|-" becomes "\-|-|-" and both lines read as plain text.
QString breakMismatchedChatMarkdownTables(const QString &text)
{
    if (!text.contains(u'|') || !text.contains(u'-'))
        return text;
    // Code is found only once a row is to be escaped: most texts have none.
    std::optional<QList<ChatMarkdownTextRange>> code;
    auto inCode = [&](qsizetype at) {
        if (!code)
            code = findChatMarkdownCode(text);
        // The first range that ends after the offset is the only one that can hold it, as ranges
        // are in order and don't overlap.
        const auto range
            = std::upper_bound(code->cbegin(), code->cend(), at,
                               [](qsizetype position, const ChatMarkdownTextRange &r) { return position < r.end; });
        return range != code->cend() && range->start <= at;
    };
    QString out = text;
    qsizetype inserted = 0;
    qsizetype previous = -1; // where the line before starts
    for (qsizetype start = 0; start <= text.size();) {
        qsizetype end = text.indexOf(u'\n', start);
        if (end < 0)
            end = text.size();
        if (previous >= 0) {
            const QStringView row = withoutQuoteMarks(QStringView(text).sliced(start, end - start));
            // start - 1 is the break between the two lines, so the header is taken without it.
            const QStringView head = withoutQuoteMarks(QStringView(text).sliced(previous, start - 1 - previous));
            if (isTableDelimiterRow(row) && !trimMarkdownWhiteSpace(head).isEmpty()
                && tableRowCells(head) != tableRowCells(row) && !inCode(previous) && !inCode(start)) {
                // An escaped dash: the row reads as the text it is.
                qsizetype mark = 0;
                // Needs no bounds check: the delimiter pattern has matched, so the row holds a
                // dash.
                while (row[mark] != u'-' && row[mark] != u':')
                    ++mark;
                // Offsets are those of text, and out is longer by one for each backslash already
                // put in. For "a|b" over "> -|-|-", start is 4 and the quote mark and space take 7
                // - 5 = 2, so the first backslash goes in at 6.
                out.insert(start + (end - start - row.size()) + mark + inserted, u'\\');
                ++inserted;
            }
        }
        previous = start;
        if (end == text.size())
            break;
        start = end + 1;
    }
    return out;
}

QString replaceLoneChatMarkdownSurrogates(const QString &text)
{
    // Read through a const view, so that a valid text is shared, not copied.
    const QStringView in(text);
    QString out;
    for (qsizetype i = 0; i < in.size(); ++i) {
        if (!in[i].isSurrogate())
            continue;
        if (in[i].isHighSurrogate() && i + 1 < in.size() && in[i + 1].isLowSurrogate()) {
            ++i;
            continue;
        }
        // The copy is made at the first lone surrogate; until then a null out means nothing has
        // changed. One unit replaces one unit, so i fits both strings.
        if (out.isNull())
            out = text;
        out[i] = QChar::ReplacementCharacter;
    }
    return out.isNull() ? text : out;
}

// Soft breaks come before the HTML pass, so line breaks made from break tags get no spaces added.
// The table check comes last because removed tags and decoded entities can change a row's cells.
QString preprocessChatMarkdown(const QString &text, bool softLineBreaks)
{
    const QString valid = replaceLoneChatMarkdownSurrogates(text);
    QString out = softLineBreaks ? applyChatMarkdownSoftLineBreaks(valid) : valid;
    return breakMismatchedChatMarkdownTables(sanitizeChatMarkdownHtml(stripChatMarkdownSourceIcons(out)));
}

} // namespace nolk
