#include "app/services/core/desktop_log_file_sink.h"

#include "app/services/core/desktop_log_file_listing.h"
#include "app/services/core/desktop_log_file_lock.h"
#include "app/services/core/format_desktop_log_time.h"
#include "runtime/async/spawn.h"
#include "runtime/clock/clock.h"
#include "runtime/clock/timer.h"
#include "runtime/lifecycle/application_lifecycle.h"
#include "runtime/log/log.h"
#include "runtime/paths/standard_paths.h"

#include <QtConcurrent/QtConcurrentRun>
#include <QtCore/QCoreApplication>
#include <QtCore/QDeadlineTimer>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QFuture>
#include <QtCore/QMutexLocker>
#include <QtCore/QPromise>
#include <QtCore/QSemaphore>
#include <QtCore/QThread>

#include <qcoro/qcorofuture.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

constexpr auto kSessionHeaderStart = "--- Nolk Desktop log session "_L1;
constexpr auto kBuildKind = "release"_L1;
constexpr std::chrono::milliseconds kBlockingFlushBound {5000};
constexpr qsizetype kLineStampLength = 25; // 2025-03-01T09:05:07+08:00

// The engine's sink. A file-scope pointer rather than a static, so that a test
// can end it and the next instance() starts afresh; never destroyed otherwise.
std::shared_ptr<DesktopLogFileSink> *g_engineSink = nullptr;
bool g_postRoutineAdded = false;

QString errnoText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// One message is one line of the file: a line break inside it would let the
// rest pass for a stamped line of its own.
QString escapeLineBreaks(const QString &message)
{
    if (!message.contains(u'\n') && !message.contains(u'\r'))
        return message;
    QString escaped;
    escaped.reserve(message.size() + 8);
    for (const QChar c : message) {
        if (c == u'\n')
            escaped += u"\\n";
        else if (c == u'\r')
            escaped += u"\\r";
        else
            escaped += c;
    }
    return escaped;
}

QString oversizedLineNote(qint64 bytes)
{
    return u"DesktopLogFileSink dropped a line of "_s + QString::number(bytes) + u" bytes, over the limit of "_s
        + QString::number(DesktopLogFileSink::kMaxLineBytes) + u" bytes"_s;
}

// Writes everything or reports how much went before the failure.
qint64 writeFully(int fd, QByteArrayView bytes, QString *error)
{
    qint64 done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, static_cast<size_t>(bytes.size() - done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            *error = errnoText(errno);
            return done;
        }
        if (n == 0) {
            *error = u"no progress writing the log file"_s;
            return done;
        }
        done += n;
    }
    return done;
}

// After a write cut short, takes the file back to the end of its last whole
// line, so that nothing is ever appended to half a line. The bytes of `chunk`
// that stay in the file, or -1 when the file could not be cut back.
qint64 rollBackToLineEnd(int fd, QByteArrayView chunk, qint64 written)
{
    const qint64 kept = chunk.first(written).lastIndexOf('\n') + 1;
    if (kept == written)
        return kept;
    struct stat st { };
    if (::fstat(fd, &st) != 0)
        return -1;
    int rc;
    do {
        rc = ::ftruncate(fd, st.st_size - (written - kept));
    } while (rc != 0 && errno == EINTR);
    return rc == 0 ? kept : -1;
}

// The log folder and its files are the user's alone: the folder is made 0700
// (missing parents as any folder) and one found wider is narrowed, unless it
// is a link or someone else's.
bool makePrivateFolder(const QString &folder, QString *error)
{
    const QByteArray native = QFile::encodeName(folder);
    int mkdirError = ::mkdir(native.constData(), S_IRWXU) == 0 ? 0 : errno;
    if (mkdirError == ENOENT) {
        QDir().mkpath(QFileInfo(folder).path());
        mkdirError = ::mkdir(native.constData(), S_IRWXU) == 0 ? 0 : errno;
    }
    if (mkdirError != 0 && mkdirError != EEXIST) {
        *error = u"cannot create "_s + folder + u": "_s + errnoText(mkdirError);
        return false;
    }
    const int fd = ::open(native.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        const int openError = errno;
        struct stat st { };
        if (::stat(native.constData(), &st) == 0 && S_ISDIR(st.st_mode))
            return true; // a link to a folder: used, not changed
        *error = u"cannot create "_s + folder + u": "_s + errnoText(openError);
        return false;
    }
    struct stat st { };
    if (::fstat(fd, &st) == 0 && st.st_uid == ::geteuid() && (st.st_mode & 077) != 0)
        ::fchmod(fd, S_IRWXU);
    ::close(fd);
    return true;
}

