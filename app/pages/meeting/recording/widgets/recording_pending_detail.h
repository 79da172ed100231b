#pragma once

#include "app/models/meeting/meeting_list_item.h"
#include "app/services/meeting/recordings/meeting_audio_upload_task.h"
#include "app/services/meeting/recordings/meeting_service.h"

#include <QtWidgets/QWidget>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace nolk {

class MeetingAudioPlayerController;
class MeetingDetailAudioCard;
class NolkButton;
class NolkText;

struct RecordingPendingDetailParams {
    // Exactly one of the two.
    std::optional<MeetingListItem> meeting;
    std::optional<MeetingAudioUploadTask> uploadTask;
    std::function<QCoro::Task<MeetingDetailResult>(QString meetingId)> detailLoader;
    std::function<QCoro::Task<AudioUrlResult>(QString reference)> audioUrlResolver;
    std::function<void()> onRetry;
    bool retrying = false;
    bool offline = false;
    // The recorded or imported time as the recordings list formats it.
    QString timeText;
    // The meeting's duration as the list formats it; empty when unknown.
    QString durationText;
    // How the list formats a duration, for the length the player reads from an imported file.
    std::function<QString(std::chrono::milliseconds)> formatDuration;
};

// The detail pane of something not yet a finished meeting (an import task,
// or a meeting still processing): where it stands, its source, time and
// duration, a retry when it failed, and its recording to listen to, from the
// local file while this computer has it, else from the server.
class RecordingPendingDetail final : public QWidget {
    Q_OBJECT
public:
    static constexpr QStringView kKeyPrefix = u"meeting-pending-detail-";
    static constexpr QStringView kContentKey = u"meeting-pending-detail-content";
    static constexpr QStringView kRetryPrefix = u"meeting-pending-detail-retry-";
    static constexpr QStringView kStatusKey = u"meeting-pending-detail-status";
    static constexpr QStringView kBodyKey = u"meeting-pending-detail-body";

    // Without a player the default output's.
    explicit RecordingPendingDetail(RecordingPendingDetailParams params,
                                    std::unique_ptr<MeetingAudioPlayerController> player = {},
                                    QWidget *parent = nullptr);
    ~RecordingPendingDetail() override;

    // A new id, the connection back while no audio shows, or a new status while not ready reloads the audio.
    void setParams(RecordingPendingDetailParams params);
    const RecordingPendingDetailParams &params() const { return m_params; }

    QString itemId() const;
    bool isFailed() const;
    bool isWaiting() const;
    QString titleText() const;
    QString statusText() const;
    QString bodyText() const;
    QString sourceText() const;
    QString durationShown() const;

    bool audioShown() const { return m_audioShown; }
    bool audioReady() const { return m_ready; }
    bool audioLoading() const { return m_loading; }
    const std::optional<QString> &audioError() const { return m_audioError; }
    MeetingAudioPlayerController *player() const { return m_player.get(); }
    MeetingDetailAudioCard *audioCard() const { return m_card; }

Q_SIGNALS:
    // A load of the audio finished (tests).
    void audioLoadFinished();

protected:
    void changeEvent(QEvent *event) override;

private:
    [[nodiscard]] QCoro::Task<> _loadAudioSource();
    void _retryAudio();
    void _toggleAudio();
    void reload();
    void refresh();
    void refreshCard();

    RecordingPendingDetailParams m_params;
    std::unique_ptr<MeetingAudioPlayerController> m_player;
    bool m_ready = false;
    bool m_loading = false;
    bool m_audioShown = false;
    std::optional<QString> m_audioError;
    quint64 m_loadGeneration = 0;
    NolkText *m_title = nullptr;
    NolkText *m_source = nullptr;
    NolkText *m_time = nullptr;
    NolkText *m_timeLabel = nullptr;
    NolkText *m_duration = nullptr;
    NolkText *m_status = nullptr;
    NolkText *m_body = nullptr;
    NolkButton *m_retry = nullptr;
    MeetingDetailAudioCard *m_card = nullptr;
};

} // namespace nolk
