/*
 * Builds a one-line summary of the process's health and logs it at start and on every timer tick.
 * The line joins the process id, memory and descriptor figures read from /proc, and values asked
 * of registered provider functions. The providers live in one process-wide state that start()
 * empties, so they have to be merged after it. Nothing here locks that state, so the calls belong
 * on one thread.
 */
#include "app/services/core/desktop_runtime_diagnostics.h"

#include "runtime/clock/timer.h"
#include "runtime/log/log.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QPointer>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <memory>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

constexpr QStringView kRuntimeDiagTag = u"RuntimeDiag";

struct DiagnosticsState {
    // Swapped whole on every change, so a snapshot walks the list it started with.
    std::shared_ptr<const DesktopRuntimeDiagnostics::ProviderList> providers
        = std::make_shared<const DesktopRuntimeDiagnostics::ProviderList>();
    // Becomes null by itself when the application object, the timer's parent, deletes the timer.
    QPointer<Timer> timer;
};

DiagnosticsState &state()
{
    static DiagnosticsState s;
    return s;
}

// failed is only ever set to true, so the caller must start it at false. An empty function counts
// as an invalid value, and catching everything keeps one throwing provider from costing the whole
// line.
QString providerValue(const DesktopRuntimeDiagnostics::ValueProvider &provider, bool *failed)
{
    try {
        const QVariant value = provider ? provider() : QVariant();
        if (!value.isValid() || value.isNull())
            return u"null"_s;
        return value.toString();
    } catch (...) {
        *failed = true;
        return {};
    }
}

} // namespace

void DesktopRuntimeDiagnostics::start()
{
    DiagnosticsState &s = state();
    s.providers = std::make_shared<const ProviderList>();
    // Deleting the old timer also ends its connection, so a repeated start() does not log twice
    // per interval; on the first call the pointer is null and nothing happens.
    delete s.timer.data();
    // A fresh timer picks up the clock in force now.
    s.timer = new Timer(QCoreApplication::instance());
    QObject::connect(s.timer.data(), &Timer::timeout, s.timer.data(), [] { logSnapshot(); });
    s.timer->start(kInterval);
    logSnapshot();
}

void DesktopRuntimeDiagnostics::logSnapshot()
{
    logSnapshot(u"periodic"_s);
}

void DesktopRuntimeDiagnostics::logSnapshot(const QString &reason)
{
    Log::info(kRuntimeDiagTag, snapshotLine(reason));
}

QString DesktopRuntimeDiagnostics::snapshotLine(const QString &reason)
{
    QString line = u"reason="_s + reason + u" pid="_s + QString::number(QCoreApplication::applicationPid()) + u" rss="_s
        + formatResidentMegabytes(residentSetBytes()) + u" fd="_s + openFdCountLabel();
    const std::shared_ptr<const ProviderList> providers = state().providers;
    for (const auto &[key, provider] : *providers) {
        bool failed = false;
        const QString value = providerValue(provider, &failed);
        // A provider "segments" returning 12 adds " segments=12"; one that throws adds "
        // segments=err".
        line += u' ' + key + (failed ? u"=err"_s : u'=' + value);
    }
    return line;
}

QString DesktopRuntimeDiagnostics::formatResidentMegabytes(qint64 bytes)
{
    // For example, 1572864 bytes read "1.5MB".
    return QString::number(double(bytes) / 1048576.0, 'f', 1) + u"MB"_s;
}

qint64 DesktopRuntimeDiagnostics::residentSetBytes()
{
    // statm's second field is the resident size in pages.
    const int fd = ::open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    char text[128] = {};
    // One byte less than the buffer is read, so the zero at its end still terminates the text for
    // sscanf.
    const ssize_t n = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (n <= 0)
        return 0;
    long long size = 0;
    long long resident = 0;
    // Any failure yields 0, which the snapshot line shows as "0.0MB".
    if (std::sscanf(text, "%lld %lld", &size, &resident) != 2)
        return 0;
    // With 4096-byte pages, 25600 resident pages give 104857600 bytes, shown as "100.0MB".
    return qint64(resident) * ::sysconf(_SC_PAGESIZE);
}

QString DesktopRuntimeDiagnostics::openFdCountLabel()
{
    DIR *dir = ::opendir("/proc/self/fd");
    if (!dir)
        return u"err"_s;
    // The descriptor opendir() holds is listed too, so the figure is one higher than without this
    // call.
    int count = 0;
    while (const dirent *entry = ::readdir(dir)) {
        const bool dotEntry
            = entry->d_name[0] == '.' && (entry->d_name[1] == 0 || (entry->d_name[1] == '.' && entry->d_name[2] == 0));
        if (!dotEntry)
            ++count;
    }
    ::closedir(dir);
    return QString::number(count);
}

void DesktopRuntimeDiagnostics::mergeContextProviders(const ProviderList &providers)
{
    DiagnosticsState &s = state();
    auto merged = std::make_shared<ProviderList>(*s.providers);
    for (const auto &[key, provider] : providers) {
        // A plain reference for the lambda to capture, since structured bindings cannot be
        // captured before C++20.
        const auto &name = key;
        // The search runs over the merged list, so a key given twice in providers ends up once,
        // with its later function.
        auto it = std::find_if(merged->begin(), merged->end(), [&](const auto &entry) { return entry.first == name; });
        if (it != merged->end())
            it->second = provider;
        else
            merged->emplace_back(key, provider);
    }
    s.providers = std::move(merged);
}

void DesktopRuntimeDiagnostics::removeContextProviders()
{
    // Keys are matched exactly: a record page key that is not listed here stays registered until
    // the next start().
    static const QStringList kRecordPageKeys {u"meetingPhase"_s, u"segments"_s, u"interpretBlocks"_s, u"uiCoalesce"_s};
    DiagnosticsState &s = state();
    auto kept = std::make_shared<ProviderList>();
    for (const auto &entry : *s.providers) {
        if (!kRecordPageKeys.contains(entry.first))
            kept->push_back(entry);
    }
    s.providers = std::move(kept);
}

} // namespace nolk
