#pragma once

#include "runtime/windows/window_types.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <optional>

class QObject;
class QProcess;

namespace nolk {

// What a window process learns from the process that started it. It travels
// through a pipe the child inherits, never on the command line or in the
// environment's values, so the token is not visible to other programs.
struct WindowBootstrap {
    QString serverName;
    QByteArray token;
    QString windowId;
    WindowVisibility visibility = WindowVisibility::Hidden;

    QByteArray encode() const;
    static std::optional<WindowBootstrap> decode(const QByteArray &bytes);

    // In a window process: reads and closes the inherited pipe and removes
    // its variable, so that programs this one starts inherit neither.
    // Nothing in a process the user started.
    static std::optional<WindowBootstrap> takeFromEnvironment();
};

class WindowProcessLauncher final {
public:
    // Names the inherited pipe's descriptor in the child's environment.
    static constexpr const char *kBootstrapVariable = "NOLK_WINDOW_BOOTSTRAP_FD";

    // Starts `program` without arguments and hands it `bootstrap`. The process
    // belongs to `parent` and is starting (or has failed: see its error()).
    // Null when the pipe cannot be made.
    static QProcess *start(const QString &program, const WindowBootstrap &bootstrap, QObject *parent);
};

} // namespace nolk
