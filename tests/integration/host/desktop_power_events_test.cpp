/*
 * Checks how sleep, screen lock and lid signals on the bus reach an engine's application side, and
 * what a recording power guard makes of them. Signals go from the fake services' connection to an
 * event source on the host connection, across a messenger pair, and end in a plain recording
 * handler or in a real guard. The guard also calls the fake logind for a sleep lock. Tests build
 * their engines first, then make a blocking call on the host connection so that its match rules
 * are in place, and only then send signals. They follow progress by counting the guard's log
 * lines.
 */
#include "app/services/meeting/recording/desktop_recording_power_guard.h"
#include "host/desktop/desktop_recording_power_events.h"
#include "runtime/channels/binary_messenger.h"
#include "runtime/channels/method_channel.h"
#include "tests/integration/host/desktop_private_bus.h"
#include "tests/support/coro_wait.h"
#include "tests/support/fake_clock.h"
#include "tests/support/log_capture.h"

#include <QtCore/QCoreApplication>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusConnectionInterface>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusUnixFileDescriptor>
#include <QtDBus/QDBusVirtualObject>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

// logind's Inhibit: each lock it hands out is the write end of a pipe whose
// read end it keeps, so it sees the lock let go when that end closes.
class FakeLogind final : public QDBusVirtualObject {
public:
    // Closes the read ends, which this object owns; the write ends belong to whoever received the
    // locks.
    ~FakeLogind() override
    {
        for (const int end : readEnds)
            ::close(end);
    }

    QStringList calls; // "what who why mode"
    std::vector<int> readEnds;

    // Whether every lock handed out so far has been let go.
    bool allReleased() const
    {
        // With no lock handed out the loop finds nothing and the answer is true, so a test first
        // has to make sure that a lock was given.
        for (const int end : readEnds) {
            char byte = 0;
            // Nothing is written to these pipes. A read gives 0 once the last write end is closed,
            // and -1 while one is still open, since the pipe does not block.
            if (::read(end, &byte, 1) != 0)
                return false;
        }
        return true;
    }

    QString introspect(const QString &) const override { return {}; }
    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override
    {
        if (message.interface() != u"org.freedesktop.login1.Manager"_s || message.member() != u"Inhibit"_s)
            return false;
        QStringList arguments;
        for (const QVariant &argument : message.arguments())
            arguments.append(argument.toString());
        // Joined into one line so that a test can compare a whole call at once, as in "sleep Nolk
        // Saving the recording before the computer sleeps delay".
        calls.append(arguments.join(u' '));
        int ends[2] = {-1, -1};
        // Without O_NONBLOCK, allReleased() would hang on a lock that is still held. O_CLOEXEC
        // keeps a started program from inheriting the write end and holding the lock open.
        if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) {
            connection.send(message.createErrorReply(u"org.freedesktop.DBus.Error.Failed"_s, u"no pipe"_s));
            return true;
        }
        readEnds.push_back(ends[0]);
        {
            // The wrapper makes its own duplicate of the descriptor, so the original can be closed
            // at once. The inner scope ends the duplicate after the reply is sent. Any write end
            // left open here would keep the pipe from ever reading as released.
            const QDBusUnixFileDescriptor lock(ends[1]);
            ::close(ends[1]);
            connection.send(message.createReply(QVariant::fromValue(lock)));
        }
        return true;
    }
};

