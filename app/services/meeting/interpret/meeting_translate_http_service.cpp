/*
 * Turns a whole-meeting translation into plain values, either streamed event by event or fetched
 * as a stored status. Both requests share the session check in userId() and the body from
 * requestBody(). The streamed one hands a lazy frame source, parseSseFrame and a failure mapper to
 * the event stream, which pulls them in that order as its reader asks for events. The status
 * request waits for a single answer and reduces it to segments or to a resMessage. Problems travel
 * back as ordinary values, so callers look at errorCode or resMessage.
 */
#include "app/services/meeting/interpret/meeting_translate_http_service.h"

#include "app/common/text/json_text_form.h"
#include "app/generated/l10n/l10n.h"
#include "app/network/http/api_http_json.h"
#include "app/services/auth/auth_service.h"
#include "runtime/log/log.h"

#include <QtCore/QJsonArray>

using namespace Qt::StringLiterals;

namespace nolk {

namespace {

constexpr QStringView kMeetingTranslateTag = u"MEETING][TRANSLATE";

// Takes true, the number 1 and the exact text "true" as the end. Everything else reads as not
// ended, such as a missing field, 2, "1" or "True".
bool isEndValue(const QJsonValue &value)
{
    if (value.isBool())
        return value.toBool();
    if (value.isDouble())
        return value.toDouble() == 1.0;
    return value.isString() && value.toString() == u"true";
}

// The end flag is set so that a reader waiting for the last event also stops on an error. The
// segment id stays empty and translatedText unset, as the event belongs to no segment.
MeetingTranslateSseEvent clientError(QStringView code, QString message, const QString &targetLanguage)
{
    return MeetingTranslateSseEvent {.targetLanguage = targetLanguage,
                                     .end = true,
                                     .errorCode = code.toString(),
                                     .errorMessage = std::move(message)};
}

// The meeting id is expected to be trimmed already; the target language goes out just as the
// caller gave it.
QByteArray requestBody(const QString &userId, const QString &meetingId, const QString &targetLanguage)
{
    return meetingOrderedJson(
        {{u"userId"_s, userId}, {u"meetingId"_s, meetingId}, {u"targetLanguage"_s, targetLanguage}});
}

} // namespace

// The two identifying fields fall back to empty text, while the other three stay optional, so a
// reader can tell a missing translation or error from one that was sent.
MeetingTranslateSseEvent MeetingTranslateSseEvent::fromJson(const QJsonObject &json)
{
    return MeetingTranslateSseEvent {.segmentId = jsonTextOrEmpty(json.value(u"segmentId"_s)),
                                     .targetLanguage = jsonTextOrEmpty(json.value(u"targetLanguage"_s)),
                                     .end = isEndValue(json.value(u"end"_s)),
                                     .translatedText = jsonTextForm(json.value(u"translatedText"_s)),
                                     .errorCode = jsonTextForm(json.value(u"errorCode"_s)),
                                     .errorMessage = jsonTextForm(json.value(u"errorMessage"_s))};
}

// An entry without an id gets an empty segmentId, which fetchTranslateStatus uses to drop it.
MeetingTranslatedSegment MeetingTranslatedSegment::fromJson(const QJsonObject &json)
{
    return MeetingTranslatedSegment {.segmentId = jsonTextOrEmpty(json.value(u"segmentId"_s)),
                                     .translatedText = jsonTextOrEmpty(json.value(u"translatedText"_s))};
}

MeetingTranslateHttpService::MeetingTranslateHttpService(std::shared_ptr<AuthService> authService,
                                                         MeetingSseOpener opener)
    : m_authService(std::move(authService))
    , m_opener(std::move(opener))
{
}

// The session is looked up on each call and not cached, so a sign-in or sign-out between two
// requests takes effect. A null service counts as having no session.
std::optional<QString> MeetingTranslateHttpService::userId() const
{
    if (!m_authService || !m_authService->session())
        return std::nullopt;
    return m_authService->session()->userId;
}

std::shared_ptr<MeetingTranslateEventStream>
MeetingTranslateHttpService::translateStream(std::shared_ptr<ApiHttpCancelToken> cancelToken, const QString &meetingId,
                                             const QString &targetLanguage) const
{
    // Trimmed before the check, so an id made of blanks counts as missing, and the trimmed form is
    // the one sent.
    const QString id = meetingId.trimmed();
    const std::optional<QString> user = userId();
    // Nothing is sent in either case: the stream holds one ready-made error and then ends. A
    // missing meeting id is reported under the same code as a missing session.
    if (!user || id.isEmpty()) {
        return MeetingTranslateEventStream::ofEvent(
            clientError(kSessionInvalidCode, S::current().meetingDetailNetworkError(), targetLanguage));
    }
    ApiHttpHeaders headers {{u"accept"_s, u"text/event-stream"_s}, {u"Content-Type"_s, u"application/json"_s}};
    // The opener is copied, not moved, because this const service can open further streams with
    // it.
    auto source = std::make_shared<MeetingSseFrameSource>(m_opener, kTranslatePath.toString(), std::move(cancelToken),
                                                          requestBody(*user, id, targetLanguage), std::move(headers));
    // The parser is static and the lambda owns its copy of the language, so the stream can be read
    // after this service and the caller's arguments are gone.
    return MeetingTranslateEventStream::ofRequest(std::move(source), &MeetingTranslateHttpService::parseSseFrame,
                                                  [targetLanguage](const MeetingSseFailure &failure) {
                                                      // Looked up when the failure arrives, not when the
                                                      // stream is made.
                                                      const QString message = S::current().meetingTranslationFailed();
                                                      switch (failure.kind) {
                                                      case MeetingSseFailureKind::emptyBody:
                                                          return clientError(kEmptyBodyCode, message, targetLanguage);
                                                      case MeetingSseFailureKind::transport:
                                                          return clientError(kTransportFailureCode, message,
                                                                             targetLanguage);
                                                      // Leaves the switch for the return below it, so that
                                                      // the lambda yields an event whatever the kind is.
                                                      case MeetingSseFailureKind::unknown: break;
                                                      }
                                                      return clientError(kUnknownCode, message, targetLanguage);
                                                  });
}

// Frames with a name other than "message" are skipped before their data is looked at. A failure
// reported by the server is therefore read from errorCode in the data, not from the event name.
std::optional<MeetingTranslateSseEvent> MeetingTranslateHttpService::parseSseFrame(const SseFrame &fields)
{
    const QString name = meetingSseEventName(fields);
    if (!name.isEmpty() && name != u"message")
        return std::nullopt;
    const std::optional<QJsonObject> json = meetingSseDataObject(fields);
    if (!json)
        return std::nullopt;
    return MeetingTranslateSseEvent::fromJson(*json);
}

// Members are read only before the co_await; what follows works on locals and static constants, so
// resuming does not depend on this object.
QCoro::Task<MeetingTranslateStatusResult>
MeetingTranslateHttpService::fetchTranslateStatus(QString meetingId, QString targetLanguage) const
{
    // A copy held across the wait, so every message of this call comes from the same set of texts.
    const S texts = S::current();
    const QString id = meetingId.trimmed();
    const std::optional<QString> user = userId();
    if (!user || id.isEmpty())
        co_return MeetingTranslateStatusResult {.resMessage = texts.meetingDetailNetworkError()};
    // Operands of a co_await are built apart: GCC 12 destroys temporaries in them twice.
    QCoro::Task<ApiHttpResult> posting = ApiHttpJson::post(
        kStatusPath.toString(), ApiHttpJsonPostArgs {.data = requestBody(*user, id, targetLanguage)});
    const ApiHttpResult result = co_await std::move(posting);
    if (!result.isSuccess()) {
        const ApiHttpError &error = result.error();
        // The client reports a refused status as an error; a 503 reads as the service being down.
        if (!ApiHttpJson::isHttpServiceUnavailable(error))
            Log::debug(kMeetingTranslateTag, u"status error: "_s + error.describe());
        co_return MeetingTranslateStatusResult {.resMessage = ApiHttpJson::isHttpServiceUnavailable(error)
                                                    ? texts.meetingDetailServiceError()
                                                    : texts.meetingDetailNetworkError()};
    }
    const ApiHttpResponse &response = result.value();
    // A 503 can also arrive as a plain response instead of an error; both routes end in the same
    // service message.
    if (response.statusCode == 503)
        co_return MeetingTranslateStatusResult {.resMessage = texts.meetingDetailServiceError()};
    const QJsonObject envelope = ApiHttpJson::asMap(response);
    // The HTTP status and the envelope must both report success; any other mix falls through to
    // the message at the end.
    if (response.statusCode == 200 && ApiHttpJson::isOk(envelope)) {
        const QJsonObject content = envelope.value(u"resContent"_s).toObject();
        MeetingTranslateStatusResult status;
        // Stricter than isEndValue: only a JSON boolean counts, so 1 or "true" reads as not
        // complete. An incomplete translation is still a successful answer, with no segments and
        // no resMessage.
        status.complete = content.value(u"complete"_s).isBool() && content.value(u"complete"_s).toBool();
        if (status.complete && content.value(u"segments"_s).isArray()) {
            for (const QJsonValue &entry : content.value(u"segments"_s).toArray()) {
                // A malformed entry costs only itself; the remaining segments keep the server's
                // order.
                if (!entry.isObject())
                    continue;
                MeetingTranslatedSegment segment = MeetingTranslatedSegment::fromJson(entry.toObject());
                if (!segment.segmentId.isEmpty())
                    status.segments.append(std::move(segment));
            }
        }
        co_return status;
    }
    // The server's own wording wins, and the general network text stands in when it sent none.
    co_return MeetingTranslateStatusResult {
        .resMessage = jsonTextForm(envelope.value(u"resMessage"_s)).value_or(texts.meetingDetailNetworkError())};
}

} // namespace nolk
