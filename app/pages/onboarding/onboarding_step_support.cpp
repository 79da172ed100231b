/*
 * Helpers shared by the onboarding steps: step labels, the foot buttons, the scroll frame and a
 * pressable row. Several of them work as a set when a step replaces its whole view. The step reads
 * the focused object name and the scroll offset from the old view, retires that view, then hands
 * both values to the new one. The reading has to come first, because retiring hides the view and
 * clears the names.
 */
#include "app/pages/onboarding/onboarding_step_support.h"

#include "app/generated/l10n/l10n.h"
#include "app/widgets/base/nolk_button.h"

#include "app/theme/nolk_theme_context.h"

#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>

namespace nolk {

QStringList fullOnboardingStepLabels()
{
    const S &s = S::current();
    return {s.onboardingStepVoice(), s.onboardingStepCalendar(), s.onboardingStepMemoryTypes(),
            s.onboardingStepMemory()};
}

QStringList memoryKnowYouOnboardingStepLabels()
{
    const S &s = S::current();
    return {s.onboardingStepVoice(), s.onboardingStepMemoryTypes(), s.onboardingStepMemory()};
}

NolkDesktopActionGroup *makeOnboardingActions(NolkDesktopActionGroup::Params params)
{
    auto *group = new NolkDesktopActionGroup(std::move(params));
    for (NolkButton *button : {group->secondaryButton(), group->primaryButton()}) {
        if (button)
            button->setFocusPolicy(Qt::StrongFocus);
    }
    return group;
}

void retireView(QWidget *view)
{
    if (!view)
        return;
    view->hide();
    view->setObjectName(QString());
    // Nested controls lose their names too, so that a search by name from the step finds the new
    // build's control while the old one still waits for deletion.
    for (QWidget *child : view->findChildren<QWidget *>())
        child->setObjectName(QString());
    view->deleteLater();
}

QString focusedObjectNameIn(const QWidget *root)
{
    QWidget *focus = QApplication::focusWidget();
    // A widget is not its own ancestor, so focus on the root itself counts as none.
    if (!focus || !root || !root->isAncestorOf(focus))
        return {};
    return focus->objectName();
}

void refocusObjectNamed(QWidget *root, const QString &objectName)
{
    if (objectName.isEmpty() || !root)
        return;
    // A control that is gone, or that takes no focus in the new build, leaves the keyboard where
    // it is.
    if (auto *target = root->findChild<QWidget *>(objectName); target && target->focusPolicy() != Qt::NoFocus)
        target->setFocus(Qt::OtherFocusReason);
}

QScrollArea *makeOnboardingScroll(QWidget *body)
{
    auto *scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setAutoFillBackground(false);
    scroll->setWidget(body);
    // After setWidget(), which turns it on: the card's own fill shows through.
    body->setAutoFillBackground(false);
    scroll->viewport()->setAutoFillBackground(false);
    return scroll;
}

int scrolledOffsetIn(const QWidget *root)
{
    const QScrollArea *scroll = root ? root->findChild<QScrollArea *>() : nullptr;
    return scroll ? scroll->verticalScrollBar()->value() : 0;
}

void restoreScrolledOffset(QWidget *root, int offset)
{
    QScrollArea *scroll = root && offset > 0 ? root->findChild<QScrollArea *>() : nullptr;
    if (!scroll)
        return;
    const QPointer<QScrollArea> area(scroll);
    // Waits for the next turn of the event loop: before layout the bar's range is too small and
    // setValue() would clamp the offset. Shorter content clamps it too, so 400 becomes 250 when
    // the maximum is 250.
    QTimer::singleShot(0, scroll, [area, offset] {
        if (area)
            area->verticalScrollBar()->setValue(offset);
    });
}

OnboardingPressableRow::OnboardingPressableRow(QWidget *parent)
    : NolkPressable(parent)
{
    setIsButton(true);
    setFocusPolicy(Qt::StrongFocus);
}

void OnboardingPressableRow::paintControl(QPainter &painter, bool hovered, bool pressed)
{
    const NolkColors colors = nolkColors(this);
    painter.setOpacity(nolkStateOpacity(!isInteractive(), pressed, false));
    painter.setRenderHint(QPainter::Antialiasing);
    if (isInteractive() && (hovered || pressed))
        painter.fillRect(rect(), colors.backgroundSubtle);
    if (hasFocus()) {
        painter.setPen(QPen(colors.borderFocus, 2));
        // A pen 2 wide reaches 1 to each side of its path, so the inset of 1 keeps the whole ring
        // inside the widget.
        painter.drawRect(QRectF(rect()).adjusted(1, 1, -1, -1));
    }
}

} // namespace nolk
