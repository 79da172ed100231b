/*
 * Maps a calendar source to its place in the sync state and to the server's connection name, and
 * provides the placeholder sync object. The per-source lookups are plain switches over the same
 * three values, so a new source has to be added to each of them and to the listed order. The
 * placeholder keeps no state: its coroutines finish with fixed results without waiting for
 * anything, and it never emits stateChanged.
 */
#include "app/services/onboarding/onboarding_calendar_sync.h"

using namespace Qt::StringLiterals;

namespace nolk {

QList<OnboardingCalendarSource> onboardingCalendarSources()
{
    return {OnboardingCalendarSource::system, OnboardingCalendarSource::google, OnboardingCalendarSource::outlook};
}

// The key differs from the enumerator for the system source: `system` gives "icloud", not
// "system". The switch has no default, so compilers that check enum switches can point out a
// source added later; a value outside the enum falls through to an empty string.
QString onboardingCalendarConnectionKey(OnboardingCalendarSource source)
{
    switch (source) {
    case OnboardingCalendarSource::system: return u"icloud"_s;
    case OnboardingCalendarSource::google: return u"google"_s;
    case OnboardingCalendarSource::outlook: return u"outlook"_s;
    }
    return {};
}

bool OnboardingCalendarSyncState::connected(OnboardingCalendarSource source) const
{
    switch (source) {
    case OnboardingCalendarSource::system: return systemConnected;
    case OnboardingCalendarSource::google: return googleConnected;
    case OnboardingCalendarSource::outlook: return outlookConnected;
    }
    return false;
}

OnboardingCalendarAuthStatus OnboardingCalendarSyncState::status(OnboardingCalendarSource source) const
{
    switch (source) {
    case OnboardingCalendarSource::system: return systemStatus;
    case OnboardingCalendarSource::google: return googleStatus;
    case OnboardingCalendarSource::outlook: return outlookStatus;
    }
    return OnboardingCalendarAuthStatus::idle;
}

// The comparison is exact and case-sensitive, so "Google" does not find "google". If a provider is
// listed twice the first item wins. The item is returned as a copy and stays valid after the list
// is gone.
std::optional<OnboardingCalendarConnection> OnboardingCalendarConnections::byProvider(const QString &provider) const
{
    for (const OnboardingCalendarConnection &item : items) {
        if (item.provider == provider)
            return item;
    }
    return std::nullopt;
}

namespace {

class UnavailableOnboardingCalendarSync final : public OnboardingCalendarSync {
public:
    OnboardingCalendarSyncState state() const override { return {}; }
    QCoro::Task<> reconcile() override { co_return; }
    QCoro::Task<> connect(OnboardingCalendarSource) override { co_return; }
    QCoro::Task<> disconnect(OnboardingCalendarSource) override { co_return; }
    QCoro::Task<OnboardingCalendarActionResult> completeOutlookSelection(QList<QString>,
                                                                         QList<OnboardingCalendarEntry>) override
    {
        // The default result has `success` false and no message, so a caller sees the selection as
        // not completed.
        co_return OnboardingCalendarActionResult {};
    }
    QCoro::Task<OnboardingCalendarActionResult> completeSystemSelection(QList<OnboardingCalendarEntry>) override
    {
        co_return OnboardingCalendarActionResult {};
    }
    QCoro::Task<> cancelSystemSelection() override { co_return; }
    QCoro::Task<std::optional<QList<OnboardingCalendarEntry>>> ensureSystemCalendarsListed() override
    {
        // An empty list, not none: none would read as refused calendar access, for which the
        // caller expects a last message, and state() here has none.
        co_return QList<OnboardingCalendarEntry>();
    }
    QCoro::Task<std::optional<QList<OnboardingCalendarEntry>>> refreshSystemCalendars() override
    {
        // Unlike ensureSystemCalendarsListed() this gives none, so callers must handle both
        // answers.
        co_return std::nullopt;
    }
    void clearMessage() override { }
    void clearOutlookSelectionSyncing() override { }
    void clearSystemSelectionSyncing() override { }
    void onAppLifecycleChanged(AppLifecycleState) override { }
    QCoro::Task<std::optional<OnboardingCalendarConnections>> fetchCalendarConnections() override
    {
        co_return std::nullopt;
    }
};

} // namespace

std::shared_ptr<OnboardingCalendarSync> makeUnavailableOnboardingCalendarSync()
{
    return std::make_shared<UnavailableOnboardingCalendarSync>();
}

} // namespace nolk
