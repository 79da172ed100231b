#pragma once

#include "app/models/meeting/meeting_segment.h"
#include "app/services/meeting/interpret/meeting_word_interpret_http_service.h"
#include "runtime/async/guard.h"

#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace nolk {

class ApiHttpCancelToken;
class S;

enum class MeetingWordInterpretStatus { idle, streaming, success, failed };
enum class MeetingWordInterpretErrorKind { invalidSelection, selectionTooLong, meetingNotReady, failed };

// The record window's selection analysis: explains a selected passage of the
// live transcript in the context of the meeting, streaming the answer. At
// most one request runs; a newer one or closing the panel abandons the
// older, whose later events are dropped by generation, task id and sequence.
// Meeting text reaches the log only as short previews.
class WordInterpretController final : public QObject {
    Q_OBJECT
public:
    static constexpr int kMaxSelectionLength = 100; // UTF-16 code units
    static constexpr qint64 kContextBeforeMs = 90000;
    static constexpr qint64 kContextAfterMs = 30000;
    // Meeting text in the log is cut to this many UTF-16 code units.
    static constexpr int kLogPreviewLength = 40;

    explicit WordInterpretController(std::shared_ptr<const MeetingWordInterpretHttpService> service = nullptr,
                                     QObject *parent = nullptr);
    ~WordInterpretController() override;

    bool isOpen() const { return m_isOpen; }
    bool isLoading() const { return m_isLoading; }
    const QString &selectedText() const { return m_selectedText; }
    const QString &content() const { return m_content; }
    MeetingWordInterpretStatus status() const { return m_status; }
    std::optional<MeetingWordInterpretErrorKind> errorKind() const { return m_errorKind; }
    const std::optional<QString> &serverErrorMessage() const { return m_serverErrorMessage; }
    bool retryable() const { return m_retryable; }
    std::optional<qint64> offsetMs() const { return m_offsetMs; }
    const std::optional<QString> &meetingId() const { return m_meetingId; }
    const std::optional<QList<MeetingSegment>> &contextSegments() const { return m_contextSegments; }
    quint64 requestGeneration() const { return m_requestGeneration.value(); }
    std::optional<qint64> lastSeq() const { return m_lastSeq; }
    bool isFinished() const { return m_finished; }

    // The error kind of a selection, none when it may be interpreted.
    static std::optional<MeetingWordInterpretErrorKind> validateSelection(const QString &text);
    // Asks for the selection's explanation; ends when its stream has ended or
    // was abandoned. Never fails: failures become the failed status.
    [[nodiscard]] QCoro::Task<> startInterpret(qint64 offsetMs, QString meetingId, QList<MeetingSegment> segments,
                                               QString selectedText);
    // Repeats the last request with what it kept.
    [[nodiscard]] QCoro::Task<> retry();
    void closePanel();
    // Abandons a running request; the controller stays silent afterwards.
    void dispose();

    static QString errorMessage(const S &texts, std::optional<MeetingWordInterpretErrorKind> kind);
    // Transcript lines from 90 s before to 30 s after the offset, "speaker：text" each.
    static QString buildContextAroundOffsetMs(qint64 offsetMs, const QList<MeetingSegment> &segments);
    // The segments as they are now, for a request that keeps them.
    static QList<MeetingSegment> snapshotOf(const QList<MeetingSegmentPtr> &segments);
    // The log's preview of meeting text.
    static QString logPreview(const QString &text);

Q_SIGNALS:
    void changed();

private:
    void notify();
    void _beginRequest(const QString &selectedText, qint64 offsetMs, const QString &meetingId,
                       const QList<MeetingSegment> &segments);
    bool _shouldAcceptEvent(const MeetingWordInterpretSseEvent &event, const QString &taskId);
    void _applyEvent(const MeetingWordInterpretSseEvent &event);
    void _settleAfterStream();
    void _setFailed(bool clearContent, bool isOpen, MeetingWordInterpretErrorKind kind, bool retryable,
                    bool notify = true, std::optional<QString> selectedText = std::nullopt);
    void _abortInFlight();
    void logEvent(const MeetingWordInterpretSseEvent &event);

    std::shared_ptr<const MeetingWordInterpretHttpService> m_service;
    bool m_disposed = false;
    bool m_isOpen = false;
    bool m_isLoading = false;
    QString m_selectedText;
    QString m_content;
    MeetingWordInterpretStatus m_status = MeetingWordInterpretStatus::idle;
    std::optional<MeetingWordInterpretErrorKind> m_errorKind;
    std::optional<QString> m_serverErrorMessage;
    bool m_retryable = false;
    std::optional<qint64> m_offsetMs;
    std::optional<QString> m_meetingId;
    std::optional<QList<MeetingSegment>> m_contextSegments;
    std::shared_ptr<ApiHttpCancelToken> m_cancelToken;
    Generation m_requestGeneration;
    std::optional<qint64> m_lastSeq;
    bool m_finished = false;
};

QString meetingWordInterpretStatusName(MeetingWordInterpretStatus status);
QString meetingWordInterpretErrorKindName(MeetingWordInterpretErrorKind kind);

} // namespace nolk
