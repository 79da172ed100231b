#pragma once

#include "app/services/calendar/calendar_agenda.h"
#include "app/widgets/base/nolk_pressable.h"

#include <QtCore/QDateTime>
#include <QtCore/QList>
#include <QtWidgets/QWidget>

#include <functional>
#include <optional>

namespace nolk {

class NolkButton;
class NolkIcon;
class NolkIconButton;
class NolkText;
template<typename T>
class NolkSegmentedControl;

// The period title of the toolbar with its chevron; it opens the period
// picker, which the page places under it.
class CalendarToolbarTitle final : public NolkPressable {
    Q_OBJECT
public:
    explicit CalendarToolbarTitle(QWidget *parent = nullptr);

    void setTitle(const QString &title);
    void setPickerOpen(bool open);
    // The text is never wider than this.
    void setMaximumTextWidth(int width);
    NolkText *label() const { return m_label; }
    NolkIcon *chevron() const { return m_chevron; }

protected:
    void paintControl(QPainter &painter, bool hovered, bool pressed) override;

private:
    NolkText *m_label;
    NolkIcon *m_chevron;
};

// The calendar pane's head: the period title, the today button and the
// day / week / month / year switch.
class CalendarOverviewToolbar final : public QWidget {
    Q_OBJECT
public:
    explicit CalendarOverviewToolbar(QWidget *parent = nullptr);

    void setView(CalendarRangeView view);
    void setTitle(const QString &title);
    void setPickerOpen(bool open);

    CalendarRangeView view() const { return m_view; }
    // The control the period picker drops from.
    CalendarToolbarTitle *titleControl() const { return m_title; }
    NolkButton *todayButton() const { return m_today; }
    NolkSegmentedControl<CalendarRangeView> *viewSwitcher() const { return m_switcher; }
    // The label of a view in the switch.
    static QString viewLabel(CalendarRangeView view);

Q_SIGNALS:
    void titleTapped();
    void viewChosen(nolk::CalendarRangeView view);
    void todayPressed();

protected:
    bool event(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void applyTexts();
    void fitTitle();

    CalendarRangeView m_view = CalendarRangeView::day;
    CalendarToolbarTitle *m_title;
    NolkButton *m_today;
    NolkSegmentedControl<CalendarRangeView> *m_switcher;
};

// One day of the week strip: short weekday, day number, lunar label.
class WeekStripDay final : public NolkPressable {
    Q_OBJECT
public:
    explicit WeekStripDay(QWidget *parent = nullptr);

    void setDay(const QDateTime &day, const QString &weekday, const QString &lunar, bool isToday, bool isSelected);
    const QDateTime &day() const { return m_day; }
    bool isToday() const { return m_today; }
    bool isSelectedDay() const { return m_selected; }
    const QString &weekdayText() const { return m_weekday; }
    const QString &lunarText() const { return m_lunar; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintControl(QPainter &painter, bool hovered, bool pressed) override;

private:
    QDateTime m_day;
    QString m_weekday;
    QString m_lunar;
    bool m_today = false;
    bool m_selected = false;
};

// The seven days of the selected week under the toolbar, with buttons to
// the weeks before and after.
class WeekStrip final : public QWidget {
    Q_OBJECT
public:
    explicit WeekStrip(QWidget *parent = nullptr);

    void setContent(const QDateTime &selectedDate, const QDateTime &now, bool showLunar, int firstWeekday);
    void setLocaleTag(const QString &tag);
    const QList<WeekStripDay *> &days() const { return m_days; }
    NolkIconButton *previousButton() const { return m_previous; }
    NolkIconButton *nextButton() const { return m_next; }

Q_SIGNALS:
    void dayChosen(const QDateTime &day);
    void previousWeek();
    void nextWeek();

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void rebuild();

    QDateTime m_selected;
    QDateTime m_now;
    bool m_showLunar = false;
    int m_firstWeekday = 7;
    QString m_tag;
    NolkIconButton *m_previous;
    NolkIconButton *m_next;
    QList<WeekStripDay *> m_days;
};

// One month of the period picker.
class CalendarPeriodMonthCell final : public NolkPressable {
    Q_OBJECT
public:
    explicit CalendarPeriodMonthCell(int month, QWidget *parent = nullptr);

    void setContent(const QString &label, bool highlighted);
    int month() const { return m_month; }
    const QString &label() const { return m_label; }
    bool highlighted() const { return m_highlighted; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintControl(QPainter &painter, bool hovered, bool pressed) override;

private:
    int m_month;
    QString m_label;
    bool m_highlighted = false;
};

// The month-and-year chooser that drops from the toolbar's title: 200 wide,
// the year between its two buttons over three columns of months.
class CalendarPeriodPickerCard final : public QWidget {
    Q_OBJECT
public:
    explicit CalendarPeriodPickerCard(QWidget *parent = nullptr);

    // `month` (1 to 12) is highlighted whatever the year.
    void setContent(int year, int month);
    void setLocaleTag(const QString &tag);
    int year() const { return m_year; }
    const QList<CalendarPeriodMonthCell *> &months() const { return m_months; }
    NolkText *yearLabel() const { return m_yearLabel; }
    NolkIconButton *previousYearButton() const { return m_previous; }
    NolkIconButton *nextYearButton() const { return m_next; }

Q_SIGNALS:
    void previousYear();
    void nextYear();
    void monthChosen(int month);

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void rebuild();

    int m_year = 2000;
    int m_month = 1;
    QString m_tag;
    NolkIconButton *m_previous;
    NolkIconButton *m_next;
    NolkText *m_yearLabel;
    QList<CalendarPeriodMonthCell *> m_months;
};

// The title bar of the side panel that shows an entry. A button whose
// action is unset does nothing (the entry page unsets them while it saves).
class CalendarInspectorChrome final : public QWidget {
    Q_OBJECT
public:
    explicit CalendarInspectorChrome(QWidget *parent = nullptr);

    void setTitle(const QString &title);
    void setShowEdit(bool show);
    void setShowSubmit(bool show);
    // None: the catalogue's save text.
    void setSubmitLabel(const std::optional<QString> &label);
    void setOnEdit(std::function<void()> onEdit);
    void setOnSubmit(std::function<void()> onSubmit);
    void setOnClose(std::function<void()> onClose);

    NolkText *titleLabel() const { return m_title; }
    NolkButton *submitButton() const { return m_submit; }
    NolkButton *editButton() const { return m_edit; }
    NolkIconButton *closeButton() const { return m_close; }

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void applyTexts();

    std::optional<QString> m_submitLabel;
    NolkText *m_title;
    NolkButton *m_submit;
    NolkButton *m_edit;
    NolkIconButton *m_close;
};

// What the side panel shows when nothing is selected.
class CalendarInspectorEmptyState final : public QWidget {
    Q_OBJECT
public:
    explicit CalendarInspectorEmptyState(QWidget *parent = nullptr);

    NolkText *titleLabel() const { return m_title; }
    NolkText *messageLabel() const { return m_message; }

protected:
    bool event(QEvent *event) override;

private:
    void applyTexts();

    NolkText *m_title;
    NolkText *m_message;
};

} // namespace nolk
