/*
 * Checks both ways of showing an exported file to the user. In the first test a fake file manager
 * is registered on a private session bus and records the call it receives through a second
 * connection. In the second the connection is not connected, so the containing folder is opened as
 * a URL, which a recorder catches. The bus has to be running before either connection is made, and
 * the object is registered before the service name is claimed.
 */
#include "app/services/core/desktop_file_manager_reveal.h"

#include "tests/support/coro_wait.h"
#include "tests/support/test_environment.h"
#include "tests/unit/logs/desktop_log_test_support.h"

#include <QtCore/QProcess>
#include <QtCore/QStandardPaths>
#include <QtCore/QUrl>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusConnectionInterface>
#include <QtGui/QDesktopServices>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

// The file manager's side of org.freedesktop.FileManager1, recording its calls.
class FakeFileManager final : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
public:
    QStringList shownItems;
    QString startupId;
    int calls = 0;

public Q_SLOTS:
    // QtDBus exports the slot under its own name and parameter types, so renaming it or changing
    // its signature would break the call.
    void ShowItems(const QStringList &uris, const QString &startUpId)
    {
        ++calls;
        shownItems = uris;
        startupId = startUpId;
    }
};

class UrlRecorder final : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public Q_SLOTS:
    void open(const QUrl &url) { opened.append(url); }
};

// A session bus of our own, ended with the test.
class PrivateBus final {
public:
    // On any failure the address stays empty, which the test takes as its sign to skip.
    PrivateBus()
    {
        const QString daemon = QStandardPaths::findExecutable(u"dbus-daemon"_s);
        if (daemon.isEmpty())
            return;
        // With --nofork the daemon stays the direct child of this process, so the destructor can
        // end it.
        m_process.start(daemon, {u"--session"_s, u"--nofork"_s, u"--print-address"_s});
        if (!m_process.waitForStarted(10000))
            return;
        QByteArray line;
        // The address may arrive in pieces, so reading goes on until the line is complete, or
        // until ten seconds pass without output.
        while (!line.contains('\n') && m_process.waitForReadyRead(10000))
            line += m_process.readAllStandardOutput();
        m_address = QString::fromUtf8(line).trimmed();
    }
    ~PrivateBus()
    {
        // QtDBus keeps named connections until they are dropped by name. These names must match
        // the ones used in the test, and they go before the daemon does.
        QDBusConnection::disconnectFromBus(u"reveal-service"_s);
        QDBusConnection::disconnectFromBus(u"reveal-client"_s);
        m_process.kill();
        m_process.waitForFinished(10000);
    }
    QString address() const { return m_address; }

private:
    QProcess m_process;
    QString m_address;
};

TEST(DesktopFileManagerRevealTest, AsksTheFileManagerToShowTheFile)
{
    PrivateBus bus;
    if (bus.address().isEmpty())
        GTEST_SKIP() << "dbus-daemon is not installed";
    QDBusConnection service = QDBusConnection::connectToBus(bus.address(), u"reveal-service"_s);
    ASSERT_TRUE(service.isConnected());
    FakeFileManager manager;
    ASSERT_TRUE(service.registerObject(u"/org/freedesktop/FileManager1"_s, &manager, QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(service.registerService(u"org.freedesktop.FileManager1"_s));
    QDBusConnection client = QDBusConnection::connectToBus(bus.address(), u"reveal-client"_s);
    ASSERT_TRUE(client.isConnected());

    // A name a shell would trip over travels untouched.
    const QString path = test::TestEnvironment::home() + u"/exports/a b;$(rm -rf x).zip"_s;
    const auto shown = test::waitFor(DesktopFileManagerReveal::reveal(path, client));
    ASSERT_TRUE(shown);
    EXPECT_TRUE(*shown);
    EXPECT_EQ(manager.calls, 1);
    EXPECT_EQ(manager.shownItems, QStringList {QUrl::fromLocalFile(path).toString()});
    EXPECT_TRUE(manager.startupId.isEmpty());
}

TEST(DesktopFileManagerRevealTest, WithoutAFileManagerOpensTheFolder)
{
    UrlRecorder recorder;
    // While this handler is set, opening a file URL calls the recorder instead of starting a
    // program on the desktop.
    QDesktopServices::setUrlHandler(u"file"_s, &recorder, "open");
    const QString path = test::TestEnvironment::home() + u"/exports/archive.zip"_s;
    const auto shown = test::waitFor(DesktopFileManagerReveal::reveal(path, QDBusConnection(u"not-connected"_s)));
    QDesktopServices::unsetUrlHandler(u"file"_s);
    ASSERT_TRUE(shown);
    EXPECT_TRUE(*shown);
    // Exactly one URL is opened, and it is the folder, not the archive inside it.
    EXPECT_EQ(recorder.opened, QList<QUrl> {QUrl::fromLocalFile(test::TestEnvironment::home() + u"/exports"_s)});
}

} // namespace
} // namespace nolk

#include "desktop_file_manager_reveal_test.moc"
