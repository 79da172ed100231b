#include "host/desktop/desktop_audio_input_channel.h"
#include "host/desktop/desktop_permissions_channel.h"
#include "host/desktop/desktop_system_proxy_channel.h"
#include "runtime/channels/method_channel.h"
#include "runtime/testing/test_hooks.h"
#include "tests/integration/host/desktop_private_bus.h"
#include "tests/integration/system_audio/pulse_test_server.h"
#include "tests/support/coro_wait.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusVariant>
#include <QtDBus/QDBusVirtualObject>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

MethodResult callDesktopChannel(QCoro::Task<MethodResult> (*handle)(MethodCall), const QString &method,
                                const QVariant &arguments = {})
{
    const std::optional<MethodResult> result = test::waitFor(handle(MethodCall {method, arguments}));
    EXPECT_TRUE(result.has_value());
    return result.value_or(MethodResult());
}

QVariantMap permissionArgument(const QString &name)
{
    return {{u"permission"_s, name}};
}

class DesktopPermissionsChannelTest : public ::testing::Test {
protected:
    void TearDown() override { TestHooks::resetAll(); }

    // Every facility present or absent, the calendar answering `calendar`.
    static DesktopPermissionFacilities facilities(bool present, const QString &calendar)
    {
        const auto is = [present] { return present; };
        return {is, is, is, is, is, [calendar] { return calendar; }};
    }
};

TEST_F(DesktopPermissionsChannelTest, StatusesFollowWhatTheComputerOffers)
{
    struct Case {
        QString permission;
        // Which facility is missing; the others are there.
        std::function<void(DesktopPermissionFacilities &)> remove;
    };
    const auto absent = [] { return false; };
    const Case cases[] = {
        {u"microphone"_s, [&](DesktopPermissionFacilities &f) { f.audioInputPresent = absent; }},
        {u"camera"_s, [&](DesktopPermissionFacilities &f) { f.videoInputPresent = absent; }},
        {u"photos"_s, [&](DesktopPermissionFacilities &f) { f.picturesFolderReadable = absent; }},
        {u"location"_s, [&](DesktopPermissionFacilities &f) { f.locationServicePresent = absent; }},
        {u"notifications"_s, [&](DesktopPermissionFacilities &f) { f.notificationServicePresent = absent; }},
        {u"calendar"_s, [](DesktopPermissionFacilities &f) { f.calendarStatus = [] { return u"denied"_s; }; }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.permission.toStdString());
        DesktopPermissionFacilities present = facilities(true, u"granted"_s);
        DesktopPermissionsChannel::setFacilitiesForTesting(present);
        for (const QString &method : {u"getStatus"_s, u"request"_s}) {
            const MethodResult there
                = callDesktopChannel(&DesktopPermissionsChannel::handle, method, permissionArgument(c.permission));
            EXPECT_EQ(there.value().toString(), u"granted"_s);
        }
        c.remove(present);
        DesktopPermissionsChannel::setFacilitiesForTesting(present);
        const MethodResult missing
            = callDesktopChannel(&DesktopPermissionsChannel::handle, u"getStatus"_s, permissionArgument(c.permission));
        EXPECT_EQ(missing.value().toString(), u"denied"_s);
        // The status map says the same, for the six kinds and nothing else.
        const MethodResult map
            = callDesktopChannel(&DesktopPermissionsChannel::handle, u"checkStatuses"_s, QVariantList {1, 2});
        const QVariantMap statuses = map.value().toMap();
        EXPECT_EQ(statuses.size(), 6);
        for (const QString &name : DesktopPermissionsChannel::permissionNames())
            EXPECT_EQ(statuses.value(name).toString(), name == c.permission ? u"denied"_s : u"granted"_s);
    }
}

