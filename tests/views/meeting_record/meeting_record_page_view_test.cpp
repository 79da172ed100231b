/*
 * Drives a real record session over the fake gateway and the fake clock, and checks what the
 * record page shows for it: the placeholder and top bar of a phase, banners, tabs, blocking
 * panels, dialogs and the floating word panel. A test makes the page, usually starts recording,
 * changes the session or sends a server event, then settles and reads the widgets. Most clicks and
 * keys go to the native window, so stacking and focus order take part in the result. Waits that
 * depend on session timers advance the fake clock inside their condition.
 */
#include "app/generated/l10n/l10n.h"
#include "app/pages/meeting/record/interpret/meeting_word_interpret_panel.h"
#include "app/pages/meeting/record/meeting_record_blocking_panel.h"
#include "app/pages/meeting/record/meeting_record_desktop_layout.h"
#include "app/pages/meeting/record/meeting_record_desktop_top_bar.h"
#include "app/pages/meeting/record/meeting_record_dialogs.h"
#include "app/pages/meeting/record/meeting_speaker_confirmation_bar.h"
#include "app/pages/meeting/record/transcript/meeting_desktop_transcript_column.h"
#include "app/pages/meeting/record/translation/meeting_translation_language_dialog.h"
#include "app/services/meeting/interpret/word_interpret_controller.h"
#include "app/services/meeting/recording/meeting_transcript_model.h"
#include "app/services/meeting/translation/meeting_live_translation_controller.h"
#include "app/services/meeting/translation/meeting_translation_language_prefs.h"
#include "app/theme/nolk_theme_context.h"
#include "app/widgets/base/nolk_button.h"
#include "app/widgets/base/nolk_pressable.h"
#include "app/widgets/base/nolk_segmented_control.h"
#include "app/widgets/base/nolk_single_select_list.h"
#include "app/widgets/base/nolk_status.h"
#include "app/widgets/base/nolk_text.h"
#include "app/widgets/base/overlays/nolk_desktop_dialog.h"
#include "app/widgets/base/overlays/nolk_dialogs.h"
#include "runtime/async/spawn.h"
#include "tests/support/coro_wait.h"
#include "tests/support/fake_gateway/meeting/fake_gateway_meeting_interpret.h"
#include "tests/views/meeting_record/meeting_record_page_test_support.h"

#include <QtCore/QJsonObject>
#include <QtGui/QWheelEvent>
#include <QtGui/QWindow>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLayout>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListView>

#include <QtTest/QSignalSpy>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace nolk::test {
namespace {

using Phase = MeetingRecordPhase;

// Adds input that enters through the window, as a user's does, and readers for the banners and the
// topmost dialog.
class MeetingRecordPageViewTest : public RecordPageFixture {
protected:
    // Clicks the window at the widget's centre, so anything lying over the widget takes the press
    // instead. The assertion ends only this helper: after a null widget the calling test still
    // goes on.
    void click(QWidget *widget)
    {
        ASSERT_TRUE(widget);
        QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {},
                          widget->mapTo(window.get(), widget->rect().center()));
        QCoreApplication::processEvents();
    }
    // Keeps the page's own banner order, so comparing the whole list checks the order and the
    // absence of other banners at once. Widgets that are not a NolkBanner are left out.
    QStringList bannerTexts() const
    {
        QStringList texts;
        for (QWidget *w : page->banners())
            if (auto *banner = qobject_cast<NolkBanner *>(w))
                texts.append(banner->titleText()->text());
        return texts;
    }
    // The window passes the key to its focus widget, so a test sets the focus first.
    void key(Qt::Key k, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::keyClick(window->windowHandle(), k, modifiers);
        QCoreApplication::processEvents();
    }
    // The controls Tab visits, in order, from where the focus is.
    QList<QWidget *> tabRound(int presses)
    {
        // The focus is read after each press, so the starting control is listed only if Tab comes
        // back to it. An entry is null when nothing in the application has the focus.
        QList<QWidget *> seen;
        for (int i = 0; i < presses; ++i) {
            key(Qt::Key_Tab);
            seen.append(QApplication::focusWidget());
        }
        return seen;
    }
    // Looks only in the dialog opened last. Null means either no dialog or no such part, which
    // lets a wait poll this until the dialog is there.
    template<typename W>
    W *dialogPart(QStringView key) const
    {
        const QList<NolkDialogRoute *> open = NolkDialogRoute::openRoutes();
        return open.isEmpty() ? nullptr : open.last()->findChild<W *>(key.toString());
    }
};

