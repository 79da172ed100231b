#pragma once

#include "app/pages/calendar/widgets/calendar_paint_layer.h"
#include "app/services/calendar/calendar_timeline_layout.h"

#include <QtCore/QDateTime>
#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QPointer>
#include <QtCore/QStringList>
#include <QtGui/QFont>
#include <QtGui/QStaticText>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QWidget>

#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <utility>

class QFontMetricsF;

namespace nolk {

class NolkTheme;
class Timer;

// One painted card or all-day chip. Not a widget: the canvas paints and
// hit-tests it; it exists so that a screen reader and UI automation can
// name it.
class CalendarTimelineCard final : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    CalendarSchedule schedule;
    QRectF rect;
    CalendarEventCardStyle style;
    QString title;
    QString timeText;
    QString locationText;
    QString attendeesText;
    QString remark;
    CalendarTimelineCardLayout layout = CalendarTimelineCardLayout::standard;
    qreal radius = 4;
    qreal paddingH = 8;
    qreal paddingV = 4;
    bool squareTop = false;
    bool squareBottom = false;
    bool isCurrent = false;
    bool compact = false;
    bool showStatus = true;
    bool chip = false; // an all-day chip: one row, no outline

    // Its lines as painted, made on the first paint.
    struct Text {
        QStaticText text;
        QPointF at; // top left, from the card's top left
        QFont font;
        QColor color;
    };
    mutable QList<Text> texts;
    mutable int textsGeneration = -1; // the canvas's fonts they were laid out in

    // Whether the two cards' lines lay out alike: same box, texts and style.
    bool laysOutLike(const CalendarTimelineCard &other) const;

    // Title, time range and status, as a screen reader reads the card.
    QString accessibleName() const;
};

// Paints a set of cards and lets Tab, the arrow keys, Enter, the mouse and
// a screen reader reach each of them.
class CalendarCardCanvas : public QWidget {
    Q_OBJECT
public:
    explicit CalendarCardCanvas(QWidget *parent = nullptr);
    ~CalendarCardCanvas() override;

    const QList<CalendarTimelineCard *> &cards() const { return m_cards; }
    int currentCardIndex() const { return m_current; }
    void setCurrentCardIndex(int index);
    // The topmost card under a point, as the mouse sees it.
    CalendarTimelineCard *cardAt(const QPointF &point) const;
    // Makes the canvas fonts and loads the faces of one of them ahead of the
    // first paint; the faces are shared by every canvas.
    static constexpr int kCanvasFonts = 15;
    void prepareFont(int index) const;
    // Loads the faces of every canvas font, fallbacks included, without
    // drawing: what a first paint would spend looking fonts up.
    void loadFaces() const;
    // Makes the memory of its picture ready for a canvas of up to `size`.
    void preparePicture(const QSize &size);
    // Its pictures are made in memory for one as large as `room`, which a
    // canvas shown in its place takes over with takePictureMemory().
    void setPictureRoom(const QWidget *room) { m_layer.setRoom(room); }
    // Takes the memory of `other`'s picture when this one holds none;
    // `other`, out of sight, draws anew when it is shown again.
    void takePictureMemory(CalendarCardCanvas &other) { m_layer.takeMemory(other.m_layer); }

Q_SIGNALS:
    void openSchedule(const nolk::CalendarSchedule &schedule);

protected:
    // Replaces the cards; the keyboard stays on the same schedule when it is still shown.
    // A box laid out from the left, at its place under the canvas's direction:
    // under right to left the time labels, days and cards run from the right.
    QRectF visualRect(const QRectF &box) const;
    void setCards(QList<CalendarTimelineCard *> cards);
    // The cards were placed anew in place: their lines are laid out again on the next paint.
    void cardsMoved();
    const NolkTheme &theme() const;
    struct Fonts;
    // Made on the first paint after a change of theme or font.
    const Fonts &fonts() const;
    // A view out of sight in a window shown (a page of the stack not
    // current) is resized along with the one in sight: it places its cards
    // for its width when it is shown again, not for each width it passes.
    bool isOutOfSight() const;
    virtual void paintUnderCards(QPainter &) { }
    virtual void paintOverCards(QPainter &) { }