// The microphone answers the computer's audio inputs and the camera its video
// inputs, each whatever the other has.
TEST_F(DesktopPermissionsChannelTest, TheMicrophoneAndTheCameraAnswerTheirOwnDevices)
{
    const struct {
        DesktopCaptureDevices devices;
        const char *microphone;
        const char *camera;
    } cases[] = {
        {{.audioInput = true, .videoInput = false}, "granted", "denied"},
        {{.audioInput = false, .videoInput = true}, "denied", "granted"},
        {{.audioInput = true, .videoInput = true}, "granted", "granted"},
        {{.audioInput = false, .videoInput = false}, "denied", "denied"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string("microphone ") + (c.devices.audioInput ? "present" : "absent") + ", camera "
                     + (c.devices.videoInput ? "present" : "absent"));
        DesktopPermissionsChannel::setCaptureDeviceSourceForTesting([devices = c.devices] { return devices; });
        for (const QString &method : {u"getStatus"_s, u"request"_s}) {
            EXPECT_EQ(
                callDesktopChannel(&DesktopPermissionsChannel::handle, method, permissionArgument(u"microphone"_s))
                    .value()
                    .toString(),
                QString::fromLatin1(c.microphone));
            EXPECT_EQ(callDesktopChannel(&DesktopPermissionsChannel::handle, method, permissionArgument(u"camera"_s))
                          .value()
                          .toString(),
                      QString::fromLatin1(c.camera));
        }
    }
}

TEST_F(DesktopPermissionsChannelTest, TheCalendarKindAnswersTheCalendarStore)
{
    DesktopPermissionsChannel::setFacilitiesForTesting(facilities(false, u"granted"_s));
    const MethodResult result
        = callDesktopChannel(&DesktopPermissionsChannel::handle, u"request"_s, permissionArgument(u"calendar"_s));
    EXPECT_EQ(result.value().toString(), u"granted"_s);
}

TEST_F(DesktopPermissionsChannelTest, AMissingPermissionIsAnErrorWithTheArguments)
{
    DesktopPermissionsChannel::setFacilitiesForTesting(facilities(true, u"granted"_s));
    const QVariant arguments[] = {
        QVariant(),
        QVariant(u"microphone"_s),
        QVariant(QVariantList {u"microphone"_s}),
        QVariant(qint64(3)),
        QVariant(QVariantMap {}),
        QVariant(QVariantMap {{u"permission"_s, qint64(1)}}),
        QVariant(QVariantMap {{u"permission"_s, u""_s}}),
    };
    for (const QString &method : {u"getStatus"_s, u"request"_s, u"openSettings"_s}) {
        for (const QVariant &argument : arguments) {
            const MethodResult result = callDesktopChannel(&DesktopPermissionsChannel::handle, method, argument);
            ASSERT_TRUE(result.isError());
            EXPECT_EQ(result.error(), (MethodError {u"INVALID_ARGUMENT"_s, u"Missing permission"_s, argument}));
        }
    }
}

TEST_F(DesktopPermissionsChannelTest, AnUnknownKindIsNotDeterminedAndOpensNothing)
{
    DesktopPermissionsChannel::setFacilitiesForTesting(facilities(true, u"granted"_s));
    const QVariantMap bluetooth = permissionArgument(u"bluetooth"_s);
    for (const QString &method : {u"getStatus"_s, u"request"_s})
        EXPECT_EQ(callDesktopChannel(&DesktopPermissionsChannel::handle, method, bluetooth).value(),
                  QVariant(u"notDetermined"_s));
    // Names are matched exactly.
    EXPECT_EQ(
        callDesktopChannel(&DesktopPermissionsChannel::handle, u"getStatus"_s, permissionArgument(u"Microphone"_s))
            .value(),
        QVariant(u"notDetermined"_s));
    EXPECT_EQ(callDesktopChannel(&DesktopPermissionsChannel::handle, u"openSettings"_s, bluetooth).value(),
              QVariant(false));
    EXPECT_TRUE(callDesktopChannel(&DesktopPermissionsChannel::handle, u"getCurrentPosition"_s).isNotImplemented());
}

// The settings programs on a search path the test makes: a script that notes its arguments.
class DesktopSettingsPanelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_bin.isValid());
        m_previousPath = qgetenv("PATH");
        qputenv("PATH", QFile::encodeName(m_bin.path()));
    }
    void TearDown() override { qputenv("PATH", m_previousPath); }

    // The program notes its name and arguments, one line a start, in the launches file.
    void installProgram(const QString &name) const
    {
        QFile script(m_bin.filePath(name));
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\necho \"" + name.toUtf8() + " $*\" >> '" + QFile::encodeName(launchesPath()) + "'\n");
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    QString launchesPath() const { return m_bin.filePath(u"launches.txt"_s); }
    // The launches noted so far, one per line.
    QStringList launches() const
    {
        QFile file(launchesPath());
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
    }

    QTemporaryDir m_bin;
    QByteArray m_previousPath;
};

