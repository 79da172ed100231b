#include "runtime/ui/desktop_appearance.h"
#include "tests/support/coro_wait.h"
#include "tests/support/test_environment.h"

#include <QtCore/QHash>
#include <QtCore/QProcess>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusContext>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusVariant>

#include <gtest/gtest.h>

#include <memory>

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

// The bus name, object path and interface a portal client asks for. The Q_CLASSINFO lines repeat
// the interface as a literal, because moc cannot read a constant, so the two must stay equal.
const QString kService = u"org.freedesktop.portal.Desktop"_s;
const QString kPath = u"/org/freedesktop/portal/desktop"_s;
const QString kInterface = u"org.freedesktop.portal.Settings"_s;

using PortalValues = QHash<QString, QVariant>;

// Joins both parts with one space, the form the test tables spell out, as in
// "org.freedesktop.appearance color-scheme". A table key written otherwise would be answered as
// not found.
QString keyOf(const QString &ns, const QString &key)
{
    return ns + u' ' + key;
}

// The settings portal of today: ReadOne answers the plain value.
class CurrentPortal final : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
public:
    explicit CurrentPortal(PortalValues values)
        : m_values(std::move(values))
    {
    }

public Q_SLOTS:
    // The slot's name is the D-Bus method name, because servePortal() exports all slots; renaming
    // it would change the interface.
    QDBusVariant ReadOne(const QString &ns, const QString &key)
    {
        // Once an error reply is sent, Qt D-Bus ignores the slot's return value, so the empty
        // variant returned for a missing key never reaches the caller.
        if (!m_values.contains(keyOf(ns, key)))
            sendErrorReply(u"org.freedesktop.portal.Error.NotFound"_s, u"no such key"_s);
        return QDBusVariant(m_values.value(keyOf(ns, key)));
    }

private:
    PortalValues m_values;
};

// An older portal: only Read, which wraps the value in a second variant.
class OlderPortal final : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
public:
    explicit OlderPortal(PortalValues values)
        : m_values(std::move(values))
    {
    }

public Q_SLOTS:
    QDBusVariant Read(const QString &ns, const QString &key)
    {
        if (!m_values.contains(keyOf(ns, key)))
            sendErrorReply(u"org.freedesktop.portal.Error.NotFound"_s, u"no such key"_s);
        // The inner QDBusVariant holds the value and the outer one is the method's result, so uint
        // 1 travels as a variant within a variant and the reader has to unwrap twice.
        return QDBusVariant(QVariant::fromValue(QDBusVariant(m_values.value(keyOf(ns, key)))));
    }

private:
    PortalValues m_values;
};

// A private session bus of our own, with the portal on one connection and the application on another.
class DesktopAppearanceTest : public ::testing::Test {
protected:
    // If an assertion fails here, the test body is skipped but TearDown() still runs, so it has to
    // cope with connections that were not made.
    void SetUp() override
    {
        daemon.setProgram(u"dbus-daemon"_s);
        // Without forking the daemon stays our child process, so kill() reaches it. It picks the
        // socket's name in the test directory itself, so the address is known only from the line
        // it prints on standard output.
        daemon.setArguments({u"--session"_s, u"--nofork"_s, u"--print-address=1"_s,
                             u"--address=unix:dir="_s + TestEnvironment::root()});
        daemon.start();
        // Stops waiting when the address is there or the daemon is gone, so a missing program
        // fails at once. The line read is then empty, which the next assertion reports.
        ASSERT_TRUE(waitUntil([&] { return daemon.canReadLine() || daemon.state() == QProcess::NotRunning; }))
            << "dbus-daemon did not start";
        const QString address = QString::fromUtf8(daemon.readLine()).trimmed();
        ASSERT_FALSE(address.isEmpty()) << "dbus-daemon (package dbus-daemon) is needed";
        // These names are keys in Qt's list of connections, not names on the bus. They must
        // differ, as the same name would return the same connection.
        portalBus = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(address, u"nolk-test-portal"_s));
        appBus = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(address, u"nolk-test-app"_s));
        ASSERT_TRUE(portalBus->isConnected());
        ASSERT_TRUE(appBus->isConnected());
    }

    void TearDown() override
    {
        portalBus.reset();
        appBus.reset();
        // Dropping the handles does not free the names. If they stayed, the next connectToBus()
        // would return the connection to the daemon killed here.
        QDBusConnection::disconnectFromBus(u"nolk-test-portal"_s);
        QDBusConnection::disconnectFromBus(u"nolk-test-app"_s);
        daemon.kill();
        daemon.waitForFinished(5000);
    }

    void servePortal(QObject *portal)
    {
        // The object goes first, so whoever sees the service name finds it already in place. The
        // caller keeps ownership and has to keep the portal alive while it is served.
        ASSERT_TRUE(portalBus->registerObject(kPath, portal, QDBusConnection::ExportAllSlots));
        ASSERT_TRUE(portalBus->registerService(kService));
    }

    void emitSettingChanged(const QString &ns, const QString &key, const QVariant &value)
    {
        QDBusMessage signal = QDBusMessage::createSignal(kPath, kInterface, u"SettingChanged"_s);
        // The value is wrapped because the signal's third argument is a variant; a bare uint would
        // be sent as a plain number with another signature.
        signal << ns << key << QVariant::fromValue(QDBusVariant(value));
        ASSERT_TRUE(portalBus->send(signal));
    }

    QProcess daemon;
    std::unique_ptr<QDBusConnection> portalBus;
    std::unique_ptr<QDBusConnection> appBus;
};