    void paintEvent(QPaintEvent *event) override;
    bool event(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    bool focusNextPrevChild(bool next) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    void paintCard(QPainter &painter, const CalendarTimelineCard &card, const Fonts &fonts) const;
    void layOutCardTexts(const CalendarTimelineCard &card, const Fonts &fonts,
                         const std::function<QColor(const QColor &)> &ink) const;
    // A line shaped in one of the canvas's fonts, and its full advance once measured.
    struct ShapedText {
        QStaticText text;
        qreal advance = -1; // its full width, once measured
        qreal fits = std::numeric_limits<qreal>::infinity(); // the narrowest width it was seen to fit
    };
    using ShapedKey = std::pair<quintptr, QString>;
    ShapedText &shapedText(const QFont &font, const QString &text) const;
    qreal textAdvance(const QFont &font, const QString &text) const;
    qreal charAdvance(const QFont &font, const QFontMetricsF &metrics, QChar c) const;
    QString elided(const QFont &font, const QFontMetricsF &metrics, const QString &text, qreal width) const;
    void moveCurrent(int index, bool reveal);
    // The first or last card in sight; the first or last card when none is.
    int visibleCard(bool first) const;
    void announceCurrent();

    QList<CalendarTimelineCard *> m_cards;
    mutable std::unique_ptr<const Fonts> m_fonts;
    mutable const NolkTheme *m_fontsTheme = nullptr;
    mutable int m_fontsGeneration = 0;
    int m_current = -1;
    QPointer<CalendarTimelineCard> m_pressed;
    CalendarPaintLayer m_layer;
    // The lines of the cards shown and of those before them: a card placed
    // anew with the same text (a narrower column, a reload) is not shaped again.
    mutable QHash<ShapedKey, ShapedText> m_shaped;
    mutable QHash<ShapedKey, ShapedText> m_shapedBefore;
    // The advances of single characters in the canvas's fonts, for the estimate of a line's width.
    mutable QHash<std::pair<quintptr, char16_t>, qreal> m_charAdvances;
};

// The 24-hour grid of one day or of several days side by side, with its
// timed cards and the current-time line.
class CalendarTimelineGrid final : public CalendarCardCanvas {
    Q_OBJECT
public:
    explicit CalendarTimelineGrid(QWidget *parent = nullptr);

    // One day: the day view's timeline.
    void setDay(const QDateTime &day, const QList<CalendarSchedule> &schedules, const QDateTime &now);
    // Several days as columns: the week view.
    void setDays(const QList<QDateTime> &days, const QList<CalendarSchedule> &schedules, const QDateTime &now);
    void setNow(const QDateTime &now);
    // Places the cards for `width` whatever width the canvas has until
    // released (none): a sliding drawer changes the width on each of its
    // frames, and the cards are laid out once, for where it comes to rest.
    void holdWidth(std::optional<int> width);
    // The width the cards are placed for.
    int layoutWidth() const;

    bool isWeek() const { return m_week; }
    const CalendarWeekGridGeometry &weekGeometry() const { return m_geometry; }
    // Top of the current-time box (16 px high in the day view, 8 in the week).
    qreal currentTimeTop() const;
    QSize sizeHint() const override;

Q_SIGNALS:
    // The cards were placed again: new content, width, time or theme.
    void laidOut();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void paintUnderCards(QPainter &painter) override;
    void paintOverCards(QPainter &painter) override;
    bool event(QEvent *event) override;

private:
    void setContent(bool week, const QList<QDateTime> &days, const QList<CalendarSchedule> &schedules,
                    const QDateTime &now);
    void rebuild();
    void followWidth();
    void placeCard(CalendarTimelineCard &card, int day, const CalendarTimelineDaySegmentPlacement &placement) const;