// Each kind opens its own panel, on GNOME and on KDE; the panel is what the
// started program was given.
TEST_F(DesktopSettingsPanelTest, EachKindOpensItsOwnPanelOnEitherDesktop)
{
    struct Case {
        QString kind;
        QString gnome;
        QString kde;
    };
    const Case cases[] = {
        {u"microphone"_s, u"microphone"_s, u"kcm_pulseaudio"_s},
        {u"camera"_s, u"camera"_s, u"kcm_camera"_s},
        {u"photos"_s, u"privacy"_s, u"kcm_filetypes"_s},
        {u"location"_s, u"location"_s, u"kcm_location"_s},
        {u"calendar"_s, u"online-accounts"_s, u"kcm_kaccounts"_s},
        {u"notifications"_s, u"notifications"_s, u"kcm_notifications"_s},
    };
    ASSERT_EQ(std::size(cases), size_t(DesktopPermissionsChannel::permissionNames().size()));
    const std::pair<QString, QString Case::*> desktops[] = {
        {u"gnome-control-center"_s, &Case::gnome},
        {u"systemsettings"_s, &Case::kde},
    };
    for (const auto &[program, panelOf] : desktops) {
        SCOPED_TRACE(program.toStdString());
        for (const auto &desktop : desktops)
            QFile::remove(m_bin.filePath(desktop.first));
        QFile::remove(launchesPath());
        installProgram(program);
        qsizetype started = 0;
        for (const Case &c : cases) {
            SCOPED_TRACE(c.kind.toStdString());
            EXPECT_EQ(
                callDesktopChannel(&DesktopPermissionsChannel::handle, u"openSettings"_s, permissionArgument(c.kind))
                    .value(),
                QVariant(true));
            // Started detached: its line is there once it ran.
            ++started;
            ASSERT_TRUE(test::waitUntil([&] { return launches().size() == started; }));
            EXPECT_EQ(launches().constLast().toStdString(), QString(program + u' ' + c.*panelOf).toStdString());
        }
    }
}

TEST_F(DesktopSettingsPanelTest, OpensTheDesktopsPanelWhenOneExists)
{
    const QVariantMap microphone = permissionArgument(u"microphone"_s);
    EXPECT_EQ(callDesktopChannel(&DesktopPermissionsChannel::handle, u"openSettings"_s, microphone).value(),
              QVariant(false));
    installProgram(u"systemsettings"_s);
    EXPECT_EQ(callDesktopChannel(&DesktopPermissionsChannel::handle, u"openSettings"_s, microphone).value(),
              QVariant(true));
    EXPECT_EQ(DesktopPermissionsChannel::settingsCommands(u"notifications"_s).constFirst(),
              (QStringList {u"gnome-control-center"_s, u"notifications"_s}));
    EXPECT_TRUE(DesktopPermissionsChannel::settingsCommands(u"bluetooth"_s).isEmpty());
}

