#pragma once

#include "app/services/core/desktop_log_file_listing.h"
#include "app/services/core/desktop_log_line_buffer.h"

#include <QtCore/QByteArray>
#include <QtCore/QMutex>
#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

class QThread;
template<typename T>
class QFuture;

namespace nolk {

class ApplicationLifecycle;
class LogSink;
class Timer;

// The engine's rotating log file. Every line of the log facade reaches it
// through the debug print bridge; the calling thread only stamps and queues
// the line, a writer thread of its own does every file operation.
class DesktopLogFileSink final : public QObject, public std::enable_shared_from_this<DesktopLogFileSink> {
    Q_OBJECT
    struct PassKey { };

public:
    static constexpr qint64 kRotateBytes = 1048576;
    static constexpr qint64 kFolderLimitBytes = 31457280;
    static constexpr qint64 kFlushChars = 24576;
    static constexpr int kFlushLines = 32;
    static constexpr std::chrono::milliseconds kFlushDelay {200};
    static constexpr int kMaxPendingLines = DesktopLogLineBuffer::kMaxPendingLines;
    // While the file cannot be written the buffer keeps at most this much.
    static constexpr qsizetype kMaxBufferedBytes = DesktopLogLineBuffer::kMaxBufferedBytes;
    // A longer line (stamp and line feed included) is replaced by a note: the
    // bound above would drop it at once, and the lines waiting with it.
    static constexpr qsizetype kMaxLineBytes = DesktopLogLineBuffer::kKeptAfterOverflow;
    static constexpr std::chrono::milliseconds kFirstRetryDelay {1000};
    static constexpr std::chrono::milliseconds kMaxRetryDelay {60000};

    explicit DesktopLogFileSink(PassKey);
    ~DesktopLogFileSink() override;

    static std::shared_ptr<DesktopLogFileSink> create();
    // The engine's sink, created on first use (on the engine's thread).
    static std::shared_ptr<DesktopLogFileSink> instance();
    // Ends the engine's sink, if one was made: it leaves the log facade and
    // its writer stops. The next instance() makes a new one.
    static void resetForTesting();

    static QString defaultFilePrefix();
    static QString meetingWindowFilePrefix(const QString &windowId);
    static QString logFolderName();

    // Opens a log file and trims the folder. Returns at once when a file is
    // already open; a non-empty prefix replaces the current one. Never fails:
    // a failure is logged and the sink keeps the lines for the next flush().
    [[nodiscard]] QCoro::Task<> init(QString filePrefix = {});
    // Queues one message as one line, its line breaks written as "\n" and
    // "\r"; an empty message is dropped.
    void appendLine(const QString &line);
    // Every line queued before the call is on disk afterwards, unless no file
    // could be opened or the write failed.
    [[nodiscard]] QCoro::Task<> flush();
    // Ends the current file and starts a new one under the same prefix.
    [[nodiscard]] QCoro::Task<> restartSessionAfterClear();
    // Waits for the writes already handed to the writer; starts none.
    [[nodiscard]] QCoro::Task<> settle();

    // Registers the sink with the log facade; a second call does nothing.
    void installDebugPrintBridge();
    // Flushes when the engine is hidden or paused, and at quit (detached);
    // only the first call has an effect.
    void installLifecycleFlush();
    void installLifecycleFlush(ApplicationLifecycle &lifecycle);

    QString filePrefix() const;
    QString currentFilePath() const;
    bool isInitialized() const;

    // The folders holding "talker_logs": the documents folder alone.
    static QStringList logRootDirectories();
    // Every log file of the roots, oldest first (any thread; blocking).
    static DesktopLogFileListing scanLogFiles(const QStringList &roots);
    [[nodiscard]] static QCoro::Task<DesktopLogFileListing> listAllLogFiles();

private:
    class Bridge;

    void enqueue(const QString &message, qint64 timeMs);
    void flushBlocking();
    void stopWriter();
    bool writerRunning() const;
    void armFlushTimer();
    void onFlushTimer();
    void armRetry(std::chrono::milliseconds delay);
    // Starts a write on the writer thread; an explicit one ignores the back-off.
    QFuture<void> requestWrite(bool explicitFlush);
    QFuture<void> submit(std::function<void()> job);

    // Under m_mutex.
    bool claimWriteLocked();

    // Writer thread only.
    void initOnWriter();
    void writeLoop(bool explicitFlush);
    bool writeChunk(QByteArray chunk);
    void writeFailed(const QString &error, const QByteArray &rest);
    bool openNewLogFile(QString *error);
    bool rotate(QString *error);
    bool enforceDirSizeLimit(QString *error);
    void closeFile();
    void closeSinkOnWriter();
    bool fileVanished() const;
    QString logDirectory();

    mutable QMutex m_mutex;
    QString m_filePrefix;
    DesktopLogLineBuffer m_lines;
    bool m_initialized = false;
    bool m_fileOpen = false;
    QString m_currentFilePath;
    bool m_flushArmed = false;
    bool m_writeQueued = false;
    bool m_retryGate = false;

    int m_fd = -1;
    qint64 m_bytesWritten = 0;
    QString m_cachedLogDirectory;
    bool m_failureEpisode = false;
    std::chrono::milliseconds m_retryDelay = kFirstRetryDelay;

    std::unique_ptr<Timer> m_flushTimer;
    std::shared_ptr<Bridge> m_bridge;
    bool m_bridgeInstalled = false;
    bool m_lifecycleFlushInstalled = false;
    std::unique_ptr<QThread> m_thread;
    QObject *m_worker = nullptr;
};

// Starts the engine's sink: opens its file, bridges the log facade to it and
// flushes on lifecycle changes. Needs the application object.
[[nodiscard]] QCoro::Task<> initDesktopLogFileSink(QString filePrefix = {});

} // namespace nolk
