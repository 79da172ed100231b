#include "runtime/secrets/secret_store.h"

#include "runtime/async/guard.h"
#include "runtime/async/signal_latch.h"
#include "runtime/async/sleep.h"
#include "runtime/clock/clock.h"
#include "runtime/log/log.h"
#include "runtime/modules/module_loader.h"
#include "runtime/paths/standard_paths.h"
#include "runtime/prefs/locked_json_file.h"
#include "runtime/secrets/secret_keychain_module.h"

#include <QtConcurrent/QtConcurrentRun>
#include <QtCore/QCoreApplication>
#include <QtCore/QCryptographicHash>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QThreadPool>

#include <qcoro/qcorofuture.h>
#include <qcoro/qcorosignal.h>

#include <atomic>
#include <chrono>
#include <utility>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace nolk {
// Named, not anonymous: a coroutine frame over a type of an anonymous
// namespace warns when the file is compiled in a unity batch.
inline namespace secret_store_internal {

const QString kSecretStoreTag = u"SecretStore"_s;
// A secret service answers in milliseconds; a bus that never answers must not hold up a login.
constexpr std::chrono::milliseconds kKeychainTimeout = 3s;

// Decided once per process: the first sign that no secret service exists moves
// every later call to the file; a refused keyring answers every later call as
// it did, without asking the user again.
enum class Backend { Undecided, Keychain, File, Refused };
std::atomic<Backend> g_backend {Backend::Undecided};

// The process's store: made on first use and never destroyed; a test deletes
// it so that the next one falls back to a file in its own folders.
SecretStore *g_secretStore = nullptr;
bool g_secretPostRoutineAdded = false;

struct PendingJob {
    SignalLatch done;
    KeychainReply reply;
};

QCoro::Task<KeychainReply> awaitJob(std::shared_ptr<PendingJob> pending)
{
    if (!pending->done.isFired())
        co_await qCoro(&pending->done, &SignalLatch::fired);
    co_return pending->reply;
}

// Nothing when the service does not answer in time. Without the keychain
// library the answer is that no service exists, so the file takes over.
QCoro::Task<std::optional<KeychainReply>> runJob(KeychainRequest request)
{
    const SecretKeychainModule *keychain = onDemandModule<SecretKeychainModule>();
    if (!keychain) {
        KeychainReply missing {KeychainError::NoBackendAvailable,
                               QString::fromLatin1(SecretKeychainModule::kFileName) + u" could not be loaded"_s,
                               {}};
        co_return missing;
    }
    request.service = SecretStore::kServiceName.toString();
    auto pending = std::make_shared<PendingJob>();
    keychain->startJob(request, [pending](const KeychainReply &reply) {
        pending->reply = reply;
        pending->done.fire();
    });
    co_return co_await withTimeout(awaitJob(pending), kKeychainTimeout);
}

bool serviceMissing(KeychainError error)
{
    switch (error) {
    case KeychainError::NoBackendAvailable:
    case KeychainError::NotImplemented:
    case KeychainError::OtherError: return true;
    default: return false;
    }
}

QString errorName(KeychainError error)
{
    switch (error) {
    case KeychainError::NoError: return u"no error"_s;
    case KeychainError::EntryNotFound: return u"entry not found"_s;
    case KeychainError::CouldNotDeleteEntry: return u"could not delete entry"_s;
    case KeychainError::AccessDeniedByUser: return u"access denied by user"_s;
    case KeychainError::AccessDenied: return u"access denied"_s;
    case KeychainError::NoBackendAvailable: return u"no backend available"_s;
    case KeychainError::NotImplemented: return u"not implemented"_s;
    case KeychainError::OtherError: break;
    }
    return u"other error"_s;
}

// The error kind and the service's own text; neither carries a secret.
QString describe(const std::optional<KeychainReply> &reply)
{
    if (!reply)
        return u"no answer within "_s + QString::number(kKeychainTimeout.count()) + u" ms"_s;
    if (reply->errorText.isEmpty())
        return errorName(reply->error);
    return errorName(reply->error) + u": "_s + reply->errorText;
}

void keychainAnswered()
{
    Backend expected = Backend::Undecided;
    g_backend.compare_exchange_strong(expected, Backend::Keychain);
}

void useFileFallback(const std::optional<KeychainReply> &reply, const QString &path)
{
    if (g_backend.exchange(Backend::File) != Backend::File) {
        Log::warning(kSecretStoreTag,
                     u"secret service unavailable ("_s + describe(reply) + u"); using the file fallback "_s + path
                         + u" (mode 0600)"_s);
    }
}

// The user said no to the keyring: cancelled its unlock prompt, or denied access.
bool refusedByUser(KeychainError error)
{
    return error == KeychainError::AccessDeniedByUser || error == KeychainError::AccessDenied;
}

// The desktop session this process runs in: the login session on this boot
// and its session bus. Every window of a session shares it; a new login, a
// new bus or a restart makes another.
QString desktopSessionKey()
{
    QFile bootId(u"/proc/sys/kernel/random/boot_id"_s);
    const QByteArray boot = bootId.open(QIODevice::ReadOnly) ? bootId.readAll().trimmed() : QByteArray();
    const QByteArray parts = boot + '\n' + qgetenv("XDG_SESSION_ID") + '\n' + qgetenv("XDG_RUNTIME_DIR") + '\n'
        + qgetenv("DBUS_SESSION_BUS_ADDRESS");
    return QString::fromLatin1(QCryptographicHash::hash(parts, QCryptographicHash::Sha256).toHex());
}

const QString kRefusedSessionKey = u"refusedSession"_s;

// Beside the fallback file, in the program's own folder.
QString refusalPath(const QString &fallbackPath)
{
    return fallbackPath.isEmpty() ? QString() : QFileInfo(fallbackPath).path() + u"/keyring_refusal.json"_s;
}

// These two read files: run them on the store's worker.
bool refusalRemembered(const QString &path)
{
    if (path.isEmpty() || !QFileInfo::exists(path))
        return false;
    const LockedJsonFile::Snapshot snapshot = LockedJsonFile::read(path);
    return snapshot.status == LockedJsonFile::Status::Ok
        && snapshot.object.value(kRefusedSessionKey).toString() == desktopSessionKey();
}

void rememberRefusal(const QString &path, const QDateTime &now)
{
    if (path.isEmpty())
        return;
    const std::vector<JsonFileEdit> edits {{JsonFileEdit::Kind::Set, kRefusedSessionKey, desktopSessionKey()}};
    LockedJsonFile::apply(path, edits, now, kSecretStoreTag);
}

bool rejectEmptyKey(const QString &key)
{
    if (!key.isEmpty())
        return false;
    Log::warning(kSecretStoreTag, u"ignoring a secret with an empty key"_s);
    return true;
}

LockedJsonFile::Snapshot readFallbackFile(const QString &path, const QDateTime &now)
{
    LockedJsonFile::Snapshot snapshot = LockedJsonFile::read(path);
    if (snapshot.status == LockedJsonFile::Status::Corrupt)
        snapshot = LockedJsonFile::recoverCorrupt(path, now, kSecretStoreTag);
    else if (snapshot.status == LockedJsonFile::Status::Failed)
        Log::warning(kSecretStoreTag, u"cannot read "_s + path + u": "_s + snapshot.error);
    return snapshot;
}

// A secret written while the service was missing (by this process or another
// one) stays in the file until the service takes that key over.
void dropFromFallbackFile(const QString &path, const QString &key, const QDateTime &now)
{
    if (path.isEmpty() || !QFileInfo::exists(path))
        return;
    const LockedJsonFile::Snapshot snapshot = LockedJsonFile::read(path);
    if (snapshot.status != LockedJsonFile::Status::Ok || !snapshot.object.contains(key))
        return;
    const std::vector<JsonFileEdit> edits {{JsonFileEdit::Kind::Remove, key, QJsonValue()}};
    LockedJsonFile::apply(path, edits, now, kSecretStoreTag);
}

// True when the keyring was refused in this session, by this process or
// another one, also one that refused it after this process started: the
// store then asks nobody.
QCoro::Task<bool> keyringRefused(QThreadPool *pool, QString fallbackPath)
{
    if (g_backend.load() == Backend::Refused)
        co_return true;
    const bool remembered = co_await QtConcurrent::run(pool, &refusalRemembered, refusalPath(fallbackPath));
    if (!remembered)
        co_return false;
    if (g_backend.exchange(Backend::Refused) != Backend::Refused) {
        Log::warning(kSecretStoreTag,
                     u"the keyring was refused earlier in this desktop session; not asking again until the next"_s);
    }
    co_return true;
}

// Remembers a refusal for the session's other processes; true when `reply` is one.
bool noteRefusal(QThreadPool *pool, const std::optional<KeychainReply> &reply, const QString &fallbackPath)
{
    if (!reply || !refusedByUser(reply->error))
        return false;
    if (g_backend.exchange(Backend::Refused) != Backend::Refused) {
        Log::warning(kSecretStoreTag,
                     u"keyring refused ("_s + describe(reply) + u"); not asking again in this desktop session"_s);
        static_cast<void>(QtConcurrent::run(pool, &rememberRefusal, refusalPath(fallbackPath), Clock::current().now()));
    }
    return true;
}

} // namespace secret_store_internal

