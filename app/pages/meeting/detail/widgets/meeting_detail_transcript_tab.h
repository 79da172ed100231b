#pragma once

#include "app/models/meeting/meeting_detail.h"
#include "app/services/meeting/detail/meeting_detail_transcript.h"
#include "app/widgets/base/nolk_pressable.h"
#include "runtime/ui/selection_area.h"

#include <QtCore/QPointer>
#include <QtWidgets/QAbstractScrollArea>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

namespace nolk {

class MeetingAudioPlayerController;
class NolkTheme;
class NolkIcon;
class NolkMonoLabel;
class NolkText;
class RowHeightOffsets;
class Timer;

// A small control inside a row's text: a tint under the pointer and the focus ring.
class MeetingTranscriptPressable : public NolkPressable {
    Q_OBJECT
public:
    using NolkPressable::NolkPressable;

protected:
    void paintControl(QPainter &painter, bool hovered, bool pressed) override;
};

// A segment's start time: pressed, it plays, pauses or resumes the segment.
class MeetingTranscriptTimeButton final : public MeetingTranscriptPressable {
    Q_OBJECT
public:
    explicit MeetingTranscriptTimeButton(QWidget *parent = nullptr);
    void setTime(const QString &text);
    void setActive(bool active);
    NolkMonoLabel *label() const { return m_label; }
    QSize sizeHint() const override;

private:
    NolkMonoLabel *m_label;
    QSize m_hint;
    bool m_active = false;
};

// The speaker's name with a pencil: the way into the speaker editor.
class MeetingTranscriptSpeakerButton final : public MeetingTranscriptPressable {
    Q_OBJECT
public:
    explicit MeetingTranscriptSpeakerButton(QWidget *parent = nullptr);
    void setSpeaker(const QString &text);
    void setActive(bool active);
    NolkText *label() const { return m_label; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

private:
    NolkText *m_label;
    NolkIcon *m_pencil;
    QSize m_labelHint;
};

// A segment's text, selectable; the playing row's colour changes without a new layout.
class MeetingTranscriptRowText final : public SelectableText {
    Q_OBJECT
public:
    explicit MeetingTranscriptRowText(QWidget *parent = nullptr);
    void setText(const QString &text);
    const QString &text() const { return m_text; }
    void setActive(bool active);
    bool isActive() const { return m_active; }

protected:
    bool event(QEvent *event) override;

private:
    void fill();
    void applyColour();

    QString m_text;
    bool m_active = false;
    const NolkTheme *m_filledTheme = nullptr;
};

// One transcript row: time, speaker, the marked badge and the text, with the
// divider below it. Rows are recycled: bind() shows another segment.
class MeetingDetailTranscriptRow final : public QWidget {
    Q_OBJECT
public:
    explicit MeetingDetailTranscriptRow(QWidget *parent = nullptr);

    void bind(const MeetingTranscriptSegment &segment, const QString &speakerText, qint64 endMs, bool last);
    void setActive(bool active);
    void setTimeEnabled(bool enabled);
    const QString &segmentId() const { return m_segmentId; }
    qint64 endMs() const { return m_endMs; }
    bool isActive() const { return m_active; }
    MeetingTranscriptTimeButton *timeButton() const { return m_time; }
    MeetingTranscriptSpeakerButton *speakerButton() const { return m_speaker; }
    QWidget *markedBadge() const { return m_badge; }
    MeetingTranscriptRowText *text() const { return m_text; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_segmentId;
    qint64 m_endMs = 0;
    bool m_active = false;
    bool m_last = false;
    // The first line's height, the same for every segment.
    mutable int m_headerHeight = -1;
    MeetingTranscriptTimeButton *m_time;
    MeetingTranscriptSpeakerButton *m_speaker;
    QWidget *m_badge;
    MeetingTranscriptRowText *m_text;
};

// The transcript tab: the segments as one virtualised list (rows laid out
// only in and near the viewport, each height cached once measured, the
// others estimated), the playing segment highlighted and followed, and the
// feedback prompt last. Playback flags and speaker overrides change in
// place; only the rows on screen are touched.
class MeetingDetailTranscriptTab final : public QAbstractScrollArea {
    Q_OBJECT
public:
    struct Params {
        QList<MeetingTranscriptSegment> segments;
        MeetingSpeakerOverrides speakerOverrides;
        QPointer<MeetingAudioPlayerController> audioController;
        bool hasAudio = false;
        bool isPreparing = false;
        bool isBusy = false;
        bool hasAudioError = false;
        std::chrono::milliseconds duration {0};
        std::function<void(std::chrono::milliseconds start, std::chrono::milliseconds end)> onTogglePlayback;
        std::function<void(const MeetingTranscriptSegment &segment)> onEditSpeaker;
        // Taken over by the tab; dropped when there are no segments.
        QWidget *feedbackPrompt = nullptr;
    };

    static constexpr QStringView kEmptyKey = u"meeting-transcript-empty";
    static constexpr QStringView kListKey = u"meeting-transcript-list";
    static constexpr std::chrono::milliseconds kFollowDuration {240};
    static constexpr double kFollowAlignment = 0.3;

    explicit MeetingDetailTranscriptTab(Params params, QWidget *parent = nullptr);
    ~MeetingDetailTranscriptTab() override;

    void setPlaybackFlags(bool hasAudio, bool isPreparing, bool isBusy, bool hasAudioError);
    void setSpeakerOverrides(MeetingSpeakerOverrides overrides);
    void setOnEditSpeaker(std::function<void(const MeetingTranscriptSegment &segment)> onEditSpeaker)
    {
        m_params.onEditSpeaker = std::move(onEditSpeaker);
    }
    bool canPlay() const;

    // The row of a segment when it is built (in or near the viewport).
    MeetingDetailTranscriptRow *builtRow(int index) const;
    int builtRowCount() const { return int(m_built.size()); }
    int measuredRowCount() const;
    int rowCount() const { return int(m_params.segments.size()); }
    int rowTop(int index) const;
    int scrollOffset() const;
    int maxScrollOffset() const;
    void scrollToOffset(int offset);
    const std::optional<QString> &lastFollowedSegmentId() const { return m_lastFollowedSegmentId; }
    bool isFollowAnimating() const;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    bool viewportEvent(QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    int rowWidth() const;
    int rowX() const;
    int estimateRowHeight(int index) const;
    void resetHeights();
    void layoutViewport();
    void updateScrollRange();
    MeetingDetailTranscriptRow *takeRow();
    void bindRow(MeetingDetailTranscriptRow *row, int index);
    void refreshRowStates();
    void onAudioChanged();
    void followActiveSegment();
    int followTarget() const;
    void animateTo(int target);
    void tickAnimation();
    int feedbackIndex() const { return rowCount(); }

    Params m_params;
    std::unique_ptr<RowHeightOffsets> m_offsets;
    std::vector<unsigned char> m_measured;
    std::unordered_map<int, MeetingDetailTranscriptRow *> m_built;
    std::vector<MeetingDetailTranscriptRow *> m_spare;
    QWidget *m_feedback = nullptr;
    QWidget *m_empty = nullptr;
    int m_layoutWidth = -1;
    bool m_inLayout = false;
    std::optional<QString> m_lastFollowedSegmentId;
    bool m_followScheduled = false;
    Timer *m_animationTimer = nullptr;
    int m_followRow = 0;
    double m_animationFrom = 0;
    double m_animationTo = 0;
    std::chrono::milliseconds m_animationStart {0};
    QMetaObject::Connection m_audioConnection;
};

} // namespace nolk
