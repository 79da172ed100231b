#pragma once

#include "app/pages/calendar/month/calendar_month_layout.h"
#include "app/pages/calendar/widgets/calendar_paint_layer.h"
#include "app/services/calendar/calendar_timeline_layout.h"

#include <QtCore/QDateTime>
#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QPointer>
#include <QtGui/QAccessible>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QWidget>

#include <functional>
#include <utility>

namespace nolk {

class NolkTheme;

// One painted target of a calendar overview (a day cell, a chip, a mini
// month). Not a widget: its canvas paints and hit-tests it; it exists so that
// a screen reader and UI automation (its object name is its key) reach it.
class CalendarPaintedItem final : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    QRectF rect;
    QString name;
    // Makes the name when a screen reader first asks: date labels cost a formatter each.
    std::function<QString()> describe;
    QAccessible::Role role = QAccessible::Button;
    std::function<void()> press;

    QString accessibleName()
    {
        if (name.isEmpty() && describe)
            name = std::exchange(describe, {})();
        return name;
    }
};

// The painted items of a canvas as accessible children; the keyboard's item
// is the focused one.
class CalendarPaintedCanvas : public QWidget {
    Q_OBJECT
public:
    explicit CalendarPaintedCanvas(QWidget *parent = nullptr);

    const QList<CalendarPaintedItem *> &items() const { return m_items; }
    virtual CalendarPaintedItem *focusedItem() const = 0;
    // The topmost item under a point.
    CalendarPaintedItem *itemAt(const QPointF &point) const;

protected:
    void setItems(QList<CalendarPaintedItem *> items);
    const NolkTheme &theme() const;
    // What is painted under the focus ring, kept as a picture until invalidated.
    void paintPicture(QPainter &painter, const QRect &exposed,
                      const std::function<void(QPainter &, const QRect &area)> &draw);
    void invalidatePicture() { m_picture.invalidate(); }
    bool event(QEvent *event) override;
    void announceFocus();
    QPointF mirrored(const QPointF &point) const;

    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    QList<CalendarPaintedItem *> m_items;
    QPointer<CalendarPaintedItem> m_pressed;
    CalendarPaintLayer m_picture;
};

// What the page hands the month view.
struct CalendarMonthViewContent {
    QDateTime selectedDate; // its month is shown
    CalendarAgenda agenda;
    QList<CalendarMonthDaySummary> summaries; // the server's month view; may be empty
    QDateTime now;
    bool showLunar = false;
    int firstWeekday = 7; // ISO: 1 Monday, 7 Sunday
};

// The month view: six weeks of day cells with their first entries and a
// count of the rest. Arrow keys move the focused day, Page Up and Page Down
// the month, Home goes to today, Enter opens the day and Space selects it.
class MonthCalendarView final : public CalendarPaintedCanvas {
    Q_OBJECT
public:
    struct Chip {
        QRectF rect;
        QString title; // elided as painted
        CalendarEventCardStyle style;
        CalendarPaintedItem *item = nullptr;
    };
    struct Cell {
        QDateTime day;
        QRectF rect;
        CalendarMonthCellEntries entries;
        bool inMonth = true;
        bool selected = false;
        QString number;
        QString lunar; // elided as painted; empty without lunar labels
        QList<Chip> chips;
        QRectF overflowRect; // empty without hidden entries
        QString overflowText;
        CalendarPaintedItem *item = nullptr;
    };

    explicit MonthCalendarView(QWidget *parent = nullptr);

    void setContent(const CalendarMonthViewContent &content);
    const CalendarMonthViewContent &content() const { return m_content; }
    // The calendar locale of labels; the current UI locale's unless set.
    void setLocaleTag(const QString &tag);

    const QList<Cell> &cells() const { return m_cells; }
    const QStringList &weekdayLabels() const { return m_weekdays; }
    int focusedIndex() const { return m_focus; }
    QDateTime focusedDay() const;
    CalendarPaintedItem *focusedItem() const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

Q_SIGNALS:
    void dateSelected(const QDateTime &day);
    void eventOpened(const nolk::CalendarSchedule &schedule);
    void summaryItemOpened(const QDateTime &day, const nolk::CalendarMonthDayItem &item);
    void dayOpened(const QDateTime &day);

protected:
    bool event(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void rebuild();
    void paintCells(QPainter &painter) const;
    void moveFocus(const QDate &day);
    QString lunarLabelOf(const QDateTime &day);

    CalendarMonthViewContent m_content;
    CalendarScheduleStateSpan m_nowSpan; // while it holds, the chips stand as laid out
    QSize m_laidOutSize;
    QString m_tag;
    QStringList m_weekdays;
    QList<QDateTime> m_days;
    QList<Cell> m_cells;
    QDate m_focusDate;
    int m_focus = -1;
    // A lunar label takes a calendar conversion; the grid asks for the same days again and again.
    QHash<QDate, QString> m_lunarLabels;
};

// The twelve months of one year as mini months, four to a row; arrow keys
// move between them and Enter or Space opens one.
class YearCalendarCanvas final : public CalendarPaintedCanvas {
    Q_OBJECT
public:
    struct MiniMonth {
        int month = 1;
        QRectF rect;
        QString title;
        bool accentTitle = false;
        CalendarPaintedItem *item = nullptr;
    };

    explicit YearCalendarCanvas(QWidget *parent = nullptr);

    void setContent(int year, const QDateTime &now, const QDateTime &selectedDate, int firstWeekday,
                    const CalendarYearBusyMap &busy);
    void setLocaleTag(const QString &tag);
    int year() const { return m_year; }
    // Held for the page; the mini months draw no busy marks.
    const CalendarYearBusyMap &busyMap() const { return m_busy; }
    const QList<MiniMonth> &months() const { return m_months; }
    const QStringList &weekdayLabels() const { return m_weekdays; }
    int focusedMonth() const { return m_focus; }
    CalendarPaintedItem *focusedItem() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

Q_SIGNALS:
    void monthChosen(int month);

protected:
    bool event(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    struct Metrics;
    Metrics metrics(qreal width) const;
    void rebuild();
    void paintMiniMonth(QPainter &painter, const MiniMonth &mini, const Metrics &m) const;

    int m_year = 2000;
    QDateTime m_now;
    QDateTime m_selected;
    int m_firstWeekday = 7;
    CalendarYearBusyMap m_busy;
    QString m_tag;
    QStringList m_weekdays;
    QList<MiniMonth> m_months;
    int m_focus = 1;
    int m_focusYear = 0; // the year the keyboard's month belongs to
    int m_laidOutWidth = -1;
};

// The year view's scroll area (key "calendar-year-grid") around its canvas.
class YearCalendarView final : public QScrollArea {
    Q_OBJECT
public:
    explicit YearCalendarView(QWidget *parent = nullptr);

    void setContent(int year, const QDateTime &now, const QDateTime &selectedDate, int firstWeekday,
                    const CalendarYearBusyMap &busy = {});
    void setLocaleTag(const QString &tag) { m_canvas->setLocaleTag(tag); }
    YearCalendarCanvas *canvas() const { return m_canvas; }

Q_SIGNALS:
    void monthChosen(int month);

protected:
    bool event(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void fitCanvas();

    YearCalendarCanvas *m_canvas;
};

} // namespace nolk
