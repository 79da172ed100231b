#pragma once

#include <QtCore/QDateTime>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <functional>
#include <vector>

struct stat;

namespace nolk {

// Calls `visit` for each regular file directly in `folder` whose name does not
// start with a dot (links are not followed), with the folder's descriptor,
// the entry's name and its status (any thread; blocking). 0 once the folder
// was read to its end, else the errno that stopped the walk; what it met
// before the failure was visited.
int forEachRegularFile(const QString &folder,
                       const std::function<void(int folderFd, const char *name, const struct stat &status)> &visit);

// One file of the log folder, as the listing saw it.
struct DesktopLogFileInfo {
    QString file; // absolute path
    QDateTime mtime;
    qint64 size = 0;
};

// Files oldest first; `error` is set when a folder could not be listed.
struct DesktopLogFileListing {
    std::vector<DesktopLogFileInfo> files;
    QString error;
    bool ok() const { return error.isEmpty(); }
};

// The regular, visible files of "<root>/<folderName>" for every root, each
// once, oldest first (any thread; blocking). A root without the folder adds nothing.
DesktopLogFileListing scanDesktopLogFiles(const QStringList &roots, const QString &folderName);

} // namespace nolk
