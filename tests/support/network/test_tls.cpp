/*
 * Makes short-lived test certificates with the openssl command line tool and hands them out as Qt
 * TLS configurations. make() creates two authorities and three server certificates in a temporary
 * folder and loads them into memory. made() runs it once per process, keeps the result and adds
 * the first authority to Qt's default configuration, which is how clients come to accept its
 * certificates. The public methods all go through made(), so whichever is called first does the
 * work. Clients that copy the default configuration should do so after install().
 */
#include "tests/support/network/test_tls.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>
#include <QtNetwork/QSslCertificate>
#include <QtNetwork/QSslConfiguration>
#include <QtNetwork/QSslKey>
#include <QtNetwork/QSslSocket>

#include <cstdio>
#include <map>
#include <optional>

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

struct Credential {
    QSslCertificate certificate;
    QSslKey key;
};

// Keeps the authority's certificate without its key, so nothing more can be signed once the folder
// is removed.
struct Made {
    QSslCertificate authority;
    std::map<TestTls::Identity, Credential> credentials;
};

// File names in the arguments are relative to folder. The merged channels put openssl's error
// output into the message below. A tool that does not start, runs past 30 seconds, crashes or
// exits with anything but 0 gives false.
bool run(const QString &folder, const QStringList &arguments)
{
    QProcess openssl;
    openssl.setWorkingDirectory(folder);
    openssl.setProcessChannelMode(QProcess::MergedChannels);
    openssl.start(u"openssl"_s, arguments);
    // Test set-up, off any user's loop: a few milliseconds of openssl.
    if (!openssl.waitForFinished(30000) || openssl.exitStatus() != QProcess::NormalExit || openssl.exitCode() != 0) {
        std::fprintf(stderr, "openssl %s failed: %s\n", qPrintable(arguments.join(u' ')),
                     openssl.readAll().constData());
        return false;
    }
    return true;
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A new P-256 key, written without a passphrase (-nodes) so that QSslKey can load it without one.
const QStringList kKeyArguments {u"-newkey"_s, u"ec"_s, u"-pkeyopt"_s, u"ec_paramgen_curve:prime256v1"_s, u"-nodes"_s};

// A self-signed authority "<name>.pem" with its key "<name>.key".
bool makeAuthority(const QString &folder, const QString &name)
{
    // With -x509 the request is signed by its own key at once. CA:TRUE and keyCertSign are what
    // let the result vouch for other certificates.
    return run(folder,
               QStringList {u"req"_s, u"-x509"_s} + kKeyArguments
                   + QStringList {u"-keyout"_s, name + u".key"_s, u"-out"_s, name + u".pem"_s, u"-days"_s, u"2"_s,
                                  u"-subj"_s, u"/CN=Nolk test "_s + name, u"-addext"_s,
                                  u"basicConstraints=critical,CA:TRUE"_s, u"-addext"_s,
                                  u"keyUsage=critical,keyCertSign,cRLSign"_s});
}

// A server certificate "<name>.pem" for `names` (subjectAltName entries), signed by `authority`.
std::optional<Credential> makeServer(const QString &folder, const QString &name, const QString &authority,
                                     const QString &names, int serial)
{
    // The names go through an extension file that is handed to the signing step, since that is
    // where the certificate's extensions are set.
    QFile extensions(folder + u'/' + name + u".ext"_s);
    if (!extensions.open(QIODevice::WriteOnly)
        || extensions.write((u"subjectAltName="_s + names + u"\nbasicConstraints=CA:FALSE\n"_s).toLatin1()) < 0)
        return std::nullopt;
    // Closed before openssl starts, so the other process finds the whole text on disk.
    extensions.close();
    // Two steps: the first makes the key and an unsigned request, the second has the authority
    // sign it. The second is not run if the first fails.
    if (!run(folder,
             QStringList {u"req"_s} + kKeyArguments
                 + QStringList {u"-keyout"_s, name + u".key"_s, u"-out"_s, name + u".csr"_s, u"-subj"_s,
                                u"/CN="_s + name})
        || !run(folder,
                {u"x509"_s, u"-req"_s, u"-in"_s, name + u".csr"_s, u"-CA"_s, authority + u".pem"_s, u"-CAkey"_s,
                 authority + u".key"_s, u"-set_serial"_s, QString::number(serial), u"-days"_s, u"2"_s, u"-extfile"_s,
                 name + u".ext"_s, u"-out"_s, name + u".pem"_s}))
        return std::nullopt;
    // The key type has to match the one in kKeyArguments. A file that can't be read gives empty
    // bytes and so a null certificate or key, caught by the check below.
    Credential credential {QSslCertificate(readFile(folder + u'/' + name + u".pem"_s)),
                           QSslKey(readFile(folder + u'/' + name + u".key"_s), QSsl::Ec)};
    if (credential.certificate.isNull() || credential.key.isNull())
        return std::nullopt;
    return credential;
}

std::optional<Made> make()
{
    if (QStandardPaths::findExecutable(u"openssl"_s).isEmpty()) {
        std::fprintf(stderr, "openssl is not installed\n");
        return std::nullopt;
    }
    // Private to the user (0700), removed with the keys once they are read.
    QTemporaryDir folder(QDir::tempPath() + u"/nolk-test-tls-XXXXXX"_s);
    if (!folder.isValid())
        return std::nullopt;
    const QString path = folder.path();
    const QString names = u"DNS:"_s + TestTls::originHost() + u",DNS:localhost,IP:127.0.0.1"_s;
    if (!makeAuthority(path, u"authority"_s) || !makeAuthority(path, u"stranger"_s))
        return std::nullopt;
    Made made;
    made.authority = QSslCertificate(readFile(path + u"/authority.pem"_s));
    // Each of the other two differs from this one in a single respect: "other" has the same signer
    // but a foreign name, "untrusted" has the right names but a signer that is not added to the
    // default configuration.
    const std::optional<Credential> trusted = makeServer(path, u"trusted"_s, u"authority"_s, names, 2);
    const std::optional<Credential> other = makeServer(path, u"other"_s, u"authority"_s, u"DNS:other.test"_s, 3);
    const std::optional<Credential> untrusted = makeServer(path, u"untrusted"_s, u"stranger"_s, names, 4);
    // All or nothing, so that the lookup in serverConfiguration() finds all three identities
    // whenever there is a result.
    if (made.authority.isNull() || !trusted || !other || !untrusted)
        return std::nullopt;
    made.credentials[TestTls::Identity::trusted] = *trusted;
    made.credentials[TestTls::Identity::otherHost] = *other;
    made.credentials[TestTls::Identity::untrusted] = *untrusted;
    return made;
}

const std::optional<Made> &made()
{
    // A local static, so the work runs once even with several threads calling. A failure is kept
    // as well and not tried again.
    static const std::optional<Made> once = [] {
        std::optional<Made> result = make();
        if (result) {
            // Extends a copy of the current default, which keeps the authorities already in it.
            // Configurations copied earlier do not change.
            QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
            configuration.addCaCertificate(result->authority);
            QSslConfiguration::setDefaultConfiguration(configuration);
        }
        return result;
    }();
    return once;
}

} // namespace

bool TestTls::install()
{
    return made().has_value();
}

// If the certificates could not be made, the configuration comes back without the test certificate
// and key, so callers check install() first.
QSslConfiguration TestTls::serverConfiguration(Identity identity)
{
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    if (const std::optional<Made> &all = made()) {
        const Credential &credential = all->credentials.at(identity);
        configuration.setLocalCertificate(credential.certificate);
        configuration.setPrivateKey(credential.key);
    }
    // The server asks the client for no certificate; how the client checks the server is not
    // affected.
    configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
    return configuration;
}

QByteArray TestTls::authorityPem()
{
    const std::optional<Made> &all = made();
    // Empty when the certificates could not be made.
    return all ? all->authority.toPem() : QByteArray();
}

} // namespace nolk::test