// Narrows the log files an older version left readable by others. Called
// once the folder itself is private, so nobody else can swap its entries.
void makeFilesPrivate(const QString &folder)
{
    forEachRegularFile(folder, [](int folderFd, const char *name, const struct stat &st) {
        if (st.st_uid == ::geteuid() && (st.st_mode & 077) != 0)
            ::fchmodat(folderFd, name, S_IRUSR | S_IWUSR, 0);
    });
}

} // namespace

// The LogSink the facade calls. It holds the sink weakly, so a sink that goes
// away simply stops receiving lines.
class DesktopLogFileSink::Bridge final : public LogSink {
public:
    explicit Bridge(std::weak_ptr<DesktopLogFileSink> sink)
        : m_sink(std::move(sink))
    {
    }
    void write(const LogRecord &record) override
    {
        if (const auto sink = m_sink.lock())
            sink->enqueue(Log::formatLine(record), record.timeMs);
    }
    void flush() override
    {
        if (const auto sink = m_sink.lock())
            sink->flushBlocking();
    }

private:
    std::weak_ptr<DesktopLogFileSink> m_sink;
};

DesktopLogFileSink::DesktopLogFileSink(PassKey)
    : m_filePrefix(defaultFilePrefix())
    , m_flushTimer(std::make_unique<Timer>())
    , m_thread(std::make_unique<QThread>())
{
    m_flushTimer->setSingleShot(true);
    connect(m_flushTimer.get(), &Timer::timeout, this, &DesktopLogFileSink::onFlushTimer);
    m_thread->setObjectName(u"nolk-log-writer"_s);
    m_worker = new QObject;
    m_worker->moveToThread(m_thread.get());
    m_thread->start();
}

DesktopLogFileSink::~DesktopLogFileSink()
{
    stopWriter();
    delete m_worker;
}

bool DesktopLogFileSink::writerRunning() const
{
    return m_worker && m_thread && !m_thread->isFinished();
}

void DesktopLogFileSink::stopWriter()
{
    if (m_bridge) {
        Log::removeSink(m_bridge);
        m_bridge.reset();
    }
    m_flushTimer->stop();
    if (!writerRunning())
        return;
    // The last job closes the file and stops the thread, after every queued write.
    QThread *thread = m_thread.get();
    QMetaObject::invokeMethod(
        m_worker,
        [this, thread] {
            closeSinkOnWriter();
            thread->quit();
        },
        Qt::QueuedConnection);
    if (!m_thread->wait(QDeadlineTimer(kBlockingFlushBound))) {
        // A writer stuck in the file system must not keep the process from ending.
        (void)m_thread.release();
        m_worker = nullptr;
    }
}

std::shared_ptr<DesktopLogFileSink> DesktopLogFileSink::create()
{
    return std::make_shared<DesktopLogFileSink>(PassKey {});
}

std::shared_ptr<DesktopLogFileSink> DesktopLogFileSink::instance()
{
    if (!g_engineSink) {
        // The writer stops while the application object still exists, not in
        // static destruction, where the thread may never be joined.
        if (!g_postRoutineAdded && QCoreApplication::instance()) {
            g_postRoutineAdded = true;
            qAddPostRoutine([] {
                if (g_engineSink)
                    (*g_engineSink)->stopWriter();
            });
        }
        g_engineSink = new std::shared_ptr<DesktopLogFileSink>(create());
    }
    return *g_engineSink;
}

void DesktopLogFileSink::resetForTesting()
{
    if (!g_engineSink)
        return;
    // Off the log facade and its writer stopped, even while others still hold it.
    (*g_engineSink)->stopWriter();
    delete g_engineSink;
    g_engineSink = nullptr;
}

QString DesktopLogFileSink::defaultFilePrefix()
{
    return u"nolk_app_"_s;
}

