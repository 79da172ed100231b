#pragma once

#include <QtCore/QDir>
#include <QtCore/QString>

#include <functional>
#include <optional>

namespace nolk {

// Removes the entries of `folder` whose names start with `prefix` and whose
// owning process (read off the name by `ownerPid`; none: not such an entry)
// no longer runs; `remove` deletes one by its path. Answers how many went.
// A live owner, this process included, keeps its entries.
int removeEntriesOfGoneProcesses(const QString &folder, const QString &prefix, QDir::Filters filters,
                                 const std::function<std::optional<qint64>(const QString &name)> &ownerPid,
                                 const std::function<bool(const QString &path)> &remove);

} // namespace nolk
