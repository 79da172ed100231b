/*
 * Answers what a load or refresh must know around a request: who is signed in, whether to ask the
 * server, and whether an error means the conversation is gone.
 */
#include "app/providers/cached_data_controller.h"

namespace nolk::cached_data_detail {

std::optional<QString> signedInUserId(const Ref &ref)
{
    const AuthState state = ref.read(authStateProvider);
    if (state.status != AuthStatus::signedIn || !state.userId)
        return std::nullopt;
    const QString trimmed = state.userId->trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    return trimmed;
}

bool shouldFetchRemote(const Ref &ref)
{
    const std::shared_ptr<ConnectivityMonitor> monitor = ref.read(connectivityMonitorProvider);
    // A missing monitor counts as online, so the fetch goes ahead.
    return !monitor || monitor->status() != NetworkConnectivityStatus::offline;
}

bool isConversationNotFound(const AsyncError &error)
{
    return error.detailAs<ConversationNotFoundException>() != nullptr;
}

} // namespace nolk::cached_data_detail
