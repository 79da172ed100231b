#pragma once

#include "app/services/calendar/calendar_schedule.h"
#include "app/services/calendar/entry/calendar_entry_actions.h"

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

class QVBoxLayout;

namespace nolk {

class CalendarRepository;
class SystemCalendarOperateService;

// The body of the calendar's inspector while a schedule is selected: loads
// the schedule's full detail and shows it, or the placeholder, the
// unavailable or the failed view; generates AI suggestions, loads the deep
// preparation and deletes the schedule (asking the scope of a series),
// writing the delete back to the system calendar when the schedule is
// synced with it. Editing, recording and opening a meeting are the host's:
// the page asks for them by signal. A page is made per selection (and again
// after an edit), so its state starts fresh.
class CalendarEntryPage final : public QWidget {
    Q_OBJECT
public:
    // `systemCalendar`: the operate service, the process's bridge's when none.
    CalendarEntryPage(CalendarSchedule schedule, std::shared_ptr<const CalendarRepository> repository,
                      std::shared_ptr<const SystemCalendarOperateService> systemCalendar = {},
                      QWidget *parent = nullptr);
    ~CalendarEntryPage() override;

    // The title the inspector's header shows (Event details).
    static QString title();
    // The host's header above the body: its edit button follows canEdit(),
    // and every button of it is disabled while isSaving() (stateChanged).
    void setChrome(QWidget *chrome);
    // Edit is offered for an available, writable schedule whose detail loaded.
    bool canEdit() const;

    const CalendarSchedule &schedule() const { return m_schedule; }
    const std::optional<CalendarFocusDeep> &focusDeep() const { return m_focusDeep; }
    const std::optional<QString> &detailError() const { return m_detailError; }
    bool isLoadingDetail() const { return m_loadingDetail; }
    bool isSaving() const { return m_saving; }
    bool isLoadingFocusDeep() const { return m_loadingDeep; }
    bool isGeneratingAi() const { return m_generatingAi; }
    bool isUnavailable() const;
    // The view the body shows now.
    QWidget *bodyView() const { return m_view; }

    // What the host's chrome and the page's own buttons run.
    void requestEdit();
    void requestClose();
    void reloadDetail();
    void generateAiSuggestion();
    void loadFocusDeep();
    void deleteSchedule();

Q_SIGNALS:
    // After a delete: the host reloads its agenda; closeRequested follows.
    void scheduleDeleted(const QString &scheduleId);
    void closeRequested();
    void editRequested(const CalendarSchedule &schedule);
    void recordRequested(const CalendarSchedule &schedule);
    void openMeetingRequested(const QString &meetingId, const QString &title);
    // Any flag or the schedule changed (the chrome re-reads canEdit and isSaving).
    void stateChanged();

private:
    [[nodiscard]] QCoro::Task<> runLoadDetail();
    [[nodiscard]] QCoro::Task<> runLoadFocusDeep(QString scheduleId);
    [[nodiscard]] QCoro::Task<> runTriggerAiSuggestion();
    [[nodiscard]] QCoro::Task<> runDelete();
    [[nodiscard]] QCoro::Task<std::optional<int>> confirmSingleScheduleDelete();
    [[nodiscard]] QCoro::Task<std::optional<int>> pickRecurringDeleteType();
    [[nodiscard]] QCoro::Task<> runOpenUrl(QString url);
    void finish(bool changed);
    void showMessage(const QString &text);
    void rebuild();
    void placeOverlay();

    bool eventFilter(QObject *watched, QEvent *event) override;
    void changeEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

    CalendarEntryActions m_actions;
    CalendarSchedule m_schedule;
    QString m_scheduleId; // the selected schedule's, which every load asks for
    std::optional<CalendarFocusDeep> m_focusDeep;
    std::optional<QString> m_detailError;
    bool m_loadingDetail = false;
    bool m_saving = false;
    bool m_loadingDeep = false;
    bool m_generatingAi = false;

    QVBoxLayout *m_layout;
    QPointer<QWidget> m_chrome;
    QWidget *m_body;
    QVBoxLayout *m_bodyLayout;
    QPointer<QWidget> m_view;
    QWidget *m_overlay;
};

} // namespace nolk