// A private bus, the test's stand-in for both the system and the session
// bus, with fake logind, UPower and screen saver services on a connection of
// their own.
class RecordingPowerEventsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_bus.start(u"nolk-power"_s));
        // One connection owns the three names, so signals sent from it come from the names' owner.
        // Only logind gets an object, because it is the one that has to answer a call; the other
        // two merely send signals.
        for (const QString &name :
             {u"org.freedesktop.login1"_s, u"org.freedesktop.UPower"_s, u"org.freedesktop.ScreenSaver"_s})
            ASSERT_TRUE(m_bus.fake().registerService(name));
        ASSERT_TRUE(m_bus.fake().registerVirtualObject(u"/org/freedesktop/login1"_s, &m_logind));
    }

    void sendSignal(const QString &path, const QString &interface, const QString &name, const QVariantList &arguments)
    {
        ASSERT_TRUE(DesktopPrivateBus::sendSignal(m_bus.fake(), path, interface, name, arguments));
    }

    // logind sends true before the computer sleeps and false after it wakes.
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
        // Declared after the messengers it uses, so it is destroyed before them.
        std::unique_ptr<DesktopRecordingPowerEvents> source;
    };

    std::unique_ptr<Engine> startEngine()
    {
        auto engine = std::make_unique<Engine>();
        BinaryMessenger::link(engine->app, engine->platform);
        engine->guard
            = std::make_unique<MethodChannel>(DesktopRecordingPowerEvents::kChannelName.toString(), engine->app);
        // A plain pointer is enough: the engine lives on the heap, so handing its unique_ptr to
        // the caller does not move the list.
        QStringList *events = &engine->events;
        // Calls with another method name are answered with success as well, but not recorded.
        engine->guard->setMethodCallHandler([events](MethodCall call) {
            if (call.method == u"systemEvent"_s)
                events->append(call.arguments.toString());
            return answeredPowerEvent();
        });
        // Created after the handler is set, so that its first event already finds someone to take
        // it. The one host connection is passed twice, for the system bus and for the session bus.
        engine->source = std::make_unique<DesktopRecordingPowerEvents>(engine->platform, m_bus.host(), m_bus.host());
        return engine;
    }

    // A separate function without captures: a lambda that was itself a coroutine would keep
    // reading its captures from the lambda object, which may be gone by the time the coroutine
    // runs on.
    static QCoro::Task<MethodResult> answeredPowerEvent() { co_return MethodResult::success(); }

    // An engine whose application library records under the power guard.
    struct RecordingEngine {
        ~RecordingEngine() { QCoreApplication::sendPostedEvents(); }

        BinaryMessenger app;
        BinaryMessenger platform;
        // Read by the guard through its callback, so the value at the time of asking counts.
        bool recording = true;
        int stops = 0;
        int resumes = 0;
        std::unique_ptr<DesktopRecordingPowerGuard> guard;
        std::unique_ptr<DesktopRecordingPowerEvents> source;
    };

    std::unique_ptr<RecordingEngine> startRecording(bool recording = true)
    {
        auto engine = std::make_unique<RecordingEngine>();
        engine->recording = recording;
        BinaryMessenger::link(engine->app, engine->platform);
        // Stays valid after the return, as the engine itself is not moved. The callbacks live in
        // the guard, which the engine owns.
        RecordingEngine *self = engine.get();
        engine->guard = std::make_unique<DesktopRecordingPowerGuard>(
            DesktopRecordingPowerGuard::Callbacks {[self] { return self->recording; }, [self] { ++self->stops; },
                                                   [self] { ++self->resumes; }},
            engine->app, std::make_unique<DesktopSleepInhibitor>(m_bus.host()));
        // The guard starts before the event source exists, so no event is sent to an engine that
        // is not listening yet.
        engine->guard->start();
        engine->source = std::make_unique<DesktopRecordingPowerEvents>(engine->platform, m_bus.host(), m_bus.host());
        return engine;
    }

    void setScreenLocked(bool locked)
    {
        sendSignal(u"/org/freedesktop/ScreenSaver"_s, u"org.freedesktop.ScreenSaver"_s, u"ActiveChanged"_s, {locked});
    }

    // PropertiesChanged carries the interface, the changed values and the names of invalidated
    // properties; the last list stays empty because the new value is sent along.
    void setLidClosed(bool closed)
    {
        sendSignal(u"/org/freedesktop/UPower"_s, u"org.freedesktop.DBus.Properties"_s, u"PropertiesChanged"_s,
                   {u"org.freedesktop.UPower"_s, QVariantMap {{u"LidIsClosed"_s, closed}}, QStringList {}});
    }

    // Waits until the guards have heard `count` events in all.
    bool guardsHeard(int count) const
    {
        // The count runs over all guards and from the start of the test, not from the last call.
        // Three engines that hear one signal make 3, and after three signals it is 9, so callers
        // pass running totals.
        return waitUntil([this, count] { return guardLines(u"received="_s) >= count; });
    }

    // Only lines with the guard's own prefix count, so the same text logged by another part does
    // not disturb the totals.
    int guardLines(const QString &text) const
    {
        const QStringList lines = m_log.lines();
        return int(std::count_if(lines.begin(), lines.end(), [&text](const QString &line) {
            return line.startsWith(u"[MEETING] [POWER] "_s) && line.contains(text);
        }));
    }

    ScopedLogCapture m_log;

    DesktopPrivateBus m_bus;
    FakeLogind m_logind;
};

