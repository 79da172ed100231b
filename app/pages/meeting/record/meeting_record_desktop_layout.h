#pragma once

#include "app/theme/design_style/nolk_foundation.h"

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

namespace nolk {

// Column widths of the record window on the grid of 73-wide spans.
class MeetingLayoutScope final {
public:
    static constexpr qreal kSpanUnit = 73;

    explicit MeetingLayoutScope(const NolkFoundation &foundation)
        : m_foundation(foundation)
    {
    }
    static MeetingLayoutScope of(const QWidget *widget);

    qreal getWidthForSpan(int spans) const;
    // The side column's width.
    qreal interpretWidth() const { return getWidthForSpan(4); }
    const NolkFoundation &foundation() const { return m_foundation; }

private:
    NolkFoundation m_foundation;
};

// One resolution of the grid's columns for the width it is offered.
struct MeetingDesktopGridLayout {
    static constexpr qreal kMinTranscriptWidth = 100;

    qreal transcriptWidth = 0;
    bool hasSideColumn = false;
    qreal mainOutsetStart = 0;
    qreal mainOutsetEnd = 0;
    qreal sideOutsetEnd = 0;
    // The strip of the window's end margin the last column's scroll bar takes.
    qreal rightMarginBorrow = 0;

    static MeetingDesktopGridLayout resolve(const NolkFoundation &foundation, bool hasSideColumn,
                                            bool sideIsInterpretColumn, qreal maxWidth);
    static qreal shellRightMarginBorrow(const NolkFoundation &foundation, bool hasSideColumn,
                                        bool sideIsInterpretColumn);
};

// The grid of the record window: the main column at the start and, when
// given, the side column at the end behind a divider and a gutter. It spans
// the window's width and keeps the shell's start and end padding itself, so
// a column's content (its scroll bar) can reach into the padding beside it
// and still take the pointer there; the gutter and the divider take none.
class MeetingRecordDesktopGrid final : public QWidget {
    Q_OBJECT
public:
    explicit MeetingRecordDesktopGrid(QWidget *parent = nullptr);

    // The views are taken over; a null side view means no side column.
    void setMainView(QWidget *view);
    void setSideView(QWidget *view, bool sideIsInterpretColumn);
    QWidget *mainView() const { return m_main; }
    QWidget *sideView() const { return m_side; }

    // The layout of the last pass and where its parts went (tests read them).
    const MeetingDesktopGridLayout &currentLayout() const { return m_layout; }
    QRect mainSlotRect() const { return m_mainSlot; }
    QRect sideSlotRect() const { return m_sideSlot; }
    QRect dividerRect() const { return m_dividerRect; }

    void relayout();

    // A line of the main column that reaches `extent` beyond the column's
    // start edge, over the grid's start padding (the speaker bar's divider).
    void setMainDividerExtension(QWidget *divider, qreal extent);
    // The part the grid paints beyond the column, in grid coordinates; empty when none shows.
    QRect mainDividerExtensionRect() const;

Q_SIGNALS:
    // The slots have their places for the current width (an overlay follows them).
    void laidOut();

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QPointer<QWidget> m_main;
    QPointer<QWidget> m_side;
    bool m_sideIsInterpretColumn = false;
    MeetingDesktopGridLayout m_layout;
    QRect m_mainSlot;
    QRect m_sideSlot;
    QRect m_dividerRect;
    QPointer<QWidget> m_extendedDivider;
    qreal m_dividerExtent = 0;
};

} // namespace nolk