TEST_F(MeetingRecordPageViewTest, ThePageFollowsThePhaseFromIdleToRecording)
{
    // A silent server holds the session in the connecting phase, long enough to check what the
    // page shows there.
    meeting->setSilent(true);
    makePage();
    const S t = S::current();
    EXPECT_TRUE(page->isShellShown());
    EXPECT_EQ(page->placeholder()->shownText(), t.meetingRecordPreparing());
    EXPECT_EQ(page->topBar()->mainButton()->semanticLabel(), t.meetingRecordStartAction());
    EXPECT_FALSE(page->markButton()->isInteractive());
    EXPECT_FALSE(page->bannerColumn()->isVisible()) << "no banner condition, no banner area";

    spawnGate();
    ASSERT_TRUE(waitUntil([&] { return session->phase() == Phase::connecting; }));
    settle();
    EXPECT_EQ(page->placeholder()->shownText(), session->statusText().value_or(t.meetingRecordConnecting()));
    EXPECT_FALSE(page->topBar()->statusLineText()->isVisible()) << "while connecting the status is in the placeholder";
    EXPECT_EQ(page->topBar()->mainButton()->semanticLabel(), t.meetingRecordStartAction());

    // The clock has to move for the connection to open; the connecting phase above was reached
    // without it.
    ASSERT_TRUE(waitUntil([&] {
        clock->advance(20ms);
        return meeting->isOpen();
    }));
    // The server speaks again, but its first answer is already missed, so the test sends the
    // meeting id by hand, and recording follows from that.
    meeting->setSilent(false);
    meeting->sendEvent(u"BACK_MEETING_ID", {{u"meetingId"_s, u"m-7"_s}});
    ASSERT_TRUE(waitUntil([&] { return session->phase() == Phase::recording; }));
    settle();
    EXPECT_EQ(page->placeholder()->shownText(), t.meetingRecordListening());
    EXPECT_EQ(page->topBar()->mainButton()->semanticLabel(), t.meetingPause());
    EXPECT_TRUE(page->markButton()->isInteractive());
    EXPECT_TRUE(
        page->topBar()->findChild<QWidget *>(MeetingRecordDesktopTopBar::kSystemAudioChipKey.toString())->isVisible());
    // The whole list is compared, so a second banner would fail this as well.
    EXPECT_EQ(bannerTexts(), QStringList {t.meetingSystemAudioUnavailableBanner()})
        << "a microphone-only capture says so while recording";
    EXPECT_EQ(page->topBar()->findChild<NolkText *>(u"meeting-record-system-audio-label"_s)->text(),
              t.meetingSystemAudioUnavailableLabel());
}

TEST_F(MeetingRecordPageViewTest, TranscriptLinesArriveInTheListAndTheMarkFollowsItsRequest)
{
    makePage();
    ASSERT_TRUE(startRecording());
    sendTranscript(u"s-1"_s, u"Ann"_s, u"Good morning everyone"_s);
    sendTranscript(u"s-2"_s, u"Bo"_s, u"Let us begin"_s);
    // Waits for at least two rows, not exactly two, since the model can also hold rows that are
    // not segments.
    ASSERT_TRUE(waitUntil([&] {
        clock->advance(20ms);
        return page->transcriptStandIn()->isVisible() && page->transcriptStandIn()->model()->rowCount() >= 2;
    }));
    QStringList rows;
    for (int row = 0; row < page->transcriptStandIn()->model()->rowCount(); ++row)
        rows.append(page->transcriptStandIn()->model()->index(row, 0).data().toString());
    // The rows are searched as one joined text, so the check does not depend on which row a line
    // lands in.
    EXPECT_TRUE(rows.join(u'\n').contains(u"Good morning everyone"_s)) << rows.join(u'|').toStdString();
    EXPECT_TRUE(rows.join(u'\n').contains(u"Let us begin"_s));
    EXPECT_FALSE(page->placeholder()->isVisible());

    click(page->markButton());
    // Read straight after the click: the mark must be pending from the press on, not from some
    // later turn.
    ASSERT_TRUE(session->markPending());
    EXPECT_FALSE(page->markButton()->isInteractive()) << "disabled while the mark waits for its answer";
    ASSERT_TRUE(waitUntil([&] { return !session->markPending(); }));
    EXPECT_TRUE(page->markButton()->isInteractive());
}

TEST_F(MeetingRecordPageViewTest, SpacePausesAndResumesButNotWhileTypingAName)
{
    makePage();
    ASSERT_TRUE(startRecording());
    page->setFocus();
    // Sent to the page itself, so the window need not be active for this test.
    QTest::keyClick(page, Qt::Key_Space);
    ASSERT_TRUE(waitUntil([&] {
        clock->advance(20ms);
        return session->phase() == Phase::paused;
    }));
    settle();
    EXPECT_EQ(page->placeholder()->shownText(), S::current().meetingRecordingPausedTitle());
    EXPECT_EQ(page->topBar()->mainButton()->semanticLabel(), S::current().meetingResume());
    // Marking is off while paused, although the meeting is still open.
    EXPECT_FALSE(page->markButton()->isInteractive());
    QTest::keyClick(page, Qt::Key_Space);
    ASSERT_TRUE(waitUntil([&] {
        clock->advance(20ms);
        return session->phase() == Phase::recording;
    }));

    // The first line edit in the speaker bar is the name field; the key goes straight to it below.
    QWidget *edit = page->speakerBar()->findChild<QLineEdit *>();
    ASSERT_TRUE(edit);
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_Space);
    // A pause by mistake would need a little fake time to show, as the real one above did, so the
    // phase is read only after 200 ms.
    advance(200ms);
    EXPECT_EQ(session->phase(), Phase::recording) << "the name field takes the space";
}

TEST_F(MeetingRecordPageViewTest, TheKeyboardReachesTheTabsAndSpacePicksOne)
{
    makePage();
    ASSERT_TRUE(startRecording());
    // QApplication reports a focus widget only while one of its windows is active, and tabRound
    // reads the focus after each press.
    window->activateWindow();
    ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == window.get(); }));
    const QList<NolkSegment *> tabs
        = page->findChild<QWidget *>(u"meeting-record-tab-control"_s)->findChildren<NolkSegment *>();
    ASSERT_EQ(tabs.size(), 2);
    page->topBar()->mainButton()->setFocus();
    // Twelve is an allowance, not the number of controls: the check asks only that the tab turns
    // up somewhere in the round.
    const QList<QWidget *> round = tabRound(12);
    ASSERT_TRUE(round.contains(tabs.at(1))) << "Tab reaches the translation tab";
    tabs.at(1)->setFocus();
    key(Qt::Key_Space);
    settle();
    EXPECT_EQ(session->artifactTab(), MeetingArtifactTab::translation);
    // Space is also the page's pause key, so the phase shows which of the two took it.
    EXPECT_EQ(session->phase(), Phase::recording) << "the tab takes the space, not the pause";
    tabs.at(0)->setFocus();
    // The way back uses Return, so both keys are covered.
    key(Qt::Key_Return);
    settle();
    EXPECT_EQ(session->artifactTab(), MeetingArtifactTab::transcript);
}