TEST_F(RecordingPowerEventsTest, SleepReachesEveryEngineOnce)
{
    const std::unique_ptr<Engine> main = startEngine();
    const std::unique_ptr<Engine> record = startEngine();
    // A round trip makes sure the match rules are in place before the signals go.
    m_bus.host().interface()->isServiceRegistered(u"org.freedesktop.login1"_s);
    prepareForSleep(true);
    prepareForSleep(false);
    for (Engine *engine : {main.get(), record.get()}) {
        ASSERT_TRUE(waitUntil([engine] { return engine->events.size() >= 2; }));
        // Comparing the whole list also shows that two sources on one connection do not give an
        // engine its events twice.
        EXPECT_EQ(engine->events, (QStringList {u"sleep"_s, u"wake"_s}));
    }
}

TEST_F(RecordingPowerEventsTest, ScreenLockAndLidArriveInOrder)
{
    const std::unique_ptr<Engine> engine = startEngine();
    m_bus.host().interface()->isServiceRegistered(u"org.freedesktop.UPower"_s);
    const QString screenSaver = u"org.freedesktop.ScreenSaver"_s;
    sendSignal(u"/org/freedesktop/ScreenSaver"_s, screenSaver, u"ActiveChanged"_s, {true});
    // The same lock announced again is one lock.
    sendSignal(u"/org/freedesktop/ScreenSaver"_s, screenSaver, u"ActiveChanged"_s, {true});
    sendSignal(u"/org/freedesktop/ScreenSaver"_s, screenSaver, u"ActiveChanged"_s, {false});
    const QString properties = u"org.freedesktop.DBus.Properties"_s;
    // Takes the interface as a parameter so that a change for another interface can be sent on the
    // same path.
    const auto upower = [&](const QString &interface, const QVariantMap &changed) {
        sendSignal(u"/org/freedesktop/UPower"_s, properties, u"PropertiesChanged"_s,
                   {interface, changed, QStringList {}});
    };
    // A battery change and another interface's lid say nothing.
    upower(u"org.freedesktop.UPower"_s, {{u"OnBattery"_s, true}});
    upower(u"org.freedesktop.UPower.Device"_s, {{u"LidIsClosed"_s, true}});
    upower(u"org.freedesktop.UPower"_s, {{u"LidIsClosed"_s, true}});
    upower(u"org.freedesktop.UPower"_s, {{u"LidIsClosed"_s, false}});
    // Seven signals are sent and four events expected. The last signal makes the fourth event, and
    // since signals keep their order, the quiet ones have been passed by then.
    ASSERT_TRUE(waitUntil([&] { return engine->events.size() >= 4; }));
    EXPECT_EQ(engine->events, (QStringList {u"locked"_s, u"unlocked"_s, u"lidClosed"_s, u"lidOpened"_s}));
}

