/*
 * Packs recent logs, meeting diagnostics and crash reports into a zip and saves it where the user
 * chooses. exportRecentDays does the work in order: gather candidates, filter them by age, write
 * the archive into the private temp folder, ask for a destination, copy it there.
 * exportFromOverlay wraps it and turns the result into a toast. File scanning, zipping and copying
 * run on worker threads, and each step passes its result on by value. The temp archive must be
 * removed on both ways out, by the cancel branch or by saveArchive.
 */
#include "app/services/core/desktop_log_export.h"

#include "app/generated/l10n/l10n.h"
#include "app/services/core/app_archive_module.h"
#include "app/services/core/desktop_crash_report_collector.h"
#include "app/services/core/desktop_log_file_sink.h"
#include "app/services/core/desktop_save_file_picker.h"
#include "app/services/core/desktop_toast_presenter.h"
#include "app/services/core/format_desktop_log_time.h"
#include "runtime/async/guard.h"
#include "runtime/clock/clock.h"
#include "runtime/log/log.h"
#include "runtime/modules/module_loader.h"
#include "runtime/paths/standard_paths.h"

#include <QtConcurrent/QtConcurrentRun>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QSaveFile>
#include <QtCore/QSet>

#include <qcoro/qcorofuture.h>

using namespace Qt::StringLiterals;

