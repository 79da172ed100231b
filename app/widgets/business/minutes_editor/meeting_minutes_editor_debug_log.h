#pragma once

#include <QtCore/QString>

#include <functional>

namespace nolk {

// The minutes editor's debug lines, under one tag in the log (and so in the
// log file); never shown to the user.
struct MeetingMinutesEditorDebugLog final {
    static void tableHandle(const QString &message);
    // "editor error (label): error", then the stack on a line of its own when there is one.
    static void editorError(const QString &error, const QString &stackTrace = {}, const QString &label = {});
    // Runs `action`; what it throws is logged as an editor error with the label and goes no further.
    static void runGuarded(const QString &label, const std::function<void()> &action);
};

// While any section editor lives, Qt's warnings that come from the editor's
// own code are logged as editor errors as well; every message still reaches
// the handler that was there before. Installations are counted, so several
// section editors share one.
struct MeetingMinutesEditorErrorLogger final {
    static void install();
    static void uninstall();
    static int installCount();
};

} // namespace nolk
