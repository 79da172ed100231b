/*
 * Finds crash reports by file name alone, without opening them. The asynchronous call hands the
 * blocking scan to a thread pool thread; the scan asks for the crash-report folder, walks it, and
 * lets the name test decide which entries join the list. Nothing is kept between calls, so each
 * call reads the disk again.
 */
#include "app/services/core/desktop_crash_report_collector.h"

#include "app/services/core/desktop_log_file_listing.h"
#include "runtime/paths/standard_paths.h"

#include <QtConcurrent/QtConcurrentRun>
#include <QtCore/QFile>

#include <qcoro/qcorofuture.h>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

void collectFromDirectory(const QString &directory, QStringList &out)
{
    // A failing listing keeps what it found before the failure.
    forEachRegularFile(directory, [&](int, const char *entry, const struct stat &) {
        const QString name = QFile::decodeName(entry);
        if (!DesktopCrashReportCollector::isMacOSCrashReport(name))
            return;
        const QString path = directory + u'/' + name;
        // A folder given twice adds its files once, at their first position.
        if (!out.contains(path))
            out.append(path);
    });
}

} // namespace

QString DesktopCrashReportCollector::crashReportDirectory()
{
    // An empty data folder must stay empty here: joined with the suffix it would become
    // "/crash_reports" at the file system root.
    const QString support = StandardPaths::applicationSupport();
    return support.isEmpty() ? QString() : support + u"/crash_reports"_s;
}

QCoro::Task<QStringList> DesktopCrashReportCollector::collectCandidateFiles()
{
    // Built apart: a coroutine frame over a closure warns in a unity batch.
    QFuture<QStringList> scan = QtConcurrent::run([] { return scanCandidateFiles(); });
    co_return co_await std::move(scan);
}

QStringList DesktopCrashReportCollector::scanCandidateFiles()
{
    const QString directory = crashReportDirectory();
    return directory.isEmpty() ? QStringList() : scanCandidateFiles({directory});
}

QStringList DesktopCrashReportCollector::scanCandidateFiles(const QStringList &directories)
{
    QStringList found;
    for (const QString &directory : directories)
        collectFromDirectory(directory, found);
    return found;
}

bool DesktopCrashReportCollector::isMacOSCrashReport(const QString &fileName)
{
    // Lower case serves the extension only: "Nolk-a.CRASH" passes, "nolk-a.crash" fails on its
    // prefix.
    const QString lower = fileName.toLower();
    if (!lower.endsWith(u".ips"_s) && !lower.endsWith(u".crash"_s))
        return false;
    return fileName.startsWith(u"Nolk-overseas-"_s) || fileName.startsWith(u"Nolk-"_s);
}

} // namespace nolk
