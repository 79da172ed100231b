/*
 * Sends meeting requests for the signed-in user and turns each reply into a result holding either
 * data or an error text to show. A public method reads the session and passes copies of what it
 * needs to a free coroutine or shared helper, which builds the path and JSON body. Those requests
 * go through callMeetingEndpoint, which judges transport, HTTP status and envelope in that order;
 * the draft call uses sendMeetingRequest directly, since it only logs failures. Recording
 * references take their own path: a web address is used directly, anything else is first exchanged
 * for a signed address. The service object holds only the auth pointer, so calls share no other
 * state here.
 */
#include "app/services/meeting/recordings/meeting_service.h"

#include "app/common/text/json_text_form.h"
#include "app/generated/l10n/l10n.h"
#include "app/models/shared_model_json.h"
#include "app/network/http/api_http_json.h"
#include "app/services/auth/auth_service.h"
#include "app/services/meeting/recordings/meeting_service_request.h"
#include "app/utils/open_external_url.h"
#include "runtime/log/log.h"

#include <QtCore/QJsonArray>
#include <QtCore/QUrl>

using namespace Qt::StringLiterals;

namespace nolk {

namespace meeting_service_request {

// Picks the verb by exact text: "GET" and "PUT" have their own branches, and any other method text
// is sent as a POST. A GET leaves request.body unused, so its parameters must be in the query.
QCoro::Task<ApiHttpResult> sendMeetingRequest(MeetingRequest request)
{
    // Operands of a co_await are built apart: GCC 12 destroys temporaries in them twice.
    if (request.method == "GET") {
        QCoro::Task<ApiHttpResult> getting = ApiHttpJson::get(
            std::move(request.path), ApiHttpJsonGetArgs {.queryParameters = std::move(request.query)});
        co_return co_await std::move(getting);
    }
    // Without a body, data stays default-constructed, which keeps "no body" distinct from an empty
    // JSON object.
    ApiHttpData data;
    if (request.body)
        data = QJsonValue(*request.body);
    if (request.method == "PUT") {
        // The PUT branch passes on the path and body only; a query set on the request does not
        // travel with it.
        QCoro::Task<ApiHttpResult> putting = ApiHttpJson::put(std::move(request.path), std::move(data));
        co_return co_await std::move(putting);
    }
    QCoro::Task<ApiHttpResult> posting
        = ApiHttpJson::post(std::move(request.path),
                            ApiHttpJsonPostArgs {.data = std::move(data), .queryParameters = std::move(request.query)});
    co_return co_await std::move(posting);
}

// The two texts cover different failures. `thrown` replaces the message when the request itself
// fails, and without it the text is derived from the transport error. `fallback` is used when a
// reply arrived but was not accepted and carries no message of its own.
QCoro::Task<MeetingCallOutcome> callMeetingEndpoint(MeetingRequest request, QString fallback, MeetingThrownText thrown,
                                                    MeetingSuccessStatus success)
{
    // Operands of a co_await are built apart: GCC 12 destroys temporaries in them twice.
    QCoro::Task<ApiHttpResult> sending = sendMeetingRequest(std::move(request));
    const ApiHttpResult result = co_await std::move(sending);
    MeetingCallOutcome outcome;
    if (!result.isSuccess()) {
        outcome.error = thrown ? *thrown : meetingRequestErrorMessage(result.error());
        co_return outcome;
    }
    const int status = result.value().statusCode;
    // Both this status test and the envelope's own OK check must pass. For example, a 201 with an
    // OK envelope succeeds under any2xx but fails under exactly200, and then ends with the
    // envelope's message or the fallback.
    const bool statusOk = success == MeetingSuccessStatus::exactly200 ? status == 200 : status >= 200 && status < 300;
    outcome.envelope = ApiHttpJson::asMap(result.value());
    if (statusOk && ApiHttpJson::isOk(outcome.envelope)) {
        outcome.succeeded = true;
        // The content is handed on as whatever JSON value came, possibly undefined or not an
        // object, so callers check its shape themselves.
        outcome.content = outcome.envelope.value(u"resContent"_s);
        co_return outcome;
    }
    outcome.error = meetingEnvelopeErrorText(outcome.envelope, fallback);
    co_return outcome;
}

// Reduces an endpoint call to success or an error text, for calls whose reply content does not
// matter. The status rule is left at its default.
QCoro::Task<MeetingActionResult> callMeetingAction(MeetingRequest request, QString fallback, MeetingThrownText thrown)
{
    QCoro::Task<MeetingCallOutcome> calling = callMeetingEndpoint(std::move(request), fallback, std::move(thrown));
    const MeetingCallOutcome outcome = co_await std::move(calling);
    // MeetingActionResult counts as failed when resMessage is present, whatever it says, so even
    // an empty error text remains a failure.
    co_return outcome.succeeded ? MeetingActionResult::success() : MeetingActionResult::failure(outcome.error);
}

// Trimming only decides whether there is a message: a resMessage of just spaces gives the
// fallback, while any other is returned as read, outer spaces included.
QString meetingEnvelopeErrorText(const QJsonObject &envelope, const QString &fallback)
{
    const QString text = shared_model_json::readText(envelope.value(u"resMessage"_s));
    return text.trimmed().isEmpty() ? fallback : text;
}

// Splits transport errors into two localised texts, service unavailable and everything else, so
// the raw error never reaches the user from here.
QString meetingRequestErrorMessage(const ApiHttpError &error)
{
    const S texts = S::current();
    return ApiHttpJson::isHttpServiceUnavailable(error) ? texts.meetingDetailServiceError()
                                                        : texts.meetingDetailNetworkError();
}

// Escapes an id so that it stays one path segment: "a/b" becomes "a%2Fb" instead of adding a
// level. The encoded bytes are pure ASCII, so reading them as Latin-1 loses nothing.
QString meetingPathComponent(const QString &id)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(id));
}