TEST_F(MeetingRecordPageViewTest, TheTranslationTabShowsNoMarkReminderSpeakerBarOrSideColumn)
{
    makePage();
    ASSERT_TRUE(startRecording());
    // The reminder is put up directly, so that there is one to hide when the tab changes.
    session->presentEntryReminder();
    auto *side = new QWidget;
    side->setObjectName(u"interpretation-column"_s);
    page->setSideColumn(side, true);
    settle();
    EXPECT_EQ(page->grid()->sideView(), side);
    EXPECT_TRUE(page->markButton()->isVisible());
    EXPECT_TRUE(page->entryReminder()->isVisible());
    EXPECT_TRUE(page->speakerBar()->isVisible());

    session->setArtifactTab(MeetingArtifactTab::translation);
    settle();
    // The grid lets go of the side column, but the page remembers it: going back to the transcript
    // below shows the same widget without another setSideColumn.
    EXPECT_EQ(page->grid()->sideView(), nullptr);
    EXPECT_FALSE(page->markButton()->isVisible());
    EXPECT_FALSE(page->entryReminder()->isVisible());
    EXPECT_FALSE(page->speakerBar()->isVisible());

    session->setArtifactTab(MeetingArtifactTab::transcript);
    settle();
    EXPECT_EQ(page->grid()->sideView(), side);
    EXPECT_TRUE(page->markButton()->isVisible());
    EXPECT_TRUE(page->speakerBar()->isVisible());
    // The reminder's 5 s run on the fake clock, and 5100 ms goes just past them.
    advance(5100ms, 100ms);
    EXPECT_FALSE(page->entryReminder()->isVisible()) << "the reminder goes after 5 s";
}

TEST_F(MeetingRecordPageViewTest, TheTranslationTabsLanguageButtonChoosesTheTargetAndATapOnTheTabEntersItAgain)
{
    makePage();
    ASSERT_TRUE(startRecording());
    auto *tabs = page->findChild<NolkSegmentedControlBase *>(u"meeting-record-tab-control"_s);
    ASSERT_TRUE(tabs && tabs->segment(1));
    EXPECT_FALSE(page->languageButton()->isVisible()) << "only on the translation tab";
    // A lambda, so that each wait counts the requests anew.
    const auto translateRequests = [&] { return meeting->requestsOf(u"REQ_MEETING_TRANSLATE").size(); };

    click(tabs->segment(1));
    settle();
    ASSERT_TRUE(page->languageButton()->isVisible());
    const S t = S::current();
    EXPECT_EQ(page->languageButton()->semanticLabel(),
              meetingTranslationDirectionLabel(t, session->liveTranslation().target()));
    // Entering the tab sends the first request. The second click finds the tab already selected
    // and must still send one, taking the count from 1 to 2.
    ASSERT_TRUE(waitUntil([&] { return translateRequests() == 1; }));
    click(tabs->segment(1));
    ASSERT_TRUE(waitUntil([&] { return translateRequests() == 2; })) << "the tab already shown is entered again";

    click(page->languageButton());
    NolkSingleSelectListBase *list = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        list = window->findChild<NolkSingleSelectListBase *>(MeetingTranslationLanguageDialog::kListKey.toString());
        return list && list->isVisible();
    }));
    // The enum value serves as the row number, so this relies on the list showing the languages in
    // the enum's order.
    click(list->row(int(MeetingTranslationTarget::jaJP)));
    auto *panel = window->findChild<NolkDesktopDialogPanel *>(MeetingTranslationLanguageDialog::kPanelKey.toString());
    ASSERT_TRUE(panel && panel->primaryButton());
    // The choice is confirmed with the dialog's primary button before any request is checked.
    click(panel->primaryButton());
    ASSERT_TRUE(waitUntil([&] {
        // Earlier requests carry the former target, so only the last one is compared.
        const QList<QJsonObject> sent = meeting->requestsOf(u"REQ_MEETING_TRANSLATE");
        return !sent.isEmpty() && sent.last().value(u"targetLanguage"_s) == u"ja-JP"_s;
    })) << "the server translates into the chosen language";
    // The session's own target is waited for separately from the request, because the button's
    // label is built from it.
    ASSERT_TRUE(waitUntil([&] { return session->liveTranslation().target() == MeetingTranslationTarget::jaJP; }));
    settle();
    EXPECT_EQ(page->languageButton()->semanticLabel(),
              meetingTranslationDirectionLabel(t, MeetingTranslationTarget::jaJP));
}

