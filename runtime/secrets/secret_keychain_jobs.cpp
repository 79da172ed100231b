#include "runtime/secrets/secret_keychain_module.h"

#include <QtCore/QObject>

#include <qt6keychain/keychain.h>

#include <utility>

namespace nolk {
namespace {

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

void startKeychainJob(const KeychainRequest &request, std::function<void(const KeychainReply &)> done)
{
    QKeychain::Job *job = makeJob(request);
    job->setAutoDelete(true);
    // Connected before the start: a job without a backend may finish inside start().
    QObject::connect(job, &QKeychain::Job::finished, job, [done = std::move(done)](QKeychain::Job *finished) {
        KeychainReply reply;
        reply.error = errorOf(finished->error());
        reply.errorText = finished->errorString();
        if (const auto *reader = qobject_cast<const QKeychain::ReadPasswordJob *>(finished))
            reply.text = reader->textData();
        done(reply);
    });
    job->start();
}

} // namespace
} // namespace nolk

extern "C" const nolk::SecretKeychainModule *nolk_runtime_keychain_module()
{
    static constexpr nolk::SecretKeychainModule kSecretKeychainModule {
        .startJob = &nolk::startKeychainJob,
    };
    return &kSecretKeychainModule;
}
