#pragma once

#include "runtime/lifecycle/application_lifecycle.h"

#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace nolk {

// What the calendar onboarding step needs of calendar account sync: its
// state, its actions and the server's connection list. Calendar account sync
// fills it in; until then the default below stands in for it.

enum class OnboardingCalendarSource { system, google, outlook };
enum class OnboardingCalendarAuthStatus { idle, authorizing, authorized, syncFailed, expired, failed };

// The sources in the order the step lists them.
QList<OnboardingCalendarSource> onboardingCalendarSources();
// The server's name of a source's connection: "icloud", "google", "outlook".
QString onboardingCalendarConnectionKey(OnboardingCalendarSource source);

struct OnboardingCalendarEntry {
    QString id;
    QString title;
    bool selected = false;

    friend bool operator==(const OnboardingCalendarEntry &, const OnboardingCalendarEntry &) = default;
};

struct OnboardingCalendarSyncState {
    bool systemConnected = false;
    bool googleConnected = false;
    bool outlookConnected = false;
    OnboardingCalendarAuthStatus systemStatus = OnboardingCalendarAuthStatus::idle;
    OnboardingCalendarAuthStatus googleStatus = OnboardingCalendarAuthStatus::idle;
    OnboardingCalendarAuthStatus outlookStatus = OnboardingCalendarAuthStatus::idle;
    QList<OnboardingCalendarEntry> systemCalendars;
    QList<OnboardingCalendarEntry> outlookCalendars;
    std::optional<QString> outlookEmail;
    // A key in double underscores ("__connect_success__"), or none.
    std::optional<QString> lastMessage;

    bool connected(OnboardingCalendarSource source) const;
    OnboardingCalendarAuthStatus status(OnboardingCalendarSource source) const;

    friend bool operator==(const OnboardingCalendarSyncState &, const OnboardingCalendarSyncState &) = default;
};

// The sync messages the step reacts to.
namespace OnboardingCalendarMessage {
inline constexpr QStringView connectSuccess = u"__connect_success__";
inline constexpr QStringView outlookSelect = u"__outlook_select__";
inline constexpr QStringView calendarPermission = u"__calendar_permission__";
inline constexpr QStringView saveSyncScopeFailed = u"__save_sync_scope_failed__";
} // namespace OnboardingCalendarMessage

struct OnboardingCalendarActionResult {
    bool success = false;
    std::optional<QString> message;
};

struct OnboardingCalendarConnection {
    QString provider;
    QString status;
    bool connected = false;
    std::optional<QString> accountEmail;
    int selectedCalendarCount = 0;
    std::optional<QString> subtitle;
};

struct OnboardingCalendarConnections {
    QList<OnboardingCalendarConnection> items;
    // The item of the server's provider name, or none.
    std::optional<OnboardingCalendarConnection> byProvider(const QString &provider) const;
};

class OnboardingCalendarSync : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual OnboardingCalendarSyncState state() const = 0;
    [[nodiscard]] virtual QCoro::Task<> reconcile() = 0;
    // Google or Outlook: the browser authorisation; ends with a last message.
    [[nodiscard]] virtual QCoro::Task<> connect(OnboardingCalendarSource source) = 0;
    [[nodiscard]] virtual QCoro::Task<> disconnect(OnboardingCalendarSource source) = 0;
    [[nodiscard]] virtual QCoro::Task<OnboardingCalendarActionResult>
    completeOutlookSelection(QList<QString> calendarIds, QList<OnboardingCalendarEntry> calendars) = 0;
    [[nodiscard]] virtual QCoro::Task<OnboardingCalendarActionResult>
    completeSystemSelection(QList<OnboardingCalendarEntry> calendars) = 0;
    [[nodiscard]] virtual QCoro::Task<> cancelSystemSelection() = 0;
    // Asks for calendar access; none when refused (the last message then says so).
    [[nodiscard]] virtual QCoro::Task<std::optional<QList<OnboardingCalendarEntry>>> ensureSystemCalendarsListed() = 0;
    [[nodiscard]] virtual QCoro::Task<std::optional<QList<OnboardingCalendarEntry>>> refreshSystemCalendars() = 0;
    virtual void clearMessage() = 0;
    virtual void clearOutlookSelectionSyncing() = 0;
    virtual void clearSystemSelectionSyncing() = 0;
    virtual void onAppLifecycleChanged(AppLifecycleState state) = 0;
    // The server's connection list; none when signed out or on any failure.
    [[nodiscard]] virtual QCoro::Task<std::optional<OnboardingCalendarConnections>> fetchCalendarConnections() = 0;

Q_SIGNALS:
    void stateChanged(const nolk::OnboardingCalendarSyncState &previous, const nolk::OnboardingCalendarSyncState &next);
};

// Until calendar account sync exists: nothing is connected, the list is
// empty and the actions change nothing.
std::shared_ptr<OnboardingCalendarSync> makeUnavailableOnboardingCalendarSync();

} // namespace nolk
