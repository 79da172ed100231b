#pragma once

#include "app/services/calendar/composer/calendar_composer_layout.h"
#include "app/services/calendar/composer/calendar_event_composer_state.h"
#include "app/widgets/base/nolk_pressable.h"
#include "app/widgets/base/overlays/nolk_dialogs.h"

#include <QtCore/QDate>
#include <QtCore/QList>
#include <QtCore/QPointer>
#include <QtCore/QTime>
#include <QtWidgets/QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class QScrollArea;
class QStackedWidget;
class QVBoxLayout;

namespace nolk {

class NolkDialogRoute;
class NolkText;

// The calendar's date-formatting locale of the UI's language.
QString composerCalendarTag();

// Where `anchor` is drawn now, in the coordinates of the overlay of
// `context`'s window; a control that is not laid out (or none) gives the
// centred 200 x 160 fallback.
CalendarPopoverAnchor calendarEntryPopoverPosition(const QWidget *context, const QWidget *anchor);

// One row of the pickers' lists: a label (and a mark) drawn from its state.
class ComposerPickerRow final : public NolkPressable {
    Q_OBJECT
public:
    enum class Kind { time, choice };
    ComposerPickerRow(Kind kind, QString label, bool selected, bool first, QWidget *parent = nullptr);

    const QString &label() const { return m_label; }
    bool isSelected() const { return m_selected; }
    QSize sizeHint() const override;

protected:
    void paintControl(QPainter &painter, bool hovered, bool pressed) override;

private:
    Kind m_kind;
    QString m_label;
    bool m_selected;
    bool m_first;
};

// The 48 half hours; the selected one scrolls in as the third visible row
// once, after the list is first shown.
class ComposerTimeList final : public QWidget {
    Q_OBJECT
public:
    ComposerTimeList(QTime selected, std::function<void(QTime)> onSelected, QWidget *parent = nullptr);

    qreal rowHeight() const;
    QScrollArea *scrollArea() const { return m_scroll; }
    const QList<ComposerPickerRow *> &rows() const { return m_rows; }
    // The row the keyboard starts on: the selected one, else the first.
    ComposerPickerRow *initialRow() const;

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void scrollToSelected();

    QTime m_selected;
    QScrollArea *m_scroll;
    QList<ComposerPickerRow *> m_rows;
    bool m_scrollScheduled = false;
};

// One day of the compact month.
class ComposerDayCell final : public NolkPressable {
    Q_OBJECT
public:
    ComposerDayCell(QDate day, bool selected, bool today, bool inMonth, QWidget *parent = nullptr);
    QDate day() const { return m_day; }
    bool isSelected() const { return m_selected; }
    bool inMonth() const { return m_inMonth; }
    QSize sizeHint() const override;

protected:
    void paintControl(QPainter &painter, bool hovered, bool pressed) override;

private:
    QDate m_day;
    bool m_selected;
    bool m_today;
    bool m_inMonth;
};

// A month of six weeks with its header, the month and year picker and Today.
class ComposerCompactCalendar final : public QWidget {
    Q_OBJECT
public:
    ComposerCompactCalendar(QDate selected, QDate today, int firstWeekday, std::function<void(QDate)> onSelected,
                            QWidget *parent = nullptr);

    QDate displayedMonth() const { return m_month; }
    bool periodPickerOpen() const { return m_periodPickerOpen; }
    const QList<ComposerDayCell *> &cells() const { return m_cells; }
    ComposerDayCell *initialCell() const;

    void showMonth(QDate firstOfMonth);
    void setPeriodPickerOpen(bool open);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void rebuild();
    QWidget *buildGrid();
    QWidget *buildPeriodPicker();

    QDate m_selected;
    QDate m_today;
    int m_firstWeekday;
    std::function<void(QDate)> m_onSelected;
    QDate m_month;
    bool m_periodPickerOpen = false;
    NolkPressable *m_period = nullptr;
    NolkText *m_periodLabel = nullptr;
    QVBoxLayout *m_bodyLayout = nullptr;
    QPointer<QWidget> m_body;
    QList<ComposerDayCell *> m_cells;
};

// One row per choice, the chosen one marked.
class ComposerSingleSelectList final : public QWidget {
    Q_OBJECT
public:
    ComposerSingleSelectList(const QList<CalendarComposerChoice> &options, const QString &selected,
                             std::function<void(QString)> onSelected, QWidget *parent = nullptr);
    const QList<ComposerPickerRow *> &rows() const { return m_rows; }
    ComposerPickerRow *initialRow() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QList<ComposerPickerRow *> m_rows;
};

// Gives `focus` the keyboard, then waits for a route the composer opened to
// end; its popped value, or none.
[[nodiscard]] QCoro::Task<std::optional<QVariant>> awaitComposerRoute(NolkDialogAwaiter awaiter, QWidget *focus);

// The picked time of day, or none when dismissed. `key` names the list.
[[nodiscard]] QCoro::Task<std::optional<QTime>> showComposerTimePopover(QWidget *context, CalendarPopoverAnchor anchor,
                                                                        QTime selected, QString key);
// The picked day, or none. firstWeekday: 1 Monday, 7 Sunday.
[[nodiscard]] QCoro::Task<std::optional<QDate>> showComposerDatePopover(QWidget *context, CalendarPopoverAnchor anchor,
                                                                        QDate selected, QString key, QDate today,
                                                                        int firstWeekday);
// The picked choice's value, or none.
[[nodiscard]] QCoro::Task<std::optional<QString>>
showComposerSingleSelectPopover(QWidget *context, CalendarPopoverAnchor anchor, QList<CalendarComposerChoice> options,
                                QString selected, QString semanticLabel, QString key);

} // namespace nolk
