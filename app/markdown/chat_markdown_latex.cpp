#include "app/markdown/chat_markdown_latex.h"

#include "app/markdown/markdown_html_comments.h"

#include <QtCore/QHash>
#include <QtCore/QRegularExpression>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

QString replaceDoubledBackslash(const QString &text, const QRegularExpression &pattern)
{
    QString out;
    out.reserve(text.size());
    qsizetype cursor = 0;
    QRegularExpressionMatchIterator matches = pattern.globalMatch(text);
    while (matches.hasNext()) {
        const QRegularExpressionMatch match = matches.next();
        out.append(QStringView(text).sliced(cursor, match.capturedStart() - cursor));
        out.append(u'\\');
        out.append(match.capturedView(1));
        cursor = match.capturedEnd();
    }
    out.append(QStringView(text).sliced(cursor));
    return out;
}

// Up to three spaces of indent; the rest of the line after them.
QStringView afterBlockIndent(QStringView line)
{
    qsizetype i = 0;
    while (i < line.size() && i < 3 && line[i] == u' ')
        ++i;
    return line.sliced(i);
}

struct FenceOpen {
    QChar marker;
    qsizetype length = 0;
};

std::optional<FenceOpen> fenceOpening(QStringView line)
{
    const QStringView rest = afterBlockIndent(line);
    if (rest.isEmpty() || (rest[0] != u'`' && rest[0] != u'~'))
        return std::nullopt;
    qsizetype n = 0;
    while (n < rest.size() && rest[n] == rest[0])
        ++n;
    if (n < 3)
        return std::nullopt;
    if (rest[0] == u'`' && rest.sliced(n).contains(u'`'))
        return std::nullopt;
    return FenceOpen {rest[0], n};
}

bool closesFence(QStringView line, const FenceOpen &fence)
{
    const QStringView rest = afterBlockIndent(line);
    qsizetype n = 0;
    while (n < rest.size() && rest[n] == fence.marker)
        ++n;
    if (n < fence.length)
        return false;
    // Only spaces may follow before the line ends, as md4c reads a closing
    // fence; a carriage return ends md4c's line too.
    while (n < rest.size() && rest[n] == u' ')
        ++n;
    return n == rest.size() || rest[n] == u'\r';
}

bool isThematicOrSetextLine(QStringView rest)
{
    const QStringView trimmed = trimMarkdownWhiteSpace(rest);
    if (trimmed.isEmpty())
        return false;
    const QChar marker = trimmed[0];
    if (marker != u'-' && marker != u'*' && marker != u'_' && marker != u'=')
        return false;
    for (const QChar c : trimmed) {
        if (c != marker && c != u' ' && c != u'\t')
            return false;
    }
    return true;
}

bool isListMarkerLine(QStringView rest)
{
    if (rest.isEmpty())
        return false;
    // A carriage return ends md4c's line, as a line feed does.
    auto spaceOrEnd
        = [&](qsizetype i) { return i >= rest.size() || rest[i] == u' ' || rest[i] == u'\t' || rest[i] == u'\r'; };
    if (rest[0] == u'-' || rest[0] == u'+' || rest[0] == u'*')
        return spaceOrEnd(1);
    qsizetype digits = 0;
    while (digits < rest.size() && digits < 10 && rest[digits].isDigit() && rest[digits].unicode() < 128)
        ++digits;
    if (digits == 0 || digits > 9 || digits >= rest.size())
        return false;
    return (rest[digits] == u'.' || rest[digits] == u')') && spaceOrEnd(digits + 1);
}

// A line that starts a block of its own, so that nothing inline spans into it.
bool interruptsParagraph(QStringView line)
{
    if (trimMarkdownWhiteSpace(line).isEmpty())
        return true;
    const QStringView rest = afterBlockIndent(line);
    if (rest.startsWith(u'>') || rest.startsWith(u'|') || fenceOpening(line))
        return true;
    if (rest.startsWith(u'#')) {
        qsizetype n = 0;
        while (n < rest.size() && rest[n] == u'#')
            ++n;
        if (n <= 6 && (n == rest.size() || rest[n] == u' ' || rest[n] == u'\t'))
            return true;
    }
    return isThematicOrSetextLine(rest) || isListMarkerLine(rest);
}

qsizetype lineEnd(QStringView text, qsizetype from)
{
    const qsizetype end = text.indexOf(u'\n', from);
    return end < 0 ? text.size() : end;
}

