/*
 * Runs a file dialog that starts in the last used folder, then stores the folder of what was
 * picked. pickFiles reads the stored folder, awaits the dialog and passes the picked paths on to
 * be remembered before it returns the result. The folder lives in PreferencesStore, while a test's
 * replacement dialog lives in one process-wide static.
 */
#include "app/services/core/desktop_file_picker.h"

#include "app/services/core/desktop_views.h"
#include "runtime/log/log.h"
#include "runtime/prefs/preferences_store.h"
#include "runtime/testing/test_hooks.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>

#include <memory>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

// An empty function means no replacement, and pickFiles then takes the views' dialog.
DesktopFilePicker::Dialog &dialogOverride()
{
    static DesktopFilePicker::Dialog dialog;
    return dialog;
}

// The path without its last segment and trailing separators; "." for a bare name.
QString parentFolderOf(const QString &path)
{
    // "/a/b//" is trimmed to "/a/b" and gives "/a"; "/a" leaves nothing before its slash and gives
    // "/". Both loops stop at one character so that a lone "/" survives.
    QString trimmed = path;
    while (trimmed.size() > 1 && trimmed.endsWith(u'/'))
        trimmed.chop(1);
    const qsizetype slash = trimmed.lastIndexOf(u'/');
    if (slash < 0)
        return u"."_s;
    QString parent = trimmed.left(slash);
    while (parent.size() > 1 && parent.endsWith(u'/'))
        parent.chop(1);
    return parent.isEmpty() ? u"/"_s : parent;
}

} // namespace

QStringList DesktopFilePickerResult::paths() const
{
    QStringList paths;
    for (const DesktopPickedFile &file : files)
        paths.append(file.path);
    return paths;
}

QCoro::Task<std::optional<DesktopFilePickerResult>> DesktopFilePicker::pickFiles(Options options)
{
    DesktopPickFilesRequest request;
    request.type = options.type;
    request.allowedExtensions = options.allowedExtensions;
    request.allowMultiple = options.allowMultiple;
    request.initialDirectory = co_await DesktopFilePickerPrefs::readInitialDirectory();
    // Held as a local copy, so the function outlives its own coroutine even when the override
    // changes while the dialog is open.
    const Dialog dialog = dialogOverride() ? dialogOverride() : DesktopViews::current().openFiles;
    if (!dialog) {
        Log::warning({}, u"DesktopFilePicker pickFiles: this engine has no file dialog"_s);
        co_return std::nullopt;
    }
    std::optional<DesktopFilePickerResult> result = co_await dialog(request);
    // A cancelled or empty pick leaves the remembered folder as it was.
    if (result && !result->files.isEmpty()) {
        QList<std::optional<QString>> paths;
        for (const DesktopPickedFile &file : std::as_const(result->files))
            paths.append(file.path);
        co_await DesktopFilePickerPrefs::rememberPickedPaths(paths);
    }
    co_return result;
}

void DesktopFilePicker::setDialogForTesting(Dialog dialog)
{
    // Only a real replacement needs undoing at reset; passing an empty dialog already restores the
    // default.
    if (dialog) {
        static bool undoPending = false;
        TestHooks::onResetOnce(undoPending, [] { dialogOverride() = {}; });
    }
    dialogOverride() = std::move(dialog);
}

QCoro::Task<std::optional<QString>> DesktopFilePickerPrefs::readInitialDirectory()
{
    const QString stored
        = PreferencesStore::instance().getString(kLastOpenDirectoryKey.toString()).value_or(QString()).trimmed();
    if (stored.isEmpty() || !QFileInfo(stored).isDir())
        co_return std::nullopt;
    co_return stored;
}

QCoro::Task<> DesktopFilePickerPrefs::rememberPickedPaths(QList<std::optional<QString>> paths)
{
    for (const std::optional<QString> &path : std::as_const(paths)) {
        if (!path)
            continue;
        const QString trimmed = path->trimmed();
        if (trimmed.isEmpty())
            continue;
        const QString folder = parentFolderOf(trimmed);
        if (folder.isEmpty() || !QFileInfo(folder).isDir())
            continue;
        const QString key = kLastOpenDirectoryKey.toString();
        const bool written = co_await PreferencesStore::instance().setString(key, folder);
        if (!written)
            Log::warning(
                {}, u"DesktopFilePickerPrefs rememberPickedPaths failed: the preferences file could not be written"_s);
        // The first usable folder ends the search even when the write failed; later paths are not
        // tried.
        co_return;
    }
}

} // namespace nolk
