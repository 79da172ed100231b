/*
 * Rewrites minutes markdown line by line, so that lists, the field lines under an item and tables
 * have a regular shape. Each pass splits the text at line feeds, builds new lines and ends in
 * meetingMinutesJoinLines, which returns the given string when nothing changed. The order of the
 * chain matters: the later passes count indentation in characters, so tabs before markers must
 * have become spaces first. joinListFieldLines is the walk shared by the normalising field pass
 * and the one for the editor; the two differ only in how their callback writes a field line.
 */
#include "app/services/meeting/minutes/meeting_minutes_markdown_normalize.h"

#include <QtCore/QRegularExpression>
#include <QtCore/QStringList>

#include <functional>
#include <optional>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

// What a trim removes (the Unicode white space and the byte-order mark).
bool isTrimSpace(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 0x09 && u <= 0x0D) || u == 0x20 || u == 0x85 || u == 0xA0 || u == 0x1680
        || (u >= 0x2000 && u <= 0x200A) || u == 0x2028 || u == 0x2029 || u == 0x202F || u == 0x205F || u == 0x3000
        || u == 0xFEFF;
}

// Counts characters, not columns, so a tab is 1. A blank line gives its full length, which is what
// isBlank tests for.
int indentOf(QStringView line)
{
    int n = 0;
    while (n < line.size() && isTrimSpace(line.at(n)))
        ++n;
    return n;
}

QStringView withoutIndent(QStringView line)
{
    return line.mid(indentOf(line));
}

bool isBlank(QStringView line)
{
    return indentOf(line) == line.size();
}

QString withoutTrailingSpace(QString line)
{
    qsizetype end = line.size();
    while (end > 0 && isTrimSpace(line.at(end - 1)))
        --end;
    line.truncate(end);
    return line;
}

struct ListItem {
    int indent = 0;
    int marker = 0; // the marker with its one space: "- " is 2, "10. " is 4
};

// A list item line: indentation, then "-", "*" or "+" and a space, or digits,
// a dot and a space.
std::optional<ListItem> listItemOf(QStringView line, bool orderedOnly = false)
{
    const int indent = indentOf(line);
    const QStringView rest = line.mid(indent);
    if (!orderedOnly && rest.size() >= 2 && (rest[0] == u'-' || rest[0] == u'*' || rest[0] == u'+') && rest[1] == u' ')
        return ListItem {indent, 2};
    int digits = 0;
    while (digits < rest.size() && rest[digits] >= u'0' && rest[digits] <= u'9')
        ++digits;
    // Both the dot and the space must be there: "10. a" has two digits and a marker of 4, while
    // "1.5" or a bare "1." is no item.
    if (digits > 0 && digits + 1 < rest.size() && rest[digits] == u'.' && rest[digits + 1] == u' ')
        return ListItem {indent, digits + 2};
    return std::nullopt;
}

bool isHorizontalRule(QStringView text)
{
    static const QRegularExpression kRule(u"^(?:-{3,}|\\*{3,}|_{3,})$"_s);
    return kRule.match(text.toString()).hasMatch();
}

bool isFence(QStringView stripped)
{
    return stripped.startsWith(u"```") || stripped.startsWith(u"~~~");
}

bool isTableLine(QStringView line)
{
    return withoutIndent(line).startsWith(u'|');
}

} // namespace

QString normalizeMeetingMinutesMarkdown(const QString &markdown)
{
    return normalizeMarkdownTableBreaks(normalizeMeetingMinutesListFieldBreaks(
        normalizeOrderedListChildIndents(normalizeMarkdownListIndents(markdown))));
}

QString normalizeMarkdownListIndents(const QString &markdown)
{
    QStringList lines = markdown.split(u'\n');
    for (QString &line : lines) {
        int tabs = 0;
        while (tabs < line.size() && line.at(tabs) == u'\t')
            ++tabs;
        // Only tabs that stand directly before a marker count: two tabs and "- a" become four
        // spaces and "- a". Tabs before plain text, or with a space between them and the marker,
        // stay.
        if (tabs > 0 && listItemOf(line.mid(tabs)) && indentOf(line.mid(tabs)) == 0)
            line = u"  "_s.repeated(tabs) + line.mid(tabs);
    }
    return meetingMinutesJoinLines(lines, markdown);
}

QString normalizeOrderedListChildIndents(const QString &markdown)
{
    const QStringList lines = markdown.split(u'\n');
    QStringList out;
    qsizetype i = 0;
    while (i < lines.size()) {
        const QString &line = lines.at(i);
        out.append(line);
        ++i;
        const std::optional<ListItem> parent = listItemOf(line, true);
        if (!parent || i >= lines.size())
            continue;
        const std::optional<ListItem> child = listItemOf(lines.at(i));
        if (!child)
            continue;
        // For "1. a" above "  - b" the column is 0 + 3 = 3 and the child's indent 2, so the child
        // moves by one space. Under "10. a" the column is 4 and it moves by two.
        const int column = parent->indent + parent->marker;
        // A line indented no deeper than the parent is no child, and one at the column or past it
        // needs no move.
        if (child->indent <= parent->indent || child->indent >= column)
            continue;
        const QString shift(column - child->indent, u' ');
        // The whole run moves by the same amount, so deeper levels keep their distance from the
        // first child. It ends at a line that is no item or is indented less than that child; the
        // lines taken here are not looked at as parents themselves.
        while (i < lines.size()) {
            const std::optional<ListItem> next = listItemOf(lines.at(i));
            if (!next || next->indent < child->indent)
                break;
            out.append(shift + lines.at(i));
            ++i;
        }
    }
    return meetingMinutesJoinLines(out, markdown);
}

