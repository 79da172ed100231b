#include "host/desktop/desktop_recording_power_events.h"
#include "runtime/channels/binary_messenger.h"
#include "runtime/channels/method_channel.h"
#include "tests/support/coro_wait.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusConnectionInterface>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusVariant>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

// A private bus daemon in a temporary folder, the test's stand-in for both
// the system and the session bus, with fake logind, UPower and screen saver
// services on a connection of their own.
class RecordingPowerEventsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        QFile config(m_dir.filePath(u"bus.conf"_s));
        ASSERT_TRUE(config.open(QIODevice::WriteOnly));
        config.write("<busconfig><type>session</type><listen>unix:dir=" + QFile::encodeName(m_dir.path())
                     + "</listen><auth>EXTERNAL</auth><policy context=\"default\"><allow send_destination=\"*\"/>"
                       "<allow receive_sender=\"*\"/><allow own=\"*\"/></policy></busconfig>");
        config.close();
        m_daemon.start(u"dbus-daemon"_s,
                       {u"--config-file="_s + config.fileName(), u"--print-address"_s, u"--nofork"_s});
        ASSERT_TRUE(m_daemon.waitForStarted());
        ASSERT_TRUE(waitUntil([this] { return m_daemon.canReadLine(); }));
        const QString address = QString::fromUtf8(m_daemon.readLine()).trimmed();
        m_fake = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(address, u"nolk-power-fake"_s));
        m_listener = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(address, u"nolk-power-host"_s));
        ASSERT_TRUE(m_fake->isConnected());
        ASSERT_TRUE(m_listener->isConnected());
        for (const QString name :
             {u"org.freedesktop.login1"_s, u"org.freedesktop.UPower"_s, u"org.freedesktop.ScreenSaver"_s})
            ASSERT_TRUE(m_fake->registerService(name));
    }

    void TearDown() override
    {
        QDBusConnection::disconnectFromBus(u"nolk-power-fake"_s);
        QDBusConnection::disconnectFromBus(u"nolk-power-host"_s);
        m_daemon.terminate();
        m_daemon.waitForFinished();
    }

    void sendSignal(const QString &path, const QString &interface, const QString &name, const QVariantList &arguments)
    {
        QDBusMessage message = QDBusMessage::createSignal(path, interface, name);
        message.setArguments(arguments);
        ASSERT_TRUE(m_fake->send(message));
    }

    void prepareForSleep(bool start)
    {
        sendSignal(u"/org/freedesktop/login1"_s, u"org.freedesktop.login1.Manager"_s, u"PrepareForSleep"_s, {start});
    }

    // One engine: its two messenger ends and what its application library heard.
    struct Engine {
        // Replies still on their way land while both ends are there.
        ~Engine() { QCoreApplication::sendPostedEvents(); }

        BinaryMessenger app;
        BinaryMessenger platform;
        QStringList events;
        std::unique_ptr<MethodChannel> guard;
        std::unique_ptr<DesktopRecordingPowerEvents> source;
    };

    std::unique_ptr<Engine> startEngine()
    {
        auto engine = std::make_unique<Engine>();
        BinaryMessenger::link(engine->app, engine->platform);
        engine->guard
            = std::make_unique<MethodChannel>(DesktopRecordingPowerEvents::kChannelName.toString(), engine->app);
        QStringList *events = &engine->events;
        engine->guard->setMethodCallHandler([events](MethodCall call) {
            if (call.method == u"systemEvent"_s)
                events->append(call.arguments.toString());
            return answeredPowerEvent();
        });
        engine->source = std::make_unique<DesktopRecordingPowerEvents>(engine->platform, *m_listener, *m_listener);
        return engine;
    }

    static QCoro::Task<MethodResult> answeredPowerEvent() { co_return MethodResult::success(); }

    QTemporaryDir m_dir;
    QProcess m_daemon;
    std::unique_ptr<QDBusConnection> m_fake;
    std::unique_ptr<QDBusConnection> m_listener;
};

TEST_F(RecordingPowerEventsTest, SleepReachesEveryEngineOnce)
{
    const std::unique_ptr<Engine> main = startEngine();
    const std::unique_ptr<Engine> record = startEngine();
    // A round trip makes sure the match rules are in place before the signals go.
    m_listener->interface()->isServiceRegistered(u"org.freedesktop.login1"_s);
    prepareForSleep(true);
    prepareForSleep(false);
    for (Engine *engine : {main.get(), record.get()}) {
        ASSERT_TRUE(waitUntil([engine] { return engine->events.size() >= 2; }));
        EXPECT_EQ(engine->events, (QStringList {u"sleep"_s, u"wake"_s}));
    }
}

TEST_F(RecordingPowerEventsTest, ScreenLockAndLidArriveInOrder)
{
    const std::unique_ptr<Engine> engine = startEngine();
    m_listener->interface()->isServiceRegistered(u"org.freedesktop.UPower"_s);
    const QString screenSaver = u"org.freedesktop.ScreenSaver"_s;
    sendSignal(u"/org/freedesktop/ScreenSaver"_s, screenSaver, u"ActiveChanged"_s, {true});
    // The same lock announced again is one lock.
    sendSignal(u"/org/freedesktop/ScreenSaver"_s, screenSaver, u"ActiveChanged"_s, {true});
    sendSignal(u"/org/freedesktop/ScreenSaver"_s, screenSaver, u"ActiveChanged"_s, {false});
    const QString properties = u"org.freedesktop.DBus.Properties"_s;
    const auto upower = [&](const QString &interface, const QVariantMap &changed) {
        sendSignal(u"/org/freedesktop/UPower"_s, properties, u"PropertiesChanged"_s,
                   {interface, changed, QStringList {}});
    };
    // A battery change and another interface's lid say nothing.
    upower(u"org.freedesktop.UPower"_s, {{u"OnBattery"_s, true}});
    upower(u"org.freedesktop.UPower.Device"_s, {{u"LidIsClosed"_s, true}});
    upower(u"org.freedesktop.UPower"_s, {{u"LidIsClosed"_s, true}});
    upower(u"org.freedesktop.UPower"_s, {{u"LidIsClosed"_s, false}});
    ASSERT_TRUE(waitUntil([&] { return engine->events.size() >= 4; }));
    EXPECT_EQ(engine->events, (QStringList {u"locked"_s, u"unlocked"_s, u"lidClosed"_s, u"lidOpened"_s}));
}

} // namespace
} // namespace nolk::test
