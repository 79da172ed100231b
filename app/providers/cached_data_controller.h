#pragma once

#include "app/network/reachability/connectivity_monitor.h"
#include "app/providers/auth_state_provider.h"
#include "app/providers/connectivity_providers.h"
#include "app/providers/local_data_cache_provider.h"
#include "runtime/async/single_flight.h"
#include "runtime/async/sleep.h"
#include "runtime/async/spawn.h"
#include "runtime/log/log.h"
#include "runtime/state/async_value.h"

#include <QtCore/QByteArray>
#include <QtCore/QJsonObject>
#include <QtCore/QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace nolk {

inline constexpr QStringView kCachedDataTag = u"CachedData";

// Carried in AsyncError::detail when the server says a conversation is gone.
struct ConversationNotFoundException {
    QString conversationId;
};

namespace cached_data_detail {

// The trimmed signed-in user id; none when signed out or empty.
std::optional<QString> signedInUserId(const Ref &ref);
// False only when the connectivity monitor says offline.
bool shouldFetchRemote(const Ref &ref);
bool isConversationNotFound(const AsyncError &error);

} // namespace cached_data_detail

// The load engine of one state holder: the signed-in user's disk copy first,
// then the server unless offline, the disk copy kept in step, and quiet
// refreshes that touch nothing when the data shows nothing new.
template<typename T>
class CachedDataController final {
public:
    using Decode = std::function<std::optional<T>(const QJsonObject &)>;
    using Encode = std::function<QJsonObject(const T &)>;
    // True when `next` shows nothing new compared to `previous`.
    using Equals = std::function<bool(const std::optional<T> &previous, const T &next)>;
    using FetchRemote = std::function<QCoro::Task<AsyncResult<T>>()>;
    // JSON text of an object, for a payload whose key order matters on disk.
    using EncodeText = std::function<QByteArray(const T &)>;
    // A reader of the disk copy's JSON text, run on the cache's worker.
    using DecodeText = std::function<std::optional<T>(QByteArrayView)>;

    CachedDataController(Ref ref, QString cacheKey, Decode decode, Encode encode, Equals equals,
                         FetchRemote fetchRemote)
        : m_core(std::make_shared<Core>())
    {
        m_core->ref = std::move(ref);
        m_core->cacheKey = std::move(cacheKey);
        m_core->decode = std::move(decode);
        m_core->encode = std::move(encode);
        m_core->equals = std::move(equals);
        m_core->fetchRemote = std::move(fetchRemote);
    }

    const QString &cacheKey() const { return m_core->cacheKey; }
    // Writes take this text instead of `encode`'s object.
    void setEncodeText(EncodeText encodeText) { m_core->encodeText = std::move(encodeText); }
    // The disk copy is decoded on the cache's worker: `decode` must then touch
    // nothing but its argument.
    void setDecodeOnWorker(bool onWorker) { m_core->decodeOnWorker = onWorker; }
    // The disk copy is read by this instead of `decode`, on the worker.
    void setDecodeText(DecodeText decodeText) { m_core->decodeText = std::move(decodeText); }
    // The holder's latest build.
    void setRef(Ref ref) { m_core->ref = std::move(ref); }
    bool isRefreshing() const { return m_core->refreshing; }