// Tells web addresses from other references. "rec/a.mp3" parses as a relative URL but has no host,
// so it gives nullopt; an ftp address has a host and is turned down by its scheme.
std::optional<QUrl> meetingRemoteUrl(const QString &text)
{
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return std::nullopt;
    const QString scheme = url.scheme().toLower();
    if (scheme != u"http"_s && scheme != u"https"_s)
        return std::nullopt;
    return url;
}

} // namespace meeting_service_request

using namespace meeting_service_request;

namespace {

constexpr auto kMeetingServiceDraftTag = u"MEETING";

// Builds one page from a request sorted newest first. On failure only resMessage and the requested
// page id are filled in, and the other fields keep their defaults.
QCoro::Task<MeetingPage> meetingServiceFetchPage(QString userId, int pageId, int summaryStatus, MeetingFetchArgs args)
{
    QJsonObject body {{u"userId"_s, userId},
                      {u"pageId"_s, pageId},
                      {u"pageSize"_s, MeetingService::kPageSize},
                      {u"sortField"_s, u"createdAt"_s},
                      {u"sortOrder"_s, u"desc"_s},
                      {u"summaryStatus"_s, summaryStatus}};
    // An absent filter and a blank one are treated alike: the key is left out of the body rather
    // than sent empty.
    const QString deviceType = args.recordingDeviceType.value_or(QString()).trimmed();
    if (!deviceType.isEmpty())
        body.insert(u"recordingDeviceType"_s, deviceType);
    const QString scene = args.recordingScene.value_or(QString()).trimmed();
    if (!scene.isEmpty())
        body.insert(u"recordingScene"_s, scene);
    MeetingPage page;
    page.pageId = pageId;
    QCoro::Task<MeetingCallOutcome> calling
        = callMeetingEndpoint(MeetingRequest {"POST", MeetingService::kListPath.toString(), body, {}},
                              S::current().meetingListLoadFailed(), std::nullopt);
    const MeetingCallOutcome outcome = co_await std::move(calling);
    if (!outcome.succeeded) {
        page.resMessage = outcome.error;
        co_return page;
    }
    // toObject() and toArray() give empty values for other JSON types, so an accepted reply
    // without usable content becomes an empty page with no error text.
    const QJsonObject content = outcome.content.toObject();
    const QJsonArray rows = content.value(u"pageContent"_s).toArray();
    for (qsizetype i = 0; i < rows.size(); ++i) {
        if (!rows.at(i).isObject())
            continue;
        // One meeting the client cannot read costs that row, not the page.
        std::optional<MeetingListItem> item = MeetingListItem::fromJson(rows.at(i).toObject());
        if (!item) {
            Log::warning(kMeetingServiceTag,
                         u"fetchMeetings skipped an unreadable meeting at %1: %2"_s.arg(i).arg(
                             jsonTextOrEmpty(rows.at(i).toObject().value(u"meetingId"_s))));
            // Skipped rows are not subtracted from totalCount. With 20 rows and one unreadable,
            // the page has 19 items while totalCount stays as the backend sent it, so a short page
            // does not prove that the list has ended.
            continue;
        }
        page.items.append(std::move(*item));
    }
    // The backend's paging numbers win; the requested id, kPageSize and 0 stand in for those that
    // cannot be read.
    page.pageId = MeetingService::_integer(content.value(u"pageId"_s), pageId);
    page.pageSize = MeetingService::_integer(content.value(u"pageSize"_s), MeetingService::kPageSize);
    page.totalCount = MeetingService::_integer(content.value(u"totalCount"_s), 0);
    co_return page;
}

// Keeps two failures apart: a call that did not succeed leaves isMissing false, while an accepted
// reply without a meeting sets it.
QCoro::Task<MeetingDetailResult> meetingServiceFetchDetail(QString meetingId)
{
    const S texts = S::current();
    const QString path = MeetingService::kDetailPathPrefix + meetingPathComponent(meetingId.trimmed());
    QCoro::Task<MeetingCallOutcome> calling = callMeetingEndpoint(MeetingRequest {"GET", path, std::nullopt, {}},
                                                                  texts.meetingDetailLoadFailed(), std::nullopt);
    const MeetingCallOutcome outcome = co_await std::move(calling);
    MeetingDetailResult result;
    if (!outcome.succeeded) {
        result.resMessage = outcome.error;
        co_return result;
    }
    const QJsonObject content = outcome.content.toObject();
    // A blank meetingId counts as no meeting, so the content is parsed only once it is an object
    // with an id.
    if (!outcome.content.isObject() || jsonTextOrEmpty(content.value(u"meetingId"_s)).trimmed().isEmpty()) {
        result.resMessage = texts.meetingDetailLoadFailed();
        result.isMissing = true;
        co_return result;
    }
    result.detail = MeetingDetail::fromJson(content);
    co_return result;
}

AudioUrlResult meetingAudioUrlFailure(QString text)
{
    AudioUrlResult result;
    result.resMessage = std::move(text);
    return result;
}

// Only the scheme changes; an explicit port such as 8080 stays in the address. The fully encoded
// form keeps percent escapes in a signed query from being decoded.
QString meetingHttpsForm(QUrl url)
{
    // Plain http only to this machine (the demo gateway and tests), never to a remote host.
    if (!isHttpsOrLoopbackUrl(url))
        url.setScheme(u"https"_s);
    return url.toString(QUrl::FullyEncoded);
}

// Exchanges a stored reference for a signed address. The same text serves as fallback and thrown
// text, so a network failure reads like any other signing failure unless the backend sends its own
// message.
QCoro::Task<AudioUrlResult> meetingServiceSignAudio(QString reference)
{
    const QString failed = S::current().meetingAudioUrlFailed();
    QCoro::Task<MeetingCallOutcome> calling = callMeetingEndpoint(
        MeetingRequest {"GET", MeetingService::kExtendSignPath.toString(), std::nullopt, {{u"path"_s, reference}}},
        failed, failed);
    const MeetingCallOutcome outcome = co_await std::move(calling);
    if (!outcome.succeeded)
        co_return meetingAudioUrlFailure(outcome.error);
    const QString signedUrl = jsonTextOrEmpty(outcome.content.toObject().value(u"getUrl"_s)).trimmed();
    // The player reads what it is given: only a remote http(s) address is taken.
    const std::optional<QUrl> remote = meetingRemoteUrl(signedUrl);
    // An accepted reply can still lack a usable getUrl; that ends as a failure, so a result
    // without resMessage has a url.
    if (!remote)
        co_return meetingAudioUrlFailure(failed);
    AudioUrlResult result;
    result.url = meetingHttpsForm(*remote);
    co_return result;
}

// Returns the title the backend reports as saved, which may differ from the one sent. Any 2xx
// status is accepted here, unlike in the list and detail calls.
QCoro::Task<MeetingTitleUpdate> meetingServiceUpdateTitle(QString userId, QString meetingId, QString title)
{
    const QString failed = S::current().meetingActionFailed();
    const QJsonObject body {{u"userId"_s, userId}, {u"meetingId"_s, meetingId}, {u"title"_s, title.trimmed()}};
    QCoro::Task<MeetingCallOutcome> calling
        = callMeetingEndpoint(MeetingRequest {"POST", MeetingService::kTitleUpdatePath.toString(), body, {}}, failed,
                              failed, MeetingSuccessStatus::any2xx);
    const MeetingCallOutcome outcome = co_await std::move(calling);
    MeetingTitleUpdate update;
    if (!outcome.succeeded) {
        update.error = outcome.error;
        co_return update;
    }
    const QString saved = shared_model_json::readText(outcome.content.toObject().value(u"title"_s));
    // A reply that does not state the saved title is treated as a failure, which keeps exactly one
    // of error and title set.
    if (!outcome.content.isObject() || saved.trimmed().isEmpty())
        update.error = failed;
    else
        update.title = saved;
    co_return update;
}

// A lifecycle call on one meeting, whose trimmed id is required.
QCoro::Task<MeetingActionResult> meetingServiceOnOneMeeting(std::optional<QString> userId, QString meetingId,
                                                            QString path, QString failed)
{
    // The missing session is checked before the id, so a signed-out user sees the session text
    // even when the id is blank too.
    if (!userId)
        co_return MeetingActionResult::failure(S::current().meetingSessionExpired());
    const QString id = meetingId.trimmed();
    // A blank id ends here with the action's own text, and no request is sent.
    if (id.isEmpty())
        co_return MeetingActionResult::failure(failed);
    const QJsonObject body {{u"userId"_s, *userId}, {u"meetingId"_s, id}};
    QCoro::Task<MeetingActionResult> acting
        = callMeetingAction(MeetingRequest {"POST", std::move(path), body, {}}, failed, failed);
    co_return co_await std::move(acting);
}

// The user id goes into both the body and the query. Failures end in a debug line, so the caller
// cannot tell them from success.
QCoro::Task<> meetingServiceSaveOrphanDraft(QString userId)
{
    const QJsonObject body {{u"userId"_s, userId}};
    QCoro::Task<ApiHttpResult> sending = sendMeetingRequest(
        MeetingRequest {"POST", MeetingService::kOrphanDraftPath.toString(), body, {{u"userId"_s, userId}}});
    const ApiHttpResult result = co_await std::move(sending);
    if (!result.isSuccess()) {
        Log::debug(kMeetingServiceDraftTag, u"save-orphan-draft failed: "_s + result.error().describe());
        co_return;
    }
    // A reply that arrived can still be a refusal, so the envelope is checked separately; its
    // resCode is what gets logged.
    const QJsonObject envelope = ApiHttpJson::asMap(result.value());
    if (!ApiHttpJson::isOk(envelope))
        Log::debug(kMeetingServiceDraftTag,
                   u"save-orphan-draft failed: "_s + jsonTextOrEmpty(envelope.value(u"resCode"_s)));
}

} // namespace

