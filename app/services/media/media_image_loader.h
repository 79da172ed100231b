#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtGui/QImage>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace nolk {

enum class MediaImageError { none, empty, network, tooLarge, undecodable };

struct MediaImageResult {
    QImage image;
    MediaImageError error = MediaImageError::none;
    bool ok() const { return error == MediaImageError::none && !image.isNull(); }
};

struct MediaDownloadResult {
    QByteArray bytes;
    MediaImageError error = MediaImageError::none;
};

struct MediaImageLimits {
    // A download stops as soon as it passes this many bytes.
    qint64 maxBytes = qint64(64) * 1024 * 1024;
    // A picture of more pixels than this is not decoded.
    qint64 maxPixels = qint64(100) * 1000 * 1000;
};

using MediaProgress = std::function<void(qint64 received, qint64 total)>;

// A plain GET over the engine's HTTP client (ApiHttpTransport, with its
// time-outs and without the session's headers); the body is given only when
// the status is 2xx and the body is complete. The transfer is aborted the
// moment the announced or received size passes `maxBytes`.
[[nodiscard]] QCoro::Task<MediaDownloadResult> downloadMediaBytes(QString url, qint64 maxBytes,
                                                                  MediaProgress progress = {});
// Decoding on a worker thread; the caller's thread only waits.
[[nodiscard]] QCoro::Task<MediaImageResult> decodeMediaImageBytes(QByteArray bytes, qint64 maxPixels);
[[nodiscard]] QCoro::Task<MediaImageResult> decodeMediaImageFile(QString path, qint64 maxPixels);
// The same work on the calling thread (the workers run this).
MediaImageResult decodeMediaImageNow(const QByteArray &bytes, const QString &path, qint64 maxPixels);

// An SVG is text: a file past this size is not a picture we draw.
inline constexpr qint64 kMediaSvgMaxBytes = qint64(8) * 1024 * 1024;
// The bytes of an SVG file on a worker; empty when missing or too large.
[[nodiscard]] QCoro::Task<QByteArray> readMediaSvgFile(QString path);

// Decoded network pictures of the engine, shared by the image key of their
// URL: a re-signed URL of a picture already loaded costs nothing, and
// concurrent loads of one key share one download and one decode. What was
// downloaded is kept in the chat image cache, so a later start reads it from disk.
class MediaImageLoader final {
public:
    static MediaImageLoader &instance();

    [[nodiscard]] QCoro::Task<MediaImageResult> load(QString url, MediaProgress progress = {});
    std::optional<QImage> cached(const QString &url) const;
    void evict(const QString &url);
    void clear();

    MediaImageLimits limits() const { return m_limits; }
    // Restored after the test case.
    void setLimitsForTesting(MediaImageLimits limits);
    int decodeCountForTesting() const { return m_decodes; }
    // Downloads still running; a case waits for none before it ends.
    int loadsInFlightForTesting() const;
    // Lets the downloads still running end (bounded, for one that stalls).
    void finishLoadsForTesting() const;

private:
    MediaImageLoader();
    struct State;
    State *m_state;
    MediaImageLimits m_limits;
    int m_decodes = 0;
};

} // namespace nolk
