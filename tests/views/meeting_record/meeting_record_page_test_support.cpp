/*
 * Builds a record session and the page over it in a themed window, and takes them down again in a
 * fixed order. SetUp loads the English strings and an empty window; a test then calls makePage,
 * which creates the session, the page and, on request, the real columns. startRecording or
 * spawnGate afterwards runs the session's entry gate. The page gets the session as a raw pointer
 * and the columns get references to both, so a new makePage needs the former page gone first.
 */
#include "tests/views/meeting_record/meeting_record_page_test_support.h"

#include "app/generated/l10n/l10n.h"
#include "app/pages/meeting/record/meeting_record_dialogs.h"
#include "app/services/audio/capture/audio_input_device_monitor.h"
#include "app/services/auth/auth_service.h"
#include "app/theme/nolk_theme_context.h"
#include "app/widgets/base/overlays/nolk_dialogs.h"
#include "tests/support/coro_wait.h"

#include <QtCore/QJsonObject>
#include <QtGui/QWindow>
#include <QtWidgets/QApplication>
#include <QtWidgets/QVBoxLayout>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace nolk::test {
namespace {

// Has no co_await, so the device list is ready at once and the same on every machine.
QCoro::Task<Result<QList<InputDevice>, QString>> recordViewDevices()
{
    co_return QList<InputDevice> {kRecordSessionBuiltIn, kRecordSessionHeadset};
}

// Gives the gate a bool to return, because `gate` keeps the outcome as an optional<bool>: empty
// while the gate runs, true once it ends.
QCoro::Task<bool> recordViewGate(MeetingRecordPageState *session)
{
    co_await session->runEntryGateAndStart();
    co_return true;
}

} // namespace

void RecordPageFixture::SetUp()
{
    RecordSessionFixture::SetUp();
    ASSERT_TRUE(test::waitFor(S::load(UiLocale {u"en"_s, std::nullopt, u"US"_s})));
    window = std::make_unique<QWidget>();
    window->setObjectName(u"meeting-record-window"_s);
    new QVBoxLayout(window.get());
    // Without margins the page starts at the window's own edge, which the divider test measures
    // from x = 0.
    window->layout()->setContentsMargins(0, 0, 0, 0);
    look(Brightness::Light, Qt::LeftToRight, QSize(1280, 800));
}

void RecordPageFixture::TearDown()
{
    // Dialogs close while the session still exists, and the settle lets the tasks waiting on them
    // finish against it.
    dismissAllNolkDialogs();
    settle();
    // The window owns the page as a child widget, so the page goes here, ahead of the columns and
    // the session.
    window.reset();
    columns.reset();
    session.reset();
    settle();
    // The direction belongs to the whole application and would carry over into the next test.
    QApplication::setLayoutDirection(Qt::LeftToRight);
    (void)test::waitFor(S::load(UiLocale {u"zh"_s, std::nullopt, u"CN"_s}));
    RecordSessionFixture::TearDown();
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
    // Without handlers from the test, leaving the page only appends its needSave value to
    // `leaves`.
    const MeetingRecordPageHandlers bound
        = handlers.value_or(meetingRecordSessionHandlers(*session, [this](int needSave) { leaves.append(needSave); }));
    page = new MeetingRecordPage({
        .session = session.get(),
        .recorder = &recorder,
        .handlers = bound,
        .scheduleTitle = scheduleTitle,
    });
    // Columns of an earlier page refer to that page and its session, so they go even when no new
    // ones are made.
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
        // `page` is a plain pointer; the null lets a second dropPage skip the deletion.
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
        // Every poll moves the fake clock 20 ms, so the gate's timed steps can pass. The result is
        // false if recording never begins, so callers assert it.
        clock->advance(20ms);
        return session->phase() == MeetingRecordPhase::recording;
    });
}

void RecordPageFixture::sendTranscript(const QString &segmentId, const QString &speaker, const QString &text)
{
    // The speaker id comes from the name: "Ann" gives "spk-Ann", so segments with one name share
    // one speaker.
    const QJsonObject data {{u"segmentId"_s, segmentId},
                            {u"text"_s, text},
                            {u"speakerId"_s, QString(u"spk-"_s + speaker)},
                            {u"speakerName"_s, speaker}};
    meeting->sendEvent(u"BACK_MEETING_SEGMENT_COMPLETE", data);
}

} // namespace nolk::test
