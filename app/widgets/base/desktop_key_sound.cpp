/*
 * Tracks whether the focused object takes typed text, and decides from that whether a key press is
 * a plain one made outside text input. install() seeds a cached focus flag, follows focus changes
 * and application resume, and puts an event filter on qApp that runs the decision for presses and
 * drops the answer. The free functions at the end also work without install(), because they fall
 * back to probing the live focus object. The shared state sits in one process-wide struct without
 * a lock, so it belongs to the GUI thread.
 */
#include "app/widgets/base/desktop_key_sound.h"

#include "runtime/lifecycle/application_lifecycle.h"

#include <QtCore/QMetaObject>
#include <QtCore/QPointer>
#include <QtGui/QGuiApplication>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QAbstractSpinBox>
#include <QtWidgets/QApplication>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QTextEdit>
#include <QtWidgets/QWidget>

namespace nolk {
namespace {

// Watches key events for the decision only: it never consumes one.
class KeyWatcher final : public QObject {
public:
    bool eventFilter(QObject *, QEvent *event) override
    {
        // A filter on qApp sees a press again for each object it is delivered to, so work added
        // here can run several times per key.
        if (event->type() == QEvent::KeyPress)
            static_cast<void>(absorbUnfocusedDesktopKeyEvent(event));
        return false;
    }
};

struct FocusState {
    bool installed = false;
    bool editableFocus = false;
    // Reads as null once the object is destroyed, so a new object at the same address cannot be
    // mistaken for the old one.
    QPointer<QObject> lastEditable;
    // True from a request until its queued call runs or uninstall() cancels it.
    bool syncPending = false;
    // Not reset by uninstall(), so it counts across installs.
    int syncCount = 0;
    QMetaObject::Connection focusConnection;
    QMetaObject::Connection lifecycleConnection;
    // Created without a parent; uninstall() must delete it.
    KeyWatcher *watcher = nullptr;
};

FocusState &keySoundFocusState()
{
    static FocusState focus;
    return focus;
}

bool isTextControl(const QWidget *widget)
{
    // An unset property reads as false, so unmarked widgets go on to the class checks.
    if (widget->property("nolkEditableText").toBool())
        return true;
    // These count even when read-only, unlike the text edits below.
    if (qobject_cast<const QLineEdit *>(widget) || qobject_cast<const QAbstractSpinBox *>(widget))
        return true;
    if (const auto *text = qobject_cast<const QTextEdit *>(widget))
        return !text->isReadOnly();
    if (const auto *plain = qobject_cast<const QPlainTextEdit *>(widget))
        return !plain->isReadOnly();
    if (const auto *combo = qobject_cast<const QComboBox *>(widget))
        return combo->isEditable();
    return false;
}

// The widget keyboard focus goes to when `widget` is focused.
const QWidget *focusNodeOf(const QWidget *widget)
{
    while (widget->focusProxy())
        widget = widget->focusProxy();
    return widget;
}

// Searches depth first in child order. The starting widget itself is not tested.
const QWidget *firstTextControlBelow(const QWidget *widget)
{
    for (const QObject *child : widget->children()) {
        const auto *childWidget = qobject_cast<const QWidget *>(child);
        if (!childWidget)
            continue;
        if (isTextControl(childWidget))
            return childWidget;
        if (const QWidget *found = firstTextControlBelow(childWidget))
            return found;
    }
    return nullptr;
}

bool nodeHasFocus(const QObject *node)
{
    // Without the null test, a null node would match when nothing has focus.
    return node && node == QGuiApplication::focusObject();
}

void updateCache()
{
    FocusState &focus = keySoundFocusState();
    QObject *primary = QGuiApplication::focusObject();
    focus.editableFocus = primary && DesktopKeyboardFocus::probe(primary);
    // Kept when focus moves to something not editable; then the flag alone drops.
    if (focus.editableFocus)
        focus.lastEditable = primary;
}

} // namespace

// Focus inside a composite control may sit on the control, an inner widget or a container, so this
// looks upwards first and then downwards. A candidate counts if its focus proxy chain ends at the
// focused widget.
bool DesktopKeyboardFocus::probe(const QObject *node)
{
    if (!nodeHasFocus(node))
        return false;
    const auto *widget = qobject_cast<const QWidget *>(node);
    if (!widget)
        return true; // a focus object outside the widget tree
    if (widget->property("nolkMeetingMinutesEditor").toBool())
        return true;
    for (const QWidget *above = widget; above; above = above->parentWidget()) {
        // The nearest text control settles it. A focused button inside a marked widget without a
        // proxy gives false, since that widget would take the focus itself.
        if (isTextControl(above))
            return focusNodeOf(above) == widget;
    }
    // No text control at or above the widget: it may still be a container that an inner text
    // control names as its focus proxy.
    const QWidget *below = firstTextControlBelow(widget);
    return below && focusNodeOf(below) == widget;
}

void DesktopKeyboardFocus::install()
{
    FocusState &focus = keySoundFocusState();
    if (focus.installed)
        return;
    focus.installed = true;
    // focusChanged reports later changes only, so the present focus has to be read here.
    updateCache();
    focus.focusConnection = QObject::connect(qApp, &QApplication::focusChanged, qApp, [] {
        updateCache();
        scheduleKeyboardStateSync();
    });
    focus.lifecycleConnection = QObject::connect(&ApplicationLifecycle::instance(), &ApplicationLifecycle::stateChanged,
                                                 qApp, [](AppLifecycleState lifecycle) {
                                                     if (lifecycle == AppLifecycleState::Resumed)
                                                         scheduleKeyboardStateSync();
                                                 });
    focus.watcher = new KeyWatcher;
    qApp->installEventFilter(focus.watcher);
}

void DesktopKeyboardFocus::uninstall()
{
    FocusState &focus = keySoundFocusState();
    if (!focus.installed)
        return;
    focus.installed = false;
    QObject::disconnect(focus.focusConnection);
    QObject::disconnect(focus.lifecycleConnection);
    // Destroying the filter object also takes it off qApp, so no separate removal is needed.
    delete focus.watcher;
    focus.watcher = nullptr;
    focus.editableFocus = false;
    focus.lastEditable.clear();
    // Makes a call that is already queued return without counting. If a reinstall asks again
    // first, the older call does the sync and the newer one finds the flag cleared.
    focus.syncPending = false;
}

bool DesktopKeyboardFocus::isInstalled()
{
    return keySoundFocusState().installed;
}

void DesktopKeyboardFocus::scheduleKeyboardStateSync()
{
    FocusState &focus = keySoundFocusState();
    if (!focus.installed || focus.syncPending)
        return;
    focus.syncPending = true;
    QMetaObject::invokeMethod(
        qApp,
        [] {
            FocusState &after = keySoundFocusState();
            if (!after.syncPending)
                return; // uninstalled meanwhile
            // Cleared before the query, so a request made from here on queues a fresh sync.
            after.syncPending = false;
            static_cast<void>(QGuiApplication::queryKeyboardModifiers());
            ++after.syncCount;
        },
        Qt::QueuedConnection);
}

int DesktopKeyboardFocus::keyboardStateSyncCount()
{
    return keySoundFocusState().syncCount;
}

bool DesktopKeyboardFocus::editableFocusFlag()
{
    return keySoundFocusState().editableFocus;
}

bool hasEditableTextFocus(const QWidget *except)
{
    // Compares the exact object: focus on a child of `except` is still examined below.
    if (except && nodeHasFocus(except))
        return false;
    QObject *primary = QGuiApplication::focusObject();
    if (!primary)
        return false;
    const FocusState &focus = keySoundFocusState();
    // The cached answer holds only for the object it was taken from, hence the comparison with the
    // live focus.
    if (focus.editableFocus && focus.lastEditable == primary)
        return true;
    if (DesktopKeyboardFocus::probe(primary))
        return true;
    // An object that was editable when the cache last saw it still counts, such as a text edit
    // made read-only while focused.
    if (focus.lastEditable == primary)
        return true;
    return !qobject_cast<const QWidget *>(primary);
}

bool absorbUnfocusedDesktopKeyEvent(const QEvent *event)
{
    if (event->type() != QEvent::KeyPress)
        return false; // presses and repeats only
    if (hasEditableTextFocus())
        return false;
    const Qt::KeyboardModifiers modifiers = static_cast<const QKeyEvent *>(event)->modifiers();
    // Shift and the keypad flag are not in the mask: Shift+A gives true, Ctrl+C gives false.
    return !(modifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
}

} // namespace nolk
