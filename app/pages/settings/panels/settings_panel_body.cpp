/*
 * Swaps the body widget of a settings panel inside its layout and can carry the keyboard focus
 * across by object name. SettingsPanelBody also remembers which kind of body is up, so a repeated
 * loading or error state does not build it again, while replaceSettingsBody does the swap for a
 * body pointer that the caller keeps.
 */
#include "app/pages/settings/panels/settings_panel_body.h"

#include "app/pages/onboarding/onboarding_step_support.h"
#include "app/widgets/business/settings_panel_widgets.h"

#include <QtWidgets/QApplication>
#include <QtWidgets/QVBoxLayout>

namespace nolk {

SettingsPanelBody::SettingsPanelBody(QVBoxLayout *layout, Leave leave)
    : m_layout(layout)
    , m_leave(leave)
{
    m_layout->setContentsMargins(0, 0, 0, 0);
}

void SettingsPanelBody::show(QWidget *body, Shown shown)
{
    QString focused;
    if (m_leave == Leave::retireKeepingFocus) {
        focused = m_body ? focusedObjectNameIn(m_body) : QString();
        retireView(m_body);
    } else {
        delete m_body.data();
    }
    m_body = body;
    m_shown = shown;
    m_layout->addWidget(body);
    body->show();
    refocusObjectNamed(body, focused);
}

// A failure is tested first, so it wins even when a value is loaded. A reload, with loaded false
// while data is up, keeps the data in place and still returns false. On true the caller puts up
// the data itself through show.
bool SettingsPanelBody::showPending(bool failed, bool loaded, std::function<void()> retry, const QString &failure)
{
    if (failed) {
        if (m_shown != Shown::error)
            show(new SettingsPanelError(std::move(retry), failure), Shown::error);
        return false;
    }
    if (!loaded) {
        if (m_shown != Shown::loading && m_shown != Shown::data)
            show(new SettingsPanelLoading, Shown::loading);
        return false;
    }
    return true;
}

void replaceSettingsBody(QVBoxLayout *layout, QPointer<QWidget> &body, const std::function<QWidget *()> &build,
                         const QString &fallback, OldBody old)
{
    QString focused;
    bool hadFocus = false;
    // Noted before the old body is hidden or deleted, since either takes the focus away from it.
    if (QWidget *focus = QApplication::focusWidget(); focus && body && body->isAncestorOf(focus)) {
        focused = focus->objectName();
        hadFocus = true;
    }
    if (old == OldBody::later && body) {
        body->hide();
        body->deleteLater();
    } else {
        delete body.data();
    }
    QWidget *now = build();
    body = now;
    layout->addWidget(now);
    now->show();
    if (!hadFocus)
        return;
    // A findChild without a name would match any child widget, so an unnamed control is not looked
    // for.
    QWidget *again = focused.isEmpty() ? nullptr : now->findChild<QWidget *>(focused);
    // A field that took the keyboard as it showed keeps it.
    if (QWidget *taken = now->window()->focusWidget(); !again && taken && now->isAncestorOf(taken))
        return;
    if (!again && !fallback.isEmpty())
        again = now->findChild<QWidget *>(fallback);
    // Else the keyboard stays in the panel: the next Tab reaches the new body's first control.
    (again ? again : now)->setFocus(Qt::OtherFocusReason);
}

} // namespace nolk
