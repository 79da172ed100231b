#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>

namespace nolk::test {

// The private folders of the running test: a fresh home, XDG folders and
// temporary folder for every test case, removed after it. The engine's
// preferences and secret stores and its deployment settings start afresh with
// each case's folders.
class TestEnvironment final {
public:
    static QString root();
    static QString home();

    // Deployment settings with every environment on hosts of its own
    // (gw.<name>.test, www.<name>.test/qora/) plus `extraFields`, top-level
    // JSON members ending in a comma. False when the file could not be written.
    static bool useDeploymentWithOwnHosts(const QByteArray &extraFields = {});

    // Called by the test main around each test.
    static void beginTest();
    static void endTest();
};

} // namespace nolk::test
