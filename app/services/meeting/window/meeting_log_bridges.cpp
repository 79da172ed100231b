/*
 * Carries log lines from other windows and processes to this console by way of shared files. On
 * the writing side a sink added to the log facade stamps each record and appends it to a file. On
 * the reading side a forwarder polls the file's length, cuts the new bytes into lines and prints
 * them with a prefix. One bridge knows its path at once and keeps older content; the other waits
 * for the app-group folder and empties its file first. Writer and reader share only the file, so
 * the reader learns of a rotation or emptying from a length that has dropped. Appending does
 * nothing until the matching installWriter has finished its setup.
 */
#include "app/services/meeting/window/meeting_log_bridges.h"

#include "app/services/core/format_desktop_log_time.h"
#include "app/services/meeting/window/meeting_app_group_files.h"
#include "runtime/async/spawn.h"
#include "runtime/clock/timer.h"
#include "runtime/log/log.h"
#include "runtime/paths/standard_paths.h"
#include "runtime/testing/test_hooks.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QStringDecoder>

#include <cstdio>
#include <memory>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace nolk {
inline namespace meeting_log_bridges_internal {

constexpr QStringView kSubWindowLogTag = u"MeetingSubWin";
constexpr QStringView kSubprocessLogTag = u"MeetingSub";

// Allocated once and never destroyed, so it can still be used while other statics are torn down at
// exit. An empty function means that no test listens.
MeetingForwardedLinePrinter &forwardedLinePrinter()
{
    static MeetingForwardedLinePrinter *const printer = new MeetingForwardedLinePrinter;
    return *printer;
}

void printForwardedLine(const QString &line)
{
    if (const MeetingForwardedLinePrinter &printer = forwardedLinePrinter()) {
        printer(line);
        return;
    }
    // The plain console, not the log facade: forwarded lines stay out of the main window's own log file.
    const QByteArray bytes = line.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
}

// The lines carry what was said in a meeting: the files are the user's alone.
constexpr QFileDevice::Permissions kOwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

// One synchronous append of a stamped line; errors are swallowed.
void appendStampedLine(const QString &path, const QString &line, qint64 rotateBytes)
{
    // An empty line gets no stamp and becomes a bare newline, which the forwarder skips.
    QString stamped = line.isEmpty() ? QString() : FormatDesktopLogTime::stampLogLine(line);
    if (!stamped.endsWith(u'\n'))
        stamped += u'\n';
    // Checked before the append, so the file may pass the limit by one line: with a limit of
    // 4194304, a file of 4194303 bytes still takes a line, and the next call rotates it. A limit
    // of 0 turns rotation off.
    if (rotateBytes > 0 && QFileInfo(path).size() >= rotateBytes) {
        // The forwarder sees a shorter file and starts again from its start.
        const QString kept = path + u".1"_s;
        // QFile::rename refuses an existing target, so the older copy has to go first. Only one
        // old file is kept.
        QFile::remove(kept);
        QFile::rename(path, kept);
    }
    // Opened by path for each line: after a rotation by another writer, the next line goes to the
    // new file and not to the renamed one. The permissions apply only when the open creates the
    // file, which is why the installers set them on an existing one.
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append, kOwnerOnly))
        return;
    file.write(stamped.toUtf8());
    file.flush();
}

// The log facade's output into a shared file.
class MeetingSharedLogSink final : public LogSink {
public:
    explicit MeetingSharedLogSink(std::function<void(const QString &line)> append)
        : m_append(std::move(append))
    {
    }
    // The append function must not log through the facade itself, or its line would come back
    // here.
    void write(const LogRecord &record) override { m_append(u"["_s + record.tag + u"] "_s + record.message); }

private:
    std::function<void(const QString &line)> m_append;
};

// The append functions read installed and path; the sink is kept so that the very same object can
// be removed from the log again.
struct MeetingLogWriterState {
    bool installed = false;
    QString path;
    std::shared_ptr<LogSink> sink;
};

// Never destroyed, like the printer above, since lines may still be logged during exit.
MeetingLogWriterState &subWindowWriter()
{
    static MeetingLogWriterState *const state = new MeetingLogWriterState;
    return *state;
}

MeetingLogWriterState &subprocessWriter()
{
    static MeetingLogWriterState *const state = new MeetingLogWriterState;
    return *state;
}

// Both arguments are kept by reference and must be statics. The sink leaves the log before the
// state is cleared, because clearing drops the handle needed to remove it.
void resetMeetingLogWriterOnTestEnd(MeetingLogWriterState &state, bool &pending)
{
    TestHooks::onResetOnce(pending, [&state] {
        if (state.sink)
            Log::removeSink(state.sink);
        state = {};
    });
}

// Tails one shared file from the moment it starts.
class MeetingLogForwarder final {
public:
    MeetingLogForwarder(QString prefix, std::function<QCoro::Task<QString>()> resolvePath)
        : m_prefix(std::move(prefix))
        , m_resolvePath(std::move(resolvePath))
    {
    }

