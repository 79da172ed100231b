#pragma once

#include "app/services/meeting/offline/offline_audio_backfill_store.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>
#include <utility>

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
// the gap's lock while it is open. Every file step runs on the store's file
// queue, in the order of the calls: the calls return at once.
class OfflineAudioCaptureBuffer final {
public:
    OfflineAudioCaptureBuffer();
    ~OfflineAudioCaptureBuffer();
    OfflineAudioCaptureBuffer(const OfflineAudioCaptureBuffer &) = delete;
    OfflineAudioCaptureBuffer &operator=(const OfflineAudioCaptureBuffer &) = delete;

    bool isOpen() const { return m_startMs.has_value(); }
    std::optional<qint64> startMs() const { return m_startMs; }
    // The bytes handed over to the gap so far.
    qint64 byteCount() const { return m_bytes; }

    // Opens a new gap at `startMs` (an open one is dropped). Without a
    // meeting id, or when its file cannot be made, the gap keeps nothing.
    void begin(qint64 startMs, const QString &meetingId);
    // Appends while open; false when the gap is known to keep nothing more
    // (no file, or a write failed).
    bool addPcm(const QByteArray &bytes);
    void discard();
    // Closes the gap and stores it when it spans 60 s or more. The buffer is
    // closed at once; the result comes once the file work is done.
    [[nodiscard]] QCoro::Task<OfflineAudioGapResult> finish(qint64 endMs, QString meetingId,
                                                            bool trimToEndTime = false);

    struct Writer;

private:
    std::optional<qint64> m_startMs;
    qint64 m_bytes = 0;
    std::shared_ptr<Writer> m_writer;
};

} // namespace nolk
