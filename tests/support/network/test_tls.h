#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>

class QSslConfiguration;

namespace nolk::test {

// Certificates for TLS servers in tests. At the first call openssl makes two
// authorities and their server keys in a private folder (nothing is
// committed, nothing outlives the process); the test authority is added to
// the process's default TLS configuration, so the engine's client trusts it.
class TestTls final {
public:
    // The name every test certificate but `otherHost` is made for, beside
    // localhost and 127.0.0.1: a host that Qt's proxy query does not treat
    // as the loopback, for requests through a proxy.
    static QString originHost() { return QStringLiteral("nolk-origin.test"); }

    enum class Identity {
        trusted, // by the test authority, for the origin host, localhost and 127.0.0.1
        otherHost, // by the test authority, for other.test only
        untrusted, // by an authority nobody trusts, for the same names as `trusted`
    };

    // False (with the reason on stderr) when openssl is missing or failed.
    [[nodiscard]] static bool install();
    // A server's side of a connection presenting `identity`; install() first.
    static QSslConfiguration serverConfiguration(Identity identity);
    // The test authority's certificate (PEM), for a client in another process.
    static QByteArray authorityPem();
};

} // namespace nolk::test