    void start(std::shared_ptr<MeetingLogForwarder> self)
    {
        m_timer = std::make_unique<Timer>();
        m_timer->setInterval(200ms);
        // The forwarder owns the timer, so the timer's callback holds it weakly; a strong pointer
        // would form a cycle and keep both alive after the slot is reset.
        QObject::connect(m_timer.get(), &Timer::timeout, m_timer.get(), [weak = std::weak_ptr(self)] {
            if (const std::shared_ptr<MeetingLogForwarder> forwarder = weak.lock())
                forwarder->tick();
        });
        m_timer->start();
        // Moves self away, so it has to come after the weak copy above. Only this first attempt
        // skips what the file already holds; a path found by a later tick is read from its start.
        spawn(kSubWindowLogTag, u"resolve the shared log"_s, resolve(std::move(self), true));
    }

    // Reads what was appended since the last step; every failure is swallowed.
    void pump()
    {
        if (m_path.isEmpty() || !QFile::exists(m_path))
            return;
        const qint64 length = QFileInfo(m_path).size();
        // A shorter file has been rotated or emptied. Offset, remainder and decoder state all
        // belong to the old content and are reset together: with an offset of 900 and a length of
        // 120, reading restarts at 0.
        if (length < m_offset) {
            m_offset = 0;
            m_remainder.clear();
            m_decoder = QStringDecoder(QStringDecoder::Utf8);
        }
        if (length == m_offset)
            return;
        QFile file(m_path);
        if (!file.open(QIODevice::ReadOnly) || !file.seek(m_offset))
            return;
        const QByteArray bytes = file.read(length - m_offset);
        // Advances by what was really read, so a short read is continued at the next tick.
        m_offset += bytes.size();
        m_remainder += m_decoder.decode(bytes);
        QStringList lines = m_remainder.split(u'\n');
        // The piece after the last newline is an unfinished line and waits for the next read:
        // "a\nb\nc" prints a and b and keeps c, while text ending in a newline keeps an empty
        // string.
        m_remainder = lines.takeLast();
        for (const QString &line : std::as_const(lines)) {
            if (!line.isEmpty())
                printForwardedLine(m_prefix + line);
        }
    }

private:
    // Static, with the shared pointer as a parameter: the coroutine frame then keeps the forwarder
    // alive while the path is awaited, even if its slot is reset meanwhile.
    static QCoro::Task<> resolve(std::shared_ptr<MeetingLogForwarder> self, bool skipExisting)
    {
        // Stops tick() from starting another lookup every 200 ms while this one waits.
        self->m_resolving = true;
        const QString path = co_await self->m_resolvePath();
        self->m_resolving = false;
        // An empty path leaves the forwarder unresolved, and the next tick tries again. A path
        // already set is kept, since the offset counts within that file.
        if (path.isEmpty() || !self->m_path.isEmpty())
            co_return;
        self->m_path = path;
        // Only lines written from now on are forwarded.
        if (skipExisting && QFile::exists(path))
            self->m_offset = QFileInfo(path).size();
    }

    void tick()
    {
        if (m_path.isEmpty()) {
            if (!m_resolving)
                spawn(kSubWindowLogTag, u"resolve the shared log"_s, resolve(selfForResolve(), false));
            return;
        }
        pump();
    }

    std::shared_ptr<MeetingLogForwarder> selfForResolve();

    QString m_prefix;
    std::function<QCoro::Task<QString>()> m_resolvePath;
    std::unique_ptr<Timer> m_timer;
    QString m_path;
    // Counted in bytes of the file, not in decoded characters.
    qint64 m_offset = 0;
    QString m_remainder;
    // Keeps a character cut by a read boundary for the next read.
    QStringDecoder m_decoder {QStringDecoder::Utf8};
    bool m_resolving = false;

public:
    // Must be set before the timer can fire: tick() hands the locked pointer to resolve(), which
    // uses it unchecked.
    std::weak_ptr<MeetingLogForwarder> weakSelf;
};

std::shared_ptr<MeetingLogForwarder> MeetingLogForwarder::selfForResolve()
{
    return weakSelf.lock();
}

std::shared_ptr<MeetingLogForwarder> &subWindowForwarder()
{
    static std::shared_ptr<MeetingLogForwarder> *const forwarder = new std::shared_ptr<MeetingLogForwarder>;
    return *forwarder;
}

std::shared_ptr<MeetingLogForwarder> &subprocessForwarder()
{
    static std::shared_ptr<MeetingLogForwarder> *const forwarder = new std::shared_ptr<MeetingLogForwarder>;
    return *forwarder;
}

