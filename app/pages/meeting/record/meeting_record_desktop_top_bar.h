#pragma once

#include "app/services/audio/capture/audio_recorder.h"

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtWidgets/QWidget>

#include <functional>
#include <optional>

class QHBoxLayout;

namespace nolk {

class NolkBadge;
class NolkButton;
class NolkIcon;
class NolkPressable;
class NolkSpinner;
class NolkText;

// What the top bar shows; the page fills it from the session on every change.
struct MeetingRecordTopBarModel {
    QString elapsedText;
    QList<int> voiceLevels; // 0 to 100 each
    bool isRecording = false;
    bool isPaused = false;
    bool busy = false; // a stop is being finalised
    std::function<void()> onPauseOrResume;
    std::function<void()> onStop;
    std::optional<QString> scheduleTitle;
    std::optional<QString> statusLine;
    std::optional<QString> startTimeText;
    QList<InputDevice> inputDevices;
    std::optional<InputDevice> currentDevice;
    std::function<void()> onSelectMic;
    bool micSwitching = false;
    // False while the recording runs without its microphone: the select says so.
    bool microphoneAvailable = true;
    bool showSystemAudioIndicator = false;
    bool systemAudioAvailable = true;
};

// The label of the microphone select: the current device's label as listed
// (its own when the list lacks it), else the fallback.
QString meetingMicInputSelectLabel(const QList<InputDevice> &devices, const std::optional<InputDevice> &current);

// The live level of the voice: one bar per level, the newest at the end.
class MeetingRecordVoiceMeter final : public QWidget {
    Q_OBJECT
public:
    explicit MeetingRecordVoiceMeter(QWidget *parent = nullptr);
    void setLevels(const QList<int> &levels, bool active);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QList<int> m_levels;
    bool m_active = false;
};

// The head of the record window: title, state and elapsed time with the
// voice meter, the main (start, pause, resume) and End buttons, and the meta
// row with the link badge, start time, system-audio status and microphone select.
class MeetingRecordDesktopTopBar final : public QWidget {
    Q_OBJECT
public:
    static constexpr QStringView kMainButtonKey = u"meeting-record-main-button";
    static constexpr QStringView kStopButtonKey = u"meeting-record-stop-button";
    static constexpr QStringView kTitleKey = u"meeting-record-top-title";
    static constexpr QStringView kElapsedKey = u"meeting-record-elapsed";
    static constexpr QStringView kLinkedBadgeKey = u"meeting-record-linked-badge";
    static constexpr QStringView kStartTimeKey = u"meeting-record-start-time";
    static constexpr QStringView kSystemAudioChipKey = u"meeting-record-system-audio-chip";
    static constexpr QStringView kMicSelectKey = u"meeting-record-mic-select";
    static constexpr QStringView kStatusLineKey = u"meeting-record-status-line";
    static constexpr QStringView kMetaRowKey = u"meeting-record-meta-row";
    static constexpr int kMicSelectMaxWidth = 280;

    explicit MeetingRecordDesktopTopBar(QWidget *parent = nullptr);

    void setModel(MeetingRecordTopBarModel model);
    const MeetingRecordTopBarModel &model() const { return m_model; }

    NolkButton *mainButton() const { return m_main; }
    NolkButton *stopButton() const { return m_stop; }
    NolkText *titleText() const { return m_title; }
    NolkText *statusLineText() const { return m_statusLine; }
    NolkPressable *micSelect() const { return m_mic; }
    // What the microphone select shows, and whether in the warning colour.
    QString micSelectLabel() const;
    bool micSelectWarns() const;

protected:
    bool event(QEvent *event) override;

private:
    void apply();

    MeetingRecordTopBarModel m_model;
    NolkText *m_title = nullptr;
    NolkButton *m_main = nullptr;
    NolkButton *m_stop = nullptr;
    QWidget *m_dot = nullptr;
    NolkText *m_elapsed = nullptr;
    MeetingRecordVoiceMeter *m_meter = nullptr;
    QWidget *m_statusBox = nullptr;
    NolkText *m_statusLine = nullptr;
    NolkBadge *m_linked = nullptr;
    NolkText *m_startTime = nullptr;
    QWidget *m_systemAudio = nullptr;
    NolkIcon *m_systemAudioIcon = nullptr;
    NolkText *m_systemAudioText = nullptr;
    NolkPressable *m_mic = nullptr;
};

} // namespace nolk
