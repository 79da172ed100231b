#pragma once

#include "app/services/meeting/offline/offline_audio_backfill_store.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <memory>
#include <optional>
#include <utility>

class QFile;
class QLockFile;

namespace nolk {

// The PCM of a gap cut to whole frames up to `endMs`: the end it reaches and
// the bytes it keeps (a view of the front of `pcm`).
std::pair<qint64, QByteArray> trimOfflinePcmToEndTime(qint64 endMs, const QByteArray &pcm, qint64 startMs);

// What closing a gap gave: the stored piece (none when the gap was too short,
// empty or could not be stored) and, when it was cut at an end time, the
// frames captured after that end, in order.
struct OfflineAudioGapResult {
    std::optional<OfflineAudioSegmentMeta> stored;
    QByteArray tail;
};

// The audio of one gap of the realtime channel. It grows in a file of the
// meeting's folder, not in memory, so a long outage keeps memory flat and a
// crash leaves the audio for the next start to store. The recording holds
// the gap's lock while it is open.
class OfflineAudioCaptureBuffer final {
public:
    OfflineAudioCaptureBuffer();
    ~OfflineAudioCaptureBuffer();
    OfflineAudioCaptureBuffer(const OfflineAudioCaptureBuffer &) = delete;
    OfflineAudioCaptureBuffer &operator=(const OfflineAudioCaptureBuffer &) = delete;

    bool isOpen() const { return m_startMs.has_value(); }
    std::optional<qint64> startMs() const { return m_startMs; }
    qint64 byteCount() const { return m_bytes; }

    // Opens a new gap at `startMs` (an open one is dropped). Without a
    // meeting id, or when its file cannot be made, the gap keeps nothing.
    void begin(qint64 startMs, const QString &meetingId);
    // Appends while open; false when the bytes could not be kept.
    bool addPcm(const QByteArray &bytes);
    void discard();
    // Closes the gap and stores it when it spans 60 s or more.
    OfflineAudioGapResult finish(qint64 endMs, const QString &meetingId, bool trimToEndTime = false);

private:
    void closeFiles(bool removeThem);

    std::optional<qint64> m_startMs;
    qint64 m_bytes = 0;
    QString m_meetingId;
    QString m_folder;
    std::unique_ptr<QFile> m_file;
    std::unique_ptr<QLockFile> m_lock;
    bool m_writeFailed = false;
};

} // namespace nolk
