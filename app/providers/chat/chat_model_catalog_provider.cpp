/*
 * Supplies the chat model menu, either from an installed loader or from the model settings. The
 * build watches its source, so a new value there builds the menu again, while a silent refresh
 * only reads the source and publishes a catalogue that differs. In both paths the loader, when
 * set, wins and the settings are not touched.
 */
#include "app/providers/chat/chat_model_catalog_provider.h"

#include "app/providers/settings/settings_providers.h"

using namespace Qt::StringLiterals;

namespace nolk {

const Provider<ChatModelCatalogLoader> chatModelCatalogLoaderProvider {QStringLiteral("chatModelCatalogLoaderProvider"),
                                                                       [](Ref &) { return ChatModelCatalogLoader(); }};

const AsyncNotifierProvider<ChatModelCatalogNotifier> chatModelCatalogProvider {
    QStringLiteral("chatModelCatalogProvider")};

namespace {

QCoro::Task<std::optional<ChatModelCatalog>> chatModelCatalogLoad(ChatModelCatalogLoader loader)
{
    // Operands of a co_await are built apart: GCC 12 destroys temporaries in them twice.
    QCoro::Task<std::optional<ChatModelCatalog>> loading = loader();
    co_return co_await std::move(loading);
}

} // namespace

QCoro::Task<AsyncResult<ChatModelCatalog>> ChatModelCatalogNotifier::build(Ref ref)
{
    return buildIn(std::move(ref));
}

QCoro::Task<AsyncResult<ChatModelCatalog>> ChatModelCatalogNotifier::buildIn(Ref ref)
{
    const ChatModelCatalogLoader loader = ref.watch(chatModelCatalogLoaderProvider);
    if (loader) {
        QCoro::Task<std::optional<ChatModelCatalog>> loading = chatModelCatalogLoad(loader);
        const std::optional<ChatModelCatalog> catalog = co_await std::move(loading);
        if (!catalog)
            co_return AsyncError {u"model catalog unavailable"_s, {}};
        co_return *catalog;
    }
    // The watch is there for the rebuild on later changes; the value itself comes from
    // settledValue() below, which is awaited.
    ref.watch(modelSettingsProvider);
    ModelSettingsNotifier *settings = ref.notifier(modelSettingsProvider);
    if (!settings)
        co_return AsyncError {u"model catalog unavailable"_s, {}};
    QCoro::Task<AsyncResult<ModelSettingsData>> settling = settings->settledValue();
    const AsyncResult<ModelSettingsData> data = co_await std::move(settling);
    // An error of the settings is passed on as it is, so listeners see the original cause.
    if (!data)
        co_return data.error();
    co_return ChatModelCatalog::fromModelSettingsData(data.value());
}

QCoro::Task<> ChatModelCatalogNotifier::refreshSilently()
{
    static_cast<void>(state());
    return refreshIn(this, ref());
}

QCoro::Task<> ChatModelCatalogNotifier::refreshIn(ChatModelCatalogNotifier *self, Ref ref)
{
    // The coroutine is static and holds a plain pointer, so self may be used only while ref is
    // alive. That is why the check is repeated after each wait.
    if (!ref.isAlive())
        co_return;
    const ChatModelCatalogLoader loader = ref.read(chatModelCatalogLoaderProvider);
    if (loader) {
        QCoro::Task<std::optional<ChatModelCatalog>> loading = chatModelCatalogLoad(loader);
        const std::optional<ChatModelCatalog> catalog = co_await std::move(loading);
        // A loader without an answer leaves the present menu in place.
        if (catalog && ref.isAlive())
            self->setIfChanged(*catalog);
        co_return;
    }
    ModelSettingsNotifier *settings = ref.notifier(modelSettingsProvider);
    if (!settings)
        co_return;
    QCoro::Task<> refreshing = settings->refreshSilently();
    co_await std::move(refreshing);
    if (!ref.isAlive())
        co_return;
    // The refresh reports no outcome, so the current settings are read afterwards; without any,
    // the menu stays as it was.
    if (const std::optional<ModelSettingsData> data = settings->currentValue())
        self->setIfChanged(ChatModelCatalog::fromModelSettingsData(*data));
}

void ChatModelCatalogNotifier::setIfChanged(ChatModelCatalog catalog)
{
    const AsyncValue<ChatModelCatalog> &current = state();
    // A loading or failed state is replaced even by an equal catalogue, since its listeners still
    // have to learn that the value is good.
    if (!current.isLoading() && !current.hasError() && current.value() == catalog)
        return;
    setState(AsyncValue<ChatModelCatalog>::data(std::move(catalog)));
}

} // namespace nolk