TEST_F(RecordingPowerEventsTest, SleepDuringARecordingStopsAndSavesOnceInEveryEngine)
{
    const std::unique_ptr<RecordingEngine> main = startRecording();
    const std::unique_ptr<RecordingEngine> record = startRecording();
    // This engine hears the same signals but has nothing to save, which shows that the guard asks
    // its callback before it stops anything.
    const std::unique_ptr<RecordingEngine> idle = startRecording(false);
    m_bus.host().interface()->isServiceRegistered(u"org.freedesktop.login1"_s);
    prepareForSleep(true);
    // One sleep heard by three guards.
    ASSERT_TRUE(guardsHeard(3));
    EXPECT_EQ(guardLines(u"stop and save requested reason=sleep"_s), 2);
    // The idle guard's line: nothing was requested before, there was simply no recording. A
    // repeated request would say alreadyRequested=true.
    EXPECT_EQ(guardLines(u"stop ignored reason=sleep alreadyRequested=false"_s), 1);
    // A second sleep before the next recording stops nothing more; waking tells the page.
    prepareForSleep(true);
    prepareForSleep(false);
    // Three guards have now heard three signals each: sleep, sleep and wake.
    ASSERT_TRUE(guardsHeard(9));
    for (RecordingEngine *engine : {main.get(), record.get()}) {
        EXPECT_EQ(engine->stops, 1);
        EXPECT_EQ(engine->resumes, 1);
    }
    EXPECT_EQ(idle->stops, 0);
    EXPECT_EQ(idle->resumes, 0);

    // The next recording may be stopped again.
    main->guard->resetForRecording();
    prepareForSleep(true);
    // Nine lines so far plus one sleep in three guards.
    ASSERT_TRUE(guardsHeard(12));
    EXPECT_EQ(main->stops, 2);
    // Only the main engine's guard was reset, so this one still counts its stop as requested.
    EXPECT_EQ(record->stops, 1);
}

TEST_F(RecordingPowerEventsTest, ALockOrLidHeldForTheGracePeriodStopsOnce)
{
    // Set up before the engine, so that the grace periods the guard measures follow this clock.
    ScopedFakeClock clock;
    const std::unique_ptr<RecordingEngine> engine = startRecording();
    m_bus.host().interface()->isServiceRegistered(u"org.freedesktop.ScreenSaver"_s);
    // Unlocked within the grace period: the recording goes on.
    setScreenLocked(true);
    // The guard has to have heard the lock before the clock moves, or its grace period would start
    // from a later moment.
    ASSERT_TRUE(guardsHeard(1));
    clock->advance(DesktopRecordingPowerGuard::kGracePeriod - std::chrono::milliseconds(1));
    setScreenLocked(false);
    ASSERT_TRUE(guardsHeard(2));
    // A full period passes after the unlock; a deadline left over from the lock would end within
    // it and stop the recording.
    clock->advance(DesktopRecordingPowerGuard::kGracePeriod);
    EXPECT_EQ(engine->stops, 0);

    setScreenLocked(true);
    ASSERT_TRUE(guardsHeard(3));
    clock->advance(DesktopRecordingPowerGuard::kGracePeriod);
    EXPECT_EQ(engine->stops, 1);
    EXPECT_EQ(guardLines(u"stop and save requested reason=lockGrace"_s), 1);

    // Two lid closings start one grace period, whose end stops nothing more.
    setLidClosed(true);
    setLidClosed(true);
    // Both lid closings reach the guard, three events before them plus two. It is the guard that
    // makes one grace period out of them, as the single deadline line shows.
    ASSERT_TRUE(guardsHeard(5));
    EXPECT_EQ(guardLines(u"lid grace deadline="_s), 1);
    clock->advance(DesktopRecordingPowerGuard::kGracePeriod);
    // The lid's grace period does run out, but the screen lock has already used this recording's
    // one stop.
    EXPECT_EQ(guardLines(u"stop ignored reason=lidGrace alreadyRequested=true"_s), 1);
    EXPECT_EQ(engine->stops, 1);
    setScreenLocked(false);
    ASSERT_TRUE(guardsHeard(6));
    // There were two unlocks but only one resume: the unlock within the first grace period had no
    // stop to come back from.
    EXPECT_EQ(engine->resumes, 1);
}