SecretStore &SecretStore::instance()
{
    if (!g_secretStore) {
        // File work in flight ends while the application object goes, not in
        // static destruction.
        if (!g_secretPostRoutineAdded) {
            g_secretPostRoutineAdded = true;
            qAddPostRoutine([] {
                if (g_secretStore)
                    g_secretStore->m_pool->waitForDone();
            });
        }
        g_secretStore = new SecretStore(defaultFallbackPath());
    }
    return *g_secretStore;
}

void SecretStore::resetForTesting()
{
    delete std::exchange(g_secretStore, nullptr);
}

QString SecretStore::defaultFallbackPath()
{
    const QString folder = StandardPaths::applicationSupport();
    return folder.isEmpty() ? QString() : folder + u"/secrets.json"_s;
}

SecretStore::SecretStore(QString fallbackPath, QObject *parent)
    : QObject(parent)
    , m_fallbackPath(std::move(fallbackPath))
    , m_pool(std::make_unique<QThreadPool>())
{
    m_pool->setMaxThreadCount(1);
}

SecretStore::~SecretStore()
{
    m_pool->waitForDone();
}

void SecretStore::resetBackendChoiceForTesting()
{
    g_backend = Backend::Undecided;
}

QCoro::Task<std::optional<QString>> SecretStore::read(QString key)
{
    if (rejectEmptyKey(key))
        co_return std::nullopt;
    const Guard guard(this);
    const QString path = m_fallbackPath;
    if (g_backend.load() != Backend::File) {
        // Operands of a co_await are built apart: GCC 12 destroys temporaries in them twice.
        QCoro::Task<bool> refusal = keyringRefused(m_pool.get(), path);
        if (co_await std::move(refusal))
            co_return std::nullopt;
        KeychainRequest request {.kind = KeychainRequest::Kind::Read, .key = key};
        QCoro::Task<std::optional<KeychainReply>> job = runJob(std::move(request));
        const std::optional<KeychainReply> reply = co_await std::move(job);
        if (guard && noteRefusal(m_pool.get(), reply, path))
            co_return std::nullopt;
        if (reply && !serviceMissing(reply->error)) {
            keychainAnswered();
            if (reply->error == KeychainError::NoError)
                co_return reply->text;
            if (reply->error != KeychainError::EntryNotFound) {
                Log::warning(kSecretStoreTag, u"cannot read secret "_s + key + u": "_s + describe(reply));
                co_return std::nullopt;
            }
            // Another process may have found no service and kept it in the file.
            if (path.isEmpty() || !QFileInfo::exists(path))
                co_return std::nullopt;
        } else {
            useFileFallback(reply, path);
        }
        if (!guard)
            co_return std::nullopt;
    }
    const LockedJsonFile::Snapshot snapshot
        = co_await QtConcurrent::run(m_pool.get(), &readFallbackFile, path, Clock::current().now());
    const QJsonValue value = snapshot.object.value(key);
    if (value.isUndefined())
        co_return std::nullopt;
    if (!value.isString()) {
        Log::warning(kSecretStoreTag, u"ignoring stored secret "_s + key + u": not text"_s);
        co_return std::nullopt;
    }
    co_return value.toString();
}