TEST(DesktopSystemProxyChannelTest, TheSystemDictionaryGivesTheEndpoints)
{
    struct Case {
        const char *name;
        QVariantMap system;
        QVariantMap http;
        QVariantMap https;
        QVariantMap socks;
        QVariantList bypass;
    };
    const auto endpoint = [](bool enabled, const QString &host, qint64 port, const QString &kind) {
        return QVariantMap {{u"enabled"_s, enabled}, {u"host"_s, host}, {u"port"_s, port}, {u"kind"_s, kind}};
    };
    const QVariantMap noHttp = endpoint(false, u""_s, 0, u"http"_s);
    const QVariantMap noSocks = endpoint(false, u""_s, 0, u"socks"_s);
    const Case cases[] = {
        {"nothing configured", {}, noHttp, noHttp, noSocks, {}},
        {"trimmed host",
         {{u"HTTPEnable"_s, true}, {u"HTTPProxy"_s, u"  proxy.lan \n"_s}, {u"HTTPPort"_s, qint64(3128)}},
         endpoint(true, u"proxy.lan"_s, 3128, u"http"_s),
         noHttp,
         noSocks,
         {}},
        {"port 0 keeps its host",
         {{u"HTTPSEnable"_s, qint64(1)}, {u"HTTPSProxy"_s, u"secure.lan"_s}, {u"HTTPSPort"_s, qint64(0)}},
         noHttp,
         endpoint(false, u"secure.lan"_s, 0, u"http"_s),
         noSocks,
         {}},
        {"blank socks host",
         {{u"SOCKSEnable"_s, true}, {u"SOCKSProxy"_s, u"   "_s}, {u"SOCKSPort"_s, qint64(1080)}},
         noHttp,
         noHttp,
         endpoint(false, u""_s, 1080, u"socks"_s),
         {}},
        {"enable flag 0",
         {{u"HTTPEnable"_s, qint64(0)}, {u"HTTPProxy"_s, u"p"_s}, {u"HTTPPort"_s, qint64(8080)}},
         endpoint(false, u"p"_s, 8080, u"http"_s),
         noHttp,
         noSocks,
         {}},
        {"ill-typed entries",
         {{u"HTTPEnable"_s, u"yes"_s}, {u"HTTPProxy"_s, qint64(5)}, {u"HTTPPort"_s, u"80"_s}},
         noHttp,
         noHttp,
         noSocks,
         {}},
        {"bypass texts only",
         {{u"ExceptionsList"_s, QVariantList {u"localhost"_s, qint64(7), u"*.local"_s}}},
         noHttp,
         noHttp,
         noSocks,
         {u"localhost"_s, u"*.local"_s}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QVariantMap payload = DesktopSystemProxyChannel::readSettings(c.system);
        EXPECT_EQ(payload.value(u"http"_s).toMap(), c.http);
        EXPECT_EQ(payload.value(u"https"_s).toMap(), c.https);
        EXPECT_EQ(payload.value(u"socks"_s).toMap(), c.socks);
        EXPECT_EQ(payload.value(u"bypassHosts"_s).toList(), c.bypass);
        EXPECT_EQ(payload.size(), 4);
    }
    EXPECT_EQ(DesktopSystemProxyChannel::readSettings(QVariant(u"x"_s)), DesktopSystemProxyChannel::emptyPayload());
}

TEST(DesktopSystemProxyChannelTest, TheEnvironmentGivesHostAndPortWithoutCredentials)
{
    QProcessEnvironment environment;
    environment.insert(u"http_proxy"_s, u"http://alice:secret@proxy.lan:3128/"_s);
    environment.insert(u"HTTPS_PROXY"_s, u"secure.lan:8443"_s);
    environment.insert(u"all_proxy"_s, u"socks5://socks.lan"_s);
    environment.insert(u"no_proxy"_s, u"localhost, .corp ,,"_s);
    const QVariantMap system = DesktopSystemProxyChannel::systemDictionary(environment);
    const QVariantMap payload = DesktopSystemProxyChannel::readSettings(system);
    EXPECT_EQ(payload.value(u"http"_s).toMap().value(u"host"_s), QVariant(u"proxy.lan"_s));
    EXPECT_EQ(payload.value(u"http"_s).toMap().value(u"port"_s), QVariant(qint64(3128)));
    EXPECT_TRUE(payload.value(u"http"_s).toMap().value(u"enabled"_s).toBool());
    EXPECT_EQ(payload.value(u"https"_s).toMap().value(u"host"_s), QVariant(u"secure.lan"_s));
    EXPECT_TRUE(payload.value(u"https"_s).toMap().value(u"enabled"_s).toBool());
    // A URL without a port names no port: the endpoint stays off.
    EXPECT_EQ(payload.value(u"socks"_s).toMap().value(u"host"_s), QVariant(u"socks.lan"_s));
    EXPECT_FALSE(payload.value(u"socks"_s).toMap().value(u"enabled"_s).toBool());
    EXPECT_EQ(payload.value(u"bypassHosts"_s).toList(), (QVariantList {u"localhost"_s, u".corp"_s}));
    // The credentials are nowhere in what was read.
    for (const QVariant &value : system)
        EXPECT_FALSE(value.toString().contains(u"secret"_s) || value.toString().contains(u"alice"_s));
}

// What one endpoint of the reply says, as "host:port" with "+" when enabled; "" for nothing.
QString endpointText(const QVariantMap &payload, const QString &name)
{
    const QVariantMap endpoint = payload.value(name).toMap();
    if (endpoint.value(u"host"_s).toString().isEmpty() && endpoint.value(u"port"_s).toLongLong() == 0)
        return {};
    return endpoint.value(u"host"_s).toString() + u':' + QString::number(endpoint.value(u"port"_s).toLongLong())
        + (endpoint.value(u"enabled"_s).toBool() ? u"+"_s : QString());
}

struct ProxyMapping {
    const char *name;
    QVariantMap system;
    QString http;
    QString https;
    QString socks;
    QVariantList bypass;
};

void expectProxyMappings(const std::vector<ProxyMapping> &cases)
{
    for (const ProxyMapping &c : cases) {
        SCOPED_TRACE(c.name);
        const QVariantMap payload = DesktopSystemProxyChannel::readSettings(c.system);
        EXPECT_EQ(endpointText(payload, u"http"_s), c.http);
        EXPECT_EQ(endpointText(payload, u"https"_s), c.https);
        EXPECT_EQ(endpointText(payload, u"socks"_s), c.socks);
        EXPECT_EQ(payload.value(u"bypassHosts"_s).toList(), c.bypass);
    }
}

TEST(DesktopSystemProxyChannelTest, GnomesKeysMapToTheEndpointsAndBypassList)
{
    const QVariantMap manual {
        {u"mode"_s, u"manual"_s},
        {u"ignore-hosts"_s, QStringList {u"localhost"_s, u"127.0.0.0/8"_s, u"::1"_s, u" 10.0.0.0/8 "_s}},
        {u"http.host"_s, u" proxy.gnome "_s},
        {u"http.port"_s, 3128},
        {u"https.host"_s, u"secure.gnome"_s},
        {u"https.port"_s, 8443},
        {u"socks.host"_s, u"socks.gnome"_s},
        {u"socks.port"_s, 1080},
    };
    QVariantMap noPort = manual;
    noPort.insert(u"https.port"_s, 0);
    noPort.remove(u"socks.host"_s);
    QVariantMap automatic = manual;
    automatic.insert(u"mode"_s, u"auto"_s);
    QVariantMap none = manual;
    none.insert(u"mode"_s, u"none"_s);
    const QVariantList gnomeBypass {u"localhost"_s, u"127.0.0.0/8"_s, u"::1"_s, u"10.0.0.0/8"_s};
    expectProxyMappings({
        {"manual", DesktopSystemProxyChannel::gnomeDictionary(manual), u"proxy.gnome:3128+"_s, u"secure.gnome:8443+"_s,
         u"socks.gnome:1080+"_s, gnomeBypass},
        {"a port of 0 and a missing host",
         DesktopSystemProxyChannel::gnomeDictionary(noPort),
         u"proxy.gnome:3128+"_s,
         u"secure.gnome:0"_s,
         {},
         gnomeBypass},
        {"automatic", DesktopSystemProxyChannel::gnomeDictionary(automatic), {}, {}, {}, {}},
        {"none", DesktopSystemProxyChannel::gnomeDictionary(none), {}, {}, {}, {}},
        {"no keys", DesktopSystemProxyChannel::gnomeDictionary({}), {}, {}, {}, {}},
    });
}

TEST(DesktopSystemProxyChannelTest, KdesKeysMapToTheEndpointsAndBypassList)
{
    const QMap<QString, QString> manual {
        {u"ProxyType"_s, u"1"_s},
        {u"httpProxy"_s, u"http://proxy.kde 3128"_s},
        {u"httpsProxy"_s, u"http://bob:secret@secure.kde:8443"_s},
        {u"socksProxy"_s, u"socks://socks.kde 1080"_s},
        {u"NoProxyFor"_s, u"localhost,127.0.0.0/8, .corp,,"_s},
        {u"ReversedException"_s, u"false"_s},
    };
    QMap<QString, QString> bare = manual;
    bare.insert(u"httpProxy"_s, u"proxy.kde:3129"_s);
    bare.insert(u"httpsProxy"_s, u""_s);
    bare.insert(u"socksProxy"_s, u"socks.kde nonsense"_s);
    const auto ofType = [&manual](const QString &type) {
        QMap<QString, QString> group = manual;
        group.insert(u"ProxyType"_s, type);
        return group;
    };
    QMap<QString, QString> reversed = manual;
    reversed.insert(u"ReversedException"_s, u"true"_s);
    const QVariantList kdeBypass {u"localhost"_s, u"127.0.0.0/8"_s, u".corp"_s};
    expectProxyMappings({
        {"manual", DesktopSystemProxyChannel::kdeDictionary(manual), u"proxy.kde:3128+"_s, u"secure.kde:8443+"_s,
         u"socks.kde:1080+"_s, kdeBypass},
        {"host:port, empty and unreadable",
         DesktopSystemProxyChannel::kdeDictionary(bare),
         u"proxy.kde:3129+"_s,
         {},
         u"socks.kde:0"_s,
         kdeBypass},
        {"no proxy", DesktopSystemProxyChannel::kdeDictionary(ofType(u"0"_s)), {}, {}, {}, {}},
        {"automatic", DesktopSystemProxyChannel::kdeDictionary(ofType(u"2"_s)), {}, {}, {}, {}},
        {"the environment's", DesktopSystemProxyChannel::kdeDictionary(ofType(u"4"_s)), {}, {}, {}, {}},
        {"listed hosts only", DesktopSystemProxyChannel::kdeDictionary(reversed), {}, {}, {}, {}},
    });
    for (const QVariant &value : DesktopSystemProxyChannel::kdeDictionary(manual))
        EXPECT_FALSE(value.toString().contains(u"secret"_s) || value.toString().contains(u"bob"_s));
}

TEST(DesktopSystemProxyChannelTest, KioslavercIsReadFromItsProxyGroupOnly)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(u"kioslaverc"_s);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("[Cache]\nProxyType=7\n\n[Proxy Settings]\n# a comment\nProxyType=1\n"
               "httpProxy[$e]=http://proxy.kde 3128\nNoProxyFor=localhost,127.0.0.0/8\n\n[Other]\nhttpProxy=x\n");
    file.close();
    const QMap<QString, QString> group = DesktopSystemProxyChannel::readKdeProxyGroup(path);
    EXPECT_EQ(group,
              (QMap<QString, QString> {{u"ProxyType"_s, u"1"_s},
                                       {u"httpProxy"_s, u"http://proxy.kde 3128"_s},
                                       {u"NoProxyFor"_s, u"localhost,127.0.0.0/8"_s}}));
    EXPECT_TRUE(DesktopSystemProxyChannel::readKdeProxyGroup(folder.filePath(u"missing"_s)).isEmpty());
}

