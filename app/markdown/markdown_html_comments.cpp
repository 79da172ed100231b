/*
 * Removes HTML comments from markdown in two passes and supplies the white-space trimming they
 * rest on. The line pass drops lines that are wholly comment; the inline pass then cuts what is
 * left, even across lines. Both return the text untouched when it holds no "<!--".
 */
#include "app/markdown/markdown_html_comments.h"

#include <QtCore/QStringList>

using namespace Qt::StringLiterals;

namespace nolk {

bool isMarkdownWhiteSpace(QChar c)
{
    return c.isSpace() || c == QChar(0xFEFF);
}

QStringView trimMarkdownLeadingWhiteSpace(QStringView text)
{
    qsizetype start = 0;
    while (start < text.size() && isMarkdownWhiteSpace(text[start]))
        ++start;
    return text.mid(start);
}

QStringView trimMarkdownWhiteSpace(QStringView text)
{
    text = trimMarkdownLeadingWhiteSpace(text);
    qsizetype end = text.size();
    while (end > 0 && isMarkdownWhiteSpace(text[end - 1]))
        --end;
    return text.first(end);
}

bool isMarkdownHtmlCommentLine(QStringView line)
{
    const QStringView trimmed = trimMarkdownWhiteSpace(line);
    return trimmed.startsWith(u"<!--") && trimmed.endsWith(u"-->");
}

QString omitMarkdownHtmlCommentLines(const QString &text)
{
    if (!text.contains(u"<!--"_s))
        return text;
    QStringList kept;
    for (const QStringView line : QStringView(text).split(u'\n')) {
        if (!isMarkdownHtmlCommentLine(line))
            kept.append(line.toString());
    }
    return kept.join(u'\n');
}

QString stripInlineMarkdownHtmlComments(const QString &text)
{
    if (!text.contains(u"<!--"_s))
        return text;
    // The shortest match from each "<!--"; once one has no "-->" after it,
    // none later has, so the scan stays linear.
    QString out;
    out.reserve(text.size());
    qsizetype cursor = 0;
    for (qsizetype open = text.indexOf(u"<!--"_s); open >= 0; open = text.indexOf(u"<!--"_s, cursor)) {
        // The search starts past the opener's four characters, so its own dashes cannot serve as
        // the closing "-->".
        const qsizetype close = text.indexOf(u"-->"_s, open + 4);
        if (close < 0)
            break;
        out.append(QStringView(text).sliced(cursor, open - cursor));
        cursor = close + 3;
    }
    out.append(QStringView(text).sliced(cursor));
    return out;
}

QString filterMarkdownHtmlCommentsForDisplay(const QString &text)
{
    // Lines must go first: in "a\n<!-- x -->\nb" the inline pass alone would leave an empty line,
    // which markdown reads as a paragraph break.
    return stripInlineMarkdownHtmlComments(omitMarkdownHtmlCommentLines(text));
}

} // namespace nolk
