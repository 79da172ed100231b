/*
 * Records the PCM of an outage into a file while it lasts and, when the gap ends, hands that file
 * to the store or deletes it. The buffer keeps its own small state on the caller's side and posts
 * the file work to the store's queue, where Writer does it. Posted steps share ownership of the
 * writer, so it outlives a buffer that is destroyed or starts another gap. The queue's order
 * carries the protocol: open, then appends, then one closing step, which therefore sees the bytes
 * queued before it.
 */
#include "app/services/meeting/offline/offline_audio_capture_buffer.h"

#include "runtime/log/log.h"
#include "runtime/prefs/atomic_file.h"

#include <QtCore/QFile>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QLockFile>

#include <algorithm>
#include <atomic>
#include <utility>

using namespace Qt::StringLiterals;

namespace nolk {

// An end before the start counts as the start and keeps nothing. The division drops a part frame:
// an end three and a half frames after the start keeps three frames. The returned end comes from
// the times alone, so PCM shorter than that span comes back whole with the same end.
std::pair<qint64, QByteArray> trimOfflinePcmToEndTime(qint64 endMs, const QByteArray &pcm, qint64 startMs)
{
    const qint64 frames = (std::max(endMs, startMs) - startMs) / OfflineAudioBackfillStore::kFrameMs;
    const qint64 keep = frames * OfflineAudioBackfillStore::kFrameBytes;
    return {startMs + frames * OfflineAudioBackfillStore::kFrameMs, pcm.size() > keep ? pcm.first(keep) : pcm};
}

// The gap's files; touched only on the store's file queue, except `failed`.
struct OfflineAudioCaptureBuffer::Writer {
    // Set before open() is posted. The names of the gap's three files are built from it, so it
    // must not change afterwards.
    qint64 startMs = 0;
    QString meetingId;
    QString folder;
    std::unique_ptr<QFile> file;
    std::unique_ptr<QLockFile> lock;
    // Counts whole appends only, which makes it the length to fall back to: with 6400 bytes in
    // place and 1000 of the next 3200 landing, the file is cut back to 6400.
    qint64 written = 0;
    // Atomic because the file queue sets it while addPcm() reads it on the caller's side.
    std::atomic<bool> failed {false};

    void open();
    void openLocked();
    void append(const QByteArray &bytes);
    void close(bool removeThem);
    OfflineAudioGapResult finish(qint64 endMs, const QString &id, bool trimToEndTime);
};

void OfflineAudioCaptureBuffer::Writer::open()
{
    // With the index lock held, no flush removes the folder while the gap's files are made.
    if (!OfflineAudioBackfillStore::withMeetingLock(meetingId, [this] { openLocked(); }))
        failed = true;
}

// The lock and the file stay in locals until every step has worked. A null `file` therefore means
// that nothing was recorded, and append(), close() and finish() rely on that.
void OfflineAudioCaptureBuffer::Writer::openLocked()
{
    folder = OfflineAudioBackfillStore::meetingFolder(meetingId);
    if (folder.isEmpty()) {
        Log::warning(kOfflineAudioLogTag,
                     u"persist failed: no folder for the offline gap at "_s + QString::number(startMs));
        failed = true;
        return;
    }
    auto gapLock = std::make_unique<QLockFile>(OfflineAudioBackfillStore::openGapFile(folder, startMs, u".lock"));
    // Zero turns off staleness by age for this attempt, so the lock of a gap that has been
    // recording for longer than QLockFile's default 30 s is not taken for a leftover.
    gapLock->setStaleLockTime(0);
    const QString sidecar = OfflineAudioBackfillStore::openGapFile(folder, startMs, u".json");
    const QByteArray header
        = QJsonDocument(QJsonObject {{u"meetingId"_s, meetingId}, {u"startTime"_s, startMs}}).toJson();
    auto gapFile = std::make_unique<QFile>(OfflineAudioBackfillStore::openGapFile(folder, startMs, u".pcm"));
    QString error;
    // The lock comes before the open because opening truncates: without it, audio that another
    // holder is still writing could be wiped. It does not wait, since the index lock is held here
    // and later file steps queue up behind this one.
    if (!gapLock->tryLock(0)) {
        error = u"the gap's lock is held"_s;
    } else {
        OfflineAudioBackfillStore::reachedStep(u"gap locked");
        // Unbuffered: a failed write leaves no bytes behind to land later.
        if (!gapFile->open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)) {
            error = gapFile->errorString();
        } else {
            OfflineAudioBackfillStore::reachedStep(u"gap file made");
            // The sidecar keeps the meeting id and the start, which the raw PCM cannot carry. An
            // empty string back means success.
            error = replaceFileAtomically(sidecar, header);
        }
    }
    if (!error.isEmpty()) {
        Log::warning(kOfflineAudioLogTag, u"persist failed: offline gap file in "_s + folder + u": "_s + error);
        gapFile->close();
        failed = true;
        return;
    }
    lock = std::move(gapLock);
    file = std::move(gapFile);
}

