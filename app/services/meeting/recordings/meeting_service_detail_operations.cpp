// The meeting service's calls that only the meeting detail page makes.

#include "app/common/text/json_text_form.h"
#include "app/generated/l10n/l10n.h"
#include "app/models/shared_model_json.h"
#include "app/network/http/api_http_json.h"
#include "app/services/meeting/recordings/meeting_service.h"
#include "app/services/meeting/recordings/meeting_service_request.h"

#include <QtCore/QJsonArray>
#include <QtCore/QVariant>

#include <array>
#include <utility>

using namespace Qt::StringLiterals;

namespace nolk {

using namespace meeting_service_request;

namespace {

// Taken from S::current() at the time of each call rather than kept, so the text is the one in
// force when the session turns out to be missing.
QString meetingDetailSessionExpired()
{
    return S::current().meetingSessionExpired();
}

// The detail page's calls show their fallback for a failed request too.
QCoro::Task<MeetingActionResult> meetingDetailAction(MeetingRequest request, QString fallback)
{
    // The third argument is the text for a request that itself failed. Passing none there would
    // bring up the service-unavailable or network text instead of the caller's own.
    return callMeetingAction(std::move(request), fallback, fallback);
}

// Sends a template note task and accepts the answer only when three things hold: the call
// succeeded, its content is an object, and that object has a usable noteId. A noteId of 12 or -1
// passes; 0, -5 or a missing one ends in the failed text.
QCoro::Task<MeetingTemplateNoteSubmitResult> meetingDetailSubmitTemplateNote(MeetingRequest request, QString failed)
{
    QCoro::Task<MeetingCallOutcome> calling = callMeetingEndpoint(std::move(request), failed, failed);
    const MeetingCallOutcome outcome = co_await std::move(calling);
    // outcome.error already holds the text to show, the server's or the fallback, so it is handed
    // on unchanged.
    if (!outcome.succeeded)
        co_return MeetingTemplateNoteSubmitResult::failure(outcome.error);
    // Checked before parsing because toObject() turns other content into an empty object, which
    // would hide what really came back.
    if (!outcome.content.isObject())
        co_return MeetingTemplateNoteSubmitResult::failure(failed);
    MeetingTemplateNoteSubmitResult result = MeetingTemplateNoteSubmitResult::fromJson(outcome.content.toObject());
    // -1 is the backend's answer for a switch back to the default minutes.
    if (!result.noteId || (*result.noteId <= 0 && *result.noteId != -1))
        co_return MeetingTemplateNoteSubmitResult::failure(failed);
    co_return result;
}

// Loads the template catalogue for an id the caller has already trimmed and checked. The result
// carries the catalogue after a good call and a message after a failed one.
QCoro::Task<MeetingTemplateCatalogResult> meetingDetailFetchTemplates(QString meetingId)
{
    const QString failed = S::current().meetingTemplateCatalogLoadFailed();
    QCoro::Task<MeetingCallOutcome> calling = callMeetingEndpoint(
        MeetingRequest {"GET", MeetingService::kTemplatesPath.toString(), std::nullopt, {{u"meetingId"_s, meetingId}}},
        failed, failed);
    const MeetingCallOutcome outcome = co_await std::move(calling);
    MeetingTemplateCatalogResult result;
    if (!outcome.succeeded) {
        result.resMessage = outcome.error;
        co_return result;
    }
    // Content that is no array leaves catalog and resMessage as they were constructed, so a caller
    // must be ready for a result without an error and without a list from the server.
    if (outcome.content.isArray())
        result.catalog = MeetingTemplateCatalog::fromJson(outcome.content.toArray());
    co_return result;
}

// Loads the people who can be set as speakers. Unusable entries are dropped one by one, so a
// single bad entry does not cost the caller the rest of the list.
QCoro::Task<MeetingSpeakerListResult> meetingDetailFetchSpeakers(QString path)
{
    const QString failed = S::current().meetingSpeakerLoadFailed();
    QCoro::Task<MeetingCallOutcome> calling
        = callMeetingEndpoint(MeetingRequest {"GET", std::move(path), std::nullopt, {}}, failed, failed);
    const MeetingCallOutcome outcome = co_await std::move(calling);
    MeetingSpeakerListResult result;
    if (!outcome.succeeded) {
        result.resMessage = outcome.error;
        co_return result;
    }
    // toObject() and toArray() give empty values for the wrong JSON type, so a reply without a
    // speakers array ends as an empty candidate list and not as a failure.
    const QJsonArray speakers = outcome.content.toObject().value(u"speakers"_s).toArray();
    for (const QJsonValue &entry : speakers) {
        if (!entry.isObject())
            continue;
        MeetingSpeakerCandidate candidate = MeetingSpeakerCandidate::fromJson(entry.toObject());
        // Both fields are needed: updateMeetingSpeaker refuses an empty speakerId, and a candidate
        // without a name would have nothing to show. Server order and duplicates are kept.
        if (!candidate.speakerId.isEmpty() && !candidate.speakerName.isEmpty())
            result.candidates.append(std::move(candidate));
    }
    co_return result;
}

// Adds a speaker by name and returns it as a candidate. The typed name fills a gap in the reply,
// but the id has to come from the server.
QCoro::Task<MeetingSpeakerCandidateResult> meetingDetailAddSpeaker(MeetingRequest request, QString typedName)
{
    const QString failed = S::current().meetingAddContactFailed();
    QCoro::Task<MeetingCallOutcome> calling = callMeetingEndpoint(std::move(request), failed, failed);
    const MeetingCallOutcome outcome = co_await std::move(calling);
    MeetingSpeakerCandidateResult result;
    if (!outcome.succeeded) {
        result.resMessage = outcome.error;
        co_return result;
    }
    QJsonObject reply = outcome.content.toObject();
    // This must happen before fromJson reads the object. If the user typed "Guest" and the reply
    // holds only a speakerId, the candidate still comes out named "Guest".
    if (shared_model_json::isAbsent(reply.value(u"speakerName"_s)))
        reply.insert(u"speakerName"_s, typedName);
    MeetingSpeakerCandidate candidate = MeetingSpeakerCandidate::fromJson(reply);
    // The call succeeded here, so outcome.error has no text for this case and the fallback is
    // used. A candidate without an id could not be passed to updateMeetingSpeaker.
    if (candidate.speakerId.isEmpty()) {
        result.resMessage = failed;
        co_return result;
    }
    result.candidate = std::move(candidate);
    co_return result;
}

// Creates the share link. Only a non-blank shareUrl is required; a reply without a shareId or
// recent recipients still counts as a success.
QCoro::Task<MeetingShareResult> meetingDetailCreateShare(MeetingRequest request)
{
    const QString failed = S::current().meetingShareLinkFailed();
    QCoro::Task<MeetingCallOutcome> calling = callMeetingEndpoint(std::move(request), failed, failed);
    const MeetingCallOutcome outcome = co_await std::move(calling);
    MeetingShareResult result;
    // Read before the success check so that one condition below can cover both ways to fail. For a
    // failed call without object content this is just an empty object and the link comes out
    // blank.
    const QJsonObject content = outcome.content.toObject();
    const QString shareUrl = jsonTextOrEmpty(content.value(u"shareUrl"_s)).trimmed();
    if (!outcome.succeeded || shareUrl.isEmpty()) {
        // A failed call brings its own text. A successful call without a link has none, so it
        // shows the fallback.
        result.resMessage = outcome.succeeded ? failed : outcome.error;
        co_return result;
    }
    result.shareUrl = shareUrl;
    result.shareId = jsonTextForm(content.value(u"shareId"_s));
    const QJsonArray emails = content.value(u"recentRecipientEmails"_s).toArray();
    for (const QJsonValue &email : emails) {
        // Recipients are trimmed and blank ones left out; the server's order and any repeats stay.
        const QString text = shared_model_json::readText(email).trimmed();
        if (!text.isEmpty())
            result.recentRecipientEmails.append(text);
    }
    co_return result;
}

// Builds the failing side of an export. transport is filled only when the request itself failed,
// which lets the caller tell that apart from a refusal in the envelope, an unusable reply or a
// lost session.
Result<QJsonObject, MeetingExportFailure> meetingExportFailure(QString message,
                                                               std::optional<ApiHttpError> transport = std::nullopt)
{
    return Result<QJsonObject, MeetingExportFailure>::failure(MeetingExportFailure {std::move(message), transport});
}

// Uses sendMeetingRequest directly and reads the envelope itself. MeetingCallOutcome keeps only a
// text for a failure, while the export failure also carries the ApiHttpError.
QCoro::Task<Result<QJsonObject, MeetingExportFailure>> meetingDetailExport(MeetingRequest request)
{
    const QString failed = S::current().meetingActionFailed();
    QCoro::Task<ApiHttpResult> sending = sendMeetingRequest(std::move(request));
    const ApiHttpResult result = co_await std::move(sending);
    // Unlike the other calls here, a failed request shows the transport error's own message and
    // not the fallback.
    if (!result.isSuccess())
        co_return meetingExportFailure(result.error().message, result.error());
    const QJsonObject envelope = ApiHttpJson::asMap(result.value());
    // This endpoint's success is exactly "OK".
    if (!isApiSuccessExactly(envelope.value(u"resCode"_s)))
        co_return meetingExportFailure(meetingEnvelopeErrorText(envelope, failed));
    const QJsonValue content = envelope.value(u"resContent"_s);
    if (!content.isObject() || !meetingRemoteUrl(jsonTextOrEmpty(content.toObject().value(u"downloadUrl"_s))))
        co_return meetingExportFailure(failed);
    // The whole content object is returned, not just the address, so callers can read its other
    // fields; downloadUrl is known to be usable at this point.
    co_return Result<QJsonObject, MeetingExportFailure>::success(content.toObject());
}

// Sends feedback and works out which status now holds. sent is the status in the request and
// serves as the answer when the reply names none that can be read.
QCoro::Task<MeetingFeedbackResult> meetingDetailFeedback(MeetingRequest request, MeetingFeedbackStatus sent)
{
    const QString failed = S::current().meetingFeedbackFailed();
    QCoro::Task<MeetingCallOutcome> calling = callMeetingEndpoint(std::move(request), failed, failed);
    const MeetingCallOutcome outcome = co_await std::move(calling);
    MeetingFeedbackResult result;
    if (!outcome.succeeded) {
        result.resMessage = outcome.error;
        co_return result;
    }
    // The status is looked for in order: the envelope's own status, then status inside an object
    // content, then the content itself. A later place is tried only if the earlier one is absent.
    QJsonValue status = outcome.envelope.value(u"status"_s);
    if (shared_model_json::isAbsent(status))
        status = outcome.content.isObject() ? outcome.content.toObject().value(u"status"_s) : outcome.content;
    // An unreadable status is no error, since the call already succeeded; the result then reports
    // the status that was sent.
    result.status = meetingFeedbackStatusTryParse(status).value_or(sent);
    co_return result;
}

} // namespace

// Asks the server to redo one part of the meeting, named by module, which is sent as given under
// meetingtab. The session is checked before the id, so with both missing the session text shows.
QCoro::Task<MeetingActionResult> MeetingService::regenerateMeetingModule(QString meetingId, QString module) const
{
    const std::optional<QString> userId = sessionUserId();
    const QString failed = S::current().meetingRegenerateFailed();
    if (!userId)
        co_return MeetingActionResult::failure(meetingDetailSessionExpired());
    // The trimmed id is both tested and sent: " m1 " goes out as "m1", and a blank one stops here
    // without a request.
    const QString id = meetingId.trimmed();
    if (id.isEmpty())
        co_return MeetingActionResult::failure(failed);
    const QJsonObject body {{u"userId"_s, *userId}, {u"meetingId"_s, id}, {u"meetingtab"_s, module}};
    QCoro::Task<MeetingActionResult> acting
        = meetingDetailAction(MeetingRequest {"POST", kRegenerateModulePath.toString(), body, {}}, failed);
    co_return co_await std::move(acting);
}

// Saves edits from a body the caller has built. It checks that the body names a meeting and holds
// something to change, and adds the user id if needed; other fields go out as they are.
QCoro::Task<MeetingActionResult> MeetingService::editMeetingSummary(QJsonObject body) const
{
    const std::optional<QString> userId = sessionUserId();
    const S texts = S::current();
    if (!userId)
        co_return MeetingActionResult::failure(texts.meetingSessionExpired());
    if (jsonTextOrEmpty(body.value(u"meetingId"_s)).trimmed().isEmpty())
        co_return MeetingActionResult::failure(texts.meetingRecordSaveFailed());
    // Only the presence of the keys counts, not their values. Clearing the summary with an empty
    // detailedSummary is therefore a change, while a body with just a meetingId is turned back.
    if (!body.contains(u"detailedSummary"_s) && !body.contains(u"todo"_s))
        co_return MeetingActionResult::failure(texts.meetingSummaryNoChanges());
    // A userId already in the body is kept; the session's id fills in only for a missing or blank
    // one.
    if (jsonTextOrEmpty(body.value(u"userId"_s)).trimmed().isEmpty())
        body.insert(u"userId"_s, *userId);
    QCoro::Task<MeetingActionResult> acting = meetingDetailAction(
        MeetingRequest {"POST", kSummaryEditPath.toString(), body, {}}, texts.meetingRecordSaveFailed());
    co_return co_await std::move(acting);
}

// Saves the description of who the user is in this meeting. Both texts are trimmed first, and a
// blank one of either kind gives the same required-field message without a request.
QCoro::Task<MeetingActionResult> MeetingService::updateIdentityJudgment(QString description, QString meetingId) const
{
    const std::optional<QString> userId = sessionUserId();
    const S texts = S::current();
    if (!userId)
        co_return MeetingActionResult::failure(texts.meetingSessionExpired());
    const QString id = meetingId.trimmed();
    const QString text = description.trimmed();
    if (id.isEmpty() || text.isEmpty())
        co_return MeetingActionResult::failure(texts.meetingIdentityRequired());
    const QJsonObject body {{u"userId"_s, *userId}, {u"meetingId"_s, id}, {u"description"_s, text}};
    QCoro::Task<MeetingActionResult> acting = meetingDetailAction(
        MeetingRequest {"POST", kIdentityJudgmentPath.toString(), body, {}}, texts.meetingIdentitySaveFailedRetry());
    co_return co_await std::move(acting);
}

// Starts the minutes for a chosen template. args.failureText is used for refused input as well as
// for a failed call, so the caller decides the wording for both; only a lost session has its own
// text.
QCoro::Task<MeetingTemplateNoteSubmitResult>
MeetingService::submitTemplateNoteTask(MeetingTemplateNoteTaskArgs args) const
{
    const std::optional<QString> userId = sessionUserId();
    if (!userId)
        co_return MeetingTemplateNoteSubmitResult::failure(meetingDetailSessionExpired());
    // Normalising comes before the check and the body so that both use the same value. The text
    // "12" is sent as the number 12, while "default" stays text and passes the check.
    const QJsonValue templateId = normalizeMeetingTemplateIdForRequest(args.templateId);
    const QString id = args.meetingId.trimmed();
    if (id.isEmpty() || jsonTextOrEmpty(templateId).trimmed().isEmpty())
        co_return MeetingTemplateNoteSubmitResult::failure(args.failureText);
    QJsonObject body {{u"userId"_s, *userId}, {u"meetingId"_s, id}, {u"templateId"_s, templateId}};
    // An optional field that is unset or blank is left out of the body altogether and not sent as
    // an empty string; projectId below follows the same rule.
    if (const QString counterparty = args.counterparty.value_or(QString()).trimmed(); !counterparty.isEmpty())
        body.insert(u"counterparty"_s, counterparty);
    if (const QString projectId = args.projectId.value_or(QString()).trimmed(); !projectId.isEmpty())
        body.insert(u"projectId"_s, projectId);
    QCoro::Task<MeetingTemplateNoteSubmitResult> submitting = meetingDetailSubmitTemplateNote(
        MeetingRequest {"POST", kTemplateNoteTasksPath.toString(), body, {}}, args.failureText);
    co_return co_await std::move(submitting);
}

// Saves edited minutes. The markdown is sent untouched, spaces and line breaks included, and may
// be empty.
QCoro::Task<MeetingActionResult> MeetingService::editTemplateNote(QString markdownContent, QString meetingId,
                                                                  qint64 noteId) const
{
    const std::optional<QString> userId = sessionUserId();
    const S texts = S::current();
    if (!userId)
        co_return MeetingActionResult::failure(texts.meetingSessionExpired());
    const QString id = meetingId.trimmed();
    // Stricter than the submit check: -1, which stands for the default minutes there, is refused
    // here because it names no stored note.
    if (id.isEmpty() || noteId <= 0)
        co_return MeetingActionResult::failure(texts.meetingRecordSaveFailed());
    const QJsonObject body {
        {u"userId"_s, *userId}, {u"meetingId"_s, id}, {u"noteId"_s, noteId}, {u"markdownContent"_s, markdownContent}};
    QCoro::Task<MeetingActionResult> acting = meetingDetailAction(
        MeetingRequest {"POST", kTemplateNoteEditPath.toString(), body, {}}, texts.meetingRecordSaveFailed());
    co_return co_await std::move(acting);
}

// Here the id is checked before the session, so with both missing the catalogue text shows and not
// the session text.
QCoro::Task<MeetingTemplateCatalogResult> MeetingService::fetchVisibleMeetingTemplates(QString meetingId) const
{
    const QString id = meetingId.trimmed();
    if (id.isEmpty())
        co_return MeetingTemplateCatalogResult {{}, S::current().meetingTemplateCatalogLoadFailed()};
    // The session is only a condition for this call. The user id is not part of the request, whose
    // query holds just the meetingId.
    if (!sessionUserId())
        co_return MeetingTemplateCatalogResult {{}, meetingDetailSessionExpired()};
    QCoro::Task<MeetingTemplateCatalogResult> fetching = meetingDetailFetchTemplates(id);
    co_return co_await std::move(fetching);
}

// Marks a to-do as done or open again, depending on args.completed. A lost session and a blank id
// share one general failure text.
QCoro::Task<MeetingActionResult> MeetingService::completeMeetingTodo(MeetingTodoArgs args) const
{
    const std::optional<QString> userId = sessionUserId();
    const QString failed = S::current().meetingActionFailed();
    const QString meetingId = args.meetingId.trimmed();
    const QString todoId = args.todoId.trimmed();
    if (!userId || meetingId.isEmpty() || todoId.isEmpty())
        co_return MeetingActionResult::failure(failed);
    // completed goes out as the number 1 or 0, not as a JSON boolean.
    const QJsonObject body {{u"userId"_s, *userId},
                            {u"meetingId"_s, meetingId},
                            {u"todoId"_s, todoId},
                            {u"completed"_s, args.completed ? 1 : 0}};
    QCoro::Task<MeetingActionResult> acting
        = meetingDetailAction(MeetingRequest {"POST", kTodoCompletePath.toString(), body, {}}, failed);
    co_return co_await std::move(acting);
}

// A lost session shows the speaker loading text here, not the session text, so the caller cannot
// tell the two apart.
QCoro::Task<MeetingSpeakerListResult> MeetingService::fetchCandidateSpeakers(QString meetingId) const
{
    const QString failed = S::current().meetingSpeakerLoadFailed();
    const QString id = meetingId.trimmed();
    if (!sessionUserId() || id.isEmpty())
        co_return MeetingSpeakerListResult {{}, failed};
    // The id becomes part of the path, so it is encoded as a single component. Without that, an id
    // such as "a/b" would split into two segments and address something else.
    QCoro::Task<MeetingSpeakerListResult> fetching
        = meetingDetailFetchSpeakers(kV2MeetingPathPrefix + meetingPathComponent(id) + u"/speakers"_s);
    co_return co_await std::move(fetching);
}

QCoro::Task<MeetingSpeakerCandidateResult> MeetingService::addCandidateSpeaker(QString meetingId,
                                                                               QString speakerName) const
{
    const std::optional<QString> userId = sessionUserId();
    const QString failed = S::current().meetingAddContactFailed();
    const QString id = meetingId.trimmed();
    const QString name = speakerName.trimmed();
    if (!userId || id.isEmpty() || name.isEmpty())
        co_return MeetingSpeakerCandidateResult {std::nullopt, failed};
    const QJsonObject body {{u"userId"_s, *userId}, {u"speakerName"_s, name}};
    const QString path = kV2MeetingPathPrefix + meetingPathComponent(id) + u"/speaker/name"_s;
    // The trimmed name is passed a second time, next to the body, so that the helper can fall back
    // on it when the reply leaves the name out.
    QCoro::Task<MeetingSpeakerCandidateResult> adding
        = meetingDetailAddSpeaker(MeetingRequest {"POST", path, body, {}}, name);
    co_return co_await std::move(adding);
}

// Gives a transcript segment another speaker, or with replaceAll asks for the wider replacement.
// The speaker needs an id, but its name is sent without a check.
QCoro::Task<MeetingActionResult> MeetingService::updateMeetingSpeaker(MeetingSpeakerUpdateArgs args) const
{
    const std::optional<QString> userId = sessionUserId();
    const QString failed = S::current().meetingUpdateContactFailed();
    const QString id = args.meetingId.trimmed();
    if (!userId || id.isEmpty() || args.segmentId.trimmed().isEmpty() || args.speaker.speakerId.isEmpty())
        co_return MeetingActionResult::failure(failed);
    // type carries replaceAll as 1 or 0. segmentId is sent as received; its trimming above is only
    // for the blank test.
    const QJsonObject body {{u"userId"_s, *userId},
                            {u"speakerId"_s, args.speaker.speakerId},
                            {u"speakerName"_s, args.speaker.speakerName},
                            {u"segmentId"_s, args.segmentId},
                            {u"type"_s, args.replaceAll ? 1 : 0}};
    const QString path = kV2MeetingPathPrefix + meetingPathComponent(id) + u"/speaker"_s;
    QCoro::Task<MeetingActionResult> acting = meetingDetailAction(MeetingRequest {"PUT", path, body, {}}, failed);
    co_return co_await std::move(acting);
}

QCoro::Task<MeetingShareResult> MeetingService::createShareLink(QString meetingId,
                                                                QList<MeetingShareModule> modules) const
{
    const std::optional<QString> userId = sessionUserId();
    const QString id = meetingId.trimmed();
    if (!userId || id.isEmpty())
        co_return MeetingShareResult {{}, std::nullopt, {}, S::current().meetingShareLinkFailed()};
    // Modules keep the caller's order and repeats. An empty list is not refused: it is sent as an
    // empty array.
    QJsonArray wireNames;
    for (const MeetingShareModule module : modules)
        wireNames.append(meetingShareModuleWireCode(module));
    const QJsonObject body {{u"userId"_s, *userId}, {u"meetingId"_s, id}, {u"modules"_s, wireNames}};
    QCoro::Task<MeetingShareResult> sharing
        = meetingDetailCreateShare(MeetingRequest {"POST", kSharePath.toString(), body, {}});
    co_return co_await std::move(sharing);
}

// Exports the transcript or the minutes, which differ in one path segment and in the query.
// Failures come back as MeetingExportFailure, built without a transport error when no request was
// made.
QCoro::Task<Result<QJsonObject, MeetingExportFailure>> MeetingService::exportDocument(MeetingExportArgs args) const
{
    const std::optional<QString> userId = sessionUserId();
    if (!userId)
        co_return meetingExportFailure(meetingDetailSessionExpired());
    const QString part = args.transcript ? u"transcript"_s : u"minutes"_s;
    const QString path = kV2MeetingPathPrefix + meetingPathComponent(args.meetingId) + u'/' + part + u"/export"_s;
    // This is a GET without a body, so the user id travels in the query.
    ApiHttpQuery query {{u"userId"_s, *userId}, {u"format"_s, args.format}};
    // The two options exist only for transcripts; a minutes export leaves them out. With
    // timestamps on and speakers off, the query ends in includeTimestamp=true and
    // includeSpeaker=false.
    if (args.transcript) {
        query.append({u"includeTimestamp"_s, args.includeTimestamp ? u"true"_s : u"false"_s});
        query.append({u"includeSpeaker"_s, args.includeSpeaker ? u"true"_s : u"false"_s});
    }
    QCoro::Task<Result<QJsonObject, MeetingExportFailure>> exporting
        = meetingDetailExport(MeetingRequest {"GET", path, std::nullopt, std::move(query)});
    co_return co_await std::move(exporting);
}

QCoro::Task<MeetingFeedbackResult> MeetingService::submitMeetingFeedback(QString meetingId, MeetingFeedbackTab tab,
                                                                         MeetingFeedbackStatus type) const
{
    const std::optional<QString> userId = sessionUserId();
    if (!userId)
        co_return MeetingFeedbackResult {std::nullopt, meetingDetailSessionExpired()};
    const QJsonObject body {{u"userId"_s, *userId},
                            {u"meetingId"_s, meetingId},
                            {u"tab"_s, meetingFeedbackTabWireCode(tab)},
                            {u"type"_s, meetingFeedbackStatusName(type)}};
    // type is used twice: by name in the body, and as the status to report if the reply holds no
    // readable one.
    QCoro::Task<MeetingFeedbackResult> sending
        = meetingDetailFeedback(MeetingRequest {"POST", kFeedbackPath.toString(), body, {}}, type);
    co_return co_await std::move(sending);
}

} // namespace nolk
