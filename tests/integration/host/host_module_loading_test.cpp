// The host's libraries opened on first use: a started Nolk maps neither Qt
// Multimedia nor Qt Positioning nor the calendar service's client libraries,
// and a channel whose library is missing gives its usual failure and says why
// once.
#include "host/calendar/calendar_stores_module.h"
#include "host/calendar/desktop_calendar_channel.h"
#include "host/camera/camera_multimedia_backend.h"
#include "host/camera/desktop_camera_channel.h"
#include "host/desktop/desktop_current_location.h"
#include "host/desktop/desktop_permissions_channel.h"
#include "host/desktop/host_location_module.h"
#include "host/desktop/host_media_module.h"
#include "runtime/channels/cbor_codec.h"
#include "tests/integration/app_modules/app_module_test_support.h"
#include "tests/support/coro_wait.h"
#include "tests/support/fake_gateway/fake_gateway.h"
#include "tests/support/nolk_test_process.h"
#include "tests/support/process_maps.h"
#include "tests/support/test_environment.h"

#include <QtCore/QProcess>
#include <QtTest/QSignalSpy>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace nolk::test {
namespace {

// Compares the start of bare file names, so `libical` also matches a name with a version after it,
// such as `libical.so.3`.
bool mapsOneStartingWith(const QStringList &names, QStringView prefix)
{
    return std::any_of(names.cbegin(), names.cend(), [prefix](const QString &name) { return name.startsWith(prefix); });
}

// Looks at a separate Nolk process, because this test program links the host's code itself and
// other tests in it open the modules.
TEST(HostModules, AStartedNolkMapsNeitherQtMultimediaNorQtPositioningNorTheCalendarStores)
{
    FakeGateway gateway;
    ASSERT_TRUE(gateway.listen());
    const QString deployment = writeGatewayDeploymentFile(gateway.baseUrl());
    ASSERT_FALSE(deployment.isEmpty());
    QProcess nolk;
    QString output;
    startNolkOffscreen(nolk, output, deployment);
    ASSERT_TRUE(nolk.waitForStarted(60000));
    // The main window's start is through once its window has joined the record windows' bridge.
    ASSERT_TRUE(
        test::waitUntil([&] { return output.contains(u"[MeetingRecordExitBridge] registerMainWindow ok"_s); }, 60s))
        << output.toStdString();

    // Read while the process still runs: its mappings are gone once it has ended. From here on
    // only this copy counts, so the process can be killed without a clean quit.
    const QStringList mapped = mappedFileNames(nolk.processId());
    nolk.kill();
    nolk.waitForFinished(5000);
    // The control for the checks below. An empty or unreadable list would satisfy every
    // EXPECT_FALSE, so one library that must be there is asserted first.
    ASSERT_TRUE(mapsOneStartingWith(mapped, u"libApp.so")) << mapped.join(u' ').toStdString();
    EXPECT_FALSE(mapsOneStartingWith(mapped, u"libQt6Multimedia")) << mapped.join(u' ').toStdString();
    EXPECT_FALSE(mapsOneStartingWith(mapped, u"libQt6Positioning")) << mapped.join(u' ').toStdString();
    EXPECT_FALSE(mapsOneStartingWith(mapped, u"libecal")) << mapped.join(u' ').toStdString();
    EXPECT_FALSE(mapsOneStartingWith(mapped, u"libical")) << mapped.join(u' ').toStdString();
    // The prefix also covers the calendar module that the next test looks for,
    // `libnolk_host_calendar_stores`.
    EXPECT_FALSE(mapsOneStartingWith(mapped, u"libnolk_host_")) << mapped.join(u' ').toStdString();
}

TEST(HostModules, TheCalendarStoresAreMappedAtTheChannelsFirstCall)
{
    // Without an argument the names are those of this test process. The test only means something
    // if nothing has opened the module here before, so it stops at once when the module is already
    // mapped.
    ASSERT_FALSE(mapsOneStartingWith(mappedFileNames(), u"libnolk_host_calendar_stores"));
    // The permissions channel's question: the store is chosen, and the folder read.
    (void)DesktopCalendarChannel::accessStatus();
    const QStringList mapped = mappedFileNames();
    EXPECT_TRUE(mapsOneStartingWith(mapped, u"libnolk_host_calendar_stores")) << mapped.join(u' ').toStdString();
    // The calendar client library has to arrive together with the module. This is the same prefix
    // that a freshly started Nolk must not show.
    EXPECT_TRUE(mapsOneStartingWith(mapped, u"libical")) << mapped.join(u' ').toStdString();
}

// Flattens a channel's answer into one string, so that each case can state its expectation as
// plain text. No answer gives `no answer`, an error gives its code, a plain value gives its text
// (a false becomes `false`), and a map is read as a location fix.
QString answerOf(const std::optional<MethodResult> &result)
{
    if (!result)
        return u"no answer"_s;
    if (result->isError())
        return result->error().code;
    const QVariant value = result->value();
    if (value.typeId() != QMetaType::QVariantMap)
        return value.toString();
    // A key that the map lacks yields an empty text, so an incomplete fix shows up as `longitude=`
    // with nothing behind it and does not pass for a zero.
    const QVariantMap fix = value.toMap();
    return u"success=%1 longitude=%2 latitude=%3"_s.arg(
        fix.value(u"success"_s).toString(), fix.value(u"longitude"_s).toString(), fix.value(u"latitude"_s).toString());
}

// A status that never comes reads `no answer`, which keeps a hanging call apart from the `denied`
// that the cases expect.
QString permissionStatus(const QString &permission)
{
    const std::optional<QString> status = test::waitFor(DesktopPermissionsChannel::status(permission));
    return status.value_or(u"no answer"_s);
}

// One question put to a channel while the library `fileName` is missing. `ask` returns the
// channel's answer as text, which is compared with `expected`; `name` ends up in the test's name.
struct MissingHostModuleCase {
    const char *name;
    const char *fileName;
    std::function<QString()> ask;
    QString expected;
};

// Named in a failure's report by its name, not by its bytes.
void PrintTo(const MissingHostModuleCase &c, std::ostream *out)
{
    *out << c.name;
}

class HostModuleMissingTest : public ::testing::TestWithParam<MissingHostModuleCase> { };

TEST_P(HostModuleMissingTest, TheChannelGivesItsFailureAndTheLoaderSaysWhyOnce)
{
    const MissingHostModuleCase &c = GetParam();
    // `ask` is handed over uncalled, so that the channel is first asked inside the helper and not
    // before it.
    expectFailureWithoutModule(c.fileName, c.ask, c.expected);
}

// The generator at the end names each test after its case, for example `.../cameraavailable`.
// gtest requires these names to be unique and to hold no spaces or dashes, so a new case needs a
// fresh name of plain letters or digits.
INSTANTIATE_TEST_SUITE_P(
    Channels, HostModuleMissingTest,
    ::testing::Values(
        MissingHostModuleCase {
            "cameraavailable", HostMediaModule::kFileName,
            [] {
                // Asking for availability is no error when the library is missing: the answer is a
                // plain false. Only the capture in the next case reports an error code.
                return answerOf(test::waitFor(DesktopCameraChannel::handle(MethodCall {u"isAvailable"_s, {}})));
            },
            u"false"_s},
        MissingHostModuleCase {
            "cameracapture", HostMediaModule::kFileName,
            [] {
                return answerOf(test::waitFor(DesktopCameraChannel::handle(MethodCall {u"capture"_s, {}})));
            },
            u"CAMERA_UNAVAILABLE"_s},
        MissingHostModuleCase {"camerasession", HostMediaModule::kFileName,
                               [] {
                                   // A session is made even without the library; the failure is
                                   // reported when it is opened.
                                   CameraMultimediaBackend backend;
                                   std::unique_ptr<CameraFrameSource> session = backend.createFrameSource();
                                   // The spy is connected before open(), so that a failure emitted
                                   // during the call itself is counted as well as one that comes
                                   // later.
                                   QSignalSpy openFailed(session.get(), &CameraFrameSource::openFailed);
                                   session->open({"usb-1", u"USB Camera"_s});
                                   EXPECT_FALSE(session->isRunning());
                                   if (!test::waitUntil([&] { return openFailed.count() > 0; }))
                                       return u"no answer"_s;
                                   // The signal's first argument is the error text, which has to
                                   // equal kHostMediaUnavailable.
                                   return openFailed.first().first().toString();
                               },
                               kHostMediaUnavailable.toString()},
        MissingHostModuleCase {"microphone", HostMediaModule::kFileName,
                               [] { return permissionStatus(u"microphone"_s); }, u"denied"_s},
        MissingHostModuleCase {"camerapermission", HostMediaModule::kFileName,
                               [] { return permissionStatus(u"camera"_s); }, u"denied"_s},
        MissingHostModuleCase {"calendar", HostCalendarStoresModule::kFileName,
                               [] { return DesktopCalendarChannel::accessStatus(); }, u"denied"_s},
        MissingHostModuleCase {"calendarlist", HostCalendarStoresModule::kFileName,
                               [] {
                                   const std::optional<MethodResult> listed
                                       = test::waitFor(DesktopCalendarChannel::listCalendars());
                                   // A lost answer or an error is returned as its own text and so
                                   // fails the comparison. The expected outcome is a successful
                                   // answer whose map carries the refusal under `message`.
                                   if (!listed || listed->isError())
                                       return answerOf(listed);
                                   return listed->value().toMap().value(u"message"_s).toString();
                               },
                               u"calendar permission denied"_s},
        MissingHostModuleCase {"location", HostLocationModule::kFileName,
                               [] {
                                   // Granted, so that the fix reaches for the position source.
                                   DesktopPermissionFacilities facilities;
                                   facilities.locationServicePresent = [] { return true; };
                                   DesktopPermissionsChannel::setFacilitiesForTesting(facilities);
                                   // The failure is a regular answer too: a map with success false
                                   // and both coordinates 0, which answerOf turns into
                                   // `success=false longitude=0 latitude=0`.
                                   return answerOf(test::waitFor(DesktopCurrentLocation::getCurrentLocation()));
                               },
                               u"success=false longitude=0 latitude=0"_s}),
    [](const auto &testParam) { return std::string(testParam.param.name); });

} // namespace
} // namespace nolk::test
