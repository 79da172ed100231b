#pragma once

#include <QtCore/QObject>
#include <QtCore/QPointer>

#include <qcoro/qcorotask.h>

#include <functional>

class QAbstractScrollArea;

namespace nolk {

class NolkSpinner;

// Pulling a list down past its top with the mouse (as a finger would) runs a
// refresh; a spinner follows the pull and turns until the refresh ends. A
// pull that stops short, or starts anywhere but the top, changes nothing.
class NolkDesktopPullToRefresh final : public QObject {
    Q_OBJECT
public:
    using Refresh = std::function<QCoro::Task<>()>;

    // How far the pull must go for a refresh, and where the spinner rests while it runs.
    static constexpr int kTriggerDistance = 64;
    static constexpr int kRestingOffset = 40;

    // Install after any drag-scroll behaviour of the same area: it must see a pull first.
    // The behaviour lives as long as the area.
    static NolkDesktopPullToRefresh *install(QAbstractScrollArea *area, Refresh refresh);

    NolkSpinner *indicator() const;
    bool isRefreshing() const { return m_refreshing; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    NolkDesktopPullToRefresh(QAbstractScrollArea *area, Refresh refresh);

    void placeIndicator(int offset);
    void hideIndicator();
    [[nodiscard]] QCoro::Task<> runRefresh();

    Refresh m_refresh;
    QPointer<NolkSpinner> m_indicator;
    int m_pressY = 0;
    int m_pull = 0;
    bool m_pressedAtTop = false;
    bool m_pulling = false;
    bool m_refreshing = false;
};

} // namespace nolk
