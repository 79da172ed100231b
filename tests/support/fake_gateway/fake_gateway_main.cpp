// The fake gateway on its own, so that the app runs end to end on one machine:
//   nolk_fake_gateway [--port N] [--demo [--cloud-full] [--update none|optional|forced]]
//   (N: the built-in deployment's port unless given; the update mode also
//   switches at runtime with GET /demo/app-update?mode=...)
#include "tests/support/fake_gateway/fake_gateway.h"
#include "tests/support/fake_gateway/fake_gateway_backfill.h"
#include "tests/support/fake_gateway/fake_gateway_demo_data.h"
#include "tests/support/fake_gateway/fake_gateway_object_store.h"
#include "tests/support/fake_gateway/meeting/fake_gateway_meeting.h"
#include "tests/support/fake_gateway/meeting/fake_gateway_meeting_detail.h"
#include "tests/support/fake_gateway/meeting/fake_gateway_meeting_interpret.h"
#include "tests/support/fake_gateway/meeting/fake_gateway_meeting_session.h"
#include "tests/support/fake_gateway/meeting/fake_gateway_translation.h"
#include "tests/support/fake_gateway/settings/fake_gateway_cloud_storage.h"
#include "tests/support/fake_gateway/settings/fake_gateway_personal_terms.h"
#include "tests/support/fake_gateway/settings/fake_gateway_points.h"
#include "tests/support/fake_gateway/settings/fake_gateway_settings.h"
#include "tests/support/fake_gateway/settings/fake_gateway_support_desk.h"
#include "tests/support/fake_gateway/settings/fake_gateway_voice.h"

#include "runtime/deploy/deployment_settings.h"
#include "runtime/log/log.h"

#include <QtCore/QCommandLineParser>
#include <QtCore/QCoreApplication>
#include <QtCore/QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <memory>
#include <sys/socket.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

int g_signalPipe[2] = {-1, -1};

void onSignal(int)
{
    const char byte = 1;
    // Only async-signal-safe work here; the loop picks the byte up.
    [[maybe_unused]] const ssize_t written = ::write(g_signalPipe[1], &byte, 1);
}

bool installQuitOnSignals(QCoreApplication &app)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, g_signalPipe) != 0)
        return false;
    auto *notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [notifier] {
        notifier->setEnabled(false);
        char byte = 0;
        [[maybe_unused]] const ssize_t read = ::read(g_signalPipe[0], &byte, 1);
        QCoreApplication::quit();
    });
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    return ::sigaction(SIGINT, &action, nullptr) == 0 && ::sigaction(SIGTERM, &action, nullptr) == 0;
}

