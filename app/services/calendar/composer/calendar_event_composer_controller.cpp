/*
 * Runs one press of Save as a coroutine: validate, ask for the scope of a repeating edit, write,
 * then write an edit back to the system calendar. The two flags make up busy() and cover every
 * wait, so a second press ends at once. Each wait may outlive the controller, so the code after it
 * checks for that before touching a member.
 */
#include "app/services/calendar/composer/calendar_event_composer_controller.h"

#include "app/services/calendar/entry/calendar_entry_actions.h"

#include <QtCore/QPointer>

namespace nolk {

CalendarEventComposerController::CalendarEventComposerController(CalendarEventComposerState state,
                                                                 std::shared_ptr<const CalendarEntryActions> actions,
                                                                 QObject *parent)
    : QObject(parent)
    , m_state(std::move(state))
    , m_actions(std::move(actions))
{
}

CalendarEventComposerController::~CalendarEventComposerController() = default;

QCoro::Task<> CalendarEventComposerController::submit()
{
    if (busy())
        co_return;
    const CalendarEventComposerState::Validation validation = m_state.validate();
    if (!validation.ok()) {
        Q_EMIT changed();
        if (validation.titleMissing)
            Q_EMIT titleMissing();
        co_return;
    }
    // Turns null when the controller is destroyed, which a resumed coroutine could not tell from
    // its own `this`.
    const QPointer<CalendarEventComposerController> self(this);
    // The frame keeps the writes (and the repository under them) alive if the dialog goes first.
    const std::shared_ptr<const CalendarEntryActions> actions = m_actions;
    m_saving = true;
    Q_EMIT changed();
    // Draft and schedule are copied before the first wait, so what is written is the state as
    // validated, even if state() changes while the scope is being picked.
    const CalendarEntryDraft draft = m_state.toDraft();
    const std::optional<CalendarSchedule> editing = m_state.editingSchedule();

    // A one-off schedule is never asked about and is updated with 3, all occurrences.
    int scope = 3;
    if (editing && editing->isRepeat) {
        std::optional<int> picked;
        if (m_pickScope) {
            QCoro::Task<std::optional<int>> picking = m_pickScope();
            picked = co_await std::move(picking);
        }
        if (!self)
            co_return;
        // Also reached when no picker was set: a repeating schedule is then not saved, as no scope
        // can be assumed.
        if (!picked) {
            m_saving = false;
            Q_EMIT changed();
            co_return;
        }
        scope = *picked;
    }

    QCoro::Task<CalendarActionResult> writing = editing
        ? actions->updateSchedule(draft, scope, editing->scheduleId, editing->scheduleRuleId)
        : actions->createSchedule(draft);
    const CalendarActionResult result = co_await std::move(writing);
    if (!self)
        co_return;
    // For a successful edit, m_writingBack is set before the next signal, so no slot sees busy()
    // turn false between the write and the write-back.
    m_saving = false;
    if (!result.ok) {
        Q_EMIT changed();
        Q_EMIT saveFailed(result);
        co_return;
    }
    if (editing) {
        // The dialog stays inert until the write-back ends, so that closing it
        // cannot drop the page's reload of the saved change.
        m_writingBack = true;
        Q_EMIT changed();
        QCoro::Task<bool> writingBack = actions->syncSystemCalendarAfterMutation(editing->isRepeat, editing->isSysSync,
                                                                                 true, result.content, scope);
        // The answer decides only whether syncedToSystemCalendar is sent. The schedule is already
        // stored by now, so saved follows either way.
        const bool synced = co_await std::move(writingBack);
        if (!self)
            co_return;
        m_writingBack = false;
        if (synced)
            Q_EMIT syncedToSystemCalendar();
    }
    Q_EMIT changed();
    Q_EMIT saved(result);
}

} // namespace nolk
