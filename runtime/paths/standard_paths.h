#pragma once

#include <QtCore/QString>

namespace nolk {

// The folders the program keeps its files in. Each getter creates its folder
// on first use; an empty result means the folder could not be made.
class StandardPaths final {
public:
    // ~/.local/share/Nolk: preferences, caches, offline audio.
    static QString applicationSupport();
    // The program's documents folder, mode 0700, inside its data folder
    // (log files live below it); never the user's ~/Documents.
    static QString documents();
    // A per-user folder of mode 0700 for temporary files, never the shared /tmp itself.
    static QString privateTemp();
    // The folder that every process of the program shares for its hand-over files.
    static QString appGroupContainer();
    // ~/.config/Nolk: the user's deployment file.
    static QString configuration();

    // Creates `path` (and parents) and narrows it to 0700. False when the path
    // exists as something else, belongs to another user or is a symbolic link.
    static bool ensurePrivateDirectory(const QString &path);
};

} // namespace nolk