namespace nolk {
// Named, not anonymous: a coroutine frame over a type of an anonymous
// namespace warns when the file is compiled in a unity batch.
inline namespace desktop_log_export_internal {

// Splits an empty picker answer in two: after 400 ms or more it is the user's cancel, after 399 ms
// it leads to the fallback folder.
constexpr std::chrono::milliseconds kDialogShownAfter {400};
// Bounds the memory a copy takes, whatever the archive's size.
constexpr qint64 kCopyBlock = 64 * 1024;
const QStringList kApplicationSupportDiagnostics {u"meeting_subwindow.log"_s, u"meeting_subprocess.log"_s,
                                                  u"meeting_native.log"_s};
const QStringList kAppGroupDiagnostics {u"meeting_native.log"_s, u"meeting_subprocess.log"_s};

// Holds one of three outcomes, built by the named functions. Only a picked result carries a path,
// so an absent path is enough to tell saveArchive to use the fallback folder.
struct SavePickResult {
    bool cancelled = false;
    std::optional<QString> path;
    bool useFallback = false;

    static SavePickResult picked(QString path) { return {false, std::move(path), false}; }
    static SavePickResult cancel() { return {true, std::nullopt, false}; }
    static SavePickResult fallback() { return {false, std::nullopt, true}; }
};

// Entries keep the order of their groups; a path never appears twice.
class EntryList {
public:
    // Compares absolute paths, so a relative and an absolute spelling of one file meet. The first
    // group to add a file keeps it: "/x/a.log" added under "main" becomes "main/a.log" in the
    // archive, and a later group cannot add it again.
    void add(const QString &group, const QString &file)
    {
        const QString absolute = QFileInfo(file).absoluteFilePath();
        if (m_seen.contains(absolute))
            return;
        m_seen.insert(absolute);
        m_entries.push_back({group + u'/' + QFileInfo(file).fileName(), absolute});
    }
    // Moves the entries out while the seen paths remain, so it belongs after the last add().
    std::vector<DesktopLogExportEntry> take() { return std::move(m_entries); }

private:
    QSet<QString> m_seen;
    std::vector<DesktopLogExportEntry> m_entries;
};

// The archive replaces whatever was at the destination in one step.
QString copyArchive(const QString &from, const QString &to)
{
    QFile in(from);
    if (!in.open(QIODevice::ReadOnly))
        return u"cannot read "_s + from + u": "_s + in.errorString();
    // QSaveFile collects the data in a temporary file and renames it on commit(), so an error
    // before that leaves an existing destination untouched.
    QSaveFile out(to);
    if (!out.open(QIODevice::WriteOnly))
        return u"cannot write "_s + to + u": "_s + out.errorString();
    if (!DesktopLogExport::copyInto(in, out)) {
        out.cancelWriting();
        return u"cannot write "_s + to + u": "_s + out.errorString();
    }
    if (!out.commit())
        return u"cannot write "_s + to + u": "_s + out.errorString();
    return {};
}

// The result is dropped on purpose: a leftover temp file does not change the outcome of an export.
void removeQuietly(const QString &path)
{
    QFile::remove(path);
}

QCoro::Task<> removeInBackground(QString path)
{
    co_await QtConcurrent::run(&removeQuietly, path);
}

std::optional<QString> fallbackExportPath(const QString &fileName)
{
    const QString support = StandardPaths::applicationSupport();
    const QString folder = support + u"/exported_logs"_s;
    // The empty check comes first, or mkpath would try to create "/exported_logs" at the file
    // system root.
    if (support.isEmpty() || !QDir().mkpath(folder)) {
        Log::warning({}, u"DesktopLogExport fallback path failed: cannot create "_s + folder);
        return std::nullopt;
    }
    return folder + u'/' + fileName;
}

struct CopyOutcome {
    std::optional<QString> destination;
    QString error;
};

// Copies, then removes the temp archive whether or not the copy worked. With no destination the
// error stays empty, so callers have to test the destination as well as the error.
CopyOutcome saveArchive(const QString &archive, const std::optional<QString> &picked)
{
    CopyOutcome outcome;
    outcome.destination = picked ? picked : fallbackExportPath(QFileInfo(archive).fileName());
    if (outcome.destination)
        outcome.error = copyArchive(archive, *outcome.destination);
    removeQuietly(archive);
    return outcome;
}

// The arguments are taken by value because the coroutine outlives the call; its shared pointer
// keeps the picker alive while the dialog is open.
QCoro::Task<SavePickResult> pickSavePath(std::shared_ptr<DesktopSaveFilePicker> picker, QString dialogTitle,
                                         QString fileName)
{
    if (!picker)
        co_return SavePickResult::fallback();
    // Monotonic time, so that setting the system clock while the dialog is open cannot turn a
    // cancel into a fallback.
    const std::chrono::milliseconds started = Clock::current().monotonic();
    const QStringList extensions {u"zip"_s};
    const DesktopSaveFileAnswer answer = co_await picker->saveFile(dialogTitle, fileName, extensions);
    if (!answer) {
        Log::warning({}, u"DesktopLogExport saveFile failed: "_s + answer.error());
        co_return SavePickResult::fallback();
    }
    if (answer.value() && !answer.value()->trimmed().isEmpty()) {
        QString path = *answer.value();
        // "logs" becomes "logs.zip"; "logs.zip" stays as it is.
        if (!path.endsWith(u".zip"_s))
            path += u".zip"_s;
        co_return SavePickResult::picked(path);
    }
    const std::chrono::milliseconds elapsed = Clock::current().monotonic() - started;
    if (elapsed >= kDialogShownAfter)
        co_return SavePickResult::cancel();
    // Answered before a dialog could have shown: there was none.
    Log::warning({},
                 u"DesktopLogExport: saveFile returned null in "_s + QString::number(elapsed.count())
                     + u"ms — falling back"_s);
    co_return SavePickResult::fallback();
}

} // namespace desktop_log_export_internal

DesktopLogExportResult DesktopLogExportResult::success(int fileCount, QString savedPath, bool savedToFallback)
{
    return {
        DesktopLogExportStatus::success, DesktopLogExport::kDays, fileCount, std::move(savedPath), savedToFallback, {}};
}

DesktopLogExportResult DesktopLogExportResult::empty()
{
    return {DesktopLogExportStatus::empty, DesktopLogExport::kDays, 0, std::nullopt, false, {}};
}

// Without an error text exportFromOverlay shows the toast but writes no log line.
DesktopLogExportResult DesktopLogExportResult::failed(QString error)
{
    return {DesktopLogExportStatus::failed, DesktopLogExport::kDays, 0, std::nullopt, false, std::move(error)};
}

// Both devices must already be open. An archive of 130 KiB goes over in blocks of 64, 64 and 2
// KiB.
bool DesktopLogExport::copyInto(QIODevice &in, QIODevice &out)
{
    QByteArray block;
    while (!in.atEnd()) {
        block = in.read(kCopyBlock);
        // An empty block before the end is a read error. At the end it is harmless: writing zero
        // bytes returns zero, which equals the block's size.
        if (block.isEmpty() && !in.atEnd())
            return false;
        if (out.write(block) != block.size())
            return false;
    }
    return true;
}

QStringList DesktopLogExport::filterRecentFiles(const QStringList &files, const QDateTime &cutoff)
{
    QStringList recent;
    for (const QString &file : files) {
        const QFileInfo info(file);
        // A file may have vanished since it was listed; it is skipped, not treated as an error.
        if (!info.exists())
            continue;
        // Empty files are left out, and a file changed exactly at the cutoff still counts.
        if (info.size() != 0 && info.lastModified() >= cutoff)
            recent.append(file);
    }
    return recent;
}

// Blocks on the disk, so collectCandidateEntries runs it on a worker. The order of the steps is
// the order of the entries: logs, application support, app group, crash reports. It also decides
// which group keeps a file that two of them reach.
DesktopLogExportCandidates DesktopLogExport::scanCandidateEntries(const QString &appGroupPath)
{
    const DesktopLogFileListing listing = DesktopLogFileSink::scanLogFiles(DesktopLogFileSink::logRootDirectories());
    // A failed log listing fails the whole scan, whereas a missing diagnostic file is just
    // skipped.
    if (!listing.ok())
        return DesktopLogExportCandidates::failure(listing.error);
    EntryList entries;
    for (const DesktopLogFileInfo &info : listing.files) {
        const bool meeting = QFileInfo(info.file).fileName().startsWith(u"nolk_meeting_"_s);
        entries.add(meeting ? u"meeting_windows"_s : u"main"_s, info.file);
    }
    const QString support = StandardPaths::applicationSupport();
    if (!support.isEmpty()) {
        for (const QString &name : kApplicationSupportDiagnostics) {
            const QString path = support + u'/' + name;
            if (QFileInfo(path).isFile())
                entries.add(u"meeting_diagnostics/application_support"_s, path);
        }
    }
    if (!appGroupPath.isEmpty()) {
        for (const QString &name : kAppGroupDiagnostics) {
            const QString path = appGroupPath + u'/' + name;
            if (QFileInfo(path).isFile())
                entries.add(u"meeting_diagnostics/app_group"_s, path);
        }
    }
    for (const QString &report : DesktopCrashReportCollector::scanCandidateFiles())
        entries.add(u"crash_reports"_s, report);
    return DesktopLogExportCandidates::success(entries.take());
}

QCoro::Task<DesktopLogExportCandidates> DesktopLogExport::collectCandidateEntries(DesktopLogSupport support)
{
    const QString appGroup = co_await DesktopLogSupport::flushAndFindAppGroup(support);
    co_return co_await QtConcurrent::run(&DesktopLogExport::scanCandidateEntries, appGroup);
}

DesktopLogZipResult DesktopLogExport::writeZip(const std::vector<DesktopLogExportEntry> &entries,
                                               const QString &archivePath)
{
    const AppArchiveModule *archives = onDemandModule<AppArchiveModule>();
    if (!archives)
        return DesktopLogZipResult::failure(kAppArchiveUnavailable.toString());
    const Result<void, QString> zipped = archives->writeZip(entries, archivePath);
    if (!zipped)
        return DesktopLogZipResult::failure(zipped.error());
    const QFileInfo written(archivePath);
    // The module reported success but left no usable file. That is returned as a success without a
    // path, which exportRecentDays turns into a failure with no error text.
    if (!written.exists() || written.size() == 0) {
        removeQuietly(archivePath);
        return DesktopLogZipResult::success(std::nullopt);
    }
    return DesktopLogZipResult::success(archivePath);
}

QCoro::Task<DesktopLogZipResult> DesktopLogExport::createZipFromEntries(std::vector<DesktopLogExportEntry> entries)
{
    // Answers before a temp folder or the archive module is needed.
    if (entries.empty())
        co_return DesktopLogZipResult::success(std::nullopt);
    const QString temp = StandardPaths::privateTemp();
    if (temp.isEmpty())
        co_return DesktopLogZipResult::failure(u"no temporary folder"_s);
    // This name is seen by the user too: the picker suggests it and the fallback folder stores the
    // archive under it.
    const QString archive = temp + u"/nolk_logs_"_s + FormatDesktopLogTime::fileNameStamp() + u".zip"_s;
    co_return co_await QtConcurrent::run(&DesktopLogExport::writeZip, std::move(entries), archive);
}

QCoro::Task<std::optional<DesktopLogExportResult>> DesktopLogExport::exportRecentDays(DesktopLogSupport support)
{
    // Counts back whole 24-hour spans from now, not calendar days: two days would be 172800
    // seconds. Taken before the scan, so files written while the scan runs still fall inside the
    // range.
    const QDateTime cutoff = Clock::current().now().addSecs(-qint64(kDays) * 24 * 3600);
    const DesktopLogExportCandidates candidates = co_await collectCandidateEntries(support);
    if (!candidates)
        co_return DesktopLogExportResult::failed(candidates.error());

    QStringList files;
    for (const DesktopLogExportEntry &entry : candidates.value())
        files.append(entry.file);
    const QStringList recentFiles = co_await QtConcurrent::run(&DesktopLogExport::filterRecentFiles, files, cutoff);
    if (recentFiles.isEmpty())
        co_return DesktopLogExportResult::empty();
    // The filter returns bare paths. Matching them against the candidates brings back the group
    // names and the original order, and as candidate paths are unique, each recent path selects
    // one entry.
    const QSet<QString> recent(recentFiles.begin(), recentFiles.end());
    std::vector<DesktopLogExportEntry> entries;
    for (const DesktopLogExportEntry &entry : candidates.value()) {
        if (recent.contains(entry.file))
            entries.push_back(entry);
    }
    // Counted now, because the vector is moved away in the next step.
    const int entryCount = int(entries.size());

    const DesktopLogZipResult zip = co_await createZipFromEntries(std::move(entries));
    if (!zip)
        co_return DesktopLogExportResult::failed(zip.error());
    if (!zip.value())
        co_return DesktopLogExportResult::failed();
    const QString archive = *zip.value();

    const SavePickResult pick = co_await pickSavePath(support.savePicker, S::current().appLogExportPickerTitle(),
                                                      QFileInfo(archive).fileName());
    // A cancel yields no result at all, so exportFromOverlay stays silent, and the temp archive is
    // removed before returning.
    if (pick.cancelled) {
        co_await removeInBackground(archive);
        co_return std::nullopt;
    }
    const CopyOutcome copy = co_await QtConcurrent::run(&saveArchive, archive, pick.path);
    // Tested apart from the error, which is empty in this case; fallbackExportPath has already
    // logged the reason.
    if (!copy.destination)
        co_return DesktopLogExportResult::failed();
    if (!copy.error.isEmpty()) {
        Log::warning({}, u"DesktopLogExport copy failed: "_s + copy.error);
        co_return DesktopLogExportResult::failed();
    }
    // Only the fallback needs revealing, since the user did not choose that place. The archive is
    // saved by then, so a failed reveal is logged and the export still succeeds.
    if (pick.useFallback && support.revealInFileManager) {
        const bool shown = co_await support.revealInFileManager(*copy.destination);
        if (!shown)
            Log::warning({}, u"DesktopLogExport reveal failed: no file manager showed "_s + *copy.destination);
    }
    co_return DesktopLogExportResult::success(entryCount, *copy.destination, pick.useFallback);
}

QCoro::Task<> DesktopLogExport::exportFromOverlay(QObject *context, DesktopLogSupport support)
{
    const Guard mounted(context);
    const std::optional<DesktopLogExportResult> result = co_await exportRecentDays(support);
    if (!result)
        co_return;
    // Logged before the context check, so the reason is kept even when the view has closed and no
    // toast can be shown.
    if (result->status == DesktopLogExportStatus::failed && !result->error.isEmpty())
        Log::warning({}, u"DesktopLogExport.exportFromOverlay failed: "_s + result->error);
    if (!mounted || !support.toasts)
        co_return;
    switch (result->status) {
    case DesktopLogExportStatus::failed:
        support.toasts->showToast(context, S::current().appLogExportFailed(), NolkTone::danger);
        break;
    case DesktopLogExportStatus::empty:
        support.toasts->showToast(context, S::current().appLogExportNothing(result->days), NolkTone::warning);
        break;
    case DesktopLogExportStatus::success: {
        const S texts = S::current();
        // The path is named only for the fallback folder; after a normal save the user has just
        // picked it.
        const QString message = result->savedToFallback && result->savedPath
            ? texts.appLogExportDoneSavedTo(result->fileCount, *result->savedPath)
            : texts.appLogExportDone(result->fileCount);
        support.toasts->showToast(context, message, std::nullopt);
        break;
    }
    }
}

} // namespace nolk