MeetingService::MeetingService(std::shared_ptr<AuthService> authService)
    : m_authService(std::move(authService))
{
}

// A null auth service reads the same as being signed out, so callers have one case to handle. The
// id is returned untrimmed.
std::optional<QString> MeetingService::sessionUserId() const
{
    if (!m_authService || !m_authService->session())
        return std::nullopt;
    return m_authService->session()->userId;
}

qint64 MeetingService::_integer(const QJsonValue &value, qint64 fallback)
{
    return shared_model_json::readInteger(value, fallback);
}

// Trims all four texts but rejects nothing: an object with a blank speakerId still gives a
// candidate, so whoever needs an id must test for it.
MeetingSpeakerCandidate MeetingSpeakerCandidate::fromJson(const QJsonObject &json)
{
    const auto text = [&json](QStringView key) { return shared_model_json::readText(json.value(key)).trimmed(); };
    return MeetingSpeakerCandidate {text(u"speakerId"), text(u"speakerName"), text(u"speakerAvatar"), text(u"kind")};
}

// Each call reads the session before its first co_await and never touches
// the service after it, so a caller may drop the service at once.

QCoro::Task<MeetingPage> MeetingService::fetchMeetings(int pageId, int summaryStatus, MeetingFetchArgs args) const
{
    const std::optional<QString> userId = sessionUserId();
    if (!userId) {
        // Built by hand because no request is made; it has the same form as a page whose request
        // failed.
        MeetingPage page;
        page.pageId = pageId;
        page.resMessage = S::current().meetingSessionExpired();
        co_return page;
    }
    QCoro::Task<MeetingPage> fetching = meetingServiceFetchPage(*userId, pageId, summaryStatus, std::move(args));
    co_return co_await std::move(fetching);
}

