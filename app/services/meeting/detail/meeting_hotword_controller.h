#pragma once

#include "app/services/meeting/detail/meeting_hotword_repository.h"

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QSet>
#include <QtCore/QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <optional>

namespace nolk {

class Timer;

// What the hotword dialog shows.
enum class MeetingHotwordPhase { loading, intro, extracting, empty, ready };
QString meetingHotwordPhaseName(MeetingHotwordPhase phase);

// The user's unsaved choice for one proposed term.
struct MeetingHotwordDraft {
    std::optional<QString> candidate;
    bool manual = false;
    QString manualText;
    bool saving = false;
    // The code of the last refusal: an issue name, "duplicate" or "save".
    std::optional<QString> issue;

    friend bool operator==(const MeetingHotwordDraft &, const MeetingHotwordDraft &) = default;
};

// The hotword extraction of one meeting for one user: whether one runs, the
// proposed terms with the user's choice for each, and the dialog's phase.
// While an extraction runs it reads the terms every 3 s on the runtime clock,
// dialog open or not, so the page header can mark waiting results. Every
// change of what the dialog or the header shows ends with changed().
class MeetingHotwordController final : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::seconds kPollInterval {3};

    MeetingHotwordController(QString meetingId, QString userId, QObject *parent = nullptr);
    ~MeetingHotwordController() override;

    const QString &meetingId() const { return m_meetingId; }
    const QString &userId() const { return m_userId; }
    MeetingHotwordPhase phase() const { return m_phase; }
    MeetingHotwordExtractStatus extractStatus() const { return m_extractStatus; }
    const QList<MeetingAsrHotwordItem> &items() const { return m_items; }
    qint64 consumedPoints() const { return m_consumedPoints; }
    const QHash<qint64, MeetingHotwordDraft> &drafts() const { return m_drafts; }
    std::optional<MeetingHotwordDraft> draftOf(qint64 id) const;
    const QSet<QString> &addedTerms() const { return m_addedTerms; }
    bool isStarting() const { return m_starting; }
    bool isCancelling() const { return m_cancelling; }
    bool isOpen() const { return m_open; }
    bool hasUnread() const { return m_hasUnread; }
    bool awaitingResult() const { return m_awaitingResult; }
    bool isDisposed() const { return m_disposed; }
    bool isPolling() const { return m_pollTimer != nullptr; }
    // In the order of items().
    QList<MeetingAsrHotwordItem> pending() const;
    QList<MeetingAsrHotwordItem> added() const;

    // Meetings whose extraction was started in this program and not yet seen
    // to end, with their task ids: a page opened again keeps showing it.
    static QHash<QString, QString> &activeTasks();

    // The dialog opens: a fresh read behind the loading phase.
    void markOpened();
    void markClosed();
    [[nodiscard]] QCoro::Task<> load(bool showLoading = true);
    // Nothing when started or already running; else the failure text ("" when
    // no server text fits).
    [[nodiscard]] QCoro::Task<std::optional<QString>> start();
    // Nothing when saved; else an issue code, "duplicate", the server's text
    // (possibly ""), or "" when there is no choice or one is being saved.
    [[nodiscard]] QCoro::Task<std::optional<QString>> confirm(qint64 id);
    // Nothing when cancelled; else the failure text (possibly "").
    [[nodiscard]] QCoro::Task<std::optional<QString>> cancel();
    // A status code from outside; an unknown code changes nothing.
    void applyExtractStatus(qint64 code, bool isOpen);
    void hydrateFromDetail(std::optional<qint64> code, bool isOpen);
    // A silent push told a status: with the dialog open the terms are read again.
    void applySilent(qint64 code, bool isOpen);
    void selectCandidate(qint64 id, const QString &candidate);
    void selectManual(qint64 id);
    // Typing also chooses the hand-typed spelling.
    void editManual(qint64 id, const QString &text);
    // The spelling confirm would send.
    std::optional<QString> selectedWord(qint64 id) const;
    // Later answers change nothing and the poll stops.
    void dispose();

Q_SIGNALS:
    void changed();

private:
    void notify();
    void applyTerms(QList<MeetingAsrHotwordItem> terms);
    void resolveEmptyPhase();
    void startPolling();
    void stopPolling();
    void onPollTick();
    void forgetActiveTask();
    MeetingHotwordDraft &draftFor(qint64 id);

    QString m_meetingId;
    QString m_userId;
    MeetingHotwordRepository m_repository;
    MeetingHotwordPhase m_phase = MeetingHotwordPhase::intro;
    MeetingHotwordExtractStatus m_extractStatus = MeetingHotwordExtractStatus::none;
    QList<MeetingAsrHotwordItem> m_items;
    qint64 m_consumedPoints = 0;
    QHash<qint64, MeetingHotwordDraft> m_drafts;
    QSet<QString> m_addedTerms;
    bool m_starting = false;
    bool m_cancelling = false;
    bool m_open = false;
    bool m_hasUnread = false;
    bool m_awaitingResult = false;
    quint64 m_loadGeneration = 0;
    bool m_disposed = false;
    Timer *m_pollTimer = nullptr;
};

} // namespace nolk
