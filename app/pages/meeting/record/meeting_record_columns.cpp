/*
 * Builds the record page's columns once, in the constructor, and afterwards only decides which
 * view fills the side slot. A request for a word interpretation goes from the transcript through a
 * validity check to the word controller; the controller's change signal then comes back here,
 * where the slot is placed again and both word panels are refreshed from that one controller.
 * Session changes lead to the same placeSideViews, which reads its state afresh on each call and
 * so needs to know nothing of what changed.
 */
#include "app/pages/meeting/record/meeting_record_columns.h"

#include "app/generated/l10n/l10n.h"
#include "app/pages/meeting/record/interpret/meeting_word_interpret_panel.h"
#include "app/pages/meeting/record/meeting_record_page.h"
#include "app/pages/meeting/record/transcript/meeting_desktop_transcript_column.h"
#include "app/pages/meeting/record/translation/meeting_desktop_interpret_column.h"
#include "app/pages/meeting/record/translation/meeting_live_translation_column.h"
#include "app/services/meeting/interpret/word_interpret_controller.h"
#include "app/services/meeting/recording/meeting_desktop_selection_toolbar_controller.h"
#include "app/services/meeting/recording/meeting_record_page_state.h"
#include "app/widgets/base/overlays/nolk_toast.h"
#include "runtime/async/spawn.h"

#include <QtCore/QPointer>

using namespace Qt::StringLiterals;

namespace nolk {

MeetingRecordColumns::MeetingRecordColumns(MeetingRecordPage &page, MeetingRecordPageState &session, QObject *parent)
    : QObject(parent)
    , m_page(&page)
    , m_session(&session)
{
    // The transcript, with its selection toolbar that asks for a word interpretation.
    auto *toolbar = new MeetingDesktopSelectionToolbarController(m_page);
    m_transcript = new MeetingDesktopTranscriptColumn(&m_session->transcriptModel(), toolbar);
    m_transcript->setPlaceholder(m_page->makeColumnPlaceholder());
    connect(m_transcript, &MeetingDesktopTranscriptColumn::wordInterpretRequested, this,
            &MeetingRecordColumns::onWordInterpretRequested);
    m_page->setTranscriptColumn(m_transcript);

    m_translation = new MeetingLiveTranslationColumn(*m_session);
    m_translation->setPlaceholder(m_page->makeColumnPlaceholder());
    // Both tabs follow the end with one state.
    m_translation->shareFollowState(&m_transcript->followState(), m_transcript);
    m_page->setTranslationColumn(m_translation);

    // The side slot: the interpretation column (with the word panel floating
    // over it) or the docked word panel.
    m_interpretColumn = new MeetingDesktopInterpretColumn(*m_session, m_page);
    m_interpretColumn->hide();
    m_wordInterpret = new WordInterpretController(nullptr, this);
    // The panels keep these callbacks, and the docked one is given the page, while the controller
    // is a child of this object. Either may be destroyed first, so the guarded pointer turns a
    // late close or retry into a no-op.
    const QPointer<WordInterpretController> word(m_wordInterpret);
    const auto close = [word] {
        if (word)
            word->closePanel();
    };
    const auto retry = [word] {
        if (word)
            spawn(u"MeetingSubWin", u"wordInterpretRetry"_s, word->retry());
    };
    m_dockedWordPanel = new MeetingWordInterpretPanel(m_wordInterpret, close, retry,
                                                      MeetingWordInterpretPanelVariant::docked, m_page);
    m_dockedWordPanel->hide();
    m_floatingWordPanel
        = new MeetingWordInterpretPanel(m_wordInterpret, close, retry, MeetingWordInterpretPanelVariant::floating);
    auto *host = new MeetingWordInterpretFloatingHost(m_floatingWordPanel);
    m_wordOverlay = new MeetingWordInterpretOverlay(host, 0, m_page);
    m_wordOverlay->hide();

    const QPointer<MeetingRecordColumns> self(this);
    connect(m_wordInterpret, &WordInterpretController::changed, this, [self] {
        if (!self)
            return;
        // Runs on a change that finds the panel closed, before placeSideViews takes the overlay
        // off the page, so the host is rearmed ahead of the next opening.
        if (!self->m_wordInterpret->isOpen())
            self->m_wordOverlay->host()->rearmEntrance();
        self->placeSideViews();
        self->m_dockedWordPanel->refresh();
        self->m_floatingWordPanel->refresh();
    });
    connect(m_session, &MeetingRecordPageState::changed, this, [self] {
        if (self)
            self->placeSideViews();
    });
    connect(m_session, &MeetingRecordPageState::scrollToEndRequested, this, [self](bool transcript, bool) {
        // The second flag of the signal is ignored, so a request with a false transcript flag
        // scrolls nothing. The page is checked because m_transcript is a raw pointer to a view
        // that goes with it.
        if (self && self->m_page && transcript)
            self->m_transcript->scrollToEndIfPinned();
    });
    // The follow state is the tabs' one: the tab on screen goes to its end.
    connect(m_session, &MeetingRecordPageState::transcriptRepinRequested, this, [self] {
        if (self && self->m_page)
            self->m_transcript->scrollToEndForNotice();
    });
    // The first placement is made by hand and must come last: placeSideViews uses the transcript,
    // the word controller and the side views without a null check.
    placeSideViews();
}

void MeetingRecordColumns::placeSideViews()
{
    if (!m_page || !m_session)
        return;
    const MeetingRecordPhase phase = m_session->phase();
    m_transcript->setCurrentTurnActive(phase == MeetingRecordPhase::recording || phase == MeetingRecordPhase::paused);
    const bool panelOpen = m_wordInterpret->isOpen();
    // With the interpretation column shown, it keeps the slot and an open word panel floats over
    // it. Otherwise an open panel takes the slot itself, and a closed one leaves the slot empty.
    if (MeetingDesktopInterpretColumn::isShownFor(*m_session)) {
        m_page->setSideColumn(m_interpretColumn, true);
        m_page->setFloatingSideOverlay(panelOpen ? m_wordOverlay : nullptr);
    } else {
        m_page->setSideColumn(panelOpen ? m_dockedWordPanel : nullptr, false);
        m_page->setFloatingSideOverlay(nullptr);
    }
}

void MeetingRecordColumns::onWordInterpretRequested(const MeetingDesktopSelectionToolbarState &state)
{
    if (!m_session || !m_wordInterpret)
        return;
    // A value here means the selection was rejected. The return comes before the selection is
    // cleared, so the rejected text stays selected behind the toast.
    if (const std::optional<MeetingWordInterpretErrorKind> invalid
        = WordInterpretController::validateSelection(state.selectedText)) {
        showNolkToast(m_page, WordInterpretController::errorMessage(S::of(m_page), invalid),
                      NolkToastOptions {.tone = NolkTone::danger});
        return;
    }
    m_transcript->clearTranscriptSelection();
    spawn(u"MeetingSubWin", u"startInterpret"_s,
          m_wordInterpret->startInterpret(
              state.offsetMs, m_session->meetingId().value_or(QString()),
              WordInterpretController::snapshotOf(m_session->transcriptModel().segments().list()), state.selectedText));
}

} // namespace nolk
