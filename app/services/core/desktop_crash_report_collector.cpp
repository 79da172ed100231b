#include "app/services/core/desktop_crash_report_collector.h"

#include "runtime/paths/standard_paths.h"

#include <QtConcurrent/QtConcurrentRun>
#include <QtCore/QFile>

#include <qcoro/qcorofuture.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

void collectFromDirectory(const QString &directory, QStringList &out)
{
    DIR *dir = ::opendir(QFile::encodeName(directory).constData());
    if (!dir)
        return;
    // A failing listing keeps what it found before the failure.
    while (const dirent *entry = ::readdir(dir)) {
        if (entry->d_name[0] == '.')
            continue;
        struct stat st { };
        if (::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
            continue;
        const QString name = QFile::decodeName(entry->d_name);
        if (!DesktopCrashReportCollector::isMacOSCrashReport(name))
            continue;
        const QString path = directory + u'/' + name;
        if (!out.contains(path))
            out.append(path);
    }
    ::closedir(dir);
}

} // namespace

QString DesktopCrashReportCollector::crashReportDirectory()
{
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
    const QString lower = fileName.toLower();
    if (!lower.endsWith(u".ips"_s) && !lower.endsWith(u".crash"_s))
        return false;
    return fileName.startsWith(u"Nolk-overseas-"_s) || fileName.startsWith(u"Nolk-"_s);
}

} // namespace nolk
