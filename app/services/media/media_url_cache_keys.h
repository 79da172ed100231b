#pragma once

#include <QtCore/QString>

#include <optional>

namespace nolk {

// Keys of media URLs whose query carries short-lived signatures: one object
// keeps one key however often it is signed again.

// Scheme, user info, host, port and path of the trimmed URL; for text that is
// not a URL with a scheme, the part before the first "?", then before "#".
QString mediaUrlCacheStableKey(const QString &url);
// The object store's image-process instruction (`x-oss-process`), if any.
std::optional<QString> mediaUrlOssImageProcess(const QString &url);
// The stable key, plus "#" and the image-process value when there is one.
QString mediaUrlImageCacheKey(const QString &url);
// MD5 of the stable key in hex plus an extension: the file name's, else the
// URL path's, else ".img". Only the base name's suffix of 1 to 10 letters and
// digits counts, so nothing the server names becomes a path part. None for
// an empty stable key.
std::optional<QString> mediaUrlCacheFilename(const QString &url, const QString &fileName);
// ".png" and the like, or nothing when the name has no acceptable suffix.
std::optional<QString> mediaFileNameExtension(const QString &name);

bool isOssImageProcessUrl(const QString &text);
bool isSvgMediaSource(const std::optional<QString> &first, const std::optional<QString> &mimeType,
                      const std::optional<QString> &second = std::nullopt,
                      const std::optional<QString> &third = std::nullopt);
bool isPngMediaSource(const std::optional<QString> &first, const std::optional<QString> &mimeType,
                      const std::optional<QString> &second = std::nullopt,
                      const std::optional<QString> &third = std::nullopt);
bool shouldSkipChatImageLoadingOverlay(const std::optional<QString> &first, const std::optional<QString> &mimeType,
                                       const std::optional<QString> &second = std::nullopt,
                                       const std::optional<QString> &third = std::nullopt);

// The URL the full-screen preview opens, and the one a thumbnail shows.
std::optional<QString> resolveChatImagePreviewUrl(const std::optional<QString> &fileName,
                                                  const std::optional<QString> &mimeType,
                                                  const std::optional<QString> &url,
                                                  const std::optional<QString> &thumbUrl,
                                                  const std::optional<QString> &localPath = std::nullopt);
std::optional<QString> resolveChatImageNetworkUrl(const std::optional<QString> &fileName,
                                                  const std::optional<QString> &mimeType,
                                                  const std::optional<QString> &url,
                                                  const std::optional<QString> &thumbUrl,
                                                  const std::optional<QString> &localPath = std::nullopt);

} // namespace nolk
