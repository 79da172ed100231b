#pragma once

#include "app/models/meeting/meeting_segment.h"
#include "app/models/meeting/meeting_translation_turn_item.h"
#include "app/pages/meeting/record/translation/meeting_clock_tween.h"
#include "app/services/meeting/recording/meeting_transcript_follow_state.h"
#include "app/services/meeting/translation/meeting_translation_language_prefs.h"

#include <QtCore/QHash>
#include <QtCore/QPointer>
#include <QtGui/QColor>
#include <QtWidgets/QWidget>

#include <memory>
#include <optional>

class QLabel;
class QScrollArea;
class QScrollBar;
class QStackedWidget;
class QVBoxLayout;

namespace nolk {

class MeetingRecordPageState;
class NolkBanner;
class NolkButton;
class NolkText;
class Timer;
struct MeetingDesktopTranscriptMetrics;
struct MeetingDesktopTranscriptRowLayout;

using MeetingTranslationItemMap = QHash<QString, MeetingTranslationTurnItem>;

// What a segment's row shows on the right.
enum class MeetingTranslationRowTone { primary, placeholder, failed };

// The left side of a bilingual row: the segment's transcript line (avatar,
// speaker label, start time, "Marked") without its divider and padding, over
// the spoken text: selectable once the segment is completed, the streaming
// body with its weaker tail before.
class MeetingLiveTranslationSourceLine final : public QWidget {
    Q_OBJECT
public:
    explicit MeetingLiveTranslationSourceLine(QWidget *parent = nullptr);
    ~MeetingLiveTranslationSourceLine() override;

    void setSegment(const MeetingSegment &segment, bool currentTurn);
    QString text() const;
    bool isSelectable() const;
    QString speakerLabel() const;
    QString startTime() const;
    // The selectable text of a completed segment (hidden while streaming).
    QLabel *body() const { return m_body; }
    // Where the body's text starts, in the line's coordinates.
    QRect bodyRect() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    const MeetingDesktopTranscriptRowLayout &layoutFor(int width) const;
    const MeetingDesktopTranscriptMetrics &metrics() const;
    void applyStyle();
    void placeBody();

    MeetingSegment m_segment;
    bool m_currentTurn = false;
    QLabel *m_body;
    Timer *m_dots;
    mutable std::unique_ptr<MeetingDesktopTranscriptMetrics> m_metrics;
    mutable std::unique_ptr<MeetingDesktopTranscriptRowLayout> m_layout;
};

// One segment of the translation tab: the spoken text on the left, its
// translation with the language's label on the right.
class MeetingLiveTranslationSegmentRow final : public QWidget {
    Q_OBJECT
public:
    struct Content {
        MeetingSegment segment;
        bool currentTurn = false;
        QString label;
        QString displayText;
        MeetingTranslationRowTone tone = MeetingTranslationRowTone::primary;
        bool operator==(const Content &other) const;
    };

    explicit MeetingLiveTranslationSegmentRow(QWidget *parent = nullptr);
    // Sets the texts only when something changed.
    void setContent(const Content &content);
    const Content &content() const { return m_content; }
    MeetingLiveTranslationSourceLine *sourceLine() const { return m_source; }
    QLabel *translationLabel() const { return m_translation; }
    NolkText *languageLabel() const { return m_label; }

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void applyStyle();
    Content m_content;
    bool m_set = false;
    MeetingLiveTranslationSourceLine *m_source;
    NolkText *m_label;
    QLabel *m_translation;
};

// The translation tab's bilingual column: the error banner with its retry,
// then the visible segments with their translations and the footer notice,
// or the placeholder while no segment is visible. Its text keeps to the
// column grid (the main slot's outsets hold the start inset and the scroll
// bar's strip), and it follows the end by the transcript's rule: one follow
// state for both tabs once `shareFollowState` hands it the transcript's.
class MeetingLiveTranslationColumn final : public QWidget, private MeetingTranscriptFollowHost {
    Q_OBJECT
public:
    explicit MeetingLiveTranslationColumn(MeetingRecordPageState &session, QWidget *parent = nullptr);
    ~MeetingLiveTranslationColumn() override;

    // The record page's transcript placeholder; the column shows it while no
    // segment is visible (the column owns it from then on).
    void setPlaceholder(QWidget *placeholder);
    // Follows with the transcript column's state (`owner` holds it) while shown.
    void shareFollowState(MeetingTranscriptFollowState *follow, QObject *owner);
    MeetingTranscriptFollowState &followState() const;

    static QString segmentSourceText(const MeetingSegment &segment);
    static bool isFailedTranslation(const MeetingSegment &segment, const MeetingTranslationItemMap &items);
    static bool isPlaceholderTranslation(const MeetingSegment &segment, const MeetingTranslationItemMap &items);
    static QString translationDisplayText(const S &texts, const MeetingSegment &segment, bool translationEnabled,
                                          const MeetingTranslationItemMap &items);
    static QString translationLabelForSegment(MeetingTranslationTarget target, const S &texts,
                                              const MeetingSegment &segment, bool translationEnabled,
                                              const MeetingTranslationItemMap &items);

    NolkBanner *banner() const { return m_banner; }
    NolkButton *retryButton() const { return m_retry; }
    QScrollArea *scrollArea() const { return m_scroll; }
    QScrollBar *scrollBar() const { return m_bar; }
    QWidget *placeholder() const { return m_placeholder; }
    // The segment rows in order (blank segments have none).
    QList<MeetingLiveTranslationSegmentRow *> rows() const;
    NolkText *footer() const { return m_footerText; }
    bool showsList() const;

protected:
    bool event(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    enum class ScrollSource { layout, user, drag, animation };

    // MeetingTranscriptFollowHost
    std::optional<MeetingTranscriptScrollMetrics> scrollMetrics() const override;
    bool isMounted() const override { return true; }
    void requestFrame(std::function<void()> callback) override;
    void animateTo(double target, std::chrono::milliseconds duration, std::function<void(bool)> done) override;

    void refresh();
    void scheduleRefresh();
    void applyInsets();
    void placeScrollBar();
    void syncListSize() const;
    void onListScrolled(int value);
    void notifyFollow(MeetingTranscriptScrollNotificationKind kind, bool drag, std::optional<double> delta);
    void takeFollow();
    void releaseFollow();
    QString currentTurnId() const;

    MeetingRecordPageState &m_session;
    QVBoxLayout *m_layout;
    QWidget *m_bannerBox;
    NolkBanner *m_banner = nullptr;
    NolkButton *m_retry = nullptr;
    QString m_bannerTitle;
    QStackedWidget *m_stack;
    QWidget *m_placeholder;
    NolkText *m_defaultPlaceholder = nullptr;
    QScrollArea *m_scroll;
    QScrollBar *m_bar;
    QWidget *m_list;
    QVBoxLayout *m_listLayout;
    QWidget *m_footerRow;
    NolkText *m_footerText;
    QHash<QString, MeetingLiveTranslationSegmentRow *> m_rows;
    bool m_refreshQueued = false;

    std::unique_ptr<MeetingTranscriptFollowState> m_ownFollow;
    MeetingTranscriptFollowState *m_sharedFollow = nullptr;
    QPointer<QObject> m_sharedFollowOwner;
    MeetingTranscriptFollowHost *m_previousHost = nullptr;
    ScrollSource m_scrollSource = ScrollSource::layout;
    int m_lastOffset = 0;
    MeetingClockTween m_scrollTween;
};

} // namespace nolk
