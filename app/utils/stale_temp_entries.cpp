/*
 * Clears out entries left behind by processes that have ended, while the caller supplies how a
 * name yields its owner and how an entry is deleted.
 */
#include "app/utils/stale_temp_entries.h"

#include <cerrno>
#include <signal.h>

namespace nolk {

int removeEntriesOfGoneProcesses(const QString &folder, const QString &prefix, QDir::Filters filters,
                                 const std::function<std::optional<qint64>(const QString &name)> &ownerPid,
                                 const std::function<bool(const QString &path)> &remove)
{
    // QDir takes an empty path as the current directory, which must not be swept.
    if (folder.isEmpty())
        return 0;
    const QDir root(folder);
    int removed = 0;
    const QStringList names = root.entryList({prefix + u'*'}, filters);
    for (const QString &name : names) {
        const std::optional<qint64> pid = ownerPid(name);
        if (!pid)
            continue;
        // Signal 0 is only checked, not delivered; EPERM means the process exists but may not be
        // signalled, so it counts as running.
        if (::kill(pid_t(*pid), 0) == 0 || errno == EPERM)
            continue;
        if (remove(root.filePath(name)))
            ++removed;
    }
    return removed;
}

} // namespace nolk
