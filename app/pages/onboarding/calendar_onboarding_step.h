#pragma once

#include "app/pages/onboarding/onboarding_step_support.h"
#include "app/services/onboarding/onboarding_calendar_sync.h"

#include <QtWidgets/QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class QVBoxLayout;

namespace nolk {

class DesktopOnboardingLayout;
class ProviderContainer;

enum class OnboardingSystemSelectionAction { cancelled, saved, disconnect };

struct OnboardingSystemSelectionResult {
    OnboardingSystemSelectionAction action = OnboardingSystemSelectionAction::cancelled;
    QList<OnboardingCalendarEntry> calendars;
};

// The dialogs and texts of calendar account sync the step opens; tests put
// their own in.
struct OnboardingCalendarDialogs {
    std::function<QCoro::Task<OnboardingSystemSelectionResult>(QWidget *context, QList<OnboardingCalendarEntry>,
                                                               bool connected)>
        systemSelection;
    // The chosen calendar ids when saved, else none.
    std::function<QCoro::Task<std::optional<QList<QString>>>(QWidget *context, QList<OnboardingCalendarEntry>)>
        outlookSelection;
    // The text of a sync message key; any other text unchanged.
    std::function<QString(const QString &message)> localizeMessage;

    static OnboardingCalendarDialogs defaults();
};

// What a source's row shows, from the live sync state and the server's item.
struct OnboardingCalendarRowMeta {
    bool connected = false;
    bool authorizing = false;
    std::optional<QString> subtitle;
    QString icon;
    QString title;
};
OnboardingCalendarRowMeta onboardingCalendarRowMeta(OnboardingCalendarSource source,
                                                    const OnboardingCalendarSyncState &state,
                                                    const std::optional<OnboardingCalendarConnection> &item);

// The calendar step: the system calendar, Google and Outlook, each
// connected through calendar account sync; connecting is optional.
class CalendarOnboardingStep final : public QWidget {
    Q_OBJECT
public:
    CalendarOnboardingStep(ProviderContainer &container, OnboardingStepParams params,
                           OnboardingCalendarDialogs dialogs = OnboardingCalendarDialogs::defaults(),
                           QWidget *parent = nullptr);
    ~CalendarOnboardingStep() override;

    const std::optional<OnboardingCalendarConnections> &connections() const { return m_connections; }
    bool outlookSelectionOpen() const { return m_outlookSelectionOpen; }
    bool systemSelectionOpen() const { return m_systemSelectionOpen; }
    DesktopOnboardingLayout *layoutView() const { return m_layout; }
    // Presses a source's row action (tests and the keyboard reach the same).
    void pressSource(OnboardingCalendarSource source);

private:
    QWidget *buildContent();
    void rebuildRows();
    void onSyncStateChanged(const OnboardingCalendarSyncState &previous, const OnboardingCalendarSyncState &next);
    [[nodiscard]] QCoro::Task<> start();
    [[nodiscard]] QCoro::Task<> refreshConnections();
    [[nodiscard]] QCoro::Task<> handleConnect(OnboardingCalendarSource source);
    [[nodiscard]] QCoro::Task<> openOutlookSelection(QList<OnboardingCalendarEntry> calendars);
    [[nodiscard]] QCoro::Task<> openSystemSelection(std::optional<QList<OnboardingCalendarEntry>> calendars,
                                                    bool connected);
    [[nodiscard]] QCoro::Task<> promptCalendarAuthorization();
    void toast(const QString &message);
    void run(const QString &what, QCoro::Task<> task);

    ProviderContainer &m_container;
    OnboardingStepParams m_params;
    OnboardingCalendarDialogs m_dialogs;
    std::shared_ptr<OnboardingCalendarSync> m_sync;
    std::optional<OnboardingCalendarConnections> m_connections;
    bool m_outlookSelectionOpen = false;
    bool m_systemSelectionOpen = false;
    DesktopOnboardingLayout *m_layout = nullptr;
    QVBoxLayout *m_rows = nullptr;
};

} // namespace nolk
