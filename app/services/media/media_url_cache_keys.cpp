/*
 * Derives cache keys and file names from media URLs and picks which URL of a chat picture to load.
 * The stable key, a URL without query and fragment, is the base: the image key adds the processing
 * instruction to it, and the cache file name is built from its hash. The functions work on text
 * alone, without network or disk, and take relative or malformed URLs by cutting the text instead
 * of parsing it.
 */
#include "app/services/media/media_url_cache_keys.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QRegularExpression>
#include <QtCore/QUrl>
#include <QtCore/QUrlQuery>

using namespace Qt::StringLiterals;

namespace nolk {

namespace {

constexpr qsizetype kMediaUrlMaxExtensionLength = 10;

// A relative path such as "img/a.png" parses as valid too, so the scheme is what tells a full URL
// apart.
bool mediaUrlHasScheme(const QUrl &parsed)
{
    return parsed.isValid() && !parsed.scheme().isEmpty();
}

QString mediaUrlCutQueryAndFragment(const QString &text)
{
    QString cut = text.section(u'?', 0, 0);
    return cut.section(u'#', 0, 0);
}

// Only the text is lower-cased, so the suffix has to be given in lower case.
bool mediaSourceEndsWith(const std::optional<QString> &text, QStringView suffix)
{
    if (!text || text->isEmpty())
        return false;
    return mediaUrlCutQueryAndFragment(*text).toLower().endsWith(suffix);
}

bool mediaSourceMatches(const std::optional<QString> &first, const std::optional<QString> &mimeType,
                        const std::optional<QString> &second, const std::optional<QString> &third, QStringView kind,
                        QStringView suffix)
{
    // A matching type such as "image/svg+xml" decides at once. A missing or different type rules
    // nothing out: the names are still tried.
    if (mimeType && mimeType->trimmed().toLower().contains(kind))
        return true;
    return mediaSourceEndsWith(first, suffix) || mediaSourceEndsWith(second, suffix)
        || mediaSourceEndsWith(third, suffix);
}

std::optional<QString> mediaTrimmedNonEmpty(const std::optional<QString> &text)
{
    if (!text)
        return std::nullopt;
    const QString trimmed = text->trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    return trimmed;
}

bool chatImageIsSvg(const std::optional<QString> &fileName, const std::optional<QString> &mimeType,
                    const std::optional<QString> &url, const std::optional<QString> &thumbUrl,
                    const std::optional<QString> &localPath)
{
    // The thumbnail is looked at only when there is no full-size URL at all; a blank one still
    // takes its place.
    return isSvgMediaSource(fileName, mimeType, localPath, url ? url : thumbUrl);
}

std::optional<QString> chatImageSvgUrl(const std::optional<QString> &url)
{
    const std::optional<QString> trimmed = mediaTrimmedNonEmpty(url);
    // A URL that asks for image processing is not used for an SVG. The caller then gets nothing,
    // as the thumbnail is not tried in its place.
    if (!trimmed || isOssImageProcessUrl(*trimmed))
        return std::nullopt;
    return trimmed;
}

// An SVG only ever from its full-size URL; other pictures from the preferred
// URL, else the other one.
std::optional<QString> chatImageUrl(const std::optional<QString> &fileName, const std::optional<QString> &mimeType,
                                    const std::optional<QString> &url, const std::optional<QString> &thumbUrl,
                                    const std::optional<QString> &localPath, bool preferThumb)
{
    if (chatImageIsSvg(fileName, mimeType, url, thumbUrl, localPath))
        return chatImageSvgUrl(url);
    const std::optional<QString> first = mediaTrimmedNonEmpty(preferThumb ? thumbUrl : url);
    // Blank counts as missing: with the thumbnail preferred but only spaces in it, the full-size
    // URL is taken.
    return first ? first : mediaTrimmedNonEmpty(preferThumb ? url : thumbUrl);
}

} // namespace

QString mediaUrlCacheStableKey(const QString &url)
{
    const QString trimmed = url.trimmed();
    if (trimmed.isEmpty())
        return {};
    const QUrl parsed(trimmed);
    if (!mediaUrlHasScheme(parsed))
        return mediaUrlCutQueryAndFragment(trimmed);
    // URLs ending in "/a.png?sign=1" and "/a.png?sign=2" get the same key, so a new signature does
    // not miss the cache. Full encoding makes a raw space and "%20" give the same key as well.
    return parsed.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment).toString(QUrl::FullyEncoded);
}

std::optional<QString> mediaUrlOssImageProcess(const QString &url)
{
    const QString trimmed = url.trimmed();
    const QUrl parsed(trimmed);
    if (mediaUrlHasScheme(parsed)) {
        const QString value = QUrlQuery(parsed).queryItemValue(u"x-oss-process"_s, QUrl::FullyDecoded).trimmed();
        if (!value.isEmpty())
            return value;
    }
    static const QString marker = u"x-oss-process="_s;
    // Reached for text without a scheme, or when the parsed query holds no value under that exact
    // name. This search ignores case and looks through the whole text.
    const qsizetype at = trimmed.indexOf(marker, 0, Qt::CaseInsensitive);
    if (at < 0)
        return std::nullopt;
    QString rest = trimmed.mid(at + marker.size());
    const qsizetype end = rest.indexOf(QRegularExpression(u"[&#]"_s));
    if (end >= 0)
        rest.truncate(end);
    // Done before percent-decoding, so a plus sign written as "%2B" survives. From
    // "image/resize%2Cw_200&x=1" the cut and the decoding leave "image/resize,w_200".
    rest.replace(u'+', u' ');
    const QString decoded = QUrl::fromPercentEncoding(rest.toUtf8()).trimmed();
    if (decoded.isEmpty())
        return std::nullopt;
    return decoded;
}