QString DesktopLogFileSink::logFolderName()
{
    return u"talker_logs"_s;
}

QString DesktopLogFileSink::meetingWindowFilePrefix(const QString &windowId)
{
    QString kept;
    for (const QChar c : windowId) {
        const char16_t u = c.unicode();
        const bool allowed = (u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z') || (u >= u'0' && u <= u'9')
            || u == u'_' || u == u'-';
        if (allowed)
            kept += c;
    }
    return u"nolk_meeting_"_s + kept.left(12) + u'_';
}

QString DesktopLogFileSink::filePrefix() const
{
    QMutexLocker lock(&m_mutex);
    return m_filePrefix;
}

QString DesktopLogFileSink::currentFilePath() const
{
    QMutexLocker lock(&m_mutex);
    return m_currentFilePath;
}

bool DesktopLogFileSink::isInitialized() const
{
    QMutexLocker lock(&m_mutex);
    return m_initialized;
}

QStringList DesktopLogFileSink::logRootDirectories()
{
    const QString documents = StandardPaths::documents();
    return documents.isEmpty() ? QStringList() : QStringList {documents};
}

DesktopLogFileListing DesktopLogFileSink::scanLogFiles(const QStringList &roots)
{
    return scanDesktopLogFiles(roots, logFolderName());
}

QCoro::Task<DesktopLogFileListing> DesktopLogFileSink::listAllLogFiles()
{
    co_return co_await QtConcurrent::run(&DesktopLogFileSink::scanLogFiles, logRootDirectories());
}

// ---- calling thread -------------------------------------------------------

void DesktopLogFileSink::appendLine(const QString &line)
{
    enqueue(line, Clock::current().nowMs());
}

void DesktopLogFileSink::enqueue(const QString &message, qint64 timeMs)
{
    if (message.isEmpty())
        return;
    // Stamping happens outside the lock; a line that waits for the first file
    // keeps its plain text and is stamped when it moves into the buffer.
    QString text = escapeLineBreaks(message);
    const bool stamped = FormatDesktopLogTime::hasLineStamp(text);
    QString line = stamped ? text : FormatDesktopLogTime::formatLocalIso8601(timeMs) + u' ' + text;
    QByteArray bytes = line.toUtf8();
    if (bytes.size() + 1 > kMaxLineBytes) {
        text = oversizedLineNote(bytes.size() + 1);
        line = line.left(kLineStampLength) + u' ' + text;
        bytes = line.toUtf8();
    }

    bool arm = false;
    bool write = false;
    {
        QMutexLocker lock(&m_mutex);
        if (!m_initialized) {
            m_lines.addPending(text);
            return;
        }
        m_lines.append(bytes, line.size());
        if (m_lines.bufferedChars() >= kFlushChars || m_lines.bufferedLines() >= kFlushLines) {
            write = claimWriteLocked();
            // The next line sets a fresh deadline.
            if (write && m_flushArmed && !m_retryGate && QThread::currentThread() == thread()) {
                m_flushArmed = false;
                m_flushTimer->stop();
            }
        } else if (!m_flushArmed) {
            m_flushArmed = arm = true;
        }
    }
    if (write)
        submit([this] { writeLoop(false); });
    if (arm)
        armFlushTimer();
}

bool DesktopLogFileSink::claimWriteLocked()
{
    if (m_retryGate || m_writeQueued || m_lines.isEmpty() || !m_initialized)
        return false;
    m_writeQueued = true;
    return true;
}

// ---- owner thread ---------------------------------------------------------

void DesktopLogFileSink::armFlushTimer()
{
    if (QThread::currentThread() == thread()) {
        m_flushTimer->start(kFlushDelay);
        return;
    }
    QMetaObject::invokeMethod(
        this,
        [this] {
            {
                QMutexLocker lock(&m_mutex);
                if (m_retryGate || !m_flushArmed)
                    return;
            }
            m_flushTimer->start(kFlushDelay);
        },
        Qt::QueuedConnection);
}

void DesktopLogFileSink::onFlushTimer()
{
    {
        QMutexLocker lock(&m_mutex);
        m_flushArmed = false;
        m_retryGate = false;
    }
    requestWrite(false);
}

void DesktopLogFileSink::armRetry(std::chrono::milliseconds delay)
{
    {
        QMutexLocker lock(&m_mutex);
        if (!m_initialized)
            return;
        m_retryGate = true;
        m_flushArmed = true;
    }
    m_flushTimer->start(delay);
}

QFuture<void> DesktopLogFileSink::requestWrite(bool explicitFlush)
{
    {
        QMutexLocker lock(&m_mutex);
        if (!explicitFlush && !claimWriteLocked())
            return QtFuture::makeReadyFuture();
    }
    return submit([this, explicitFlush] { writeLoop(explicitFlush); });
}

QFuture<void> DesktopLogFileSink::submit(std::function<void()> job)
{
    auto promise = std::make_shared<QPromise<void>>();
    QFuture<void> future = promise->future();
    promise->start();
    if (!writerRunning()) {
        promise->finish();
        return future;
    }
    QMetaObject::invokeMethod(
        m_worker,
        [promise, job = std::move(job)] {
            job();
            promise->finish();
        },
        Qt::QueuedConnection);
    return future;
}

QCoro::Task<> DesktopLogFileSink::init(QString filePrefix)
{
    const auto self = shared_from_this();
    {
        QMutexLocker lock(&m_mutex);
        if (m_initialized)
            co_return;
        if (!filePrefix.isEmpty())
            m_filePrefix = filePrefix;
    }
    // The job is built apart: a coroutine frame over a closure warns in a unity batch.
    QFuture<void> done = submit([this] { initOnWriter(); });
    co_await std::move(done);
}

QCoro::Task<> DesktopLogFileSink::flush()
{
    const auto self = shared_from_this();
    if (!isInitialized())
        co_await init();
    {
        QMutexLocker lock(&m_mutex);
        m_lines.drainPending();
    }
    co_await requestWrite(true);
    bool again = false;
    {
        QMutexLocker lock(&m_mutex);
        again = !m_lines.isEmpty() && m_fileOpen;
    }
    if (again)
        co_await requestWrite(true);
}

QCoro::Task<> DesktopLogFileSink::settle()
{
    const auto self = shared_from_this();
    QFuture<void> done = submit([] {});
    co_await std::move(done);
}

QCoro::Task<> DesktopLogFileSink::restartSessionAfterClear()
{
    const auto self = shared_from_this();
    co_await settle();
    m_flushTimer->stop();
    // The close writes what is still buffered into the old file, even when it
    // was just deleted, and marks the sink closed in the same step, so lines
    // logged meanwhile wait for the new file.
    QFuture<void> closed = submit([this] { closeSinkOnWriter(); });
    co_await std::move(closed);
    {
        QMutexLocker lock(&m_mutex);
        m_flushArmed = false;
        m_retryGate = false;
    }
    co_await init();
}

void DesktopLogFileSink::flushBlocking()
{
    if (QThread::currentThread() == m_thread.get() || !isInitialized() || !writerRunning())
        return;
    {
        QMutexLocker lock(&m_mutex);
        m_lines.drainPending();
    }
    auto done = std::make_shared<QSemaphore>();
    QMetaObject::invokeMethod(
        m_worker,
        [this, done] {
            writeLoop(true);
            done->release();
        },
        Qt::QueuedConnection);
    done->tryAcquire(1, int(kBlockingFlushBound.count()));
}

void DesktopLogFileSink::installDebugPrintBridge()
{
    if (m_bridgeInstalled)
        return;
    m_bridgeInstalled = true;
    m_bridge = std::make_shared<Bridge>(weak_from_this());
    Log::addSink(m_bridge);
}

void DesktopLogFileSink::installLifecycleFlush()
{
    installLifecycleFlush(ApplicationLifecycle::instance());
}

void DesktopLogFileSink::installLifecycleFlush(ApplicationLifecycle &lifecycle)
{
    if (m_lifecycleFlushInstalled)
        return;
    m_lifecycleFlushInstalled = true;
    const std::weak_ptr<DesktopLogFileSink> weak = weak_from_this();
    connect(&lifecycle, &ApplicationLifecycle::stateChanged, this, [weak](AppLifecycleState state) {
        const auto sink = weak.lock();
        if (!sink)
            return;
        if (state == AppLifecycleState::Hidden || state == AppLifecycleState::Paused)
            spawn(u"DesktopLogFileSink", u"flush"_s, sink->flush());
        else if (state == AppLifecycleState::Detached)
            sink->flushBlocking(); // the loop is ending: nothing asynchronous would finish
    });
}

// ---- writer thread --------------------------------------------------------

QString DesktopLogFileSink::logDirectory()
{
    if (!m_cachedLogDirectory.isEmpty())
        return m_cachedLogDirectory;
    const QStringList roots = logRootDirectories();
    if (roots.isEmpty())
        return {};
    const QString folder = roots.first() + u'/' + logFolderName();
    QString ignored;
    if (!makePrivateFolder(folder, &ignored))
        return {};
    makeFilesPrivate(folder);
    m_cachedLogDirectory = folder;
    return folder;
}

void DesktopLogFileSink::initOnWriter()
{
    {
        QMutexLocker lock(&m_mutex);
        if (m_initialized)
            return;
    }
    QString error;
    if (!openNewLogFile(&error) || !enforceDirSizeLimit(&error)) {
        closeFile();
        {
            QMutexLocker lock(&m_mutex);
            m_currentFilePath.clear();
            m_fileOpen = false;
            m_initialized = false;
        }
        m_bytesWritten = 0;
        Log::warning({}, u"DesktopLogFileSink.init failed: "_s + error);
        return;
    }
    {
        QMutexLocker lock(&m_mutex);
        m_initialized = true;
        m_lines.drainPending();
    }
    writeLoop(true);
}

void DesktopLogFileSink::writeLoop(bool explicitFlush)
{
    for (;;) {
        QByteArray chunk;
        {
            QMutexLocker lock(&m_mutex);
            m_writeQueued = false;
            if (!m_initialized || m_lines.isEmpty() || (m_retryGate && !explicitFlush))
                return;
            chunk = m_lines.take();
        }
        if (!writeChunk(std::move(chunk)))
            return;
    }
}

bool DesktopLogFileSink::writeChunk(QByteArray chunk)
{
    QString error;
    if (m_fd < 0) {
        // A failed open or rotation is retried here instead of holding every
        // line in memory until the next clearing.
        if (!openNewLogFile(&error) || !enforceDirSizeLimit(&error)) {
            writeFailed(error, chunk);
            return false;
        }
    } else if (fileVanished() && !rotate(&error)) {
        writeFailed(error, chunk);
        return false;
    }
    const qint64 n = chunk.size();
    if (m_bytesWritten > 0 && n < kRotateBytes && m_bytesWritten + n > kRotateBytes && !rotate(&error)) {
        writeFailed(error, chunk);
        return false;
    }
    const qint64 written = writeFully(m_fd, chunk, &error);
    if (written < n) {
        qint64 kept = rollBackToLineEnd(m_fd, chunk, written);
        if (kept < 0) {
            // Half a line stays at the end of this file: the rest goes to a new one.
            kept = QByteArrayView(chunk).first(written).lastIndexOf('\n') + 1;
            closeFile();
        }
        m_bytesWritten += kept;
        writeFailed(error, chunk.mid(kept));
        return false;
    }
    m_bytesWritten += n;
    if (m_failureEpisode) {
        QMutexLocker lock(&m_mutex);
        m_lines.setWriteFailing(false);
    }
    m_failureEpisode = false;
    m_retryDelay = kFirstRetryDelay;
    // The chunk is on disk: a failed rotation must not write it a second time.
    if (m_bytesWritten >= kRotateBytes && !rotate(&error)) {
        writeFailed(error, {});
        return false;
    }
    return true;
}

void DesktopLogFileSink::writeFailed(const QString &error, const QByteArray &rest)
{
    // Reported once per episode: the report itself enters the buffer and
    // would otherwise grow with every retry.
    if (!m_failureEpisode) {
        m_failureEpisode = true;
        Log::warning({}, u"DesktopLogFileSink write failed: "_s + error);
    }
    {
        QMutexLocker lock(&m_mutex);
        m_lines.setWriteFailing(true);
        if (!rest.isEmpty())
            m_lines.requeue(rest);
    }
    const std::chrono::milliseconds delay = m_retryDelay;
    m_retryDelay = std::min(m_retryDelay * 2, kMaxRetryDelay);
    QMetaObject::invokeMethod(
        this, [this, delay] { armRetry(delay); }, Qt::QueuedConnection);
}

bool DesktopLogFileSink::openNewLogFile(QString *error)
{
    QString folder = logDirectory();
    if (folder.isEmpty()) {
        *error = u"DesktopLogFileSink log directory unavailable"_s;
        return false;
    }
    // The folder may have been removed under us.
    if (!makePrivateFolder(folder, error))
        return false;
    const QString stamp = FormatDesktopLogTime::fileNameStamp();
    const QString base = folder + u'/' + filePrefix() + stamp;
    int fd = -1;
    QString path;
    for (int counter = 0;; ++counter) {
        path = counter == 0 ? QString(base + u".log"_s) : QString(base + u'_' + QString::number(counter) + u".log"_s);
        // Exclusive creation: two engines never end up in one file.
        fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC,
                    S_IRUSR | S_IWUSR);
        if (fd >= 0)
            break;
        if (errno != EEXIST) {
            *error = u"cannot open "_s + path + u": "_s + errnoText(errno);
            return false;
        }
    }
    DesktopLogFileLock::holdShared(fd);
    const QByteArray header = QString(kSessionHeaderStart + stamp + u" ("_s + kBuildKind + u") ---\n"_s).toUtf8();
    if (writeFully(fd, header, error) < header.size()) {
        // No file is left with half a header, nor one per retry on a full disk.
        ::close(fd);
        ::unlink(QFile::encodeName(path).constData());
        return false;
    }
    m_fd = fd;
    m_bytesWritten = header.size();
    QMutexLocker lock(&m_mutex);
    m_currentFilePath = path;
    m_fileOpen = true;
    return true;
}

