/*
 * Runs three onboarding steps inside a modal dialog and reports whether the last one was finished.
 * The free function opens the dialog and awaits its result, while the widget swaps one step view
 * for the next and ends the route through popWith with true or false. The step number only grows,
 * so there is no way back to an earlier step. The close button lies over the step views and
 * outside the layout, so it is raised and placed by hand after each swap.
 */
#include "app/pages/onboarding/memory_know_you_dialog.h"

#include "app/generated/l10n/l10n.h"
#include "app/pages/onboarding/desktop_onboarding_layout.h"
#include "app/pages/onboarding/memory_onboarding_step.h"
#include "app/pages/onboarding/onboarding_step_support.h"
#include "app/pages/onboarding/profile_onboarding_step.h"
#include "app/pages/onboarding/voice_onboarding_step.h"
#include "app/theme/nolk_theme_context.h"
#include "app/widgets/base/nolk_button.h"
#include "app/widgets/base/overlays/nolk_dialogs.h"

#include <QtCore/QPointer>
#include <QtWidgets/QVBoxLayout>

using namespace Qt::StringLiterals;

namespace nolk {

MemoryKnowYouOnboardingDialog::MemoryKnowYouOnboardingDialog(NolkDialogRoute &route, ProviderContainer &container,
                                                             AudioRecorderService &recorder, QWidget *parent)
    : QWidget(parent)
    , m_route(route)
    , m_container(container)
    , m_recorder(recorder)
    , m_host(new QVBoxLayout(this))
{
    setObjectName(u"memory-know-you-dialog"_s);
    setAccessibleName(S::current().onboardingSetupTitle());
    m_host->setContentsMargins(0, 0, 0, 0);
    auto *close
        = new NolkIconButton(u"assets/icons/nolk/close.svg"_s, S::current().settingsMemoryGuidanceClose(), this);
    close->setObjectName(u"memory-know-you-close"_s);
    close->setSize(NolkControlSize::xs);
    close->setFocusPolicy(Qt::StrongFocus);
    // A weak pointer, so a press that arrives after the dialog is gone does nothing.
    const QPointer<MemoryKnowYouOnboardingDialog> self(this);
    close->setOnPressed([self] {
        if (self)
            self->dismiss();
    });
    // Has to be set before showStep, which raises and places the button.
    m_close = close;
    showStep();
}

void MemoryKnowYouOnboardingDialog::showStep()
{
    const QPointer<MemoryKnowYouOnboardingDialog> self(this);
    const auto next = [self] {
        if (self)
            self->goNext();
    };
    QWidget *view = nullptr;
    if (m_step < kSteps) {
        OnboardingStepParams params;
        params.onNext = next;
        // Skipping does the same as going on: steps 1 and 2 lead to the following step either way.
        params.onSkip = next;
        params.currentStep = m_step;
        params.totalSteps = kSteps;
        params.stepLabels = memoryKnowYouOnboardingStepLabels();
        params.embedded = true;
        if (m_step == 1)
            view = new VoiceOnboardingStep(m_container, std::move(params), m_recorder);
        else
            view = new MemoryOnboardingStep(m_container, std::move(params));
    } else {
        ProfileOnboardingStep::Params params;
        // The last step has two ends: finishing answers true, putting it off answers false.
        params.onFinished = [self] {
            if (self)
                self->complete();
        };
        params.onDismissed = [self] {
            if (self)
                self->dismiss();
        };
        params.currentStep = kSteps;
        params.totalSteps = kSteps;
        params.stepLabels = memoryKnowYouOnboardingStepLabels();
        params.embedded = true;
        view = new ProfileOnboardingStep(m_container, std::move(params), m_recorder);
    }
    // The old step may be running the click that moved the dialog on.
    retireView(m_view);
    m_view = view;
    m_host->addWidget(m_view);
    m_view->show();
    // The view just added stacks above its older siblings and would cover the button.
    m_close->raise();
    placeClose();
}

void MemoryKnowYouOnboardingDialog::goNext()
{
    if (m_step < kSteps) {
        ++m_step;
        showStep();
        return;
    }
    dismiss();
}

void MemoryKnowYouOnboardingDialog::dismiss()
{
    m_route.popWith(false);
}

void MemoryKnowYouOnboardingDialog::complete()
{
    m_route.popWith(true);
}

// The row is 320 + 120 + 700 = 1140 wide and 640 high, with the margin added on both sides: a
// margin of 24 would give 1188 by 688.
QSize MemoryKnowYouOnboardingDialog::sizeHint() const
{
    const qreal margin = 2 * nolkSpace(this).regionDefault();
    return QSizeF(DesktopOnboardingLayout::kRowWidth + margin, DesktopOnboardingLayout::kHeight + margin).toSize();
}

void MemoryKnowYouOnboardingDialog::placeClose()
{
    const int inset = int(nolkSpace(this).stackRelated());
    const QSize size = m_close->sizeHint();
    m_close->setGeometry(width() - inset - size.width(), inset, size.width(), size.height());
}

void MemoryKnowYouOnboardingDialog::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeClose();
}

QCoro::Task<bool> showMemoryKnowYouOnboardingDialog(QWidget *context, ProviderContainer &container,
                                                    AudioRecorderService &recorder)
{
    NolkDialogOptions options;
    options.barrierDismissible = false;
    // The same width as in sizeHint, written out as a number: a change to the layout's column
    // widths has to be made here too.
    options.width = 1140 + 2 * nolkSpace(context).regionDefault();
    options.maxHeightFactor = 0.92;
    // The builder and the dialog keep only the addresses, so both objects must outlive the dialog.
    ProviderContainer *store = &container;
    AudioRecorderService *microphone = &recorder;
    NolkDialogBuilder build = [store, microphone](NolkDialogRoute &route) -> QWidget * {
        return new MemoryKnowYouOnboardingDialog(route, *store, *microphone);
    };
    QCoro::Task<std::optional<bool>> shown = showNolkDialog<bool>(context, std::move(build), options);
    const std::optional<bool> finished = co_await std::move(shown);
    // A dialog that ends without a value counts as not finished.
    co_return finished.value_or(false);
}

} // namespace nolk