// The desktop portal's settings as GNOME's backend answers them, from a table.
class FakeSettingsPortal final : public QDBusVirtualObject {
public:
    QMap<QString, QVariant> values; // "namespace key"

    QString introspect(const QString &) const override { return {}; }
    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override
    {
        if (message.member() != u"Read"_s || message.arguments().size() != 2)
            return false;
        const QString key = message.arguments().at(0).toString() + u' ' + message.arguments().at(1).toString();
        if (!values.contains(key)) {
            connection.send(message.createErrorReply(u"org.freedesktop.portal.Error.NotFound"_s, key));
            return true;
        }
        connection.send(message.createReply(QVariant::fromValue(QDBusVariant(values.value(key)))));
        return true;
    }
};

TEST(DesktopSystemProxyChannelTest, GnomesThenKdesThenTheEnvironmentsSettingsAreTaken)
{
    DesktopPrivateBus bus;
    ASSERT_TRUE(bus.start(u"nolk-proxy"_s));
    FakeSettingsPortal portal;
    const QString schema = u"org.gnome.system.proxy"_s;
    portal.values = {
        {schema + u" mode"_s, u"manual"_s},
        {schema + u" ignore-hosts"_s, QStringList {u"localhost"_s, u"127.0.0.0/8"_s}},
        {schema + u".https host"_s, u"secure.gnome"_s},
        {schema + u".https port"_s, 8443},
    };
    ASSERT_TRUE(bus.fake().registerService(u"org.freedesktop.portal.Desktop"_s));
    ASSERT_TRUE(bus.fake().registerVirtualObject(u"/org/freedesktop/portal/desktop"_s, &portal));

    QTemporaryDir folder;
    const QString kioslaverc = folder.filePath(u"kioslaverc"_s);
    QFile file(kioslaverc);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("[Proxy Settings]\nProxyType=1\nhttpsProxy=http://secure.kde 3129\n");
    file.close();
    QProcessEnvironment environment;
    environment.insert(u"https_proxy"_s, u"secure.env:3130"_s);

    const auto httpsOf = [](const DesktopSystemProxyChannel::Sources &sources) {
        const std::optional<QVariantMap> system
            = test::waitFor(DesktopSystemProxyChannel::readSystemDictionary(sources));
        EXPECT_TRUE(system);
        return endpointText(DesktopSystemProxyChannel::readSettings(system.value_or(QVariantMap {})), u"https"_s);
    };
    EXPECT_EQ(httpsOf({bus.host(), kioslaverc, environment}), u"secure.gnome:8443+"_s);
    const std::optional<QVariantMap> gnome
        = test::waitFor(DesktopSystemProxyChannel::readSystemDictionary({bus.host(), kioslaverc, environment}));
    ASSERT_TRUE(gnome);
    EXPECT_EQ(gnome->value(u"ExceptionsList"_s).toList(), (QVariantList {u"localhost"_s, u"127.0.0.0/8"_s}));

    // GNOME without a manual proxy (as on a desktop that is not GNOME's): KDE's.
    portal.values.insert(schema + u" mode"_s, u"none"_s);
    EXPECT_EQ(httpsOf({bus.host(), kioslaverc, environment}), u"secure.kde:3129+"_s);
    // No bus at all: the same.
    EXPECT_EQ(httpsOf({QDBusConnection(QString()), kioslaverc, environment}), u"secure.kde:3129+"_s);
    // Neither desktop names one: the environment's.
    EXPECT_EQ(httpsOf({bus.host(), folder.filePath(u"missing"_s), environment}), u"secure.env:3130+"_s);
}

