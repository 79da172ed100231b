#pragma once

#include "app/services/meeting/recordings/meeting_audio_player_controller.h"

#include <QtWidgets/QSlider>
#include <QtWidgets/QWidget>

#include <chrono>
#include <functional>
#include <optional>

namespace nolk {

class NolkBanner;
class NolkButton;
class NolkIconButton;
class NolkMonoLabel;
class NolkText;

struct MeetingDetailAudioCardParams {
    // Shown while the player reports no duration.
    std::chrono::milliseconds fallbackDuration {0};
    bool hasAudio = false;
    MeetingAudioState state;
    bool isPreparing = false;
    bool isBusy = false;
    std::optional<QString> errorMessage;
    std::function<void()> onToggle;
    std::function<void()> onRetry;
    std::function<void(std::chrono::milliseconds)> onSeek;
    // Smaller spacing and other colours inside a pane.
    bool compact = false;
};

// The recording's progress: a drawn track and thumb over a slider that only
// takes the pointer and the keyboard. Every movement of a drag is one seek.
class MeetingAudioProgress final : public QSlider {
    Q_OBJECT
public:
    static constexpr QStringView kKey = u"meeting-audio-progress";
    static constexpr int kThumbSize = 12;

    explicit MeetingAudioProgress(QWidget *parent = nullptr);
    void setProgress(qint64 positionMs, qint64 durationMs, bool enabled);
    void setOnSeek(std::function<void(std::chrono::milliseconds)> onSeek) { m_onSeek = std::move(onSeek); }
    double fraction() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;

private:
    void seekToX(int x);

    qint64 m_positionMs = 0;
    qint64 m_durationMs = 1;
    bool m_enabled = false;
    bool m_updating = false;
    std::function<void(std::chrono::milliseconds)> m_onSeek;
};

// The recording player card: an error banner with its retry or the
// buffering text, then back 15 s, play or pause, forward 15 s, the position,
// the progress and the duration, left to right in every locale.
class MeetingDetailAudioCard final : public QWidget {
    Q_OBJECT
public:
    static constexpr QStringView kKey = u"meeting-audio-card";
    static constexpr QStringView kPlayKey = u"meeting-audio-toggle";
    static constexpr QStringView kBackKey = u"meeting-audio-back";
    static constexpr QStringView kForwardKey = u"meeting-audio-forward";
    static constexpr QStringView kSliderKey = MeetingAudioProgress::kKey;
    static constexpr QStringView kPositionKey = u"meeting-audio-position";
    static constexpr QStringView kDurationKey = u"meeting-audio-duration";
    static constexpr QStringView kErrorKey = u"meeting-audio-error";
    static constexpr QStringView kBufferingKey = u"meeting-audio-buffering";
    static constexpr QStringView kNoRecordingKey = u"meeting-audio-no-recording";
    static constexpr QStringView kRetryKey = u"meeting-audio-retry";
    static constexpr std::chrono::milliseconds kSkip {15000};

    explicit MeetingDetailAudioCard(MeetingDetailAudioCardParams params, QWidget *parent = nullptr);

    void setParams(MeetingDetailAudioCardParams params);
    const MeetingDetailAudioCardParams &params() const { return m_params; }
    bool isLoading() const;
    bool isFailed() const;
    bool controlsEnabled() const;
    std::chrono::milliseconds shownDuration() const;
    // The position shown, clamped into [0, max(duration, 1 ms)].
    std::chrono::milliseconds shownPosition() const;
    QString timeText() const;
    MeetingAudioProgress *progress() const { return m_progress; }

protected:
    void changeEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void refresh();
    void seekTo(std::chrono::milliseconds target);

    MeetingDetailAudioCardParams m_params;
    QWidget *m_bannerBox = nullptr;
    NolkBanner *m_banner = nullptr;
    NolkButton *m_retry = nullptr;
    NolkText *m_buffering = nullptr;
    NolkIconButton *m_play = nullptr;
    NolkIconButton *m_back = nullptr;
    NolkIconButton *m_forward = nullptr;
    MeetingAudioProgress *m_progress = nullptr;
    NolkMonoLabel *m_position = nullptr;
    NolkMonoLabel *m_duration = nullptr;
    NolkText *m_noRecording = nullptr;
    std::optional<QString> m_shownError;
};

} // namespace nolk