TEST_F(RecordingPowerEventsTest, AnEndedLockOrLidGivesTheNextOneAFullGracePeriod)
{
    using namespace std::chrono_literals;
    constexpr std::chrono::milliseconds grace = DesktopRecordingPowerGuard::kGracePeriod;
    ScopedFakeClock clock;
    // The same timeline is run for both causes, so that neither can keep an old deadline
    // unnoticed.
    const struct {
        const char *name;
        std::function<void(bool)> hold;
    } holds[] = {
        {"screen lock", [this](bool held) { setScreenLocked(held); }},
        {"lid", [this](bool held) { setLidClosed(held); }},
    };
    // Carried over from the first round to the second because the log is not cleared between them:
    // 3 after the screen lock, 6 after the lid. The first engine is gone by then, so one guard
    // adds one line per signal.
    int heard = 0;
    for (const auto &h : holds) {
        SCOPED_TRACE(h.name);
        const std::unique_ptr<RecordingEngine> engine = startRecording();
        m_bus.host().interface()->isServiceRegistered(u"org.freedesktop.ScreenSaver"_s);
        // Held, let go just before its grace ends and held again at once.
        h.hold(true);
        ASSERT_TRUE(guardsHeard(++heard));
        // With grace G and the first hold at 0, the second hold starts at G - 1s and should end at
        // 2G - 1s. The steps below stop at G, where the first hold would have ended, then at 2G -
        // 1s - 1ms and at last at 2G - 1s.
        clock->advance(grace - 1s);
        h.hold(false);
        h.hold(true);
        heard += 2;
        // Both changes have to be heard before the clock moves on, or the second hold would be
        // timed from too late a moment.
        ASSERT_TRUE(guardsHeard(heard));
        clock->advance(1s);
        EXPECT_EQ(engine->stops, 0) << "the first grace period ended with the let-go";
        clock->advance(grace - 1s - 1ms);
        EXPECT_EQ(engine->stops, 0);
        clock->advance(1ms);
        EXPECT_EQ(engine->stops, 1) << "a full grace period after the second hold";
    }
}

TEST_F(RecordingPowerEventsTest, OneStopAndSavePerRecordingWhicheverEventAsksFirst)
{
    ScopedFakeClock clock;
    const std::unique_ptr<RecordingEngine> engine = startRecording();
    m_bus.host().interface()->isServiceRegistered(u"org.freedesktop.login1"_s);
    // A lock held for the grace period stops and saves the first recording.
    setScreenLocked(true);
    ASSERT_TRUE(guardsHeard(1));
    clock->advance(DesktopRecordingPowerGuard::kGracePeriod);
    EXPECT_EQ(engine->stops, 1);
    // The sleep that follows finds it stopped already.
    prepareForSleep(true);
    ASSERT_TRUE(guardsHeard(2));
    EXPECT_EQ(engine->stops, 1);
    EXPECT_EQ(guardLines(u"stop ignored reason=sleep alreadyRequested=true"_s), 1);
    // Waking and unlocking do not make the guard ready for another stop; that takes
    // resetForRecording().
    prepareForSleep(false);
    setScreenLocked(false);
    ASSERT_TRUE(guardsHeard(4));
    EXPECT_EQ(engine->resumes, 2) << "waking and unlocking both bring the window back";

    // The next recording: a sleep stops it at once, a lock held afterwards adds nothing.
    engine->guard->resetForRecording();
    prepareForSleep(true);
    ASSERT_TRUE(guardsHeard(5));
    EXPECT_EQ(engine->stops, 2);
    setScreenLocked(true);
    ASSERT_TRUE(guardsHeard(6));
    // Lets the lock's grace period run out after the sleep has already stopped this recording, so
    // the count must stay at 2.
    clock->advance(DesktopRecordingPowerGuard::kGracePeriod);
    EXPECT_EQ(engine->stops, 2);
    // One line for each recording: the first asked for by the lock, the second by the sleep.
    EXPECT_EQ(guardLines(u"stop and save requested reason="_s), 2);
}