bool isAsciiPunctuation(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 0x21 && u <= 0x2F) || (u >= 0x3A && u <= 0x40) || (u >= 0x5B && u <= 0x60) || (u >= 0x7B && u <= 0x7E);
}

qsizetype backtickRun(QStringView text, qsizetype at, qsizetype end)
{
    qsizetype n = 0;
    while (at + n < end && text[at + n] == u'`')
        ++n;
    return n;
}

// Finds where code spans end within one paragraph. A run that no run of
// its length closes is remembered, so that a paragraph of many lone
// back-ticks is read once, not once per back-tick.
class CodeSpans final {
public:
    CodeSpans(QStringView text, qsizetype end)
        : m_text(text)
        , m_end(end)
    {
    }

    // Past a code span that opens with n back-ticks at at, or past the run
    // when no run of exactly n closes it.
    qsizetype spanEnd(qsizetype at, qsizetype n)
    {
        qsizetype &failedFrom = m_failedFrom[n];
        if (failedFrom == 0 || at + n < failedFrom) {
            for (qsizetype j = at + n; j < m_end;) {
                if (m_text[j] != u'`') {
                    ++j;
                    continue;
                }
                const qsizetype run = backtickRun(m_text, j, m_end);
                if (run == n)
                    return j + run;
                j += run;
            }
            failedFrom = at + n;
        }
        return at + n;
    }

private:
    QStringView m_text;
    qsizetype m_end;
    QHash<qsizetype, qsizetype> m_failedFrom; // 0 unknown
};

// Scans one run of lines that markdown reads as one paragraph.
class FormulaScanner final {
public:
    FormulaScanner(QStringView text, qsizetype begin, qsizetype end, ChatMarkdownProtectedText &out,
                   QList<ChatMarkdownTextRange> *spans)
        : m_text(text)
        , m_begin(begin)
        , m_end(end)
        , m_out(out)
        , m_spans(spans)
        , m_code(text, end)
    {
    }

    void run()
    {
        qsizetype i = m_begin;
        qsizetype copied = m_begin;
        while (i < m_end) {
            const QChar c = m_text[i];
            if (c == u'`') {
                const qsizetype n = backtickRun(m_text, i, m_end);
                const qsizetype end = m_code.spanEnd(i, n);
                if (m_spans && end > i + n)
                    m_spans->append({i, end});
                i = end;
                continue;
            }
            if (c == u'\\' && i + 1 < m_end) {
                const QChar next = m_text[i + 1];
                if (next == u'[' || next == u'(') {
                    const qsizetype end = formulaEnd(i, next == u'[' ? u"\\]" : u"\\)");
                    if (end >= 0 && accept(copied, i, end)) {
                        i = copied = end;
                        continue;
                    }
                }
                i += isAsciiPunctuation(next) ? 2 : 1;
                continue;
            }
            if (c == u'$' && i + 1 < m_end && m_text[i + 1] == u'$') {
                const qsizetype end = formulaEnd(i, u"$$");
                if (end >= 0 && accept(copied, i, end)) {
                    i = copied = end;
                    continue;
                }
            }
            ++i;
        }
        m_out.text.append(m_text.sliced(copied, m_end - copied));
    }

private:
    // The end of the shortest formula from at to its closing delimiter, or -1.
    qsizetype formulaEnd(qsizetype at, QStringView close)
    {
        const qsizetype from = at + 3; // at least one character between the delimiters
        qsizetype &cached = m_nextClose[close.toString()];
        if (cached == -2 || (cached >= 0 && cached >= from))
            return cached < 0 ? -1 : cached + close.size();
        const qsizetype found = from <= m_end ? m_text.sliced(0, m_end).indexOf(close, from) : -1;
        cached = found < 0 ? -2 : found;
        return found < 0 ? -1 : found + close.size();
    }

    bool accept(qsizetype copied, qsizetype start, qsizetype end)
    {
        const QString raw = m_text.sliced(start, end - start).toString();
        const std::optional<NolkMarkdownLatexParse> parse = parseNolkMarkdownLatexDelimiters(raw);
        const char32_t code = kChatMarkdownFormulaBase + char32_t(m_out.formulas.size());
        if (!parse || code > kChatMarkdownFormulaLast)
            return false;
        m_out.text.append(m_text.sliced(copied, start - copied));
        m_out.text.append(QString::fromUcs4(&code, 1));
        m_out.formulas.append(ChatMarkdownFormula {raw, parse->content, parse->isInline});
        if (m_spans)
            m_spans->append({start, end});
        return true;
    }