QCoro::Task<bool> SecretStore::write(QString key, QString value)
{
    if (rejectEmptyKey(key))
        co_return false;
    const Guard guard(this);
    const QString path = m_fallbackPath;
    if (g_backend.load() != Backend::File) {
        QCoro::Task<bool> refusal = keyringRefused(m_pool.get(), path);
        if (co_await std::move(refusal))
            co_return false;
        KeychainRequest request {.kind = KeychainRequest::Kind::Write, .key = key, .text = value};
        QCoro::Task<std::optional<KeychainReply>> job = runJob(std::move(request));
        const std::optional<KeychainReply> reply = co_await std::move(job);
        if (guard && noteRefusal(m_pool.get(), reply, path))
            co_return false;
        if (reply && !serviceMissing(reply->error)) {
            keychainAnswered();
            if (reply->error != KeychainError::NoError) {
                Log::warning(kSecretStoreTag, u"cannot store secret "_s + key + u": "_s + describe(reply));
                co_return false;
            }
            co_await QtConcurrent::run(m_pool.get(), &dropFromFallbackFile, path, key, Clock::current().now());
            co_return true;
        }
        useFileFallback(reply, path);
        if (!guard)
            co_return false;
    }
    const std::vector<JsonFileEdit> edits {{JsonFileEdit::Kind::Set, key, value}};
    const LockedJsonFile::Snapshot written = co_await QtConcurrent::run(m_pool.get(), &LockedJsonFile::apply, path,
                                                                        edits, Clock::current().now(), kSecretStoreTag);
    co_return written.status == LockedJsonFile::Status::Ok;
}

