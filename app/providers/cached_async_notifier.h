#pragma once

#include "app/providers/cached_data_controller.h"
#include "runtime/state/async_notifier_provider.h"

#include <memory>

namespace nolk {

// An asynchronous state holder that shows the signed-in user's disk copy
// first and then the server's value (CachedDataController). Subclasses give
// the key, the payload codec, the data equality and the fetch.
template<typename T>
class CachedAsyncNotifier : public AsyncNotifier<T> {
public:
    virtual QString cacheKey() const = 0;
    // None when the payload does not decode.
    virtual std::optional<T> decodePayload(const QJsonObject &payload) const = 0;
    virtual QJsonObject encodePayload(const T &value) const = 0;
    virtual bool dataEquals(const std::optional<T> &previous, const T &next) const = 0;
    [[nodiscard]] virtual QCoro::Task<AsyncResult<T>> fetchRemote() = 0;

    [[nodiscard]] QCoro::Task<AsyncResult<T>> build(Ref ref) override
    {
        CachedDataController<T> &controller = ensureController(ref);
        controller.setRef(ref);
        return controller.hydrateAndFetch([this](const T &value) { this->setState(AsyncValue<T>::data(value)); });
    }

    // Replaces the value without a loading state when the server's differs;
    // keeps the last value on failure.
    // Forced, it waits for a refresh already running and then asks the server
    // again (a user's retry); otherwise it is dropped while one runs.
    [[nodiscard]] QCoro::Task<std::optional<AsyncError>> refreshSilently(bool forceNetwork = false)
    {
        CachedDataController<T> &controller = ensureController(this->ref());
        return controller.refreshSilently([this](T value) { this->setState(AsyncValue<T>::data(std::move(value))); },
                                          [this]() -> std::optional<T> {
                                              const AsyncValue<T> &state = this->state();
                                              if (state.isLoading())
                                                  return std::nullopt;
                                              return state.value();
                                          },
                                          forceNetwork);
    }

protected:
    CachedDataController<T> &controller() { return ensureController(this->ref()); }

private:
    CachedDataController<T> &ensureController(const Ref &ref)
    {
        const QString key = cacheKey();
        if (!m_controller || m_controller->cacheKey() != key) {
            // A disk read may finish after the holder's container ended: the
            // codec then answers for nobody and decodes nothing.
            const std::shared_ptr<bool> alive = m_alive;
            m_controller = std::make_unique<CachedDataController<T>>(
                ref, key,
                [this, alive](const QJsonObject &payload) {
                    return *alive ? decodePayload(payload) : std::optional<T>();
                },
                [this, alive](const T &value) { return *alive ? encodePayload(value) : QJsonObject(); },
                [this, alive](const std::optional<T> &previous, const T &next) {
                    return !*alive || dataEquals(previous, next);
                },
                [this] { return fetchRemote(); });
        }
        return *m_controller;
    }

    std::unique_ptr<CachedDataController<T>> m_controller;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);

public:
    ~CachedAsyncNotifier() override { *m_alive = false; }
};

} // namespace nolk
