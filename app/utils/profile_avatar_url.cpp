/*
 * Chooses which avatar URL to show and brings it to one form; a non-blank primary wins whatever it
 * names, and only the fallback must pass the upload check.
 */
#include "app/utils/profile_avatar_url.h"

using namespace Qt::StringLiterals;

namespace nolk {

QString resolveProfileAvatarUrl(const QString &primary, const QString &fallback)
{
    if (!primary.trimmed().isEmpty())
        return normalizeProfileAvatarUrl(primary);
    if (fallback.trimmed().isEmpty())
        return {};
    return isUserUploadedAvatarUrl(fallback) ? normalizeProfileAvatarUrl(fallback) : QString();
}

bool isUserUploadedAvatarUrl(const QString &url)
{
    const QString lower = url.trimmed().toLower();
    return lower.contains(u"pellax/"_s) && lower.contains(u"avatar"_s);
}

QString normalizeProfileAvatarUrl(const QString &url)
{
    QString normalized = url.trimmed();
    if (normalized.isEmpty())
        return {};
    normalized.replace(u"&amp;"_s, u"&"_s);
    if (normalized.startsWith(u"http://"_s))
        normalized = u"https://"_s + normalized.mid(7);
    return normalized;
}

} // namespace nolk
