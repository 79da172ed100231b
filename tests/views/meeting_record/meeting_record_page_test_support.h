#pragma once

#include "app/pages/meeting/record/meeting_record_columns.h"
#include "app/pages/meeting/record/meeting_record_page.h"
#include "app/services/media/audio_recorder_service.h"
#include "app/services/media/desktop_audio_recorder.h"
#include "app/services/meeting/recording/meeting_record_page_state.h"
#include "runtime/clock/timer.h"
#include "tests/support/fake_clock.h"
#include "tests/support/fake_gateway_meeting_session.h"
#include "tests/support/fake_gateway_points.h"
#include "tests/support/fake_host_channel.h"
#include "tests/support/network_test_fixture.h"

#include "runtime/appearance/appearance_settings.h"

#include <QtWidgets/QWidget>

#include <memory>

namespace nolk {
class AudioInputDeviceMonitor;
class AuthService;
} // namespace nolk

namespace nolk::test {

struct FakeAudioRecorderScript;

// The meeting's dual capture on the runtime clock: 640-byte chunks every 20 ms.
// It records only the microphone, as a desktop without a system-audio source does.
class RecordViewFakeDesktopRecorder final : public DesktopAudioRecorder {
public:
    RecordViewFakeDesktopRecorder();
    bool micOnly = true;
    QString captureBackend() const override;
    bool micOnlyFallback() const override { return micOnly; }
    [[nodiscard]] QCoro::Task<Result<void, QString>> start(bool, bool, std::optional<InputDevice>, int) override;
    [[nodiscard]] QCoro::Task<bool> switchMicrophone(bool, std::optional<InputDevice>) override;
    [[nodiscard]] QCoro::Task<> stop() override;
    [[nodiscard]] QCoro::Task<> dispose() override;

private:
    Timer m_timer;
};

// A real record session on the fake clock against the fake gateway's meeting
// session, and the record page over it in a themed window.
class RecordPageFixture : public NetworkTestFixture {
public:
    void SetUp() override;
    void TearDown() override;

    // The session and the page; `handlers` replaces the window's stand-ins.
    void makePage(std::optional<MeetingRecordPageHandlers> handlers = std::nullopt);
    void look(Brightness brightness, Qt::LayoutDirection direction, QSize size);
    // The page, its columns and the session go (a case makes them again).
    void dropPage();
    // Runs the gate and waits until recording.
    bool startRecording();
    void spawnGate();
    // Lets the loop deliver what is in flight without moving the clock.
    void settle();
    // Moves the fake clock in steps, so that socket traffic keeps up with it.
    void advance(std::chrono::milliseconds total, std::chrono::milliseconds step = std::chrono::milliseconds(20));
    void sendTranscript(const QString &segmentId, const QString &speaker, const QString &text);

    ScopedFakeClock clock;
    std::unique_ptr<FakeMeetingSession> meeting;
    std::shared_ptr<FakePointsService> points;
    std::shared_ptr<AuthService> auth;
    std::shared_ptr<FakeAudioRecorderScript> script;
    std::shared_ptr<RecordViewFakeDesktopRecorder> desktop;
    std::unique_ptr<FakeHostChannel> permissionsHost;
    std::unique_ptr<FakeHostChannel> systemAudioHost;
    std::unique_ptr<FakeHostChannel> audioInputHost;
    std::shared_ptr<AudioInputDeviceMonitor> monitor;
    std::shared_ptr<MeetingRecordPageViews> views;
    AudioRecorderService recorder;
    std::unique_ptr<QWidget> window;
    std::unique_ptr<MeetingRecordPageState> session;
    MeetingRecordPage *page = nullptr;
    // The record window's own columns on the page (the transcript, translation
    // and interpretation), when set before makePage.
    bool realColumns = false;
    std::unique_ptr<MeetingRecordColumns> columns;
    QList<int> leaves;
    std::shared_ptr<std::optional<bool>> gate;
    std::optional<QString> scheduleTitle;
    Brightness brightness {};
};

} // namespace nolk::test