// Does nothing while the slot is filled, so repeated starts do not print lines twice. The reset
// action keeps a reference to the slot, which must therefore be a static.
void startMeetingLogForwarder(std::shared_ptr<MeetingLogForwarder> &slot, bool &resetPending, QString prefix,
                              std::function<QCoro::Task<QString>()> resolvePath)
{
    if (slot)
        return;
    TestHooks::onResetOnce(resetPending, [&slot] { slot.reset(); });
    slot = std::make_shared<MeetingLogForwarder>(std::move(prefix), std::move(resolvePath));
    slot->weakSelf = slot;
    slot->start(slot);
}

QCoro::Task<QString> subWindowLogPath()
{
    co_return MeetingSubWindowLogBridge::filePath();
}

// An empty string stands for a folder not known yet and makes the forwarder ask again.
QCoro::Task<QString> subprocessLogPath()
{
    const std::optional<QString> folder = co_await meetingAppGroupFolder();
    co_return folder ? *folder + u'/' + MeetingSubprocessLogBridge::kFileName.toString() : QString();
}

} // namespace meeting_log_bridges_internal

void setMeetingForwardedLinePrinterForTesting(MeetingForwardedLinePrinter printer)
{
    forwardedLinePrinter() = std::move(printer);
    TestHooks::onReset([] { forwardedLinePrinter() = {}; });
}

QString MeetingSubWindowLogBridge::filePath()
{
    return StandardPaths::applicationSupport() + u'/' + kFileName.toString();
}

// The state is filled in before the sink is added, because appendSharedLine() drops lines until
// installed and path are set. The closing info line is thus the first that can reach the file
// through this sink.
void MeetingSubWindowLogBridge::installWriter(const QString &windowId)
{
    MeetingLogWriterState &state = subWindowWriter();
    if (state.installed)
        return;
    static bool resetPending = false;
    resetMeetingLogWriterOnTestEnd(state, resetPending);
    state.path = filePath();
    QDir().mkpath(QFileInfo(state.path).absolutePath());
    // A file an older run left readable to others is made private.
    if (QFile::exists(state.path))
        QFile::setPermissions(state.path, kOwnerOnly);
    state.installed = true;
    // Chained: the engine's own log and console still get every line.
    state.sink = std::make_shared<MeetingSharedLogSink>(&MeetingSubWindowLogBridge::appendSharedLine);
    Log::addSink(state.sink);
    Log::info(kSubWindowLogTag,
              u"writer installed windowId="_s + windowId + u" pid="_s
                  + QString::number(QCoreApplication::applicationPid()));
}

void MeetingSubWindowLogBridge::appendSharedLine(const QString &line)
{
    const MeetingLogWriterState &state = subWindowWriter();
    if (line.isEmpty() || !state.installed || state.path.isEmpty())
        return;
    appendStampedLine(state.path, line, kRotateBytes);
}

void MeetingSubWindowLogBridge::startForwardingToConsole()
{
    static bool resetPending = false;
    startMeetingLogForwarder(subWindowForwarder(), resetPending, kConsolePrefix.toString(), &subWindowLogPath);
}

QCoro::Task<> MeetingSubprocessLogBridge::installWriter()
{
    if (subprocessWriter().installed)
        co_return;
    const std::optional<QString> folder = co_await meetingAppGroupFolder();
    if (!folder)
        co_return;
    MeetingLogWriterState &state = subprocessWriter();
    // Checked again because another call may have finished the installation while this one waited
    // for the folder; going on would empty the file and add a second sink.
    if (state.installed)
        co_return;
    static bool resetPending = false;
    resetMeetingLogWriterOnTestEnd(state, resetPending);
    state.path = *folder + u'/' + kFileName.toString();
    QDir().mkpath(*folder);
    QFile emptied(state.path);
    // A failed open is passed over: the writer is installed all the same, and each append tries to
    // open the file anew.
    if (emptied.open(QIODevice::WriteOnly | QIODevice::Truncate, kOwnerOnly)) {
        // A file an older run left readable to others is made private too.
        emptied.setPermissions(kOwnerOnly);
        emptied.close();
    }
    state.installed = true;
    state.sink = std::make_shared<MeetingSharedLogSink>(&MeetingSubprocessLogBridge::appendLine);
    Log::addSink(state.sink);
    Log::info(kSubprocessLogTag, u"writer installed pid="_s + QString::number(QCoreApplication::applicationPid()));
}

// Unlike appendSharedLine() this lets an empty line through, as a bare newline. The size limit is
// the one of the window log.
void MeetingSubprocessLogBridge::appendLine(const QString &line)
{
    const MeetingLogWriterState &state = subprocessWriter();
    if (!state.installed || state.path.isEmpty())
        return;
    appendStampedLine(state.path, line, MeetingSubWindowLogBridge::kRotateBytes);
}

void MeetingSubprocessLogBridge::startForwardingToConsole()
{
    static bool resetPending = false;
    startMeetingLogForwarder(subprocessForwarder(), resetPending, kConsolePrefix.toString(), &subprocessLogPath);
}

} // namespace nolk
