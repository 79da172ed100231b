/*
 * Prepares the deployment file and the environment for running the Nolk program as a child
 * process, and gathers what it prints. Both public start functions lead to one helper, where an
 * empty display selects the offscreen platform.
 */
#include "tests/support/nolk_test_process.h"

#include "tests/support/test_environment.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QProcess>
#include <QtCore/QUrl>

using namespace Qt::StringLiterals;

namespace nolk::test {

QString writeGatewayDeploymentFile(const QUrl &gatewayBaseUrl)
{
    const QString path = TestEnvironment::root() + u"/deployment.json"_s;
    return TestEnvironment::writeDeploymentOn(path, gatewayBaseUrl.toString()) ? path : QString();
}

namespace {

// An empty display: Qt's offscreen platform.
void startNolkTestProcess(QProcess &process, QString &output, const QString &deployment, const QString &display)
{
    // Starts from this process's environment, so the folders set by TestEnvironment reach the
    // child.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"NOLK_DEPLOYMENT_FILE"_s, deployment);
    environment.insert(u"QT_QPA_PLATFORM"_s, display.isEmpty() ? u"offscreen"_s : u"xcb"_s);
    if (!display.isEmpty()) {
        environment.insert(u"DISPLAY"_s, display);
        // With the display chosen explicitly, the child must not find a Wayland session to use
        // instead.
        environment.remove(u"WAYLAND_DISPLAY"_s);
    }
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::MergedChannels);
    // Connected before the start so that early output is caught. `output` is held by reference and
    // must outlive this connection.
    QObject::connect(&process, &QProcess::readyRead,
                     [&process, &output] { output += QString::fromUtf8(process.readAll()); });
    // Returns without waiting for the program to come up.
    process.start(QCoreApplication::applicationDirPath() + u"/Nolk"_s);
}

} // namespace

void startNolkOffscreen(QProcess &process, QString &output, const QString &deployment)
{
    startNolkTestProcess(process, output, deployment, QString());
}

void startNolkOnDisplay(QProcess &process, QString &output, const QString &deployment, const QString &display)
{
    startNolkTestProcess(process, output, deployment, display);
}

} // namespace nolk::test
