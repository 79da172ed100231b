#pragma once

#include "app/models/meeting/meeting_detail.h"
#include "app/models/meeting/meeting_translation_turn_item.h"
#include "app/services/meeting/interpret/meeting_translate_http_service.h"
#include "app/services/meeting/translation/meeting_translation_language_prefs.h"
#include "runtime/async/single_flight.h"

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace nolk {

class ApiHttpCancelToken;
class S;

// The translation of a finished meeting for its detail page: the transcript
// turns with their translations into one target, taken from the stored
// result when it is complete and streamed segment by segment otherwise.
// One per page; every load and probe takes a generation, so a result for a
// target or a meeting the page has left changes nothing.
class MeetingDetailTranslationController final : public QObject {
    Q_OBJECT
public:
    static constexpr QStringView kCancelReason = u"MeetingDetailTranslationController cancel";

    explicit MeetingDetailTranslationController(std::shared_ptr<const MeetingTranslateHttpService> service,
                                                QObject *parent = nullptr);
    ~MeetingDetailTranslationController() override;

    // A target is known: chosen here or stored with the meeting.
    bool hasStarted() const { return effectiveTarget().has_value(); }
    std::optional<MeetingTranslationTarget> effectiveTarget() const;
    const QList<MeetingTranslationTurnItem> &items() const { return m_items; }
    // The item being waited for while a load or stream runs.
    std::optional<int> waitingSegmentIndex() const;
    QString translationDisplayText(int index, const S &texts) const;

    const std::optional<MeetingTranslationTarget> &selectedTarget() const { return m_selectedTarget; }
    const std::optional<MeetingTranslationTarget> &detailTarget() const { return m_detailTarget; }
    const std::optional<MeetingTranslationTarget> &sourceLanguage() const { return m_sourceLanguage; }
    const QString &meetingId() const { return m_meetingId; }
    bool loading() const { return m_loading; }
    bool streaming() const { return m_streaming; }
    bool complete() const { return m_complete; }
    const std::optional<QString> &errorMessage() const { return m_errorMessage; }
    bool hasError() const { return m_hasError; }
    bool isDisposed() const { return m_disposed; }

    // Takes a newly applied detail; translations already shown survive it.
    void hydrateFromDetail(const QString &meetingId, const QList<MeetingTranscriptSegment> &segments,
                           const std::optional<QString> &transcriptLanguage,
                           const std::optional<QString> &translateLanguage);
    [[nodiscard]] QCoro::Task<> onTabSelected();
    void onTabLeft();
    // Whether the current target is complete, shown nowhere but in `complete`.
    [[nodiscard]] QCoro::Task<> probeCompletionStatus();
    // Choosing the source language itself does nothing.
    [[nodiscard]] QCoro::Task<> confirmTarget(MeetingTranslationTarget target);
    // Quietly (silent with translations on screen) the shown ones stay while the status is asked again.
    [[nodiscard]] QCoro::Task<> loadForTarget(MeetingTranslationTarget target, bool silent = false);
    [[nodiscard]] QCoro::Task<> retry();
    // Ends every running load at its next step; nothing is told after it.
    void dispose();

Q_SIGNALS:
    void changed();
    // The item at `index` took a streamed translation; told before its changed().
    void itemChanged(int index);
    // The items were made anew (another target, meeting or transcript); told before its changed().
    void itemsReset();

private:
    bool hasCachedTranslationContent() const;
    void rebuildShell(std::optional<MeetingTranslationTarget> target, const QHash<QString, QString> &translations = {});
    QHash<QString, QString> translationMapFromItems() const;
    static QHash<QString, QString> segmentsToTranslationMap(const QList<MeetingTranslatedSegment> &segments);
    bool upsertTranslation(const QString &segmentId, const QString &translation, const QString &targetLanguage);
    [[nodiscard]] QCoro::Task<MeetingTranslateStatusResult> fetchTranslateStatusOnce(QString meetingId,
                                                                                     MeetingTranslationTarget target);
    [[nodiscard]] QCoro::Task<> consumeStream(MeetingTranslationTarget target, quint64 generation);
    void releaseStream(const std::shared_ptr<ApiHttpCancelToken> &token);
    void advanceFirstBlank();
    // Sets the banner's text with its retry; true when either changed.
    bool setError(const QString &message);
    void cancelSse();
    void notify();
    bool isCurrent(quint64 generation) const { return !m_disposed && m_loadGeneration == generation; }

    std::shared_ptr<const MeetingTranslateHttpService> m_service;
    QString m_meetingId;
    std::optional<MeetingTranslationTarget> m_detailTarget;
    std::optional<MeetingTranslationTarget> m_sourceLanguage;
    std::optional<MeetingTranslationTarget> m_selectedTarget;
    QList<MeetingTranscriptSegment> m_segments;
    bool m_loading = false;
    bool m_streaming = false;
    bool m_complete = false;
    std::optional<QString> m_errorMessage;
    bool m_hasError = false;
    QList<MeetingTranslationTurnItem> m_items;
    // Item index by segment id (the first item of an id), so a frame finds its row at once.
    QHash<QString, int> m_itemIndex;
    // The first item without a translation (the size when none).
    int m_firstBlank = 0;
    std::shared_ptr<ApiHttpCancelToken> m_sseCancelToken;
    std::shared_ptr<MeetingTranslateEventStream> m_stream;
    quint64 m_loadGeneration = 0;
    quint64 m_probeGeneration = 0;
    bool m_disposed = false;
    // The status request in flight, shared by the loads and probes that ask under the same key.
    std::unique_ptr<SingleFlight<MeetingTranslateStatusResult>> m_statusRequest;
    QString m_statusRequestKey;
};

// Empty or only white space: a translation that counts as none yet.
bool isBlankMeetingTranslation(const QString &text);

// What the page compares before it hydrates again: the meeting, both
// languages and every non-blank segment's id and text.
QString meetingDetailTranslationHydrateSignature(const MeetingDetail &detail, const QString &pageMeetingId);

} // namespace nolk
