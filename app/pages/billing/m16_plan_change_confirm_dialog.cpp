/*
 * Asks the user to confirm a plan change in a modal dialog and hands the answer back as a bool.
 * The coroutine fills a builder, shows the dialog and awaits it; the builder makes the heading,
 * message and two buttons once the route exists. The buttons and the panel's close control end in
 * the same callback, which pops the route with true or false, and that value resumes the
 * coroutine.
 */
#include "app/pages/billing/m16_plan_change_confirm_dialog.h"

#include "app/generated/l10n/l10n.h"
#include "app/widgets/base/nolk_button.h"
#include "app/widgets/base/nolk_text.h"
#include "app/widgets/base/overlays/nolk_desktop_dialog.h"
#include "app/widgets/base/overlays/nolk_dialogs.h"

#include <QtCore/QPointer>
#include <QtWidgets/QVBoxLayout>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

constexpr int kPlanChangeConfirmHeight = 280;
// Keeps room for the message when its text is short; the stretch below it takes what is left of
// the fixed panel height.
constexpr int kPlanChangeMessageMinHeight = 44;

// The button is created without a parent; adding it to the column's layout gives it one. The key
// becomes its object name.
NolkButton *planChangeButton(const QString &label, NolkButtonVariant variant, const QString &key,
                             std::function<void()> onPressed)
{
    auto *button = new NolkButton(label);
    button->setObjectName(key);
    button->setVariant(variant);
    button->setFocusPolicy(Qt::StrongFocus);
    button->setFullWidth(true);
    button->setOnPressed(std::move(onPressed));
    return button;
}

} // namespace

// The kind and the plan name are copied into the builder, so it does not depend on this
// coroutine's own parameters. For an upgrade to "Pro", that name goes into the action text, and
// the action text goes into the title.
QCoro::Task<bool> showPlanChangeConfirmDialog(QWidget *context, PlanChangeConfirmKind kind, QString planName)
{
    NolkDialogOptions options;
    options.dialogWidth = NolkDesktopDialogWidth::compact;
    NolkDialogBuilder build = [kind, planName](NolkDialogRoute &route) -> QWidget * {
        const S s = S::of(&route);
        // The callbacks are stored in widgets and may run after the route is gone; the guard then
        // turns the answer into a no-op.
        const QPointer<NolkDialogRoute> guard(&route);
        const auto answer = [guard](bool confirmed) {
            if (guard)
                guard->popWith(confirmed);
        };
        const bool upgrade = kind == PlanChangeConfirmKind::upgrade;
        const QString action
            = upgrade ? s.m16PlanChangeUpgradeAction(planName) : s.m16PlanChangeDowngradeAction(planName);
        const QString title = s.m16PlanChangeConfirmTitle(action);
        auto *body = new QWidget;
        auto *column = new QVBoxLayout(body);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(12);
        auto *heading
            = new NolkText(title, NolkTextVariant::titleSmall, NolkTextTone::primary, NolkTextWeight::semibold);
        heading->setObjectName(u"plan-change-confirm-title"_s);
        heading->setTextAlign(Qt::AlignHCenter);
        heading->setHeading(true);
        column->addWidget(heading);
        auto *message = new NolkText(upgrade ? s.m16PlanChangeUpgradeMessage() : s.m16PlanChangeDowngradeMessage(),
                                     NolkTextVariant::body, NolkTextTone::secondary, NolkTextWeight::regular);
        message->setObjectName(u"plan-change-confirm-message"_s);
        message->setTextAlign(Qt::AlignHCenter);
        message->setMinimumHeight(kPlanChangeMessageMinHeight);
        column->addWidget(message);
        // With the fixed height and the expanded body, this stretch pushes both buttons to the
        // bottom edge.
        column->addStretch(1);
        column->addWidget(planChangeButton(s.m16PlanChangeConfirm(), NolkButtonVariant::primary,
                                           u"plan-change-confirm"_s, [answer] { answer(true); }));
        column->addWidget(planChangeButton(s.m16PlanChangeCancel(), NolkButtonVariant::secondary,
                                           u"plan-change-cancel"_s, [answer] { answer(false); }));
        NolkDesktopDialogPanelParams panel;
        // Closing the panel gives the same answer as the cancel button.
        panel.onClose = [answer] { answer(false); };
        panel.body = body;
        panel.width = NolkDesktopDialogWidth::compact;
        panel.height = kPlanChangeConfirmHeight;
        panel.expandBody = true;
        auto *content = new NolkDesktopDialogPanel(std::move(panel));
        content->setObjectName(u"plan-change-confirm-dialog"_s);
        content->setAccessibleName(title);
        return content;
    };
    QCoro::Task<std::optional<bool>> shown = showNolkDialog<bool>(context, std::move(build), options);
    // Empty when the dialog ended without an answer, which counts as a refusal: a missing value
    // becomes false, so the plan change needs an explicit true.
    const std::optional<bool> confirmed = co_await std::move(shown);
    co_return confirmed.value_or(false);
}

} // namespace nolk