QString meetingMinutesJoinLines(const QStringList &lines, const QString &original)
{
    // Compares the lines with the original piece by piece, `at` being the position reached, so
    // that no joined string is built when they match.
    qsizetype at = 0;
    bool same = !lines.isEmpty();
    for (qsizetype i = 0; same && i < lines.size(); ++i) {
        const QString &line = lines.at(i);
        same = QStringView(original).mid(at, line.size()) == line;
        at += line.size();
        if (same && i + 1 < lines.size())
            same = at < original.size() && original.at(at++) == u'\n';
    }
    // The length check catches an original that goes on after the last line, such as "a" against
    // "a" and a further line.
    if (same && at == original.size())
        return original;
    return lines.join(u'\n');
}

bool _isListTextContinuation(const QString &line, int contentColumn)
{
    const QStringView stripped = withoutIndent(line);
    if (stripped.isEmpty())
        return false;
    const int indent = indentOf(line);
    // With a content column of 2, indents 2 to 5 continue the item; four more spaces than the
    // column would make indented code in markdown.
    if (indent < contentColumn || indent >= contentColumn + 4)
        return false;
    if (stripped.startsWith(u'|') || stripped.startsWith(u"# ") || stripped.startsWith(u"> "))
        return false;
    return !isHorizontalRule(stripped.trimmed());
}

namespace {

// Walks the lines outside code fences, keeping the content column of the
// list item above; `join` may take a line that continues the item's text
// into the lines written so far.
QString joinListFieldLines(const QString &markdown,
                           const std::function<bool(QStringList &out, QStringView stripped, int column)> &join)
{
    QStringList out;
    bool inFence = false;
    int column = -1; // none while no list item is above
    for (const QString &line : markdown.split(u'\n')) {
        const QStringView stripped = withoutIndent(line);
        if (isFence(stripped))
            inFence = !inFence;
        // Fence lines and what lies between them are copied untouched; the column of the item
        // above survives them.
        if (isFence(stripped) || inFence) {
            out.append(line);
            continue;
        }
        if (const std::optional<ListItem> item = listItemOf(line)) {
            column = item->indent + item->marker;
            out.append(line);
            continue;
        }
        if (column >= 0 && !out.isEmpty() && _isListTextContinuation(line, column) && join(out, stripped, column))
            continue;
        // Text left of the content column ends the item. Blank lines do not, so a field after a
        // gap can still belong to it.
        if (!stripped.isEmpty() && (column < 0 || indentOf(line) < column))
            column = -1;
        out.append(line);
    }
    return meetingMinutesJoinLines(out, markdown);
}

// The last line with text before the blank lines at the end, or -1.
qsizetype lastTextLine(const QStringList &out)
{
    qsizetype last = out.size() - 1;
    while (last >= 0 && isBlank(out.at(last)))
        --last;
    return last;
}

} // namespace

QString normalizeMeetingMinutesListFieldBreaks(const QString &markdown)
{
    return joinListFieldLines(markdown, [](QStringList &out, QStringView stripped, int column) {
        const qsizetype last = lastTextLine(out);
        if (last < 0)
            return false;
        const qsizetype blanks = out.size() - 1 - last;
        // The blank lines are cut off and written again as empty ones, so white space in them is
        // lost but their number stays.
        out.resize(last + 1);
        // Directly below the item the break is a hard one; after a blank line the paragraph breaks anyway.
        out[last] = withoutTrailingSpace(out.at(last)) + (blanks == 0 ? u"  "_s : QString());
        for (qsizetype b = 0; b < blanks; ++b)
            out.append(QString());
        // The field moves to exactly the content column: "- a" above "   b" becomes "- a  " above
        // "  b". A second run finds the same result and changes nothing.
        out.append(QString(column, u' ') + stripped.toString());
        return true;
    });
}

QString prepareMeetingMinutesListFieldsForEditor(const QString &markdown)
{
    return joinListFieldLines(markdown, [](QStringList &out, QStringView stripped, int) {
        const qsizetype last = lastTextLine(out);
        const qsizetype blanks = out.size() - 1 - last;
        // One line feed for a hard break, two for a blank line, kept by the decoder as "&#10;".
        if (last < 0 || (blanks == 0 && !out.at(last).endsWith(u"  ")))
            return false;
        // "- a  " above "  b" becomes "- a&#10;b". `stripped` keeps its trailing spaces, so a
        // further field line still finds the hard break at the end of the joined line.
        const QString joined = withoutTrailingSpace(out.at(last)) + u"&#10;"_s.repeated(blanks + 1) + stripped;
        out.resize(last);
        out.append(joined);
        return true;
    });
}

QString normalizeMarkdownTableBreaks(const QString &markdown)
{
    const QStringList lines = markdown.split(u'\n');
    QStringList out;
    for (const QString &line : lines) {
        if (!out.isEmpty()) {
            // Looks at the last line written, not the last one read, so a blank line already there
            // is enough and no second one is added.
            const QString &previous = out.constLast();
            const bool table = isTableLine(line);
            if (table && !isBlank(previous) && !isTableLine(previous))
                out.append(QString());
            else if (!table && !isBlank(line) && isTableLine(previous))
                out.append(QString());
        }
        out.append(line);
    }
    return meetingMinutesJoinLines(out, markdown);
}

} // namespace nolk