TEST_F(RecordingPowerEventsTest, WhileARecordingRunsSleepWaitsUntilItsSaveIsDone)
{
    const std::unique_ptr<RecordingEngine> engine = startRecording();
    // The lock is asked for over the bus and arrives later, so the test waits until the guard
    // really holds it before it sends the sleep.
    ASSERT_TRUE(waitUntil([&] { return engine->guard->holdsSleepInhibitor(); }))
        << m_log.lines().join(u'\n').toStdString();
    EXPECT_EQ(m_logind.calls, QStringList {u"sleep Nolk Saving the recording before the computer sleeps delay"_s});
    EXPECT_FALSE(m_logind.allReleased());

    prepareForSleep(true);
    ASSERT_TRUE(guardsHeard(1));
    EXPECT_EQ(engine->stops, 1);
    EXPECT_TRUE(engine->guard->holdsSleepInhibitor()) << "the save is still running";
    EXPECT_FALSE(m_logind.allReleased());
    // Stands for the end of the save. It lets the lock go, which the fake logind sees as the end
    // of its pipe.
    engine->guard->saveFinished();
    EXPECT_TRUE(waitUntil([&] { return m_logind.allReleased(); }));
    EXPECT_FALSE(engine->guard->holdsSleepInhibitor());

    // After waking, a new recording is waited for again; its end lets go.
    prepareForSleep(false);
    ASSERT_TRUE(guardsHeard(2));
    engine->guard->resetForRecording();
    ASSERT_TRUE(waitUntil([&] { return engine->guard->holdsSleepInhibitor(); }));
    // A second Inhibit call: the released lock cannot be used again, so the new recording needs
    // one of its own.
    EXPECT_EQ(m_logind.calls.size(), 2);
    // Disposing of the guard releases the lock too, without a finished save.
    engine->guard->dispose();
    EXPECT_TRUE(waitUntil([&] { return m_logind.allReleased(); }));
}

TEST_F(RecordingPowerEventsTest, ASaveThatDoesNotEndHoldsSleepOnlyUpToItsBound)
{
    ScopedFakeClock clock;
    const std::unique_ptr<RecordingEngine> engine = startRecording();
    // Without a lock in hand the check for a held lock below would fail at once, as an empty list
    // counts as released.
    ASSERT_TRUE(waitUntil([&] { return engine->guard->holdsSleepInhibitor(); }));
    m_bus.host().interface()->isServiceRegistered(u"org.freedesktop.login1"_s);
    prepareForSleep(true);
    ASSERT_TRUE(guardsHeard(1));
    // One millisecond short of the bound the lock must still be held; the next millisecond reaches
    // it. saveFinished() is not called in this test, so only the bound can let go.
    clock->advance(DesktopRecordingPowerGuard::kSleepSaveBound - std::chrono::milliseconds(1));
    EXPECT_FALSE(m_logind.allReleased());
    clock->advance(std::chrono::milliseconds(1));
    EXPECT_TRUE(waitUntil([&] { return m_logind.allReleased(); }));
    EXPECT_EQ(guardLines(u"sleep save bound elapsed"_s), 1);
}

TEST_F(RecordingPowerEventsTest, WithoutARecordingSleepIsNeverHeld)
{
    const std::unique_ptr<RecordingEngine> idle = startRecording(false);
    m_bus.host().interface()->isServiceRegistered(u"org.freedesktop.login1"_s);
    prepareForSleep(true);
    // Waits until the guard has handled the sleep, so that the empty call list also covers what it
    // does on that event.
    ASSERT_TRUE(guardsHeard(1));
    EXPECT_TRUE(m_logind.calls.isEmpty());
    EXPECT_FALSE(idle->guard->holdsSleepInhibitor());
}

} // namespace
} // namespace nolk::test
