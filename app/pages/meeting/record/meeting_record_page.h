#pragma once

#include "app/services/meeting/recording/meeting_record_page_state.h"

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <functional>
#include <optional>

class QListView;
class QStackedWidget;
class QVBoxLayout;

namespace nolk {

class AudioRecorderService;
class MeetingRecordBlockingPanel;
class MeetingRecordDesktopGrid;
class MeetingRecordDesktopTopBar;
class MeetingSpeakerConfirmationBar;
class NolkButton;
class NolkIconButton;
template<typename T>
class NolkSegmentedControl;

// What the page calls that is the session's stop and leave; the record window
// binds them (the page holds no recording logic).
struct MeetingRecordPageHandlers {
    // The End button while recording or paused: the stop dialog and what follows.
    std::function<void()> confirmStop;
    // Leaves the recording surface (the window closes), saving or not.
    std::function<void(int needSave)> leave;
    // A back request or the window's close button.
    std::function<void()> handleBack;
    std::function<void()> blockingPrimary;
    std::function<void()> blockingSecondary;
    // The realtime banners' "Try again".
    std::function<void()> realtimeBannerRetry;
    std::function<void()> openSystemAudioSettings;
};

// The page's controls bound to the session's own handlers; `leave` ends the
// window with its needSave (the End button before a recording runs).
MeetingRecordPageHandlers meetingRecordSessionHandlers(MeetingRecordPageState &session,
                                                       std::function<void(int needSave)> leave);

// What the transcript tab shows when nothing is listed yet, by phase.
class MeetingRecordTranscriptPlaceholder final : public QWidget {
    Q_OBJECT
public:
    static constexpr QStringView kKey = u"meeting-record-transcript-placeholder";
    static constexpr QStringView kTextKey = u"meeting-record-placeholder-text";

    explicit MeetingRecordTranscriptPlaceholder(QWidget *parent = nullptr);
    void setState(MeetingRecordPhase phase, const std::optional<QString> &statusText);
    QString shownText() const;

private:
    void rebuild();

    MeetingRecordPhase m_phase = MeetingRecordPhase::idle;
    std::optional<QString> m_statusText;
    bool m_built = false;
    QVBoxLayout *m_column = nullptr;
    QString m_shown;
};

// The record window's page: the blocking panel while the session is blocked,
// else the desktop shell (top bar, banners, tab row and the grid with the
// main column, the optional side column, the entry reminder, the speaker
// confirmation bar and the mark button), all read from the session on every
// change. Other views plug into its slots: the transcript and translation
// columns, the side column and the floating word panel.
class MeetingRecordPage final : public QWidget {
    Q_OBJECT
public:
    static constexpr QStringView kKey = u"meeting-record-page";
    static constexpr QStringView kShellKey = u"meeting-record-desktop-shell";
    static constexpr QStringView kBannersKey = u"meeting-record-banners";
    static constexpr QStringView kTabsKey = u"meeting-record-tabs";
    static constexpr QStringView kMarkKey = u"meeting-record-mark-button";
    static constexpr QStringView kEntryReminderKey = u"m05-recording-entry-toast";
    static constexpr QStringView kTranscriptStandInKey = u"meeting-record-transcript-list";
    static constexpr QStringView kLanguageButtonKey = u"meeting-record-translation-language";

    struct Params {
        MeetingRecordPageState *session = nullptr;
        // The engine's recorder, for the system-audio health.
        AudioRecorderService *recorder = nullptr;
        MeetingRecordPageHandlers handlers;
        std::optional<QString> scheduleTitle;
    };

    explicit MeetingRecordPage(Params params, QWidget *parent = nullptr);
    ~MeetingRecordPage() override;

