#pragma once

#include "app/services/meeting/interpret/meeting_sse_event_stream.h"

#include <QtCore/QJsonObject>
#include <QtCore/QList>
#include <QtCore/QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace nolk {

class AuthService;

// One streamed result of a whole-meeting translation.
struct MeetingTranslateSseEvent {
    QString segmentId; // empty when absent
    QString targetLanguage; // API code; empty when absent
    bool end = false; // the translation is finished (also on every client-made error)
    std::optional<QString> translatedText;
    std::optional<QString> errorCode; // non-empty: the stream failed
    std::optional<QString> errorMessage;

    static MeetingTranslateSseEvent fromJson(const QJsonObject &json);
    friend bool operator==(const MeetingTranslateSseEvent &, const MeetingTranslateSseEvent &) = default;
};

struct MeetingTranslatedSegment {
    QString segmentId;
    QString translatedText;

    static MeetingTranslatedSegment fromJson(const QJsonObject &json);
    friend bool operator==(const MeetingTranslatedSegment &, const MeetingTranslatedSegment &) = default;
};

struct MeetingTranslateStatusResult {
    bool complete = false;
    QList<MeetingTranslatedSegment> segments; // empty unless complete
    std::optional<QString> resMessage; // set exactly when the request failed
};

using MeetingTranslateEventStream = MeetingSseEventStream<MeetingTranslateSseEvent>;

// The client of the whole-meeting translation: the stored translation's
// status, and the stream that translates segment by segment. Neither fails:
// a problem is an error event (stream) or a result with resMessage (status).
// A target is given by its API code.
class MeetingTranslateHttpService final {
public:
    static constexpr QStringView kTranslatePath = u"/pellax-meeting/v0/meeting/translate";
    static constexpr QStringView kStatusPath = u"/pellax-meeting/v0/meeting/translate/status";
    static constexpr QStringView kSessionInvalidCode = u"SESSION_INVALID";
    static constexpr QStringView kEmptyBodyCode = u"EMPTY_BODY";
    static constexpr QStringView kTransportFailureCode = u"NETWORK_ERROR";
    static constexpr QStringView kUnknownCode = u"UNKNOWN";

    explicit MeetingTranslateHttpService(std::shared_ptr<AuthService> authService, MeetingSseOpener opener = {});

    // The request leaves when the stream is first read; the token is the caller's.
    std::shared_ptr<MeetingTranslateEventStream> translateStream(std::shared_ptr<ApiHttpCancelToken> cancelToken,
                                                                 const QString &meetingId,
                                                                 const QString &targetLanguage) const;
    [[nodiscard]] QCoro::Task<MeetingTranslateStatusResult> fetchTranslateStatus(QString meetingId,
                                                                                 QString targetLanguage) const;

    static std::optional<MeetingTranslateSseEvent> parseSseFrame(const SseFrame &fields);

private:
    std::optional<QString> userId() const;

    std::shared_ptr<AuthService> m_authService;
    MeetingSseOpener m_opener;
};

} // namespace nolk
