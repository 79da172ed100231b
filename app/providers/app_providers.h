#pragma once

#include "app/providers/auth_state_provider.h"
#include "runtime/state/async_notifier_provider.h"
#include "runtime/state/provider.h"
#include "runtime/state/state_provider.h"

#include <QtCore/QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace nolk {

class AuthService;
class MeetingListFirstPageNotifier;
struct MeetingPage;

// The window's auth service; every start-up overrides it at the root.
extern const Provider<std::shared_ptr<AuthService>> authServiceProvider;

// The stored language choice, else the tag of the system locale.
QString initialLocaleTag();
extern const StateProvider<QString> localeProvider;

// The shell's selection and flags.
extern const StateProvider<QString> shellNavIdProvider;
extern const StateProvider<std::optional<QString>> selectedConversationIdProvider;
extern const StateProvider<bool> sidebarCollapsedProvider;
extern const StateProvider<std::optional<QString>> pendingPushMeetingIdProvider;
extern const StateProvider<bool> pendingPushOpenHotwordExtractProvider;
// The connector the shell should focus (written by the connector state).
extern const StateProvider<std::optional<QString>> connectorFocusAppCodeProvider;

// Canned data for a container: when present, the holder calls it instead of its service.
using MeetingFirstPageLoader = std::function<QCoro::Task<MeetingPage>()>;
extern const Provider<MeetingFirstPageLoader> meetingFirstPageLoaderProvider;

extern const AsyncNotifierProvider<MeetingListFirstPageNotifier> meetingListFirstPageProvider;

} // namespace nolk
