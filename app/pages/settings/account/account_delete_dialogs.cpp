/*
 * Shows the two dialogs around deleting an account: a notice that can merely be closed, and a
 * progress dialog that sends the request itself. The second opens through
 * showAccountDeleteProgressDialog(), whose route builds an AccountDeleteProgressDialog; its
 * constructor puts up the waiting panel and then spawns runDelete(). The answer either goes to
 * onFailed or moves m_phase from deleting to deleted, after which rebuild() brings an enabled
 * button that leads to onDone. Routes and widgets can go away while a request or a handler is
 * pending, so both are held in QPointers and checked before use.
 */
#include "app/pages/settings/account/account_delete_dialogs.h"

#include "app/generated/l10n/l10n.h"
#include "app/pages/settings/account/account_security_panel_internal.h"
#include "app/services/settings/account_delete_check.h"
#include "app/services/settings/settings_service.h"
#include "app/widgets/base/overlays/nolk_desktop_dialog.h"
#include "app/widgets/base/overlays/nolk_dialogs.h"
#include "runtime/async/spawn.h"

#include <QtCore/QEvent>
#include <QtWidgets/QVBoxLayout>

using namespace Qt::StringLiterals;

namespace nolk {

// Close and the primary button share one handler, so the result carries no choice and is dropped
// after the wait.
QCoro::Task<> showCancelSubscriptionBeforeDeleteDialog(QWidget *context, std::optional<QString> channel)
{
    const NolkDialogBuilder build = [channel](NolkDialogRoute &route) -> QWidget * {
        const QPointer<NolkDialogRoute> guard(&route);
        const S s = S::of(&route);
        const auto close = [guard] {
            if (guard)
                guard->dismiss();
        };
        NolkDesktopDialogPanelParams params;
        params.title = new NolkDesktopDialogPanelTitle(s.settingsSecurityCancelSubTitle());
        params.message = cancelSubscriptionBeforeDeleteMessage(s, channel);
        params.onClose = close;
        params.primaryAction = NolkDesktopDialogAction {
            .label = s.settingsSecurityCancelSubConfirm(),
            .onPressed = close,
            .variant = NolkButtonVariant::primary,
            .key = kAccountCancelSubscriptionKey.toString(),
        };
        // The width is given twice, to the panel here and to the route in the options below;
        // change both together.
        params.width = NolkDesktopDialogWidth::compact;
        params.fitContent = true;
        params.contentSpacingCompact = true;
        auto *panel = new NolkDesktopDialogPanel(std::move(params));
        panel->setAccessibleName(s.settingsSecurityCancelSubTitle());
        return panel;
    };
    NolkDialogOptions options;
    options.dialogWidth = NolkDesktopDialogWidth::compact;
    QCoro::Task<std::optional<QVariant>> shown = showNolkDialogVariant(context, build, options);
    co_await std::move(shown);
}

AccountDeleteProgressDialog::AccountDeleteProgressDialog(QString confirmation, std::function<void()> onFailed,
                                                         std::function<void()> onDone, QWidget *parent)
    : QWidget(parent)
    , m_onFailed(std::move(onFailed))
    , m_onDone(std::move(onDone))
    , m_layout(new QVBoxLayout(this))
{
    setObjectName(u"account-delete-progress"_s);
    m_layout->setContentsMargins(0, 0, 0, 0);
    rebuild();
    // Spawned after rebuild(), so the waiting panel is in the layout before an answer can change
    // the phase.
    spawn(kAccountSecurityTag, u"delete account"_s,
          runDelete(QPointer<AccountDeleteProgressDialog>(this), confirmation));
}

// Static, with the dialog passed as a QPointer, because the dialog may be destroyed during the
// wait. The service and the confirmation live in the coroutine frame until the answer is there.
QCoro::Task<> AccountDeleteProgressDialog::runDelete(QPointer<AccountDeleteProgressDialog> self, QString confirmation)
{
    const SettingsService service;
    QCoro::Task<std::optional<QJsonObject>> deleting = service.deleteAccount(confirmation);
    const std::optional<QJsonObject> answer = co_await std::move(deleting);
    // With the dialog gone the answer is dropped and neither callback runs, although the request
    // was sent.
    if (!self)
        co_return;
    // No answer counts as a failure, and so does a status of "failed" in any letter case. An
    // answer with another status, or with none, counts as deleted.
    const bool failed = !answer || answer->value(u"status"_s).toString().toUpper() == u"FAILED"_s;
    if (failed) {
        if (self->m_onFailed)
            self->m_onFailed();
        // The phase stays at deleting, and self is not touched again, since onFailed may have
        // closed the dialog.
        co_return;
    }
    self->m_phase = Phase::deleted;
    self->rebuild();
}

// The panel is stateless: each phase builds its own.
void AccountDeleteProgressDialog::rebuild()
{
    // Read before the delete below, which takes the focused child with it.
    const bool hadFocus = m_panel && m_panel->isAncestorOf(focusWidget());
    // Deleting the widget also removes it from m_layout. On the first call the pointer is null and
    // this does nothing.
    delete m_panel.data();
    const S s = S::of(this);
    const bool deleted = m_phase == Phase::deleted;
    const QString title = deleted ? s.settingsSecurityDeletedTitle() : s.settingsSecurityDeletingTitle();
    NolkDesktopDialogPanelParams params;
    params.title = new NolkDesktopDialogPanelTitle(title);
    params.message = deleted ? s.settingsSecurityDeletedSubtitle() : s.settingsSecurityDeletingSubtitle();
    const QPointer<AccountDeleteProgressDialog> self(this);
    params.primaryAction = NolkDesktopDialogAction {
        .label = deleted ? s.settingsSecurityDeletedButton() : s.settingsSecurityDeletingButton(),
        .onPressed =
            [self] {
                if (self && self->m_phase == Phase::deleted && self->m_onDone)
                    self->m_onDone();
            },
        .variant = deleted ? NolkButtonVariant::primary : NolkButtonVariant::secondary,
        .disabled = !deleted,
        .loading = !deleted,
        .key = kButtonKey.toString(),
    };
    params.width = NolkDesktopDialogWidth::standard;
    params.fitContent = true;
    m_panel = new NolkDesktopDialogPanel(std::move(params));
    m_panel->setAccessibleName(title);
    m_layout->addWidget(m_panel);
    // A finished deletion takes the keyboard to its button; a rebuild for a new language asks for
    // it just when the old panel had it.
    if (deleted || hadFocus) {
        if (QWidget *button = m_panel->findChild<QWidget *>(kButtonKey.toString()))
            button->setFocus(Qt::OtherFocusReason);
    }
}

// The panel's texts are fixed when it is built, so a new language needs a new panel. The phase is
// kept and the request is not sent again, as the constructor alone spawns it.
bool AccountDeleteProgressDialog::event(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange)
        rebuild();
    return QWidget::event(event);
}

// Wraps both callbacks so that the route is dismissed first and the caller's function runs second,
// even if the route is already gone.
QCoro::Task<> showAccountDeleteProgressDialog(QWidget *context, QString confirmation, std::function<void()> onFailed,
                                              std::function<void()> onDone)
{
    const NolkDialogBuilder build = [confirmation, onFailed, onDone](NolkDialogRoute &route) -> QWidget * {
        const QPointer<NolkDialogRoute> guard(&route);
        return new AccountDeleteProgressDialog(
            confirmation,
            [guard, onFailed] {
                if (guard)
                    guard->dismiss();
                if (onFailed)
                    onFailed();
            },
            [guard, onDone] {
                if (guard)
                    guard->dismiss();
                if (onDone)
                    onDone();
            });
    };
    NolkDialogOptions options;
    // The panel gets no onClose either, so the two callbacks above are what dismisses the route
    // here.
    options.barrierDismissible = false;
    options.dialogWidth = NolkDesktopDialogWidth::standard;
    QCoro::Task<std::optional<QVariant>> shown = showNolkDialogVariant(context, build, options);
    co_await std::move(shown);
}

} // namespace nolk
