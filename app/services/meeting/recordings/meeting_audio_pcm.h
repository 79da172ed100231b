#pragma once

#include "runtime/async/result.h"

#include <QtCore/QString>

#include <qcoro/qcorotask.h>

#include <memory>

namespace nolk {

class ApiHttpCancelToken;

// True when the path of the source (a URI's path, else the text before "?"
// or "#") ends in ".pcm", in any case.
bool isPcmMeetingAudioSource(const QString &source);

enum class MeetingPcmFailureKind { argument, state, format, io };

struct MeetingPcmFailure {
    MeetingPcmFailureKind kind = MeetingPcmFailureKind::io;
    QString message;
};

// Raw recordings are 16-bit little-endian mono at 16 kHz.
inline constexpr quint32 kMeetingPcmSampleRate = 16000;
inline constexpr QStringView kMeetingPcmFolderPrefix = u"nolk-meeting-pcm-";
inline constexpr QStringView kMeetingPcmFileName = u"recording.wav";
// A downloaded recording keeps its bytes; the player reads its type from them.
inline constexpr QStringView kMeetingDownloadFileName = u"recording.download";

// Copies raw PCM (a file path, a file URI or an http(s) address) into a WAV
// file alone in a new folder of the private temporary folder, chunk by chunk
// on a worker, so memory stays within one chunk whatever the length. The
// token is checked before every chunk. On failure nothing is left behind.
[[nodiscard]] QCoro::Task<Result<QString, MeetingPcmFailure>>
prepareMeetingPcmAudio(QString source, std::shared_ptr<ApiHttpCancelToken> cancelToken);

// Downloads an http(s) recording as it is, the same way, so that the player
// reads a local file: GStreamer's HTTP source (over libsoup 3.2) can crash
// when its pipeline goes down while a read is still under way, which every
// release or stop of a playing stream risks.
[[nodiscard]] QCoro::Task<Result<QString, MeetingPcmFailure>>
downloadMeetingAudio(QString url, std::shared_ptr<ApiHttpCancelToken> cancelToken);

// Deletes the folder a prepared or downloaded recording lies in (only one of ours).
void removePreparedMeetingPcmAudio(const QString &wavPath);

// Prepared folders whose process is gone (a crashed run); returns how many went.
int removeStaleMeetingPcmFolders();

} // namespace nolk