    QStringView m_text;
    qsizetype m_begin;
    qsizetype m_end;
    ChatMarkdownProtectedText &m_out;
    QList<ChatMarkdownTextRange> *m_spans;
    QHash<QString, qsizetype> m_nextClose; // -1 unknown, -2 none in the paragraph
    CodeSpans m_code;
};

QString withoutFormulaPlane(const QString &text)
{
    // Read through a const view: a text without such pairs stays shared, not copied.
    QString out = text;
    for (qsizetype i = 0; i + 1 < out.size(); ++i) {
        const char16_t high = std::as_const(out)[i].unicode();
        if (high >= 0xDB80 && high <= 0xDBBF && std::as_const(out)[i + 1].isLowSurrogate()) {
            out.replace(i, 2, QChar(0xFFFD));
        }
    }
    return out;
}

// Up to three spaces, then the marks of quotes and list items with the
// spaces after them: what a line holds inside its containers.
QStringView afterContainerMarks(QStringView line, bool listMarks)
{
    qsizetype i = 0;
    for (;;) {
        while (i < line.size() && (line[i] == u' ' || line[i] == u'\t'))
            ++i;
        if (i < line.size() && line[i] == u'>') {
            ++i;
            continue;
        }
        if (!listMarks || !isListMarkerLine(line.sliced(i)))
            return line.sliced(i);
        while (i < line.size() && line[i] != u' ' && line[i] != u'\t')
            ++i;
        if (i == line.size())
            return line.sliced(i);
    }
}

// A fence opened inside a quote or a list item, or indented past the top
// level's three spaces.
std::optional<FenceOpen> nestedFenceOpening(QStringView line)
{
    const QStringView rest = afterContainerMarks(line, true);
    if (rest.size() == afterBlockIndent(line).size())
        return std::nullopt;
    return fenceOpening(rest);
}

// Where a nested fence's block ends: after its closing line, or before the
// first line its containers cannot hold (one that starts in the first column
// after a blank line, or there without a quote mark; in a quote, any line
// without one, blank or indented: code never continues a quote lazily), or
// at the text's end.
qsizetype nestedFenceEnd(QStringView view, QStringView opening, qsizetype openEnd, const FenceOpen &fence)
{
    const bool inQuote = afterBlockIndent(opening).startsWith(u'>');
    bool blankBefore = false;
    for (qsizetype start = openEnd + 1; start <= view.size() && openEnd < view.size();) {
        const qsizetype end = lineEnd(view, start);
        const QStringView line = view.sliced(start, end - start);
        if (inQuote && !afterBlockIndent(line).startsWith(u'>'))
            return start;
        if (trimMarkdownWhiteSpace(line).isEmpty()) {
            blankBefore = true;
        } else {
            const bool indented = line[0] == u' ' || line[0] == u'\t';
            if (!indented && (blankBefore || line[0] != u'>'))
                return start;
            if (closesFence(afterContainerMarks(line, false), fence))
                return std::min(view.size(), end + 1);
            blankBefore = false;
        }
        if (end >= view.size())
            break;
        start = end + 1;
    }
    return view.size();
}

// Walks a text's blocks as markdown reads them for code and formulas: each
// fenced block, through its closing line, goes to onFence; each run of lines
// that reads as one paragraph (a table row alone) to onParagraph, without its
// last line break.
template<typename Fence, typename Paragraph>
void walkChatMarkdownBlocks(QStringView view, Fence onFence, Paragraph onParagraph)
{
    qsizetype line = 0;
    while (line < view.size()) {
        qsizetype end = lineEnd(view, line);
        const QStringView first = view.sliced(line, end - line);
        if (const std::optional<FenceOpen> fence = fenceOpening(first)) {
            // The whole fenced block, through its closing line, is code.
            qsizetype next = end;
            while (next < view.size()) {
                const qsizetype start = next + 1;
                next = lineEnd(view, start);
                if (closesFence(view.sliced(start, next - start), *fence))
                    break;
            }
            next = std::min(view.size(), next + 1);
            onFence(line, next);
            line = next;
            continue;
        }
        if (const std::optional<FenceOpen> fence = nestedFenceOpening(first)) {
            const qsizetype next = nestedFenceEnd(view, first, end, *fence);
            onFence(line, next);
            line = next;
            continue;
        }
        // The paragraph: this line and the ones that continue it.
        const bool tableRow = afterBlockIndent(first).startsWith(u'|');
        while (!tableRow && end < view.size()) {
            const qsizetype start = end + 1;
            const qsizetype next = lineEnd(view, start);
            if (interruptsParagraph(view.sliced(start, next - start)))
                break;
            end = next;
        }
        onParagraph(line, end);
        line = end + 1;
    }
}

} // namespace

