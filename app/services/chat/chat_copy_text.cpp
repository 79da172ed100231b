/*
 * Builds the plain text of a reply from its content blocks and picks the content id for its
 * feedback. Each block is first reduced to its readable share, then the shares are joined and
 * cleaned together in one pass, so a code fence that spans two blocks is still seen as one. The
 * functions keep no state between calls apart from constant patterns built on first use.
 */
#include "app/services/chat/chat_copy_text.h"

#include "app/markdown/chat_markdown_latex.h"
#include "app/utils/source_icon_tags.h"

#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QRegularExpression>

using namespace Qt::StringLiterals;

namespace nolk {

namespace {

// A card's text is its JSON record; only "data.markdownContent" is readable prose.
std::optional<QString> markdownContentFromCardText(const QString &text)
{
    QJsonParseError error {};
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    // A card that is not a JSON object, or lacks a non-empty text at this path, adds nothing, so
    // raw JSON never stands in for its prose.
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonValue data = document.object().value("data"_L1);
    if (!data.isObject())
        return std::nullopt;
    const QJsonValue content = data.toObject().value("markdownContent"_L1);
    if (!content.isString() || content.toString().isEmpty())
        return std::nullopt;
    return content.toString();
}

QString sanitizeCopiedText(const QString &text)
{
    // Matches the bare form such as <tag_a1>, inside code fences too; a form with a slash or
    // attributes is not matched.
    static const QRegularExpression internalTag(u"<tag_\\w+>"_s);
    QString result = stripStrongTagsOutsideMarkdownCodeFences(text);
    result.remove(internalTag);
    result = stripPlainTextSourceIcons(result);
    // Written-out breaks are expanded before folding, so two of them in a row between words end as
    // a single line break. Trimming comes last and removes breaks left at the ends.
    return normalizeCopiedNewlines(expandLiteralLineBreaksOutsideCode(result)).trimmed();
}

} // namespace

QString buildCopyableAssistantText(const QList<ChatContentBlock> &blocks, const QString &fallbackText)
{
    // The fallback serves only a reply without blocks; blocks that all add nothing give an empty
    // text.
    if (blocks.isEmpty())
        return sanitizeCopiedText(fallbackText);
    QStringList parts;
    for (const ChatContentBlock &block : blocks) {
        if (std::optional<QString> part = copyableTextFromContentBlock(block); part && !part->isEmpty())
            parts.append(*std::move(part));
    }
    if (parts.isEmpty())
        return {};
    return sanitizeCopiedText(parts.join(u'\n'));
}

std::optional<QString> copyableTextFromContentBlock(const ChatContentBlock &block)
{
    if (block.type() != u"text" || block.blockText().isEmpty())
        return std::nullopt;
    // A missing sub-type reads as empty and passes every check below, so the block's text is
    // copied as it is.
    const QString subType = block.subType().value_or(QString());
    if (subType == u"thought" || subType == u"progress" || subType == u"connector_status"
        || subType == u"connector_authorization" || subType == u"connector_confirmation")
        return std::nullopt;
    if (subType == u"card")
        return markdownContentFromCardText(block.text());
    if (subType == u"command")
        return withCommandSlashPrefix(block.text());
    return block.text();
}

// "help" becomes "/help", "/help" stays, and an empty text becomes "/".
QString withCommandSlashPrefix(const QString &text)
{
    return text.startsWith(u'/') ? text : u'/' + text;
}

QString stripStrongTagsOutsideMarkdownCodeFences(const QString &text)
{
    static const QRegularExpression lineBreak(u"\\r?\\n"_s);
    // A line such as ```cpp toggles the fence, but ```a``` does not, because no backtick may
    // follow the opening three.
    static const QRegularExpression fence(u"^\\s{0,3}```[^`\\r\\n]*$"_s);
    static const QRegularExpression strong(u"<\\/?strong>"_s, QRegularExpression::CaseInsensitiveOption);
    QStringList lines = text.split(lineBreak);
    bool inFence = false;
    for (QString &line : lines) {
        // Fence lines themselves stay untouched, and a fence that is never closed protects
        // everything to the end. Rejoining turns "\r\n" into "\n".
        if (fence.match(line).hasMatch())
            inFence = !inFence;
        else if (!inFence)
            line.remove(strong);
    }
    return lines.join(u'\n');
}

QString expandLiteralLineBreaksOutsideCode(const QString &text)
{
    static const QString literal = u"\\n"_s;
    if (!text.contains(literal))
        return text;
    QString out;
    out.reserve(text.size());
    const auto appendProse = [&](qsizetype from, qsizetype to) {
        out.append(QStringView(text).sliced(from, to - from).toString().replace(literal, u"\n"_s));
    };
    qsizetype at = 0;
    // Relies on spans that are in order and do not overlap. With one span 5 to 9 in 20 characters,
    // 0 to 5 and 9 to 20 are expanded and 5 to 9 is copied unchanged.
    for (const ChatMarkdownTextRange &span : chatMarkdownVerbatimSpans(text)) {
        appendProse(at, span.start);
        out.append(QStringView(text).sliced(span.start, span.end - span.start));
        at = span.end;
    }
    appendProse(at, text.size());
    return out;
}

QString normalizeCopiedNewlines(const QString &text)
{
    // Tabs and spaces after the last break of a run go too, so the next line loses its
    // indentation; a single break keeps what follows it.
    static const QRegularExpression blankRun(u"(?:\\r?\\n[\\t ]*){2,}"_s);
    QString result = text;
    return result.replace(blankRun, u"\n"_s);
}

std::optional<QString> resolveMessageFeedbackContentId(const QList<ChatContentBlock> &blocks)
{
    // The sub-type is the outer loop, so its rank beats position: a body in the third block wins
    // over a bubble in the first. A match without an id does not stop the search.
    for (const QStringView subType : {u"body", u"abstract", u"bubble", u"report", u"command"}) {
        for (const ChatContentBlock &block : blocks) {
            if (block.type() == u"text" && block.subType() == subType) {
                if (const std::optional<QString> id = block.contentId())
                    return id;
            }
        }
    }
    for (const ChatContentBlock &block : blocks) {
        if (const std::optional<QString> id = block.contentId())
            return id;
    }
    return std::nullopt;
}

} // namespace nolk
