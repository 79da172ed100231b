/*
 * Drives the meeting recording page from entry gate to window teardown against a scripted
 * recorder, a fake gateway and a fake clock, with no real window, microphone or server. A case
 * makes the page, starts its coroutines as tasks, moves the clock or sends server events, then
 * checks the phase, the requests the fake server received and the events the page emitted. The
 * views object stands in for the dialogs: a page coroutine stays suspended in it until the case
 * answers. Positions on the recording timeline are frame counts times 320 ms, and this one
 * conversion ties the recorder, the resume position and the stored gaps together. The derived
 * fixtures add helpers for live translation and for outages of the realtime channel. Cases must
 * put their fakes in the wanted state before the step that reads them, and must advance the clock
 * for anything that waits on time.
 */
#include "app/generated/l10n/l10n.h"
#include "app/network/reachability/connectivity_monitor.h"
#include "app/network/session/auth_session_store.h"
#include "app/services/audio/capture/audio_input_device_monitor.h"
#include "app/services/audio/capture/audio_recorder_service.h"
#include "app/services/audio/capture/desktop_audio_recorder.h"
#include "app/services/auth/auth_service.h"
#include "app/services/media/oss_multipart_upload.h"
#include "app/services/meeting/meeting_recording_compliance_store.h"
#include "app/services/meeting/offline/offline_audio_backfill_service.h"
#include "app/services/meeting/offline/offline_audio_backfill_store.h"
#include "app/services/meeting/recording/desktop_recording_power_guard.h"
#include "app/services/meeting/recording/meeting_disk_space_monitor.h"
#include "app/services/meeting/recording/meeting_local_storage_alert.h"
#include "app/services/meeting/recording/meeting_record_page_state.h"
#include "app/services/meeting/recording/meeting_speaker_rename_manager.h"
#include "app/services/meeting/translation/meeting_live_translation_controller.h"
#include "app/services/meeting/translation/meeting_translation_language_prefs.h"
#include "app/services/meeting/translation/meeting_translation_tab_filter.h"
#include "app/services/meeting/translation/realtime_interpret_controller.h"
#include "runtime/async/signal_latch.h"
#include "runtime/async/sleep.h"
#include "runtime/deploy/deployment_settings.h"
#include "runtime/prefs/preferences_store.h"
#include "tests/support/coro_wait.h"
#include "tests/support/fake_audio_recorder.h"
#include "tests/support/fake_clock.h"
#include "tests/support/fake_gateway/fake_gateway_backfill.h"
#include "tests/support/fake_gateway/fake_gateway_object_store.h"
#include "tests/support/fake_gateway/meeting/fake_gateway_meeting_session.h"
#include "tests/support/fake_gateway/settings/fake_gateway_points.h"
#include "tests/support/log_capture.h"
#include "tests/support/network/network_test_fixture.h"
#include "tests/support/nolk_test_process.h"
#include "tests/support/record_session_fixture.h"

#include <QtCore/QFile>
#include <QtCore/QPointer>
#include <QtCore/QSemaphore>
#include <QtCore/QUrlQuery>
#include <QtCore/QtEndian>
#include <QtTest/QSignalSpy>

#include <gtest/gtest.h>
#include <qcoro/qcorosignal.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace nolk::test {
namespace {

using Phase = MeetingRecordPhase;

const InputDevice &kBuiltIn = kRecordSessionBuiltIn;
const InputDevice &kHeadset = kRecordSessionHeadset;

// The record window's dialogs, answered as the test says. The stop, limit
// and confirmation dialogs stay open until the test answers them.
class ScriptedRecordViews final : public MeetingRecordPageViews {
public:
    // The dialog kinds that stay open and need an answer. The points, microphone, language and
    // resume-behind dialogs are not among them: they return a preset choice at once and only leave
    // a record of the call.
    enum class Kind { stop, limit, confirm };
    // One open dialog. It is held through a shared pointer by both the open list and the coroutine
    // waiting on it, so taking it off the list before firing the latch does not destroy what the
    // waiter is about to read.
    struct Open {
        Kind kind;
        MeetingRecordConfirmation confirmation;
        MeetingRecordDiscardAction onDiscard;
        SignalLatch closed;
        std::optional<int> answer; // the result's value; 1 confirms
    };

    MeetingPointsGateDialogResult pointsChoice = MeetingPointsGateDialogResult::openPlans;
    std::optional<InputDevice> micChoice;
    QList<MeetingPointsInsufficientVariant> pointsDialogs;
    int micDialogs = 0;
    // Dialogs open right now, oldest first. An entry leaves through answer, close, a successful
    // discardIn or dismissDialogs.
    QList<std::shared_ptr<Open>> open;
    // The history of opened dialogs, which closing does not shorten. Cases count it to prove that
    // a second dialog was not stacked or that a closed one was opened again.
    QList<Kind> shown;
    QList<MeetingRecordConfirmation> confirmations;
    int dismissals = 0;

    QCoro::Task<MeetingRecordStopDialogResult> showStopDialog(MeetingRecordDiscardAction onDiscard) override
    {
        const std::optional<int> answer = co_await wait(opened(Kind::stop, {}, std::move(onDiscard)));
        // A stop dialog that closes without an answer reads as cancelled. The page therefore
        // cannot tell from this result whether the user cancelled or a power stop dismissed the
        // dialog; it has to keep track of that itself.
        co_return answer ? MeetingRecordStopDialogResult(*answer) : MeetingRecordStopDialogResult::cancelled;
    }
    QCoro::Task<std::optional<MeetingRecordMaxDurationDialogResult>>
    showMaxDurationDialog(MeetingRecordDiscardAction onDiscard) override
    {
        const std::optional<int> answer = co_await wait(opened(Kind::limit, {}, std::move(onDiscard)));
        // Unlike the stop dialog, the limit dialog reports a close without an answer as an empty
        // result. The page can then leave the recording paused instead of taking the close for a
        // choice.
        if (!answer)
            co_return std::nullopt;
        co_return MeetingRecordMaxDurationDialogResult(*answer);
    }
    QCoro::Task<bool> showConfirmation(MeetingRecordConfirmation confirmation) override
    {
        confirmations.append(confirmation);
        const std::optional<int> answer = co_await wait(opened(Kind::confirm, confirmation, {}));
        // An empty answer compares unequal to 1, so a dismissed confirmation counts as declined,
        // just like an answer of 0.
        co_return answer == 1;
    }
    void dismissDialogs() override
    {
        ++dismissals;
        // The list is emptied before any latch fires. Firing can resume page code that opens
        // another dialog; that one lands in the fresh list and stays open instead of being closed
        // by this loop.
        const QList<std::shared_ptr<Open>> closing = std::exchange(open, {});
        for (const std::shared_ptr<Open> &dialog : closing)
            dialog->closed.fire();
    }

    bool isOpen(Kind kind) const { return find(kind) != nullptr; }
    qsizetype shownCount(Kind kind) const { return shown.count(kind); }
    QStringList confirmationMessages() const
    {
        QStringList messages;
        for (const MeetingRecordConfirmation &c : confirmations)
            messages.append(c.message);
        return messages;
    }
    // Closes the newest open dialog of `kind` with `answer`.
    bool answer(Kind kind, int answer)
    {
        const std::shared_ptr<Open> dialog = find(kind);
        if (!dialog)
            return false;
        // The order matters: the dialog leaves the list and gets its answer before the latch
        // fires, because the waiter reads the answer when it resumes and may look at the open list
        // straight away. Fired first, the latch could resume a waiter that sees no answer and
        // takes it for a dismissal.
        open.removeOne(dialog);
        dialog->answer = answer;
        dialog->closed.fire();
        return true;
    }
    // Closes the newest open dialog of `kind` without a result.
    bool close(Kind kind)
    {
        const std::shared_ptr<Open> dialog = find(kind);
        if (!dialog)
            return false;
        // The answer stays empty here, which is the difference from answer(): the stop dialog then
        // yields cancelled, the limit dialog nullopt and the confirmation false.
        open.removeOne(dialog);
        dialog->closed.fire();
        return true;
    }
    // The dialog's discard button, confirmed: runs its action and closes with
    // discard when that succeeded (the dialog stays otherwise).
    QCoro::Task<bool> discardIn(Kind kind)
    {
        const std::shared_ptr<Open> dialog = find(kind);
        if (!dialog)
            co_return false;
        QCoro::Task<bool> running = dialog->onDiscard();
        const bool ok = co_await std::move(running);
        // The dialog is looked up again after the await, since it may have been dismissed while
        // the discard was running. In that case its latch has already fired and its result must
        // not be changed. When the action reports failure the dialog stays open and can still be
        // answered, which the case with the missing acknowledgement uses.
        if (ok && open.contains(dialog)) {
            open.removeOne(dialog);
            dialog->answer = kind == Kind::stop ? int(MeetingRecordStopDialogResult::discard)
                                                : int(MeetingRecordMaxDurationDialogResult::discard);
            dialog->closed.fire();
        }
        co_return ok;
    }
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
    std::optional<QString> languageChoice;
    QStringList languageDialogs; // the target each one opened with
    QCoro::Task<std::optional<QString>> showTranslationLanguageDialog(QString currentTarget) override
    {
        languageDialogs.append(currentTarget);
        co_return languageChoice;
    }

    QCoro::Task<> showResumeBehindServerDialog(QString message) override
    {
        resumeBehindDialogs.append(message);
        co_return;
    }

private:
    // Registers the dialog before the caller suspends. QCoro tasks start running when they are
    // called, so a page call that reaches its dialog without waiting leaves isOpen() true on
    // return, and some cases assert that directly without waitUntil.
    std::shared_ptr<Open> opened(Kind kind, MeetingRecordConfirmation confirmation,
                                 MeetingRecordDiscardAction onDiscard)
    {
        auto dialog = std::make_shared<Open>();
        dialog->kind = kind;
        dialog->confirmation = std::move(confirmation);
        dialog->onDiscard = std::move(onDiscard);
        open.append(dialog);
        shown.append(kind);
        return dialog;
    }
    // Static, with the dialog passed by value, so the suspended frame owns what it needs and does
    // not depend on the views object or on the open list. The latch is checked first because
    // awaiting the signal catches the next emission only; a latch that fired earlier would leave
    // the wait hanging.
    static QCoro::Task<std::optional<int>> wait(std::shared_ptr<Open> dialog)
    {
        if (!dialog->closed.isFired())
            co_await qCoro(&dialog->closed, &SignalLatch::fired);
        co_return dialog->answer;
    }
    std::shared_ptr<Open> find(Kind kind) const
    {
        // Walks from the back so that the newest dialog of the kind wins when several are open.
        for (auto it = open.rbegin(); it != open.rend(); ++it) {
            if ((*it)->kind == kind)
                return *it;
        }
        return nullptr;
    }
};
using Dialog = ScriptedRecordViews::Kind;

// Gives a task without a result the value true. The cases see the end of a task by its optional
// getting a value, so a void task needs one. The task is taken by value and lives in this frame
// until it ends.
QCoro::Task<bool> finished(QCoro::Task<> task)
{
    co_await std::move(task);
    co_return true;
}

// Collects what the page asks of its host: toasts, exits and requests to come to the front. The
// lambdas capture this, so the object must stay at one address; the fixture keeps it behind a
// unique_ptr and makes a new one for each page.
struct RecordPageEvents {
    explicit RecordPageEvents(MeetingRecordPageState &page)
    {
        QObject::connect(&page, &MeetingRecordPageState::toastRequested, &context,
                         [this](const QString &text, bool isError) {
                             toasts.append({text, isError});
                         });
        QObject::connect(&page, &MeetingRecordPageState::exitRequested, &context,
                         [this](const MeetingRecordExitRequest &request) { exits.append(request); });
        QObject::connect(&page, &MeetingRecordPageState::bringToFrontRequested, &context, [this] { ++raises; });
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

    // The needSave value of each exit in order. Comparing the whole list checks both the values
    // and that the page did not ask to leave twice.
    QList<int> exitNeedSaves() const
    {
        QList<int> values;
        for (const MeetingRecordExitRequest &exit : exits)
            values.append(exit.needSave);
        return values;
    }

    // Context object of the connections. When it is destroyed Qt drops them, so a page that
    // outlives this collector cannot call into freed lists.
    QObject context;
    QList<std::pair<QString, bool>> toasts;
    QList<MeetingRecordExitRequest> exits;
    int raises = 0;
};

// The shared fixture of the page cases. It owns the page, the scripted views and the mutable
// inputs the page polls (device list, network flag), and keeps the running gate and stop flow as
// tasks so that a case can act while they are suspended.
class MeetingRecordPageStateTest : public RecordSessionFixture {
protected:
    void SetUp() override
    {
        advanceStep = 100ms;
        RecordSessionFixture::SetUp();
        session = meeting.get();
        objectStore = FakeObjectStore::install(gateway);
        backfill = FakeBackfillService::install(gateway);
        setOssObjectStoreOriginForTesting(objectStore->origin());
        views = std::make_shared<ScriptedRecordViews>();
    }
    void TearDown() override
    {
        // The collector goes before the page, so signals sent while the page is being destroyed
        // reach no one. The views live on, because coroutines suspended in a dialog still hold its
        // entry and are ended just below.
        events.reset();
        page.reset();
        // Dialogs left open end their waits; the session is gone for them.
        views->dismissDialogs();
        // Lets the coroutines released by the dismissal run to their end while the fakes they may
        // still touch exist; the base fixture is torn down last.
        settle();
        // The store's file work of this case ends in its own folders.
        OfflineAudioBackfillStore::waitForFileWork();
        RecordSessionFixture::TearDown();
    }

    // Builds a page on the fixture's fakes and replaces the previous one together with its event
    // collector. Settings the page takes when it is built, such as the auth service and the views,
    // must be in place before this call. A case that wants the old page gone before its fakes
    // change resets it first.
    MeetingRecordPageState &makePage()
    {
        // The lambda is no coroutine itself; it passes a pointer to a static one. The suspended
        // frame thus holds its own copy of the pointer and does not rely on the lambda's capture.
        // Since the pointer refers to the fixture's list, a later change to it is seen at the next
        // listing.
        const auto lister
            = [this]() -> QCoro::Task<Result<QList<InputDevice>, QString>> { return listDevices(&devices); };
        monitor = std::make_shared<AudioInputDeviceMonitor>(lister);
        // The sleep inhibitor gets a D-Bus connection by a name that nothing opened. Qt returns an
        // unconnected object for such a name, so the cases do not reach the bus of the machine
        // they run on. The network probe reads its flag anew at each call, which lets a case cut
        // and restore the network under a running page.
        page = std::make_unique<MeetingRecordPageState>(
            MeetingRecordPageArguments {.authService = auth},
            MeetingRecordPageDependencies {
                .recorder = &recorder,
                .inputDevices = monitor,
                .views = views,
                .sleepInhibitor = std::make_unique<DesktopSleepInhibitor>(QDBusConnection(u"no-bus"_s)),
                .networkProbe = [this] { return probe(&networkUsable); },
            });
        // Connected right after construction and before the gate runs, so exits and toasts from
        // the earliest steps are recorded too.
        events = std::make_unique<RecordPageEvents>(*page);
        return *page;
    }

