#pragma once

#include "app/models/chat/chat_model_catalog.h"
#include "runtime/state/async_notifier_provider.h"
#include "runtime/state/provider.h"

#include <functional>
#include <optional>

namespace nolk {

// Installed at the root instead of the model settings when present.
using ChatModelCatalogLoader = std::function<QCoro::Task<std::optional<ChatModelCatalog>>()>;
extern const Provider<ChatModelCatalogLoader> chatModelCatalogLoaderProvider;

// The chat model menu, from the loader or from the model settings' "chat"
// scenario; it follows every new model-settings value.
class ChatModelCatalogNotifier final : public AsyncNotifier<ChatModelCatalog> {
public:
    [[nodiscard]] QCoro::Task<AsyncResult<ChatModelCatalog>> build(Ref ref) override;
    // Never fails; an equal catalogue tells no one.
    [[nodiscard]] QCoro::Task<> refreshSilently();

private:
    [[nodiscard]] static QCoro::Task<AsyncResult<ChatModelCatalog>> buildIn(Ref ref);
    [[nodiscard]] static QCoro::Task<> refreshIn(ChatModelCatalogNotifier *self, Ref ref);
    void setIfChanged(ChatModelCatalog catalog);
};

extern const AsyncNotifierProvider<ChatModelCatalogNotifier> chatModelCatalogProvider;

} // namespace nolk
