/*
 * Finds source-icon tags in a text and cuts them out. The finder knows only how a tag starts; the
 * cutter goes from start to start and asks a callback where each one ends. Plain text supplies a
 * callback that looks for the next "/>".
 */
#include "app/utils/source_icon_tags.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace nolk {

qsizetype findChatMarkdownSourceIconTagStart(QStringView text, qsizetype from)
{
    for (qsizetype b = text.indexOf(kSourceIconTagPrefix, from, Qt::CaseInsensitive); b >= 0;
         b = text.indexOf(kSourceIconTagPrefix, b + 1, Qt::CaseInsensitive)) {
        const qsizetype after = b + kSourceIconTagPrefix.size();
        if (after == text.size())
            return b;
        const char16_t c = text[after].unicode();
        // A hyphen or slash passes, so "<source-icon/>" is a tag and "<source-icons" is not.
        const bool word = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_';
        if (!word)
            return b;
    }
    return -1;
}

QString cutSourceIconTags(const QString &text, const std::function<qsizetype(qsizetype start)> &tagEnd)
{
    qsizetype b = findChatMarkdownSourceIconTagStart(text, 0);
    if (b < 0)
        return text;
    QString out;
    out.reserve(text.size());
    qsizetype cursor = 0;
    // Searching from cursor skips starts inside a tag just cut, which keeps b - cursor from going
    // negative.
    for (; b >= 0; b = findChatMarkdownSourceIconTagStart(text, std::max(cursor, b + 1))) {
        out.append(QStringView(text).sliced(cursor, b - cursor));
        // The end must not lie past the text's size, or the slices that follow are out of range.
        const qsizetype end = tagEnd(b);
        if (end >= 0) {
            cursor = end;
        } else {
            out.append(text[b]);
            cursor = b + 1;
        }
    }
    out.append(QStringView(text).sliced(cursor));
    return out;
}

QString stripPlainTextSourceIcons(const QString &text)
{
    // A tag past the last "/>" ends nowhere: one check, not a scan to the end each.
    const qsizetype lastClose = text.lastIndexOf(u"/>"_s);
    return cutSourceIconTags(text, [&](qsizetype start) -> qsizetype {
        const qsizetype from = start + kSourceIconTagPrefix.size();
        // With a close at or after from, indexOf must find one, so 2 is never added to -1. In
        // "a<source-icon x/>b" it finds 15 and the cut ends at 17, leaving "ab".
        return lastClose >= from ? text.indexOf(u"/>"_s, from) + 2 : -1;
    });
}

} // namespace nolk