void OfflineAudioCaptureBuffer::Writer::append(const QByteArray &bytes)
{
    // After a failed write nothing more lands: a later frame would sit in the lost one's place.
    if (!file || failed)
        return;
    // Whole writes only, handed to the system at once: a killed process leaves them.
    if (file->write(bytes) != bytes.size() || !file->flush()) {
        if (!failed)
            Log::warning(kOfflineAudioLogTag, u"persist failed: "_s + file->fileName() + u": "_s + file->errorString());
        failed = true;
        // What was written in part is cut back to whole frames.
        file->resize(written);
        file->seek(written);
        return;
    }
    written += bytes.size();
}

// Without removal the files stay on disk for a later start. The lock is let go last, so the files
// are closed or deleted while the gap is still marked as in use.
void OfflineAudioCaptureBuffer::Writer::close(bool removeThem)
{
    if (file) {
        file->close();
        if (removeThem) {
            QFile::remove(file->fileName());
            QFile::remove(OfflineAudioBackfillStore::openGapFile(folder, startMs, u".json"));
        }
    }
    file.reset();
    lock.reset();
}

// Settles the end of the gap in one of two ways: from the clock, cut to whole frames, when
// trimming, or from the amount of audio written. Then it stores the file or deletes it.
OfflineAudioGapResult OfflineAudioCaptureBuffer::Writer::finish(qint64 endMs, const QString &id, bool trimToEndTime)
{
    OfflineAudioGapResult result;
    const qint64 start = startMs;
    qint64 bytes = written;
    qint64 end = 0;
    if (trimToEndTime) {
        const qint64 frames = (std::max(endMs, start) - start) / OfflineAudioBackfillStore::kFrameMs;
        end = start + frames * OfflineAudioBackfillStore::kFrameMs;
        qint64 keep = frames * OfflineAudioBackfillStore::kFrameBytes;
        // Only a failed write moves the end back. If the end lies ten frames in and writing failed
        // after six, the piece ends six frames after the start; without a failure the end by the
        // clock stands.
        if (failed && bytes < keep) {
            // A failed write ended the gap early: the piece claims what was written.
            keep = bytes / OfflineAudioBackfillStore::kFrameBytes * OfflineAudioBackfillStore::kFrameBytes;
            end = start + keep / OfflineAudioBackfillStore::kFrameBytes * OfflineAudioBackfillStore::kFrameMs;
        }
        if (bytes > keep && file) {
            // The frames after the end go back to the caller, in order.
            file->flush();
            // A second handle is needed because `file` is open for writing only. The tail is read
            // before the resize below, which destroys those bytes.
            QFile reader(file->fileName());
            if (reader.open(QIODevice::ReadOnly) && reader.seek(keep))
                result.tail = reader.read(bytes - keep);
            reader.close();
            if (!file->resize(keep))
                Log::warning(kOfflineAudioLogTag, u"persist failed: cannot cut "_s + file->fileName());
            bytes = keep;
        }
    } else {
        // The audio sets the length here, and a remainder below one frame adds no time. When not
        // even one frame was written, the clock's end is used instead.
        end = start + bytes / OfflineAudioBackfillStore::kFrameBytes * OfflineAudioBackfillStore::kFrameMs;
        if (end <= start)
            end = std::max(endMs, start);
    }
    const QString gapFile = file ? file->fileName() : QString();
    const QString sidecar
        = folder.isEmpty() ? QString() : OfflineAudioBackfillStore::openGapFile(folder, start, u".json");
    // Closed before the store takes over the file, while the gap's lock stays held until that is
    // done.
    if (file)
        file->close();
    // A span of exactly kMinGapMs is long enough, but a long span without any bytes is not.
    const bool longEnough = end - start >= OfflineAudioBackfillStore::kMinGapMs && bytes > 0;
    // `id` is the one given at the finish, not the one the gap was opened under. When it is blank,
    // even a long gap goes to the branch that deletes the files.
    if (longEnough && !id.isEmpty() && !gapFile.isEmpty()) {
        result.stored = OfflineAudioBackfillStore::adoptSegmentFile(gapFile, end, id, start);
        if (result.stored) {
            // Removed only after the store succeeded: a gap that stays on disk still needs its
            // meeting id and start.
            QFile::remove(sidecar);
            Log::info(kOfflineAudioLogTag,
                      u"persisted offline gap "_s + QString::number(start) + u"-"_s + QString::number(end)
                          + u"ms pcmBytes="_s + QString::number(bytes) + u" path="_s + result.stored->localPcmPath);
        }
        // Not stored: the gap file stays, and the next start stores it.
        file.reset();
        lock.reset();
    } else {
        Log::info(kOfflineAudioLogTag,
                  u"discard short offline gap elapsed="_s + QString::number(end - start) + u"ms pcm="_s
                      + QString::number(bytes) + u"B (threshold="_s
                      + QString::number(OfflineAudioBackfillStore::kMinGapMs) + u"ms)"_s);
        // `file` is closed by now but still set, and close() needs it to find the names to delete.
        close(true);
    }
    return result;
}

