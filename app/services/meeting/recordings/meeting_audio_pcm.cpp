/*
 * Turns a meeting recording into a local file, either raw PCM wrapped as a WAV or a download kept
 * as it is. Both public coroutines sort the source with meetingPcmSourceOf and share
 * meetingAudioPrepare, which makes a folder named after the process id, copies from a file or an
 * HTTP stream and removes the folder on failure. Reads and writes of the audio run on worker
 * threads, one step at a time, with cancellation checked between steps. On success the caller owns
 * the file and gives it back through removePreparedMeetingPcmAudio, while folders of ended
 * processes are swept by their id.
 */
#include "app/services/meeting/recordings/meeting_audio_pcm.h"

#include "app/network/http/api_http_manager.h"
#include "app/services/audio/pcm_wav_helpers.h"
#include "app/utils/stale_temp_entries.h"
#include "runtime/async/signal_latch.h"
#include "runtime/log/log.h"
#include "runtime/paths/standard_paths.h"

#include <QtConcurrent/QtConcurrentRun>
#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryDir>
#include <QtCore/QUrl>

#include <qcoro/qcorofuture.h>
#include <qcoro/qcorosignal.h>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace nolk {

inline namespace meeting_audio_pcm_internal {

constexpr QStringView kMeetingPcmTag = u"MeetingAudioPcm";
// One worker step: large enough for throughput, small enough to cancel promptly.
constexpr qint64 kMeetingPcmChunkBytes = 4 * 1024 * 1024;

MeetingPcmFailure meetingPcmFailure(MeetingPcmFailureKind kind, QString message)
{
    return MeetingPcmFailure {kind, std::move(message)};
}

bool meetingPcmWriteAll(int fd, const char *data, qint64 size)
{
    while (size > 0) {
        // write may take only part of the data, so the loop goes on with the rest: of 100 bytes
        // with 60 taken, the next round writes the last 40. EINTR means that a signal came before
        // anything was written, and the same bytes are tried again.
        const ssize_t n = ::write(fd, data, size_t(size));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        size -= n;
    }
    return true;
}

// One chunk from `in` to `out` in the kernel where it can, else through a
// buffer of the chunk's size: the bytes copied, 0 at the end, -1 on failure.
qint64 meetingPcmCopyChunk(int in, int out)
{
    // The null offsets make the kernel use and advance the position of both descriptors, so each
    // call continues where the last one ended and the copy lands behind a header already written.
    const ssize_t copied = ::copy_file_range(in, nullptr, out, nullptr, size_t(kMeetingPcmChunkBytes), 0);
    if (copied >= 0)
        return copied;
    // These errors mean that the kernel cannot copy between these two files, for example across
    // file systems. Nothing has moved yet, so the buffer takes over from the same position. Other
    // errors are real failures.
    if (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP)
        return -1;
    // Each worker thread allocates its buffer on first need and keeps it for later chunks, so
    // threads do not share one.
    static thread_local std::unique_ptr<char[]> buffer(new char[kMeetingPcmChunkBytes]);
    for (;;) {
        const ssize_t n = ::read(in, buffer.get(), size_t(kMeetingPcmChunkBytes));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return n;
        return meetingPcmWriteAll(out, buffer.get(), n) ? n : -1;
    }
}

bool meetingPcmWriteBytes(int fd, QByteArray bytes)
{
    // The bytes come by value, so they stay alive on the worker thread for the whole write.
    return meetingPcmWriteAll(fd, bytes.constData(), bytes.size());
}

bool meetingPcmFinishHeader(int fd, quint32 dataLength)
{
    // The length is known only after the copy, so the header is written last. pwrite puts it at
    // offset 0 over the placeholder, whatever the descriptor's position is.
    const QByteArray header = pcmWavHeader(dataLength, kMeetingPcmSampleRate);
    return ::pwrite(fd, header.constData(), size_t(header.size()), 0) == header.size();
}

void meetingPcmRemoveFolder(QString folder)
{
    QDir(folder).removeRecursively();
}

// The folder belongs to a prepared WAV of ours: "<prefix><pid>-<random>".
std::optional<qint64> meetingPcmFolderPid(const QString &name)
{
    if (!name.startsWith(kMeetingPcmFolderPrefix))
        return std::nullopt;
    const QStringView rest = QStringView(name).mid(kMeetingPcmFolderPrefix.size());
    const qsizetype dash = rest.indexOf(u'-');
    // A dash at the very start leaves no id. After the prefix, "4711-aB3xYz" gives 4711, while
    // "-aB3xYz", "x1-aB3xYz" and "0-aB3xYz" give nothing, so such folders are not taken for ours.
    if (dash <= 0)
        return std::nullopt;
    bool ok = false;
    const qint64 pid = rest.left(dash).toLongLong(&ok);
    return ok && pid > 0 ? std::optional<qint64>(pid) : std::nullopt;
}

// Where the PCM comes from: a local file or an http(s) address.
struct MeetingPcmSource {
    // meetingPcmSourceOf fills exactly one of the two, and meetingAudioPrepare relies on it when
    // it reads url because filePath is empty.
    std::optional<QString> filePath;
    std::optional<QString> url;
};

std::optional<MeetingPcmSource> meetingPcmSourceOf(const QString &source)
{
    const QString trimmed = source.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    const QUrl url(trimmed, QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    const QString scheme = url.scheme().toLower();
    // A plain path such as "/tmp/a.pcm" parses as an address without a scheme and is kept as a
    // file path. A file address is turned into its local path, and http(s) needs a host.
    if (scheme.isEmpty())
        return MeetingPcmSource {.filePath = trimmed};
    if (scheme == u"file")
        return MeetingPcmSource {.filePath = url.toLocalFile()};
    if ((scheme == u"http" || scheme == u"https") && !url.host().isEmpty())
        return MeetingPcmSource {.url = trimmed};
    return std::nullopt;
}

// The open target and the folder it lies in; the folder goes on failure.
struct MeetingPcmTarget {
    QString folder;
    QString path;
    int fd = -1;
    qint64 dataBytes = 0;
};

void meetingPcmCloseFd(int &fd)
{
    if (fd >= 0)
        ::close(fd);
    // Marks the descriptor as closed, so that a second call does not close a number the process
    // may have reused.
    fd = -1;
}

QCoro::Task<std::optional<MeetingPcmFailure>> meetingPcmCopyFile(QString path, MeetingPcmTarget *target,
                                                                 std::shared_ptr<ApiHttpCancelToken> cancelToken)
{
    const QByteArray encoded = QFile::encodeName(path);
    const int in = ::open(encoded.constData(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        co_return meetingPcmFailure(MeetingPcmFailureKind::io, u"Cannot open PCM source"_s);
    std::optional<MeetingPcmFailure> failure;
    for (;;) {
        // Checked before each chunk, so a cancel waits for at most one running step. The
        // descriptors must stay open until that step is done, which is why it is awaited and not
        // abandoned.
        if (cancelToken && cancelToken->isCancelled()) {
            failure = meetingPcmFailure(MeetingPcmFailureKind::state, u"PCM loading cancelled"_s);
            break;
        }
        QFuture<qint64> step = QtConcurrent::run(&meetingPcmCopyChunk, in, target->fd);
        const qint64 copied = co_await std::move(step);
        if (copied < 0) {
            failure = meetingPcmFailure(MeetingPcmFailureKind::io, u"Cannot copy PCM source"_s);
            break;
        }
        if (copied == 0)
            break;
        // A 10 MiB file copied in full chunks adds 4, 4 and 2 MiB, and the next step returns 0 and
        // ends the loop. A shorter step is fine too, since only 0 means the end.
        target->dataBytes += copied;
    }
    ::close(in);
    co_return failure;
}

QCoro::Task<std::optional<MeetingPcmFailure>> meetingPcmCopyStream(QString url, MeetingPcmTarget *target,
                                                                   std::shared_ptr<ApiHttpCancelToken> cancelToken)
{
    ApiHttpOptions options;
    options.responseType = ApiHttpResponseType::stream;
    options.receiveTimeout = ApiHttpManager::kGetStreamReceiveTimeout;
    ApiHttpGetArgs args {.options = std::move(options), .cancelToken = cancelToken, .skipCommonHeaders = true};
    QCoro::Task<ApiHttpResult> fetching = ApiHttpManager::instance().get(std::move(url), std::move(args));
    const ApiHttpResult result = co_await std::move(fetching);
    // Asked before the result is looked at, so that a cancelled request is reported as cancelled
    // and not as a failed fetch. A stream that was already opened has to be stopped as well.
    if (cancelToken && cancelToken->isCancelled()) {
        if (result.isSuccess() && result.value().stream)
            result.value().stream->cancel();
        co_return meetingPcmFailure(MeetingPcmFailureKind::state, u"PCM loading cancelled"_s);
    }
    if (!result.isSuccess() || !result.value().stream)
        co_return meetingPcmFailure(MeetingPcmFailureKind::io, u"Cannot fetch PCM source"_s);
    const std::shared_ptr<ApiHttpByteStream> stream = result.value().stream;
    for (;;) {
        QByteArray chunk = stream->takeAvailable();
        if (!chunk.isEmpty()) {
            if (cancelToken && cancelToken->isCancelled()) {
                stream->cancel();
                co_return meetingPcmFailure(MeetingPcmFailureKind::state, u"PCM loading cancelled"_s);
            }
            target->dataBytes += chunk.size();
            // Each write is awaited before the next chunk is taken, which keeps the bytes in
            // order. What arrives meanwhile is picked up by the next takeAvailable.
            QFuture<bool> writing = QtConcurrent::run(&meetingPcmWriteBytes, target->fd, std::move(chunk));
            if (!co_await std::move(writing)) {
                stream->cancel();
                co_return meetingPcmFailure(MeetingPcmFailureKind::io, u"Cannot write PCM target"_s);
            }
            continue;
        }
        if (stream->isFinished())
            break;
        // Whichever comes first; a finished stream with bytes left is drained above.
        SignalLatch latch;
        QObject::connect(stream.get(), &ApiHttpByteStream::readyRead, &latch, &SignalLatch::fire);
        QObject::connect(stream.get(), &ApiHttpByteStream::finished, &latch, &SignalLatch::fire);
        if (cancelToken)
            QObject::connect(cancelToken.get(), &ApiHttpCancelToken::cancelled, &latch, &SignalLatch::fire);
        // Nothing suspends between the isFinished check and the connections, so the coroutine
        // gives the event loop no chance to deliver a signal unseen. The latch is asked first
        // because waiting for a signal that has already fired would not end.
        if (!latch.isFired()) {
            auto fired = qCoro(&latch, &SignalLatch::fired);
            co_await std::move(fired);
        }
        if (cancelToken && cancelToken->isCancelled()) {
            stream->cancel();
            co_return meetingPcmFailure(MeetingPcmFailureKind::state, u"PCM loading cancelled"_s);
        }
    }
    // An error is looked at only after the loop has drained the stream. A partial recording then
    // counts as failed, and meetingAudioPrepare throws its folder away.
    if (stream->error())
        co_return meetingPcmFailure(MeetingPcmFailureKind::io, u"PCM source stream failed"_s);
    co_return std::nullopt;
}

// Copies the source into a file alone in a new folder of the private
// temporary folder: raw PCM behind a WAV header, anything else as it is.
QCoro::Task<Result<QString, MeetingPcmFailure>>
meetingAudioPrepare(MeetingPcmSource from, std::shared_ptr<ApiHttpCancelToken> cancelToken, bool pcm)
{
    using PcmResult = Result<QString, MeetingPcmFailure>;
    const QString root = StandardPaths::privateTemp();
    if (!StandardPaths::ensurePrivateDirectory(root))
        co_return PcmResult(meetingPcmFailure(MeetingPcmFailureKind::io, u"No temporary folder"_s));
    // QTemporaryDir replaces the X characters with random ones, so several recordings can be
    // prepared side by side. The process id in the name is what removeStaleMeetingPcmFolders reads
    // later.
    QTemporaryDir made(root + u'/' + kMeetingPcmFolderPrefix + QString::number(::getpid()) + u"-XXXXXX"_s);
    if (!made.isValid())
        co_return PcmResult(meetingPcmFailure(MeetingPcmFailureKind::io, u"Cannot create PCM folder"_s));
    // Without this the folder would vanish with the local object at the end of the coroutine,
    // before the caller could use the file.
    made.setAutoRemove(false);
    MeetingPcmTarget target {.folder = made.path(),
                             .path = made.path() + u'/' + (pcm ? kMeetingPcmFileName : kMeetingDownloadFileName)};

    std::optional<MeetingPcmFailure> failure;
    const QByteArray encoded = QFile::encodeName(target.path);
    target.fd = ::open(encoded.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    // For PCM, 44 zero bytes keep room for the WAV header, so 32000 bytes of audio end at offset
    // 32044. They are not counted in dataBytes.
    if (target.fd < 0 || (pcm && !meetingPcmWriteAll(target.fd, QByteArray(44, '\0').constData(), 44))) {
        failure = meetingPcmFailure(MeetingPcmFailureKind::io, u"Cannot write PCM target"_s);
    } else if (from.filePath) {
        // The helper works on target through a pointer. That holds because target lives in this
        // coroutine's frame and the helper is awaited before the frame ends.
        QCoro::Task<std::optional<MeetingPcmFailure>> copying
            = meetingPcmCopyFile(*from.filePath, &target, cancelToken);
        failure = co_await std::move(copying);
    } else {
        QCoro::Task<std::optional<MeetingPcmFailure>> copying = meetingPcmCopyStream(*from.url, &target, cancelToken);
        failure = co_await std::move(copying);
    }
    // An empty result is refused in both modes. A 16-bit sample takes two bytes, so PCM of 3201
    // bytes is broken, while a plain download may have an odd length.
    if (!failure && (target.dataBytes == 0 || (pcm && target.dataBytes % 2 != 0)))
        failure = meetingPcmFailure(MeetingPcmFailureKind::format, u"Invalid PCM16 audio length"_s);
    // A RIFF length field holds at most 4 GiB minus its own header.
    if (!failure && pcm && target.dataBytes > qint64(0xFFFFFFFFu) - 36)
        failure = meetingPcmFailure(MeetingPcmFailureKind::format, u"Invalid PCM16 audio length"_s);
    // The cast loses nothing, because the check above lets through at most 4294967295 - 36 =
    // 4294967259 bytes.
    if (!failure && pcm && !meetingPcmFinishHeader(target.fd, quint32(target.dataBytes)))
        failure = meetingPcmFailure(MeetingPcmFailureKind::io, u"Cannot write PCM target"_s);
    // Some file systems report a failed write only on close, so its result decides too. The
    // descriptor is gone even then, and setting it to -1 keeps the cleanup below from closing it
    // again.
    if (!failure && ::close(target.fd) != 0) {
        target.fd = -1;
        failure = meetingPcmFailure(MeetingPcmFailureKind::io, u"Cannot write PCM target"_s);
    }
    if (!failure)
        co_return PcmResult(target.path);
    meetingPcmCloseFd(target.fd);
    QFuture<void> removing = QtConcurrent::run(&meetingPcmRemoveFolder, target.folder);
    // Awaited so that the removal has run by the time the caller hears of the failure.
    co_await std::move(removing);
    co_return PcmResult(*failure);
}

} // namespace meeting_audio_pcm_internal

bool isPcmMeetingAudioSource(const QString &source)
{
    const QString trimmed = source.trimmed();
    if (trimmed.isEmpty())
        return false;
    QString path;
    const QUrl url(trimmed, QUrl::StrictMode);
    if (url.isValid()) {
        // Only the path counts, so a query or fragment behind the name does not hide the ending.
        path = url.path();
    } else {
        qsizetype end = trimmed.size();
        // Text that is no valid address is cut at the first of the two marks, whichever it is. In
        // "a.pcm#t?x" the question mark sets the end to 7 and the hash then lowers it to 5, which
        // leaves "a.pcm".
        for (const QChar stop : {u'?', u'#'}) {
            const qsizetype at = trimmed.indexOf(stop);
            if (at >= 0 && at < end)
                end = at;
        }
        path = trimmed.left(end);
    }
    return path.toLower().endsWith(u".pcm");
}

QCoro::Task<Result<QString, MeetingPcmFailure>> prepareMeetingPcmAudio(QString source,
                                                                       std::shared_ptr<ApiHttpCancelToken> cancelToken)
{
    using PcmResult = Result<QString, MeetingPcmFailure>;
    const std::optional<MeetingPcmSource> from = meetingPcmSourceOf(source);
    if (!from)
        co_return PcmResult(meetingPcmFailure(MeetingPcmFailureKind::argument, u"Unsupported PCM source"_s));
    QCoro::Task<PcmResult> preparing = meetingAudioPrepare(*from, std::move(cancelToken), true);
    co_return co_await std::move(preparing);
}

QCoro::Task<Result<QString, MeetingPcmFailure>> downloadMeetingAudio(QString url,
                                                                     std::shared_ptr<ApiHttpCancelToken> cancelToken)
{
    using PcmResult = Result<QString, MeetingPcmFailure>;
    const std::optional<MeetingPcmSource> from = meetingPcmSourceOf(url);
    // Local files are refused here, although the shared parser accepts them.
    if (!from || !from->url)
        co_return PcmResult(meetingPcmFailure(MeetingPcmFailureKind::argument, u"Unsupported audio address"_s));
    QCoro::Task<PcmResult> preparing = meetingAudioPrepare(*from, std::move(cancelToken), false);
    co_return co_await std::move(preparing);
}

void removePreparedMeetingPcmAudio(const QString &wavPath)
{
    const QFileInfo file(wavPath);
    const QString folder = file.absolutePath();
    // The removal is recursive, so a wrong path must not get through. The file needs one of the
    // two names used here, its folder a name with a process id, and that folder must lie directly
    // in the private temporary folder. An empty path fails the first test, and whatever fails is
    // left untouched without an error.
    if ((file.fileName() != kMeetingPcmFileName && file.fileName() != kMeetingDownloadFileName)
        || !meetingPcmFolderPid(QFileInfo(folder).fileName())
        || QFileInfo(folder).absolutePath() != QFileInfo(StandardPaths::privateTemp()).absoluteFilePath())
        return;
    meetingPcmRemoveFolder(folder);
}

// Finds folders left by processes that ended without removing them, going by the id in the name,
// and yields how many were removed.
int removeStaleMeetingPcmFolders()
{
    // A live process (this one included) still plays from its folders.
    const int removed = removeEntriesOfGoneProcesses(
        StandardPaths::privateTemp(), kMeetingPcmFolderPrefix.toString(), QDir::Dirs | QDir::NoDotAndDotDot,
        [](const QString &name) { return meetingPcmFolderPid(name); },
        [](const QString &path) { return QDir(path).removeRecursively(); });
    if (removed > 0)
        Log::info(kMeetingPcmTag, u"removed stale prepared folders: "_s + QString::number(removed));
    return removed;
}

} // namespace nolk
