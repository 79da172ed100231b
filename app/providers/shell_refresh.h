#pragma once

#include "app/services/push/silent_push_bus.h"
#include "runtime/state/state_provider.h"

#include <QtCore/QString>

#include <qcoro/qcorotask.h>

#include <optional>

namespace nolk {

class ProviderContainer;

// A focus event for the calendar page to apply; each one numbered anew.
struct CalendarFocusSilentPushSignal {
    int sequence = 0; // one more than the previous signal's, from 1
    SilentPushEvent event;

    friend bool operator==(const CalendarFocusSilentPushSignal &, const CalendarFocusSilentPushSignal &) = default;
};

extern const StateProvider<std::optional<CalendarFocusSilentPushSignal>> calendarFocusSilentPushSignalProvider;
// Each new value makes the calendar page reload its visible agenda.
extern const StateProvider<int> calendarModuleRefreshSignalProvider;

// After a purchase: waits 1 s on the runtime clock, then refreshes the
// entitlements. Returns at once; runs on while the container lives, whatever
// became of the dialog that called it.
void refreshAfterPurchaseSuccess(ProviderContainer *container);
// Invalidates what a plan change touches, then refreshes quietly, one after
// the other: subscription status, pending count, usage, model catalogue;
// the cloud capacity refresh is started last and not awaited.
[[nodiscard]] QCoro::Task<> refreshSubscriptionEntitlements(ProviderContainer *container);
// The sidebar's periodic refresh: the model catalogue only when the status changed.
[[nodiscard]] QCoro::Task<> silentRefreshSubscriptionAndChatModels(ProviderContainer *container);
[[nodiscard]] QCoro::Task<> silentRefreshChatModuleOnEnter(ProviderContainer *container);
// A module became active in the shell.
void silentRefreshModuleData(ProviderContainer &container, const QString &navId);
void requestCalendarModuleAgendaRefresh(ProviderContainer &container);
// The pending count of the server laid over the shown status; never fails.
[[nodiscard]] QCoro::Task<> syncPendingSubscriptionCount(ProviderContainer *container);

// The silent-push handlers the shell calls for every event; each acts only on its kind.
void handleCloudSilentPush(ProviderContainer &container, const SilentPushEvent &event);
void handleFocusSilentPush(ProviderContainer &container, const SilentPushEvent &event);
void handleSubscriptionSilentPush(ProviderContainer &container, const SilentPushEvent &event);
void notifyCalendarFocusSilentPush(ProviderContainer &container, const SilentPushEvent &event);

} // namespace nolk
