/*
 * Checks how replies from the host's permission channel become statuses, and how the recording
 * preflight combines the microphone with system audio. Tests put a FakeHostChannel on a channel
 * name, run the service coroutine with waitFor, then compare the result and often the methods the
 * host received. A fake lives for its scope, so tests that need an unanswered channel simply
 * create none. Replies of the wrong type are part of many tables, because the services must turn
 * them into neutral values instead of failing.
 */
#include "app/services/permissions/desktop_permissions.h"
#include "app/services/permissions/meeting_record_permissions.h"
#include "app/services/permissions/runtime_permissions.h"
#include "nolk_system_audio/nolk_system_audio_channels.h"
#include "tests/support/coro_wait.h"
#include "tests/support/log_capture.h"
#include "tests/unit/desktop_services/desktop_services_test_support.h"

#include <QtCore/QVariantMap>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

using Kind = DesktopPermissionKind;
using Tcc = DesktopPermissionTccStatus;
using Status = DesktopPermissionStatus;

const QString kPermissions = DesktopPermissions::kChannelName.toString();
const QString kSystemAudio = kSystemAudioChannel.toString();

DesktopPermissions &permissions()
{
    return DesktopPermissions::instance();
}

// Arguments that are not a map, or lack the key, give an empty string instead of an error.
QString argumentOf(const MethodCall &call)
{
    return call.arguments.toMap().value(u"permission"_s).toString();
}

using DesktopPermissionsTest = DesktopServicesTest;

// Follows one raw text through each derived value. For example, limited counts as granted
// throughout, while restricted becomes denied and, for the microphone, permanently denied.
// notDetermined stays a plain denial, since the user can still be asked. Matching is exact: a
// capital letter or a leading space already makes the status unavailable.
TEST(DesktopPermissionStatusTest, MapsHostTextsExactly)
{
    struct Row {
        std::optional<QString> raw;
        Tcc tcc;
        Status status;
        MicPermissionState mic;
        bool granted;
    };
    const Row rows[] = {
        {u"granted"_s, Tcc::granted, Status::granted, MicPermissionState::granted, true},
        {u"limited"_s, Tcc::limited, Status::granted, MicPermissionState::granted, true},
        {u"denied"_s, Tcc::denied, Status::denied, MicPermissionState::permanentlyDenied, false},
        {u"restricted"_s, Tcc::restricted, Status::denied, MicPermissionState::permanentlyDenied, false},
        {u"notDetermined"_s, Tcc::notDetermined, Status::denied, MicPermissionState::denied, false},
        {u"Granted"_s, Tcc::unavailable, Status::unavailable, MicPermissionState::denied, false},
        {u" granted"_s, Tcc::unavailable, Status::unavailable, MicPermissionState::denied, false},
        {u""_s, Tcc::unavailable, Status::unavailable, MicPermissionState::denied, false},
        {std::nullopt, Tcc::unavailable, Status::unavailable, MicPermissionState::denied, false},
    };
    for (const Row &row : rows) {
        const std::string label = row.raw.value_or(u"<none>"_s).toStdString();
        const Tcc tcc = desktopPermissionTccStatusFromRaw(row.raw);
        EXPECT_EQ(tcc, row.tcc) << label;
        EXPECT_EQ(desktopPermissionStatusOf(tcc), row.status) << label;
        EXPECT_EQ(RuntimePermissions::mapDesktopTcc(tcc), row.mic) << label;
        EXPECT_EQ(desktopPermissionCountsAsGranted(tcc), row.granted) << label;
        EXPECT_EQ(DesktopPermissionRequestResult::fromStatus(tcc).granted, row.granted) << label;
    }
    // Only a settled refusal is permanent. A status that is undetermined or unavailable is not
    // granted, but it must not be reported as final either.
    EXPECT_TRUE(DesktopPermissionRequestResult::fromStatus(Tcc::restricted).permanentlyDenied);
    EXPECT_FALSE(DesktopPermissionRequestResult::fromStatus(Tcc::notDetermined).permanentlyDenied);
    EXPECT_FALSE(DesktopPermissionRequestResult::fromStatus(Tcc::unavailable).permanentlyDenied);
}

