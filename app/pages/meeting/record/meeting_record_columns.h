#pragma once

#include <QtCore/QObject>
#include <QtCore/QPointer>

#include "app/pages/meeting/record/meeting_record_page.h"
#include "app/services/meeting/recording/meeting_record_page_state.h"

namespace nolk {

class MeetingDesktopInterpretColumn;
class MeetingDesktopTranscriptColumn;
class MeetingLiveTranslationColumn;
class MeetingWordInterpretOverlay;
class MeetingWordInterpretPanel;
class WordInterpretController;
struct MeetingDesktopSelectionToolbarState;

// The record page's real columns over its session: the transcript with its
// selection toolbar, the live translation, and the side slot (the
// interpretation column with the word panel floating over it, or the docked
// word panel), placed again whenever the session or the word panel changes.
class MeetingRecordColumns final : public QObject {
    Q_OBJECT
public:
    MeetingRecordColumns(MeetingRecordPage &page, MeetingRecordPageState &session, QObject *parent = nullptr);

    MeetingDesktopTranscriptColumn *transcript() const { return m_transcript; }
    MeetingLiveTranslationColumn *translation() const { return m_translation; }
    MeetingDesktopInterpretColumn *interpretColumn() const { return m_interpretColumn; }
    WordInterpretController *wordInterpret() const { return m_wordInterpret; }

private:
    void placeSideViews();
    void onWordInterpretRequested(const MeetingDesktopSelectionToolbarState &state);

    // The page may go first (it owns the columns' views).
    QPointer<MeetingRecordPage> m_page;
    QPointer<MeetingRecordPageState> m_session;
    MeetingDesktopTranscriptColumn *m_transcript = nullptr;
    MeetingLiveTranslationColumn *m_translation = nullptr;
    MeetingDesktopInterpretColumn *m_interpretColumn = nullptr;
    WordInterpretController *m_wordInterpret = nullptr;
    MeetingWordInterpretPanel *m_dockedWordPanel = nullptr;
    MeetingWordInterpretPanel *m_floatingWordPanel = nullptr;
    MeetingWordInterpretOverlay *m_wordOverlay = nullptr;
};

} // namespace nolk