    // Reads the list when it is called and copies it into the result. An empty list is a valid
    // answer and means that no microphone is left.
    static QCoro::Task<Result<QList<InputDevice>, QString>> listDevices(const QList<InputDevice> *list)
    {
        co_return *list;
    }
    static QCoro::Task<bool> probe(const bool *usable) { co_return *usable; }

    // The gate has run and both the session and the capture are up.
    void startRecording()
    {
        // Uses the page a case has already made, else makes one. A case that wants a second
        // recording must reset the page first, or the gate would run on the old page. An ASSERT
        // that fails in here returns from this helper only; the case itself goes on.
        MeetingRecordPageState &p = page ? *page : makePage();
        spawnGate(p);
        ASSERT_TRUE(waitUntil([&] { return p.phase() == Phase::recording; })) << phaseText();
    }
    // Starts the gate without waiting for it. The task replaces the one before, so gateDone()
    // speaks of the newest gate.
    void spawnGate(MeetingRecordPageState &p) { gate = startTask(runGate(&p)); }
    // The page pointer is not touched after the await. Cases destroy the page while the gate is
    // pending and still expect this task to end, so a line that uses the page after the await
    // would read freed memory.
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
        // Each check of the condition moves the clock by 20 ms, so the fake time that passes
        // depends on how many checks it takes. Use it to get a resume through its settle time, not
        // where a case asserts exact times.
        auto done = startTask(finished(std::move(task)));
        return waitUntil([&] {
            clock->advance(20ms);
            return done->has_value();
        });
    }
    bool gateDone() const { return gate && gate->has_value(); }
    std::string phaseText() const { return page ? meetingRecordPhaseName(page->phase()).toStdString() : "none"; }

    // Counts frames that arrived at the fake server, while the page's audioFramesSent() is the
    // client's own count. The two can differ for a moment, and after a silent loss the client
    // takes frames back from its count.
    qsizetype audioSent() const { return session->requestsOf(u"REQ_MEETING_AUDIO_DATA").size(); }
    // The needSave values of the stops the server received, oldest first. The record runs on
    // across reconnects and across several pages in one case, so a later part of a case compares
    // with a longer list or with a count taken before.
    QList<int> stopsSent() const
    {
        QList<int> needSaves;
        for (const QJsonObject &stop : session->requestsOf(u"REQ_MEETING_STOP"))
            needSaves.append(stop.value(u"needSave"_s).toInt());
        return needSaves;
    }
    // The stop control: the stop dialog opens (the recording pauses first).
    void openStopDialog()
    {
        // The flow stays suspended in the dialog until the case answers it, so it is kept in a
        // member and its end is checked through stopFlow. The page must exist.
        stopFlow = startTask(finished(page->confirmStop()));
        ASSERT_TRUE(waitUntil([&] { return views->isOpen(Dialog::stop); }));
    }
    // A save whose acknowledgement never comes, up to the failure prompt after its 8 s.
    std::shared_ptr<std::optional<bool>> saveUntilTheAckTimesOut()
    {
        // Acknowledgements stay held on return, so a retry goes unanswered too unless the case
        // releases them. The list comparison expects this to be the first stop of the case. Checks
        // here are EXPECTs because the helper returns a value, which ASSERT does not allow;
        // callers therefore check again that the prompt is open.
        session->holdAcks(true);
        auto saving = startTask(page->stopAndSave());
        EXPECT_TRUE(waitUntil([&] { return stopsSent() == QList {1}; }));
        // 100 ms past the 8 s limit, so the timeout has surely run.
        advance(8100ms);
        EXPECT_TRUE(waitUntil([&] { return views->isOpen(Dialog::confirm); }));
        return saving;
    }
    // Calls finalizeStop directly, for cases that need a stop without saving but without the stop
    // dialog around it.
    static QCoro::Task<bool> finalize(MeetingRecordPageState *p, int needSave)
    {
        co_return co_await p->finalizeStop(needSave);
    }
    static QCoro::Task<bool> teardown(MeetingRecordPageState *p)
    {
        co_await p->prepareWindowExitTeardown();
        co_return true;
    }
    // How long the teardown took on the fake clock; none past the host's 3 s.
    std::optional<std::chrono::milliseconds> timeTeardown()
    {
        // Measured on the fake clock, so the result does not depend on the speed of the machine.
        // Work that needs no clock at all yields zero.
        const std::chrono::milliseconds started = clock->monotonic();
        auto done = startTask(teardown(page.get()));
        // 300 rounds of 10 ms make the host's 3000 ms. Each round settles before it moves the
        // clock, so a teardown that is already able to finish is not charged for another step. One
        // that ends only with the last step yields 3000 ms, which the callers' strict comparison
        // with 3000 ms still rejects.
        for (int i = 0; i < 300 && !done->has_value(); ++i) {
            settle();
            if (!done->has_value())
                advance(10ms, 10ms);
        }
        if (!done->has_value())
            return std::nullopt;
        return clock->monotonic() - started;
    }

    // The gateway's meeting session, by the name this file's cases give it.
    FakeMeetingSession *session = nullptr;
    std::shared_ptr<FakeObjectStore> objectStore;
    std::shared_ptr<FakeBackfillService> backfill;
    // Read through a pointer by the network probe. Together with refused handshakes it decides
    // which kind of outage the page sees: a failing probe means offline, a working one with a
    // refusing server means that the service is unavailable.
    bool networkUsable = true;
    QList<InputDevice> devices {kBuiltIn, kHeadset};
    std::shared_ptr<AudioInputDeviceMonitor> monitor;
    std::shared_ptr<ScriptedRecordViews> views;
    std::unique_ptr<MeetingRecordPageState> page;
    std::unique_ptr<RecordPageEvents> events;
    // Shares its value with the running task: empty while the gate runs, set once it has ended,
    // however it ended.
    std::shared_ptr<std::optional<bool>> gate;
    std::shared_ptr<std::optional<bool>> stopFlow;
};

// A silent server holds the start between the opened socket and the meeting id, which makes that
// stage observable. Socket and capture are both up there, yet nothing counts as recorded. The id
// then ends the wait, the phase becomes recording and frames begin to flow.
TEST_F(MeetingRecordPageStateTest, StartsSocketAndCaptureTogetherAndSendsFramesOnlyOnceTheMeetingIdCame)
{
    session->setSilent(true);
    MeetingRecordPageState &p = makePage();
    spawnGate(p);
    // The second call ends before the first has got anywhere, and it returns at once instead of
    // waiting for the running gate. The single upgrade request checked below confirms that it
    // opened no socket of its own.
    auto second = startTask(finished(p.runEntryGateAndStart()));
    EXPECT_TRUE(second->has_value()) << "a second gate while the first runs does nothing";
    EXPECT_EQ(p.phase(), Phase::connecting);
    EXPECT_EQ(p.statusText(), S::current().meetingRecordCheckingPoints());
    EXPECT_TRUE(p.shouldBlockClose()) << "the gate is running";
    ASSERT_TRUE(waitUntil([&] { return session->isOpen() && desktop->isRunning(); }));

    const QList<RecordedRequest> upgrades = gateway.requestsTo(u"/pellax-meeting/meeting"_s);
    ASSERT_EQ(upgrades.size(), 1);
    EXPECT_FALSE(upgrades[0].target.contains("meetingId=")) << "a new meeting names none";
    // A second of capture is long enough for three whole 320 ms frames, so zero requests shows
    // that they were dropped and not just late.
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
    // The frame counter starts at zero when recording does, although the capture ran earlier.
    // Later positions depend on this: frame n begins at n * 320 ms, both in the resume query and
    // in stored gaps.
    EXPECT_EQ(recorder.emittedFrameCount(), 0) << "the timeline starts when recording does";
    EXPECT_TRUE(p.recordingStartedAtText());
    EXPECT_EQ(p.selectedInputDevice(), kBuiltIn);

    // 960 ms are 3 frames of 320 ms. The step of 20 ms is the length of one captured chunk, 16 of
    // which fill a frame, so the scripted recorder delivers its audio piece by piece.
    advance(960ms, 20ms);
    ASSERT_TRUE(waitUntil([&] { return audioSent() == 3; }));
    EXPECT_EQ(p.audioFramesSent(), 3);
    // The size is checked after decoding the Base64 text. 10240 bytes for 320 ms are 32 bytes per
    // millisecond, a ratio other cases use to compute the size of stored pieces.
    EXPECT_EQ(QByteArray::fromBase64(
                  session->requestsOf(u"REQ_MEETING_AUDIO_DATA")[0].value(u"audioData"_s).toString().toLatin1())
                  .size(),
              10240);

    EXPECT_EQ(test::waitFor(MeetingRecordingComplianceStore::hasConfirmed(u"u-1001"_s)), true)
        << "a started recording stores the user's consent";

    // A rerun from the host while recording only logs.
    p.rerunEntryGateFromHost(true);
    settle();
    EXPECT_EQ(gateway.requestsTo(u"/pellax-meeting/meeting"_s).size(), 1);
    EXPECT_EQ(gateway.requestsTo(FakePointsService::kPrecheckPath.toString()).size(), 1);
    EXPECT_EQ(p.phase(), Phase::recording);
}

// Brackets the five seconds from both sides: still visible after 4900 ms, gone after 5100 ms. The
// reminder runs on its own and needs no entry gate.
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

// The wait for the meeting id is bracketed at 9.9 s and 10.1 s. The gate task ends while the
// failure dialog is still open, so the dialog does not hold the gate, and the answer given later
// starts a new attempt. Both halves of the start have to be undone, since the capture and the
// socket were already running when the id failed to come.
TEST_F(MeetingRecordPageStateTest, ASilentServerEndsTheStartAfterTenSecondsAndStopsTheCapture)
{
    session->setSilent(true);
    MeetingRecordPageState &p = makePage();
    spawnGate(p);
    ASSERT_TRUE(waitUntil([&] { return session->isOpen() && desktop->isRunning(); }));
    advance(9900ms);
    EXPECT_EQ(p.phase(), Phase::connecting);
    EXPECT_TRUE(views->confirmations.isEmpty());
    advance(200ms);
    ASSERT_TRUE(waitUntil([&] { return gateDone(); }));
    EXPECT_EQ(views->confirmationMessages(), QStringList {S::current().meetingRecordServiceTimeout()});
    EXPECT_EQ(views->confirmations[0].title, S::current().meetingRecordStartFailed());
    EXPECT_TRUE(p.gateDialogOpen());
    EXPECT_EQ(p.phase(), Phase::idle);
    EXPECT_FALSE(desktop->isRunning()) << "the capture that started alongside stops again";
    EXPECT_EQ(recorder.state(), AudioRecorderState::idle);
    ASSERT_TRUE(waitUntil([&] { return !session->isOpen(); }));

    // A late meeting id changes nothing; the dialog's retry starts afresh.
    session->setSilent(false);
    ASSERT_TRUE(views->answer(Dialog::confirm, 1));
    ASSERT_TRUE(waitUntil([&] { return p.phase() == Phase::recording; }));
    EXPECT_FALSE(p.gateDialogOpen());
    EXPECT_TRUE(events->exits.isEmpty());
    EXPECT_EQ(p.meetingId(), u"meeting-live-1"_s);
}

// A refused handshake during the first start is final. The ten seconds afterwards would be ample
// for a reconnect poll, and the count of one refusal shows that none was left running.
TEST_F(MeetingRecordPageStateTest, AConnectFailureEndsTheFirstStartWithTheConnectFailedText)
{
    session->refuseHandshakes(503);
    MeetingRecordPageState &p = makePage();
    spawnGate(p);
    ASSERT_TRUE(waitUntil([&] { return gateDone(); }));
    EXPECT_EQ(views->confirmationMessages(), QStringList {S::current().meetingRecordConnectFailed()})
        << "whatever the kind of failure during the first start";
    EXPECT_EQ(p.phase(), Phase::idle);
    EXPECT_FALSE(desktop->isRunning());
    advance(10s);
    EXPECT_EQ(session->refusedCount(), 1) << "no reconnection after an aborted start";
}

// The mirror image of a failed connect: here the capture fails and the socket that opened beside
// it must be closed. Answering 0 takes the dialog's way out, which asks the host to leave with
// needSave 0, as nothing was recorded.
TEST_F(MeetingRecordPageStateTest, ARecorderThatCannotStartEndsTheStartWithTheAudioText)
{
    desktop->startFails = true;
    MeetingRecordPageState &p = makePage();
    spawnGate(p);
    ASSERT_TRUE(waitUntil([&] { return gateDone(); }));
    ASSERT_TRUE(waitUntil([&] { return views->isOpen(Dialog::confirm); }));
    EXPECT_EQ(views->confirmationMessages(), QStringList {S::current().meetingAudioStartFailedMessage()});
    EXPECT_EQ(p.phase(), Phase::idle);
    ASSERT_TRUE(waitUntil([&] { return !session->isOpen(); })) << "the socket opened alongside is closed";
    // Cancel leaves without saving.
    ASSERT_TRUE(views->answer(Dialog::confirm, 0));
    ASSERT_TRUE(waitUntil([&] { return events->exits.size() == 1; }));
    EXPECT_EQ(events->exitNeedSaves(), QList {0});
}

// Both refusals come before any socket is opened, hence the session count of zero. They differ in
// the phase they leave. A full disk returns to idle, while a denied permission stays in
// connecting, which keeps a rerun from the host from starting the gate again behind the panel.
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
        // Room is restored before the second round, else the disk check would refuse first and the
        // permission would not be reached. The old page is reset so that its panel does not carry
        // over.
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

// The account is set before the gate asks for its points. The choice in the dialog travels out
// through the exit request: openPlans sets openPaywall and leaves openRecordingPack unset. No
// session is opened for a refused account.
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

// The auth service is replaced before the page is made, because the page receives it as an
// argument. The preferences are cleared as well, so there is no stored user for the gate to fall
// back on, and it asks the host to leave without opening a socket.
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
}

// The server stays silent until the error goes out, so a meeting id cannot complete the start
// first. The server's text then shows twice, once in the failure dialog and once as an error
// toast.
TEST_F(MeetingRecordPageStateTest, ABackErrorDuringTheStartEndsItWithTheServersMessage)
{
    session->setSilent(true);
    MeetingRecordPageState &p = makePage();
    spawnGate(p);
    ASSERT_TRUE(waitUntil([&] { return session->isOpen(); }));
    session->setSilent(false);
    session->sendEvent(u"BACK_ERROR", {{u"code"_s, u"MEETING_LIMIT"_s}, {u"message"_s, u"Too many meetings"_s}});
    ASSERT_TRUE(waitUntil([&] { return gateDone(); }));
    EXPECT_EQ(views->confirmationMessages(), QStringList {u"Too many meetings"_s});
    EXPECT_EQ(events->errorToasts(), QStringList {u"Too many meetings"_s});
    EXPECT_EQ(p.phase(), Phase::idle);
}

// The two known service errors set a state that the page shows by itself and raise no toast. An
// unknown code toasts the server's message, or a general text when that message is empty. The
// toasts are cleared before each event, so every row is compared with its own output alone.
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

