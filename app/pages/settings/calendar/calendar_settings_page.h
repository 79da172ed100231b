#pragma once

#include "app/services/calendar_sync/calendar_sync_state.h"
#include "app/widgets/base/nolk_text.h"
#include "runtime/state/provider_container.h"

#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtWidgets/QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class QVBoxLayout;

namespace nolk {

class CalendarSyncNotifier;
class S;

// The user's text for a sync message key or its Chinese form; a raw Chinese
// push failure reads as the push failure; any other text comes back unchanged.
QString localizeCalendarSyncMessage(const S &s, const QString &message);

// What one account row shows and does, from the state alone.
struct CalendarAccountRowModel {
    enum class Click { none, recover, manage, connect };
    QString icon;
    QString title;
    QString description;
    std::optional<QString> statusLabel;
    std::optional<QString> actionLabel;
    NolkTextTone actionTone = NolkTextTone::accent;
    Click click = Click::none;
    bool enabled = false;
    bool error = false;
    bool chevron = false;
};
CalendarAccountRowModel calendarAccountRowModel(const S &s, CalendarSyncProvider provider,
                                                const CalendarSyncState &state, bool querying);

// What the page does on a change of the sync state: the first rule that applies.
enum class CalendarSettingsReaction { none, openOutlookSelection, clearPermission, recoveryToast, messageToast };
CalendarSettingsReaction calendarSettingsReaction(const CalendarSyncState &previous, const CalendarSyncState &next);
// The recovery toast's text; none without a recovery.
std::optional<QString> calendarRecoveryToastText(const S &s, const CalendarSyncState &state);

// Where the user connects, manages, repairs and disconnects the calendar
// accounts and sets the week start and lunar dates. It holds no sync logic:
// every change goes through the sync notifier at once.
class CalendarSettingsPage final : public QWidget {
    Q_OBJECT
public:
    struct Params {
        ProviderContainer *container = nullptr;
        std::function<void()> onSyncChanged;
        std::function<void()> onPreferencesChanged;
        std::function<void()> onClose;
    };
    explicit CalendarSettingsPage(Params params, QWidget *parent = nullptr);
    // Cancels an authorisation still being polled.
    ~CalendarSettingsPage() override;

    bool querying() const { return m_querying; }
    bool selectionBusy() const { return m_selectionBusy; }

protected:
    bool event(QEvent *event) override;

private:
    CalendarSyncState syncState() const;
    void rebuild();
    QWidget *buildAccountRow(CalendarSyncProvider provider, const CalendarSyncState &state);
    QWidget *buildPreferences();
    void onStateChanged(const CalendarSyncState &previous, const CalendarSyncState &next);
    void toast(const QString &text, bool warning = false);
    void maybeShowRecoveryToast(const CalendarSyncState &state);
    void notifySyncChanged();

    [[nodiscard]] static QCoro::Task<> start(QPointer<CalendarSettingsPage> self);
    [[nodiscard]] static QCoro::Task<> handleConnect(QPointer<CalendarSettingsPage> self,
                                                     CalendarSyncProvider provider);
    [[nodiscard]] static QCoro::Task<> confirmAndConnectGoogle(QPointer<CalendarSettingsPage> self);
    [[nodiscard]] static QCoro::Task<> promptCalendarAuthorization(QPointer<CalendarSettingsPage> self);
    [[nodiscard]] static QCoro::Task<> openSystemSelection(QPointer<CalendarSettingsPage> self, bool manage,
                                                           QList<SystemCalendarListItem> calendars);
    [[nodiscard]] static QCoro::Task<> openExternalSelection(QPointer<CalendarSettingsPage> self,
                                                             CalendarSyncProvider provider,
                                                             QList<ExternalCalendarInfo> calendars, bool manage);
    [[nodiscard]] static QCoro::Task<> openGoogleConnected(QPointer<CalendarSettingsPage> self);
    [[nodiscard]] static QCoro::Task<> confirmDisconnect(QPointer<CalendarSettingsPage> self,
                                                         CalendarSyncProvider provider);
    [[nodiscard]] static QCoro::Task<> handleRecover(QPointer<CalendarSettingsPage> self,
                                                     CalendarSyncProvider provider);

    Params m_params;
    CalendarSyncNotifier *m_notifier = nullptr;
    bool m_selectionBusy = false;
    bool m_querying = true;
    ProviderSubscription m_syncSubscription;
    ProviderSubscription m_prefsSubscription;
    ProviderSubscription m_localeSubscription;
    QVBoxLayout *m_layout;
    QPointer<QWidget> m_panel;
};

// The page as a modal dialog at most 85 % of the window high; completes when it closes.
[[nodiscard]] QCoro::Task<> showCalendarSettingsDialog(QWidget *context, ProviderContainer &container,
                                                       std::function<void()> onSyncChanged,
                                                       std::function<void()> onPreferencesChanged);

} // namespace nolk