TEST(DesktopSystemProxyChannelTest, OnlyGetSettingsIsAnswered)
{
    const MethodResult settings = callDesktopChannel(&DesktopSystemProxyChannel::handle, u"getSettings"_s);
    ASSERT_TRUE(settings.isSuccess());
    EXPECT_EQ(settings.value().toMap().size(), 4);
    EXPECT_TRUE(callDesktopChannel(&DesktopSystemProxyChannel::handle, u"getProxy"_s).isNotImplemented());
}

TEST(DesktopAudioInputChannelTest, TheDefaultInputOfARealSoundServer)
{
    PulseTestServer server({u"nolk_input_test"_s});
    ASSERT_TRUE(server.start()) << server.failure().toStdString();
    server.exportToEnvironment();
    const MethodResult result = callDesktopChannel(&DesktopAudioInputChannel::handle, u"getDefaultInputDeviceId"_s);
    ASSERT_TRUE(result.isSuccess());
    // The null sink's monitor is the only source, so it is the default one.
    EXPECT_EQ(result.value().toString(), u"nolk_input_test.monitor"_s);
    EXPECT_TRUE(callDesktopChannel(&DesktopAudioInputChannel::handle, u"getDefaultOutput"_s).isNotImplemented());
}

TEST(DesktopAudioInputChannelTest, NoSoundServerIsUnavailable)
{
    QTemporaryDir empty;
    ASSERT_TRUE(empty.isValid());
    const QByteArray previous = qgetenv("PULSE_SERVER");
    qputenv("PULSE_SERVER", "unix:" + QFile::encodeName(empty.filePath(u"no-server"_s)));
    const MethodResult result = callDesktopChannel(&DesktopAudioInputChannel::handle, u"getDefaultInputDeviceId"_s);
    qputenv("PULSE_SERVER", previous);
    ASSERT_TRUE(result.isError());
    EXPECT_EQ(result.error(), (MethodError {u"UNAVAILABLE"_s, u"Default capture endpoint unavailable"_s, {}}));
}

} // namespace
} // namespace nolk::test