// The account decides the offer: a PRO account is shown the lack of credits, a FREE account the
// need for a subscription. The choice made there sets the matching flag of the exit request and
// not the other.
TEST_F(MeetingRecordPageStateTest, PointsRunningOutWhileRecordingStopsAndOffersWhatTheAccountCanBuy)
{
    const struct {
        const char *level;
        MeetingPointsInsufficientVariant offered;
        MeetingPointsGateDialogResult choice;
    } cases[] = {
        {"PRO", MeetingPointsInsufficientVariant::creditsInsufficient,
         MeetingPointsGateDialogResult::openRecordingPack},
        {"FREE", MeetingPointsInsufficientVariant::subscriptionRequired, MeetingPointsGateDialogResult::openPlans},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.level);
        page.reset();
        views = std::make_shared<ScriptedRecordViews>();
        views->pointsChoice = c.choice;
        // The account is put back to the fixture's default first, because the entry gate of this
        // round must pass; it loses its points only after the recording has started. Fresh views
        // keep the dialog records of the two rounds apart.
        points->setAccount(u"u-1001"_s, {});
        startRecording();
        points->setAccount(u"u-1001"_s,
                           {.allowed = false, .accountLevel = QString::fromLatin1(c.level), .availablePoints = 0});
        session->sendEvent(u"BACK_ERROR", {{u"code"_s, u"POINTS_NOT_ENOUGH"_s}, {u"message"_s, u"no points"_s}});
        ASSERT_TRUE(waitUntil([&] { return events->exits.size() == 1; }));
        EXPECT_EQ(views->pointsDialogs, QList {c.offered});
        EXPECT_EQ(events->exits[0].openPaywall, c.choice == MeetingPointsGateDialogResult::openPlans);
        EXPECT_EQ(events->exits[0].openRecordingPack, c.choice == MeetingPointsGateDialogResult::openRecordingPack);
        EXPECT_FALSE(desktop->isRunning());
        EXPECT_EQ(page->phase(), Phase::idle);
        ASSERT_TRUE(waitUntil([&] { return !session->isOpen(); }));
        // The server's record covers both rounds, so the empty list after the second also says
        // that neither round sent a stop.
        EXPECT_TRUE(session->requestsOf(u"REQ_MEETING_STOP").isEmpty()) << "the socket closes without a stop";
        EXPECT_TRUE(events->toasts.isEmpty());
    }
}

// Two ways back from a pause. With the socket still up, the resume travels over it and the session
// count stays at one. After a lost socket a new one is opened whose query names the meeting and
// the recorded length, so that the server can go on from there.
TEST_F(MeetingRecordPageStateTest, PauseAndResumeOnTheSameSessionAndAfterALostOneWithTheResumeContext)
{
    startRecording();
    MeetingRecordPageState &p = *page;
    test::waitFor(p.onPauseOrResume());
    EXPECT_EQ(p.phase(), Phase::paused);
    ASSERT_TRUE(waitUntil([&] { return session->requestsOf(u"REQ_MEETING_PAUSE").size() == 1; }));
    EXPECT_EQ(p.windowTitle(), S::current().translationPaused());

    // Driven with the clock, since resuming waits for a settle time before the capture runs again.
    // Pausing needs no such help.
    ASSERT_TRUE(drive(p.onPauseOrResume()));
    EXPECT_EQ(p.phase(), Phase::recording);
    ASSERT_TRUE(waitUntil([&] { return session->requestsOf(u"REQ_MEETING_RESUME").size() == 1; }));
    EXPECT_EQ(session->sessionCount(), 1) << "a ready session is reused";

    advance(640ms, 20ms);
    test::waitFor(p.pauseRecording());
    // Taken from the recorder and not computed from the 640 ms, because driving the resume has
    // already moved the clock by an amount the case does not fix.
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

// A resume first needs a session. When it cannot be reopened the page stays paused, says so in its
// status text and leaves the capture stopped, so no audio is recorded that the user believes is
// going out.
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
    // Both calls are made before either can finish. The second joins the reconnect in progress, so
    // both report success while the count of sessions grows by one.
    const int before = session->sessionCount();
    auto first = startTask(p.reconnectWsWithMeetingContext());
    auto second = startTask(p.reconnectWsWithMeetingContext());
    ASSERT_TRUE(waitUntil([&] { return first->has_value() && second->has_value(); }));
    EXPECT_TRUE(**first);
    EXPECT_TRUE(**second);
    EXPECT_EQ(session->sessionCount(), before + 1);
}

// The limit is brought about by emitting the recorder's signal with the six hours, so the clock
// need not run that long. While paused the signal has no effect; the check is made again when the
// user resumes, and that is where the dialog opens.
TEST_F(MeetingRecordPageStateTest, ResumingAtTheSixHourLimitAsksInsteadOfResuming)
{
    startRecording();
    MeetingRecordPageState &p = *page;
    test::waitFor(p.pauseRecording());
    // The recorder's clock reports the limit; the session asks how to end.
    Q_EMIT recorder.durationChanged(std::chrono::milliseconds(MeetingRecordPageState::kMaxSessionDurationMs));
    EXPECT_FALSE(p.maxDurationReached()) << "only a running recording reaches the limit";
    EXPECT_FALSE(views->isOpen(Dialog::limit));
    // A resume at the limit asks instead; each closed dialog opens again.
    auto resuming = startTask(resume(&p));
    ASSERT_TRUE(views->isOpen(Dialog::limit));
    EXPECT_TRUE(p.maxDurationReached());
    // Ending from here saves the recording, so the suspended resume must finish without sending a
    // resume request, and the limit dialog must not come up a second time.
    ASSERT_TRUE(views->answer(Dialog::limit, int(MeetingRecordMaxDurationDialogResult::endAndTranscribe)));
    ASSERT_TRUE(waitUntil([&] { return resuming->has_value(); }));
    EXPECT_EQ(p.phase(), Phase::idle) << "end and transcribe saved";
    EXPECT_TRUE(session->requestsOf(u"REQ_MEETING_RESUME").isEmpty());
    EXPECT_EQ(views->shownCount(Dialog::limit), 1);
}

// A mark carries the recorder's position at the tap, 4200 ms here, and stays pending until the
// server answers. The segment sent first gives the transcript a row for the mark to follow.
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
    // 600 + 4300 + 200 ms make 5.1 s since the tap that was sent, just past the limit of 5 s.
    advance(200ms);
    EXPECT_FALSE(p.markPending());
    EXPECT_EQ(events->errorToasts(), QStringList {S::current().meetingMarkFailed()});
    session->releaseAcks();
    settle();
    EXPECT_EQ(events->errorToasts().size(), 1);

    // Only while recording.
    test::waitFor(p.pauseRecording());
    // Two seconds rule out the spacing as the reason, so the refused tap can only be due to the
    // pause.
    clock->advance(2000ms);
    p.onMarkTap();
    EXPECT_FALSE(p.markPending());
}

// Follows a rename through the three answers it can get: accepted, not stored yet, and none. The
// transcript takes the new name on success only, so after the timeout the last row still carries
// the name confirmed before.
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
    // One real speaker and ten added ones make eleven, cut to eight. The entry with the
    // placeholder name does not use up a place, and the first real speaker stays at the front.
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
    // The second attempt comes from the manager's own wait and not from a new call. By now the
    // requests are Bob, Cy and Cy again; the name typed while it was busy added none, so Eve below
    // is the fourth.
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

// The tab is chosen before the meeting id exists. The wish is kept and sent once the id arrives,
// since a request without a meeting could not be assigned to one. Leaving the tab sends the
// opposite switch.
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

    // The code comes before the message: the exhausted free quota has a text of its own whatever
    // the server says. Other codes show the server's message, and an empty message falls back to a
    // general text.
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

// The microphone's own cases are in meeting_record_microphone_test.cpp; here
// what the session does with them.
TEST_F(MeetingRecordPageStateTest, LosingEveryMicrophonePausesUnderTheAudioPanel)
{
    startRecording();
    MeetingRecordPageState &p = *page;
    // The lister reads this list through a pointer, so emptying it is enough: the monitor finds no
    // device at its next poll, one interval later. With nothing left to switch to, the page pauses
    // and shows the audio panel instead of recording silence.
    devices = {};
    advance(AudioInputDeviceMonitor::kInterval);
    ASSERT_TRUE(waitUntil([&] { return p.blockingKind().has_value(); }));
    EXPECT_EQ(p.blockingKind(), MeetingRecordBlockingKind::audioStartFailed);
    EXPECT_EQ(p.phase(), Phase::paused);
    EXPECT_FALSE(p.selectedInputDevice());
}

// The health report is set before the start because the page learns of the missing microphone from
// the starting capture. The flag must survive two seconds of running and a pause with resume, as
// the reported state is still the same. A missing microphone is also not to be mistaken for a
// quiet one, hence the check on the low volume warning.
TEST_F(MeetingRecordPageStateTest, AMicrophoneMissingAtTheStartStaysFlaggedThroughAPauseAndResume)
{
    const DesktopCaptureHealth noMic {
        {{DesktopCaptureTrack::microphone, DesktopCaptureGapReason::micStartFailed, u"all candidates failed"_s}}};
    desktop->reported = noMic;
    startRecording();
    MeetingRecordPageState &p = *page;
    EXPECT_TRUE(p.micUnavailable()) << "the dual capture records the computer's audio alone";
    advance(2000ms);
    EXPECT_TRUE(p.micUnavailable());
    EXPECT_FALSE(p.lowVolumeActive());

    test::waitFor(p.pauseRecording());
    auto resumed = startTask(resume(&p));
    ASSERT_TRUE(waitUntil([&] {
        clock->advance(20ms);
        return resumed->has_value();
    }));
    EXPECT_EQ(p.phase(), Phase::recording);
    EXPECT_TRUE(p.micUnavailable());
}

// Destroying the session mid-flight: nothing touches it afterwards.
TEST_F(MeetingRecordPageStateTest, ASessionDestroyedWhileAConnectIsPendingIsLeftAlone)
{
    MeetingRecordPageState &p = makePage();
    spawnGate(p);
    ASSERT_TRUE(waitUntil([&] { return p.wsClient().state() == MeetingWsConnectionState::connecting; }));
    // Destroyed in the middle of the handshake. The 12 s that follow exceed the 10 s a start waits
    // for its meeting id, so a timer left behind would fire in this window.
    page.reset();
    settle();
    advance(12s);
    settle();
    ASSERT_TRUE(waitUntil([&] { return gateDone(); }));
    ASSERT_TRUE(waitUntil([&] { return !desktop->isRunning() && recorder.state() == AudioRecorderState::idle; }));
}

// Here the page goes while it waits for the meeting id. The gate task must end without the clock
// moving, so the wait is cancelled and not left to its timeout. The id sent afterwards finds no
// one, and the timer count proves that the wait was cleaned up.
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

// The same rule for a reconnect that a resume has started: the silent server holds it open until
// the page is gone, and the resume task still has to end.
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

// Stop, save and leave --------------------------------------------------------------

TEST_F(MeetingRecordPageStateTest, CancellingTheStopDialogResumesOnlyARunningRecording)
{
    startRecording();
    MeetingRecordPageState &p = *page;
    openStopDialog();
    EXPECT_EQ(p.phase(), Phase::paused) << "paused while the dialog asks";
    EXPECT_TRUE(p.stopPromptOpen());
    EXPECT_TRUE(p.shouldBlockClose());
    p.handleBack();
    test::waitFor(p.confirmStop());
    EXPECT_EQ(views->shownCount(Dialog::stop), 1) << "a close or a second stop while it shows does nothing";
    ASSERT_TRUE(views->answer(Dialog::stop, int(MeetingRecordStopDialogResult::cancelled)));
    // This cancel resumes the capture, which settles on the clock. The second cancel below has
    // nothing to resume and needs no clock.
    ASSERT_TRUE(waitUntil([&] {
        clock->advance(20ms);
        return stopFlow->has_value();
    }));
    EXPECT_EQ(p.phase(), Phase::recording);
    EXPECT_FALSE(p.stopPromptOpen());

    test::waitFor(p.pauseRecording());
    openStopDialog();
    ASSERT_TRUE(views->answer(Dialog::stop, int(MeetingRecordStopDialogResult::cancelled)));
    ASSERT_TRUE(waitUntil([&] { return stopFlow->has_value(); }));
    EXPECT_EQ(p.phase(), Phase::paused) << "paused before, paused after";
    EXPECT_TRUE(stopsSent().isEmpty());
    EXPECT_EQ(session->requestsOf(u"REQ_MEETING_RESUME").size(), 1);
}

// Follows a normal end step by step. The capture stops, the streaming text is settled, the stop
// goes out, and with its acknowledgement the page turns from finalizing to handoff. The save is
// done at that point, and the exit that a later close requests carries the needSave value kept
// from it.
TEST_F(MeetingRecordPageStateTest, EndAndTranscribeSavesHandsOffAndTheCloseReportsTheSave)
{
    ScopedLogCapture log;
    startRecording();
    MeetingRecordPageState &p = *page;
    session->sendEvent(u"BACK_MEETING_ASR_TEXT",
                       {{u"segmentId"_s, u"s-1"_s}, {u"fixedText"_s, u"one"_s}, {u"tmpText"_s, u" two"_s}});
    ASSERT_TRUE(waitUntil([&] { return p.transcriptModel().segments().size() == 1; }));
    // A piece of an earlier outage waits for its upload, which the backfill refuses.
    ASSERT_TRUE(OfflineAudioBackfillStore::appendSegment(60160, u"meeting-live-1"_s, QByteArray(188 * 10240, '\1'), 0));
    // The upload after the stop is made to fail on purpose. It must neither turn the save into a
    // failure nor delete the stored piece, which is checked after the handoff.
    backfill->refuseWithStatus(503);
    advance(960ms, 20ms);

    // Held so that the state between the stop and its acknowledgement can be looked at; without it
    // the page could reach the handoff before the checks run.
    session->holdAcks(true);
    openStopDialog();
    ASSERT_TRUE(views->answer(Dialog::stop, int(MeetingRecordStopDialogResult::endAndTranscribe)));
    ASSERT_TRUE(waitUntil([&] { return stopsSent() == QList {1}; }));
    EXPECT_TRUE(p.finalizing());
    EXPECT_EQ(p.blockingKind(), MeetingRecordBlockingKind::finalizing);
    EXPECT_FALSE(desktop->isRunning()) << "the capture stops before the stop goes out";
    EXPECT_EQ(p.transcriptModel().segments().at(0)->fixedText, u"one two"_s) << "the streaming tail is kept";
    p.handleBack();
    settle();
    EXPECT_TRUE(events->exits.isEmpty()) << "a close while finalizing is ignored";

    session->releaseAcks();
    ASSERT_TRUE(waitUntil([&] { return stopFlow->has_value(); }));
    EXPECT_EQ(p.phase(), Phase::idle);
    EXPECT_EQ(p.blockingKind(), MeetingRecordBlockingKind::handoff);
    EXPECT_FALSE(p.finalizing());
    EXPECT_EQ(p.pendingFinalizeNeedSave(), 1);
    EXPECT_FALSE(p.blockingPanelMessage()) << "no sleep reason without a power stop";
    ASSERT_TRUE(OfflineAudioBackfillStore::load(u"meeting-live-1"_s));
    EXPECT_EQ(OfflineAudioBackfillStore::load(u"meeting-live-1"_s)->segments.size(), 1) << "kept for a later upload";
    ASSERT_TRUE(waitUntil([&] { return !session->isOpen(); }));
    // Read after the capture has stopped, so it is the final count. The log line is built from it
    // to check that the reported audio timeline is the number of frames times 320 ms, separate
    // from the elapsed time shown to the user.
    const qint64 frames = recorder.emittedFrameCount();
    EXPECT_TRUE(log.contains(LogLevel::Info, u"MEETING",
                             QString(u"finalize stop totalDurationMs="_s + QString::number(p.elapsedMs())
                                     + u" audioTimelineMs="_s + QString::number(frames * 320)
                                     + u" needSave=1 meetingId=meeting-live-1"_s)));
    EXPECT_TRUE(log.contains(LogLevel::Info, u"MEETING", u"stop sent needSave=1, waiting for ack..."_s));
    EXPECT_TRUE(log.contains(LogLevel::Info, u"MEETING][BACKFILL",
                             u"post-stop flush failed, keep local pending meetingId=meeting-live-1"_s))
        << "a failed upload keeps the pieces; the save still counts";
    EXPECT_EQ(events->raises, 0);

    p.handleBack();
    EXPECT_EQ(events->exitNeedSaves(), QList {1});
    test::waitFor(p.onBlockingPrimary());
    EXPECT_EQ(events->exitNeedSaves(), (QList {1, 1})) << "the panel's button leaves the same way";
}