TEST_F(DesktopPermissionsTest, AHostWithoutTheChannelGivesNeutralValuesSilently)
{
    // No fake is installed in this test, so the calls below go unanswered. The capture starts
    // first so that it would see anything they log.
    ScopedLogCapture log;
    EXPECT_EQ(test::waitFor(permissions().getTccStatus(Kind::camera)), Tcc::unavailable);
    EXPECT_EQ(test::waitFor(permissions().request(Kind::microphone)), Tcc::unavailable);
    const auto all = test::waitFor(permissions().checkAllStatuses());
    ASSERT_TRUE(all);
    // QMap returns its keys in ascending order, so this checks both that each kind has an entry
    // and that the list of kinds follows the enum order.
    EXPECT_EQ(all->keys(), desktopPermissionKinds());
    for (const Status status : all->values())
        EXPECT_EQ(status, Status::unavailable);
    EXPECT_EQ(test::waitFor(permissions().openSystemSettings(Kind::calendar)), false);
    // The outer optional says the wait finished. The inner one must be empty, because no host
    // supplied a position.
    const auto fix = test::waitFor(permissions().getCurrentLocation());
    EXPECT_TRUE(fix && !fix->has_value());
    EXPECT_EQ(test::waitFor(RuntimePermissions::microphoneStatus()), MicPermissionState::denied);
    EXPECT_TRUE(log.records().empty()) << log.lines().join(u'\n').toStdString();
}

TEST_F(DesktopPermissionsTest, SendsWireNamesAndLogsHostErrorsWithTheOperationPrefix)
{
    FakeHostChannel host(kPermissions, [](const MethodCall &call) {
        // The photos permission fails for every method, which lets one fake serve both the wire
        // name check and the error checks.
        if (argumentOf(call) == u"photos"_s)
            return MethodResult::error(u"INVALID_ARGUMENT"_s, u"Missing permission"_s);
        return MethodResult::success(call.method == u"request"_s ? u"granted"_s : u"notDetermined"_s);
    });
    ScopedLogCapture log;
    for (const Kind kind : desktopPermissionKinds())
        test::waitFor(permissions().getTccStatus(kind));
    // Collected before the two extra photos calls below, so the list holds one entry per kind in
    // the order of the loop.
    QStringList sent;
    for (const MethodCall &call : host.calls())
        sent.append(argumentOf(call));
    EXPECT_EQ(
        sent,
        (QStringList {u"microphone"_s, u"camera"_s, u"photos"_s, u"location"_s, u"notifications"_s, u"calendar"_s}));
    // A host error is turned into unavailable for the caller. The log is the only place where its
    // code and message remain.
    EXPECT_EQ(test::waitFor(permissions().getTccStatus(Kind::photos)), Tcc::unavailable);
    EXPECT_EQ(test::waitFor(permissions().request(Kind::photos)), Tcc::unavailable);
    const QString lines = log.lines().join(u'\n');
    EXPECT_TRUE(lines.contains(
        u"DesktopPermissions getTccStatus failed: PlatformException(INVALID_ARGUMENT, Missing permission)"_s))
        << lines.toStdString();
    // The prefix carries the operation that failed, so an error from request is not logged under
    // getTccStatus.
    EXPECT_TRUE(lines.contains(u"DesktopPermissions request failed: "_s));
}

TEST_F(DesktopPermissionsTest, ChecksAndRequestsOnlyWhileNotDetermined)
{
    // A row gives the first status, the host's answer to a request, and whether a request may be
    // sent at all. With notDetermined then denied, the request goes out and the result is not
    // granted and permanently denied. With limited, no request goes out and the result is granted.
    // An unknown text such as bogus is not asked for either.
    struct Case {
        QString status;
        QString afterRequest;
        bool asks;
        DesktopPermissionRequestResult result;
        MicPermissionState mic;
    };
    const Case cases[] = {
        {u"notDetermined"_s, u"granted"_s, true, {true, false}, MicPermissionState::granted},
        {u"notDetermined"_s, u"denied"_s, true, {false, true}, MicPermissionState::permanentlyDenied},
        {u"notDetermined"_s, u"notDetermined"_s, true, {false, false}, MicPermissionState::denied},
        {u"limited"_s, {}, false, {true, false}, MicPermissionState::granted},
        {u"restricted"_s, {}, false, {false, true}, MicPermissionState::permanentlyDenied},
        {u"bogus"_s, {}, false, {false, false}, MicPermissionState::denied},
    };
    for (const Case &c : cases) {
        // The fake keeps no state: getStatus still answers the row's first status after a request.
        // The microphone call further down therefore meets the same situation as the first call.
        FakeHostChannel host(kPermissions, [&c](const MethodCall &call) {
            return MethodResult::success(call.method == u"request"_s ? c.afterRequest : c.status);
        });
        EXPECT_EQ(test::waitFor(permissions().checkAndRequestIfNeeded(Kind::microphone)), c.result)
            << c.status.toStdString();
        // Must come before requestMicrophone, whose own calls would be added to the same record.
        EXPECT_EQ(host.methods().contains(u"request"_s), c.asks) << c.status.toStdString();
        EXPECT_EQ(test::waitFor(RuntimePermissions::requestMicrophone()), c.mic) << c.status.toStdString();
    }
}

