#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <sys/stat.h>

namespace nolk {

// Writes `bytes` to "<target>.tmp-<pid>-<random>" with `mode` (owner-only
// unless told), syncs it and renames it over `target`, then syncs the folder:
// nothing is replaced unless every byte reached the disk. Empty on success,
// else the step that failed and the system's reason. Blocks: call it on a worker.
QString replaceFileAtomically(const QString &target, const QByteArray &bytes, mode_t mode = S_IRUSR | S_IWUSR);

// Removes the temporary files of `target` that a killed writer left: those of
// a process that is gone, or far older than any write. Call it with the
// target's lock held, so that no live writer's file is taken.
void removeStaleTemporaryFiles(const QString &target, const QString &tag);

} // namespace nolk