    // A holder's load; `onHydrated` gets the disk copy before the server is asked.
    [[nodiscard]] QCoro::Task<AsyncResult<T>> hydrateAndFetch(std::function<void(const T &)> onHydrated)
    {
        return hydrateAndFetchIn(m_core, m_core->ref, std::move(onHydrated));
    }
    // Fails only when the server says the conversation is gone.
    [[nodiscard]] QCoro::Task<std::optional<AsyncError>> refreshSilently(std::function<void(T)> apply,
                                                                         std::function<std::optional<T>()> readCurrent,
                                                                         bool forceNetwork = false)
    {
        return refreshSilentlyIn(m_core, std::move(apply), std::move(readCurrent), forceNetwork);
    }
    // Writes a value the holder changed locally.
    [[nodiscard]] QCoro::Task<Result<void, QString>> persistCurrent(T value)
    {
        return writeIn(m_core, m_core->ref, std::move(value), sessionNow(m_core->ref));
    }

private:
    struct Core {
        Ref ref;
        QString cacheKey;
        Decode decode;
        Encode encode;
        Equals equals;
        FetchRemote fetchRemote;
        EncodeText encodeText;
        DecodeText decodeText;
        bool decodeOnWorker = false;
        bool refreshing = false;
        SingleFlight<AsyncResult<T>> inFlight;
        // What a refresh applied while a load read the disk copy: the copy
        // is older and must not be shown over it.
        std::shared_ptr<std::optional<T>> appliedDuringRead;
    };

    [[nodiscard]] static QCoro::Task<AsyncResult<T>> _sharedFetchRemote(std::shared_ptr<Core> core)
    {
        return core->inFlight.run(core->fetchRemote);
    }

    // The signed-in user's session as the work starts: what it fetched is
    // written only while that session lasts.
    static std::optional<LocalDataCacheSession> sessionNow(const Ref &ref)
    {
        const std::optional<QString> userId = cached_data_detail::signedInUserId(ref);
        const std::shared_ptr<LocalDataCache> cache = ref.read(localDataCacheProvider);
        if (!userId || !cache)
            return std::nullopt;
        return cache->session(*userId);
    }

    [[nodiscard]] static QCoro::Task<Result<void, QString>> writeIn(std::shared_ptr<Core> core, Ref ref, T value,
                                                                    std::optional<LocalDataCacheSession> session)
    {
        const std::shared_ptr<LocalDataCache> cache = ref.read(localDataCacheProvider);
        if (!session || !cache || cached_data_detail::signedInUserId(ref) != session->userId)
            co_return Result<void, QString>::success();
        QCoro::Task<Result<void, QString>> writing = core->encodeText
            ? cache->writeText(*session, core->cacheKey, core->encodeText(value))
            : cache->write(*session, core->cacheKey, core->encode(value));
        co_return co_await std::move(writing);
    }

    // A failed write leaves the previous copy (writes are atomic) and is only
    // logged: the fresh value is still what the screen shows.
    [[nodiscard]] static QCoro::Task<> writeLoggedIn(std::shared_ptr<Core> core, Ref ref, T value,
                                                     std::optional<LocalDataCacheSession> session)
    {
        // Operands of a co_await are built apart: GCC 12 destroys temporaries in them twice.
        QCoro::Task<Result<void, QString>> writing = writeIn(core, ref, std::move(value), std::move(session));
        const Result<void, QString> written = co_await std::move(writing);
        if (!written)
            Log::warning(kCachedDataTag, u"disk copy of " % core->cacheKey % u" not written: " % written.error());
    }

