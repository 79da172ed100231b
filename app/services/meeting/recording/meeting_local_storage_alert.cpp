/*
 * Finds the free space of the disk that holds the application support folder and sorts it into an
 * alert class. The measuring runs on a worker thread, and the awaiting coroutine classifies the
 * result; a probe set by a test replaces the measuring but not the classification. A failed
 * measurement travels as an empty optional and ends as unknown, so it is not mistaken for a full
 * disk.
 */
#include "app/services/meeting/recording/meeting_local_storage_alert.h"

#include "runtime/log/log.h"
#include "runtime/paths/standard_paths.h"
#include "runtime/testing/test_hooks.h"

#include <QtConcurrent/QtConcurrentRun>
#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QFuture>
#include <QtCore/QStorageInfo>

#include <qcoro/qcorofuture.h>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

constexpr auto kLocalStorageAlertTag = u"DISK";

MeetingFreeDiskProbe &meetingFreeDiskProbeOverride()
{
    // Allocated and never deleted, so the reference stays valid even while other static objects
    // are destroyed at exit.
    static MeetingFreeDiskProbe *const probe = new MeetingFreeDiskProbe;
    return *probe;
}

std::optional<qint64> measureMeetingFreeDiskBytes(const QString &path)
{
    // A folder not made yet lands on the disk of its nearest existing parent.
    QFileInfo folder(QDir::cleanPath(path));
    // If only /data exists, /data/a/b is tried as /data/a and then /data. The last two conditions
    // end the climb at the top, even if the root itself does not exist.
    while (!folder.exists() && !folder.isRoot() && folder.absoluteFilePath() != folder.absolutePath())
        folder.setFile(folder.absolutePath());
    QStorageInfo storage(folder.absoluteFilePath());
    storage.refresh();
    if (!storage.isValid() || !storage.isReady())
        return std::nullopt;
    const qint64 available = storage.bytesAvailable();
    if (available < 0)
        return std::nullopt;
    return available;
}

} // namespace

QString meetingLocalStorageAlertName(MeetingLocalStorageAlert alert)
{
    switch (alert) {
    case MeetingLocalStorageAlert::none: return u"none"_s;
    case MeetingLocalStorageAlert::warning: return u"warning"_s;
    case MeetingLocalStorageAlert::exhausted: return u"exhausted"_s;
    case MeetingLocalStorageAlert::unknown: return u"unknown"_s;
    }
    // Catches a value that no case names.
    return u"unknown"_s;
}

MeetingLocalStorageAlert classifyMeetingFreeDiskBytes(std::optional<qint64> freeBytes)
{
    if (!freeBytes)
        return MeetingLocalStorageAlert::unknown;
    // The graver limit is tested first, and a value equal to a limit falls into its class.
    if (*freeBytes <= kMeetingStorageExhaustedBytes)
        return MeetingLocalStorageAlert::exhausted;
    if (*freeBytes <= kMeetingStorageWarningBytes)
        return MeetingLocalStorageAlert::warning;
    return MeetingLocalStorageAlert::none;
}

QCoro::Task<std::optional<qint64>> probeFreeDiskBytes(QString path)
{
    // An override answers at once on the calling thread, and an empty answer from it is not
    // logged.
    const MeetingFreeDiskProbe probe = meetingFreeDiskProbeOverride();
    if (probe)
        co_return probe(path);
    QFuture<std::optional<qint64>> measuring = QtConcurrent::run(&measureMeetingFreeDiskBytes, path);
    const std::optional<qint64> freeBytes = co_await measuring;
    if (!freeBytes)
        Log::warning(kLocalStorageAlertTag, u"probeFreeDiskBytes failed: no free space for "_s + path);
    co_return freeBytes;
}

QCoro::Task<MeetingLocalStorageAlert> probeMeetingLocalStorageAlert()
{
    QCoro::Task<std::optional<qint64>> measuring = probeFreeDiskBytes(StandardPaths::applicationSupport());
    const std::optional<qint64> freeBytes = co_await std::move(measuring);
    co_return classifyMeetingFreeDiskBytes(freeBytes);
}

void setMeetingFreeDiskProbeForTesting(MeetingFreeDiskProbe probe)
{
    static bool pending = false;
    meetingFreeDiskProbeOverride() = std::move(probe);
    TestHooks::onResetOnce(pending, [] { meetingFreeDiskProbeOverride() = {}; });
}

} // namespace nolk