TEST_F(DesktopPermissionsTest, CheckAllStatusesReadsTextsAndBooleansAndFillsEveryKind)
{
    FakeHostChannel host(kPermissions, [](const MethodCall &) {
        // The map mixes reply types on purpose. Booleans become granted or denied, the number 3 is
        // unreadable and becomes unavailable, calendar is absent and is filled in as unavailable,
        // and the unknown key is dropped.
        return MethodResult::success(QVariantMap {{u"microphone"_s, u"granted"_s},
                                                  {u"camera"_s, true},
                                                  {u"photos"_s, false},
                                                  {u"location"_s, qint64(3)},
                                                  {u"notifications"_s, u"limited"_s},
                                                  {u"unknown"_s, u"granted"_s}});
    });
    const auto all = test::waitFor(permissions().checkAllStatuses());
    ASSERT_TRUE(all);
    const QMap<Kind, Status> expected {{Kind::microphone, Status::granted},    {Kind::camera, Status::granted},
                                       {Kind::photos, Status::denied},         {Kind::location, Status::unavailable},
                                       {Kind::notifications, Status::granted}, {Kind::calendar, Status::unavailable}};
    EXPECT_EQ(*all, expected);
    // A single call covers all kinds, with no query per permission.
    EXPECT_EQ(host.methods(), QStringList {u"checkStatuses"_s});

    // A reply that is not a map still yields a full result with unavailable values, not an empty
    // optional.
    host.setAnswer([](const MethodCall &) { return MethodResult::success(u"not a map"_s); });
    const auto unreadable = test::waitFor(permissions().checkAllStatuses());
    ASSERT_TRUE(unreadable);
    for (const Status status : unreadable->values())
        EXPECT_EQ(status, Status::unavailable);
}

TEST_F(DesktopPermissionsTest, OpenSystemSettingsIsTrueOnlyWhenTheHostOpenedAPage)
{
    ScopedUrlLauncher launcher;
    // Captured by reference, so the loop below changes the host's answer without installing a new
    // fake.
    QVariant reply = true;
    FakeHostChannel host(kPermissions, [&reply](const MethodCall &) { return MethodResult::success(reply); });
    EXPECT_EQ(test::waitFor(permissions().openSystemSettings(Kind::notifications)), true);
    EXPECT_EQ(argumentOf(host.calls().back()), u"notifications"_s);
    // Only the boolean true counts as opened. The text true would convert to true in a QVariant,
    // so this row guards against a loose conversion.
    for (const QVariant &other : {QVariant(false), QVariant(), QVariant(u"true"_s)}) {
        reply = other;
        EXPECT_EQ(test::waitFor(permissions().openSystemSettings(Kind::camera)), false);
    }
    // The other desktop's privacy-pane links are never tried here.
    EXPECT_TRUE(launcher.opened().isEmpty());
}

