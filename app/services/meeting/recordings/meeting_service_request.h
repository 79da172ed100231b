#pragma once

// The request rule every meeting service call shares, for the two sources
// of MeetingService.

#include "app/network/http/api_http_types.h"
#include "app/services/meeting/recordings/meeting_service.h"

#include <QtCore/QJsonObject>
#include <QtCore/QJsonValue>
#include <QtCore/QString>

#include <qcoro/qcorotask.h>

#include <optional>

namespace nolk::meeting_service_request {

inline constexpr QStringView kMeetingServiceTag = u"MeetingService";

struct MeetingRequest {
    QByteArray method; // GET, POST or PUT
    QString path;
    std::optional<QJsonObject> body; // sent as JSON
    ApiHttpQuery query;
};

enum class MeetingSuccessStatus {
    exactly200,
    any2xx,
};

// How a call under the common rule ended: the envelope's content on
// success, else the text to show.
struct MeetingCallOutcome {
    bool succeeded = false;
    QJsonObject envelope;
    QJsonValue content;
    QString error;
};

// What a failed call shows when the request itself failed: a fixed text, or
// (none) the service-unavailable text for a 503 and the network text otherwise.
using MeetingThrownText = std::optional<QString>;

[[nodiscard]] QCoro::Task<ApiHttpResult> sendMeetingRequest(MeetingRequest request);
// Sends and reads the envelope: success is the asked status with an OK envelope.
[[nodiscard]] QCoro::Task<MeetingCallOutcome>
callMeetingEndpoint(MeetingRequest request, QString fallback, MeetingThrownText thrown,
                    MeetingSuccessStatus success = MeetingSuccessStatus::exactly200);

// The same for a call whose success carries nothing.
[[nodiscard]] QCoro::Task<MeetingActionResult> callMeetingAction(MeetingRequest request, QString fallback,
                                                                 MeetingThrownText thrown);

// The envelope's resMessage as text; a blank one counts as none, so the fallback shows.
QString meetingEnvelopeErrorText(const QJsonObject &envelope, const QString &fallback);
// The 503 text or the network text.
QString meetingRequestErrorMessage(const ApiHttpError &error);
// One URI path component.
QString meetingPathComponent(const QString &id);
// An absolute http or https address of the server's; none for anything else
// (a bare path or a file: address must never be read from disk).
std::optional<QUrl> meetingRemoteUrl(const QString &text);

} // namespace nolk::meeting_service_request
