#pragma once

#include "tests/support/fake_gateway/fake_gateway.h"

#include <QtCore/QHash>
#include <QtCore/QMap>
#include <QtCore/QStringList>

#include <memory>
#include <optional>

namespace nolk::test {

struct FakeObjectStoreOptions {
    QString bucket = QStringLiteral("nolk-test-bucket");
    // As the backend gives it: a scheme and a path that the client drops.
    QString endpoint = QStringLiteral("https://oss-test.example.com/");
    qint64 credentialLifetimeMs = 3600000;
};

// One part upload the store accepted.
struct FakeStoredPart {
    QString uploadId;
    int n = 0;
    qint64 size = 0;
};

// The credential and presign endpoints of the gateway and, under "/oss/", an
// object store that speaks the object-store protocol: every request must carry
// a valid header signature of credentials it issued and has not revoked; parts
// of one upload must arrive in ascending order; completion checks every ETag.
// Objects are addressed "<origin>/<bucket>/<key>", the origin being
// FakeObjectStore::origin().
class FakeObjectStore final {
public:
    static std::shared_ptr<FakeObjectStore> install(FakeGateway &gateway, FakeObjectStoreOptions options = {});

    const FakeObjectStoreOptions &options() const { return m_options; }
    QUrl origin() const;

    // Credentials: each request issues a new key pair.
    int credentialRequests() const { return m_credentialRequests; }
    QString currentAccessKeyId() const { return m_currentKeyId; }
    QString currentSecret() const;
    QString currentToken() const;
    // The store refuses the current key pair from now on (403), as after expiry.
    void revokeCurrentCredentials();
    // The next credential answers expire this many ms from the runtime clock's now.
    void setCredentialLifetime(qint64 ms) { m_options.credentialLifetimeMs = ms; }

    std::optional<QByteArray> object(const QString &objectKey) const;
    QHash<QString, QString> objectContentTypes() const { return m_contentTypes; }
    QList<FakeStoredPart> acceptedParts() const { return m_parts; }
    int initiateCount() const { return m_initiates; }
    int completeCount() const { return m_completes; }
    int singlePutCount() const { return m_singlePuts; }
    // Requests refused for their signature, credentials or order, with the reason.
    QStringList refusals() const { return m_refusals; }
    // Forgets every running multipart upload: its parts and completion answer NoSuchUpload.
    void forgetUploads();
    // From now on every upload is forgotten as soon as it starts (its id is still given out).
    void forgetNewUploads() { m_forgetNewUploads = true; }
    // After part n of any upload is accepted the gateway turns to slow read:
    // the next request stalls after its head and is never answered.
    void stallAfterPart(int n) { m_stallAfterPart = n; }

private:
    struct Credential {
        QString secret;
        QString token;
        bool revoked = false;
    };
    struct Upload {
        QString objectKey;
        QMap<int, QByteArray> parts; // n -> bytes
        int lastPart = 0;
    };

    explicit FakeObjectStore(FakeGateway &gateway, FakeObjectStoreOptions options);
    FakeResponse issueCredentials();
    FakeResponse presign(const RecordedRequest &request);
    FakeResponse serve(const RecordedRequest &request);
    FakeResponse serveSignedGet(const RecordedRequest &request, const QString &objectKey);
    // The reason the request's signature is refused, or nothing.
    std::optional<QString> checkSignature(const RecordedRequest &request, const QString &objectKey);
    FakeResponse refuse(int status, const QString &code, const QString &reason);

    FakeGateway &m_gateway;
    FakeObjectStoreOptions m_options;
    QHash<QString, Credential> m_credentials;
    QString m_currentKeyId;
    int m_credentialRequests = 0;
    int m_nextKey = 1;
    int m_nextUpload = 1;
    QHash<QString, Upload> m_uploads;
    QHash<QString, QByteArray> m_objects;
    QHash<QString, QString> m_contentTypes;
    QList<FakeStoredPart> m_parts;
    QStringList m_refusals;
    int m_initiates = 0;
    int m_completes = 0;
    int m_singlePuts = 0;
    int m_stallAfterPart = 0;
    bool m_forgetNewUploads = false;
};

} // namespace nolk::test