TEST_F(DesktopPermissionsTest, ReadsTheHostsPositionFix)
{
    // An empty expected value means that no fix can be read from the reply, which differs from a
    // fix whose success is false.
    struct Case {
        QVariant reply;
        std::optional<DesktopLocationFix> expected;
    };
    // An integer latitude of 39 is accepted as 39.0, and an absent one becomes 0. A success flag
    // sent as text reads as false but keeps the longitude of 1.5. A longitude sent as text
    // discards the whole fix, even though the success flag is true.
    const Case cases[] = {
        {QVariantMap {{u"success"_s, true}, {u"longitude"_s, 116.4}, {u"latitude"_s, qint64(39)}},
         DesktopLocationFix {true, 116.4, 39}},
        {QVariantMap {{u"success"_s, u"true"_s}, {u"longitude"_s, 1.5}}, DesktopLocationFix {false, 1.5, 0}},
        {QVariantMap {{u"success"_s, false}, {u"longitude"_s, 0.0}, {u"latitude"_s, 0.0}}, DesktopLocationFix {}},
        {QVariantMap {{u"success"_s, true}, {u"longitude"_s, u"116.4"_s}, {u"latitude"_s, 39.9}}, std::nullopt},
        {QVariant(u"nope"_s), std::nullopt},
    };
    for (const Case &c : cases) {
        FakeHostChannel host(kPermissions, [&c](const MethodCall &) { return MethodResult::success(c.reply); });
        const auto fix = test::waitFor(permissions().getCurrentLocation());
        ASSERT_TRUE(fix);
        // Fatal on purpose: the checks below dereference the fix and need both sides to agree that
        // there is one.
        ASSERT_EQ(fix->has_value(), c.expected.has_value());
        if (c.expected) {
            EXPECT_EQ((*fix)->success, c.expected->success);
            EXPECT_DOUBLE_EQ((*fix)->longitude, c.expected->longitude);
            EXPECT_DOUBLE_EQ((*fix)->latitude, c.expected->latitude);
        }
    }
}

// The recording preflight against a plug-in channel the test answers.
class MeetingRecordPermissionsTest : public DesktopServicesTest {
protected:
    // The lambda reads the two fields declared after it, but only when a call arrives, by which
    // time the fixture is fully built. Reading through this also lets a test change the answers
    // after construction.
    FakeHostChannel m_host {kPermissions, [this](const MethodCall &call) {
                                return MethodResult::success(call.method == u"request"_s ? m_afterRequest
                                                                                         : m_microphone);
                            }};
    // Granted by default, so a test that leaves it alone gets past the microphone step and
    // exercises system audio.
    QString m_microphone = u"granted"_s;
    QString m_afterRequest = u"denied"_s;
};

TEST_F(MeetingRecordPermissionsTest, AMicrophoneRefusalDeniesTheRecording)
{
    m_microphone = u"notDetermined"_s;
    // The plug-in is given an answer so that an empty call record proves it was not consulted,
    // rather than that nothing was listening.
    FakeHostChannel plugin(kSystemAudio, [](const MethodCall &) { return MethodResult::success(QVariantList {}); });
    const auto result = test::waitFor(MeetingRecordPermissions::check());
    ASSERT_TRUE(result);
    EXPECT_FALSE(result->allowed);
    EXPECT_EQ(result->denial, MeetingRecordPermissionDenial::microphone);
    // Stays true although the plug-in was never asked, so the result names the microphone as the
    // sole reason for the denial.
    EXPECT_TRUE(result->systemAudioGranted);
    // The status is read twice before the request. The request then answers denied, which stops
    // the preflight.
    EXPECT_EQ(m_host.methods(), (QStringList {u"getStatus"_s, u"getStatus"_s, u"request"_s}));
    EXPECT_TRUE(plugin.calls().empty());
}

TEST_F(MeetingRecordPermissionsTest, NoSystemAudioBackendAllowsWithoutSystemAudio)
{
    // Nothing answers the plug-in channel, then it answers no backend, then it fails:
    // nothing can capture the computer's audio, so it is not granted.
    const auto unanswered = test::waitFor(MeetingRecordPermissions::check());
    ASSERT_TRUE(unanswered);
    EXPECT_TRUE(unanswered->allowed);
    EXPECT_FALSE(unanswered->systemAudioGranted);
    // The entries none and the empty string do not count as backends, so the list in the first
    // answer is treated as empty. An error from the query leads to the same outcome.
    for (const MethodResult &answer :
         {MethodResult::success(QVariantList {u"none"_s, u""_s}), MethodResult::error(u"boom"_s, {})}) {
        FakeHostChannel plugin(kSystemAudio, [&answer](const MethodCall &) { return answer; });
        const auto result = test::waitFor(MeetingRecordPermissions::check());
        ASSERT_TRUE(result);
        EXPECT_TRUE(result->allowed);
        EXPECT_FALSE(result->denial);
        EXPECT_FALSE(result->systemAudioGranted);
        EXPECT_FALSE(result->systemAudioPromptShown);
        // Without a usable backend the preflight stops after this query and sends no permission
        // request, so no prompt is reported.
        EXPECT_EQ(plugin.methods(), QStringList {u"getAvailableBackends"_s});
    }
}