// A save request from outside gives way to an open stop dialog, whose answer decides alone. After
// the cancel the same request saves, and a third one finds the page idle and sends nothing.
TEST_F(MeetingRecordPageStateTest, TheMainWindowsSaveRequestSavesUnlessTheStopDialogAsks)
{
    startRecording();
    MeetingRecordPageState &p = *page;
    openStopDialog();
    p.saveFromMeetingEnd();
    settle();
    EXPECT_TRUE(stopsSent().isEmpty()) << "the dialog's answer decides";
    ASSERT_TRUE(views->answer(Dialog::stop, int(MeetingRecordStopDialogResult::cancelled)));
    ASSERT_TRUE(waitUntil([&] {
        clock->advance(20ms);
        return stopFlow->has_value();
    }));
    p.saveFromMeetingEnd();
    ASSERT_TRUE(waitUntil([&] { return p.blockingKind() == MeetingRecordBlockingKind::handoff; }));
    EXPECT_EQ(stopsSent(), QList {1});
    p.saveFromMeetingEnd();
    settle();
    EXPECT_EQ(stopsSent(), QList {1}) << "nothing more to save once idle";
}

TEST_F(MeetingRecordPageStateTest, DiscardInTheStopDialogDropsTheMeetingAndLeavesWithoutSaving)
{
    startRecording();
    MeetingRecordPageState &p = *page;
    // 188 frames of 10240 bytes last 188 * 320 = 60160 ms, so the length in bytes and the time
    // given agree. The piece is there to show that a discard removes it.
    ASSERT_TRUE(OfflineAudioBackfillStore::appendSegment(60160, u"meeting-live-1"_s, QByteArray(188 * 10240, '\1'), 0));
    openStopDialog();
    auto discarding = startTask(views->discardIn(Dialog::stop));
    ASSERT_TRUE(waitUntil([&] { return discarding->has_value(); }));
    EXPECT_TRUE(**discarding);
    EXPECT_EQ(stopsSent(), QList {0});
    // The deletion is queued as file work, so the queue has to be drained before the folder is
    // looked up.
    OfflineAudioBackfillStore::waitForFileWork();
    EXPECT_TRUE(OfflineAudioBackfillStore::meetingFolder(u"meeting-live-1"_s, false).isEmpty())
        << "the meeting's offline audio is deleted";
    ASSERT_TRUE(waitUntil([&] { return stopFlow->has_value(); }));
    // Two parties could ask to leave: the discard action, and the stop flow when the dialog
    // returns discard. One entry in the list shows that only one of them does.
    EXPECT_EQ(events->exitNeedSaves(), QList {0}) << "once, by the dialog's discard";
    EXPECT_NE(p.blockingKind(), MeetingRecordBlockingKind::finalizing) << "a discard shows no saving panel";
    EXPECT_TRUE(p.finalizing()) << "until the window closes";
}

// The discard runs inside the stop dialog, so its failure prompt opens on top of it. Declining the
// retry leaves the page, yet the action reports false and the dialog below remains. Its answer
// must then have no effect, or a meeting that was discarded would be saved after all.
TEST_F(MeetingRecordPageStateTest, ADiscardWithoutAnAckPromptsAboveTheDialogAndLaterLeaves)
{
    startRecording();
    MeetingRecordPageState &p = *page;
    session->holdAcks(true);
    openStopDialog();
    auto discarding = startTask(views->discardIn(Dialog::stop));
    ASSERT_TRUE(waitUntil([&] { return stopsSent() == QList {0}; }));
    // 7.9 s without a prompt and 8.1 s with one enclose the 8 s limit. The count starts when the
    // stop has reached the server.
    advance(7900ms);
    EXPECT_FALSE(views->isOpen(Dialog::confirm));
    advance(200ms);
    ASSERT_TRUE(waitUntil([&] { return views->isOpen(Dialog::confirm); }));
    EXPECT_TRUE(views->isOpen(Dialog::stop)) << "the prompt opens above the stop dialog";
    EXPECT_EQ(views->confirmations.last().title, S::current().meetingFinalizeFailedTitle());
    EXPECT_EQ(views->confirmations.last().cancelLabel, S::current().meetingFinalizeFailedLater());
    EXPECT_EQ(p.phase(), Phase::idle);
    EXPECT_FALSE(p.finalizing());

    ASSERT_TRUE(views->answer(Dialog::confirm, 0));
    ASSERT_TRUE(waitUntil([&] { return discarding->has_value(); }));
    EXPECT_FALSE(**discarding) << "the stop dialog stays";
    EXPECT_EQ(events->exitNeedSaves(), QList {0});
    // The dialog's own answer comes afterwards: it is ignored once.
    ASSERT_TRUE(views->answer(Dialog::stop, int(MeetingRecordStopDialogResult::endAndTranscribe)));
    ASSERT_TRUE(waitUntil([&] { return stopFlow->has_value(); }));
    EXPECT_EQ(stopsSent(), QList {0});
    EXPECT_EQ(events->exits.size(), 1);
}

// Compares two kinds of failure. After a timeout the socket is still usable and stays open for the
// retry; after an error answer it is closed. In both the phase is already idle, so a retry must
// not depend on the recording phase. Choosing later leaves with the needSave the stop asked for,
// which is 1, though the save did not go through.
TEST_F(MeetingRecordPageStateTest, AFailedSaveCanBeRetriedFromIdleOrLeftForLater)
{
    ScopedLogCapture log;
    startRecording();
    MeetingRecordPageState &p = *page;
    auto saving = saveUntilTheAckTimesOut();
    ASSERT_TRUE(views->isOpen(Dialog::confirm));
    EXPECT_TRUE(
        log.contains(LogLevel::Info, u"MEETING", u"stop ack timeout needSave=1 wsState=connected canSend=true"_s));
    EXPECT_EQ(p.phase(), Phase::idle);
    EXPECT_FALSE(p.blockingKind());
    EXPECT_TRUE(session->isOpen()) << "a socket still ready stays open";

    // Retry: the stop goes out again although the phase is idle.
    session->releaseAcks(); // the late ack belongs to no finalize
    settle();
    // The release above let out the old acknowledgement and ended the holding, so this retry is
    // answered. It has to send a stop of its own, since the late answer came while nothing was
    // waiting for it.
    ASSERT_TRUE(views->answer(Dialog::confirm, 1));
    ASSERT_TRUE(waitUntil([&] { return saving->has_value(); }));
    EXPECT_TRUE(**saving);
    EXPECT_EQ(stopsSent(), (QList {1, 1}));
    EXPECT_EQ(p.blockingKind(), MeetingRecordBlockingKind::handoff);

    // A second recording's save that the server refuses, then "later".
    page.reset();
    views->dismissDialogs();
    startRecording();
    MeetingRecordPageState &q = *page;
    session->holdAcks(true);
    auto refused = startTask(q.stopAndSave());
    ASSERT_TRUE(waitUntil([&] { return stopsSent().size() == 3; }));
    session->sendEvent(u"BACK_MEETING_STOP_ACK", {{u"status"_s, u"error"_s}, {u"message"_s, u"Disk on fire"_s}});
    ASSERT_TRUE(waitUntil([&] { return views->isOpen(Dialog::confirm); }));
    EXPECT_TRUE(log.contains(LogLevel::Info, u"MEETING", u"stop failed needSave=1: Disk on fire"_s));
    EXPECT_TRUE(log.contains(LogLevel::Info, u"Analytics", u"recording_ended failed: stop_ack_timeout"_s));
    EXPECT_TRUE(log.contains(LogLevel::Info, u"Analytics", u"recording_ended failed: Disk on fire"_s));
    ASSERT_TRUE(waitUntil([&] { return !session->isOpen(); })) << "closed after any other failure";
    ASSERT_TRUE(views->answer(Dialog::confirm, 0));
    ASSERT_TRUE(waitUntil([&] { return refused->has_value(); }));
    EXPECT_FALSE(**refused);
    EXPECT_EQ(events->exitNeedSaves(), QList {1}) << "leaves with the save it asked for";
    EXPECT_FALSE(q.pendingFinalizeNeedSave());
}

// The acknowledgements stay held through the retry, so the error is the only thing that can end
// it. The clock does not move after the retry either, which excludes the timeout; the log confirms
// this with a single timeout line, from the first attempt.
TEST_F(MeetingRecordPageStateTest, ABackErrorDuringARetriedStopFailsItAtOnce)
{
    ScopedLogCapture log;
    startRecording();
    MeetingRecordPageState &p = *page;
    auto saving = saveUntilTheAckTimesOut();
    ASSERT_TRUE(views->isOpen(Dialog::confirm));
    ASSERT_EQ(p.phase(), Phase::idle);
    ASSERT_TRUE(views->answer(Dialog::confirm, 1));
    ASSERT_TRUE(waitUntil([&] { return stopsSent() == (QList {1, 1}); }));

    // No time passes: the retry ends on the error, not after its 8 s.
    session->sendEvent(u"BACK_ERROR", {{u"code"_s, u"STOP_FAILED"_s}, {u"message"_s, u"Cannot stop now"_s}});
    ASSERT_TRUE(waitUntil([&] { return views->isOpen(Dialog::confirm); }));
    EXPECT_TRUE(log.contains(LogLevel::Info, u"MEETING", u"stop failed needSave=1: Cannot stop now"_s));
    EXPECT_TRUE(log.contains(LogLevel::Info, u"Analytics", u"recording_ended failed: Cannot stop now"_s));
    EXPECT_EQ(log.lines().filter(u"stop_ack_timeout"_s).size(), 1) << "only the first stop timed out";
    EXPECT_TRUE(events->errorToasts().contains(u"Cannot stop now"_s));
    ASSERT_TRUE(views->answer(Dialog::confirm, 0));
    ASSERT_TRUE(waitUntil([&] { return saving->has_value(); }));
    EXPECT_FALSE(**saving);
    EXPECT_EQ(events->exitNeedSaves(), QList {1});
}

// A resume is suspended in its settle time when the save comes, and the save finishes first. Once
// the resume continues it restarts the capture, notices that the recording is over and must stop
// it again without telling the server. Otherwise the microphone would stay in use after the
// recording had been handed off.
TEST_F(MeetingRecordPageStateTest, AStopThatOvertakesAResumeStopsTheCaptureTheResumeRestarted)
{
    startRecording();
    MeetingRecordPageState &p = *page;
    ASSERT_TRUE(test::waitFor(p.pauseRecording()));
    ASSERT_EQ(p.phase(), Phase::paused);
    ASSERT_FALSE(desktop->isRunning());
    // The resume restarts the capture after a settle on the clock; the save overtakes it and ends.
    auto resuming = startTask(resume(&p));
    settle();
    ASSERT_FALSE(resuming->has_value());
    p.saveFromMeetingEnd();
    ASSERT_TRUE(waitUntil([&] { return p.blockingKind() == MeetingRecordBlockingKind::handoff; }));
    // Up to 10 s of fake time in steps of 100 ms, so a resume that never ends fails the assertion
    // below instead of blocking the run.
    for (int i = 0; i < 100 && !resuming->has_value(); ++i)
        advance(100ms, 20ms);
    ASSERT_TRUE(resuming->has_value());
    EXPECT_FALSE(desktop->isRunning()) << "the saved recording leaves no capture running";
    EXPECT_EQ(p.phase(), Phase::idle);
    EXPECT_TRUE(session->requestsOf(u"REQ_MEETING_RESUME").isEmpty());
    EXPECT_EQ(p.voiceLevels(), QList<int>(MeetingRecordPageState::kVoiceLevelCount, 0));
}

// The recorder service bounds its own stop below the session's 2 s.
TEST_F(MeetingRecordPageStateTest, ARecorderThatDoesNotStopDoesNotHoldUpTheStop)
{
    startRecording();
    MeetingRecordPageState &p = *page;
    // The local stop does not return until its latch is fired. The save has to go on after
    // kLocalRecorderStopLimit and still send its stop and get its acknowledgement.
    desktop->stopHangs = true;
    auto saving = startTask(p.stopAndSave());
    advance(MeetingRecordPageState::kLocalRecorderStopLimit + 100ms);
    ASSERT_TRUE(waitUntil([&] { return saving->has_value(); }));
    EXPECT_TRUE(**saving);
    EXPECT_EQ(stopsSent(), QList {1});
    EXPECT_EQ(p.blockingKind(), MeetingRecordBlockingKind::handoff);
    // Lets the hanging stop finish within the case, so that its coroutine does not reach into the
    // teardown.
    desktop->stopRelease.fire();
    settle();
}

// A pause waits for the capture to stop, and a stop begins in that time. When the pause continues
// it must find the stop in charge: it sets no paused phase and sends no pause request, which would
// reach the server for a meeting that is being closed.
TEST_F(MeetingRecordPageStateTest, APauseThatEndsAfterAStopBeganChangesNothing)
{
    const struct {
        const char *name;
        std::function<void(MeetingRecordPageState &)> beginStop;
    } stops[] = {
        {"a power stop", [](MeetingRecordPageState &p) { p.powerGuard().handleSystemEvent(u"sleep"_s); }},
        {"the main window's save", [](MeetingRecordPageState &p) { p.saveFromMeetingEnd(); }},
    };
    for (const auto &stop : stops) {
        SCOPED_TRACE(stop.name);
        page.reset();
        // Each round needs a new recorder. The last one still has stopHangs set and its release
        // latch has fired, so its stop would no longer hang and the pause would end before the
        // stop began.
        desktop = std::make_shared<ScriptedDesktopRecorder>();
        startRecording();
        MeetingRecordPageState &p = *page;
        const qsizetype stopsBefore = stopsSent().size();
        // The capture's stop under the pause hangs until the stop has begun.
        desktop->stopHangs = true;
        session->holdAcks(true);
        auto pausing = startTask(finished(p.onPauseOrResume()));
        settle();
        ASSERT_FALSE(pausing->has_value());
        stop.beginStop(p);
        ASSERT_TRUE(p.finalizing());
        desktop->stopRelease.fire();
        ASSERT_TRUE(waitUntil([&] { return pausing->has_value(); }));
        ASSERT_TRUE(waitUntil([&] { return stopsSent().size() == stopsBefore + 1; }));
        EXPECT_NE(p.phase(), Phase::paused);
        EXPECT_TRUE(session->requestsOf(u"REQ_MEETING_PAUSE").isEmpty()) << "no pause sent after the stop";
        session->holdAcks(false);
        session->releaseAcks();
        ASSERT_TRUE(waitUntil([&] { return p.blockingKind() == MeetingRecordBlockingKind::handoff; }));
        EXPECT_EQ(stopsSent().last(), 1);
    }
}

