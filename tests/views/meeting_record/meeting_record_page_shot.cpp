// Renders the record window's page with its real columns over a real session
// into PNGs for a person to look at: recording with live transcript lines,
// the interpretation column, banners and the entry reminder; the word panel
// docked and floating; the translation tab; the blocking panels and every
// dialog, at 1280 and 960 wide, light and dark, zh_CN and en_US, and right
// to left.
// QT_QPA_PLATFORM=offscreen NOLK_RECORD_SHOT_DIR=<dir> meeting_record_page_shot
#include "app/generated/l10n/l10n.h"
#include "app/pages/meeting/record/meeting_record_desktop_top_bar.h"
#include "app/pages/meeting/record/meeting_record_dialogs.h"
#include "app/services/meeting/interpret/word_interpret_controller.h"
#include "app/theme/design_style/nolk_design_style_catalog.h"
#include "app/theme/nolk_theme_context.h"
#include "app/widgets/base/nolk_button.h"
#include "app/widgets/base/overlays/nolk_dialogs.h"
#include "runtime/async/spawn.h"
#include "tests/support/coro_wait.h"
#include "tests/support/fake_gateway/meeting/fake_gateway_meeting_interpret.h"
#include "tests/support/shot_support.h"
#include "tests/views/meeting_record/meeting_record_page_test_support.h"

