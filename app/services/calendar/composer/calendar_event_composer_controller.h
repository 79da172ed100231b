#pragma once

#include "app/services/calendar/calendar_service.h"
#include "app/services/calendar/composer/calendar_event_composer_state.h"

#include <QtCore/QObject>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace nolk {

class CalendarEntryActions;

// The quick composer's save: validation, the modify scope of a repeating
// schedule, the write and, after an edit, the system calendar's write-back.
// The view owns it and asks it for everything it shows.
class CalendarEventComposerController final : public QObject {
    Q_OBJECT
public:
    // Asks which occurrences a change of a repeating schedule applies to:
    // 1 this one, 2 this and the following, 3 all; none cancels the save.
    using ScopePicker = std::function<QCoro::Task<std::optional<int>>()>;

    CalendarEventComposerController(CalendarEventComposerState state,
                                    std::shared_ptr<const CalendarEntryActions> actions, QObject *parent = nullptr);
    ~CalendarEventComposerController() override;

    CalendarEventComposerState &state() { return m_state; }
    const CalendarEventComposerState &state() const { return m_state; }
    void setScopePicker(ScopePicker picker) { m_pickScope = std::move(picker); }

    // From the press of Save until the write answers.
    bool saving() const { return m_saving; }
    // After a successful edit, while the system calendar is written.
    bool writingBack() const { return m_writingBack; }
    // Nothing may close or change the dialog meanwhile.
    bool busy() const { return m_saving || m_writingBack; }

    // Ends at once while busy. The signals tell the outcome; none follows
    // once the controller is gone.
    [[nodiscard]] QCoro::Task<> submit();

    // Tells the view after a change it made through state().
    void notifyChanged() { Q_EMIT changed(); }

Q_SIGNALS:
    void changed();
    // The title is missing (its error is set); the view shows the danger toast too.
    void titleMissing();
    void saveFailed(const CalendarActionResult &result);
    void syncedToSystemCalendar();
    void saved(const CalendarActionResult &result);

private:
    CalendarEventComposerState m_state;
    std::shared_ptr<const CalendarEntryActions> m_actions;
    ScopePicker m_pickScope;
    bool m_saving = false;
    bool m_writingBack = false;
};

} // namespace nolk
