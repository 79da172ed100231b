#pragma once

#include "app/widgets/base/nolk_pressable.h"
#include "app/widgets/composite/nolk_identity.h"

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <functional>

class QScrollArea;
class QWidget;

namespace nolk {

// What every step view of a flow is given.
struct OnboardingStepParams {
    std::function<void()> onNext;
    std::function<void()> onSkip;
    int currentStep = 1;
    int totalSteps = 4;
    QStringList stepLabels;
    bool embedded = false;
};

// The first-run flow's step labels, in order.
QStringList fullOnboardingStepLabels();
// The know-you dialog's: the flow without the calendar.
QStringList memoryKnowYouOnboardingStepLabels();

// A step's foot buttons, both reached by Tab.
NolkDesktopActionGroup *makeOnboardingActions(NolkDesktopActionGroup::Params params);

// Takes a view off the screen that may be running the click that replaced
// it: hidden now, its names cleared so nothing finds it, deleted later.
void retireView(QWidget *view);

// Where the keyboard was in a step about to be rebuilt, and back there in its
// new build: the control of the same object name.
QString focusedObjectNameIn(const QWidget *root);
void refocusObjectNamed(QWidget *root, const QString &objectName);

// The scrolling frame of a step's content: no frame, no fill of its own.
QScrollArea *makeOnboardingScroll(QWidget *body);

// How far the step's content was scrolled, and the same offset in its new
// build once laid out, so that a change low in a list keeps it in view.
int scrolledOffsetIn(const QWidget *root);
void restoreScrolledOffset(QWidget *root, int offset);

// A row a step's list offers to press (the voice entry, a follow-up
// question): its own layout of views, a soft fill under the pointer, the
// focus ring for the keyboard, faded while it has no action.
class OnboardingPressableRow : public NolkPressable {
    Q_OBJECT
public:
    explicit OnboardingPressableRow(QWidget *parent = nullptr);

protected:
    void paintControl(QPainter &painter, bool hovered, bool pressed) override;
};

} // namespace nolk
