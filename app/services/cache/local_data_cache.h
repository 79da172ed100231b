#pragma once

#include "runtime/async/result.h"

#include <QtCore/QByteArray>
#include <QtCore/QDateTime>
#include <QtCore/QJsonObject>
#include <QtCore/QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace nolk {

// A signed-in stretch of one user: a write carries the session it was made
// for and is dropped once that session has ended (sign-out cleared the folder).
struct LocalDataCacheSession {
    QString userId;
    quint64 generation = 0;
};

// One entry as it is on disk: when it was written and what the writer passed.
struct LocalDataCacheEnvelope {
    QDateTime fetchedAt; // UTC
    QJsonObject payload;
};

// The per-user disk copy of list data: one JSON file per cache key under
// <application support>/data_cache/<user>/. It knows nothing of the payloads.
// File work runs on a worker; results come back on the caller's loop.
class LocalDataCache final {
public:
    using ApplicationSupport = std::function<QString()>;

    explicit LocalDataCache(ApplicationSupport applicationSupport);

    // The user's current session; one that has ended while nobody began
    // another takes no writes.
    LocalDataCacheSession session(const QString &userId) const;
    // A sign-in: after an ended session a new one begins; an open one goes on.
    void beginSession(const QString &userId) const;

    // Replaces the entry atomically: a crash mid-write leaves the previous copy.
    // A write whose session has ended is dropped (and reported as done).
    [[nodiscard]] QCoro::Task<Result<void, QString>> write(LocalDataCacheSession session, QString key,
                                                           QJsonObject payload) const;
    // The same with the payload as JSON text of an object, written as it stands
    // (a writer that keeps its own key order).
    [[nodiscard]] QCoro::Task<Result<void, QString>> writeText(LocalDataCacheSession session, QString key,
                                                               QByteArray payloadJson) const;
    // A write in the user's current session.
    [[nodiscard]] QCoro::Task<Result<void, QString>> write(QString userId, QString key, QJsonObject payload) const;
    // None for a missing entry; an entry that cannot be read is set aside.
    [[nodiscard]] QCoro::Task<std::optional<LocalDataCacheEnvelope>> readEnvelope(QString userId, QString key) const;
    template<typename T>
    [[nodiscard]] QCoro::Task<std::optional<T>> read(QString userId, QString key,
                                                     std::function<std::optional<T>(const QJsonObject &)> decode) const
    {
        // Operands of a co_await are built apart: GCC 12 destroys temporaries in them twice.
        QCoro::Task<std::optional<LocalDataCacheEnvelope>> reading = readEnvelope(std::move(userId), std::move(key));
        const std::optional<LocalDataCacheEnvelope> envelope = co_await std::move(reading);
        if (!envelope || !decode)
            co_return std::nullopt;
        co_return decode(envelope->payload);
    }
    // As read, with the decoding on the worker too: `decode` must touch
    // nothing but its argument.
    template<typename T>
    [[nodiscard]] QCoro::Task<std::optional<T>>
    readOnWorker(QString userId, QString key, std::function<std::optional<T>(const QJsonObject &)> decode) const
    {
        if (!decode)
            co_return std::nullopt;
        auto decoded = std::make_shared<std::optional<T>>();
        QCoro::Task<> reading = readPayloadOnWorker(
            std::move(userId), std::move(key),
            [decoded, decode = std::move(decode)](const QJsonObject &payload) { *decoded = decode(payload); });
        co_await std::move(reading);
        co_return std::move(*decoded);
    }
    // As readOnWorker, for a reader of the payload's JSON text that needs no
    // document: an entry laid out otherwise is read as one and handed over as text.
    template<typename T>
    [[nodiscard]] QCoro::Task<std::optional<T>>
    readTextOnWorker(QString userId, QString key, std::function<std::optional<T>(QByteArrayView)> decodeText) const
    {
        if (!decodeText)
            co_return std::nullopt;
        auto decoded = std::make_shared<std::optional<T>>();
        QCoro::Task<> reading = readPayloadTextOnWorker(
            std::move(userId), std::move(key),
            [decoded, decodeText = std::move(decodeText)](QByteArrayView payload) { *decoded = decodeText(payload); });
        co_await std::move(reading);
        co_return std::move(*decoded);
    }
    [[nodiscard]] QCoro::Task<> readPayloadTextOnWorker(QString userId, QString key,
                                                        std::function<void(QByteArrayView)> onWorker) const;
    // Runs `onWorker` on the worker with the entry's payload; not for a missing entry.
    [[nodiscard]] QCoro::Task<> readPayloadOnWorker(QString userId, QString key,
                                                    std::function<void(const QJsonObject &)> onWorker) const;
    [[nodiscard]] QCoro::Task<Result<void, QString>> remove(QString userId, QString key) const;
    // Ends the user's session at once, then deletes the plain files of the
    // user's folder; the folder and subfolders stay.
    [[nodiscard]] QCoro::Task<Result<void, QString>> clearUser(QString userId) const;

    // Trimmed; "_empty" when empty; each run outside [A-Za-z0-9._-] becomes "_".
    static QString _sanitizeKey(QStringView raw);
    QString rootDirectory() const;
    // A name of dots only would leave the cache root; such a name gets a "_" first.
    QString _userDirectory(const QString &userId) const;
    QString _fileFor(const QString &userId, const QString &key) const;

    struct Sessions;

private:
    ApplicationSupport m_applicationSupport;
    // Shared with the workers: a write checks its session and writes under
    // the same lock as the clear deletes, so no write lands after a clear.
    std::shared_ptr<Sessions> m_sessions;
};

} // namespace nolk
