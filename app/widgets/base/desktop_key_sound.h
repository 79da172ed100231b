#pragma once

class QEvent;
class QObject;
class QWidget;

namespace nolk {

// Whether a text input has keyboard focus, and the main window's decision on
// plain key presses outside text inputs. The decision is kept exactly, but
// on Linux no alert sound follows an unhandled key, so the installed guard
// only decides: it never takes a key from the focused control or a shortcut.
class DesktopKeyboardFocus final {
public:
    // Both idempotent.
    static void install();
    static void uninstall();
    static bool isInstalled();

    // One re-read of the keyboard's modifier state after the next frame,
    // however often it is asked for before then.
    static void scheduleKeyboardStateSync();
    // Re-reads done so far (tests).
    static int keyboardStateSyncCount();

    // The editable-focus cache's flag.
    static bool editableFocusFlag();
    // Whether `node` (having focus) is a text input's: a text control, a
    // widget marked "nolkEditableText" (the minutes editor), or a focus
    // object that is no widget.
    static bool probe(const QObject *node);
};

// Whether a text input other than `except` has keyboard focus.
bool hasEditableTextFocus(const QWidget *except = nullptr);

// The guard's decision: true for a key press or repeat without Control,
// Alt or Meta while no text input has focus.
bool absorbUnfocusedDesktopKeyEvent(const QEvent *event);

} // namespace nolk
