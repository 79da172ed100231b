#include "tests/views/meeting_record/meeting_record_page_test_support.h"

#include "app/generated/l10n/l10n.h"
#include "app/pages/meeting/record/meeting_record_dialogs.h"
#include "app/services/auth/auth_service.h"
#include "app/services/core/api_service.h"
#include "app/services/media/audio_input_device_monitor.h"
#include "app/services/media/desktop_audio_input_bridge.h"
#include "app/services/meeting/recording/meeting_local_storage_alert.h"
#include "app/services/permissions/desktop_permissions.h"
#include "app/theme/nolk_theme_context.h"
#include "app/widgets/base/nolk_dialogs.h"
#include "nolk_system_audio/nolk_system_audio_channels.h"
#include "tests/support/coro_wait.h"
#include "tests/support/fake_audio_recorder.h"

#include <QtCore/QJsonObject>
#include <QtGui/QWindow>
#include <QtWidgets/QApplication>
#include <QtWidgets/QVBoxLayout>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace nolk::test {
namespace {

const InputDevice kRecordViewBuiltIn {u"builtin"_s, u"Built-in Microphone"_s};
const InputDevice kRecordViewHeadset {u"usb-headset"_s, u"USB Headset"_s};

QCoro::Task<Result<QList<InputDevice>, QString>> recordViewDevices()
{
    co_return QList<InputDevice> {kRecordViewBuiltIn, kRecordViewHeadset};
}

QCoro::Task<bool> recordViewGate(MeetingRecordPageState *session)
{
    co_await session->runEntryGateAndStart();
    co_return true;
}

} // namespace

RecordViewFakeDesktopRecorder::RecordViewFakeDesktopRecorder()
{
    m_timer.setInterval(20ms);
    connect(&m_timer, &Timer::timeout, this, [this] { Q_EMIT audioChunk(QByteArray(640, '\x30')); });
}

QString RecordViewFakeDesktopRecorder::captureBackend() const
{
    return u"pulseMonitor"_s;
}

QCoro::Task<Result<void, QString>> RecordViewFakeDesktopRecorder::start(bool, bool, std::optional<InputDevice>, int)
{
    m_timer.start();
    co_return Result<void, QString>::success();
}

QCoro::Task<bool> RecordViewFakeDesktopRecorder::switchMicrophone(bool, std::optional<InputDevice>)
{
    co_return true;
}

QCoro::Task<> RecordViewFakeDesktopRecorder::stop()
{
    m_timer.stop();
    co_return;
}

QCoro::Task<> RecordViewFakeDesktopRecorder::dispose()
{
    co_return;
}

