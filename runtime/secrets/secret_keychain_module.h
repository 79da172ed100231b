#pragma once

#include "runtime/modules/module_abi.h"

#include <QtCore/QString>

#include <functional>

namespace nolk {

// The QKeychain errors the store tells apart, in our own names: no QKeychain
// type crosses into libruntime.so.
enum class KeychainError {
    NoError,
    EntryNotFound,
    CouldNotDeleteEntry,
    AccessDeniedByUser,
    AccessDenied,
    NoBackendAvailable,
    NotImplemented,
    OtherError,
};

struct KeychainReply {
    KeychainError error = KeychainError::OtherError;
    QString errorText;
    QString text; // what a read found
};

struct KeychainRequest {
    enum class Kind { Read, Write, Delete };
    Kind kind = Kind::Read;
    QString service;
    QString key;
    QString text; // what a write stores
};

// The desktop's secret service over QKeychain (and libsecret), in
// libruntime_keychain.so: the store reaches it only through this table
// (onDemandModule<SecretKeychainModule>()), so that a start maps none of it.
struct SecretKeychainModule {
    static constexpr const char *kFileName = "libruntime_keychain.so";
    static constexpr const char *kEntryName = "nolk_runtime_keychain_module";
    static constexpr quint32 kAbiVersion = 1;

    ModuleAbi abi;

    // Starts the job on the calling thread; `done` runs once there, possibly
    // before this returns, and never when the service does not answer.
    void (*startJob)(const KeychainRequest &request, std::function<void(const KeychainReply &)> done);
};

} // namespace nolk

extern "C" const nolk::SecretKeychainModule *nolk_runtime_keychain_module();