    bool m_week = false;
    bool m_laidOut = false;
    bool m_widthPending = false; // resized out of sight
    int m_laidOutWidth = 0;
    std::optional<int> m_heldWidth;
    QList<QList<CalendarTimelineDaySegmentPlacement>> m_placements; // the cards' places, in their order
    QList<QDateTime> m_days;
    QList<CalendarSchedule> m_schedules;
    QDateTime m_now;
    CalendarScheduleStateSpan m_nowSpan; // while it holds, the cards stand as laid out
    CalendarWeekGridGeometry m_geometry;
};

// The all-day chips: a column in the day view, a row of day columns above
// the week grid.
class CalendarAllDayStrip final : public CalendarCardCanvas {
    Q_OBJECT
public:
    explicit CalendarAllDayStrip(QWidget *parent = nullptr);

    void setDay(const QList<CalendarSchedule> &schedules, const QDateTime &now);
    void setWeek(const QList<QList<CalendarSchedule>> &byDay, const CalendarWeekGridGeometry &geometry,
                 const QDateTime &now);
    bool isEmpty() const { return cards().isEmpty(); }
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void paintUnderCards(QPainter &painter) override;
    bool event(QEvent *event) override;

private:
    void setContent(bool week, const QList<QList<CalendarSchedule>> &byDay, const CalendarWeekGridGeometry &geometry,
                    const QDateTime &now);
    void rebuild();

    bool m_week = false;
    bool m_laidOut = false;
    bool m_widthPending = false; // resized out of sight
    int m_laidOutWidth = 0;
    QList<QList<CalendarSchedule>> m_byDay;
    CalendarWeekGridGeometry m_geometry;
    QDateTime m_now;
    CalendarScheduleStateSpan m_nowSpan; // while it holds, the chips stand as laid out
    qreal m_height = 0;
};

// Scrolls the grid to its opening offset once, and again only when the
// anchor date changes: a reload of the same day keeps the user's place.
class CalendarTimelineScrollView final : public QScrollArea {
    Q_OBJECT
public:
    explicit CalendarTimelineScrollView(QWidget *parent = nullptr);

    void setAnchor(QDate anchor, qreal initialOffset);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void applyPendingOffset();

    QDate m_anchor;
    bool m_scrolled = false;
    std::optional<qreal> m_pendingOffset; // until the frame after the anchor changed
};

// The day view: the day's all-day chips above its timeline.
class CalendarDailyAgenda final : public QWidget {
    Q_OBJECT
public:
    explicit CalendarDailyAgenda(QWidget *parent = nullptr);

    // Now is read from the runtime clock, and again every minute.
    void setContent(const QDateTime &day, const QList<CalendarSchedule> &schedules);

    CalendarTimelineGrid *timeline() const { return m_grid; }
    CalendarAllDayStrip *allDayStrip() const { return m_strip; }
    CalendarTimelineScrollView *scrollView() const { return m_scroll; }

Q_SIGNALS:
    void openSchedule(const nolk::CalendarSchedule &schedule);

private:
    void refresh();

    QDateTime m_day;
    QList<CalendarSchedule> m_schedules;
    CalendarAllDayStrip *m_strip;
    CalendarTimelineScrollView *m_scroll;
    CalendarTimelineGrid *m_grid;
    Timer *m_tick;
};

// The week view: days side by side over one hour grid; seven days are the
// fixed grid, other counts scroll sideways.
class MultiDayCalendar final : public QWidget {
    Q_OBJECT
public:
    explicit MultiDayCalendar(QWidget *parent = nullptr);

    void setContent(const QList<QDateTime> &days, const QList<CalendarSchedule> &schedules);

    CalendarTimelineGrid *grid() const { return m_grid; }
    CalendarAllDayStrip *allDayStrip() const { return m_strip; }
    CalendarTimelineScrollView *scrollView() const { return m_scroll; }

Q_SIGNALS:
    void openSchedule(const nolk::CalendarSchedule &schedule);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void refresh();
    void updateAllDayStrip();

    QList<QDateTime> m_days;
    QList<CalendarSchedule> m_schedules;
    std::optional<QList<QList<CalendarSchedule>>> m_allDay; // the chips of each day, for the content shown
    QScrollArea *m_horizontal;
    QWidget *m_body;
    CalendarAllDayStrip *m_strip;
    CalendarTimelineScrollView *m_scroll;
    CalendarTimelineGrid *m_grid;
    Timer *m_tick;
};

} // namespace nolk