TEST_F(MeetingRecordPageViewTest, ATimelineNoticeBringsATranscriptTheUserScrolledUpBackToItsEnd)
{
    // Must be set before makePage, which reads it to decide whether to build `columns`;
    // columns->transcript() below needs them.
    realColumns = true;
    makePage();
    ASSERT_TRUE(startRecording());
    // Thirty rows are meant to overflow the view; the assertion on the scroll range below proves
    // that they do.
    for (int i = 0; i < 30; ++i)
        sendTranscript(u"seg-"_s + QString::number(i), u"Ana"_s,
                       u"A line long enough to take a row of its own in the transcript, number "_s
                           + QString::number(i));
    ASSERT_TRUE(waitUntil([&] { return session->transcriptModel().rowCount() >= 30; }));
    MeetingDesktopTranscriptColumn *column = columns->transcript();
    advance(1000ms);
    ASSERT_GT(column->maxScrollOffset(), 0);
    // The list follows its end at first, so a later offset short of the end can only come from the
    // wheel.
    ASSERT_EQ(column->scrollOffset(), column->maxScrollOffset());

    // The user scrolls up: new content leaves the list where it is.
    const QPointF point(100, 100);
    // A positive vertical delta scrolls up. At 120 units to a usual wheel notch, 400 is a little
    // over three notches. The event goes to the viewport, where a scroll area receives its wheel
    // input.
    QWheelEvent up(point, column->viewport()->mapToGlobal(point), QPoint(0, 400), QPoint(0, 400), Qt::NoButton,
                   Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(column->viewport(), &up);
    advance(300ms);
    ASSERT_FALSE(column->followState().pinnedToBottom());
    const int away = column->scrollOffset();
    // Shows that the list really left its end; without this the same comparison after the notice
    // could hold for nothing.
    ASSERT_LT(away, column->maxScrollOffset());

    // Going offline adds the offline notice: the list follows its end again and shows it.
    session->setRealtimeOffline(true);
    advance(1000ms);
    EXPECT_TRUE(column->followState().pinnedToBottom());
    EXPECT_EQ(column->scrollOffset(), column->maxScrollOffset());
    // The last row must be something other than a segment, which proves that a notice was added
    // and the list did not merely move.
    const QModelIndex last = session->transcriptModel().index(session->transcriptModel().rowCount() - 1);
    EXPECT_NE(last.data(MeetingTranscriptModel::RowKindRole).toInt(), int(MeetingTranscriptModel::RowKind::Segment))
        << "the notice is the last row";
}

TEST_F(MeetingRecordPageViewTest, BannersStackInTheirOrderAndTheNetworkBannerOffersARetry)
{
    makePage();
    ASSERT_TRUE(startRecording());
    // Set on the session directly, so the page is tested without breaking the fake connection.
    session->setRealtimeOffline(true);
    settle();
    const S t = S::current();
    EXPECT_EQ(bannerTexts(),
              (QStringList {t.meetingSystemAudioUnavailableBanner(), t.meetingNetworkDisconnectedBanner()}));
    // Gathered banner by banner, so index 0 belongs to the system audio banner and index 1 to the
    // network one below it.
    QList<NolkPressable *> actions;
    for (QWidget *banner : page->banners())
        actions.append(banner->findChildren<NolkPressable *>());
    ASSERT_EQ(actions.size(), 2) << "system-audio settings and the retry";
    EXPECT_EQ(actions.at(1)->semanticLabel(), t.meetingRetry());
    EXPECT_EQ(actions.at(0)->semanticLabel(), t.meetingPermissionOpenSettings());
    session->setRealtimeOffline(false);
    settle();
    // Only the network banner goes; the one for system audio has its own cause and stays.
    EXPECT_EQ(bannerTexts(), QStringList {t.meetingSystemAudioUnavailableBanner()});
}

TEST_F(MeetingRecordPageViewTest, EachMissingTrackShowsItsBannerAndItsChipUntilItWorksAgain)
{
    const DesktopCaptureGap noMic {DesktopCaptureTrack::microphone, DesktopCaptureGapReason::micStartFailed,
                                   u"all microphone candidates failed"_s};
    const DesktopCaptureGap noSystemAudio {DesktopCaptureTrack::systemAudio, DesktopCaptureGapReason::startTimedOut,
                                           QString()};
    // The computer's audio can be captured: only the microphone is missing at first.
    systemAudioHost->setAnswer([](const MethodCall &call) {
        // The backend query expects a list of names; any other call gets a map that says the
        // access is granted.
        if (call.method == u"getAvailableBackends")
            return MethodResult::success(QVariantList {u"pulseMonitor"_s});
        return MethodResult::success(QVariantMap {{u"granted"_s, true}});
    });
    desktop->micOnly = false;
    // Set before recording starts, so the session meets the missing microphone from the beginning.
    desktop->reported.gaps = {noMic};
    makePage();
    ASSERT_TRUE(startRecording());
    advance(1000ms);
    const S t = S::current();
    MeetingRecordDesktopTopBar *bar = page->topBar();
    const auto systemAudioLabel
        = [&] { return bar->findChild<NolkText *>(u"meeting-record-system-audio-label"_s)->text(); };
    EXPECT_EQ(bannerTexts(), QStringList {t.meetingMicUnavailableBanner()})
        << "the computer's audio in the frames does not count as the microphone";
    // The select shows the warning in place of a device name, since no device is open behind it.
    EXPECT_EQ(bar->micSelectLabel(), t.meetingMicUnavailableBanner()) << "not the device that did not open";
    EXPECT_TRUE(bar->micSelectWarns());
    EXPECT_EQ(systemAudioLabel(), t.meetingSystemAudioLabel());

    // A report carries the full set of gaps, not a change to it: this one names both tracks, and
    // the next one names only system audio, which is how the microphone is said to be back.
    desktop->report(DesktopCaptureHealth {{noMic, noSystemAudio}});
    settle();
    // System audio comes first although the microphone went missing earlier: the order is fixed,
    // not that of arrival.
    EXPECT_EQ(bannerTexts(), (QStringList {t.meetingSystemAudioUnavailableBanner(), t.meetingMicUnavailableBanner()}));
    EXPECT_EQ(systemAudioLabel(), t.meetingSystemAudioUnavailableLabel());

    // The microphone works again: its first frame with sound ends its banner.
    desktop->report(DesktopCaptureHealth {{noSystemAudio}});
    // Time has to pass here, where a settle was enough after the earlier report, because the
    // banner waits for that frame.
    advance(400ms);
    EXPECT_EQ(bannerTexts(), QStringList {t.meetingSystemAudioUnavailableBanner()});
    EXPECT_EQ(bar->micSelectLabel(), t.meetingMicInputLabeled(kRecordSessionBuiltIn.label));
    EXPECT_FALSE(bar->micSelectWarns());
    EXPECT_EQ(systemAudioLabel(), t.meetingSystemAudioUnavailableLabel());
}

TEST_F(MeetingRecordPageViewTest, EndWhileConnectingLeavesAtOnceAndWhileRecordingAsksFirst)
{
    // Without an answer from the server the session stays in connecting, where the stop button is
    // pressed.
    meeting->setSilent(true);
    makePage();
    spawnGate();
    ASSERT_TRUE(waitUntil([&] { return session->phase() == Phase::connecting; }));
    settle();
    click(page->topBar()->stopButton());
    // Exactly one leave, with needSave 0: nothing has been recorded yet, so there is nothing to
    // keep.
    EXPECT_EQ(leaves, QList<int> {0});
    EXPECT_TRUE(NolkDialogRoute::openRoutes().isEmpty()) << "no dialog before recording";
}

TEST_F(MeetingRecordPageViewTest, TheStopDialogPausesARunningRecordingAndCancelResumesIt)
{
    makePage();
    ASSERT_TRUE(startRecording());
    settle();
    click(page->topBar()->stopButton());
    // The recording is paused on the way to the dialog, so the clock moves until the dialog's
    // button can be found.
    ASSERT_TRUE(waitUntil([&] {
        clock->advance(20ms);
        return dialogPart<NolkButton>(MeetingRecordStopDialog::kCancelKey) != nullptr;
    }));
    EXPECT_EQ(session->phase(), Phase::paused);
    // The window's close arrives while the dialog is already asking the same question.
    page->handleBackRequest();
    settle();
    EXPECT_EQ(NolkDialogRoute::openRoutes().size(), 1) << "a back request opens no second stop dialog";
    // Cancelling undoes the pause that the dialog caused, so the wait below is for recording, not
    // merely for a closed dialog.
    click(dialogPart<NolkButton>(MeetingRecordStopDialog::kCancelKey));
    ASSERT_TRUE(waitUntil([&] {
        clock->advance(20ms);
        return session->phase() == Phase::recording;
    }));
    EXPECT_TRUE(leaves.isEmpty());

    click(page->topBar()->stopButton());
    ASSERT_TRUE(waitUntil([&] {
        clock->advance(20ms);
        return dialogPart<NolkButton>(MeetingRecordStopDialog::kEndKey) != nullptr;
    }));
    click(dialogPart<NolkButton>(MeetingRecordStopDialog::kEndKey));
    // The session saves and hands off; closing then reports the save.
    ASSERT_TRUE(waitUntil([&] {
        clock->advance(20ms);
        return session->blockingKind() == MeetingRecordBlockingKind::handoff;
    }));
    // Attached only after the handoff has begun, so the one signal counted comes from the back
    // request below.
    QSignalSpy exits(session.get(), &MeetingRecordPageState::exitRequested);
    page->handleBackRequest();
    ASSERT_EQ(exits.size(), 1);
    // The first index picks the emission, the second its argument. needSave 1 tells the receiver
    // that the meeting is kept.
    EXPECT_EQ(exits.at(0).at(0).value<MeetingRecordExitRequest>().needSave, 1);
    // `leaves` records only calls of the page's leave handler, and this exit travels by the
    // session's signal instead.
    EXPECT_TRUE(leaves.isEmpty()) << "the session leaves by itself";
}

TEST_F(MeetingRecordPageViewTest, AStartRefusalReplacesTheShellAndBackRequestsAreIgnored)
{
    // A cause of refusal, set up through the fakes before the page exists, and the blocking kind
    // it must lead to.
    struct Case {
        const char *name;
        std::function<void(RecordPageFixture &)> arrange;
        MeetingRecordBlockingKind kind;
    };
    // The second case reports 1000 free bytes, far too few to begin a recording, so the start is
    // refused on the local side.
    const Case cases[] = {
        {"no microphone permission",
         [](RecordPageFixture &f) {
             f.permissionsHost->setAnswer([](const MethodCall &) { return MethodResult::success(u"denied"_s); });
         },
         MeetingRecordBlockingKind::permissionDenied},
        {"no room on the disk",
         [](RecordPageFixture &) {
             setMeetingFreeDiskProbeForTesting([](const QString &) { return std::optional<qint64>(1000); });
         },
         MeetingRecordBlockingKind::localStartBlocked},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange(*this);
        int backs = 0;
        int secondaries = 0;
        MeetingRecordPageHandlers handlers;
        // Counts calls that must not come: a back request on these panels is dropped before it
        // reaches the handler.
        handlers.handleBack = [&] { ++backs; };
        handlers.blockingSecondary = [&] { ++secondaries; };
        makePage(handlers);
        spawnGate();
        // Waits for the exact kind, so a refusal for another reason runs into the timeout instead
        // of passing.
        ASSERT_TRUE(waitUntil([&] {
            clock->advance(20ms);
            return session->blockingKind() == c.kind;
        }));
        settle();
        EXPECT_FALSE(page->isShellShown());
        ASSERT_TRUE(page->blockingPanel());
        EXPECT_EQ(page->blockingPanel()->params().kind, c.kind);
        page->handleBackRequest();
        EXPECT_EQ(backs, 0);
        // The way out of the panel is its secondary button, which still works while back requests
        // are ignored.
        click(page->blockingPanel()->secondaryButton());
        EXPECT_EQ(secondaries, 1);
        // The handlers hold references to this pass's counters, so the page has to go before the
        // counters do. The next pass also needs a session that has not been refused.
        dropPage();
        // The probe is set for the whole process. With 20,000,000,000 bytes free and the
        // permission granted again, the next case meets only the refusal it arranges itself.
        setMeetingFreeDiskProbeForTesting([](const QString &) { return std::optional<qint64>(20'000'000'000); });
        permissionsHost->setAnswer([](const MethodCall &) { return MethodResult::success(u"granted"_s); });
    }
}

TEST_F(MeetingRecordPageViewTest, AFailedFinalizePanelRetriesTheSaveOrLeavesKeepingIt)
{
    const S t = S::current();
    // The three ways on from the panel. `byBack` counts only when `retry` is false.
    struct Case {
        const char *name;
        bool retry; // else "Exit anyway"
        bool byBack; // the window's close instead of the button
    };
    const Case cases[] = {{"retry", true, false}, {"exit", false, false}, {"close", false, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        makePage();
        ASSERT_TRUE(startRecording());
        // Made anew for each pass, because every makePage creates another session to listen to.
        QSignalSpy exits(session.get(), &MeetingRecordPageState::exitRequested);
        // The retry must raise this count by exactly one and the two ways of leaving must not
        // change it, so the checks compare with the count at this point and not with zero.
        const qsizetype stopsBefore = meeting->requestsOf(u"REQ_MEETING_STOP").size();
        // The panel is shown directly, with no failed save behind it and no save choice made by
        // the user.
        session->showBlocking(MeetingRecordBlockingKind::finalizeFailed);
        settle();
        EXPECT_FALSE(page->isShellShown());
        MeetingRecordBlockingPanel *panel = page->blockingPanel();
        ASSERT_TRUE(panel);
        // Finds a text on the panel by its object name; the key must exist there, since the result
        // is used unchecked.
        const auto text = [&](QStringView key) { return panel->findChild<NolkText *>(key.toString())->text(); };
        EXPECT_EQ(text(MeetingRecordBlockingPanel::kEyebrowKey), t.meetingBlockingSaveEyebrow());
        EXPECT_EQ(text(MeetingRecordBlockingPanel::kTitleKey), t.meetingFinalizeFailedTitle());
        EXPECT_EQ(text(MeetingRecordBlockingPanel::kMessageKey), t.meetingFinalizeFailedMessage());
        EXPECT_EQ(text(MeetingRecordBlockingPanel::kDetailKey), t.meetingFinalizeFailedDetail());
        EXPECT_EQ(panel->primaryButton()->semanticLabel(), t.meetingRetry());
        ASSERT_TRUE(panel->secondaryButton());
        EXPECT_EQ(panel->secondaryButton()->semanticLabel(), t.meetingFinalizeFailedLater());
        if (c.retry) {
            click(panel->primaryButton());
            // Read with no wait: the panel must change to the saving state within the click,
            // before any answer can arrive.
            EXPECT_EQ(session->blockingKind(), MeetingRecordBlockingKind::finalizing) << "the save runs again";
            ASSERT_TRUE(waitUntil([&] {
                clock->advance(20ms);
                return session->blockingKind() == MeetingRecordBlockingKind::handoff;
            }));
            const QList<QJsonObject> stops = meeting->requestsOf(u"REQ_MEETING_STOP");
            ASSERT_EQ(stops.size(), stopsBefore + 1);
            EXPECT_EQ(stops.constLast().value(u"needSave"_s).toInt(), 1) << "a retry without a known choice saves";
            EXPECT_TRUE(exits.isEmpty());
        } else {
            if (c.byBack)
                session->handleBack();
            else
                click(panel->secondaryButton());
            ASSERT_EQ(exits.size(), 1);
            EXPECT_EQ(exits.at(0).at(0).value<MeetingRecordExitRequest>().needSave, 1)
                << "leaving keeps the save choice";
            // Leaving sends no further stop request; the choice travels only in the exit request.
            EXPECT_EQ(meeting->requestsOf(u"REQ_MEETING_STOP").size(), stopsBefore);
        }
        dropPage();
    }
}

TEST_F(MeetingRecordPageViewTest, TheKeyboardReachesAndPressesEveryBlockingPanelsButtons)
{
    // Counted instead of acted upon: with these handlers a press leaves the panel in place, so
    // several keys can be tried on it.
    int primaries = 0;
    int secondaries = 0;
    MeetingRecordPageHandlers handlers;
    handlers.blockingPrimary = [&] { ++primaries; };
    handlers.blockingSecondary = [&] { ++secondaries; };
    makePage(handlers);
    window->activateWindow();
    // The focus checks below read QApplication::focusWidget(), which is null until the window is
    // active.
    ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == window.get(); }));
    using Kind = MeetingRecordBlockingKind;
    // The finalizing panel is left out here because its button must not react; it has its own
    // check after the loop.
    for (const Kind kind : {Kind::handoff, Kind::finalizeFailed, Kind::audioStartFailed, Kind::permissionDenied,
                            Kind::localStartBlocked, Kind::localSavePaused}) {
        SCOPED_TRACE(int(kind));
        // The counters are shared by all the panels, so they start from zero for each one.
        primaries = secondaries = 0;
        session->showBlocking(kind);
        settle();
        MeetingRecordBlockingPanel *panel = page->blockingPanel();
        ASSERT_TRUE(panel);
        // The test sets no focus itself, so the panel must have taken it on being shown.
        EXPECT_EQ(QApplication::focusWidget(), panel->primaryButton()) << "the panel takes the keyboard";
        QList<QWidget *> buttons {panel->primaryButton()};
        // Some kinds have no second button; the Tab round and the press check below adapt to that.
        if (panel->secondaryButton())
            buttons.append(panel->secondaryButton());
        // One press for each button closes the circle: with two, Tab goes from the primary to the
        // secondary and back; with one, it must come back to that button.
        const QList<QWidget *> round = tabRound(int(buttons.size()));
        for (QWidget *button : buttons)
            EXPECT_TRUE(round.contains(button)) << button->objectName().toStdString();
        for (QWidget *w : round)
            EXPECT_TRUE(w && panel->isAncestorOf(w))
                << "Tab stays on the panel: " << (w ? w->metaObject()->className() : "none");
        panel->primaryButton()->setFocus();
        key(Qt::Key_Space);
        key(Qt::Key_Return);
        // The count is 2 because each of the two keys presses once; a key acting twice would show
        // here as well.
        EXPECT_EQ(primaries, 2) << "Space and Return press the focused button";
        if (panel->secondaryButton()) {
            panel->secondaryButton()->setFocus();
            key(Qt::Key_Space);
            EXPECT_EQ(secondaries, 1);
        }
    }
    // The button exists on this panel too, so a key sent after setFocus would be counted if it
    // were still active.
    primaries = 0;
    session->showBlocking(Kind::finalizing);
    settle();
    page->blockingPanel()->primaryButton()->setFocus();
    key(Qt::Key_Space);
    EXPECT_EQ(primaries, 0) << "the saving button takes no key";
}

TEST_F(MeetingRecordPageViewTest, TheKeyboardWalksEachDialogAndEscapeClosesOnlyTheDismissibleOnes)
{
    makePage();
    ASSERT_TRUE(startRecording());
    window->activateWindow();
    ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == window.get(); }));
    struct Case {
        const char *name;
        // Opens the dialog and ends when it closes. Its start is put off until the loop calls it,
        // so only one dialog is open at a time.
        std::function<QCoro::Task<bool>()> open;
        bool escapeCloses;
        QStringView panelKey;
    };
    // The dialogs end with results of different types; this waits for any of them and returns a
    // plain bool, so the cases can share one type. The task is taken by value and so lives in the
    // coroutine's own frame while it waits.
    const auto done = [](auto task) -> QCoro::Task<bool> {
        co_await std::move(task);
        co_return true;
    };
    const Case cases[] = {
        {"stop", [&] { return done(views->showStopDialog({})); }, false, MeetingRecordStopDialog::kPanelKey},
        {"limit", [&] { return done(views->showMaxDurationDialog({})); }, false,
         MeetingRecordMaxDurationDialog::kPanelKey},
        {"resume behind server", [&] { return done(views->showResumeBehindServerDialog(u"behind"_s)); }, false,
         MeetingResumeBehindServerDialog::kPanelKey},
        {"microphone",
         [&] {
             return done(views->showMicInputDeviceDialog({{u"a"_s, u"A"_s}, {u"b"_s, u"B"_s}}, std::nullopt, {}));
         },
         true, MeetingMicInputDeviceDialog::kPanelKey},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // `closed` stays empty while the dialog is open, so has_value() tells whether it has
        // closed.
        auto closed = startTask(c.open());
        settle();
        auto *panel = dialogPart<NolkDesktopDialogPanel>(c.panelKey);
        ASSERT_TRUE(panel);
        QList<NolkPressable *> controls;
        // Hidden or disabled controls are left out, since Tab is not expected to stop at them.
        for (NolkPressable *control : panel->findChildren<NolkPressable *>())
            if (control->isVisible() && control->isInteractive())
                controls.append(control);
        ASSERT_FALSE(controls.isEmpty());
        // One press more than there are controls takes the round past its end: three controls get
        // four presses, and the fourth must land inside the dialog again.
        const QList<QWidget *> round = tabRound(int(controls.size()) + 1);
        for (NolkPressable *control : controls)
            EXPECT_TRUE(round.contains(control)) << control->objectName().toStdString();
        for (QWidget *w : round)
            EXPECT_TRUE(panel->isAncestorOf(w)) << "Tab stays in the dialog";
        key(Qt::Key_Escape);
        settle();
        // Both directions are checked: the microphone dialog must be gone after Escape, and the
        // other three must still be open.
        EXPECT_EQ(closed->has_value(), c.escapeCloses);
        // A dialog that ignored Escape has to be closed by a button, or it would still be open
        // when the next case starts.
        if (!closed->has_value()) {
            // The last control (cancel, discard or confirm): Return presses it.
            QWidget *last = controls.last();
            // For the stop and limit dialogs the button is looked up by its key, so the choice
            // does not depend on the order of the child list.
            if (c.panelKey == MeetingRecordStopDialog::kPanelKey)
                last = panel->findChild<QWidget *>(MeetingRecordStopDialog::kCancelKey.toString());
            if (c.panelKey == MeetingRecordMaxDurationDialog::kPanelKey)
                last = panel->findChild<QWidget *>(MeetingRecordMaxDurationDialog::kEndKey.toString());
            last->setFocus();
            key(Qt::Key_Return);
            // The answer also has to reach the waiting task, so the test waits for the task and
            // not for the panel to vanish.
            ASSERT_TRUE(waitUntil([&] { return closed->has_value(); }));
        }
    }
}