// The sleep event closes the stop dialog and saves by itself. When that save times out the user
// gets the usual prompt, and a further sleep event must leave the prompt alone, because the
// recording has already ended. The reason for the stop is kept across the retry and appears on the
// handoff panel.
TEST_F(MeetingRecordPageStateTest, APowerStopThatGetsNoAckOffersTheRetry)
{
    startRecording();
    MeetingRecordPageState &p = *page;
    session->holdAcks(true);
    openStopDialog();
    p.powerGuard().handleSystemEvent(u"sleep"_s);
    ASSERT_TRUE(waitUntil([&] { return stopsSent() == QList {1}; }));
    advance(8100ms);
    ASSERT_TRUE(waitUntil([&] { return views->isOpen(Dialog::confirm); }));
    EXPECT_FALSE(views->isOpen(Dialog::stop));
    p.powerGuard().handleSystemEvent(u"sleep"_s);
    settle();
    EXPECT_TRUE(views->isOpen(Dialog::confirm)) << "nothing runs any more for a power event to stop";
    session->holdAcks(false);
    ASSERT_TRUE(views->answer(Dialog::confirm, 1));
    ASSERT_TRUE(waitUntil([&] { return p.blockingKind() == MeetingRecordBlockingKind::handoff; }));
    EXPECT_EQ(stopsSent(), (QList {1, 1}));
    EXPECT_EQ(p.blockingPanelMessage(), S::current().meetingHandoffSleepReason());
    EXPECT_TRUE(events->exits.isEmpty());
}

// A stop needs a session to travel on. The first part loses the socket and lets the stop reopen
// it, with the meeting id in the second upgrade so that the right meeting is ended. The second
// part refuses the reconnect: the stop is then not sent at all and the failure prompt appears.
TEST_F(MeetingRecordPageStateTest, AStopReopensALostSessionForTheMeetingOrFailsWithoutSending)
{
    startRecording();
    MeetingRecordPageState &p = *page;
    test::waitFor(p.pauseRecording());
    session->dropConnection();
    ASSERT_TRUE(waitUntil([&] { return p.wsClient().state() != MeetingWsConnectionState::connected; }));
    auto saving = startTask(p.stopAndSave());
    ASSERT_TRUE(waitUntil([&] { return saving->has_value(); }));
    EXPECT_TRUE(**saving);
    const QList<RecordedRequest> upgrades = gateway.requestsTo(u"/pellax-meeting/meeting"_s);
    ASSERT_EQ(upgrades.size(), 2);
    EXPECT_EQ(QUrlQuery(QUrl(QString::fromUtf8(upgrades[1].target)).query()).queryItemValue(u"meetingId"_s),
              u"meeting-live-1"_s);
    EXPECT_EQ(stopsSent(), QList {1});

    page.reset();
    startRecording();
    MeetingRecordPageState &q = *page;
    session->refuseHandshakes(503);
    session->dropConnection();
    ASSERT_TRUE(waitUntil([&] { return q.wsClient().state() != MeetingWsConnectionState::connected; }));
    // This task is left suspended in its prompt; dismissing the dialogs in TearDown ends it.
    auto failing = startTask(finalize(&q, 0));
    ASSERT_TRUE(waitUntil([&] { return views->isOpen(Dialog::confirm); }));
    EXPECT_EQ(stopsSent(), QList {1}) << "no stop without a session";
    EXPECT_EQ(q.phase(), Phase::idle);
}

// One millisecond below the limit nothing happens. The two signals at and above it arrive back to
// back and must open one dialog. The logged 21600000 ms are 6 * 60 * 60 * 1000.
TEST_F(MeetingRecordPageStateTest, AtSixHoursTheRecordingPausesAndTheLimitDialogOpensOnce)
{
    ScopedLogCapture log;
    startRecording();
    MeetingRecordPageState &p = *page;
    const auto limit = std::chrono::milliseconds(MeetingRecordPageState::kMaxSessionDurationMs);
    Q_EMIT recorder.durationChanged(limit - 1ms);
    settle();
    EXPECT_FALSE(p.maxDurationReached());
    Q_EMIT recorder.durationChanged(limit);
    Q_EMIT recorder.durationChanged(limit + 320ms);
    ASSERT_TRUE(waitUntil([&] { return views->isOpen(Dialog::limit); }));
    EXPECT_TRUE(p.maxDurationReached());
    EXPECT_EQ(p.phase(), Phase::paused);
    EXPECT_TRUE(log.contains(LogLevel::Info, u"MEETING",
                             u"max recording duration reached elapsedMs=21600000 limitMs=21600000"_s));
    // Both controls return at once because the limit dialog is already open; neither stacks
    // another dialog or opens the stop dialog. Closing the window is refused in the same way.
    test::waitFor(p.onPauseOrResume());
    test::waitFor(p.confirmStop());
    EXPECT_EQ(views->shownCount(Dialog::limit), 1) << "once, not stacked";
    EXPECT_EQ(views->shownCount(Dialog::stop), 0);
    p.handleBack();
    EXPECT_TRUE(events->exits.isEmpty());

    // Closed from outside: nothing changes; the controls open it again.
    ASSERT_TRUE(views->close(Dialog::limit));
    settle();
    EXPECT_EQ(p.phase(), Phase::paused);
    // With the dialog closed the limit still holds, so pause or resume brings it back instead of
    // resuming. Its discard then ends this call, sends a stop with needSave 0 and asks to leave
    // once.
    auto again = startTask(finished(p.onPauseOrResume()));
    ASSERT_TRUE(views->isOpen(Dialog::limit));
    EXPECT_EQ(views->shownCount(Dialog::limit), 2);
    auto discarding = startTask(views->discardIn(Dialog::limit));
    ASSERT_TRUE(waitUntil([&] { return again->has_value(); }));
    EXPECT_EQ(stopsSent(), QList {0});
    EXPECT_EQ(events->exitNeedSaves(), QList {0});
    EXPECT_TRUE(session->requestsOf(u"REQ_MEETING_RESUME").isEmpty());
}

// The sleep event acts before it returns: the dialog is gone and the stop is marked as requested
// on the next line, as the machine may suspend soon after. The window is raised once at the stop,
// once when saved and once on waking. The result of the dismissed dialog reads as cancelled and
// must not resume the recording.
TEST_F(MeetingRecordPageStateTest, APowerStopClosesTheOpenDialogSavesAndComesToTheFront)
{
    startRecording();
    MeetingRecordPageState &p = *page;
    openStopDialog();
    p.powerGuard().handleSystemEvent(u"sleep"_s);
    EXPECT_FALSE(views->isOpen(Dialog::stop));
    EXPECT_EQ(views->dismissals, 1);
    EXPECT_TRUE(p.powerStopRequested());
    ASSERT_TRUE(waitUntil([&] { return p.blockingKind() == MeetingRecordBlockingKind::handoff; }));
    EXPECT_EQ(stopsSent(), QList {1});
    EXPECT_EQ(p.blockingPanelMessage(), S::current().meetingHandoffSleepReason());
    EXPECT_EQ(events->raises, 2) << "at the stop and once saved";
    ASSERT_TRUE(waitUntil([&] { return stopFlow->has_value(); }));
    EXPECT_EQ(stopsSent(), QList {1}) << "the closed dialog's result is ignored";
    EXPECT_TRUE(events->exits.isEmpty());
    p.powerGuard().handleSystemEvent(u"sleep"_s);
    settle();
    EXPECT_EQ(stopsSent(), QList {1}) << "one power stop per recording";
    p.powerGuard().handleSystemEvent(u"wake"_s);
    EXPECT_EQ(events->raises, 3) << "the window shows again after the wake";
}

// Dismissing the limit dialog gives an empty result. The power stop has to save, shown by needSave
// 1; an empty result taken for a discard would throw away six hours of recording.
TEST_F(MeetingRecordPageStateTest, APowerStopDuringTheLimitDialogSavesInsteadOfDiscarding)
{
    startRecording();
    MeetingRecordPageState &p = *page;
    Q_EMIT recorder.durationChanged(std::chrono::milliseconds(MeetingRecordPageState::kMaxSessionDurationMs));
    ASSERT_TRUE(waitUntil([&] { return views->isOpen(Dialog::limit); }));
    p.powerGuard().handleSystemEvent(u"sleep"_s);
    EXPECT_FALSE(views->isOpen(Dialog::limit));
    EXPECT_FALSE(p.maxDurationDialogOpen());
    ASSERT_TRUE(waitUntil([&] { return p.blockingKind() == MeetingRecordBlockingKind::handoff; }));
    EXPECT_EQ(stopsSent(), QList {1});
}

