#pragma once

#include "app/widgets/base/nolk_semantics.h"

#include <QtCore/QStringList>
#include <QtWidgets/QWidget>

#include <functional>
#include <optional>

namespace nolk {

class NolkDesktopActionGroup;
class NolkSurface;
class NolkText;
class NolkTextLink;

enum class OnboardingStepLabelState { completed, current, later };

// The progress bar of a flow: one segment a step, filled up to the current one.
class OnboardingProgressBar final : public QWidget {
    Q_OBJECT
public:
    OnboardingProgressBar(int currentStep, int totalSteps, QWidget *parent = nullptr);
    int segmentCount() const { return m_total; }
    bool segmentFilled(int index) const { return index < m_current; }
    // Where segment `index` is drawn: the first one leads, at the right under
    // right to left.
    QRectF segmentRect(int index) const;
    QSize sizeHint() const override;

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    int m_current;
    int m_total;
};

// One step of the intro column's list: badge, label and status word. The
// current step's row is a live region, so the step is announced as it opens.
class OnboardingStepLabelRow final : public QWidget, public NolkSemanticsSource {
    Q_OBJECT
public:
    OnboardingStepLabelRow(int number, QString label, OnboardingStepLabelState state, QWidget *parent = nullptr);
    OnboardingStepLabelState state() const { return m_state; }
    QString statusText() const;
    // The badge shows a check mark instead of the number.
    bool showsCheckMark() const { return m_state == OnboardingStepLabelState::completed; }
    NolkSemantics semantics() const override;

private:
    int m_number;
    QString m_label;
    OnboardingStepLabelState m_state;
};

// The frame every onboarding step draws itself in: an intro column of 320,
// a gap of 120 and the step's card of 700 by 640, scaled down as one to fit
// the space and never up. Under right to left the intro column stands at the
// right and the card at the left.
class DesktopOnboardingLayout final : public QWidget {
    Q_OBJECT
public:
    static constexpr qreal kIntroWidth = 320;
    static constexpr qreal kGap = 120;
    static constexpr qreal kCardWidth = 700;
    static constexpr qreal kHeight = 640;
    static constexpr qreal kRowWidth = kIntroWidth + kGap + kCardWidth;

    struct Params {
        int currentStep = 1;
        int totalSteps = 1;
        QString title;
        QString description;
        QWidget *content = nullptr;
        NolkDesktopActionGroup *actions = nullptr;
        QWidget *aside = nullptr;
        std::function<void()> onSkip;
        QStringList stepLabels;
        bool embedded = false;
        std::optional<QString> skipLabel;
    };

    explicit DesktopOnboardingLayout(Params params, QWidget *parent = nullptr);

    // The step as shown: clamped to 1..totalSteps.
    int shownStep() const { return m_shownStep; }
    // The factor the row is drawn at now (at most 1).
    qreal scale() const { return m_scale; }
    // The factor for a space of `available`, margins included.
    static qreal scaleFor(QSizeF available, qreal margin);
    QWidget *row() const { return m_row; }
    QWidget *intro() const { return m_intro; }
    NolkSurface *card() const { return m_card; }
    OnboardingProgressBar *progressBar() const { return m_progress; }
    QList<OnboardingStepLabelRow *> stepRows() const { return m_rows; }
    NolkText *counter() const { return m_counter; }
    NolkTextLink *skipLink() const { return m_skip; }

protected:
    bool event(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    qreal margin() const;
    void placeRow();

    bool m_embedded;
    int m_shownStep;
    qreal m_scale = 1;
    QWidget *m_row;
    QWidget *m_intro;
    NolkSurface *m_card;
    QWidget *m_cardBody;
    OnboardingProgressBar *m_progress;
    QList<OnboardingStepLabelRow *> m_rows;
    NolkText *m_counter;
    NolkTextLink *m_skip = nullptr;
    bool m_announced = false;
};

} // namespace nolk