OfflineAudioCaptureBuffer::OfflineAudioCaptureBuffer() = default;

OfflineAudioCaptureBuffer::~OfflineAudioCaptureBuffer()
{
    // An open gap stays on disk: the next start stores it.
    if (m_writer)
        OfflineAudioBackfillStore::post([writer = std::move(m_writer)] { writer->close(false); });
}

void OfflineAudioCaptureBuffer::begin(qint64 startMs, const QString &meetingId)
{
    // The old gap's close is queued ahead of the new open, so a new gap with the same start does
    // not meet its own predecessor's lock or lose its fresh files to the removal.
    if (m_startMs)
        discard();
    // Set even when the id is blank: the gap then counts as open, addPcm() returns false and
    // finish() yields an empty result.
    m_startMs = startMs;
    m_bytes = 0;
    const QString id = meetingId.trimmed();
    if (id.isEmpty()) {
        Log::warning(kOfflineAudioLogTag,
                     u"persist failed: no folder for the offline gap at "_s + QString::number(startMs));
        return;
    }
    m_writer = std::make_shared<Writer>();
    m_writer->startMs = startMs;
    m_writer->meetingId = id;
    OfflineAudioBackfillStore::post([writer = m_writer] { writer->open(); });
}

// True means queued, not written. A failure shows up only once the queue has reached it, so some
// chunks may still be accepted after the one that failed.
bool OfflineAudioCaptureBuffer::addPcm(const QByteArray &bytes)
{
    if (!m_startMs || !m_writer || m_writer->failed || bytes.isEmpty())
        return false;
    OfflineAudioBackfillStore::post([writer = m_writer, bytes] { writer->append(bytes); });
    m_bytes += bytes.size();
    return true;
}

void OfflineAudioCaptureBuffer::discard()
{
    if (m_writer)
        OfflineAudioBackfillStore::post([writer = std::move(m_writer)] { writer->close(true); });
    m_writer.reset();
    m_startMs.reset();
    m_bytes = 0;
}

QCoro::Task<OfflineAudioGapResult> OfflineAudioCaptureBuffer::finish(qint64 endMs, QString meetingId,
                                                                     bool trimToEndTime)
{
    if (!m_startMs)
        co_return OfflineAudioGapResult {};
    const qint64 start = *m_startMs;
    // Taken out before the first suspension, so the buffer is closed as soon as the call returns
    // and begin() may open another gap while this one is still being stored.
    std::shared_ptr<Writer> writer = std::exchange(m_writer, {});
    m_startMs.reset();
    m_bytes = 0;
    if (!writer) {
        // No meeting id: nothing was kept.
        Log::info(kOfflineAudioLogTag,
                  u"discard short offline gap elapsed="_s + QString::number(std::max(endMs, start) - start)
                      + u"ms pcm=0B (threshold="_s + QString::number(OfflineAudioBackfillStore::kMinGapMs) + u"ms)"_s);
        co_return OfflineAudioGapResult {};
    }
    // The buffer may go while this runs: only the writer is used from here on.
    const QString id = meetingId.trimmed();
    QCoro::Task<OfflineAudioGapResult> closing = OfflineAudioBackfillStore::run(
        [writer, endMs, id, trimToEndTime] { return writer->finish(endMs, id, trimToEndTime); });
    OfflineAudioGapResult result = co_await std::move(closing);
    co_return result;
}

} // namespace nolk