// Shows that the panel follows the disk: retrying while it is full brings the same panel back,
// retrying with room resumes. The last part takes the panel's other way out, which has to save
// from the paused state even though the disk is full.
TEST_F(MeetingRecordPageStateTest, AFullDiskPausesUnderItsPanelAndItsStopAndSaveStillFinishes)
{
    startRecording();
    MeetingRecordPageState &p = *page;
    setMeetingFreeDiskProbeForTesting([](const QString &) { return std::optional<qint64>(1000); });
    // Just over one interval of the monitor, in steps of 200 ms, so that one of its polls sees the
    // new probe value.
    advance(MeetingDiskSpaceMonitor::kInterval + 200ms, 200ms);
    ASSERT_TRUE(waitUntil([&] { return p.blockingKind() == MeetingRecordBlockingKind::localSavePaused; }));
    EXPECT_EQ(p.phase(), Phase::paused);
    EXPECT_EQ(p.storageAlert(), MeetingLocalStorageAlert::exhausted);

    // Retry while still full: the panel comes back.
    test::waitFor(p.onBlockingPrimary());
    EXPECT_EQ(p.blockingKind(), MeetingRecordBlockingKind::localSavePaused);
    EXPECT_EQ(p.phase(), Phase::paused);

    // Room again: the retry resumes.
    setMeetingFreeDiskProbeForTesting([](const QString &) { return std::optional<qint64>(20'000'000'000); });
    ASSERT_TRUE(drive(p.onBlockingPrimary()));
    EXPECT_FALSE(p.blockingKind());
    EXPECT_EQ(p.phase(), Phase::recording);

    setMeetingFreeDiskProbeForTesting([](const QString &) { return std::optional<qint64>(1000); });
    advance(MeetingDiskSpaceMonitor::kInterval + 200ms, 200ms);
    ASSERT_TRUE(waitUntil([&] { return p.blockingKind() == MeetingRecordBlockingKind::localSavePaused; }));
    p.handleBack(); // the panel's second button: stop and save
    ASSERT_TRUE(waitUntil([&] { return p.blockingKind() == MeetingRecordBlockingKind::handoff; }));
    EXPECT_EQ(stopsSent(), QList {1});
}

// The panels shown before a start have the same two buttons. The first runs the entry gate again,
// here with room on the disk. Closing the window counts as the second and leaves with needSave 0,
// since nothing has been recorded.
TEST_F(MeetingRecordPageStateTest, TheStartPanelsRetryOrLeave)
{
    setMeetingFreeDiskProbeForTesting([](const QString &) { return std::optional<qint64>(1000); });
    MeetingRecordPageState &p = makePage();
    spawnGate(p);
    ASSERT_TRUE(waitUntil([&] { return gateDone(); }));
    ASSERT_EQ(p.blockingKind(), MeetingRecordBlockingKind::localStartBlocked);
    setMeetingFreeDiskProbeForTesting([](const QString &) { return std::optional<qint64>(20'000'000'000); });
    ASSERT_TRUE(drive(p.onBlockingPrimary()));
    EXPECT_FALSE(p.blockingKind());
    EXPECT_EQ(p.phase(), Phase::recording) << "the retry ran the entry gate";

    page.reset();
    permissionsHost->setAnswer([](const MethodCall &) { return MethodResult::success(u"denied"_s); });
    MeetingRecordPageState &q = makePage();
    spawnGate(q);
    ASSERT_TRUE(waitUntil([&] { return gateDone(); }));
    ASSERT_EQ(q.blockingKind(), MeetingRecordBlockingKind::permissionDenied);
    q.handleBack();
    EXPECT_EQ(events->exitNeedSaves(), QList {0}) << "a close is the panel's second button";
}

// The host waits at most 3 s for the teardown; it ends at once whatever is pending.
TEST_F(MeetingRecordPageStateTest, TheWindowTeardownEndsWithinItsBoundWhateverIsPending)
{
    {
        SCOPED_TRACE("a connect");
        session->setSilent(true);
        MeetingRecordPageState &p = makePage();
        spawnGate(p);
        ASSERT_TRUE(waitUntil([&] { return session->isOpen(); }));
        // The teardown has to cut short a wait of up to 10 s for the meeting id, so staying below
        // 3 s shows that the wait was ended and not waited out.
        const auto took = timeTeardown();
        ASSERT_TRUE(took);
        EXPECT_LT(*took, 3000ms);
        ASSERT_TRUE(waitUntil([&] { return gateDone(); }));
        EXPECT_EQ(p.phase(), Phase::idle);
        EXPECT_TRUE(views->confirmations.isEmpty()) << "no start-failure dialog for a closing window: "
                                                    << views->confirmationMessages().join(u"|"_s).toStdString();
        EXPECT_FALSE(desktop->isRunning());
        test::waitFor(p.prepareWindowExitTeardown()); // once per page
        session->setSilent(false);
    }
    {
        SCOPED_TRACE("a stop acknowledgement");
        page.reset();
        startRecording();
        MeetingRecordPageState &p = *page;
        session->holdAcks(true);
        auto saving = startTask(p.stopAndSave());
        ASSERT_TRUE(waitUntil([&] { return stopsSent().size() == 1; }));
        const auto took = timeTeardown();
        ASSERT_TRUE(took);
        EXPECT_LT(*took, 3000ms);
        ASSERT_TRUE(waitUntil([&] { return !session->isOpen(); }));
        // The save is still pending after the teardown and ends when the page is destroyed. Its
        // result is false, because the acknowledgement did not come.
        page.reset();
        ASSERT_TRUE(waitUntil([&] { return saving->has_value(); }));
        EXPECT_FALSE(**saving);
    }
    {
        SCOPED_TRACE("a reconnect");
        session->holdAcks(false);
        startRecording();
        MeetingRecordPageState &p = *page;
        test::waitFor(p.pauseRecording());
        session->dropConnection();
        ASSERT_TRUE(waitUntil([&] { return p.wsClient().state() != MeetingWsConnectionState::connected; }));
        session->setSilent(true);
        auto resuming = startTask(resume(&p));
        ASSERT_TRUE(waitUntil([&] { return session->isOpen(); }));
        const auto took = timeTeardown();
        ASSERT_TRUE(took);
        EXPECT_LT(*took, 3000ms);
        ASSERT_TRUE(waitUntil([&] { return resuming->has_value(); }));
        // The interrupted reconnect belongs to a resume, so the page falls back to the paused
        // phase it had before.
        EXPECT_EQ(p.phase(), Phase::paused);
    }
    // Eleven seconds exceed the connect wait and the limit on acknowledgements, so a timer left by
    // any of the three rounds would have shown itself or would still be counted.
    page.reset();
    advance(11s);
    settle();
    EXPECT_EQ(clock->activeTimerCount(), 0);
}

// Destroying the page ends the pending save with false, without waiting for the limit. The late
// acknowledgement and the 9 s that follow must open no prompt, because the page it would belong to
// is gone.
TEST_F(MeetingRecordPageStateTest, ASessionDestroyedWhileAStopAckIsPendingIsLeftAlone)
{
    startRecording();
    session->holdAcks(true);
    auto saving = startTask(page->stopAndSave());
    ASSERT_TRUE(waitUntil([&] { return stopsSent().size() == 1; }));
    events.reset();
    page.reset();
    ASSERT_TRUE(waitUntil([&] { return saving->has_value(); }));
    EXPECT_FALSE(**saving);
    session->releaseAcks();
    advance(9s);
    settle();
    EXPECT_TRUE(views->confirmations.isEmpty()) << "no failure prompt for a gone page";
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
        // Example: segment s-1 with settled text hello world, no streaming text, completed and
        // spoken by Ann becomes "s-1 hello world| done spk=Ann". The bar separates settled from
        // streaming text, so moving words from one side to the other is visible in a comparison.
        rows.append(index.data(Role::SegmentIdRole).toString() + u" "_s + index.data(Role::FixedTextRole).toString()
                    + u"|"_s + index.data(Role::TmpTextRole).toString()
                    + (index.data(Role::CompletedRole).toBool() ? u" done"_s : QString()) + u" spk="_s
                    + index.data(Role::SpeakerNameRole).toString());
    }
    return rows;
}

// New rows and changed rows take different routes. A row is inserted into the model at once, while
// changes to its content are collected and announced with the next repaint. Three packets for one
// segment therefore give one insertion, and one change after the interval.
TEST_F(MeetingRecordPageStateTest, RecognitionAndCompletionReachTheTranscriptModelWithTheNextRepaint)
{
    startRecording();
    MeetingRecordPageState &p = *page;
    MeetingTranscriptModel &model = p.transcriptModel();
    // The interpretation switch's acknowledgement repaints once at the start; that goes first.
    ASSERT_TRUE(waitUntil([&] { return !session->requestsOf(u"REQ_MEETING_REALTIME_INTERPRET").isEmpty(); }));
    ASSERT_TRUE(waitUntil([&] { return p.uiRefresh().isDirty(); }));
    // Flushes the repaint left from the start, so that the counters and spies below begin with
    // nothing pending.
    clock->advance(MeetingUiRefreshCoalescer::kInterval);
    QCoreApplication::processEvents();
    const int flushesBefore = p.uiRefresh().flushCount();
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
    EXPECT_EQ(p.uiRefresh().flushCount(), flushesBefore);

    clock->advance(MeetingUiRefreshCoalescer::kInterval);
    QCoreApplication::processEvents();
    EXPECT_EQ(p.uiRefresh().flushCount(), flushesBefore + 1) << "one repaint for the three requests";
    EXPECT_FALSE(model.hasPendingChanges());
    ASSERT_EQ(contentChanged.size(), 1);
    EXPECT_EQ(contentChanged[0][0].toModelIndex().row(), 0);
    EXPECT_EQ(transcriptRows(model), QStringList {u"s-1 hello world| done spk=Ann"_s});
    ASSERT_EQ(scrolls.size(), 1);
    // The second argument marks the interpretation column, which this text does not touch, so it
    // is false here.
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

// The error puts a footer under the transcript, and the first recognised text replaces it with a
// positive one that vanishes after its display time. In the last row nothing stands before the bar
// and the word after it, as the text is still streaming and has no speaker.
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

// Sets the offline state directly, without cutting the socket, to look at the transcript alone. At
// the loss the streaming words join the settled text and the segment is closed with its speaker
// unresolved, because the server may not finish it. The recovery turns the cycle into two fixed
// notices.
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
    // A second commit finds no open cycle and adds nothing, so a recovery reported twice does not
    // leave doubled notices.
    p.commitNetworkRecoveryTimelineNotices();
    EXPECT_EQ(model.timelineStore().notices().size(), 2) << "no cycle is open any more";
}

// The repaint is pending when the page goes. The model belongs to the page and disappears with it,
// which the QPointer shows; the timer of the repaint must be gone too, or it would run on a
// destroyed model.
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

// Live translation and interpretation ---------------------------------------------------

class MeetingRecordTranslationTest : public MeetingRecordPageStateTest {
protected:
    // Call it before the page is made. It replaces the server session, and the short name must be
    // set again, because it would otherwise point at the session just destroyed.
    void useDemoSession()
    {
        meeting = std::make_unique<FakeMeetingSession>(gateway, FakeMeetingSession::Options {.demo = true});
        session = meeting.get();
    }
    // Lets the demo speak on the fake clock until the condition holds.
    bool speakUntil(const std::function<bool()> &condition)
    {
        // The clock moves by 80 ms at each check, so the scripted conversation goes on only while
        // this waits. The longer limit of 30 s allows for the many checks that several spoken
        // lines take.
        return waitUntil(
            [&] {
                clock->advance(80ms);
                return condition();
            },
            30s);
    }
    // Drops the result of the reconnect so that it fits drive(), which takes a task without one.
    static QCoro::Task<> reopen(MeetingRecordPageState *p) { co_await p->reconnectWsWithMeetingContext(); }
    int pageSegments() const { return int(page->transcriptModel().segments().size()); }
    bool lastSegmentCompleted() const
    {
        const auto &list = page->transcriptModel().segments().list();
        return !list.isEmpty() && list.last()->completed;
    }
    // Drops the socket and reopens it for the same meeting; the frames the client sent on the new one.
    QList<QJsonObject> reconnect()
    {
        // The server keeps one list of frames over all its connections, so the frames of the new
        // socket are those past this index.
        const qsizetype before = session->frames().size();
        session->dropConnection();
        EXPECT_TRUE(waitUntil([&] { return page->wsClient().state() != MeetingWsConnectionState::connected; }));
        EXPECT_TRUE(drive(reopen(page.get())));
        settle();
        return session->frames().mid(before);
    }
    static QStringList switchEvents(const QList<QJsonObject> &frames)
    {
        QStringList events;
        for (const QJsonObject &frame : frames) {
            const QString event = frame.value(u"event"_s).toString();
            if (event == u"REQ_MEETING_TRANSLATE"_s || event == u"REQ_MEETING_REALTIME_INTERPRET"_s)
                events.append(event);
        }
        return events;
    }
};

// The switch shows as enabled while its request is pending and falls back when the answer is a
// refusal or does not come. Counting requests: the first enable is 1, off and on again 2 and 3,
// the retry 4, then off and on 5 and 6.
TEST_F(MeetingRecordTranslationTest, TheSwitchIsAcknowledgedOrTimesOutAfterFifteenSeconds)
{
    startRecording();
    MeetingRecordPageState &p = *page;
    MeetingLiveTranslationController &translation = p.liveTranslation();
    const QString code = meeting_translation_target::apiCode(translation.target());
    p.setArtifactTab(MeetingArtifactTab::translation);
    ASSERT_TRUE(waitUntil([&] { return session->translationEnabled() && !translation.isAckPending(); }));
    EXPECT_EQ(session->requestsOf(u"REQ_MEETING_TRANSLATE").last().value(u"targetLanguage"_s).toString(), code);
    EXPECT_TRUE(translation.isEnabled());
    EXPECT_FALSE(translation.errorText());

    session->holdAcks(true);
    p.setArtifactTab(MeetingArtifactTab::transcript);
    p.setArtifactTab(MeetingArtifactTab::translation);
    ASSERT_TRUE(waitUntil([&] { return session->requestsOf(u"REQ_MEETING_TRANSLATE").size() == 3; }));
    // 14.9 s and 15.1 s enclose the limit of 15 s for an answer.
    advance(14900ms);
    EXPECT_TRUE(translation.isEnabled()) << "still waiting";
    EXPECT_FALSE(translation.errorText());
    advance(200ms);
    EXPECT_FALSE(translation.isEnabled());
    EXPECT_EQ(translation.errorText(), S::current().meetingTranslationTimeout());

    translation.retryEnable();
    ASSERT_TRUE(waitUntil([&] { return session->requestsOf(u"REQ_MEETING_TRANSLATE").size() == 4; }));
    EXPECT_EQ(session->requestsOf(u"REQ_MEETING_TRANSLATE").last().value(u"targetLanguage"_s).toString(), code)
        << "the retry asks for the timed-out request's language";
    EXPECT_FALSE(translation.errorText()) << "a new request clears the banner";
    session->releaseAcks();
    ASSERT_TRUE(waitUntil([&] { return !translation.isAckPending(); }));
    EXPECT_TRUE(translation.isEnabled());

    // A refusal with the server's message.
    p.setArtifactTab(MeetingArtifactTab::transcript);
    ASSERT_TRUE(waitUntil([&] { return !translation.isAckPending(); }));
    session->holdAcks(true);
    p.setArtifactTab(MeetingArtifactTab::translation);
    ASSERT_TRUE(waitUntil([&] { return session->requestsOf(u"REQ_MEETING_TRANSLATE").size() == 6; }));
    session->sendEvent(u"BACK_MEETING_TRANSLATE_ACK",
                       {{u"enabled"_s, false}, {u"status"_s, u"error"_s}, {u"message"_s, u"No quota left"_s}});
    ASSERT_TRUE(waitUntil([&] { return translation.errorText().has_value(); }));
    EXPECT_EQ(meetingTranslationErrorBannerTitle(S::current(), *translation.errorText()),
              S::current().meetingTranslationFailedWithDetail(u"No quota left"_s));
    EXPECT_FALSE(translation.isEnabled());
}

// Each meeting id renews both switches, as a new connection knows nothing of the old one's.
// Interpretation goes out on every reconnect, translation only while its tab is shown. An enable
// made without a connection fails at once with a banner, but the wish is kept and carried out by
// the next reconnect.
TEST_F(MeetingRecordTranslationTest, AReconnectSendsInterpretationFirstThenTranslation)
{
    startRecording();
    MeetingRecordPageState &p = *page;
    MeetingLiveTranslationController &translation = p.liveTranslation();
    ASSERT_TRUE(waitUntil([&] { return session->requestsOf(u"REQ_MEETING_REALTIME_INTERPRET").size() == 1; }));

    // The tab entered while the socket is down: unavailable at once, nothing sent.
    session->dropConnection();
    ASSERT_TRUE(waitUntil([&] { return p.wsClient().state() != MeetingWsConnectionState::connected; }));
    p.setArtifactTab(MeetingArtifactTab::translation);
    EXPECT_EQ(translation.errorText(), S::current().meetingTranslationUnavailable());
    EXPECT_FALSE(translation.isEnabled());
    settle();
    EXPECT_TRUE(session->requestsOf(u"REQ_MEETING_TRANSLATE").isEmpty());

    const qsizetype before = session->frames().size();
    ASSERT_TRUE(drive(reopen(&p)));
    ASSERT_TRUE(waitUntil([&] { return session->translationEnabled() && !translation.isAckPending(); }));
    EXPECT_EQ(switchEvents(session->frames().mid(before)),
              (QStringList {u"REQ_MEETING_REALTIME_INTERPRET"_s, u"REQ_MEETING_TRANSLATE"_s}))
        << "after the meeting id: interpretation re-sync, then translation re-enable";
    EXPECT_FALSE(translation.errorText()) << "the re-sent enable cleared the banner";
    EXPECT_TRUE(translation.isEnabled());

    EXPECT_EQ(switchEvents(reconnect()),
              (QStringList {u"REQ_MEETING_REALTIME_INTERPRET"_s, u"REQ_MEETING_TRANSLATE"_s}))
        << "on every meeting id";
    p.setArtifactTab(MeetingArtifactTab::transcript);
    ASSERT_TRUE(waitUntil([&] { return !session->translationEnabled(); }));
    EXPECT_EQ(switchEvents(reconnect()), QStringList {u"REQ_MEETING_REALTIME_INTERPRET"_s})
        << "off the translation tab only interpretation is sent";
}

// The list is bound to what was said while the tab was shown. A segment still being spoken on
// entry counts in full, one still being spoken on leaving is taken out, and returning later does
// not bring it back.
TEST_F(MeetingRecordTranslationTest, TheTabListsOnlyWhatWasSaidWhileItWasShownWithItsTranslations)
{
    useDemoSession();
    startRecording();
    MeetingRecordPageState &p = *page;
    MeetingLiveTranslationController &translation = p.liveTranslation();
    const auto &lines = FakeMeetingSession::conversation();
    // The fake translates into Chinese with its scripted text and into other targets by putting
    // the language code before the source. The index counts from zero and wraps round, so segment
    // seg-3 belongs to index 2.
    const auto expectedTranslation = [&](int index) {
        const FakeMeetingSession::Line &line = lines[size_t(index) % lines.size()];
        const QString target = session->translationTarget();
        return target.startsWith(u"zh"_s) ? line.translation : u'[' + target + u"] "_s + line.text;
    };

    // Two lines on the transcript tab, then the tab is entered while the third is spoken.
    ASSERT_TRUE(speakUntil([&] { return pageSegments() == 3 && !lastSegmentCompleted(); }));
    p.setArtifactTab(MeetingArtifactTab::translation);
    // The entry index counts segments from one, so 3 means that the third, half spoken at this
    // moment, is the first one listed.
    EXPECT_EQ(p.translationTabFilter().entryIndex(), 3);
    ASSERT_TRUE(speakUntil([&] { return pageSegments() == 4 && lastSegmentCompleted(); }));
    ASSERT_TRUE(waitUntil([&] { return translation.items().size() == 2; }));
    QStringList visible;
    for (const MeetingSegmentPtr &segment : p.translationVisibleSegments())
        visible.append(segment->segmentId);
    EXPECT_EQ(visible, (QStringList {u"seg-3"_s, u"seg-4"_s})) << "the one being spoken at entry and after";
    EXPECT_EQ(translation.itemForSegment(u"seg-3"_s)->translation, expectedTranslation(2));
    EXPECT_EQ(translation.itemForSegment(u"seg-4"_s)->speakerName, u"Speaker "_s + QString::number(lines[3].speaker));
    EXPECT_EQ(translation.itemForSegment(u"seg-4"_s)->sourceText, lines[3].text);

    // Left while the fifth is spoken: it stays out for good, as does the sixth, said while hidden.
    ASSERT_TRUE(speakUntil([&] { return pageSegments() == 5; }));
    p.setArtifactTab(MeetingArtifactTab::transcript);
    ASSERT_TRUE(speakUntil([&] { return pageSegments() == 6 && lastSegmentCompleted(); }));
    settle();
    p.setArtifactTab(MeetingArtifactTab::translation);
    visible.clear();
    for (const MeetingSegmentPtr &segment : p.translationVisibleSegments())
        visible.append(segment->segmentId);
    EXPECT_EQ(visible, (QStringList {u"seg-3"_s, u"seg-4"_s}));
    EXPECT_FALSE(translation.itemForSegment(u"seg-5"_s)) << "the untranslated one is dropped";
    ASSERT_TRUE(speakUntil([&] { return translation.itemForSegment(u"seg-7"_s).has_value(); }));
    EXPECT_EQ(p.translationVisibleSegments().last()->segmentId, u"seg-7"_s);
}

// The stored wish decides what is sent with each meeting id, and the server's answers change that
// wish. An acknowledgement that switches interpretation on is stored and repeated at the next
// reconnect; a refusal is stored as off. The number 1 is accepted as true in the acknowledgement.
TEST_F(MeetingRecordTranslationTest, InterpretationFollowsTheStoredWishAndResyncsOnEveryMeetingId)
{
    PreferencesStore &prefs = PreferencesStore::instance();
    // Both values are stored before the page exists, since interpretation is synchronised as soon
    // as the first meeting id arrives.
    ASSERT_EQ(test::waitFor(prefs.setBool(RealtimeInterpretController::kUserSetKey.toString(), true)), true);
    ASSERT_EQ(test::waitFor(prefs.setBool(RealtimeInterpretController::kUserEnabledKey.toString(), false)), true);
    useDemoSession();
    startRecording();
    MeetingRecordPageState &p = *page;
    RealtimeInterpretController &interpret = p.realtimeInterpret();
    ASSERT_TRUE(waitUntil([&] { return session->requestsOf(u"REQ_MEETING_REALTIME_INTERPRET").size() == 1; }));
    EXPECT_FALSE(session->requestsOf(u"REQ_MEETING_REALTIME_INTERPRET")[0].value(u"enabled"_s).toBool())
        << "the stored wish is off";
    EXPECT_FALSE(interpret.isEnabled());

    reconnect();
    ASSERT_EQ(session->requestsOf(u"REQ_MEETING_REALTIME_INTERPRET").size(), 2);
    EXPECT_FALSE(session->requestsOf(u"REQ_MEETING_REALTIME_INTERPRET")[1].value(u"enabled"_s).toBool());

    // The server turns it on; the next meeting id asks for it on.
    session->sendEvent(u"BACK_MEETING_REALTIME_INTERPRET_ACK", {{u"enabled"_s, 1}, {u"status"_s, u"success"_s}});
    ASSERT_TRUE(waitUntil([&] { return interpret.isEnabled(); }));
    ASSERT_TRUE(
        waitUntil([&] { return prefs.getBool(RealtimeInterpretController::kUserEnabledKey.toString()) == true; }));
    reconnect();
    ASSERT_EQ(session->requestsOf(u"REQ_MEETING_REALTIME_INTERPRET").size(), 3);
    EXPECT_TRUE(session->requestsOf(u"REQ_MEETING_REALTIME_INTERPRET")[2].value(u"enabled"_s).toBool());
    ASSERT_TRUE(session->interpretationEnabled());

    QSignalSpy scrolls(&p, &MeetingRecordPageState::scrollToEndRequested);
    ASSERT_TRUE(speakUntil([&] { return interpret.blockCount() == 2; }));
    EXPECT_EQ(interpret.blockOrder(), (QStringList {u"block-1"_s, u"block-2"_s}));
    const QString first = interpret.block(u"block-1"_s)->content;
    EXPECT_TRUE(first.startsWith(u"### Topic 1"_s)) << first.toStdString();
    EXPECT_EQ(first.count(u"\n- "_s), 3) << "the block was sent again whole as it grew";
    EXPECT_EQ(interpret.block(u"block-1"_s)->timeLabel, u"00:00"_s);
    bool interpretScroll = false;
    for (const QList<QVariant> &args : scrolls)
        interpretScroll = interpretScroll || args.at(1).toBool();
    EXPECT_TRUE(interpretScroll) << "new blocks scroll the interpretation column";

    // A refusal turns it off and is remembered.
    session->sendEvent(
        u"BACK_MEETING_REALTIME_INTERPRET_ACK",
        {{u"enabled"_s, false}, {u"status"_s, u"error"_s}, {u"code"_s, u"INTERPRETATIONS_TIMES_FINISH"_s}});
    ASSERT_TRUE(waitUntil([&] { return !interpret.isEnabled(); }));
    EXPECT_EQ(events->errorToasts(), QStringList {S::current().meetingRecordFreeInterpretExhausted()});
    ASSERT_TRUE(
        waitUntil([&] { return prefs.getBool(RealtimeInterpretController::kUserEnabledKey.toString()) == false; }));
}

// Off the translation tab a choice changes the target and the stored preference, and no request is
// sent. On the tab it is requested at once. Codes are normalised on the way, so ja_JP is stored as
// ja-JP, and a code that names no supported target leaves both the target and the server alone.
TEST_F(MeetingRecordTranslationTest, AChosenLanguageIsAskedForOnTheTranslationTabAndOnlyStoredElsewhere)
{
    startRecording();
    MeetingRecordPageState &p = *page;
    MeetingLiveTranslationController &translation = p.liveTranslation();
    views->languageChoice = u"ja_JP"_s;
    test::waitFor(p.onOpenTranslationLanguageDialog());
    ASSERT_EQ(views->languageDialogs.size(), 1);
    EXPECT_EQ(translation.target(), MeetingTranslationTarget::jaJP);
    settle();
    EXPECT_TRUE(session->requestsOf(u"REQ_MEETING_TRANSLATE").isEmpty()) << "off the tab: stored only";
    EXPECT_EQ(PreferencesStore::instance().getString(MeetingTranslationLanguagePrefs::kKey.toString()), u"ja-JP"_s);

    p.setArtifactTab(MeetingArtifactTab::translation);
    ASSERT_TRUE(waitUntil([&] { return session->translationEnabled() && !translation.isAckPending(); }));
    EXPECT_EQ(session->translationTarget(), u"ja-JP"_s);
    views->languageChoice = u"ko-KR"_s;
    test::waitFor(p.onOpenTranslationLanguageDialog());
    EXPECT_EQ(views->languageDialogs.last(), u"ja-JP"_s) << "the dialog opens on the current target";
    ASSERT_TRUE(waitUntil([&] { return session->translationTarget() == u"ko-KR"_s && !translation.isAckPending(); }));
    EXPECT_EQ(translation.target(), MeetingTranslationTarget::koKR);

    views->languageChoice = u"zh-TW"_s;
    const qsizetype before = session->requestsOf(u"REQ_MEETING_TRANSLATE").size();
    test::waitFor(p.onOpenTranslationLanguageDialog());
    settle();
    EXPECT_EQ(session->requestsOf(u"REQ_MEETING_TRANSLATE").size(), before)
        << "a code that is no target changes nothing";
    EXPECT_EQ(translation.target(), MeetingTranslationTarget::koKR);
}

// The realtime channel's outages ----------------------------------------------------

class MeetingRecordRealtimeTest : public MeetingRecordPageStateTest {
protected:
    // The socket drops and the network goes; the session degrades to offline capture.
    void cutNetwork()
    {
        // Read before the socket drops: frames below this count went out live, so the gap starts
        // at this number times 320 ms.
        lossFrames = recorder.emittedFrameCount();
        // Both the probe and the handshake are made to fail before the drop. The failing probe is
        // what makes the page take the loss for an offline network; with a working probe the same
        // drop would be a service failure. The refusal keeps any attempt from succeeding
        // meanwhile.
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
        // A reconnect that opened before the network came back waits its 10 s first.
        for (int i = 0; i < 200 && (page->realtimeOffline() || page->realtimeServiceUnavailable()); ++i)
            advance(100ms, 20ms);
        EXPECT_FALSE(page->realtimeOffline());
        // The gap is closed on the store's file queue; the tail goes out after it.
        EXPECT_TRUE(waitUntil([&] { return !page->offlineGapTailPending(); }));
        return resumedAtMs();
    }
    qint64 resumedAtMs() const
    {
        // The last upgrade is the reconnect in question. Its clientRecordElapsedMs tells where
        // live audio goes on: at the cut when the gap was stored, at the start of the gap when it
        // was too short and is sent live instead.
        const QList<RecordedRequest> upgrades = gateway.requestsTo(u"/pellax-meeting/meeting"_s);
        const QUrlQuery query(QUrl(QString::fromUtf8(upgrades.last().target)).query());
        return query.queryItemValue(u"clientRecordElapsedMs"_s).toLongLong();
    }
    qint64 lossFrames = 0;
};

// The number of the first chunk of a frame: frames hold 16 chunks each.
quint32 firstChunkOf(const QByteArray &frame)
{
    // Needs numberChunks set on the scripted recorder, which writes a running number into the
    // start of each chunk. Frame 5 thus starts with chunk 80, and dividing by 16 gives the frame
    // again. A frame that is too short yields the largest number, which matches no expected one
    // and fails the range checks.
    return frame.size() >= 4 ? qFromLittleEndian<quint32>(frame.constData()) : quint32(-1);
}

// The central promise of the outage handling: over several cuts in one recording, each captured
// frame reaches the server live or by backfill. It compares the numbers inside the audio and not
// just counts, so a frame lost in one place cannot be hidden by a duplicate in another.
TEST_F(MeetingRecordRealtimeTest, NetworkCutsAndASilentLossKeepEveryCapturedFrameLiveOrBackfilled)
{
    desktop->numberChunks = true;
    startRecording();
    MeetingRecordPageState &p = *page;
    const QString meetingId = *p.meetingId();
    // Short and long cuts alternate with the minimum length for storing in mind. The case does not
    // fix which are stored; it decides by comparing the measured gap with kMinGapMs further down.
    const struct {
        std::chrono::milliseconds cut;
        bool silent; // the server stops answering, without a close
    } cuts[] = {{5s, false}, {30s, false}, {90s, false}, {150s, false}, {20s, true}};
    QJsonArray expectedGaps;
    ScopedLogCapture logs;
    for (const auto &c : cuts) {
        SCOPED_TRACE(std::to_string(c.cut.count()) + (c.silent ? " ms silent" : " ms cut"));
        advance(2000ms, 20ms);
        const int ticksBefore = int(logs.lines().filter(u"realtime reconnect poll tick"_s).size());
        qint64 startMs = 0;
        if (c.silent) {
            // The position at which the server falls silent. The page cannot know it and must
            // start its gap at this point or earlier, as frames sent afterwards were accepted by
            // the socket but heard by no one.
            const qint64 silentFromMs = recorder.emittedFrameCount() * 320;
            session->setUnreachable(true);
            std::chrono::milliseconds waited {0};
            for (; waited < 21s && !p.realtimeOffline(); waited += 100ms)
                advance(100ms, 20ms);
            ASSERT_TRUE(p.realtimeOffline()) << "the watchdog ends the connection";
            ASSERT_TRUE(p.offlineGapOpen());
            startMs = *p.offlineGapStartMs();
            EXPECT_LE(startMs, silentFromMs) << "the gap holds what was sent into the silence";
            EXPECT_TRUE(logs.contains(LogLevel::Info, u"MEETING", u"silent loss: the gap starts at"));
            if (waited < c.cut)
                advance(c.cut - waited);
            session->setUnreachable(false);
        } else {
            cutNetwork();
            startMs = lossFrames * 320;
            advance(c.cut);
            EXPECT_TRUE(p.realtimeOffline());
            EXPECT_TRUE(p.offlineReconnectPolling());
            // A cut of 30 s allows 30 / 3 = 10 ticks; one less is accepted because the first tick
            // does not have to coincide with the start of the cut. For 5 s the bound is zero.
            EXPECT_GE(qint64(logs.lines().filter(u"realtime reconnect poll tick"_s).size()) - ticksBefore,
                      qint64(c.cut / 3s) - 1)
                << "a poll every 3 s";
        }
        const qint64 endMs = restoreNetwork();
        EXPECT_FALSE(p.offlineGapOpen());
        EXPECT_FALSE(p.offlineReconnectPolling());
        // A gap of at least the minimum becomes a stored piece whose end is the position given to
        // the server. A shorter one leaves no piece: the server resumes at its start, and its
        // frames follow over the new connection.
        const qint64 gapMs = recorder.emittedFrameCount() * 320 - startMs;
        if (gapMs >= OfflineAudioBackfillStore::kMinGapMs) {
            EXPECT_GE(endMs, startMs + c.cut.count());
            expectedGaps.append(QJsonObject {{u"startTime"_s, startMs}, {u"endTime"_s, endMs}});
        } else {
            EXPECT_EQ(endMs, startMs) << "the server resumes at the start of a gap too short to store";
        }
        const std::optional<OfflineAudioMeetingCache> stored = OfflineAudioBackfillStore::load(meetingId);
        EXPECT_EQ(stored ? stored->segments.size() : 0, expectedGaps.size());
    }
    advance(2000ms, 20ms);
    ASSERT_TRUE(test::waitFor(p.pauseRecording()));
    const qint64 captured = recorder.emittedFrameCount();
    // Every frame the server got live, by the number its audio starts with.
    const auto received = [&] {
        QList<qint64> frames;
        for (const QJsonObject &audio : session->requestsOf(u"REQ_MEETING_AUDIO_DATA"))
            frames.append(firstChunkOf(QByteArray::fromBase64(audio[u"audioData"].toString().toLatin1())) / 16);
        return frames;
    };
    ASSERT_TRUE(waitUntil([&] { return received().contains(captured - 1); })) << "the last frame went live";

    const std::optional<bool> flushed = test::waitFor(p.offlineBackfill().flushMeeting(meetingId));
    ASSERT_TRUE(flushed && *flushed);
    ASSERT_EQ(backfill->acceptedPosts().size(), 1);
    const QJsonArray gaps = backfill->acceptedGaps(meetingId);
    ASSERT_EQ(gaps.size(), expectedGaps.size());
    // One counter per captured frame. Backfilled pieces add one for each frame from their start up
    // to but not including their end, live frames add one as well. Zero is a hole, two means that
    // the frame came both ways.
    QList<int> heard(captured, 0);
    for (qsizetype i = 0; i < gaps.size(); ++i) {
        EXPECT_EQ(gaps[i][u"startTime"].toInteger(), expectedGaps[i][u"startTime"].toInteger()) << i;
        EXPECT_EQ(gaps[i][u"endTime"].toInteger(), expectedGaps[i][u"endTime"].toInteger()) << i;
        for (qint64 frame = gaps[i][u"startTime"].toInteger() / 320; frame < gaps[i][u"endTime"].toInteger() / 320;
             ++frame)
            ++heard[frame];
    }
    for (const qint64 frame : received()) {
        ASSERT_GE(frame, 0);
        ASSERT_LT(frame, captured);
        ++heard[frame];
    }
    const qsizetype hole = heard.indexOf(0);
    EXPECT_EQ(hole, -1) << "frame " << hole << " of " << captured << " is neither live nor backfilled";
    // Only what went into the silence before the watchdog may come twice.
    const qsizetype twice = std::count_if(heard.cbegin(), heard.cend(), [](int n) { return n > 1; });
    // Duplicates are allowed only for a silent loss, where the gap reaches back to a margin before
    // the last sign of the server. That span is at most a heartbeat interval plus the margin;
    // divided by 320 ms, plus one for a partly covered frame, it gives the bound.
    EXPECT_LE(twice, (MeetingWsClient::kHeartbeatInterval + MeetingRecordPageState::kUnheardFrameMargin) / 320ms + 1);
    EXPECT_EQ(p.transcriptModel().timelineStore().notices().size(), 2 * qsizetype(std::size(cuts)))
        << "a loss and a recovery notice per cut";
    EXPECT_EQ(p.phase(), Phase::paused);
}

// When the server stops answering without closing, frames keep going out until the watchdog ends
// the connection after some 20 s. The page must take those frames back into the gap, starting a
// little before the server was last heard.
TEST_F(MeetingRecordRealtimeTest, ASilentLossKeepsInTheGapWhatWasSentSinceShortlyBeforeTheServerWasLastHeard)
{
    desktop->numberChunks = true;
    startRecording();
    MeetingRecordPageState &p = *page;
    const QString meetingId = *p.meetingId();
    advance(3000ms, 20ms);
    const qint64 silentFrom = recorder.emittedFrameCount();
    session->setUnreachable(true);
    ScopedLogCapture logs;
    for (int i = 0; i < 210 && !p.realtimeOffline(); ++i)
        advance(100ms, 20ms);
    ASSERT_TRUE(p.realtimeOffline()) << "the watchdog ends the connection";
    EXPECT_TRUE(logs.contains(LogLevel::Info, u"MEETING", u"WebSocket inbound watchdog timeout"));
    const std::optional<qint64> startMs = p.offlineGapStartMs();
    ASSERT_TRUE(startMs);
    EXPECT_LE(*startMs, silentFrom * 320) << "the frames sent into the silence are in the gap";
    // The lower bound stops the gap from reaching back without limit: one heartbeat interval, the
    // 2 s of margin, and one frame of 320 ms for rounding to whole frames.
    EXPECT_GE(*startMs, silentFrom * 320 - (MeetingWsClient::kHeartbeatInterval + 2000ms).count() - 320)
        << "from 2 s before the server was last heard";
    EXPECT_EQ(p.audioFramesSent(), *startMs / 320) << "what the gap took back counts as not sent";
    // Takes the gap past a minute, so that it is stored as a piece and can be read back.
    advance(70s);
    session->setUnreachable(false);
    const qint64 endMs = restoreNetwork();
    const std::optional<OfflineAudioMeetingCache> stored = OfflineAudioBackfillStore::load(meetingId);
    ASSERT_TRUE(stored && stored->segments.size() == 1);
    const OfflineAudioSegmentMeta piece = stored->segments.first();
    EXPECT_EQ(piece.startTime, *startMs);
    EXPECT_EQ(piece.endTime, endMs);
    QFile pcm(piece.localPcmPath);
    ASSERT_TRUE(pcm.open(QIODevice::ReadOnly));
    const QByteArray bytes = pcm.readAll();
    ASSERT_EQ(bytes.size(), (endMs - *startMs) / 320 * 10240);
    // Each 10240 bytes of the file are one frame. The frame at index n must start with chunk
    // (start / 320 + n) * 16, which proves that the piece has no hole, repeat or shift, and that
    // the frames taken back stand at its beginning.
    for (qsizetype at = 0; at < bytes.size(); at += 10240)
        ASSERT_EQ(firstChunkOf(bytes.mid(at, 4)), quint32((*startMs / 320 + at / 10240) * 16)) << at / 10240;
    // What the server got live before the silence reaches into the piece: no hole.
    qint64 lastLive = -1;
    for (const QJsonObject &audio : session->requestsOf(u"REQ_MEETING_AUDIO_DATA")) {
        const qint64 frame = firstChunkOf(QByteArray::fromBase64(audio[u"audioData"].toString().toLatin1())) / 16;
        // Frames from the end of the gap on belong to the new connection and are left out; the
        // rest are those heard before the silence. The last of them must reach at least up to the
        // start of the piece.
        if (frame < endMs / 320)
            lastLive = std::max(lastLive, frame);
    }
    EXPECT_GE(lastLive + 1, *startMs / 320);
}

// An outage can change its kind. The network returns, the reconnect is refused, and the offline
// state becomes an unavailable service while the gap is open. Reporting the second loss must not
// move the start of the gap, or the audio since the first loss would be missing.
TEST_F(MeetingRecordRealtimeTest, ASecondLossWhileTheGapIsOpenKeepsTheGapFromTheFirst)
{
    startRecording();
    MeetingRecordPageState &p = *page;
    const QString meetingId = *p.meetingId();
    cutNetwork();
    const qint64 startMs = lossFrames * 320;
    advance(30s);
    // The network comes back but the service still refuses: the failed
    // reconnect and the service-side loss it becomes both find the gap open.
    networkUsable = true;
    ASSERT_TRUE(waitUntil([&] {
        clock->advance(100ms);
        return p.realtimeServiceUnavailable();
    }));
    EXPECT_TRUE(p.offlineGapOpen());
    advance(40s);
    const qint64 endMs = restoreNetwork();
    EXPECT_FALSE(p.offlineGapOpen());
    const std::optional<OfflineAudioMeetingCache> stored = OfflineAudioBackfillStore::load(meetingId);
    ASSERT_TRUE(stored) << "a gap of over a minute is stored";
    ASSERT_EQ(stored->segments.size(), 1);
    EXPECT_EQ(stored->segments[0].startTime, startMs) << "the gap starts at the first loss";
    EXPECT_EQ(stored->segments[0].endTime, endMs);
}

// Holding the store's queue separates what the page does itself from what it leaves to the file
// thread. While the queue is held the page is online again, but the tail of the gap is not yet
// available, so new frames must queue behind it to keep the order of capture.
TEST_F(MeetingRecordRealtimeTest, ARecoveryClosesTheGapOffTheUiThreadAndSendsItsTailBeforeNewFrames)
{
    desktop->numberChunks = true;
    startRecording();
    MeetingRecordPageState &p = *page;
    const QString meetingId = *p.meetingId();
    cutNetwork();
    advance(61s);
    // The store's queue is held: the recovery waits for its gap's tail. The
    // size is read once the hold runs, after every write queued before it.
    QSemaphore reached, held;
    OfflineAudioBackfillStore::post([&] {
        reached.release();
        held.acquire();
    });
    // On failure the hold is released before the case ends; otherwise the queue would stay blocked
    // and the wait for file work in TearDown would not return.
    if (!reached.tryAcquire(1, 10000)) {
        held.release();
        FAIL() << "the store's queue did not reach the hold";
    }
    const QString folder = OfflineAudioBackfillStore::meetingFolder(meetingId, false);
    const qint64 gapBytes = QFileInfo(OfflineAudioBackfillStore::openGapFile(folder, lossFrames * 320, u".pcm")).size();
    networkUsable = true;
    session->refuseHandshakes(0);
    // Six seconds at most, room for a tick of the 3 s poll and the reconnect it starts.
    for (int i = 0; i < 60 && p.realtimeOffline(); ++i)
        advance(100ms, 20ms);
    EXPECT_FALSE(p.realtimeOffline());
    EXPECT_TRUE(p.offlineGapTailPending());
    const qsizetype sentBefore = audioSent();
    advance(1000ms, 20ms);
    settle();
    EXPECT_EQ(audioSent(), sentBefore) << "new frames wait for the tail";
    EXPECT_EQ(QFileInfo(OfflineAudioBackfillStore::openGapFile(folder, lossFrames * 320, u".pcm")).size(), gapBytes)
        << "the UI thread wrote nothing";
    EXPECT_FALSE(QFileInfo::exists(folder + u"/index.json"_s));

    held.release();
    ASSERT_TRUE(waitUntil([&] { return !p.offlineGapTailPending(); }));
    advance(640ms, 20ms);
    ASSERT_TRUE(waitUntil([&] { return audioSent() == p.audioFramesSent(); }));
    const qint64 cutMs = resumedAtMs();
    const QList<QJsonObject> sent = session->requestsOf(u"REQ_MEETING_AUDIO_DATA");
    // More than three new frames: the tail of the gap, those captured while the queue was held,
    // and those of the last 640 ms.
    ASSERT_GT(sent.size(), sentBefore + 3);
    // From the cut on, the server has every frame once, in capture order.
    quint32 expected = quint32(cutMs / 320 * 16);
    for (qsizetype i = sentBefore; i < sent.size(); ++i) {
        const QByteArray frame = QByteArray::fromBase64(sent[i][u"audioData"].toString().toLatin1());
        ASSERT_EQ(firstChunkOf(frame), expected) << "frame " << i - sentBefore << " after the cut";
        expected += 16;
    }

    // The piece ends at the cut, with the frame before it last.
    // The first piece itself, not value(0): GCC 12 took the empty default that
    // value() can return for a read of its unset address.
    const std::optional<OfflineAudioMeetingCache> cache = OfflineAudioBackfillStore::load(meetingId);
    ASSERT_TRUE(cache && !cache->segments.isEmpty());
    const OfflineAudioSegmentMeta piece = cache->segments.first();
    EXPECT_EQ(piece.startTime, lossFrames * 320);
    EXPECT_EQ(piece.endTime, cutMs);
    QFile pcm(piece.localPcmPath);
    ASSERT_TRUE(pcm.open(QIODevice::ReadOnly));
    const QByteArray stored = pcm.readAll();
    ASSERT_EQ(stored.size(), (cutMs - lossFrames * 320) / 320 * 10240);
    EXPECT_EQ(firstChunkOf(stored.first(10240)), quint32(lossFrames * 16));
    // The piece ends before the cut: its last frame starts 16 chunks below the first live one, so
    // file and live audio meet without overlap.
    EXPECT_EQ(firstChunkOf(stored.last(10240)), quint32(cutMs / 320 * 16 - 16));
}

// The network is restored only after the teardown, so the single thing that keeps a new socket
// from opening is that the poll has stopped. Ten seconds would hold three ticks.
TEST_F(MeetingRecordRealtimeTest, TheWindowTeardownStopsTheReconnectPoll)
{
    startRecording();
    cutNetwork();
    ASSERT_TRUE(page->offlineReconnectPolling());
    ASSERT_TRUE(timeTeardown().has_value());
    EXPECT_FALSE(page->offlineReconnectPolling());
    networkUsable = true;
    session->refuseHandshakes(0);
    const qsizetype upgrades = gateway.requestsTo(u"/pellax-meeting/meeting"_s).size();
    advance(10s);
    EXPECT_EQ(gateway.requestsTo(u"/pellax-meeting/meeting"_s).size(), upgrades)
        << "no tick reopens the socket the teardown closed";
}

// A gap of 10 s is too short to store, so a stop has to reconnect and send it live first. If the
// stop went out before the frames, the server would close the meeting without the last ten
// seconds.
TEST_F(MeetingRecordRealtimeTest, AStopDuringAShortGapSendsItLiveBeforeTheStop)
{
    desktop->numberChunks = true;
    startRecording();
    MeetingRecordPageState &p = *page;
    cutNetwork();
    const qint64 startMs = lossFrames * 320;
    advance(10s);
    networkUsable = true;
    session->refuseHandshakes(0);
    const qsizetype framesBefore = session->frames().size();
    auto saving = startTask(p.stopAndSave());
    ASSERT_TRUE(waitUntil([&] { return saving->has_value(); }));
    EXPECT_TRUE(**saving);
    EXPECT_EQ(resumedAtMs(), startMs) << "the server resumes at the gap's start";
    const qint64 endFrame = recorder.emittedFrameCount();
    QList<qint64> live;
    qsizetype stopAt = -1;
    // Walks the raw frames, where the audio sits under payload and pdata, because the order
    // between stop and audio matters. At the stop the number of frames seen so far is kept; being
    // equal to the final number, it shows that none came after.
    for (qsizetype i = framesBefore; i < session->frames().size(); ++i) {
        const QJsonObject &frame = session->frames()[i];
        const QString event = frame[u"event"].toString();
        if (event == u"REQ_MEETING_STOP"_s && stopAt < 0)
            stopAt = live.size();
        else if (event == u"REQ_MEETING_AUDIO_DATA"_s)
            live.append(
                firstChunkOf(QByteArray::fromBase64(frame[u"payload"][u"pdata"][u"audioData"].toString().toLatin1()))
                / 16);
    }
    QList<qint64> expected;
    for (qint64 frame = lossFrames; frame < endFrame; ++frame)
        expected.append(frame);
    EXPECT_EQ(live, expected) << "every frame of the gap, in order";
    EXPECT_EQ(stopAt, live.size()) << "the stop goes after them";
    EXPECT_FALSE(p.offlineGapOpen());
    EXPECT_FALSE(OfflineAudioBackfillStore::load(*p.meetingId()));
}

// The probe reports a working network, so the closed session counts as a service failure. A gap
// opens as in an offline loss, but the transcript gets no offline notices. The three retries take
// each outcome in turn: service still refusing, network gone, and success, which clears both
// states and closes the gap.
TEST_F(MeetingRecordRealtimeTest, AServiceSideLossRetriesFromTheBannerAndShowsWhenTheNetworkIsGone)
{
    startRecording();
    MeetingRecordPageState &p = *page;
    session->refuseHandshakes(503);
    // Close code 1011 is the WebSocket code for an error on the server's side.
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

// The arguments are the old and the new status. While connecting, a lost network is left to the
// start and its own failure handling. While recording it opens a cycle at once, before the socket
// notices anything, and a repeated loss does not open another. The socket stayed up here, so the
// recovery uses it again and no second upgrade is made.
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

// The tick at 3 s opens a socket and waits for a meeting id that does not come. The two ticks in
// the next 6 s must not open another beside it. Only when that attempt has used up its 10 s may a
// later tick try again, which gives the third upgrade.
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

// The server says that it holds more of the meeting than the client claims to have recorded. The
// offline audio no longer fits its timeline, so the page deletes it, tells the user and leaves
// with needSave 0. Two upgrades, the start and the one reconnect, show that the poll has ended as
// well.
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
    OfflineAudioBackfillStore::waitForFileWork();
    EXPECT_TRUE(OfflineAudioBackfillStore::meetingFolder(meetingId, false).isEmpty());
    EXPECT_FALSE(desktop->isRunning());
    EXPECT_EQ(page->phase(), Phase::idle);
    advance(6000ms);
    EXPECT_EQ(gateway.requestsTo(u"/pellax-meeting/meeting"_s).size(), 2) << "no recovery after it";
}

// A folder with content at the path of the index makes writing the index fail on the real file
// system. The loss of one piece must not stop the recording, so frames go live again. The file of
// the gap stays on disk, and once the obstacle is gone the recovery at the next start turns it
// into a stored piece.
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
    // The cut lasted 61 s, so the recovered piece must reach at least 60 s past the loss. The
    // second left over allows for frames that were still being gathered.
    EXPECT_GE(OfflineAudioBackfillStore::load(meetingId)->segments[0].endTime, lossFrames * 320 + 60000);
}

} // namespace
} // namespace nolk::test