void printConsoleLine(const QString &line)
{
    std::printf("%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(u"nolk_fake_gateway"_s);
    nolk::Log::installQtMessageHandler();

    QCommandLineParser parser;
    parser.setApplicationDescription(u"Scripted stand-in for the backend gateway, on 127.0.0.1."_s);
    parser.addHelpOption();
    const QCommandLineOption portOption(
        u"port"_s,
        u"Port to listen on (default %1; 0 picks a free one)."_s.arg(nolk::DeploymentSettings::kDemoGatewayPort),
        u"port"_s, QString::number(nolk::DeploymentSettings::kDemoGatewayPort));
    const QCommandLineOption demoOption(u"demo"_s, u"Serve the seeded demo data set."_s);
    const QCommandLineOption cloudFullOption(u"cloud-full"_s, u"With --demo: the demo user's cloud storage is full."_s);
    parser.addOption(portOption);
    parser.addOption(demoOption);
    parser.addOption(cloudFullOption);
    const QCommandLineOption deleteBlockedOption(
        u"account-delete-blocked"_s,
        u"With --demo: a subscription of the shop (APPLE, GOOGLE, STRIPE, ALIPAY, WECHAT) blocks the account's deletion."_s,
        u"shop"_s);
    const QCommandLineOption deleteFailsOption(u"account-delete-fails"_s,
                                               u"With --demo: the account deletion answers the status FAILED."_s);
    parser.addOption(deleteBlockedOption);
    parser.addOption(deleteFailsOption);
    const QCommandLineOption updateOption(
        u"update"_s, u"With --demo: what the update check answers at start, none, optional or forced."_s, u"mode"_s,
        u"none"_s);
    parser.addOption(updateOption);
    parser.process(app);

    bool ok = false;
    const uint port = parser.value(portOption).toUInt(&ok);
    if (!ok || port > 65535) {
        std::fprintf(stderr, "invalid port: %s\n", qPrintable(parser.value(portOption)));
        return 2;
    }

    nolk::test::FakeUpdateMode updateMode = nolk::test::FakeUpdateMode::none;
    if (!nolk::test::parseFakeUpdateMode(parser.value(updateOption), updateMode)) {
        std::fprintf(stderr, "invalid update mode: %s\n", qPrintable(parser.value(updateOption)));
        return 2;
    }
    nolk::test::setFakeSupportDeskDemoUpdateMode(updateMode);

    nolk::test::FakeGateway gateway;
    const bool demo = parser.isSet(demoOption);
    // The live meeting session of the record window, transcribing what it hears.
    std::unique_ptr<nolk::test::FakeMeetingSession> meetingSession;
    // Where imported recordings are reserved and uploaded; their routes keep them only weakly.
    std::shared_ptr<nolk::test::FakeCloudStorage> cloudStorage;
    std::shared_ptr<nolk::test::FakeObjectStore> objectStore;
    std::shared_ptr<nolk::test::FakePersonalTerms> personalTerms;
    std::unique_ptr<nolk::test::FakeVoiceGateway> voiceSockets;
    std::unique_ptr<nolk::test::FakeTranslationGateway> translationSocket;
    if (demo) {
        nolk::test::addDemoRoutes(gateway, printConsoleLine);
        // Where a recording's offline gaps go once they are uploaded.
        nolk::test::FakeBackfillService::install(gateway);
        // Imported recordings: the private cloud and the object store they are uploaded to.
        cloudStorage = nolk::test::addCloudStorageDemoRoutes(gateway, parser.isSet(cloudFullOption));
        objectStore = nolk::test::FakeObjectStore::install(gateway);
        // The account deletion's check and answer, in place of the demo's allowing ones.
        if (parser.isSet(deleteBlockedOption))
            gateway.routeEnvelope(
                "GET", nolk::test::FakeSettingsService::kAccountDeleteCheckPath.toString(),
                QJsonObject {{u"allowDelete"_s, false}, {u"sourceChannel"_s, parser.value(deleteBlockedOption)}});
        if (parser.isSet(deleteFailsOption))
            gateway.routeEnvelope("POST", nolk::test::FakeSettingsService::kAccountDeletePath.toString(),
                                  QJsonObject {{u"status"_s, u"FAILED"_s}});
        // Personal terms recognised in a text and extracted from a document.
        personalTerms = nolk::test::FakePersonalTerms::install(gateway);
        meetingSession = std::make_unique<nolk::test::FakeMeetingSession>(
            gateway,
            nolk::test::FakeMeetingSession::Options {.demo = true, .onSaved = &nolk::test::addSavedDemoMeeting});
        // The record window's selection analysis and the whole-meeting translation, streamed.
        nolk::test::addMeetingInterpretDemoRoutes(gateway);
        // The demo meetings' own translations, line by line.
        nolk::test::addMeetingDetailDemoTranslationRoutes(gateway);
        // Voice input and read-aloud speech (a tone for each text).
        voiceSockets = std::make_unique<nolk::test::FakeVoiceGateway>(gateway);
        // Face-to-face translation: scripted turns in the two chosen languages.
        translationSocket = std::make_unique<nolk::test::FakeTranslationGateway>(
            gateway, nolk::test::FakeTranslationGateway::Options {.demo = true});
    } else {
        nolk::test::addHealthRoute(gateway);
    }
    if (!gateway.listen(quint16(port)))
        return 1;
    if (!installQuitOnSignals(app))
        nolk::Log::warning(u"FakeGateway", u"cannot watch SIGINT/SIGTERM; stop with SIGKILL"_s);

    std::printf("fake gateway listening on %s\n", qPrintable(gateway.baseUrl().toString()));
    std::fflush(stdout);
    if (demo) {
        for (const QString &line : nolk::test::demoSignInNotes())
            printConsoleLine(line);
    }
    const int result = QCoreApplication::exec();
    nolk::Log::info(u"FakeGateway", u"stopped"_s);
    return result;
}
