/*
 * Adds pull-to-refresh by mouse to a scroll area, by filtering the events of its viewport. A left
 * press at the top arms the gesture, a downward drag past the drag distance turns it into a pull,
 * and a release far enough down starts runRefresh. The spinner follows the pull, rests in place
 * during the refresh and is hidden afterwards.
 */
#include "app/widgets/desktop/nolk_desktop_pull_to_refresh.h"

#include "app/widgets/base/nolk_icon.h"
#include "runtime/async/guard.h"
#include "runtime/async/spawn.h"

#include <QtGui/QMouseEvent>
#include <QtWidgets/QAbstractScrollArea>
#include <QtWidgets/QApplication>
#include <QtWidgets/QScrollBar>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace nolk {

namespace {
// An edge whose ring is drawn 2.5 px wide.
constexpr qreal kIndicatorEdge = 2.5 * 24 / 1.8;

// A list too short to scroll has a single scroll position, so it counts as at the top.
bool atTop(const QAbstractScrollArea *area)
{
    const QScrollBar *bar = area->verticalScrollBar();
    return bar->value() <= bar->minimum();
}
} // namespace

// The area is the new object's QObject parent and deletes it, so the caller must not.
NolkDesktopPullToRefresh *NolkDesktopPullToRefresh::install(QAbstractScrollArea *area, Refresh refresh)
{
    return new NolkDesktopPullToRefresh(area, std::move(refresh));
}

NolkDesktopPullToRefresh::NolkDesktopPullToRefresh(QAbstractScrollArea *area, Refresh refresh)
    : QObject(area)
    , m_refresh(std::move(refresh))
{
    // A child of the area, not of the viewport, so scrolling the contents does not move it.
    m_indicator = new NolkSpinner(area);
    m_indicator->setObjectName(u"pull-to-refresh-indicator"_s);
    m_indicator->setSpinnerSize(kIndicatorEdge);
    m_indicator->hide();
    area->viewport()->installEventFilter(this);
}

NolkSpinner *NolkDesktopPullToRefresh::indicator() const
{
    return m_indicator;
}

// offset is where the spinner's lower edge lies below the viewport's top: at 0 it sits wholly
// above, and at its own height it is just fully in view.
void NolkDesktopPullToRefresh::placeIndicator(int offset)
{
    auto *area = qobject_cast<QAbstractScrollArea *>(parent());
    if (!area || !m_indicator)
        return;
    const QSize size = m_indicator->sizeHint();
    const QRect viewport = area->viewport()->geometry();
    m_indicator->setGeometry(viewport.center().x() - size.width() / 2, viewport.top() + offset - size.height(),
                             size.width(), size.height());
    m_indicator->show();
    m_indicator->raise();
}

void NolkDesktopPullToRefresh::hideIndicator()
{
    if (m_indicator)
        m_indicator->hide();
}

QCoro::Task<> NolkDesktopPullToRefresh::runRefresh()
{
    // The area may be destroyed during the wait and take this object along; the guard is tested
    // before any member is touched again.
    const Guard guard(this);
    // Set before the wait, so a press during a refresh cannot arm a second one.
    m_refreshing = true;
    placeIndicator(kRestingOffset + int(kIndicatorEdge));
    if (m_refresh)
        co_await m_refresh();
    if (!guard)
        co_return;
    m_refreshing = false;
    hideIndicator();
}

bool NolkDesktopPullToRefresh::eventFilter(QObject *watched, QEvent *event)
{
    auto *area = qobject_cast<QAbstractScrollArea *>(parent());
    if (!area || watched != area->viewport())
        return false;
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() == Qt::LeftButton) {
            m_pressY = int(mouse->position().y());
            // Decided once per press: a drag that starts further down the list does not become a
            // pull on reaching the top.
            m_pressedAtTop = atTop(area) && !m_refreshing;
            m_pulling = false;
            m_pull = 0;
        }
        return false;
    }
    case QEvent::MouseMove: {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        if (!m_pressedAtTop || !(mouse->buttons() & Qt::LeftButton))
            return false;
        const int pull = int(mouse->position().y()) - m_pressY;
        if (!m_pulling) {
            // With a drag distance of 10, a move of 9 is still left to the list, so small jitters
            // stay ordinary clicks.
            if (pull < QApplication::startDragDistance())
                return false;
            // Past the top only: a drag up scrolls the list as usual.
            if (!atTop(area)) {
                m_pressedAtTop = false;
                return false;
            }
            m_pulling = true;
        }
        // Dragging back above the start gives 0, not a negative pull; the gesture goes on and can
        // still be let go without refreshing.
        m_pull = std::max(0, pull);
        // The spinner lags the pointer, as a stretched edge does.
        placeIndicator(std::min(m_pull / 2, kRestingOffset) + int(kIndicatorEdge));
        return true;
    }
    case QEvent::MouseButtonRelease: {
        const bool pulled = m_pulling;
        // Worked out before the resets below, which clear the values it needs.
        const bool triggered = m_pulling && m_pull >= kTriggerDistance;
        m_pressedAtTop = false;
        m_pulling = false;
        m_pull = 0;
        // A triggered pull leaves the spinner to runRefresh, which hides it at the end; a shorter
        // pull hides it here.
        if (triggered)
            spawn(u"PullToRefresh", u"refresh"_s, runRefresh());
        else if (pulled)
            hideIndicator();
        // A pull ends without the click it would otherwise complete.
        return pulled;
    }
    default: return false;
    }
}

} // namespace nolk
