#pragma once

#include <QtCore/QString>

namespace nolk {

// The avatar to show: the primary one normalised, else the fallback only when
// the user uploaded it (a default head image of the backend is not shown).
QString resolveProfileAvatarUrl(const QString &primary, const QString &fallback);
// The URL names an avatar the user uploaded ("pellax/" and "avatar" in it).
bool isUserUploadedAvatarUrl(const QString &url);
// Trimmed, "&amp;" unescaped, and a leading "http://" made "https://".
QString normalizeProfileAvatarUrl(const QString &url);

} // namespace nolk