TEST_F(MeetingRecordPageViewTest, TheIdleTileIsATenthOfTheAccentAndTheSpeakerDividerReachesTheWindowsEdge)
{
    makePage();
    window->show();
    settle();
    auto *tile = page->findChild<QWidget *>(u"meeting-record-idle-tile"_s);
    ASSERT_TRUE(tile && tile->isVisible());
    // The tile alone, without what lies under it.
    QImage image(tile->size(), QImage::Format_ARGB32_Premultiplied);
    // Over a transparent ground the alpha read back is the tile's own; over the page it would
    // always be opaque.
    image.fill(Qt::transparent);
    // Empty flags leave out the window background and the child widgets, so nothing inside the
    // tile covers its fill.
    tile->render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
    // Halfway along the top edge, which keeps clear of the corners.
    const QColor painted = image.pixelColor(QPoint(tile->width() / 2, 3));
    const QColor accent = nolk(tile).actionAccent;
    EXPECT_NEAR(painted.alphaF(), 0.10, 0.01);
    // The tolerance covers rounding. The image stores colours multiplied by alpha, and at 0.10
    // alpha is about 26 of 255, so one step in a stored channel becomes about 255 / 26, or 10,
    // when it is read back.
    EXPECT_NEAR(painted.red(), accent.red(), 12);
    EXPECT_NEAR(painted.green(), accent.green(), 12);
    EXPECT_NEAR(painted.blue(), accent.blue(), 12);

    // The divider over the speaker bar starts at the window's edge, past the column's.
    QWidget *divider = page->speakerDivider();
    ASSERT_TRUE(divider && divider->isVisible());
    // The grid paints this stretch itself, between the window's edge and the place where the
    // divider widget begins.
    const QRect extension = page->grid()->mainDividerExtensionRect();
    const QPoint dividerStart = divider->mapTo(window.get(), QPoint(0, 0));
    EXPECT_EQ(page->grid()->mapTo(window.get(), extension.topLeft()), QPoint(0, dividerStart.y()));
    // QRect::right() is the last column inside the rectangle, so one more is the first column
    // after it: an extension from 0 with a width of 40 has right() 39, and the divider must start
    // at 40, with no gap or overlap.
    EXPECT_EQ(extension.right() + 1, divider->mapTo(page->grid(), QPoint(0, 0)).x());
    const QImage grid = page->grid()->grab().toImage();
    // The grabbed image is in device pixels, so the point is scaled: at a ratio of 2, (2, y) is
    // read at (4, 2y). x = 2 lies in the extension, left of the divider widget.
    EXPECT_EQ(grid.pixelColor(QPoint(2, extension.center().y()) * page->grid()->devicePixelRatioF()).rgb(),
              nolk(page).borderDefault.rgb());
}