TEST_F(DesktopAppearanceTest, ReadsTheDesktopsPreferences)
{
    // The color scheme maps 1 to Dark, 2 to Light and 0 to Light. The last case has no
    // reduced-motion key, so the animation switch decides with its sense reversed: animations
    // false gives reduced motion true.
    const struct {
        const char *name;
        bool olderPortal;
        PortalValues values;
        AppearanceSettings expected;
    } cases[] = {
        {"dark, reduced motion",
         false,
         {{u"org.freedesktop.appearance color-scheme"_s, uint(1)},
          {u"org.freedesktop.appearance reduced-motion"_s, uint(1)}},
         {Brightness::Dark, true}},
        {"light preferred",
         false,
         {{u"org.freedesktop.appearance color-scheme"_s, uint(2)},
          {u"org.freedesktop.appearance reduced-motion"_s, uint(0)}},
         {Brightness::Light, false}},
        {"no preference reads as light",
         false,
         {{u"org.freedesktop.appearance color-scheme"_s, uint(0)}},
         {Brightness::Light, false}},
        {"older portal, motion from GNOME's animation switch",
         true,
         {{u"org.freedesktop.appearance color-scheme"_s, uint(1)},
          {u"org.gnome.desktop.interface enable-animations"_s, false}},
         {Brightness::Dark, true}},
    };
    for (const auto &c : cases) {
        // Declared before the appearance object, so it is destroyed after it.
        std::unique_ptr<QObject> portal;
        if (c.olderPortal)
            portal = std::make_unique<OlderPortal>(c.values);
        else
            portal = std::make_unique<CurrentPortal>(c.values);
        servePortal(portal.get());

        DesktopAppearance appearance(*appBus);
        EXPECT_EQ(test::waitFor(appearance.load()), true) << c.name;
        EXPECT_EQ(appearance.settings(), c.expected) << c.name;

        // The next round registers the same path and name on this connection, and registerObject()
        // refuses a path that is still taken.
        portalBus->unregisterService(kService);
        portalBus->unregisterObject(kPath);
    }
}

TEST_F(DesktopAppearanceTest, WithoutAPortalTheDefaultsHold)
{
    DesktopAppearance appearance(*appBus);
    EXPECT_EQ(test::waitFor(appearance.load()), false);
    EXPECT_EQ(appearance.settings(), (AppearanceSettings {Brightness::Light, false}));

    // This constructor only looks up a connection by name, and none has this one, so the handle is
    // not connected. load() still finishes, with false.
    DesktopAppearance withoutBus {QDBusConnection(u"never-connected"_s)};
    EXPECT_EQ(test::waitFor(withoutBus.load()), false);
    EXPECT_EQ(withoutBus.brightness(), Brightness::Light);
}

TEST_F(DesktopAppearanceTest, FollowsChangesUnlessOverridden)
{
    CurrentPortal portal({{u"org.freedesktop.appearance color-scheme"_s, uint(2)}});
    servePortal(&portal);
    DesktopAppearance appearance(*appBus);
    ASSERT_EQ(test::waitFor(appearance.load()), true);
    // Filled only after the first load has ended, so the counts below cover later changes alone.
    QList<AppearanceSettings> announced;
    QObject::connect(&appearance, &DesktopAppearance::changed,
                     [&](const AppearanceSettings &settings) { announced.append(settings); });

    emitSettingChanged(u"org.freedesktop.appearance"_s, u"color-scheme"_s, uint(1));
    ASSERT_TRUE(waitUntil([&] { return announced.size() == 1; }));
    // An announcement carries the full settings, not just the changed one: brightness turned Dark
    // while motion is still false.
    EXPECT_EQ(announced[0], (AppearanceSettings {Brightness::Dark, false}));
    emitSettingChanged(u"org.freedesktop.appearance"_s, u"reduced-motion"_s, uint(1));
    ASSERT_TRUE(waitUntil([&] { return announced.size() == 2; }));
    EXPECT_TRUE(appearance.reducedMotion());

    // A test's override wins; the portal's news waits underneath it.
    appearance.setOverride(AppearanceSettings {Brightness::Light, false});
    // No waiting is needed here, since setOverride() announces the new settings before it returns.
    ASSERT_EQ(announced.size(), 3);
    EXPECT_EQ(appearance.brightness(), Brightness::Light);
    // A second listener on the same connection shows when the portal's news has arrived.
    DesktopAppearance witness(*appBus);
    // The witness has loaded nothing and starts at Light without reduced motion, so this first
    // signal changes nothing visible in it. The second turns it Dark, and as a bus keeps one
    // sender's order, both have arrived by then.
    emitSettingChanged(u"org.freedesktop.appearance"_s, u"reduced-motion"_s, uint(0));
    emitSettingChanged(u"org.freedesktop.appearance"_s, u"color-scheme"_s, uint(1));
    ASSERT_TRUE(waitUntil([&] { return witness.settings() == AppearanceSettings {Brightness::Dark, false}; }));
    EXPECT_EQ(announced.size(), 3);
    EXPECT_EQ(appearance.brightness(), Brightness::Light);

    appearance.setOverride(std::nullopt);
    ASSERT_EQ(announced.size(), 4);
    // Shows the news that came in under the override: motion is back to false, though it was true
    // when the override was set.
    EXPECT_EQ(announced.last(), (AppearanceSettings {Brightness::Dark, false}));
}

} // namespace
} // namespace nolk::test

#include "desktop_appearance_test.moc"