QString mediaUrlImageCacheKey(const QString &url)
{
    const QString stable = mediaUrlCacheStableKey(url);
    if (stable.isEmpty())
        return {};
    const std::optional<QString> process = mediaUrlOssImageProcess(url);
    // Sizes of one picture must not share a key, so the instruction is appended, as in
    // "#image/resize,w_200". The stable key holds no "#" itself, which keeps the two parts apart.
    return process ? stable + u'#' + *process : stable;
}

std::optional<QString> mediaFileNameExtension(const QString &name)
{
    // The base name only: a server name with folders in it adds no path part.
    const QString trimmed = name.trimmed();
    // Both kinds of slash count. Without one the result is -1, and the base name starts at 0.
    const qsizetype slash = std::max(trimmed.lastIndexOf(u'/'), trimmed.lastIndexOf(u'\\'));
    const QString base = trimmed.mid(slash + 1);
    const qsizetype dot = base.lastIndexOf(u'.');
    if (dot < 0)
        return std::nullopt;
    // Only the last part counts, with its case kept: "archive.tar.gz" gives ".gz" and "photo.JPG"
    // gives ".JPG". A name ending in a dot gives nothing.
    const QString suffix = base.mid(dot + 1);
    if (suffix.isEmpty() || suffix.size() > kMediaUrlMaxExtensionLength)
        return std::nullopt;
    // The suffix becomes part of a file name on disk, so one other character, such as a space or
    // "%", rejects it whole.
    for (const QChar c : suffix) {
        const bool asciiLetterOrDigit
            = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9');
        if (!asciiLetterOrDigit)
            return std::nullopt;
    }
    return u'.' + suffix;
}

std::optional<QString> mediaUrlCacheFilename(const QString &url, const QString &fileName)
{
    const QString stable = mediaUrlCacheStableKey(url);
    if (stable.isEmpty())
        return std::nullopt;
    // The hash is 32 hex digits and depends on the URL alone. The same URL with another file name
    // can differ in its extension, but keeps this prefix.
    const QString hash
        = QString::fromLatin1(QCryptographicHash::hash(stable.toUtf8(), QCryptographicHash::Md5).toHex());
    std::optional<QString> extension = mediaFileNameExtension(fileName);
    // The given name's extension comes first, then that of the URL's path, and ".img" when neither
    // has a usable one.
    if (!extension) {
        const QUrl parsed(url.trimmed());
        const QString path = mediaUrlHasScheme(parsed) ? parsed.path() : mediaUrlCutQueryAndFragment(url.trimmed());
        extension = mediaFileNameExtension(path);
    }
    return hash + extension.value_or(u".img"_s);
}

bool isOssImageProcessUrl(const QString &text)
{
    if (text.isEmpty())
        return false;
    const QString lower = text.toLower();
    // The second form finds the parameter when its equals sign is encoded, as in a URL nested in
    // another one. Lower-casing first makes "%3D" match too.
    return lower.contains(u"x-oss-process=image"_s) || lower.contains(u"x-oss-process%3dimage"_s);
}

bool isSvgMediaSource(const std::optional<QString> &first, const std::optional<QString> &mimeType,
                      const std::optional<QString> &second, const std::optional<QString> &third)
{
    return mediaSourceMatches(first, mimeType, second, third, u"svg", u".svg");
}

bool isPngMediaSource(const std::optional<QString> &first, const std::optional<QString> &mimeType,
                      const std::optional<QString> &second, const std::optional<QString> &third)
{
    return mediaSourceMatches(first, mimeType, second, third, u"png", u".png");
}

bool shouldSkipChatImageLoadingOverlay(const std::optional<QString> &first, const std::optional<QString> &mimeType,
                                       const std::optional<QString> &second, const std::optional<QString> &third)
{
    return isSvgMediaSource(first, mimeType, second, third) || isPngMediaSource(first, mimeType, second, third);
}

std::optional<QString> resolveChatImagePreviewUrl(const std::optional<QString> &fileName,
                                                  const std::optional<QString> &mimeType,
                                                  const std::optional<QString> &url,
                                                  const std::optional<QString> &thumbUrl,
                                                  const std::optional<QString> &localPath)
{
    // The full-size URL comes first; the thumbnail only steps in when that is blank and the
    // picture is no SVG.
    return chatImageUrl(fileName, mimeType, url, thumbUrl, localPath, false);
}

std::optional<QString> resolveChatImageNetworkUrl(const std::optional<QString> &fileName,
                                                  const std::optional<QString> &mimeType,
                                                  const std::optional<QString> &url,
                                                  const std::optional<QString> &thumbUrl,
                                                  const std::optional<QString> &localPath)
{
    // The thumbnail comes first here, except for an SVG, which still needs its full-size URL.
    return chatImageUrl(fileName, mimeType, url, thumbUrl, localPath, true);
}

} // namespace nolk
