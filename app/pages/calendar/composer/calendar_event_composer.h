#pragma once

#include "app/services/calendar/calendar_service.h"
#include "app/services/calendar/composer/calendar_event_composer_state.h"

#include <QtCore/QDate>
#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace nolk {

class CalendarEntryActions;
class CalendarEventComposerController;
class NolkButton;
class NolkDesktopDialogPanel;
class NolkInlineTextField;
class NolkPressable;
class NolkSwitch;
class NolkText;
class NolkTextArea;
class NolkTextField;
class ProviderContainer;

struct CalendarEventComposerOptions {
    // The schedule to change; none creates one.
    std::optional<CalendarSchedule> editingSchedule;
    // The day a new schedule starts on; today without one.
    std::optional<QDate> initialDate;
    // Where the date picker reads the week start; Sunday without one.
    ProviderContainer *container = nullptr;
    // In place of the writes over the repository (tests).
    std::shared_ptr<const CalendarEntryActions> actions;
};

// The quick composer's body: title, times and all-day, repeat and reminder,
// guests, place and notes, in the dialog panel it makes (panel()). It tells
// the outcome by saved or cancelled; nothing follows once it is gone.
class CalendarEventComposer final : public QWidget {
    Q_OBJECT
public:
    CalendarEventComposer(std::shared_ptr<CalendarRepository> repository, CalendarEventComposerOptions options,
                          QWidget *parent = nullptr);
    ~CalendarEventComposer() override;

    // The dialog panel around the composer: made once, and it owns the composer.
    NolkDesktopDialogPanel *panel();

    CalendarEventComposerController *controller() const { return m_controller; }
    bool isEditing() const;

    void submit();
    void cancel();

    // Parts, for tests.
    NolkTextField *titleField() const { return m_title; }
    NolkSwitch *allDaySwitch() const { return m_allDay; }
    NolkButton *dateButton(bool isStart) const { return isStart ? m_startDate : m_endDate; }
    NolkButton *timeButton(bool isStart) const { return isStart ? m_startTime : m_endTime; }
    NolkPressable *repeatRow() const { return m_repeat; }
    NolkPressable *reminderRow() const { return m_reminder; }
    NolkText *rangeErrorText() const { return m_rangeError; }
    NolkText *timezoneText() const { return m_timezone; }
    NolkInlineTextField *guestsField() const { return m_guests; }
    NolkInlineTextField *locationField() const { return m_location; }
    NolkTextArea *notesField() const { return m_notes; }

Q_SIGNALS:
    void saved(const CalendarActionResult &result);
    void cancelled();
    // Saving or writing back: the dialog may not be closed meanwhile.
    void busyChanged(bool busy);

private:
    QWidget *buildTimeSection();
    QWidget *buildPeopleSection();
    void refresh();
    void showFailureToast();
    void dismissFailureToast();
    [[nodiscard]] QCoro::Task<> pickDate(bool isStart);
    [[nodiscard]] QCoro::Task<> pickTime(bool isStart);
    // The repeat list, or the reminder list.
    [[nodiscard]] QCoro::Task<> selectChoice(bool reminder);

    CalendarEventComposerController *m_controller;
    ProviderContainer *m_container;
    QPointer<NolkDesktopDialogPanel> m_panel;
    std::function<void()> m_dismissFailureToast;
    bool m_wasBusy = false;

    NolkTextField *m_title = nullptr;
    NolkSwitch *m_allDay = nullptr;
    NolkText *m_timezone = nullptr;
    NolkButton *m_startDate = nullptr;
    NolkButton *m_startTime = nullptr;
    NolkButton *m_endDate = nullptr;
    NolkButton *m_endTime = nullptr;
    NolkText *m_rangeError = nullptr;
    NolkPressable *m_repeat = nullptr;
    NolkPressable *m_reminder = nullptr;
    NolkInlineTextField *m_guests = nullptr;
    NolkInlineTextField *m_location = nullptr;
    NolkTextArea *m_notes = nullptr;
};

// Which occurrences of a repeating schedule a change applies to: 1 this one,
// 2 this and the following, 3 all; none when cancelled or dismissed.
[[nodiscard]] QCoro::Task<std::optional<int>> pickCalendarRecurringModifyType(QWidget *context);

// The composer as a modal dialog over `context`'s window: the result of a
// successful save, or none when it was cancelled or dismissed. The barrier
// and Escape do nothing while it saves or writes back.
[[nodiscard]] QCoro::Task<std::optional<CalendarActionResult>>
showCalendarEventComposerDialog(QWidget *context, std::shared_ptr<CalendarRepository> repository,
                                CalendarEventComposerOptions options = {});

} // namespace nolk
