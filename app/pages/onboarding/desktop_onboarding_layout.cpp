/*
 * Builds the two-column onboarding frame: an intro column with counter, progress bar, title, step
 * rows and optional skip link, beside a card holding the caller's content and actions. The
 * constructor creates the whole widget tree once from its params, and the shown step stays fixed
 * from then on. The row, intro and card sit in no layout, so placeRow sets their geometry from a
 * single scale; show, resize, theme and direction events all lead there. Badges, rows and
 * announcements take their look and text from the same per-step state.
 */
#include "app/pages/onboarding/desktop_onboarding_layout.h"

#include "app/generated/l10n/l10n.h"
#include "app/theme/nolk_theme_context.h"
#include "app/widgets/base/nolk_icon.h"
#include "app/widgets/base/nolk_surface.h"
#include "app/widgets/base/nolk_text.h"
#include "app/widgets/composite/nolk_identity.h"

#include <QtGui/QPainter>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QStyle>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

constexpr qreal kBadgeEdge = 24;
constexpr qreal kProgressHeight = 4;
// Lies between segments only, so a bar of n segments has n - 1 gaps.
constexpr qreal kProgressGap = 4;

// The round badge of a step row: a check mark once done, else the number.
class StepBadge final : public QWidget {
public:
    StepBadge(int number, OnboardingStepLabelState state, QWidget *parent)
        : QWidget(parent)
        , m_state(state)
    {
        setFixedSize(int(kBadgeEdge), int(kBadgeEdge));
        auto *layout = new QHBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        // The early return keeps a finished step from also getting its number beside the check
        // mark.
        if (state == OnboardingStepLabelState::completed) {
            auto *check = new NolkIcon(u"assets/icons/nolk/check.svg"_s, this);
            check->setObjectName(u"onboarding-step-check"_s);
            check->setIconSize(14);
            check->setColorRole(&NolkColors::actionAccent);
            layout->addWidget(check, 0, Qt::AlignCenter);
            return;
        }
        auto *label = new NolkMonoLabel(QString::number(number),
                                        state == OnboardingStepLabelState::current ? NolkTextTone::accent
                                                                                   : NolkTextTone::tertiary,
                                        NolkTextWeight::medium, this);
        label->setTextAlign(Qt::AlignCenter);
        layout->addWidget(label, 0, Qt::AlignCenter);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const NolkColors colors = nolk(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Completed and current steps share the soft accent fill; the accent outline below is what
        // sets the current one apart.
        painter.setBrush(m_state != OnboardingStepLabelState::later ? colors.actionAccentSoft
                                                                    : colors.backgroundSubtle);
        painter.setPen(
            QPen(m_state == OnboardingStepLabelState::current ? colors.actionAccent : colors.borderDefault, 1));
        // The 1-pixel pen is centred on the path, so the half-pixel inset keeps the outline inside
        // the widget: a 24-pixel badge draws from 0.5 to 23.5.
        painter.drawEllipse(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
    }

private:
    OnboardingStepLabelState m_state;
};

} // namespace

// A negative total becomes 0, which segmentRect and paintEvent treat as nothing to draw. The
// current step is stored as given, so callers clamp it first, as DesktopOnboardingLayout does.
OnboardingProgressBar::OnboardingProgressBar(int currentStep, int totalSteps, QWidget *parent)
    : QWidget(parent)
    , m_current(currentStep)
    , m_total(std::max(totalSteps, 0))
{
    setObjectName(u"onboarding-progress"_s);
    setFixedHeight(int(kProgressHeight));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QSize OnboardingProgressBar::sizeHint() const
{
    return {200, int(kProgressHeight)};
}

QRectF OnboardingProgressBar::segmentRect(int index) const
{
    if (m_total <= 0)
        return {};
    const qreal segment = (width() - kProgressGap * (m_total - 1)) / m_total;
    const qreal start = index * (segment + kProgressGap);
    const qreal x = layoutDirection() == Qt::RightToLeft ? width() - start - segment : start;
    return {x, 0, segment, qreal(height())};
}

// Segment positions are worked out at paint time, so a direction change needs a repaint and no
// stored geometry has to be refreshed.
bool OnboardingProgressBar::event(QEvent *event)
{
    if (event->type() == QEvent::LayoutDirectionChange)
        update();
    return QWidget::event(event);
}

void OnboardingProgressBar::paintEvent(QPaintEvent *)
{
    if (m_total <= 0)
        return;
    const NolkColors colors = nolk(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    for (int k = 0; k < m_total; ++k) {
        painter.setBrush(segmentFilled(k) ? colors.actionAccent : colors.borderDefault);
        painter.drawRoundedRect(segmentRect(k), 2, 2);
    }
}

// The label parameter is moved into m_label, so the body must read the member. statusText also
// depends on m_state, which the initializer list has set by then.
OnboardingStepLabelRow::OnboardingStepLabelRow(int number, QString label, OnboardingStepLabelState state,
                                               QWidget *parent)
    : QWidget(parent)
    , m_number(number)
    , m_label(std::move(label))
    , m_state(state)
{
    setObjectName(u"onboarding-step-row-"_s + QString::number(number));
    const bool current = state == OnboardingStepLabelState::current;
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    // Top alignment keeps the badge level with the title when the two text lines are taller than
    // it.
    layout->addWidget(new StepBadge(number, state, this), 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto *title
        = new NolkText(m_label, NolkTextVariant::body,
                       state == OnboardingStepLabelState::later ? NolkTextTone::tertiary : NolkTextTone::primary,
                       current ? NolkTextWeight::semibold : NolkTextWeight::regular, this);
    auto *status = new NolkText(statusText(), NolkTextVariant::micro,
                                current ? NolkTextTone::accent : NolkTextTone::tertiary, NolkTextWeight::regular, this);
    status->setObjectName(u"onboarding-step-status"_s);
    texts->addWidget(title);
    texts->addWidget(status);
    layout->addLayout(texts, 1);
}

// Later steps leave the switch and share the final return, which also covers a value outside the
// enum.
QString OnboardingStepLabelRow::statusText() const
{
    switch (m_state) {
    case OnboardingStepLabelState::completed: return S::current().onboardingStepCompleted();
    case OnboardingStepLabelState::current: return S::current().onboardingStepCurrent();
    case OnboardingStepLabelState::later: break;
    }
    return S::current().onboardingStepLater();
}

// Merges number, label and status into one spoken text, such as "2. Calendar, " followed by the
// status. Only the current row is a live region, matching the row showEvent announces.
NolkSemantics OnboardingStepLabelRow::semantics() const
{
    NolkSemantics semantics;
    semantics.role = QAccessible::StaticText;
    semantics.label = QString::number(m_number) + u". "_s + m_label + u", "_s + statusText();
    semantics.liveRegion = m_state == OnboardingStepLabelState::current;
    return semantics;
}

// The inner max keeps the upper bound at 1 or more, since std::clamp needs low <= high. Step 7 of
// 5 shows as 5, step 0 as 1, and a total of 0 gives 1/1.
DesktopOnboardingLayout::DesktopOnboardingLayout(Params params, QWidget *parent)
    : QWidget(parent)
    , m_embedded(params.embedded)
    , m_shownStep(std::clamp(params.currentStep, 1, std::max(params.totalSteps, 1)))
{
    setObjectName(u"desktop-onboarding-layout"_s);
    const S &s = S::current();
    const int total = std::max(params.totalSteps, 1);

    m_row = new QWidget(this);
    m_row->setObjectName(u"onboarding-row"_s);

    m_intro = new QWidget(m_row);
    m_intro->setObjectName(u"onboarding-intro"_s);
    auto *intro = new QVBoxLayout(m_intro);
    intro->setContentsMargins(0, 0, 0, 0);
    intro->setSpacing(16);

    auto *header = new QHBoxLayout;
    // Header widgets start without a parent; adding the header to the intro layout hands them to
    // m_intro.
    header->addWidget(new NolkMonoLabel(s.onboardingSetupTitle(), NolkTextTone::accent));
    header->addStretch();
    m_counter = new NolkMonoLabel(QString::number(m_shownStep) + u'/' + QString::number(total), NolkTextTone::tertiary);
    m_counter->setObjectName(u"onboarding-step-counter"_s);
    header->addWidget(m_counter);
    intro->addLayout(header);

    m_progress = new OnboardingProgressBar(m_shownStep, total, m_intro);
    intro->addWidget(m_progress);

    auto *title = new NolkText(params.title, NolkTextVariant::display, NolkTextTone::primary, NolkTextWeight::semibold,
                               m_intro);
    title->setObjectName(u"onboarding-title"_s);
    title->setHeading(true);
    intro->addWidget(title);
    auto *description = new NolkText(params.description, NolkTextVariant::body, NolkTextTone::secondary,
                                     NolkTextWeight::regular, m_intro);
    description->setObjectName(u"onboarding-description"_s);
    intro->addWidget(description);
    if (params.aside)
        intro->addWidget(params.aside);

    auto *steps = new QVBoxLayout;
    steps->setSpacing(12);
    // Capped by both counts so the at() call below stays in range: 5 steps with 3 labels give 3
    // rows.
    const int rows = std::min<int>(total, int(params.stepLabels.size()));
    for (int n = 1; n <= rows; ++n) {
        // With step 3 shown, rows 1 and 2 are completed, 3 is current and the rest are later. If
        // the shown step has no label, no row is current.
        const OnboardingStepLabelState state = n < m_shownStep ? OnboardingStepLabelState::completed
            : n == m_shownStep                                 ? OnboardingStepLabelState::current
                                                               : OnboardingStepLabelState::later;
        auto *row = new OnboardingStepLabelRow(n, params.stepLabels.at(n - 1), state, m_intro);
        steps->addWidget(row);
        m_rows.append(row);
    }
    intro->addSpacing(8);
    intro->addLayout(steps);
    intro->addStretch();
    // m_skip is assigned only when a skip handler is given. The stretch above pushes the link to
    // the column's bottom.
    if (params.onSkip) {
        m_skip = new NolkTextLink(params.skipLabel.value_or(s.onboardingSkipStep()), params.onSkip);
        m_skip->setObjectName(u"onboarding-skip"_s);
        intro->addWidget(m_skip, 0, Qt::AlignLeft);
    }

    m_cardBody = new QWidget;
    m_cardBody->setObjectName(u"onboarding-card-body"_s);
    // Item order matters: placeRow finds the content box at index 0 and the actions at index 2,
    // with the divider between. Inserting or moving an item means updating those indexes.
    auto *body = new QVBoxLayout(m_cardBody);
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(0);
    auto *contentBox = new QVBoxLayout;
    contentBox->setObjectName(u"onboarding-content-box"_s);
    if (params.content)
        contentBox->addWidget(params.content);
    body->addLayout(contentBox, 1);
    body->addWidget(new NolkDivider(Qt::Horizontal));
    auto *actions = new QHBoxLayout;
    actions->setObjectName(u"onboarding-actions-box"_s);
    actions->addStretch();
    if (params.actions)
        actions->addWidget(params.actions);
    body->addLayout(actions);
    m_card = new NolkSurface(NolkSurfaceVariant::elevated, m_cardBody, m_row);
    m_card->setObjectName(u"onboarding-card"_s);
    m_card->setClip(true);
    // Zero padding lets the divider span the card; placeRow puts the insets on the content and
    // action boxes instead.
    m_card->setPadding(QMargins());

    // Tab runs down the intro column, then through the card.
    setFocusPolicy(Qt::NoFocus);
}

// Picks the tighter of the width and height ratios, capped at 1, so the row shrinks but never
// grows. If the margins use up the space, as with width 30 and margin 20, the result is 0.
qreal DesktopOnboardingLayout::scaleFor(QSizeF available, qreal margin)
{
    const qreal width = available.width() - 2 * margin;
    const qreal height = available.height() - 2 * margin;
    if (width <= 0 || height <= 0)
        return 0;
    return std::min({1.0, width / kRowWidth, height / kHeight});
}

// Read from the theme on each call, which is why a theme event must run placeRow again.
qreal DesktopOnboardingLayout::margin() const
{
    return m_embedded ? nolkSpace(this).regionDefault() : nolkSpace(this).sectionSpacious();
}

// Embedded, the row is pinned to the top leading corner; otherwise it is centred.
void DesktopOnboardingLayout::placeRow()
{
    const qreal edge = margin();
    m_scale = scaleFor(size(), edge);
    const qreal width = kRowWidth * m_scale;
    const qreal height = kHeight * m_scale;
    const QPointF origin
        = m_embedded ? QPointF(edge, edge) : QPointF((this->width() - width) / 2, (this->height() - height) / 2);
    const QRect row = QRectF(origin, QSizeF(width, height)).toRect();
    // Rectangles are computed left-to-right, then visualRect mirrors them for right-to-left.
    m_row->setGeometry(QStyle::visualRect(layoutDirection(), rect(), row));
    const QRect intro = QRectF(0, 0, kIntroWidth * m_scale, height).toRect();
    const QRect card = QRectF((kIntroWidth + kGap) * m_scale, 0, kCardWidth * m_scale, height).toRect();
    // Intro and card are children of m_row, so they mirror within a rectangle starting at (0, 0),
    // not at the row's position.
    m_intro->setGeometry(QStyle::visualRect(layoutDirection(), QRect(QPoint(), row.size()), intro));
    m_card->setGeometry(QStyle::visualRect(layoutDirection(), QRect(QPoint(), row.size()), card));

    // The content's insets scale with the card.
    const NolkSpaceMetrics space = nolkSpace(this);
    if (auto *body = qobject_cast<QVBoxLayout *>(m_cardBody->layout())) {
        if (auto *contentBox = qobject_cast<QVBoxLayout *>(body->itemAt(0)->layout())) {
            const int side = int(space.regionDefault() * m_scale);
            const int vertical = int(space.sectionSpacious() * m_scale);
            contentBox->setContentsMargins(side, vertical, side, vertical);
        }
        if (auto *actions = qobject_cast<QHBoxLayout *>(body->itemAt(2)->layout())) {
            // Half the inset goes above and below the buttons, rounded down: 15 gives 7.
            const int inset = int(space.sectionDefault() * m_scale);
            actions->setContentsMargins(inset, inset / 2, inset, inset / 2);
        }
    }
}

bool DesktopOnboardingLayout::event(QEvent *event)
{
    if (nolkIsThemeEvent(event) || event->type() == QEvent::LayoutDirectionChange) {
        placeRow();
        update();
    }
    return QWidget::event(event);
}

void DesktopOnboardingLayout::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeRow();
}

void DesktopOnboardingLayout::paintEvent(QPaintEvent *)
{
    const NolkColors colors = nolk(this);
    QPainter painter(this);
    painter.fillRect(rect(), m_embedded ? colors.backgroundCanvas : colors.backgroundChrome);
}

// Places the row on every show but announces the current step only on the first, so hiding and
// showing again does not repeat it.
void DesktopOnboardingLayout::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    placeRow();
    if (m_announced)
        return;
    m_announced = true;
    for (OnboardingStepLabelRow *row : std::as_const(m_rows)) {
        if (row->state() == OnboardingStepLabelState::current)
            nolkAnnounceLiveRegion(row);
    }
}

} // namespace nolk
