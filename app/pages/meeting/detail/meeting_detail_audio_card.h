#pragma once

#include "app/services/meeting/recordings/meeting_audio_player_controller.h"

#include <QtWidgets/QWidget>

#include <chrono>
#include <functional>
#include <optional>

class QSlider;

namespace nolk {

class NolkButton;
class NolkText;

struct MeetingDetailAudioCardParams {
    // Shown while the player reports no duration.
    std::chrono::milliseconds fallbackDuration {0};
    bool ready = false;
    MeetingAudioState state;
    bool loading = false;
    std::optional<QString> errorMessage;
    std::function<void()> onPlayPause;
    std::function<void()> onRetry;
    std::function<void(std::chrono::milliseconds)> onSeek;
    // Compact spacing inside a pane.
    bool embedded = false;
};

// The recording player card: play or pause, back and forward 15 s, a
// position slider with the times, and an error banner with its retry.
class MeetingDetailAudioCard final : public QWidget {
    Q_OBJECT
public:
    static constexpr QStringView kPlayKey = u"meeting-audio-play";
    static constexpr QStringView kBackKey = u"meeting-audio-back";
    static constexpr QStringView kForwardKey = u"meeting-audio-forward";
    static constexpr QStringView kSliderKey = u"meeting-audio-position";
    static constexpr QStringView kRetryKey = u"meeting-audio-retry";
    static constexpr std::chrono::milliseconds kSkip {15000};

    explicit MeetingDetailAudioCard(MeetingDetailAudioCardParams params, QWidget *parent = nullptr);

    void setParams(MeetingDetailAudioCardParams params);
    const MeetingDetailAudioCardParams &params() const { return m_params; }
    bool controlsEnabled() const;
    std::chrono::milliseconds shownDuration() const;
    QString timeText() const;

    // "m:ss", or "h:mm:ss" from an hour on.
    static QString clockText(std::chrono::milliseconds value);

protected:
    void changeEvent(QEvent *event) override;

private:
    void refresh();
    void seekBy(std::chrono::milliseconds delta);

    MeetingDetailAudioCardParams m_params;
    NolkButton *m_play = nullptr;
    NolkButton *m_back = nullptr;
    NolkButton *m_forward = nullptr;
    QSlider *m_slider = nullptr;
    NolkText *m_time = nullptr;
    QWidget *m_banner = nullptr;
    NolkText *m_error = nullptr;
    NolkButton *m_retry = nullptr;
};

} // namespace nolk
