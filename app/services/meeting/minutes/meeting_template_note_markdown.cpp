/*
 * Inspects and fills the markdown of a template note by working on it line by line, without
 * building a document tree. The blank test peels the markup off each line and looks for anything
 * left, while the filler matches list items and rewrites just the empty ones. The functions share
 * no state, and lines that are not changed are joined back as they were.
 */
#include "app/services/meeting/minutes/meeting_template_note_markdown.h"

#include <QtCore/QRegularExpression>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

// "\s" and trimming take Unicode white space, the ideographic space included.
constexpr auto kUnicode = QRegularExpression::UseUnicodePropertiesOption;

const QRegularExpression &listItemLine()
{
    // Group 2 is one character for a bullet, but an ordered marker includes its dot and one space,
    // as in "12. ". The filler relies on that difference in length.
    static const QRegularExpression pattern(u"^(\\s*)([-*+]|\\d+\\. )(.*)$"_s, kUnicode);
    return pattern;
}

bool isBlank(const QString &text)
{
    return text.trimmed().isEmpty();
}

} // namespace

bool isMeetingTemplateNoteMarkdownBlank(const QString &markdown)
{
    static const QRegularExpression kComment(u"<!--.*?-->"_s,
                                             kUnicode | QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression kRule(u"^(-{3,}|\\*{3,}|_{3,})$"_s, kUnicode);
    static const QRegularExpression kTableRule(u"^\\|?[\\s\\-:|]+\\|?$"_s, kUnicode);
    static const QRegularExpression kHeading(u"^#{1,6}\\s*"_s, kUnicode);
    static const QRegularExpression kBullet(u"^[-*+]\\s*"_s, kUnicode);
    static const QRegularExpression kOrdered(u"^\\d+\\.\\s*"_s, kUnicode);
    static const QRegularExpression kQuote(u"^>\\s*"_s, kUnicode);
    static const QRegularExpression kDecorators(u"[*_`~\\[\\]#]+"_s, kUnicode);
    QString text = markdown;
    // Comments go before the split because one may span several lines. The match is lazy, so text
    // between two comments survives.
    text.remove(kComment);
    for (const QString &raw : text.split(u'\n')) {
        QString line = raw.trimmed();
        if (line.isEmpty() || kRule.match(line).hasMatch() || kTableRule.match(line).hasMatch())
            continue;
        // Each marker is tried at the start of what the previous one left, so "## - > text"
        // shrinks to "- > text", then "> text", then "text".
        for (const QRegularExpression *marker : {&kHeading, &kBullet, &kOrdered, &kQuote}) {
            const QRegularExpressionMatch match = marker->match(line);
            if (match.hasMatch())
                line.remove(0, match.capturedLength());
        }
        line.replace(u'|', u' ');
        line.remove(kDecorators);
        if (!line.trimmed().isEmpty())
            return false;
    }
    return true;
}

bool _nextLineIsNestedList(const QStringList &lines, qsizetype index, qsizetype indentLength)
{
    // The first non-blank line after the item decides. Indents are compared by character count, so
    // a tab weighs as much as one space.
    for (qsizetype i = index + 1; i < lines.size(); ++i) {
        if (isBlank(lines.at(i)))
            continue;
        const QRegularExpressionMatch match = listItemLine().match(lines.at(i));
        return match.hasMatch() && match.capturedLength(1) > indentLength;
    }
    return false;
}

QString fillMeetingTemplateNoteMarkdownBlanks(const QString &markdown, const QString &placeholder)
{
    if (isBlank(markdown) || placeholder.isEmpty())
        return markdown;
    QStringList lines = markdown.split(u'\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        // A line ending in a carriage return is no list item, as in the notes' own reader.
        const QRegularExpressionMatch match = listItemLine().match(lines.at(i));
        if (!match.hasMatch() || lines.at(i).endsWith(u'\r'))
            continue;
        const QString indent = match.captured(1);
        const QString marker = match.captured(2);
        const QString content = match.captured(3);
        if (!isBlank(content)) {
            // The later of the two colon kinds counts, and -1 means none. "- Owner: Ann" keeps its
            // text because " Ann" follows the last colon; "- Owner: " becomes "- Owner:" plus the
            // placeholder.
            const qsizetype colon = std::max(content.lastIndexOf(u'：'), content.lastIndexOf(u':'));
            if (colon >= 0 && isBlank(content.mid(colon + 1)))
                lines[i] = indent + marker + content.left(colon + 1) + placeholder;
            continue;
        }
        if (_nextLineIsNestedList(lines, i, indent.size()))
            continue;
        // A one-character bullet needs a space before the placeholder, while an ordered marker
        // brings its own: "-" gives "- X" and "1. " gives "1. X".
        lines[i] = indent + marker + (marker.size() == 1 ? u" "_s : QString()) + placeholder;
    }
    return lines.join(u'\n');
}

MeetingTemplateNoteLeadSplit splitMeetingTemplateNoteLeadLine(const QString &markdown)
{
    if (markdown.isEmpty())
        return {};
    const QStringList lines = markdown.split(u'\n');
    qsizetype lead = 0;
    while (lead < lines.size() && isBlank(lines.at(lead)))
        ++lead;
    if (lead == lines.size())
        return {};
    qsizetype rest = lead + 1;
    // A second blank line belongs to the rest: "Lead\n\n\nBody" yields "Lead" and "\nBody".
    if (rest < lines.size() && isBlank(lines.at(rest)))
        ++rest;
    return {lines.at(lead), lines.mid(rest).join(u'\n')};
}

} // namespace nolk