TEST_F(MeetingRecordPageViewTest, TheFloatingWordPanelSlidesInOnEachOpenAndFollowsTheWindowsSize)
{
    const auto interpret = FakeMeetingInterpretService::install(gateway);
    // Read by makePage: the word panel's controller is reached through `columns`.
    realColumns = true;
    makePage();
    window->show();
    ASSERT_TRUE(startRecording());
    // The server confirms that interpretation is on, so the page has an interpretation column for
    // the panel to float over.
    meeting->sendEvent(u"BACK_MEETING_REALTIME_INTERPRET_ACK", {{u"enabled"_s, true}, {u"status"_s, u"success"_s}});
    sendTranscript(u"s-1"_s, u"Ann"_s, u"The first milestone moves to July."_s);
    advance(600ms);
    // Used twice, so the second opening takes the same path as the first. The analysis runs
    // detached, and only the panel's opening is waited for, not the answer.
    const auto open = [&] {
        spawn(u"test", u"word"_s,
              columns->wordInterpret()->startInterpret(
                  0, session->meetingId().value_or(QString()),
                  WordInterpretController::snapshotOf(session->transcriptModel().segments().list()), u"milestone"_s));
        return waitUntil([&] {
            clock->advance(20ms);
            return columns->wordInterpret()->isOpen();
        });
    };
    ASSERT_TRUE(open());
    settle();
    auto *host = page->findChild<MeetingWordInterpretFloatingHost *>();
    ASSERT_TRUE(host && host->isVisible()) << "floating over the interpretation column";
    // The entrance runs on the fake clock, which the settle leaves in the middle of it; the 400 ms
    // below are enough to finish it.
    EXPECT_TRUE(host->isAnimating());
    advance(400ms);
    EXPECT_FALSE(host->isAnimating());
    EXPECT_EQ(host->entranceProgress(), 1);

    // The window grows: the panel stays on the side slot.
    QWidget *overlay = host->parentWidget();
    // Kept to show that resizing really moved the overlay; otherwise matching the side slot could
    // be a leftover from before.
    const QRect before = overlay->geometry();
    window->resize(1180, 760);
    settle();
    EXPECT_NE(overlay->geometry(), before);
    // The overlay must take exactly the grid's side slot, so it follows the layout and not a size
    // remembered from its opening.
    EXPECT_EQ(overlay->geometry(), page->grid()->sideSlotRect());

    // Closed and opened again: it slides in again.
    columns->wordInterpret()->closePanel();
    settle();
    // The host is hidden, not deleted: the same pointer is used again after the second opening.
    EXPECT_FALSE(host->isVisible());
    ASSERT_TRUE(open());
    settle();
    ASSERT_TRUE(host->isVisible());
    EXPECT_TRUE(host->isAnimating());
    // Progress stood at 1 after the first entrance, so a value below 1 means that it was reset and
    // runs again.
    EXPECT_LT(host->entranceProgress(), 1);
    // Lets the second entrance finish before the teardown begins.
    advance(400ms);
}

TEST_F(MeetingRecordPageViewTest, TheSlotsMountOtherColumns)
{
    // No recording is started: the slots and the tabs work on an idle session too.
    makePage();
    auto *transcript = new QWidget;
    page->setTranscriptColumn(transcript);
    auto *translation = new QWidget;
    page->setTranslationColumn(translation);
    settle();
    // The pointer itself becomes null, so code that reads transcriptStandIn() must run before a
    // column is mounted.
    EXPECT_EQ(page->transcriptStandIn(), nullptr) << "the stand-in goes once a column is mounted";
    EXPECT_TRUE(transcript->isVisible());
    session->setArtifactTab(MeetingArtifactTab::translation);
    settle();
    EXPECT_TRUE(translation->isVisible());
    // Both columns stay mounted, and the tab decides which of them is visible.
    EXPECT_FALSE(transcript->isVisible());
}

} // namespace
} // namespace nolk::test
