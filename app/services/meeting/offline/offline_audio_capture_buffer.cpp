#include "app/services/meeting/offline/offline_audio_capture_buffer.h"

#include "runtime/log/log.h"
#include "runtime/prefs/atomic_file.h"

#include <QtCore/QFile>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QLockFile>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace nolk {

std::pair<qint64, QByteArray> trimOfflinePcmToEndTime(qint64 endMs, const QByteArray &pcm, qint64 startMs)
{
    const qint64 frames = (std::max(endMs, startMs) - startMs) / OfflineAudioBackfillStore::kFrameMs;
    const qint64 keep = frames * OfflineAudioBackfillStore::kFrameBytes;
    return {startMs + frames * OfflineAudioBackfillStore::kFrameMs, pcm.size() > keep ? pcm.first(keep) : pcm};
}

OfflineAudioCaptureBuffer::OfflineAudioCaptureBuffer() = default;

OfflineAudioCaptureBuffer::~OfflineAudioCaptureBuffer()
{
    // An open gap stays on disk: the next start stores it.
    closeFiles(false);
}

void OfflineAudioCaptureBuffer::closeFiles(bool removeThem)
{
    if (m_file) {
        m_file->close();
        if (removeThem) {
            QFile::remove(m_file->fileName());
            QFile::remove(OfflineAudioBackfillStore::openGapFile(m_folder, *m_startMs, u".json"));
        }
    }
    m_file.reset();
    m_lock.reset();
}

void OfflineAudioCaptureBuffer::begin(qint64 startMs, const QString &meetingId)
{
    if (m_startMs)
        discard();
    m_startMs = startMs;
    m_bytes = 0;
    m_writeFailed = false;
    m_meetingId = meetingId.trimmed();
    m_folder = m_meetingId.isEmpty() ? QString() : OfflineAudioBackfillStore::meetingFolder(m_meetingId);
    if (m_folder.isEmpty()) {
        Log::warning(kOfflineAudioLogTag,
                     u"persist failed: no folder for the offline gap at "_s + QString::number(startMs));
        m_writeFailed = true;
        return;
    }
    auto lock = std::make_unique<QLockFile>(OfflineAudioBackfillStore::openGapFile(m_folder, startMs, u".lock"));
    lock->setStaleLockTime(0);
    const QString sidecar = OfflineAudioBackfillStore::openGapFile(m_folder, startMs, u".json");
    const QByteArray header
        = QJsonDocument(QJsonObject {{u"meetingId"_s, m_meetingId}, {u"startTime"_s, startMs}}).toJson();
    auto file = std::make_unique<QFile>(OfflineAudioBackfillStore::openGapFile(m_folder, startMs, u".pcm"));
    QString error;
    if (!lock->tryLock(0))
        error = u"the gap's lock is held"_s;
    else if (!file->open(QIODevice::WriteOnly | QIODevice::Truncate))
        error = file->errorString();
    else
        error = replaceFileAtomically(sidecar, header);
    if (!error.isEmpty()) {
        Log::warning(kOfflineAudioLogTag, u"persist failed: offline gap file in "_s + m_folder + u": "_s + error);
        file->close();
        m_writeFailed = true;
        return;
    }
    m_lock = std::move(lock);
    m_file = std::move(file);
}

bool OfflineAudioCaptureBuffer::addPcm(const QByteArray &bytes)
{
    if (!m_startMs || !m_file || bytes.isEmpty())
        return false;
    // Whole writes only, handed to the system at once: a killed process leaves them.
    if (m_file->write(bytes) != bytes.size() || !m_file->flush()) {
        if (!m_writeFailed)
            Log::warning(kOfflineAudioLogTag,
                         u"persist failed: "_s + m_file->fileName() + u": "_s + m_file->errorString());
        m_writeFailed = true;
        // What was written in part is cut back to whole frames.
        m_file->resize(m_bytes);
        m_file->seek(m_bytes);
        return false;
    }
    m_bytes += bytes.size();
    return true;
}

void OfflineAudioCaptureBuffer::discard()
{
    if (m_startMs)
        closeFiles(true);
    m_startMs.reset();
    m_bytes = 0;
}

OfflineAudioGapResult OfflineAudioCaptureBuffer::finish(qint64 endMs, const QString &meetingId, bool trimToEndTime)
{
    OfflineAudioGapResult result;
    if (!m_startMs)
        return result;
    const qint64 start = *m_startMs;
    qint64 bytes = m_bytes;
    qint64 end = 0;
    if (trimToEndTime) {
        const qint64 frames = (std::max(endMs, start) - start) / OfflineAudioBackfillStore::kFrameMs;
        end = start + frames * OfflineAudioBackfillStore::kFrameMs;
        const qint64 keep = frames * OfflineAudioBackfillStore::kFrameBytes;
        if (bytes > keep && m_file) {
            // The frames after the end go back to the caller, in order.
            m_file->flush();
            QFile reader(m_file->fileName());
            if (reader.open(QIODevice::ReadOnly) && reader.seek(keep))
                result.tail = reader.read(bytes - keep);
            reader.close();
            if (!m_file->resize(keep))
                Log::warning(kOfflineAudioLogTag, u"persist failed: cannot cut "_s + m_file->fileName());
            bytes = keep;
        }
    } else {
        end = start + bytes / OfflineAudioBackfillStore::kFrameBytes * OfflineAudioBackfillStore::kFrameMs;
        if (end <= start)
            end = std::max(endMs, start);
    }
    const QString gapFile = m_file ? m_file->fileName() : QString();
    const QString sidecar
        = m_folder.isEmpty() ? QString() : OfflineAudioBackfillStore::openGapFile(m_folder, start, u".json");
    if (m_file)
        m_file->close();
    const bool longEnough = end - start >= OfflineAudioBackfillStore::kMinGapMs && bytes > 0;
    if (longEnough && !meetingId.trimmed().isEmpty() && !gapFile.isEmpty()) {
        result.stored = OfflineAudioBackfillStore::adoptSegmentFile(gapFile, end, meetingId.trimmed(), start);
        if (result.stored) {
            QFile::remove(sidecar);
            Log::info(kOfflineAudioLogTag,
                      u"persisted offline gap "_s + QString::number(start) + u"-"_s + QString::number(end)
                          + u"ms pcmBytes="_s + QString::number(bytes) + u" path="_s + result.stored->localPcmPath);
        }
        // Not stored: the gap file stays, and the next start stores it.
        m_file.reset();
        m_lock.reset();
    } else {
        Log::info(kOfflineAudioLogTag,
                  u"discard short offline gap elapsed="_s + QString::number(end - start) + u"ms pcm="_s
                      + QString::number(bytes) + u"B (threshold="_s
                      + QString::number(OfflineAudioBackfillStore::kMinGapMs) + u"ms)"_s);
        closeFiles(true);
    }
    m_startMs.reset();
    m_bytes = 0;
    return result;
}

} // namespace nolk
