/*
 * Derives what an attachment tile, its preview and its file card show from the fields of one
 * attachment. The URLs come from the shared chat image resolvers, while the card's text is put
 * together here from name, MIME type and size.
 */
#include "app/services/chat/user_attachment_values.h"

#include "app/services/chat/chat_reply_formats.h"
#include "app/services/media/media_url_cache_keys.h"

#include <QtCore/QJsonValue>

using namespace Qt::StringLiterals;

namespace nolk {

namespace {

// The resolvers take optionals, so an empty field is passed as none rather than as a present but
// empty value.
std::optional<QString> presentText(const QString &text)
{
    return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
}

// The text after the last separator when it is neither the first nor the last
// character.
QString suffixAfter(const QString &text, QChar separator, bool notFirst)
{
    // With notFirst, ".gitignore" gives nothing, while "archive.tar.gz" gives "GZ".
    const qsizetype at = text.lastIndexOf(separator);
    if (at < 0 || at == text.size() - 1 || (notFirst && at == 0))
        return {};
    return text.mid(at + 1).toUpper();
}

} // namespace

QString userAttachmentPreviewUrl(const UserAttachmentItem &item)
{
    return resolveChatImagePreviewUrl(presentText(item.name), presentText(item.mimeType), presentText(item.url),
                                      presentText(item.thumbUrl), presentText(item.localPath))
        .value_or(QString());
}

QString userAttachmentDisplayUrl(const UserAttachmentItem &item)
{
    return resolveChatImageNetworkUrl(presentText(item.name), presentText(item.mimeType), presentText(item.url),
                                      presentText(item.thumbUrl), presentText(item.localPath))
        .value_or(QString());
}

QString userAttachmentTypeLabel(const UserAttachmentItem &item)
{
    // The name goes first: "photo.heic" gives "HEIC" whatever the MIME type, and "photo" with
    // "image/png" falls back to "PNG".
    if (const QString extension = suffixAfter(item.name, u'.', true); !extension.isEmpty())
        return extension;
    return suffixAfter(item.mimeType, u'/', false);
}

QString userAttachmentSubtitle(const UserAttachmentItem &item)
{
    const QString type = userAttachmentTypeLabel(item);
    // An unknown size leaves this empty, and the dot separator is then left out.
    const QString size = item.size ? formatFileSize(QJsonValue(*item.size)) : QString();
    if (!type.isEmpty() && !size.isEmpty())
        return type + u" · "_s + size;
    if (!type.isEmpty())
        return type;
    return size.isEmpty() ? u"-"_s : size;
}

} // namespace nolk