    // Slots for the columns other views build; the page takes each view over.
    // The transcript column replaces the read-only stand-in list.
    void setTranscriptColumn(QWidget *column);
    // A placeholder for a column's empty state that the page keeps up to date.
    MeetingRecordTranscriptPlaceholder *makeColumnPlaceholder();
    // Shown on the translation tab in the transcript's place.
    void setTranslationColumn(QWidget *column);
    // Beside the main column on the transcript tab: the interpretation column
    // (isInterpretColumn) or the docked word interpretation panel; null removes it.
    void setSideColumn(QWidget *column, bool isInterpretColumn);
    // Over the side column: the floating word interpretation panel's host.
    void setFloatingSideOverlay(QWidget *overlay);

    // A back request or the window's close button.
    void handleBackRequest();
    // Re-reads the session (on every changed()).
    void refresh();

    // Parts, for tests.
    MeetingRecordDesktopTopBar *topBar() const { return m_topBar; }
    MeetingRecordBlockingPanel *blockingPanel() const { return m_blocking; }
    MeetingRecordDesktopGrid *grid() const { return m_grid; }
    QWidget *bannerColumn() const { return m_banners; }
    QList<QWidget *> banners() const;
    MeetingSpeakerConfirmationBar *speakerBar() const { return m_speakerBar; }
    QWidget *speakerDivider() const { return m_speakerDivider; }
    NolkIconButton *markButton() const { return m_mark; }
    // At the end of the tab row on the translation tab: the target language.
    NolkButton *languageButton() const { return m_languageButton; }
    QWidget *entryReminder() const { return m_reminder; }
    MeetingRecordTranscriptPlaceholder *placeholder() const { return m_placeholder; }
    QListView *transcriptStandIn() const { return m_standInList; }
    bool isShellShown() const;

protected:
    bool event(QEvent *event) override;

private:
    QWidget *buildShell();
    QWidget *buildMainColumn();
    void refreshTopBar();
    void refreshBanners();
    void refreshBlocking();
    void refreshMainColumn();
    void refreshSide();
    void placeSideOverlay();
    void refreshWindowTitle();
    void applyStandInLook();
    void onEnd();
    void onPauseOrResume();
    bool systemAudioUnavailable() const;

    Params m_params;
    MeetingRecordPageState &m_session;
    QStackedWidget *m_stack = nullptr;
    QWidget *m_shell = nullptr;
    QWidget *m_blockingHost = nullptr;
    MeetingRecordBlockingPanel *m_blocking = nullptr;
    std::optional<std::pair<MeetingRecordBlockingKind, std::optional<QString>>> m_blockingShown;
    MeetingRecordDesktopTopBar *m_topBar = nullptr;
    QWidget *m_banners = nullptr;
    QStringList m_bannerSignature;
    QWidget *m_tabs = nullptr;
    NolkButton *m_languageButton = nullptr;
    NolkSegmentedControl<MeetingArtifactTab> *m_tabControl = nullptr;
    MeetingArtifactTab m_shownTab = MeetingArtifactTab::transcript;
    MeetingRecordDesktopGrid *m_grid = nullptr;
    QWidget *m_mainColumn = nullptr;
    QStackedWidget *m_mainStack = nullptr;
    QWidget *m_contentBox = nullptr;
    QWidget *m_transcriptSlot = nullptr;
    QPointer<QWidget> m_translationColumn;
    MeetingRecordTranscriptPlaceholder *m_placeholder = nullptr;
    QList<QPointer<MeetingRecordTranscriptPlaceholder>> m_columnPlaceholders;
    QListView *m_standInList = nullptr;
    QWidget *m_standInBox = nullptr;
    QStackedWidget *m_standIn = nullptr;
    QWidget *m_markBox = nullptr;
    NolkIconButton *m_mark = nullptr;
    QWidget *m_reminder = nullptr;
    QWidget *m_speakerBox = nullptr;
    QWidget *m_speakerDivider = nullptr;
    MeetingSpeakerConfirmationBar *m_speakerBar = nullptr;
    QPointer<QWidget> m_sideColumn;
    bool m_sideIsInterpretColumn = false;
    QPointer<QWidget> m_sideOverlay;
    QString m_windowTitle;
};

} // namespace nolk
