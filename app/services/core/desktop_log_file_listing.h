#pragma once

#include <QtCore/QDateTime>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <vector>

namespace nolk {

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
