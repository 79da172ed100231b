#include "app/generated/l10n/l10n.h"
#include "app/network/auth_session_store.h"
#include "app/network/connectivity_monitor.h"
#include "app/services/auth/auth_service.h"
#include "app/services/media/audio_input_device_monitor.h"
#include "app/services/media/audio_recorder_service.h"
#include "app/services/media/desktop_audio_input_bridge.h"
#include "app/services/media/desktop_audio_recorder.h"
#include "app/services/media/oss_multipart_upload.h"
#include "app/services/meeting/offline/offline_audio_backfill_service.h"
#include "app/services/meeting/offline/offline_audio_backfill_store.h"
#include "app/services/meeting/recording/meeting_local_storage_alert.h"
#include "app/services/meeting/recording/meeting_record_page_seams.h"
#include "app/services/meeting/recording/meeting_record_page_state.h"
#include "app/services/meeting/recording/meeting_speaker_rename_manager.h"
#include "app/services/permissions/desktop_permissions.h"
#include "nolk_system_audio/nolk_system_audio_channels.h"
#include "runtime/async/sleep.h"
#include "runtime/clock/timer.h"
#include "runtime/deploy/deployment_settings.h"
#include "runtime/prefs/preferences_store.h"
#include "tests/support/coro_wait.h"
#include "tests/support/fake_audio_recorder.h"
#include "tests/support/fake_clock.h"
#include "tests/support/fake_gateway_backfill.h"
#include "tests/support/fake_gateway_meeting_session.h"
#include "tests/support/fake_gateway_object_store.h"
#include "tests/support/fake_gateway_points.h"
#include "tests/support/fake_host_channel.h"
#include "tests/support/log_capture.h"
#include "tests/support/network_test_fixture.h"
#include "tests/support/nolk_test_process.h"

#include <QtCore/QFile>
#include <QtCore/QPointer>
#include <QtCore/QUrlQuery>
#include <QtTest/QSignalSpy>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace nolk::test {
namespace {

using Phase = MeetingRecordPhase;

const InputDevice kBuiltIn {u"builtin"_s, u"Built-in"_s};
const InputDevice kHeadset {u"usb-headset"_s, u"Headset H"_s};

// The meeting's dual capture on the runtime clock: 640-byte chunks every 20 ms.
class SessionFakeDesktopRecorder final : public DesktopAudioRecorder {
public:
    bool startFails = false;
    bool switchFails = false;
    QList<std::optional<InputDevice>> switches;
    int stops = 0;

    SessionFakeDesktopRecorder()
    {
        m_timer.setInterval(20ms);
        connect(&m_timer, &Timer::timeout, this, [this] { Q_EMIT audioChunk(QByteArray(640, '\x30')); });
    }
    bool isRunning() const { return m_timer.isActive(); }
    QString captureBackend() const override { return u"pulseMonitor"_s; }
    bool micOnlyFallback() const override { return true; }
    QCoro::Task<Result<void, QString>> start(bool, bool, std::optional<InputDevice>, int) override
    {
        if (startFails)
            co_return Result<void, QString>::failure(u"busy"_s);
        m_timer.start();
        co_return Result<void, QString>::success();
    }
    QCoro::Task<bool> switchMicrophone(bool, std::optional<InputDevice> device) override
    {
        switches.append(device);
        co_return !switchFails;
    }
    QCoro::Task<> stop() override
    {
        ++stops;
        m_timer.stop();
        co_return;
    }
    QCoro::Task<> dispose() override { co_return; }

private:
    Timer m_timer;
};

// The record window's dialogs, answered as the test says.
class ScriptedRecordViews final : public MeetingRecordPageViews {
public:
    MeetingPointsGateDialogResult pointsChoice = MeetingPointsGateDialogResult::openPlans;
    std::optional<InputDevice> micChoice;
    QList<MeetingPointsInsufficientVariant> pointsDialogs;
    int micDialogs = 0;
    QStringList resumeBehindDialogs;

    QCoro::Task<MeetingPointsGateDialogResult> showPointsInsufficient(MeetingPointsInsufficientVariant variant) override
    {
        pointsDialogs.append(variant);
        co_return pointsChoice;
    }
    QCoro::Task<std::optional<InputDevice>> showMicInputDeviceDialog(QList<InputDevice>, std::optional<InputDevice>,
                                                                     std::optional<QString>) override
    {
        ++micDialogs;
        co_return micChoice;
    }
    QCoro::Task<> showResumeBehindServerDialog(QString message) override
    {
        resumeBehindDialogs.append(message);
        co_return;
    }
};

QCoro::Task<bool> finished(QCoro::Task<> task)
{
    co_await std::move(task);
    co_return true;
}

struct RecordPageEvents {
    explicit RecordPageEvents(MeetingRecordPageState &page)
    {
        QObject::connect(&page, &MeetingRecordPageState::toastRequested, &context,
                         [this](const QString &text, bool isError) {
                             toasts.append({text, isError});
                         });
        QObject::connect(&page, &MeetingRecordPageState::startFailed, &context,
                         [this](const QString &message) { startFailures.append(message); });
        QObject::connect(&page, &MeetingRecordPageState::exitRequested, &context,
                         [this](const MeetingRecordExitRequest &request) { exits.append(request); });
        QObject::connect(&page, &MeetingRecordPageState::maxDurationDialogRequested, &context,
                         [this] { ++maxDurationDialogs; });
    }
    QStringList errorToasts() const
    {
        QStringList texts;
        for (const auto &[text, isError] : toasts) {
            if (isError)
                texts.append(text);
        }
        return texts;
    }