#include <QtCore/QJsonArray>
#include <QtGui/QWindow>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLayout>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace nolk::test {
namespace {

// One combination to render. The window height is not part of it, as useLook() derives it from the
// width.
struct RecordShotLook {
    QString locale; // "en_US" or "zh_CN"
    Brightness brightness;
    Qt::LayoutDirection direction;
    int width;
};

// Each scene builds its own page, brings it into one state, takes the picture and ends with
// reset(), so scenes can run in any order within a look. useLook() must come first, because it
// sets the part of the file names that keeps the pictures of different looks apart.
class MeetingRecordPageShot : public RecordPageFixture {
protected:
    void SetUp() override
    {
        RecordPageFixture::SetUp();
        m_dir = shotFolder("NOLK_RECORD_SHOT_DIR");
        ASSERT_FALSE(m_dir.isEmpty()) << "set NOLK_RECORD_SHOT_DIR";
        (void)test::waitFor(NolkDesignStyleCatalog::ensureLoaded());
        m_interpret = FakeMeetingInterpretService::install(gateway);
        // Set before the first makePage(), so that the pages are built with the real columns,
        // which wordPanelScene() reaches into.
        realColumns = true;
    }
    void useLook(const RecordShotLook &l)
    {
        // "en_US" gives the language "en" and the country "US". A locale without an underscore
        // would have no second part to read.
        const QStringList parts = l.locale.split(u'_');
        ASSERT_TRUE(test::waitFor(S::load(UiLocale {parts.at(0), std::nullopt, parts.at(1)})));
        // A width of 1280 gets a height of 800, and other widths, here 960, get 720.
        look(l.brightness, l.direction, QSize(l.width, l.width == 1280 ? 800 : 720));
        // look() turns the test window; the setting on the application also covers widgets that do
        // not inherit from that window.
        QApplication::setLayoutDirection(l.direction);
        m_name = l.locale + u"-"_s + QString::number(l.width) + u"-"_s + brightnessName(l.brightness) + u"-"_s
            + directionName(l.direction);
    }
    void shoot(const QString &scene)
    {
        settle();
        const QString path = m_dir + u"/record-"_s + scene + u"-"_s + m_name + u".png"_s;
        saveShot(*window, path, 300ms);
        m_shots.append(path);
    }
    void reset()
    {
        // The dialogs are dismissed before the page they lie over, and the settle between lets
        // coroutines waiting on them finish while the page still exists.
        dismissAllNolkDialogs();
        settle();
        dropPage();
        settle();
    }
    // Recording with three lines; `interpret` keeps the interpretation column on.
    // `onTranslation` shows the translation tab before the lines arrive (it lists only those).
    void startWithLines(bool interpret, bool onTranslation = false)
    {
        // Set before the page is built and the recording starts, so that the title is in place for
        // both.
        scheduleTitle = u"Design review · Q3 roadmap"_s;
        makePage();
        ASSERT_TRUE(startRecording());
        // The switch is remembered between scenes: each says what it wants.
        meeting->sendEvent(u"BACK_MEETING_REALTIME_INTERPRET_ACK",
                           {{u"enabled"_s, interpret}, {u"status"_s, u"success"_s}});
        if (onTranslation) {
            session->setArtifactTab(MeetingArtifactTab::translation);
            advance(400ms);
        }
        sendTranscript(u"s-1"_s, u"Ann"_s, u"Good morning everyone, let us start with the roadmap."_s);
        sendTranscript(u"s-2"_s, u"Bo"_s, u"The first milestone moves to the second week of July."_s);
        // A Chinese line among the English ones puts both scripts into the same picture; the
        // interpretation below mixes them too.
        sendTranscript(u"s-3"_s, u"Ann"_s, u"会议纪要将在结束后自动生成。"_s);
        if (interpret)
            meeting->sendEvent(
                u"BACK_MEETING_REALTIME_INTERPRET",
                {{u"blockId"_s, u"block-1"_s},
                 {u"offsetMs"_s, 0},
                 {u"segmentStartTime"_s, u"00:00"_s},
                 {u"content"_s, u"### Roadmap\n\n- The first milestone moves to July.\n- 纪要自动生成。"_s},
                 {u"streaming"_s, false},
                 {u"isEnd"_s, true},
                 {u"segmentIds"_s, QJsonArray {u"s-1"_s, u"s-2"_s}}});
        advance(1500ms);
    }
    void recordingScene()
    {
        // The interpretation column, the entry reminder and the offline state are put into one
        // picture.
        startWithLines(true);
        session->presentEntryReminder();
        session->setRealtimeOffline(true);
        advance(200ms);
        shoot(u"recording"_s);
        reset();
    }
    void wordPanelScene(bool floating)
    {
        // One flag settles both things: with the interpretation column on, the word panel floats
        // over it, and with it off, the panel is docked in the side column.
        startWithLines(floating);
        // Started without being awaited, so the scene can go on to the picture. If the session had
        // no meeting id, an empty one would be passed, which the controller answers with its "not
        // ready" error.
        spawn(u"shot", u"word"_s,
              columns->wordInterpret()->startInterpret(
                  0, session->meetingId().value_or(QString()),
                  WordInterpretController::snapshotOf(session->transcriptModel().segments().list()), u"milestone"_s));
        // Timers follow the fixture's clock, which stands still unless it is moved, so each try
        // advances it by 20 ms.
        ASSERT_TRUE(waitUntil([&] {
            clock->advance(20ms);
            return columns->wordInterpret()->isOpen();
        }));
        advance(1000ms);
        shoot(floating ? u"word-floating"_s : u"word-docked"_s);
        reset();
    }
    void translationScene()
    {
        // The translation tab is opened before the lines arrive, and the interpretation is off.
        startWithLines(false, true);
        // The third line gets no translation, as it is already in Chinese, the target language.
        for (const auto &[id, text] : {std::pair {u"s-1"_s, u"大家早上好，我们从路线图开始。"_s},
                                       std::pair {u"s-2"_s, u"第一个里程碑推迟到七月第二周。"_s}})
            meeting->sendEvent(u"BACK_MEETING_SEGMENT_TRANSLATE",
                               {{u"segmentId"_s, id},
                                {u"targetLanguage"_s, u"zh-CN"_s},
                                {u"translatedText"_s, text},
                                {u"isEnd"_s, 1}});
        advance(600ms);
        shoot(u"translation"_s);
        reset();
    }
    void blockingScene()
    {
        // The denial must be in place before the gate asks for the permission.
        permissionsHost->setAnswer([](const MethodCall &) { return MethodResult::success(u"denied"_s); });
        makePage();
        spawnGate();
        ASSERT_TRUE(waitUntil([&] {
            clock->advance(20ms);
            return session->blockingKind().has_value();
        }));
        shoot(u"blocking"_s);
        reset();
        // The permission host outlives the page, so the denial would otherwise also meet the
        // recordings started from here on.
        permissionsHost->setAnswer([](const MethodCall &) { return MethodResult::success(u"granted"_s); });
        makePage();
        ASSERT_TRUE(startRecording());
        // Shown directly on a running recording, so no finalisation has to be made to fail.
        session->showBlocking(MeetingRecordBlockingKind::finalizeFailed);
        shoot(u"blocking-finalize-failed"_s);
        reset();
    }
    void stopDialogScene()
    {
        makePage();
        ASSERT_TRUE(startRecording());
        QWidget *stop = page->topBar()->stopButton();
        // The click goes to the native window at the button's mapped position, so Qt finds the
        // widget under it as it would for a real mouse, and a button covered by something else
        // would not be hit.
        QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, stop->mapTo(window.get(), stop->rect().center()));
        ASSERT_TRUE(waitUntil([&] {
            clock->advance(20ms);
            return !NolkDialogRoute::openRoutes().isEmpty();
        }));
        advance(400ms);
        shoot(u"stop-dialog"_s);
        reset();
    }
    // The other dialogs, each over a recording page.
    void dialogScenes()
    {
        using Open = std::function<QCoro::Task<>(MeetingRecordPageViews &)>;
        // The lambdas are coroutines that capture nothing and receive what they need as arguments,
        // so nothing in them depends on how long the closure lives.
        const std::pair<QString, Open> dialogs[] = {
            {u"limit-dialog"_s,
             [](MeetingRecordPageViews &v) -> QCoro::Task<> {
                 auto shown = v.showMaxDurationDialog({});
                 (void)co_await std::move(shown);
             }},
            {u"resume-dialog"_s,
             [](MeetingRecordPageViews &v) -> QCoro::Task<> {
                 co_await v.showResumeBehindServerDialog(u"Client audio is behind the server by 1200 ms."_s);
             }},
            {u"mic-dialog"_s,
             [](MeetingRecordPageViews &v) -> QCoro::Task<> {
                 const InputDevice headset {u"usb"_s, u"USB Headset (Jabra Evolve2 65)"_s};
                 const QList<InputDevice> devices {{u"builtin"_s, u"MacBook Pro Microphone"_s}, headset};
                 auto shown = v.showMicInputDeviceDialog(devices, headset, std::nullopt);
                 (void)co_await std::move(shown);
             }},
            {u"language-dialog"_s,
             [](MeetingRecordPageViews &v) -> QCoro::Task<> {
                 auto shown = v.showTranslationLanguageDialog(u"en-US"_s);
                 (void)co_await std::move(shown);
             }},
        };
        // Each dialog gets a fresh page and recording, so none shows traces of the one before.
        for (const auto &[name, open] : dialogs) {
            makePage();
            ASSERT_TRUE(startRecording());
            // The views are passed by reference to a coroutine that stays suspended while its
            // dialog is open, so they must live until reset() has dismissed the dialog.
            spawn(u"shot", name, open(*views));
            ASSERT_TRUE(waitUntil([&] { return !NolkDialogRoute::openRoutes().isEmpty(); }));
            advance(400ms);
            shoot(name);
            reset();
        }
    }