void RecordPageFixture::SetUp()
{
    NetworkTestFixture::SetUp();
    useGatewayDeployment();
    meeting = std::make_unique<FakeMeetingSession>(gateway);
    points = FakePointsService::install(gateway);
    auth = std::make_shared<AuthService>(std::make_shared<ApiService>(AppEnvironment::pro));
    ASSERT_TRUE(signInStoredSession(*auth, u"u-1001"_s));
    script = installFakeAudioRecorders();
    script->devices = {kRecordViewBuiltIn, kRecordViewHeadset};
    desktop = std::make_shared<RecordViewFakeDesktopRecorder>();
    DesktopAudioRecorder::setFactoryForTesting([this] { return desktop; });
    setMeetingFreeDiskProbeForTesting([](const QString &) { return std::optional<qint64>(20'000'000'000); });
    permissionsHost
        = std::make_unique<FakeHostChannel>(DesktopPermissions::kChannelName.toString(),
                                            [](const MethodCall &) { return MethodResult::success(u"granted"_s); });
    systemAudioHost = std::make_unique<FakeHostChannel>(
        kSystemAudioChannel.toString(), [](const MethodCall &) { return MethodResult::success(QVariantList {}); });
    audioInputHost
        = std::make_unique<FakeHostChannel>(DesktopAudioInputBridge::kChannelName.toString(), [](const MethodCall &) {
              return MethodResult::success(kRecordViewBuiltIn.id);
          });
    ASSERT_TRUE(test::waitFor(S::load(UiLocale {u"en"_s, std::nullopt, u"US"_s})));
    window = std::make_unique<QWidget>();
    window->setObjectName(u"meeting-record-window"_s);
    new QVBoxLayout(window.get());
    window->layout()->setContentsMargins(0, 0, 0, 0);
    look(Brightness::Light, Qt::LeftToRight, QSize(1280, 800));
}

void RecordPageFixture::TearDown()
{
    dismissAllNolkDialogs();
    settle();
    window.reset();
    columns.reset();
    session.reset();
    settle();
    meeting.reset();
    QApplication::setLayoutDirection(Qt::LeftToRight);
    (void)test::waitFor(S::load(UiLocale {u"zh"_s, std::nullopt, u"CN"_s}));
    NetworkTestFixture::TearDown();
}

void RecordPageFixture::look(Brightness brightness, Qt::LayoutDirection direction, QSize size)
{
    this->brightness = brightness;
    NolkThemeScope::install(window.get(), NolkTheme::cached(brightness, NolkThemeStyle::classic));
    window->setLayoutDirection(direction);
    window->resize(size);
}

void RecordPageFixture::makePage(std::optional<MeetingRecordPageHandlers> handlers)
{
    monitor = std::make_shared<AudioInputDeviceMonitor>([] { return recordViewDevices(); });
    views = std::make_shared<MeetingRecordWindowViews>(window.get());
    session = std::make_unique<MeetingRecordPageState>(
        MeetingRecordPageArguments {.authService = auth, .scheduleTitle = scheduleTitle},
        MeetingRecordPageDependencies {.recorder = &recorder, .inputDevices = monitor, .views = views});
    const MeetingRecordPageHandlers bound
        = handlers.value_or(meetingRecordSessionHandlers(*session, [this](int needSave) { leaves.append(needSave); }));
    page = new MeetingRecordPage({
        .session = session.get(),
        .recorder = &recorder,
        .handlers = bound,
        .scheduleTitle = scheduleTitle,
    });
    columns.reset();
    if (realColumns)
        columns = std::make_unique<MeetingRecordColumns>(*page, *session);
    window->layout()->addWidget(page);
    // The page was made outside the window: its controls take the window's theme now.
    NolkThemeScope::install(window.get(), NolkTheme::cached(brightness, NolkThemeStyle::classic));
    window->show();
    EXPECT_TRUE(waitUntil([&] { return window->windowHandle() && window->windowHandle()->isExposed(); }));
    settle();
}

void RecordPageFixture::dropPage()
{
    if (page) {
        window->layout()->removeWidget(page);
        delete page;
        page = nullptr;
    }
    columns.reset();
    session.reset();
}

void RecordPageFixture::spawnGate()
{
    gate = startTask(recordViewGate(session.get()));
}

bool RecordPageFixture::startRecording()
{
    spawnGate();
    return waitUntil([&] {
        clock->advance(20ms);
        return session->phase() == MeetingRecordPhase::recording;
    });
}

void RecordPageFixture::settle()
{
    waitUntil([] { return false; }, 50ms);
}

void RecordPageFixture::advance(std::chrono::milliseconds total, std::chrono::milliseconds step)
{
    for (std::chrono::milliseconds done {0}; done < total; done += step) {
        clock->advance(step);
        QCoreApplication::processEvents();
    }
}

void RecordPageFixture::sendTranscript(const QString &segmentId, const QString &speaker, const QString &text)
{
    const QJsonObject data {{u"segmentId"_s, segmentId},
                            {u"text"_s, text},
                            {u"speakerId"_s, QString(u"spk-"_s + speaker)},
                            {u"speakerName"_s, speaker}};
    meeting->sendEvent(u"BACK_MEETING_SEGMENT_COMPLETE", data);
}

} // namespace nolk::test