    QObject context;
    QList<std::pair<QString, bool>> toasts;
    QStringList startFailures;
    QList<MeetingRecordExitRequest> exits;
    int maxDurationDialogs = 0;
};

class MeetingRecordPageStateTest : public NetworkTestFixture {
protected:
    void SetUp() override
    {
        NetworkTestFixture::SetUp();
        useGatewayDeployment();
        session = std::make_unique<FakeMeetingSession>(gateway);
        points = FakePointsService::install(gateway);
        objectStore = FakeObjectStore::install(gateway);
        backfill = FakeBackfillService::install(gateway);
        setOssObjectStoreOriginForTesting(objectStore->origin());
        auth = std::make_shared<AuthService>(std::make_shared<ApiService>(AppEnvironment::pro));
        ASSERT_TRUE(signInStoredSession(*auth, u"u-1001"_s));

        script = installFakeAudioRecorders();
        script->devices = {kBuiltIn, kHeadset};
        desktop = std::make_shared<SessionFakeDesktopRecorder>();
        DesktopAudioRecorder::setFactoryForTesting([this] { return desktop; });
        setMeetingFreeDiskProbeForTesting([](const QString &) { return std::optional<qint64>(20'000'000'000); });
        permissionsHost
            = std::make_unique<FakeHostChannel>(DesktopPermissions::kChannelName.toString(),
                                                [](const MethodCall &) { return MethodResult::success(u"granted"_s); });
        systemAudioHost = std::make_unique<FakeHostChannel>(
            kSystemAudioChannel.toString(), [](const MethodCall &) { return MethodResult::success(QVariantList {}); });
        audioInputHost = std::make_unique<FakeHostChannel>(
            DesktopAudioInputBridge::kChannelName.toString(),
            [this](const MethodCall &) { return MethodResult::success(defaultInputId); });
        views = std::make_shared<ScriptedRecordViews>();
    }
    void TearDown() override
    {
        events.reset();
        page.reset();
        settle();
        session.reset();
        NetworkTestFixture::TearDown();
    }

    MeetingRecordPageState &makePage()
    {
        const auto lister
            = [this]() -> QCoro::Task<Result<QList<InputDevice>, QString>> { return listDevices(&devices); };
        monitor = std::make_shared<AudioInputDeviceMonitor>(lister);
        page = std::make_unique<MeetingRecordPageState>(MeetingRecordPageArguments {.authService = auth},
                                                        MeetingRecordPageDependencies {
                                                            .recorder = &recorder,
                                                            .inputDevices = monitor,
                                                            .views = views,
                                                            .networkProbe = [this] { return probe(&networkUsable); },
                                                        });
        events = std::make_unique<RecordPageEvents>(*page);
        return *page;
    }

    static QCoro::Task<Result<QList<InputDevice>, QString>> listDevices(const QList<InputDevice> *list)
    {
        co_return *list;
    }
    static QCoro::Task<bool> probe(const bool *usable) { co_return *usable; }

    // The gate has run and both the session and the capture are up.
    void startRecording()
    {
        MeetingRecordPageState &p = page ? *page : makePage();
        spawnGate(p);
        ASSERT_TRUE(waitUntil([&] { return p.phase() == Phase::recording; })) << phaseText();
    }
    void spawnGate(MeetingRecordPageState &p) { gate = startTask(runGate(&p)); }
    static QCoro::Task<bool> runGate(MeetingRecordPageState *p)
    {
        co_await p->runEntryGateAndStart();
        co_return true;
    }
    static QCoro::Task<bool> resume(MeetingRecordPageState *p)
    {
        co_await p->resumeRecording();
        co_return true;
    }
    // Waits for the task while the fake clock runs, for steps that settle on it.
    bool drive(QCoro::Task<> task)
    {
        auto done = startTask(finished(std::move(task)));
        return waitUntil([&] {
            clock->advance(20ms);
            return done->has_value();
        });
    }
    bool gateDone() const { return gate && gate->has_value(); }
    std::string phaseText() const { return page ? meetingRecordPhaseName(page->phase()).toStdString() : "none"; }

    // Lets the loop deliver what is in flight without moving the clock.
    void settle()
    {
        waitUntil([] { return false; }, 50ms);
    }
    // Moves the fake clock in steps, so that socket traffic keeps up with it.
    void advance(std::chrono::milliseconds total, std::chrono::milliseconds step = 100ms)
    {
        for (std::chrono::milliseconds done {0}; done < total; done += step) {
            clock->advance(step);
            QCoreApplication::processEvents();
        }
    }
    qsizetype audioSent() const { return session->requestsOf(u"REQ_MEETING_AUDIO_DATA").size(); }

    ScopedFakeClock clock;
    std::unique_ptr<FakeMeetingSession> session;
    std::shared_ptr<FakePointsService> points;
    std::shared_ptr<FakeObjectStore> objectStore;
    std::shared_ptr<FakeBackfillService> backfill;
    bool networkUsable = true;
    std::shared_ptr<AuthService> auth;
    std::shared_ptr<FakeAudioRecorderScript> script;
    std::shared_ptr<SessionFakeDesktopRecorder> desktop;
    std::unique_ptr<FakeHostChannel> permissionsHost;
    std::unique_ptr<FakeHostChannel> systemAudioHost;
    std::unique_ptr<FakeHostChannel> audioInputHost;
    QString defaultInputId = kBuiltIn.id;
    QList<InputDevice> devices {kBuiltIn, kHeadset};
    std::shared_ptr<AudioInputDeviceMonitor> monitor;
    std::shared_ptr<ScriptedRecordViews> views;
    AudioRecorderService recorder;
    std::unique_ptr<MeetingRecordPageState> page;
    std::unique_ptr<RecordPageEvents> events;
    std::shared_ptr<std::optional<bool>> gate;
};

TEST_F(MeetingRecordPageStateTest, StartsSocketAndCaptureTogetherAndSendsFramesOnlyOnceTheMeetingIdCame)
{
    session->setSilent(true);
    MeetingRecordPageState &p = makePage();
    spawnGate(p);
    auto second = startTask(finished(p.runEntryGateAndStart()));
    EXPECT_TRUE(second->has_value()) << "a second gate while the first runs does nothing";
    EXPECT_EQ(p.phase(), Phase::connecting);
    EXPECT_EQ(p.statusText(), S::current().meetingRecordCheckingPoints());
    EXPECT_TRUE(p.shouldBlockClose()) << "the gate is running";
    ASSERT_TRUE(waitUntil([&] { return session->isOpen() && desktop->isRunning(); }));

    const QList<RecordedRequest> upgrades = gateway.requestsTo(u"/pellax-meeting/meeting"_s);
    ASSERT_EQ(upgrades.size(), 1);
    EXPECT_FALSE(upgrades[0].target.contains("meetingId=")) << "a new meeting names none";
    advance(1000ms);
    settle();
    EXPECT_EQ(audioSent(), 0) << "frames before the meeting id are neither sent nor kept";
    EXPECT_EQ(p.phase(), Phase::connecting);

    session->setSilent(false);
    session->sendEvent(u"BACK_MEETING_ID", {{u"meetingId"_s, u"m-7"_s}});
    ASSERT_TRUE(waitUntil([&] { return p.phase() == Phase::recording; }));
    ASSERT_TRUE(waitUntil([&] { return gateDone(); }));
    EXPECT_EQ(p.meetingId(), u"m-7"_s);
    EXPECT_FALSE(p.statusText());
    EXPECT_FALSE(p.shouldBlockClose());
    EXPECT_EQ(recorder.emittedFrameCount(), 0) << "the timeline starts when recording does";
    EXPECT_TRUE(p.recordingStartedAtText());
    EXPECT_EQ(p.selectedInputDevice(), kBuiltIn);

    advance(960ms, 20ms);
    ASSERT_TRUE(waitUntil([&] { return audioSent() == 3; }));
    EXPECT_EQ(p.audioFramesSent(), 3);
    EXPECT_EQ(QByteArray::fromBase64(
                  session->requestsOf(u"REQ_MEETING_AUDIO_DATA")[0].value(u"audioData"_s).toString().toLatin1())
                  .size(),
              10240);

    // A rerun from the host while recording only logs.
    p.rerunEntryGateFromHost(true);
    settle();
    EXPECT_EQ(gateway.requestsTo(u"/pellax-meeting/meeting"_s).size(), 1);
    EXPECT_EQ(gateway.requestsTo(FakePointsService::kPrecheckPath.toString()).size(), 1);
    EXPECT_EQ(p.phase(), Phase::recording);
}

TEST_F(MeetingRecordPageStateTest, TheEntryReminderShowsForFiveSecondsAndTheTitleFollowsThePhase)
{
    session->setSilent(true);
    MeetingRecordPageState &p = makePage();
    EXPECT_EQ(p.windowTitle(), S::current().meetingRecordingTitle());
    p.presentEntryReminder();
    EXPECT_TRUE(p.entryReminderVisible());
    advance(4900ms);
    EXPECT_TRUE(p.entryReminderVisible());
    advance(200ms);
    EXPECT_FALSE(p.entryReminderVisible());
}

TEST_F(MeetingRecordPageStateTest, ASilentServerEndsTheStartAfterTenSecondsAndStopsTheCapture)
{
    session->setSilent(true);
    MeetingRecordPageState &p = makePage();
    spawnGate(p);
    ASSERT_TRUE(waitUntil([&] { return session->isOpen() && desktop->isRunning(); }));
    advance(9900ms);
    EXPECT_EQ(p.phase(), Phase::connecting);
    EXPECT_TRUE(events->startFailures.isEmpty());
    advance(200ms);
    ASSERT_TRUE(waitUntil([&] { return gateDone(); }));
    EXPECT_EQ(events->startFailures, QStringList {S::current().meetingRecordServiceTimeout()});
    EXPECT_EQ(p.phase(), Phase::idle);
    EXPECT_FALSE(desktop->isRunning()) << "the capture that started alongside stops again";
    EXPECT_EQ(recorder.state(), AudioRecorderState::idle);
    ASSERT_TRUE(waitUntil([&] { return !session->isOpen(); }));

    // A late meeting id changes nothing; the retry starts afresh.
    session->setSilent(false);
    spawnGate(p);
    ASSERT_TRUE(waitUntil([&] { return p.phase() == Phase::recording; }));
    EXPECT_EQ(p.meetingId(), u"meeting-live-1"_s);
}

TEST_F(MeetingRecordPageStateTest, AConnectFailureEndsTheFirstStartWithTheConnectFailedText)
{
    session->refuseHandshakes(503);
    MeetingRecordPageState &p = makePage();
    spawnGate(p);
    ASSERT_TRUE(waitUntil([&] { return gateDone(); }));
    EXPECT_EQ(events->startFailures, QStringList {S::current().meetingRecordConnectFailed()})
        << "whatever the kind of failure during the first start";
    EXPECT_EQ(p.phase(), Phase::idle);
    EXPECT_FALSE(desktop->isRunning());
    advance(10s);
    EXPECT_EQ(session->refusedCount(), 1) << "no reconnection after an aborted start";
}

TEST_F(MeetingRecordPageStateTest, ARecorderThatCannotStartEndsTheStartWithTheAudioText)
{
    desktop->startFails = true;
    MeetingRecordPageState &p = makePage();
    spawnGate(p);
    ASSERT_TRUE(waitUntil([&] { return gateDone(); }));
    EXPECT_EQ(events->startFailures, QStringList {S::current().meetingAudioStartFailedMessage()});
    EXPECT_EQ(p.phase(), Phase::idle);
    ASSERT_TRUE(waitUntil([&] { return !session->isOpen(); })) << "the socket opened alongside is closed";
}

TEST_F(MeetingRecordPageStateTest, StartRefusalsLeaveTheirPanels)
{
    {
        setMeetingFreeDiskProbeForTesting([](const QString &) { return std::optional<qint64>(1000); });
        MeetingRecordPageState &p = makePage();
        spawnGate(p);
        ASSERT_TRUE(waitUntil([&] { return gateDone(); }));
        EXPECT_EQ(p.blockingKind(), MeetingRecordBlockingKind::localStartBlocked);
        EXPECT_EQ(p.storageAlert(), MeetingLocalStorageAlert::exhausted);
        EXPECT_EQ(p.phase(), Phase::idle);
        EXPECT_EQ(session->sessionCount(), 0);
    }
    {
        setMeetingFreeDiskProbeForTesting([](const QString &) { return std::optional<qint64>(20'000'000'000); });
        permissionsHost->setAnswer([](const MethodCall &) { return MethodResult::success(u"denied"_s); });
        page.reset();
        MeetingRecordPageState &p = makePage();
        spawnGate(p);
        ASSERT_TRUE(waitUntil([&] { return gateDone(); }));
        EXPECT_EQ(p.blockingKind(), MeetingRecordBlockingKind::permissionDenied);
        EXPECT_EQ(p.phase(), Phase::connecting) << "a rerun waits until the panel is acted on";
        p.rerunEntryGateFromHost(false);
        settle();
        EXPECT_EQ(session->sessionCount(), 0);
    }
}

TEST_F(MeetingRecordPageStateTest, InsufficientPointsAtTheGateShowTheDialogAndLeave)
{
    points->setAccount(u"u-1001"_s, {.allowed = false, .accountLevel = u"FREE"_s, .availablePoints = 0});
    views->pointsChoice = MeetingPointsGateDialogResult::openPlans;
    MeetingRecordPageState &p = makePage();
    spawnGate(p);
    ASSERT_TRUE(waitUntil([&] { return gateDone(); }));
    EXPECT_EQ(views->pointsDialogs, QList {MeetingPointsInsufficientVariant::subscriptionRequired});
    ASSERT_EQ(events->exits.size(), 1);
    EXPECT_TRUE(events->exits[0].openPaywall);
    EXPECT_FALSE(events->exits[0].openRecordingPack);
    EXPECT_EQ(session->sessionCount(), 0);
    EXPECT_EQ(p.phase(), Phase::idle);
}

TEST_F(MeetingRecordPageStateTest, AMissingUserThatPreferencesCannotRestoreSignsOutAndLeaves)
{
    auth = std::make_shared<AuthService>(std::make_shared<ApiService>(AppEnvironment::pro));
    test::waitFor(PreferencesStore::instance().clear());
    MeetingRecordPageState &p = makePage();
    spawnGate(p);
    ASSERT_TRUE(waitUntil([&] { return gateDone(); }));
    ASSERT_EQ(events->exits.size(), 1);
    EXPECT_FALSE(events->exits[0].openPaywall);
    EXPECT_EQ(p.phase(), Phase::idle);
    EXPECT_EQ(session->sessionCount(), 0);
    EXPECT_TRUE(gateway.requestsTo(FakePointsService::kPrecheckPath.toString()).isEmpty());
}

TEST_F(MeetingRecordPageStateTest, ABackErrorDuringTheStartEndsItWithTheServersMessage)
{
    session->setSilent(true);
    MeetingRecordPageState &p = makePage();
    spawnGate(p);
    ASSERT_TRUE(waitUntil([&] { return session->isOpen(); }));
    session->setSilent(false);
    session->sendEvent(u"BACK_ERROR", {{u"code"_s, u"MEETING_LIMIT"_s}, {u"message"_s, u"Too many meetings"_s}});
    ASSERT_TRUE(waitUntil([&] { return gateDone(); }));
    EXPECT_EQ(events->startFailures, QStringList {u"Too many meetings"_s});
    EXPECT_EQ(events->errorToasts(), QStringList {u"Too many meetings"_s});
    EXPECT_EQ(p.phase(), Phase::idle);
}

TEST_F(MeetingRecordPageStateTest, BackErrorsWhileRecordingFollowTheirCode)
{
    startRecording();
    MeetingRecordPageState &p = *page;
    const QString serviceError = S::current().meetingRecordServiceError();
    const struct {
        const char *code;
        const char *message;
        QStringList toasts;
    } cases[] = {
        {"ASR_ERROR", "asr down", {}},
        {"INTERPRET_ERROR", "interpret down", {}},
        {"SOMETHING_ELSE", "Boom", {u"Boom"_s}},
        {"SOMETHING_ELSE", "", {serviceError}},
    };
    for (const auto &c : cases) {
        events->toasts.clear();
        session->sendEvent(u"BACK_ERROR",
                           {{u"code"_s, QString::fromUtf8(c.code)}, {u"message"_s, QString::fromUtf8(c.message)}});
        settle();
        EXPECT_EQ(events->errorToasts(), c.toasts) << c.code;
    }
    EXPECT_TRUE(p.asrDegraded());
    EXPECT_TRUE(p.interpretErrorShown());
    session->sendEvent(u"BACK_MEETING_REALTIME_INTERPRET", {{u"blockId"_s, u"b-1"_s}, {u"content"_s, u"x"_s}});
    ASSERT_TRUE(waitUntil([&] { return !p.interpretErrorShown(); })) << "the next packet clears the banner";
    EXPECT_EQ(p.phase(), Phase::recording);

    // Paused, an ASR error only degrades.
    test::waitFor(p.pauseRecording());
    events->toasts.clear();
    session->sendEvent(u"BACK_ERROR", {{u"code"_s, u"ASR_ERROR"_s}, {u"message"_s, u"again"_s}});
    settle();
    EXPECT_TRUE(events->toasts.isEmpty());
}

TEST_F(MeetingRecordPageStateTest, PointsRunningOutWhileRecordingStopsAndOffersTheCredits)
{
    startRecording();
    points->setAccount(u"u-1001"_s, {.allowed = false, .accountLevel = u"PRO"_s, .availablePoints = 0});
    views->pointsChoice = MeetingPointsGateDialogResult::openRecordingPack;
    session->sendEvent(u"BACK_ERROR", {{u"code"_s, u"POINTS_NOT_ENOUGH"_s}, {u"message"_s, u"no points"_s}});
    ASSERT_TRUE(waitUntil([&] { return events->exits.size() == 1; }));
    EXPECT_EQ(views->pointsDialogs, QList {MeetingPointsInsufficientVariant::creditsInsufficient});
    EXPECT_TRUE(events->exits[0].openRecordingPack);
    EXPECT_FALSE(desktop->isRunning());
    EXPECT_EQ(page->phase(), Phase::idle);
    ASSERT_TRUE(waitUntil([&] { return !session->isOpen(); }));
    EXPECT_TRUE(session->requestsOf(u"REQ_MEETING_STOP").isEmpty()) << "the socket closes without a stop";
    EXPECT_TRUE(events->toasts.isEmpty());
}

TEST_F(MeetingRecordPageStateTest, PauseAndResumeOnTheSameSessionAndAfterALostOneWithTheResumeContext)
{
    startRecording();
    MeetingRecordPageState &p = *page;
    test::waitFor(p.onPauseOrResume());
    EXPECT_EQ(p.phase(), Phase::paused);
    ASSERT_TRUE(waitUntil([&] { return session->requestsOf(u"REQ_MEETING_PAUSE").size() == 1; }));
    EXPECT_EQ(p.windowTitle(), S::current().translationPaused());

    ASSERT_TRUE(drive(p.onPauseOrResume()));
    EXPECT_EQ(p.phase(), Phase::recording);
    ASSERT_TRUE(waitUntil([&] { return session->requestsOf(u"REQ_MEETING_RESUME").size() == 1; }));
    EXPECT_EQ(session->sessionCount(), 1) << "a ready session is reused";

    advance(640ms, 20ms);
    test::waitFor(p.pauseRecording());
    const qint64 frames = recorder.emittedFrameCount();
    ASSERT_GT(frames, 0);
    session->dropConnection();
    ASSERT_TRUE(waitUntil([&] { return p.wsClient().state() != MeetingWsConnectionState::connected; }));
    ASSERT_TRUE(drive(p.resumeRecording()));
    EXPECT_EQ(p.phase(), Phase::recording);
    const QList<RecordedRequest> upgrades = gateway.requestsTo(u"/pellax-meeting/meeting"_s);
    ASSERT_EQ(upgrades.size(), 2);
    const QUrlQuery query(QUrl(QString::fromUtf8(upgrades[1].target)).query());
    EXPECT_EQ(query.queryItemValue(u"meetingId"_s), u"meeting-live-1"_s);
    EXPECT_EQ(query.queryItemValue(u"clientRecordElapsedMs"_s), QString::number(frames * 320));
    EXPECT_EQ(p.meetingId(), u"meeting-live-1"_s);
}

TEST_F(MeetingRecordPageStateTest, AResumeThatCannotReopenTheSessionStaysPaused)
{
    startRecording();
    MeetingRecordPageState &p = *page;
    test::waitFor(p.pauseRecording());
    session->refuseHandshakes(503);
    session->dropConnection();
    ASSERT_TRUE(waitUntil([&] { return p.wsClient().state() != MeetingWsConnectionState::connected; }));
    test::waitFor(p.resumeRecording());
    EXPECT_EQ(p.phase(), Phase::paused);
    EXPECT_EQ(p.statusText(), S::current().meetingRecordNotRestored());
    EXPECT_FALSE(desktop->isRunning());

    // Concurrent callers share one reconnect.
    session->refuseHandshakes(0);
    const int before = session->sessionCount();
    auto first = startTask(p.reconnectWsWithMeetingContext());
    auto second = startTask(p.reconnectWsWithMeetingContext());
    ASSERT_TRUE(waitUntil([&] { return first->has_value() && second->has_value(); }));
    EXPECT_TRUE(**first);
    EXPECT_TRUE(**second);
    EXPECT_EQ(session->sessionCount(), before + 1);
}

TEST_F(MeetingRecordPageStateTest, ResumingAtTheSixHourLimitAsksInsteadOfResuming)
{
    startRecording();
    MeetingRecordPageState &p = *page;
    test::waitFor(p.pauseRecording());
    // The recorder's clock reports the limit; the session asks how to end.
    Q_EMIT recorder.durationChanged(std::chrono::milliseconds(MeetingRecordPageState::kMaxSessionDurationMs));
    EXPECT_TRUE(p.maxDurationReached());
    const int asked = events->maxDurationDialogs;
    EXPECT_GE(asked, 1);
    test::waitFor(p.resumeRecording());
    EXPECT_EQ(events->maxDurationDialogs, asked + 1);
    EXPECT_EQ(p.phase(), Phase::paused);
    test::waitFor(p.onPauseOrResume());
    EXPECT_EQ(events->maxDurationDialogs, asked + 2);
    EXPECT_TRUE(session->requestsOf(u"REQ_MEETING_RESUME").isEmpty());
}

TEST_F(MeetingRecordPageStateTest, MarksAreSpacedAcknowledgedAndTimedOut)
{
    startRecording();
    MeetingRecordPageState &p = *page;
    session->sendEvent(u"BACK_MEETING_ASR_TEXT", {{u"segmentId"_s, u"s-1"_s}, {u"fixedText"_s, u"hello"_s}});
    ASSERT_TRUE(waitUntil([&] { return p.transcriptModel().segments().size() == 1; }));

    Q_EMIT recorder.durationChanged(4200ms);
    p.onMarkTap();
    EXPECT_TRUE(p.markPending());
    ASSERT_TRUE(waitUntil([&] { return !p.markPending(); })) << "the fake server acknowledges";
    ASSERT_EQ(session->requestsOf(u"REQ_MEETING_MARK").size(), 1);
    EXPECT_EQ(session->requestsOf(u"REQ_MEETING_MARK")[0].value(u"offsetMs"_s).toInteger(), 4200);
    EXPECT_TRUE(p.transcriptModel().segments().list().last()->isMark);

    // Two taps 600 ms apart send one mark.
    clock->advance(1000ms);
    session->holdAcks(true);
    p.onMarkTap();
    clock->advance(600ms);
    p.onMarkTap();
    settle();
    EXPECT_EQ(session->requestsOf(u"REQ_MEETING_MARK").size(), 2);

    // Unanswered for 5 s: the mark fails; its late success changes nothing.
    advance(4300ms); // 4.9 s since the tap
    EXPECT_TRUE(p.markPending());
    advance(200ms);
    EXPECT_FALSE(p.markPending());
    EXPECT_EQ(events->errorToasts(), QStringList {S::current().meetingMarkFailed()});
    session->releaseAcks();
    settle();
    EXPECT_EQ(events->errorToasts().size(), 1);

    // Only while recording.
    test::waitFor(p.pauseRecording());
    clock->advance(2000ms);
    p.onMarkTap();
    EXPECT_FALSE(p.markPending());
}

TEST_F(MeetingRecordPageStateTest, SpeakerRenameSendsWaitsForTheAckAndRenamesTheLastSegment)
{
    startRecording();
    MeetingRecordPageState &p = *page;
    MeetingSpeakerRenameManager &rename = p.speakerRename();
    session->sendEvent(u"BACK_MEETING_SEGMENT_COMPLETE",
                       {{u"segmentId"_s, u"s-1"_s},
                        {u"text"_s, u"hello"_s},
                        {u"speakerId"_s, u"spk-1"_s},
                        {u"speakerName"_s, u"Ann"_s}});
    ASSERT_TRUE(waitUntil([&] { return !rename.candidates().isEmpty(); }));
    EXPECT_EQ(rename.candidates()[0].speakerName, u"Ann"_s);
    rename.upsertCandidate({.speakerId = u"UserId-12"_s, .speakerName = u"Unknown"_s});
    for (int i = 0; i < 10; ++i)
        rename.upsertCandidate({.speakerId = u"spk-x"_s + QString::number(i), .speakerName = u"X"_s});
    EXPECT_EQ(rename.candidates().size(), MeetingSpeakerRenameManager::kMaxCandidatesShown)
        << "placeholders are never offered, at most 8 are";
    EXPECT_EQ(rename.candidates()[0].speakerId, u"spk-1"_s);

    // A typed name that matches no candidate goes out without a speaker id.
    test::waitFor(rename.applyManualNameToLastSegment(u"  Bob "_s));
    const QList<QJsonObject> sent = session->requestsOf(u"REQ_MEETING_SPEAKER_RENAME");
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent[0].value(u"segmentId"_s).toString(), u"s-1"_s);
    EXPECT_EQ(sent[0].value(u"speakerName"_s).toString(), u"Bob"_s);
    EXPECT_EQ(p.transcriptModel().segments().list().last()->speakerName, u"Bob"_s);
    EXPECT_FALSE(p.transcriptModel().segments().list().last()->speakerUnresolved);
    EXPECT_EQ(events->toasts.last(), std::pair(S::current().meetingContactUpdated(), false));

    // Not stored yet on the server: asked once more 700 ms later.
    session->holdAcks(true);
    auto renaming = startTask(finished(rename.applyManualNameToLastSegment(u"Cy"_s)));
    ASSERT_TRUE(waitUntil([&] { return session->requestsOf(u"REQ_MEETING_SPEAKER_RENAME").size() == 2; }));
    session->sendEvent(u"BACK_MEETING_SPEAKER_RENAME_ACK",
                       {{u"status"_s, u"error"_s}, {u"code"_s, u"SEGMENT_NOT_PERSISTED"_s}});
    settle();
    EXPECT_TRUE(rename.isBusy());
    test::waitFor(rename.applyManualNameToLastSegment(u"Dee"_s)); // ignored while busy
    advance(700ms);
    ASSERT_TRUE(waitUntil([&] { return session->requestsOf(u"REQ_MEETING_SPEAKER_RENAME").size() == 3; }));
    session->sendEvent(u"BACK_MEETING_SPEAKER_RENAME_ACK",
                       {{u"status"_s, u"success"_s}, {u"speakerName"_s, u"Cyrus"_s}, {u"speakerId"_s, u"spk-9"_s}});
    ASSERT_TRUE(waitUntil([&] { return renaming->has_value(); }));
    EXPECT_EQ(p.transcriptModel().segments().list().last()->speakerName, u"Cyrus"_s) << "the server's spelling";
    EXPECT_EQ(p.transcriptModel().segments().list().last()->speakerId, u"spk-9"_s);

    // No acknowledgement within 8 s.
    renaming = startTask(finished(rename.applyManualNameToLastSegment(u"Eve"_s)));
    ASSERT_TRUE(waitUntil([&] { return session->requestsOf(u"REQ_MEETING_SPEAKER_RENAME").size() == 4; }));
    advance(8100ms);
    ASSERT_TRUE(waitUntil([&] { return renaming->has_value(); }));
    EXPECT_EQ(events->errorToasts(), QStringList {S::current().meetingUpdateContactFailed()});
    EXPECT_EQ(p.transcriptModel().segments().list().last()->speakerName, u"Cyrus"_s);
}

TEST_F(MeetingRecordPageStateTest, TranslationFollowsTheTabAndTheMeetingIdAndInterpretationErrorsToast)
{
    session->setSilent(true);
    MeetingRecordPageState &p = makePage();
    spawnGate(p);
    ASSERT_TRUE(waitUntil([&] { return session->isOpen(); }));
    p.setArtifactTab(MeetingArtifactTab::translation);
    settle();
    EXPECT_TRUE(session->requestsOf(u"REQ_MEETING_TRANSLATE").isEmpty()) << "nothing before the meeting id";
    session->setSilent(false);
    session->sendEvent(u"BACK_MEETING_ID", {{u"meetingId"_s, u"m-8"_s}});
    ASSERT_TRUE(waitUntil([&] { return session->requestsOf(u"REQ_MEETING_TRANSLATE").size() == 1; }));
    EXPECT_TRUE(session->requestsOf(u"REQ_MEETING_TRANSLATE")[0].value(u"enabled"_s).toBool());
    ASSERT_TRUE(waitUntil([&] { return session->requestsOf(u"REQ_MEETING_REALTIME_INTERPRET").size() == 1; }))
        << "interpretation syncs its switch with the meeting id";

    p.setArtifactTab(MeetingArtifactTab::transcript);
    ASSERT_TRUE(waitUntil([&] { return session->requestsOf(u"REQ_MEETING_TRANSLATE").size() == 2; }));
    EXPECT_FALSE(session->requestsOf(u"REQ_MEETING_TRANSLATE")[1].value(u"enabled"_s).toBool());

    const struct {
        const char *code;
        const char *message;
        QString toast;
    } cases[] = {
        {"INTERPRETATIONS_TIMES_FINISH", "whatever", S::current().meetingRecordFreeInterpretExhausted()},
        {"OTHER", "Nope", u"Nope"_s},
        {"OTHER", "", S::current().meetingRecordInterpretToggleFailed()},
    };
    for (const auto &c : cases) {
        events->toasts.clear();
        session->sendEvent(u"BACK_MEETING_REALTIME_INTERPRET_ACK",
                           {{u"enabled"_s, true},
                            {u"status"_s, u"error"_s},
                            {u"code"_s, QString::fromUtf8(c.code)},
                            {u"message"_s, QString::fromUtf8(c.message)}});
        ASSERT_TRUE(waitUntil([&] { return !events->toasts.isEmpty(); })) << c.code;
        EXPECT_EQ(events->errorToasts(), QStringList {c.toast}) << c.code;
    }
}

TEST_F(MeetingRecordPageStateTest, ALostMicrophoneFallsBackAndItsReturnIsOnlyReported)
{
    defaultInputId = kBuiltIn.id;
    devices = {kHeadset, kBuiltIn};
    startRecording();
    MeetingRecordPageState &p = *page;
    views->micChoice = kHeadset;
    test::waitFor(p.onSelectMicInput());
    ASSERT_EQ(p.selectedInputDevice(), kHeadset);

    devices = {kBuiltIn};
    advance(AudioInputDeviceMonitor::kInterval);
    ASSERT_TRUE(waitUntil([&] { return p.micSwitchedBannerText() && !p.micSwitchInProgress(); }));
    EXPECT_EQ(p.selectedInputDevice(), kBuiltIn);
    EXPECT_EQ(p.micSwitchedBannerText(), S::current().meetingMicSwitchedBanner(kBuiltIn.label));
    ASSERT_FALSE(desktop->switches.isEmpty());
    EXPECT_EQ(desktop->switches.last(), kBuiltIn);

    devices = {kBuiltIn, kHeadset};
    advance(AudioInputDeviceMonitor::kInterval);
    ASSERT_TRUE(waitUntil([&] { return p.micReappearedBannerText().has_value(); }));
    EXPECT_EQ(p.micReappearedBannerText(),
              S::current().meetingMicDeviceReappearedBanner(kHeadset.label, kBuiltIn.label));
    EXPECT_EQ(p.selectedInputDevice(), kBuiltIn) << "not switched back";
    EXPECT_FALSE(p.micSwitchedBannerText());
    advance(6000ms);
    EXPECT_FALSE(p.micReappearedBannerText()) << "informational banners last 6 s";

    // The only device goes away: paused under the audio panel.
    devices = {};
    advance(AudioInputDeviceMonitor::kInterval);
    ASSERT_TRUE(waitUntil([&] { return p.blockingKind().has_value(); }));
    EXPECT_EQ(p.blockingKind(), MeetingRecordBlockingKind::audioStartFailed);
    EXPECT_EQ(p.phase(), Phase::paused);
}

TEST_F(MeetingRecordPageStateTest, AFailedUserChoiceShowsTheUnavailableBanner)
{
    startRecording();
    MeetingRecordPageState &p = *page;
    desktop->switchFails = true;
    views->micChoice = kHeadset;
    test::waitFor(p.onSelectMicInput());
    EXPECT_TRUE(p.micUnavailable());
    EXPECT_EQ(p.selectedInputDevice(), kBuiltIn) << "the selection goes back";
    EXPECT_EQ(views->micDialogs, 1);
}

// Destroying the session mid-flight: nothing touches it afterwards.
TEST_F(MeetingRecordPageStateTest, ASessionDestroyedWhileAConnectIsPendingIsLeftAlone)
{
    MeetingRecordPageState &p = makePage();
    spawnGate(p);
    ASSERT_TRUE(waitUntil([&] { return p.wsClient().state() == MeetingWsConnectionState::connecting; }));
    page.reset();
    settle();
    advance(12s);
    settle();
    ASSERT_TRUE(waitUntil([&] { return gateDone(); }));
    ASSERT_TRUE(waitUntil([&] { return !desktop->isRunning() && recorder.state() == AudioRecorderState::idle; }));
}

TEST_F(MeetingRecordPageStateTest, ASessionDestroyedWhileTheMeetingIdIsAwaitedIsLeftAlone)
{
    session->setSilent(true);
    MeetingRecordPageState &p = makePage();
    spawnGate(p);
    ASSERT_TRUE(waitUntil([&] { return session->isOpen() && desktop->isRunning(); }));
    page.reset();
    ASSERT_TRUE(waitUntil([&] { return gateDone(); }));
    session->setSilent(false);
    session->sendEvent(u"BACK_MEETING_ID", {{u"meetingId"_s, u"m-late"_s}});
    advance(11s);
    settle();
    EXPECT_EQ(clock->activeTimerCount(), 0) << "no timer left behind";
}

TEST_F(MeetingRecordPageStateTest, ASessionDestroyedWhileAReconnectIsPendingIsLeftAlone)
{
    startRecording();
    MeetingRecordPageState &p = *page;
    test::waitFor(p.pauseRecording());
    session->dropConnection();
    ASSERT_TRUE(waitUntil([&] { return p.wsClient().state() != MeetingWsConnectionState::connected; }));
    session->setSilent(true);
    auto resuming = startTask(resume(&p));
    ASSERT_TRUE(waitUntil([&] { return session->isOpen(); }));
    page.reset();
    ASSERT_TRUE(waitUntil([&] { return resuming->has_value(); }));
    advance(11s);
    settle();
    EXPECT_EQ(clock->activeTimerCount(), 0);
}

// The transcript's rows as views read them: a segment as its id, text and
// speaker, a notice as its text in brackets.
QStringList transcriptRows(const MeetingTranscriptModel &model)
{
    using Role = MeetingTranscriptModel::Role;
    QStringList rows;
    for (int row = 0; row < model.rowCount(); ++row) {
        const QModelIndex index = model.index(row);
        if (index.data(Role::RowKindRole).toInt() == int(MeetingTranscriptModel::RowKind::Notice)) {
            rows.append(u"["_s + index.data(Qt::DisplayRole).toString() + u"]"_s);
            continue;
        }
        rows.append(index.data(Role::SegmentIdRole).toString() + u" "_s + index.data(Role::FixedTextRole).toString()
                    + u"|"_s + index.data(Role::TmpTextRole).toString()
                    + (index.data(Role::CompletedRole).toBool() ? u" done"_s : QString()) + u" spk="_s
                    + index.data(Role::SpeakerNameRole).toString());
    }
    return rows;
}

TEST_F(MeetingRecordPageStateTest, RecognitionAndCompletionReachTheTranscriptModelWithTheNextRepaint)
{
    startRecording();
    MeetingRecordPageState &p = *page;
    MeetingTranscriptModel &model = p.transcriptModel();
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy contentChanged(&model, &QAbstractItemModel::dataChanged);
    QSignalSpy scrolls(&p, &MeetingRecordPageState::scrollToEndRequested);

    session->sendEvent(u"BACK_MEETING_ASR_TEXT", {{u"segmentId"_s, u"s-1"_s}, {u"tmpText"_s, u"hel"_s}});
    session->sendEvent(u"BACK_MEETING_ASR_TEXT",
                       {{u"segmentId"_s, u"s-1"_s}, {u"fixedText"_s, u"hello"_s}, {u"tmpText"_s, u" wor"_s}});
    session->sendEvent(u"BACK_MEETING_SEGMENT_COMPLETE",
                       {{u"segmentId"_s, u"s-1"_s},
                        {u"text"_s, u"hello world"_s},
                        {u"speakerId"_s, u"spk-1"_s},
                        {u"speakerName"_s, u"Ann"_s}});
    ASSERT_TRUE(waitUntil([&] {
        const MeetingSegmentPtr segment = model.segments().find(u"s-1"_s);
        return segment && segment->completed;
    }));
    EXPECT_EQ(inserted.size(), 1) << "one row for the three packets";
    EXPECT_TRUE(contentChanged.isEmpty()) << "changed rows wait for the repaint";
    EXPECT_TRUE(model.hasPendingChanges());
    EXPECT_EQ(p.uiRefresh().flushCount(), 0);

    clock->advance(MeetingUiRefreshCoalescer::kInterval);
    QCoreApplication::processEvents();
    EXPECT_EQ(p.uiRefresh().flushCount(), 1) << "one repaint for the three requests";
    EXPECT_FALSE(model.hasPendingChanges());
    ASSERT_EQ(contentChanged.size(), 1);
    EXPECT_EQ(contentChanged[0][0].toModelIndex().row(), 0);
    EXPECT_EQ(transcriptRows(model), QStringList {u"s-1 hello world| done spk=Ann"_s});
    ASSERT_EQ(scrolls.size(), 1);
    EXPECT_EQ(scrolls[0], (QVariantList {true, false}));
    EXPECT_EQ(p.speakerRename().candidates().size(), 1) << "a named, identified speaker is a candidate";

    // A duplicate completion asks for no repaint.
    session->sendEvent(u"BACK_MEETING_SEGMENT_COMPLETE",
                       {{u"segmentId"_s, u"s-1"_s},
                        {u"text"_s, u"hello world"_s},
                        {u"speakerId"_s, u"spk-1"_s},
                        {u"speakerName"_s, u"Ann"_s}});
    settle();
    EXPECT_FALSE(p.uiRefresh().isDirty());

    // A confirmed rename changes the row at the next repaint.
    contentChanged.clear();
    test::waitFor(p.speakerRename().applyManualNameToLastSegment(u"Bob"_s));
    EXPECT_TRUE(contentChanged.isEmpty());
    clock->advance(MeetingUiRefreshCoalescer::kInterval);
    QCoreApplication::processEvents();
    ASSERT_EQ(contentChanged.size(), 1);
    EXPECT_EQ(contentChanged[0][0].toModelIndex().row(), 0);
    EXPECT_EQ(transcriptRows(model), QStringList {u"s-1 hello world| done spk=Bob"_s});
}

TEST_F(MeetingRecordPageStateTest, ADegradedRecognitionEndsWithTheNextTextAndShowsTheRestoredFooter)
{
    startRecording();
    MeetingRecordPageState &p = *page;
    MeetingTranscriptModel &model = p.transcriptModel();
    session->sendEvent(u"BACK_ERROR", {{u"code"_s, u"ASR_ERROR"_s}, {u"message"_s, u"asr down"_s}});
    ASSERT_TRUE(waitUntil([&] { return p.asrDegraded(); }));
    ASSERT_TRUE(model.footer().has_value());
    EXPECT_EQ(model.footer()->text, S::current().meetingRealtimeTranscriptPausedService());

    session->sendEvent(u"BACK_MEETING_ASR_TEXT", {{u"segmentId"_s, u"s-1"_s}, {u"tmpText"_s, u"back"_s}});
    ASSERT_TRUE(waitUntil([&] { return !p.asrDegraded(); }));
    ASSERT_TRUE(model.footer().has_value());
    EXPECT_EQ(model.footer()->text, S::current().meetingRealtimeServiceRestored());
    EXPECT_TRUE(model.footer()->positive);
    advance(MeetingTranscriptModel::kTransientFooterDuration + 100ms);
    EXPECT_FALSE(model.footer().has_value());
    EXPECT_EQ(transcriptRows(model), QStringList {u"s-1 |back spk="_s});
}

TEST_F(MeetingRecordPageStateTest, ANetworkLossAndItsRecoveryLeaveTheirNoticesInTheTranscript)
{
    startRecording();
    MeetingRecordPageState &p = *page;
    MeetingTranscriptModel &model = p.transcriptModel();
    session->sendEvent(u"BACK_MEETING_ASR_TEXT",
                       {{u"segmentId"_s, u"s-1"_s}, {u"fixedText"_s, u"one"_s}, {u"tmpText"_s, u" two"_s}});
    ASSERT_TRUE(waitUntil([&] { return model.segments().size() == 1; }));

    p.setRealtimeOffline(true);
    EXPECT_EQ(
        transcriptRows(model),
        (QStringList {u"s-1 one two| done spk="_s, u"["_s + S::current().meetingRealtimeTranscriptPaused() + u"]"_s}))
        << "the streaming tail is settled and the paused footer sits at the loss";
    EXPECT_TRUE(model.segments().at(0)->speakerUnresolved);

    p.setRealtimeOffline(false);
    p.commitNetworkRecoveryTimelineNotices();
    const QStringList rows = transcriptRows(model);
    ASSERT_EQ(rows.size(), 3) << rows.join(u"\n"_s).toStdString();
    EXPECT_TRUE(rows[1].startsWith(u"["_s)) << "the loss notice";
    EXPECT_TRUE(rows[2].startsWith(u"["_s)) << "the recovery notice";
    ASSERT_EQ(model.timelineStore().notices().size(), 2);

    // The server continues the pre-offline segment: it moves below the notices.
    session->sendEvent(u"BACK_MEETING_ASR_TEXT", {{u"segmentId"_s, u"s-1"_s}, {u"fixedText"_s, u"one two three"_s}});
    ASSERT_TRUE(waitUntil([&] { return transcriptRows(model).last().startsWith(u"s-1"_s); }));
    p.commitNetworkRecoveryTimelineNotices();
    EXPECT_EQ(model.timelineStore().notices().size(), 2) << "no cycle is open any more";
}

TEST_F(MeetingRecordPageStateTest, ARepaintDueAfterTheSessionIsGoneTouchesNothing)
{
    startRecording();
    QPointer<MeetingTranscriptModel> model = &page->transcriptModel();
    session->sendEvent(u"BACK_MEETING_ASR_TEXT", {{u"segmentId"_s, u"s-1"_s}, {u"tmpText"_s, u"late"_s}});
    ASSERT_TRUE(waitUntil([&] { return page->uiRefresh().hasPendingFlush(); }));
    events.reset();
    page.reset();
    EXPECT_TRUE(model.isNull());
    clock->advance(MeetingUiRefreshCoalescer::kInterval * 2);
    settle();
    EXPECT_EQ(clock->activeTimerCount(), 0);
}

// The realtime channel's outages ----------------------------------------------------

class MeetingRecordRealtimeTest : public MeetingRecordPageStateTest {
protected:
    // The socket drops and the network goes; the session degrades to offline capture.
    void cutNetwork()
    {
        lossFrames = recorder.emittedFrameCount();
        networkUsable = false;
        session->refuseHandshakes(503);
        session->dropConnection();
        ASSERT_TRUE(waitUntil([&] { return page->realtimeOffline(); }));
        EXPECT_TRUE(page->offlineGapOpen());
    }
    // The network is back: the next poll tick reconnects. The position the
    // server was told to resume at.
    qint64 restoreNetwork()
    {
        networkUsable = true;
        session->refuseHandshakes(0);
        for (int i = 0; i < 60 && (page->realtimeOffline() || page->realtimeServiceUnavailable()); ++i)
            advance(100ms, 20ms);
        EXPECT_FALSE(page->realtimeOffline());
        return resumedAtMs();
    }
    qint64 resumedAtMs() const
    {
        const QList<RecordedRequest> upgrades = gateway.requestsTo(u"/pellax-meeting/meeting"_s);
        const QUrlQuery query(QUrl(QString::fromUtf8(upgrades.last().target)).query());
        return query.queryItemValue(u"clientRecordElapsedMs"_s).toLongLong();
    }
    qint64 lossFrames = 0;
};

TEST_F(MeetingRecordRealtimeTest, NetworkCutsKeepEveryFrameLiveOrBackfilledExceptGapsUnderAMinute)
{
    startRecording();
    MeetingRecordPageState &p = *page;
    const QString meetingId = *p.meetingId();
    const struct {
        std::chrono::milliseconds cut;
        bool backfilled;
    } cuts[] = {{5s, false}, {30s, false}, {90s, true}, {150s, true}};
    qint64 droppedFrames = 0;
    QJsonArray expectedGaps;
    ScopedLogCapture logs;
    for (const auto &c : cuts) {
        advance(2000ms, 20ms);
        const int ticksBefore = int(logs.lines().filter(u"realtime reconnect poll tick"_s).size());
        cutNetwork();
        const qint64 startMs = lossFrames * 320;
        advance(c.cut);
        EXPECT_TRUE(p.realtimeOffline()) << c.cut.count();
        EXPECT_TRUE(p.offlineReconnectPolling());
        EXPECT_GE(qint64(logs.lines().filter(u"realtime reconnect poll tick"_s).size()) - ticksBefore,
                  qint64(c.cut / 3s) - 1)
            << "a poll every 3 s";
        const qint64 endMs = restoreNetwork();
        EXPECT_GE(endMs, startMs + c.cut.count()) << c.cut.count();
        EXPECT_FALSE(p.offlineGapOpen());
        EXPECT_FALSE(p.offlineReconnectPolling());
        if (c.backfilled)
            expectedGaps.append(QJsonObject {{u"startTime"_s, startMs}, {u"endTime"_s, endMs}});
        else
            droppedFrames += (endMs - startMs) / 320;
        const std::optional<OfflineAudioMeetingCache> stored = OfflineAudioBackfillStore::load(meetingId);
        EXPECT_EQ(stored ? stored->segments.size() : 0, expectedGaps.size()) << c.cut.count();
    }
    advance(2000ms, 20ms);
    settle();
    const qint64 captured = recorder.emittedFrameCount();
    ASSERT_TRUE(waitUntil([&] { return audioSent() == p.audioFramesSent(); })) << "every frame sent has arrived";

    const std::optional<bool> flushed = test::waitFor(p.offlineBackfill().flushMeeting(meetingId));
    ASSERT_TRUE(flushed && *flushed);
    ASSERT_EQ(backfill->acceptedPosts().size(), 1);
    const QJsonArray gaps = backfill->acceptedGaps(meetingId);
    ASSERT_EQ(gaps.size(), expectedGaps.size());
    qint64 backfilledFrames = 0;
    for (qsizetype i = 0; i < gaps.size(); ++i) {
        EXPECT_EQ(gaps[i][u"startTime"].toInteger(), expectedGaps[i][u"startTime"].toInteger()) << i;
        EXPECT_EQ(gaps[i][u"endTime"].toInteger(), expectedGaps[i][u"endTime"].toInteger()) << i;
        backfilledFrames += (gaps[i][u"endTime"].toInteger() - gaps[i][u"startTime"].toInteger()) / 320;
    }
    EXPECT_EQ(audioSent() + backfilledFrames, captured - droppedFrames)
        << "sent " << audioSent() << " backfilled " << backfilledFrames << " dropped " << droppedFrames;
    EXPECT_EQ(p.transcriptModel().timelineStore().notices().size(), 2 * qsizetype(std::size(cuts)))
        << "a loss and a recovery notice per cut";
    EXPECT_EQ(p.phase(), Phase::recording);
}

TEST_F(MeetingRecordRealtimeTest, AServiceSideLossRetriesFromTheBannerAndShowsWhenTheNetworkIsGone)
{
    startRecording();
    MeetingRecordPageState &p = *page;
    session->refuseHandshakes(503);
    session->closeSession(1011, u"busy"_s);
    ASSERT_TRUE(waitUntil([&] { return p.realtimeServiceUnavailable(); }));
    EXPECT_FALSE(p.realtimeOffline());
    EXPECT_TRUE(p.offlineGapOpen());
    EXPECT_TRUE(p.transcriptModel().timelineStore().notices().isEmpty()) << "no offline cycle";

    ASSERT_TRUE(drive(p.onRealtimeBannerRetry()));
    EXPECT_TRUE(p.realtimeServiceUnavailable()) << "the service still refuses";
    networkUsable = false;
    ASSERT_TRUE(drive(p.onRealtimeBannerRetry()));
    EXPECT_TRUE(p.realtimeRetryFailed());

    networkUsable = true;
    session->refuseHandshakes(0);
    const qsizetype sentBefore = audioSent();
    ASSERT_TRUE(drive(p.onRealtimeBannerRetry()));
    EXPECT_FALSE(p.realtimeServiceUnavailable());
    EXPECT_FALSE(p.realtimeRetryFailed());
    EXPECT_FALSE(p.offlineGapOpen());
    advance(640ms, 20ms);
    ASSERT_TRUE(waitUntil([&] { return audioSent() > sentBefore; })) << "frames go live again";
}

TEST_F(MeetingRecordRealtimeTest, ConnectivityEventsActOnlyWhileRecording)
{
    session->setSilent(true);
    MeetingRecordPageState &p = makePage();
    spawnGate(p);
    ASSERT_TRUE(waitUntil([&] { return session->isOpen(); }));
    p.onConnectivityStatusChanged(NetworkConnectivityStatus::online, NetworkConnectivityStatus::offline);
    EXPECT_FALSE(p.realtimeOffline()) << "connecting";
    session->setSilent(false);
    session->sendEvent(u"BACK_MEETING_ID", {{u"meetingId"_s, u"m-net"_s}});
    ASSERT_TRUE(waitUntil([&] { return p.phase() == Phase::recording; }));

    p.onConnectivityStatusChanged(NetworkConnectivityStatus::offline, NetworkConnectivityStatus::online);
    settle();
    EXPECT_EQ(gateway.requestsTo(u"/pellax-meeting/meeting"_s).size(), 1) << "online outside a disruption";

    networkUsable = false;
    p.onConnectivityStatusChanged(NetworkConnectivityStatus::online, NetworkConnectivityStatus::offline);
    EXPECT_TRUE(p.realtimeOffline());
    EXPECT_TRUE(p.networkRecoveryPending());
    advance(1000ms, 20ms);
    p.onConnectivityStatusChanged(NetworkConnectivityStatus::online, NetworkConnectivityStatus::offline);
    EXPECT_TRUE(p.offlineReconnectPolling()) << "a second loss only keeps the polling";

    networkUsable = true;
    p.onConnectivityStatusChanged(NetworkConnectivityStatus::offline, NetworkConnectivityStatus::online);
    ASSERT_TRUE(waitUntil([&] {
        clock->advance(20ms);
        return !p.realtimeOffline();
    }));
    EXPECT_EQ(p.transcriptModel().timelineStore().notices().size(), 2) << "one cycle, committed once";
    EXPECT_EQ(gateway.requestsTo(u"/pellax-meeting/meeting"_s).size(), 1) << "the socket that stayed up is reused";
}

TEST_F(MeetingRecordRealtimeTest, APollTickWhileAReconnectRunsStartsNoOther)
{
    startRecording();
    cutNetwork();
    networkUsable = true;
    session->refuseHandshakes(0);
    session->setSilent(true);
    advance(3000ms);
    ASSERT_TRUE(waitUntil([&] { return gateway.requestsTo(u"/pellax-meeting/meeting"_s).size() == 2; }));
    advance(6000ms);
    EXPECT_EQ(gateway.requestsTo(u"/pellax-meeting/meeting"_s).size(), 2) << "the reconnect is still waiting";
    EXPECT_TRUE(page->realtimeOffline());
    session->setSilent(false);
    advance(8000ms);
    ASSERT_TRUE(waitUntil([&] {
        clock->advance(100ms);
        return !page->realtimeOffline();
    }));
    EXPECT_GE(gateway.requestsTo(u"/pellax-meeting/meeting"_s).size(), 3);
}

TEST_F(MeetingRecordRealtimeTest, TheServerAheadOfTheClientDropsTheOfflineAudioAndLeavesWithoutSaving)
{
    startRecording();
    const QString meetingId = *page->meetingId();
    ASSERT_TRUE(OfflineAudioBackfillStore::appendSegment(60160, meetingId, QByteArray(188 * 10240, '\1'), 0));
    cutNetwork();
    advance(2000ms);
    networkUsable = true;
    session->refuseHandshakes(0);
    session->setSilent(true);
    advance(3000ms);
    ASSERT_TRUE(waitUntil([&] { return session->isOpen(); }));
    session->setSilent(false);
    session->sendEvent(u"BACK_ERROR", {{u"code"_s, u"RESUME_CLIENT_BEHIND_SERVER"_s}, {u"message"_s, u"ahead"_s}});
    ASSERT_TRUE(waitUntil([&] { return events->exits.size() == 1; }));
    EXPECT_EQ(views->resumeBehindDialogs, QStringList {u"ahead"_s});
    EXPECT_EQ(events->exits[0].needSave, 0);
    EXPECT_TRUE(page->resumeBehindServer());
    EXPECT_FALSE(page->offlineGapOpen());
    EXPECT_TRUE(OfflineAudioBackfillStore::meetingFolder(meetingId, false).isEmpty());
    EXPECT_FALSE(desktop->isRunning());
    EXPECT_EQ(page->phase(), Phase::idle);
    advance(6000ms);
    EXPECT_EQ(gateway.requestsTo(u"/pellax-meeting/meeting"_s).size(), 2) << "no recovery after it";
}

TEST_F(MeetingRecordRealtimeTest, AGapThatCannotBeStoredLeavesTheRecordingRunningAndItsFileForTheNextStart)
{
    startRecording();
    const QString meetingId = *page->meetingId();
    cutNetwork();
    const QString folder = OfflineAudioBackfillStore::meetingFolder(meetingId);
    ASSERT_TRUE(QDir().mkpath(folder + u"/index.json/blocked"_s));
    advance(61s);
    ScopedLogCapture logs;
    restoreNetwork();
    EXPECT_TRUE(logs.contains(LogLevel::Warning, kOfflineAudioLogTag, u"persist failed"));
    EXPECT_EQ(page->phase(), Phase::recording);
    const qsizetype sentBefore = audioSent();
    advance(640ms, 20ms);
    ASSERT_TRUE(waitUntil([&] { return audioSent() > sentBefore; }));

    QDir(folder + u"/index.json"_s).removeRecursively();
    EXPECT_EQ(OfflineAudioBackfillStore::recoverInterruptedGaps(), 1);
    ASSERT_TRUE(OfflineAudioBackfillStore::load(meetingId));
    EXPECT_GE(OfflineAudioBackfillStore::load(meetingId)->segments[0].endTime, lossFrames * 320 + 60000);
}

} // namespace
} // namespace nolk::test