QCoro::Task<MeetingDetailResult> MeetingService::fetchMeetingDetail(QString meetingId) const
{
    // The session only gates the call here; the user id is not part of the detail request.
    if (!sessionUserId())
        co_return MeetingDetailResult {std::nullopt, S::current().meetingSessionExpired(), false};
    QCoro::Task<MeetingDetailResult> fetching = meetingServiceFetchDetail(std::move(meetingId));
    co_return co_await std::move(fetching);
}

// The order of checks decides what a signed-out user can play: a blank reference reports no
// recording, a full web address is returned at once, and only an object key such as "rec/a.mp3"
// needs the session and a signing request.
QCoro::Task<AudioUrlResult> MeetingService::resolveAudioUrl(QString reference) const
{
    const QString trimmed = reference.trimmed();
    if (trimmed.isEmpty())
        co_return meetingAudioUrlFailure(S::current().meetingNoRecording());
    // An absolute address needs no signing and no session.
    if (const std::optional<QUrl> direct = meetingRemoteUrl(trimmed)) {
        AudioUrlResult result;
        result.url = meetingHttpsForm(*direct);
        co_return result;
    }
    if (!sessionUserId())
        co_return meetingAudioUrlFailure(S::current().meetingSessionExpired());
    QCoro::Task<AudioUrlResult> signing = meetingServiceSignAudio(trimmed);
    co_return co_await std::move(signing);
}

