#include "app/theme/nolk_theme_transition.h"

#include "app/theme/nolk_theme.h"
#include "app/theme/nolk_theme_context.h"
#include "runtime/clock/clock.h"
#include "runtime/clock/timer.h"

#include <QtWidgets/QWidget>

#include <algorithm>

namespace nolk {

NolkThemeTransition::NolkThemeTransition(QWidget *root)
    : QObject(root)
    , m_root(root)
    , m_timer(std::make_unique<Timer>())
{
    m_timer->setInterval(kFrameInterval);
    connect(m_timer.get(), &Timer::timeout, this, &NolkThemeTransition::step);
}

NolkThemeTransition::~NolkThemeTransition() = default;

bool NolkThemeTransition::isRunning() const
{
    return m_timer->isActive();
}

void NolkThemeTransition::animateTo(std::shared_ptr<const NolkTheme> theme)
{
    if (!theme || theme == m_to)
        return;
    m_to = std::move(theme);
    if (!m_shown) {
        show(m_to);
        m_to->applyToApplication();
        return;
    }
    m_from = m_shown;
    m_startedAt = Clock::current().monotonic();
    m_timer->start();
}

void NolkThemeTransition::step()
{
    const auto elapsed = Clock::current().monotonic() - m_startedAt;
    const double t = std::clamp(double(elapsed.count()) / double(kDuration.count()), 0.0, 1.0);
    if (t >= 1.0 || !m_from) {
        m_timer->stop();
        m_from.reset();
        show(m_to);
        // The style sheet is rebuilt for the whole application once, at the end.
        m_to->applyToApplication();
        return;
    }
    // Standard ease-in-out, as the toolkit's animated theme uses.
    const double eased = t < 0.5 ? 4 * t * t * t : 1 - (-2 * t + 2) * (-2 * t + 2) * (-2 * t + 2) / 2;
    show(std::make_shared<const NolkTheme>(NolkTheme::lerp(*m_from, *m_to, eased)));
}

void NolkThemeTransition::show(std::shared_ptr<const NolkTheme> theme)
{
    m_shown = theme;
    // The whole window: dialogs, popovers and toasts sit in its overlay layer,
    // beside the root rather than inside it.
    if (m_root)
        NolkThemeScope::install(m_root->window(), std::move(theme));
}

} // namespace nolk
