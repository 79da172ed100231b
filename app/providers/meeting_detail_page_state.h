#pragma once

#include "app/models/meeting_detail_snapshot.h"
#include "runtime/state/provider_container.h"

#include <QtCore/QMap>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QSet>
#include <QtCore/QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <optional>

namespace nolk {

class SignalLatch;
class Timer;
struct MeetingDetailResult;

// What the meeting detail page shows of its meeting, without the views: the
// load states, the detail, and the poll that reloads it while the backend
// is still producing it. The page makes one per meeting, calls start() after
// its first frame and drops it when it goes; the views read the fields on
// changed(). Later flows (template notes, regeneration, the identity edit)
// set their own fields and reload through _loadDetail(silent).
class MeetingDetailPageState final : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::seconds kGeneratingPollInterval {8};
    static constexpr int kGeneratingPollMaxCycles = 45;

    MeetingDetailPageState(ProviderContainer &container, QString meetingId, QObject *parent = nullptr);
    ~MeetingDetailPageState() override;

    const QString &meetingId() const { return m_meetingId; }
    bool loading() const { return m_loading; }
    const std::optional<QString> &errorMessage() const { return m_errorMessage; }
    bool missing() const { return m_missing; }
    const std::optional<MeetingDetail> &detail() const { return m_detail; }
    // The detail holder is loading without any value yet (first open, nothing cached).
    bool providerLoadingWithoutValue() const;
    bool generatingPollActive() const { return m_generatingPollActive; }
    bool isDisposed() const { return m_disposed; }

    const QSet<MeetingDetailTab> &regeneratingTabs() const { return m_regeneratingTabs; }
    void setRegeneratingTabs(QSet<MeetingDetailTab> tabs);
    bool insightIdentityPending() const { return m_insightIdentityPending; }
    void setInsightIdentityPending(bool pending);
    const QMap<QString, bool> &todoOverrides() const { return m_todoOverrides; }
    const QSet<QString> &todosInFlight() const { return m_todosInFlight; }
    const QMap<MeetingFeedbackTab, MeetingFeedbackStatus> &feedbackStatus() const { return m_feedbackStatus; }
    const QSet<MeetingFeedbackTab> &feedbackSubmitting() const { return m_feedbackSubmitting; }
    // Notes submitted here and not yet in the detail; merged into every applied detail.
    const QList<MeetingTemplateNote> &optimisticTemplateNotes() const { return m_optimisticTemplateNotes; }
    void setOptimisticTemplateNotes(QList<MeetingTemplateNote> notes);

    // The page's start after its first frame: what the holder already has
    // shows at once, then the detail is loaded.
    void start();
    // Ends the poll at once; every later continuation stops.
    void dispose();

    [[nodiscard]] QCoro::Task<> _loadDetail(bool silent = false);
    void _applyDetailFromSnapshot(const MeetingDetailSnapshot &snapshot, bool clearLoading, bool silent);
    void _applyDetailResult(const MeetingDetailResult &result, bool silent);
    void _maybeStartDetailGeneratingPoll();
    [[nodiscard]] QCoro::Task<> _pollDetailWhileGenerating();
    bool _needsDetailGeneratingPoll(const std::optional<MeetingDetail> &detail) const;
    static bool _isPipelineGenerating(const std::optional<MeetingDetail> &detail);

Q_SIGNALS:
    void changed();
    // A result with a detail was applied: the translation and the hotwords follow it.
    void detailApplied(const MeetingDetail &detail);

private:
    bool isMounted() const { return !m_disposed; }
    std::optional<MeetingDetailSnapshot> presentSnapshot() const;
    bool insightIdentityRegenerating(const std::optional<MeetingDetail> &detail) const;
    void stopPoll();
    void onHolderChanged();

    QPointer<ProviderContainer> m_container;
    QString m_meetingId;
    ProviderSubscription m_subscription;

    bool m_loading = true;
    std::optional<QString> m_errorMessage;
    bool m_missing = false;
    std::optional<MeetingDetail> m_detail;
    QSet<MeetingDetailTab> m_regeneratingTabs;
    bool m_insightIdentityPending = false;
    QMap<QString, bool> m_todoOverrides;
    QSet<QString> m_todosInFlight;
    QMap<MeetingFeedbackTab, MeetingFeedbackStatus> m_feedbackStatus;
    QSet<MeetingFeedbackTab> m_feedbackSubmitting;
    QList<MeetingTemplateNote> m_optimisticTemplateNotes;

    bool m_disposed = false;
    bool m_generatingPollActive = false;
    Timer *m_generatingPollTimer = nullptr;
    SignalLatch *m_generatingPollWake = nullptr;
};

} // namespace nolk