    std::shared_ptr<FakeMeetingInterpretService> m_interpret;
    QString m_dir;
    QString m_name;
    QStringList m_shots;
};

TEST_F(MeetingRecordPageShot, EveryLook)
{
    // The loop further down picks looks by position, so an entry inserted or moved here changes
    // which ones get the full set of scenes.
    const QList<RecordShotLook> looks {
        {u"en_US"_s, Brightness::Light, Qt::LeftToRight, 1280}, {u"en_US"_s, Brightness::Dark, Qt::LeftToRight, 1280},
        {u"zh_CN"_s, Brightness::Light, Qt::LeftToRight, 1280}, {u"zh_CN"_s, Brightness::Dark, Qt::LeftToRight, 1280},
        {u"en_US"_s, Brightness::Light, Qt::LeftToRight, 960},  {u"zh_CN"_s, Brightness::Dark, Qt::LeftToRight, 960},
        {u"en_US"_s, Brightness::Light, Qt::RightToLeft, 1280}, {u"en_US"_s, Brightness::Dark, Qt::RightToLeft, 960},
    };
    for (const RecordShotLook &l : looks) {
        useLook(l);
        recordingScene();
    }
    // The full set is rendered for four looks: English light at 1280, Chinese dark at 960, and the
    // two from right to left, one light at 1280 and one dark at 960.
    for (const RecordShotLook &l : {looks.at(0), looks.at(5), looks.at(6), looks.at(7)}) {
        useLook(l);
        wordPanelScene(false);
        wordPanelScene(true);
        translationScene();
        blockingScene();
        stopDialogScene();
        dialogScenes();
    }
    // When each scene has succeeded the list holds 48 pictures: one recording scene for each of
    // the eight looks, and ten more for each of the four looks above (two word panels, one
    // translation, two blocking panels, the stop dialog and four other dialogs).
    writeShotSheet(m_shots, 4, QSize(640, 400), m_dir + u"/record-sheet.png"_s);
}

} // namespace
} // namespace nolk::test