QCoro::Task<bool> SecretStore::remove(QString key)
{
    if (rejectEmptyKey(key))
        co_return false;
    const Guard guard(this);
    const QString path = m_fallbackPath;
    if (g_backend.load() != Backend::File) {
        QCoro::Task<bool> refusal = keyringRefused(m_pool.get(), path);
        if (co_await std::move(refusal))
            co_return false;
        KeychainRequest request {.kind = KeychainRequest::Kind::Delete, .key = key};
        QCoro::Task<std::optional<KeychainReply>> job = runJob(std::move(request));
        const std::optional<KeychainReply> reply = co_await std::move(job);
        if (guard && noteRefusal(m_pool.get(), reply, path))
            co_return false;
        if (reply && !serviceMissing(reply->error)) {
            keychainAnswered();
            if (reply->error == KeychainError::NoError || reply->error == KeychainError::EntryNotFound) {
                co_await QtConcurrent::run(m_pool.get(), &dropFromFallbackFile, path, key, Clock::current().now());
                co_return true;
            }
            Log::warning(kSecretStoreTag, u"cannot remove secret "_s + key + u": "_s + describe(reply));
            co_return false;
        }
        useFileFallback(reply, path);
        if (!guard)
            co_return false;
    }
    const std::vector<JsonFileEdit> edits {{JsonFileEdit::Kind::Remove, key, QJsonValue()}};
    const LockedJsonFile::Snapshot written = co_await QtConcurrent::run(m_pool.get(), &LockedJsonFile::apply, path,
                                                                        edits, Clock::current().now(), kSecretStoreTag);
    co_return written.status == LockedJsonFile::Status::Ok;
}

} // namespace nolk
