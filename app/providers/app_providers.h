#pragma once

#include "app/providers/auth_state_provider.h"
#include "app/providers/meeting/meeting_list_first_page_notifier.h"
#include "app/services/meeting/recordings/meeting_service.h"
#include "runtime/state/async_notifier_provider.h"
#include "runtime/state/provider.h"
#include "runtime/state/state_provider.h"

#include <QtCore/QString>

#include <functional>
#include <memory>
#include <optional>

namespace nolk {

class AuthService;

// The window's auth service; every start-up overrides it at the root.
inline const Provider<std::shared_ptr<AuthService>> authServiceProvider {QStringLiteral("authServiceProvider"),
                                                                         kMustOverride};

// The stored language choice, else the tag of the system locale.
QString initialLocaleTag();
inline const StateProvider<QString> localeProvider {QStringLiteral("localeProvider"),
                                                    [](Ref &) { return initialLocaleTag(); }};

// The shell's selection and flags.
inline const StateProvider<QString> shellNavIdProvider {QStringLiteral("shellNavIdProvider"), QStringLiteral("home")};
inline const StateProvider<std::optional<QString>> selectedConversationIdProvider {
    QStringLiteral("selectedConversationIdProvider"), std::optional<QString>()};
inline const StateProvider<bool> sidebarCollapsedProvider {QStringLiteral("sidebarCollapsedProvider"), false};
inline const StateProvider<std::optional<QString>> pendingPushMeetingIdProvider {
    QStringLiteral("pendingPushMeetingIdProvider"), std::optional<QString>()};
inline const StateProvider<bool> pendingPushOpenHotwordExtractProvider {
    QStringLiteral("pendingPushOpenHotwordExtractProvider"), false};
// The connector the shell should focus (written by the connector state).
inline const StateProvider<std::optional<QString>> connectorFocusAppCodeProvider {
    QStringLiteral("connectorFocusAppCodeProvider"), std::optional<QString>()};

// Canned data for a container: when present, the holder calls it instead of its service.
using MeetingFirstPageLoader = std::function<QCoro::Task<MeetingPage>()>;
inline const Provider<MeetingFirstPageLoader> meetingFirstPageLoaderProvider {
    QStringLiteral("meetingFirstPageLoaderProvider"), [](Ref &) { return MeetingFirstPageLoader(); }};

extern const AsyncNotifierProvider<MeetingListFirstPageNotifier> meetingListFirstPageProvider;

} // namespace nolk
