#pragma once

#include "app/models/meeting/meeting_detail.h"

#include <QtWidgets/QWidget>

#include <chrono>
#include <functional>

namespace nolk {

class MeetingTranscriptTimeButton;

// One interpretation block: its start time (pressed, it plays the recording
// from there) over its content in a tinted box.
class MeetingRealtimeInterpretRow final : public QWidget {
    Q_OBJECT
public:
    MeetingRealtimeInterpretRow(const MeetingRealtimeInterpretationBlock &block,
                                std::function<void(std::chrono::milliseconds)> onSeekAndPlay,
                                QWidget *parent = nullptr);
    void setCanSeek(bool canSeek);
    MeetingTranscriptTimeButton *timeButton() const { return m_time; }
    QWidget *contentBox() const { return m_box; }

private:
    MeetingTranscriptTimeButton *m_time;
    QWidget *m_box;
};

// The real-time interpretation tab: the blocks in order, each under its
// start time, then the feedback prompt; an empty state without blocks.
class MeetingDetailRealtimeTab final : public QWidget {
    Q_OBJECT
public:
    static constexpr QStringView kEmptyKey = u"meeting-realtime-interpret-empty";
    static constexpr QStringView kListKey = u"meeting-realtime-interpret-list";

    struct Params {
        QList<MeetingRealtimeInterpretationBlock> blocks;
        bool hasAudio = false;
        bool hasAudioError = false;
        bool isPreparing = false;
        std::function<void(std::chrono::milliseconds)> onSeekAndPlay;
        // Taken over; dropped without blocks.
        QWidget *feedbackPrompt = nullptr;
    };

    explicit MeetingDetailRealtimeTab(Params params, QWidget *parent = nullptr);
    void setPlaybackFlags(bool hasAudio, bool hasAudioError, bool isPreparing);
    bool canSeek() const;
    const QList<MeetingRealtimeInterpretRow *> &rows() const { return m_rows; }

private:
    Params m_params;
    QList<MeetingRealtimeInterpretRow *> m_rows;
};

} // namespace nolk
