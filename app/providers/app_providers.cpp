/*
 * Defines the app-wide providers as namespace-scope constants, giving each a string name and,
 * except for the notifier-backed meeting list, a starting value, a builder function or a marker
 * that it must be overridden.
 */
#include "app/providers/app_providers.h"
#include "app/providers/meeting/meeting_list_first_page_notifier.h"

#include "app/network/chain/accept_language.h"

namespace nolk {

const Provider<std::shared_ptr<AuthService>> authServiceProvider {QStringLiteral("authServiceProvider"), kMustOverride};
// Takes a builder rather than a value, so the tag is read when the builder runs and not while this
// file's constants are being initialised.
const StateProvider<QString> localeProvider {QStringLiteral("localeProvider"),
                                             [](Ref &) { return initialLocaleTag(); }};
const StateProvider<QString> shellNavIdProvider {QStringLiteral("shellNavIdProvider"), QStringLiteral("home")};
const StateProvider<std::optional<QString>> selectedConversationIdProvider {
    QStringLiteral("selectedConversationIdProvider"), std::optional<QString>()};
const StateProvider<bool> sidebarCollapsedProvider {QStringLiteral("sidebarCollapsedProvider"), false};
const StateProvider<std::optional<QString>> pendingPushMeetingIdProvider {
    QStringLiteral("pendingPushMeetingIdProvider"), std::optional<QString>()};
const StateProvider<bool> pendingPushOpenHotwordExtractProvider {
    QStringLiteral("pendingPushOpenHotwordExtractProvider"), false};
const StateProvider<std::optional<QString>> connectorFocusAppCodeProvider {
    QStringLiteral("connectorFocusAppCodeProvider"), std::optional<QString>()};
// The default is an empty std::function, which tests false. Calling it would throw
// std::bad_function_call, so test it before the call.
const Provider<MeetingFirstPageLoader> meetingFirstPageLoaderProvider {QStringLiteral("meetingFirstPageLoaderProvider"),
                                                                       [](Ref &) { return MeetingFirstPageLoader(); }};

const AsyncNotifierProvider<MeetingListFirstPageNotifier> meetingListFirstPageProvider {
    QStringLiteral("meetingListFirstPageProvider")};

QString initialLocaleTag()
{
    return AcceptLanguage::current();
}

} // namespace nolk
