/*
 * Runs one read, write or delete against the desktop's secret service and reports the outcome in
 * types free of QKeychain. startKeychainJob() builds the job, translates its result and passes it
 * to the callback. A read that finds nothing takes a detour first: answerMissedRead() asks the
 * service over D-Bus whether the entry exists but is locked. The store reaches all this through
 * the table returned by the exported function at the end. Replies arrive through Qt signals, so
 * the calling thread needs a running event loop.
 */
#include "runtime/secrets/secret_keychain_module.h"

#include <QtCore/QMap>
#include <QtCore/QObject>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusMetaType>
#include <QtDBus/QDBusObjectPath>
#include <QtDBus/QDBusPendingCallWatcher>
#include <QtDBus/QDBusPendingReply>

#include <qt6keychain/keychain.h>

#include <utility>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

// A QKeychain code without its own case becomes OtherError, which SecretStore treats as a missing
// service and answers by moving to its fallback file.
KeychainError errorOf(QKeychain::Error error)
{
    switch (error) {
    case QKeychain::NoError: return KeychainError::NoError;
    case QKeychain::EntryNotFound: return KeychainError::EntryNotFound;
    case QKeychain::CouldNotDeleteEntry: return KeychainError::CouldNotDeleteEntry;
    case QKeychain::AccessDeniedByUser: return KeychainError::AccessDeniedByUser;
    case QKeychain::AccessDenied: return KeychainError::AccessDenied;
    case QKeychain::NoBackendAvailable: return KeychainError::NoBackendAvailable;
    case QKeychain::NotImplemented: return KeychainError::NotImplemented;
    case QKeychain::OtherError: break;
    }
    return KeychainError::OtherError;
}

// Returns a job that is not started yet and has no parent; the caller must see to its deletion.
QKeychain::Job *makeJob(const KeychainRequest &request)
{
    switch (request.kind) {
    case KeychainRequest::Kind::Read: {
        auto *job = new QKeychain::ReadPasswordJob(request.service);
        job->setKey(request.key);
        return job;
    }
    case KeychainRequest::Kind::Write: {
        auto *job = new QKeychain::WritePasswordJob(request.service);
        job->setKey(request.key);
        job->setTextData(request.text);
        return job;
    }
    case KeychainRequest::Kind::Delete: break;
    }
    auto *job = new QKeychain::DeletePasswordJob(request.service);
    job->setKey(request.key);
    return job;
}

using Done = std::function<void(const KeychainReply &)>;

// A read of an entry in a locked keyring ends as "not found" once the user
// dismissed the unlock prompt; the secret service still lists the entry, as
// locked. Such a miss is the user's refusal.
void answerMissedRead(const KeychainRequest &request, KeychainReply reply, Done done)
{
    // QtDBus can only marshal the attribute map once its type is registered; the static makes that
    // happen a single time, before the first message is built.
    static const bool registered = [] {
        qDBusRegisterMetaType<QMap<QString, QString>>();
        return true;
    }();
    Q_UNUSED(registered);
    QDBusMessage search = QDBusMessage::createMethodCall(u"org.freedesktop.secrets"_s, u"/org/freedesktop/secrets"_s,
                                                         u"org.freedesktop.Secret.Service"_s, u"SearchItems"_s);
    // The attributes QKeychain files an entry under.
    search << QVariant::fromValue(QMap<QString, QString> {{u"user"_s, request.key}, {u"server"_s, request.service}});
    // Asynchronous, so the thread is not blocked. The watcher has no parent and deletes itself in
    // the handler below.
    auto *watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(search));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [reply = std::move(reply), done = std::move(done)](QDBusPendingCallWatcher *call) mutable {
                         call->deleteLater();
                         const QDBusPendingReply<QList<QDBusObjectPath>, QList<QDBusObjectPath>> found = *call;
                         // SearchItems returns two lists, unlocked items and then locked ones;
                         // argument 1 is the locked list. If the call failed or that list is
                         // empty, the reply stays "entry not found".
                         if (found.isValid() && !found.argumentAt<1>().isEmpty()) {
                             // Makes the store stop asking for the rest of the desktop session
                             // instead of treating the secret as absent.
                             reply.error = KeychainError::AccessDeniedByUser;
                             reply.errorText = u"the keyring that holds it stayed locked"_s;
                         }
                         // Reached on both paths, so the callback runs whatever the search found.
                         done(reply);
                     });
}

void startKeychainJob(const KeychainRequest &request, Done done)
{
    QKeychain::Job *job = makeJob(request);
    // The job deletes itself after it has finished, so the handler may use it but must not keep
    // it.
    job->setAutoDelete(true);
    // Connected before the start: a job without a backend may finish inside start().
    QObject::connect(job, &QKeychain::Job::finished, job,
                     [request, done = std::move(done)](QKeychain::Job *finished) mutable {
                         // The request was captured by value, because the caller's object may be
                         // gone by the time the job ends.
                         KeychainReply reply;
                         reply.error = errorOf(finished->error());
                         reply.errorText = finished->errorString();
                         // The cast gives null for write and delete jobs, whose reply text stays
                         // empty.
                         if (const auto *reader = qobject_cast<const QKeychain::ReadPasswordJob *>(finished))
                             reply.text = reader->textData();
                         // Just a missed read needs the second look; a delete that finds no entry
                         // is reported as it is.
                         if (request.kind == KeychainRequest::Kind::Read && reply.error == KeychainError::EntryNotFound)
                             answerMissedRead(request, std::move(reply), std::move(done));
                         else
                             done(reply);
                     });
    job->start();
}

} // namespace
} // namespace nolk

// C linkage keeps the symbol name equal to kEntryName, the name given for this entry point in the
// table's own type.
extern "C" const nolk::SecretKeychainModule *nolk_runtime_keychain_module()
{
    // Static, so the returned pointer stays valid after the call, for as long as the library is
    // loaded.
    static constexpr nolk::SecretKeychainModule kSecretKeychainModule {
        .abi = nolk::moduleAbiOf<nolk::SecretKeychainModule>(),
        .startJob = &nolk::startKeychainJob,
    };
    return &kSecretKeychainModule;
}