std::optional<NolkMarkdownLatexParse> parseNolkMarkdownLatexDelimiters(const QString &raw)
{
    if (raw.size() <= 4)
        return std::nullopt;
    const QString content = raw.mid(2, raw.size() - 4);
    if (raw.startsWith(u"$$"_s) && raw.endsWith(u"$$"_s))
        return NolkMarkdownLatexParse {content, false};
    if (raw.startsWith(u"\\["_s) && raw.endsWith(u"\\]"_s))
        return NolkMarkdownLatexParse {content, false};
    if (raw.startsWith(u"\\("_s) && raw.endsWith(u"\\)"_s))
        return NolkMarkdownLatexParse {content, true};
    return std::nullopt;
}

QString normalizeNolkMarkdownLatexContent(const QString &content)
{
    static const QRegularExpression doubledCommand(uR"(\\\\([a-zA-Z]+))"_s);
    static const QRegularExpression doubledBrace(uR"(\\\\([{}]))"_s);
    if (!content.contains(u"\\\\"_s))
        return content;
    return replaceDoubledBackslash(replaceDoubledBackslash(content, doubledCommand), doubledBrace);
}

bool chatMarkdownFencesClosed(QStringView text)
{
    std::optional<FenceOpen> open;
    for (qsizetype line = 0; line <= text.size();) {
        const qsizetype end = lineEnd(text, line);
        const QStringView current = text.sliced(line, end - line);
        if (open) {
            if (closesFence(current, *open))
                open.reset();
        } else {
            open = fenceOpening(current);
        }
        line = end + 1;
    }
    return !open;
}

bool isChatMarkdownListMarkerLine(QStringView line)
{
    return isListMarkerLine(afterBlockIndent(line));
}

namespace {

// The formula pre-pass; with spans, the code and formulas it passes over go
// there, indexed in the input (the formula plane's characters are plain text
// to the scan, so it runs on the input as it is).
ChatMarkdownProtectedText scanChatMarkdownFormulas(const QString &input, QList<ChatMarkdownTextRange> *spans)
{
    ChatMarkdownProtectedText out;
    const QString text = spans ? input : withoutFormulaPlane(input);
    if (!spans && !text.contains(u'$') && !text.contains(u'\\')) {
        out.text = text;
        return out;
    }
    out.text.reserve(text.size());
    const QStringView view(text);
    walkChatMarkdownBlocks(
        view,
        [&](qsizetype begin, qsizetype end) {
            out.text.append(view.sliced(begin, end - begin));
            if (spans)
                spans->append({begin, end});
        },
        [&](qsizetype begin, qsizetype end) {
            FormulaScanner(view, begin, end, out, spans).run();
            if (end < view.size())
                out.text.append(u'\n');
        });
    return out;
}

} // namespace

ChatMarkdownProtectedText protectChatMarkdownFormulas(const QString &input)
{
    return scanChatMarkdownFormulas(input, nullptr);
}

QList<ChatMarkdownTextRange> chatMarkdownVerbatimSpans(const QString &text)
{
    QList<ChatMarkdownTextRange> spans;
    scanChatMarkdownFormulas(text, &spans);
    return spans;
}

QList<ChatMarkdownTextRange> findChatMarkdownCode(QStringView text)
{
    QList<ChatMarkdownTextRange> code;
    if (!text.contains(u'`') && !text.contains(u'~'))
        return code;
    walkChatMarkdownBlocks(
        text,
        [&](qsizetype begin, qsizetype end) {
            code.append({begin, end});
        },
        [&](qsizetype begin, qsizetype end) {
            CodeSpans spans(text, end);
            for (qsizetype i = begin; i < end;) {
                if (text[i] == u'\\' && i + 1 < end) {
                    i += isAsciiPunctuation(text[i + 1]) ? 2 : 1;
                    continue;
                }
                if (text[i] != u'`') {
                    ++i;
                    continue;
                }
                const qsizetype n = backtickRun(text, i, end);
                const qsizetype after = spans.spanEnd(i, n);
                if (after > i + n)
                    code.append({i, after});
                i = after;
            }
        });
    return code;
}

} // namespace nolk
