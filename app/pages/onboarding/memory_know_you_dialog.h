#pragma once

#include <QtWidgets/QWidget>

#include <qcoro/qcorotask.h>

class QVBoxLayout;

namespace nolk {

class AudioRecorderService;
class NolkDialogRoute;
class ProviderContainer;

// The get-to-know-you dialog of the memory settings: the voice, memory kind
// and profile steps again. True only when the profile step finished; a
// deferred profile, the close button or nothing shown answer false. A click
// beside it does not close it.
[[nodiscard]] QCoro::Task<bool> showMemoryKnowYouOnboardingDialog(QWidget *context, ProviderContainer &container,
                                                                  AudioRecorderService &recorder);

// The dialog's content: one step at a time and a close button over it.
class MemoryKnowYouOnboardingDialog final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSteps = 3;

    MemoryKnowYouOnboardingDialog(NolkDialogRoute &route, ProviderContainer &container, AudioRecorderService &recorder,
                                  QWidget *parent = nullptr);

    int step() const { return m_step; }
    QWidget *currentStepView() const { return m_view; }
    void goNext();
    // The onboarding row at full size inside its embedded margin.
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void showStep();
    void dismiss();
    void complete();
    void placeClose();

    NolkDialogRoute &m_route;
    ProviderContainer &m_container;
    AudioRecorderService &m_recorder;
    int m_step = 1;
    QVBoxLayout *m_host;
    QWidget *m_view = nullptr;
    QWidget *m_close = nullptr;
};

} // namespace nolk
