#pragma once

#include "app/models/meeting/meeting_detail.h"
#include "app/services/meeting/detail/meeting_detail_transcript.h"
#include "app/services/meeting/recordings/meeting_service.h"

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <optional>

namespace nolk {

class NolkBanner;
class NolkButton;
class NolkCheckbox;
class NolkDesktopDialogPanel;
class NolkDialogRoute;
class NolkSpinner;
class NolkTextField;
class Timer;

struct MeetingSpeakerDialogServices {
    std::function<QCoro::Task<MeetingSpeakerListResult>(QString meetingId)> speakerLoader;
    std::function<QCoro::Task<MeetingSpeakerCandidateResult>(QString meetingId, QString speakerName)> speakerAdder;
    std::function<QCoro::Task<MeetingActionResult>(MeetingSpeakerUpdateArgs args)> speakerUpdater;
};

// The speaker services of a meeting service, keeping it until each answers.
MeetingSpeakerDialogServices meetingSpeakerDialogServices(std::shared_ptr<const MeetingService> service);

// Who spoke a segment: the meeting's candidates, or a typed name that
// becomes a new contact, for this segment or every one of its speaker. It
// closes with the applied speaker after the server saved it; a failed save
// shows a banner for 3 s and keeps the dialog open.
class MeetingSpeakerDialog final : public QWidget {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kBannerDuration {3000};
    static constexpr QStringView kManualInputKey = u"meeting-speaker-manual-input";
    static constexpr QStringView kReplaceAllKey = u"meeting-speaker-replace-all";
    static constexpr QStringView kApplyKey = u"meeting-speaker-apply";
    static constexpr QStringView kSaveFailedKey = u"meeting-speaker-error";
    static constexpr QStringView kLoadFailedKey = u"meeting-speaker-load-error";
    static constexpr QStringView kOptionKeyPrefix = u"meeting-speaker-option-";

    MeetingSpeakerDialog(NolkDialogRoute &route, QString meetingId, MeetingTranscriptSegment segment,
                         MeetingSpeakerDialogServices services, QWidget *parent = nullptr);
    ~MeetingSpeakerDialog() override;

    bool loading() const { return m_loading; }
    bool submitting() const { return m_submitting; }
    bool saveFailed() const { return m_saveFailed; }
    bool replaceAll() const { return m_replaceAll; }
    const std::optional<QString> &selectedSpeakerId() const { return m_selectedSpeakerId; }
    const std::optional<QString> &loadError() const { return m_loadError; }
    const QList<MeetingSpeakerCandidate> &candidates() const { return m_candidates; }
    NolkTextField *nameField() const { return m_field; }
    NolkButton *applyButton() const { return m_apply; }
    NolkCheckbox *replaceAllBox() const { return m_replaceAllBox; }
    // The text of a candidate's source.
    static QString _sourceLabel(const MeetingSpeakerCandidate &candidate);

    [[nodiscard]] QCoro::Task<> _load();
    [[nodiscard]] QCoro::Task<> _applyCandidate(MeetingSpeakerCandidate candidate);
    [[nodiscard]] QCoro::Task<> _applyManualName();
    [[nodiscard]] QCoro::Task<> _submit(std::optional<MeetingSpeakerCandidate> selected = std::nullopt);

private:
    void _showSaveFailedBanner();
    void refresh();
    void rebuildList();
    bool nameApplicable() const;

    QPointer<NolkDialogRoute> m_route;
    QString m_meetingId;
    MeetingTranscriptSegment m_segment;
    MeetingSpeakerDialogServices m_services;
    NolkDesktopDialogPanel *m_panel = nullptr;
    QWidget *m_bannerBox = nullptr;
    NolkBanner *m_banner = nullptr;
    NolkSpinner *m_spinner = nullptr;
    QWidget *m_list = nullptr;
    NolkTextField *m_field = nullptr;
    NolkCheckbox *m_replaceAllBox = nullptr;
    NolkButton *m_apply = nullptr;
    Timer *m_bannerTimer = nullptr;

    QList<MeetingSpeakerCandidate> m_candidates;
    std::optional<QString> m_selectedSpeakerId;
    std::optional<QString> m_loadError;
    bool m_saveFailed = false;
    bool m_replaceAll = true;
    bool m_loading = true;
    bool m_submitting = false;
    // What the banner slot shows now: 0 none, 1 save failed, 2 load failed.
    int m_bannerShown = 0;
};

// The applied speaker, none when the dialog closed without a save.
[[nodiscard]] QCoro::Task<std::optional<MeetingSpeakerEditResult>>
showMeetingSpeakerDialog(QWidget *context, QString meetingId, MeetingTranscriptSegment segment,
                         MeetingSpeakerDialogServices services);

} // namespace nolk