TEST_F(MeetingRecordPermissionsTest, AsksThePluginForSystemAudioWhenABackendExists)
{
    // The answer is the reply to requestPermissions. The other fields are what the preflight must
    // make of it: the grant, whether a system prompt was shown, and whether an error is kept.
    struct Case {
        MethodResult answer;
        bool granted;
        bool prompt;
        bool failed;
    };
    // Only real booleans count inside the map: the text true and the number 1 both read as false.
    // A bare boolean is taken as the grant itself, with no prompt, while a bare text grants
    // nothing.
    const Case cases[] = {
        {MethodResult::success(QVariantMap {{u"granted"_s, true}, {u"invokedSystemPrompt"_s, true}}), true, true,
         false},
        {MethodResult::success(QVariantMap {{u"granted"_s, u"true"_s}, {u"invokedSystemPrompt"_s, qint64(1)}}), false,
         false, false},
        {MethodResult::success(true), true, false, false},
        {MethodResult::success(u"granted"_s), false, false, false},
        {MethodResult::error(u"denied"_s, {}), false, false, true},
    };
    for (const Case &c : cases) {
        // The backend query gets the same usable answer in each round, so the row's answer is
        // reached through requestPermissions.
        FakeHostChannel plugin(kSystemAudio, [&c](const MethodCall &call) {
            if (call.method == u"getAvailableBackends"_s)
                return MethodResult::success(QVariantList {u"pulseMonitor"_s});
            return c.answer;
        });
        const auto result = test::waitFor(MeetingRecordPermissions::check());
        ASSERT_TRUE(result);
        // System audio does not block a recording: even the row with a host error is allowed, just
        // without system audio.
        EXPECT_TRUE(result->allowed);
        EXPECT_EQ(result->systemAudioGranted, c.granted);
        EXPECT_EQ(result->systemAudioPromptShown, c.prompt);
        EXPECT_EQ(result->systemAudioError.has_value(), c.failed);
        if (c.failed) {
            // The fake sends only an error code and no message, so this text is supplied on the
            // app's side.
            EXPECT_EQ(result->systemAudioError->message, u"system audio capture failed"_s);
        }
        EXPECT_EQ(plugin.methods(), (QStringList {u"getAvailableBackends"_s, u"requestPermissions"_s}));
    }
}

TEST_F(MeetingRecordPermissionsTest, SystemAudioGrantReadsTheFirstBooleanDiagnostic)
{
    struct Case {
        QVariant diagnostics;
        bool granted;
    };
    // The first key that holds a boolean decides. A false probe result outweighs a granted value
    // of true, but a probe result of yes is not a boolean and is passed over, so granted decides.
    // Unknown keys and an empty reply grant nothing.
    const Case cases[] = {
        {QVariantMap {{u"shareableProbeSucceeded"_s, false}, {u"granted"_s, true}}, false},
        {QVariantMap {{u"shareableProbeSucceeded"_s, u"yes"_s}, {u"granted"_s, true}}, true},
        {QVariantMap {{u"cgPreflight"_s, true}}, true},
        {QVariantMap {{u"other"_s, true}}, false},
        {QVariant(), false},
    };
    for (const Case &c : cases) {
        // Goes out of scope at the end of each round, so the check after the loop runs with no
        // plug-in fake in place.
        FakeHostChannel plugin(kSystemAudio, [&c](const MethodCall &call) {
            if (call.method == u"getAvailableBackends"_s)
                return MethodResult::success(QVariantList {u"pulseMonitor"_s});
            return MethodResult::success(c.diagnostics);
        });
        EXPECT_EQ(test::waitFor(MeetingRecordPermissions::isSystemAudioGranted()), c.granted);
    }
    // No backend: nothing can capture, so nothing is granted.
    EXPECT_EQ(test::waitFor(MeetingRecordPermissions::isSystemAudioGranted()), false);
}

} // namespace
} // namespace nolk::test
