#include "app/markdown/chat_markdown_long_paragraphs.h"

#include <algorithm>

namespace nolk {
namespace {

bool isSpaceOrTab(QChar c)
{
    return c == u' ' || c == u'\t';
}

bool isBlankLine(QStringView line)
{
    return std::all_of(line.begin(), line.end(), isSpaceOrTab);
}

qsizetype lineEndAt(QStringView text, qsizetype from)
{
    const qsizetype end = text.indexOf(u'\n', from);
    return end < 0 ? text.size() : end;
}

// A line md4c reads as the continuation of a paragraph whatever precedes it,
// and, when `first`, as the start of a top-level paragraph after a blank line.
bool isPlainParagraphLine(QStringView line, bool first)
{
    qsizetype i = 0;
    while (i < line.size() && isSpaceOrTab(line[i]))
        ++i;
    // A first line starts in the first column: indented, it may continue a
    // list item above. Indented past three spaces, a later one can start nothing.
    if (first && i > 0)
        return false;
    if (i >= 4 || (i > 0 && line.first(i).contains(u'\t')))
        return true;
    const QStringView rest = line.sliced(i);
    if (rest.isEmpty())
        return false;
    if (rest[0] == u'>' || rest[0] == u'#' || rest.startsWith(u"```") || rest.startsWith(u"~~~")
        || isChatMarkdownListMarkerLine(rest))
        return false;
    // Thematic breaks, setext underlines and table delimiter rows.
    static const QStringView ruleCharacters = u" \t-*_=+|:";
    return !std::all_of(rest.begin(), rest.end(), [](QChar c) { return ruleCharacters.contains(c); });
}

// Where a code span opened by the back-tick run text[at, at + length) ends,
// when a run of as many back-ticks closes it within kLookAhead characters.
constexpr qsizetype kCodeSpanLookAhead = 1024;
qsizetype codeSpanEnd(QStringView text, qsizetype at, qsizetype length)
{
    const qsizetype stop = std::min(text.size(), at + length + kCodeSpanLookAhead);
    for (qsizetype i = at + length; i < stop;) {
        if (text[i] != u'`') {
            ++i;
            continue;
        }
        qsizetype run = 0;
        while (i + run < text.size() && text[i + run] == u'`')
            ++run;
        if (run == length)
            return i + run;
        i += run;
    }
    return -1;
}

bool escaped(QStringView text, qsizetype at, qsizetype from)
{
    qsizetype slashes = 0;
    while (at - slashes - 1 >= from && text[at - slashes - 1] == u'\\')
        ++slashes;
    return slashes % 2 == 1;
}

qsizetype skipSpaces(QStringView text, qsizetype at)
{
    while (at < text.size() && isSpaceOrTab(text[at]))
        ++at;
    return at;
}

// Whether the line from text[at] on starts a paragraph as it stands. Its
// first characters tell: a line whose first 64 are all a rule's may be one.
bool startsParagraph(QStringView text, qsizetype at)
{
    QStringView rest = text.sliced(at, std::min<qsizetype>(64, text.size() - at));
    if (const qsizetype end = rest.indexOf(u'\n'); end >= 0)
        rest = rest.first(end);
    return isPlainParagraphLine(rest, true);
}

} // namespace

QList<ChatMarkdownTextRange> findLongChatMarkdownParagraphs(QStringView text, qsizetype minimum)
{
    QList<ChatMarkdownTextRange> found;
    if (text.size() < minimum)
        return found;
    // No fence is open where the text was last seen up to.
    qsizetype seen = 0;
    qsizetype line = 0;
    while (line < text.size()) {
        qsizetype end = lineEndAt(text, line);
        if (isBlankLine(text.sliced(line, end - line))) {
            line = end + 1;
            continue;
        }
        const qsizetype start = line;
        qsizetype last = end;
        bool plain = true;
        while (line < text.size()) {
            end = lineEndAt(text, line);
            const QStringView current = text.sliced(line, end - line);
            if (isBlankLine(current))
                break;
            // md4c ends a line at a carriage return too.
            plain = plain && isPlainParagraphLine(current, line == start) && !current.contains(u'\r');
            last = end;
            line = end + 1;
        }
        if (plain && last - start >= minimum && chatMarkdownFencesClosed(text.sliced(seen, start - seen))) {
            found.append({start, last});
            seen = last;
        }
    }
    return found;
}

QList<ChatMarkdownParagraphPiece> cutLongChatMarkdownParagraph(QStringView text, qsizetype limit)
{
    QList<ChatMarkdownParagraphPiece> pieces;
    qsizetype from = 0;
    while (text.size() - from > limit) {
        const qsizetype cap = from + limit;
        const qsizetype half = from + limit / 2;
        // The last place in the piece's second half to cut before, outside
        // code spans: best where the marks before it pair up (as many stars,
        // underscores and tildes as make pairs, every bracket closed), then at
        // a line break, between words, anywhere else; always where what
        // follows starts a paragraph as it stands.
        qsizetype cut = -1;
        int cutRank = 0;
        int stars = 0;
        int underscores = 0;
        int tildes = 0;
        int brackets = 0;
        for (qsizetype i = from; i < cap;) {
            const QChar c = text[i];
            if (c == u'`' && !escaped(text, i, from)) {
                qsizetype run = 0;
                while (i + run < text.size() && text[i + run] == u'`')
                    ++run;
                const qsizetype end = codeSpanEnd(text, i, run);
                i = end < 0 ? i + run : end;
                continue;
            }
            if (i > half) {
                int rank = 0;
                if (c == u'\n') {
                    rank = startsParagraph(text, skipSpaces(text, i + 1)) ? 3 : 0;
                } else if (isSpaceOrTab(c)) {
                    const qsizetype next = skipSpaces(text, i);
                    rank = next < text.size() && text[next] != u'\n' && startsParagraph(text, next) ? 2 : 0;
                } else if (!isSpaceOrTab(text[i - 1]) && text[i - 1] != u'\\' && !c.isLowSurrogate()) {
                    rank = startsParagraph(text, i) ? 1 : 0;
                }
                if (rank > 0 && stars % 2 == 0 && underscores % 2 == 0 && tildes % 2 == 0 && brackets == 0)
                    rank += 3;
                if (rank >= cutRank && rank > 0) {
                    cut = i;
                    cutRank = rank;
                }
            }
            if (!escaped(text, i, from)) {
                stars += c == u'*';
                underscores += c == u'_';
                tildes += c == u'~';
                brackets = c == u'[' ? brackets + 1 : c == u']' ? std::max(0, brackets - 1) : brackets;
            }
            ++i;
        }
        if (cut < 0) {
            // Nowhere good: at the limit, whatever it splits.
            cut = cap;
            while (cut > from + 1 && (text[cut].isLowSurrogate() || text[cut - 1] == u'\\'))
                --cut;
        }
        ChatMarkdownParagraphPiece piece;
        qsizetype sourceEnd = cut;
        while (sourceEnd > from && isSpaceOrTab(text[sourceEnd - 1]))
            --sourceEnd;
        qsizetype next = cut;
        while (next < text.size() && isSpaceOrTab(text[next]))
            ++next;
        if (next < text.size() && text[next] == u'\n') {
            piece.lineBreak = true;
            // Two spaces or a backslash before a line's end break it hard.
            qsizetype spaces = 0;
            while (next - spaces - 1 >= from && text[next - spaces - 1] == u' ')
                ++spaces;
            if (spaces >= 2) {
                piece.hardBreak = true;
            } else if (sourceEnd == next && sourceEnd > from && text[sourceEnd - 1] == u'\\'
                       && !escaped(text, sourceEnd - 1, from)) {
                piece.hardBreak = true;
                --sourceEnd;
            }
            ++next;
            while (next < text.size() && isSpaceOrTab(text[next]))
                ++next;
        } else {
            piece.spaces = {sourceEnd, next};
        }
        piece.source = {from, sourceEnd};
        pieces.append(piece);
        from = next;
    }
    pieces.append({{from, text.size()}, {}, false, false});
    return pieces;
}

} // namespace nolk