QCoro::Task<MeetingTitleUpdate> MeetingService::updateTitle(QString meetingId, QString title) const
{
    const std::optional<QString> userId = sessionUserId();
    if (!userId)
        co_return MeetingTitleUpdate {S::current().meetingSessionExpired(), std::nullopt};
    QCoro::Task<MeetingTitleUpdate> updating
        = meetingServiceUpdateTitle(*userId, std::move(meetingId), std::move(title));
    co_return co_await std::move(updating);
}

// A plain function that returns the helper's task, not a coroutine. The session id and failure
// text are therefore read during the call itself, and the task holds nothing of this object.
QCoro::Task<MeetingActionResult> MeetingService::deleteMeeting(QString meetingId) const
{
    return meetingServiceOnOneMeeting(sessionUserId(), std::move(meetingId), kDeletePath.toString(),
                                      S::current().meetingProcessingDeleteFailed());
}

QCoro::Task<MeetingActionResult> MeetingService::retryMeetingPipeline(QString meetingId) const
{
    return meetingServiceOnOneMeeting(sessionUserId(), std::move(meetingId), kRetryPipelinePath.toString(),
                                      S::current().meetingPipelineRetryFailed());
}

// Name and object key are both required after trimming. The session is checked first, so its text
// takes precedence over the one for blank input.
QCoro::Task<MeetingActionResult> MeetingService::registerMeetingFromOss(std::optional<QString> groupId, QString name,
                                                                        QString ossUrlOrObjectKey) const
{
    const std::optional<QString> userId = sessionUserId();
    const QString failed = S::current().meetingRegisterFailed();
    if (!userId)
        co_return MeetingActionResult::failure(S::current().meetingSessionExpired());
    const QString trimmedName = name.trimmed();
    const QString objectKey = ossUrlOrObjectKey.trimmed();
    if (trimmedName.isEmpty() || objectKey.isEmpty())
        co_return MeetingActionResult::failure(failed);
    QJsonObject body {{u"userId"_s, *userId}, {u"ossUrlOrObjectKey"_s, objectKey}, {u"name"_s, trimmedName}};
    const QString group = groupId.value_or(QString()).trimmed();
    // A blank group is treated as none, and the key is then left out of the body.
    if (!group.isEmpty())
        body.insert(u"groupId"_s, group);
    // No thrown text is given, so a failed request shows the service or network message here,
    // whereas delete and retry show their own failure text.
    QCoro::Task<MeetingActionResult> acting
        = callMeetingAction(MeetingRequest {"POST", kRegisterFromOssPath.toString(), body, {}}, failed, std::nullopt);
    co_return co_await std::move(acting);
}

QCoro::Task<> MeetingService::saveOrphanDraft() const
{
    // No session and a blank user id both end quietly without a request, as there would be no user
    // to keep the draft for.
    const QString userId = sessionUserId().value_or(QString()).trimmed();
    if (userId.isEmpty())
        co_return;
    QCoro::Task<> saving = meetingServiceSaveOrphanDraft(userId);
    co_await std::move(saving);
}

} // namespace nolk