bool DesktopLogFileSink::rotate(QString *error)
{
    closeFile();
    if (!openNewLogFile(error))
        return false;
    {
        QMutexLocker lock(&m_mutex);
        m_lines.drainPending();
    }
    return enforceDirSizeLimit(error);
}

bool DesktopLogFileSink::enforceDirSizeLimit(QString *error)
{
    const DesktopLogFileListing listing = scanLogFiles(logRootDirectories());
    if (!listing.ok()) {
        *error = listing.error;
        return false;
    }
    qint64 total = 0;
    for (const DesktopLogFileInfo &info : listing.files)
        total += info.size;
    if (total <= kFolderLimitBytes)
        return true;
    const QString current = currentFilePath();
    for (const DesktopLogFileInfo &info : listing.files) {
        if (total <= kFolderLimitBytes)
            break;
        // Our own file and those another engine is still writing stay.
        if (info.file == current)
            continue;
        if (DesktopLogFileLock::removeUnlessHeld(info.file))
            total -= info.size;
    }
    return true;
}

bool DesktopLogFileSink::fileVanished() const
{
    struct stat st { };
    return ::fstat(m_fd, &st) == 0 && st.st_nlink == 0;
}

void DesktopLogFileSink::closeFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    QMutexLocker lock(&m_mutex);
    m_fileOpen = false;
    m_currentFilePath.clear();
}

void DesktopLogFileSink::closeSinkOnWriter()
{
    QByteArray rest;
    {
        QMutexLocker lock(&m_mutex);
        if (m_fd >= 0)
            rest = m_lines.take();
        m_initialized = false;
        m_fileOpen = false;
        m_currentFilePath.clear();
        m_lines.clearPending();
        m_lines.setWriteFailing(false);
        m_writeQueued = false;
    }
    if (m_fd >= 0 && !rest.isEmpty()) {
        QString ignored;
        const qint64 written = writeFully(m_fd, rest, &ignored);
        if (written < rest.size())
            rollBackToLineEnd(m_fd, rest, written);
    }
    closeFile();
    m_bytesWritten = 0;
    m_failureEpisode = false;
    m_retryDelay = kFirstRetryDelay;
}

QCoro::Task<> initDesktopLogFileSink(QString filePrefix)
{
    const std::shared_ptr<DesktopLogFileSink> sink = DesktopLogFileSink::instance();
    co_await sink->init(filePrefix);
    sink->installDebugPrintBridge();
    sink->installLifecycleFlush();
}

} // namespace nolk
