#pragma once

#include "app/services/meeting/recordings/meeting_audio_upload_task.h"
#include "app/widgets/base/nolk_pressable.h"

#include <functional>

class QHBoxLayout;

namespace nolk {

class NolkButton;
class NolkIcon;
class NolkText;

struct RecordingUploadListRowParams {
    MeetingAudioUploadTask task;
    bool selected = false;
    // The connectivity monitor says offline.
    bool offline = false;
    // The task's creation time as the recordings list formats it; empty shows no date.
    QString dateText;
    std::function<void()> onTap;
    std::function<void()> onCancelOrRemove;
    std::function<void()> onRetry;
};

// One import task in the recordings list: its file, where it stands and
// what can be done about it (retry and remove when failed, cancel while in
// progress, nothing while it waits for the network).
class RecordingUploadListRow final : public NolkPressable {
    Q_OBJECT
public:
    static constexpr QStringView kKeyPrefix = u"meeting-upload-row-";
    static constexpr QStringView kRetryKey = u"meeting-upload-row-retry";
    static constexpr QStringView kRemoveKey = u"meeting-upload-row-remove";
    static constexpr QStringView kCancelKey = u"meeting-upload-row-cancel";

    explicit RecordingUploadListRow(RecordingUploadListRowParams params, QWidget *parent = nullptr);

    void setParams(RecordingUploadListRowParams params);
    const RecordingUploadListRowParams &params() const { return m_params; }

    bool isFailed() const;
    bool isWaiting() const;
    bool isInProgress() const;
    int percentage() const;
    QString statusText() const;
    // The lines under the file name, as shown.
    QStringList detailLines() const;

protected:
    void paintControl(QPainter &painter, bool hovered, bool pressed) override;
    void changeEvent(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void rebuild();

    RecordingUploadListRowParams m_params;
    NolkIcon *m_icon = nullptr;
    NolkText *m_title = nullptr;
    NolkText *m_first = nullptr;
    NolkText *m_second = nullptr;
    QWidget *m_actions = nullptr;
    QHBoxLayout *m_actionsLayout = nullptr;
};

} // namespace nolk
