#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QJsonObject>
#include <QtCore/QString>

namespace nolk::test {

// The private folders of the running test: a fresh home, XDG folders and
// temporary folder for every test case, removed after it. The engine's
// preferences and secret stores and its deployment settings start afresh with
// each case's folders. Each case starts on a deployment whose every host is
// the closed port, so that no test reaches whatever listens on the machine
// (the demo gateway on the built-in deployment's port): a case that talks to a
// server names a deployment on a server of its own.
class TestEnvironment final {
public:
    static QString root();
    static QString home();

    // A port of 127.0.0.1 that this process holds bound and never listens
    // on: a connection to it is refused at once.
    static quint16 closedPort();
    // The case's deployment again: every host on the closed port.
    static void useClosedDeployment();
    // A deployment file at `path` that puts every host (each environment's
    // gateway and share site, the map service, the analytics collectors) on
    // `baseUrl`, where the built-in deployment puts them on the demo gateway.
    static bool writeDeploymentOn(const QString &path, const QString &baseUrl);
    // That deployment as JSON, for a case that changes a field before writing it.
    static QJsonObject deploymentOn(const QString &baseUrl);
    static bool writeDeployment(const QString &path, const QJsonObject &deployment);

    // Deployment settings with every environment on hosts of its own
    // (gw.<name>.test, www.<name>.test/qora/), the map service and analytics
    // on others, plus `extraFields`, top-level JSON members ending in a comma.
    // False when the file could not be written.
    static bool useDeploymentWithOwnHosts(const QByteArray &extraFields = {});

    // Called by the test main around each test.
    static void beginTest();
    static void endTest();
};

} // namespace nolk::test