    [[nodiscard]] static QCoro::Task<AsyncResult<T>> hydrateAndFetchIn(std::shared_ptr<Core> core, Ref ref,
                                                                       std::function<void(const T &)> onHydrated)
    {
        ref.watchSelect(authStateProvider, [](const AuthState &state) { return state.userId; });
        const std::optional<QString> userId = cached_data_detail::signedInUserId(ref);
        const std::optional<LocalDataCacheSession> session = sessionNow(ref);
        std::optional<T> cached;
        if (userId) {
            const std::shared_ptr<LocalDataCache> cache = ref.read(localDataCacheProvider);
            if (cache) {
                const auto applied = std::make_shared<std::optional<T>>();
                core->appliedDuringRead = applied;
                // Operands of a co_await are built apart: GCC 12 destroys temporaries in them twice.
                QCoro::Task<std::optional<T>> reading = core->decodeText
                    ? cache->template readTextOnWorker<T>(*userId, core->cacheKey, core->decodeText)
                    : core->decodeOnWorker ? cache->template readOnWorker<T>(*userId, core->cacheKey, core->decode)
                                           : cache->template read<T>(*userId, core->cacheKey, core->decode);
                cached = co_await std::move(reading);
                if (core->appliedDuringRead == applied)
                    core->appliedDuringRead.reset();
                if (!ref.isAlive())
                    co_return AsyncError {QStringLiteral("superseded"), {}};
                if (*applied)
                    cached = std::move(*applied);
                else if (cached && onHydrated)
                    onHydrated(*cached);
            }
        }
        if (!cached_data_detail::shouldFetchRemote(ref) && cached)
            co_return *cached;
        QCoro::Task<AsyncResult<T>> fetching = _sharedFetchRemote(core);
        AsyncResult<T> fresh = co_await std::move(fetching);
        if (!ref.isAlive())
            co_return fresh;
        if (fresh.isSuccess()) {
            if (userId && !core->equals(cached, fresh.value())) {
                QCoro::Task<> writing = writeLoggedIn(core, ref, fresh.value(), session);
                co_await std::move(writing);
            }
            co_return fresh;
        }
        const AsyncError error = fresh.error();
        if (cached_data_detail::isConversationNotFound(error)) {
            if (userId) {
                if (const std::shared_ptr<LocalDataCache> cache = ref.read(localDataCacheProvider))
                    spawn(kCachedDataTag, QStringLiteral("remove ") + core->cacheKey,
                          removeLogged(cache, *userId, core->cacheKey));
            }
            co_return error;
        }
        if (!cached)
            co_return error;
        co_return *cached;
    }

    [[nodiscard]] static QCoro::Task<> removeLogged(std::shared_ptr<LocalDataCache> cache, QString userId, QString key)
    {
        QCoro::Task<Result<void, QString>> removing = cache->remove(userId, key);
        const Result<void, QString> removed = co_await std::move(removing);
        if (!removed)
            Log::warning(kCachedDataTag, u"disk copy of " % key % u" not removed: " % removed.error());
    }

    [[nodiscard]] static QCoro::Task<std::optional<AsyncError>>
    refreshSilentlyIn(std::shared_ptr<Core> core, std::function<void(T)> apply,
                      std::function<std::optional<T>()> readCurrent, bool forceNetwork)
    {
        using namespace std::chrono_literals;
        if (core->refreshing) {
            if (!forceNetwork)
                co_return std::nullopt;
            while (core->refreshing) {
                QCoro::Task<> pause = sleepFor(16ms);
                co_await std::move(pause);
            }
        }
        const Ref ref = core->ref;
        if (!ref.isAlive())
            co_return std::nullopt;
        core->refreshing = true;
        const std::optional<LocalDataCacheSession> session = sessionNow(ref);
        const std::optional<T> current = readCurrent ? readCurrent() : std::nullopt;
        if (!cached_data_detail::shouldFetchRemote(ref) && current && !forceNetwork) {
            core->refreshing = false;
            co_return std::nullopt;
        }
        QCoro::Task<AsyncResult<T>> fetching = _sharedFetchRemote(core);
        AsyncResult<T> fresh = co_await std::move(fetching);
        if (!fresh.isSuccess() || !ref.isAlive()) {
            // The last good value stays on screen and on disk.
            core->refreshing = false;
            if (!fresh.isSuccess() && cached_data_detail::isConversationNotFound(fresh.error()))
                co_return fresh.error();
            co_return std::nullopt;
        }
        const bool same = core->equals(current, fresh.value());
        if (!same && session) {
            QCoro::Task<> writing = writeLoggedIn(core, ref, fresh.value(), session);
            co_await std::move(writing);
            if (!ref.isAlive()) {
                core->refreshing = false;
                co_return std::nullopt;
            }
        }
        if (!forceNetwork && same) {
            core->refreshing = false;
            co_return std::nullopt;
        }
        if (core->appliedDuringRead)
            *core->appliedDuringRead = fresh.value();
        if (apply)
            apply(fresh.value());
        core->refreshing = false;
        co_return std::nullopt;
    }

    std::shared_ptr<Core> m_core;
};

} // namespace nolk
