/*
 * Turns the hotword requests into MeetingHotwordCall results. Each repository method builds its
 * body or query, creates the request and passes it to meetingHotwordSend together with a reader
 * function for the content it expects. The send step checks in a fixed order: the transport
 * result, then the envelope's ok state, then what the reader makes of resContent; the first of
 * these to fail decides the message. Term parsing is lenient about single fields and entries, so
 * one odd term does not cost the user the whole list.
 */
#include "app/services/meeting/detail/meeting_hotword_repository.h"

#include "app/models/meeting/meeting_detail_json.h"
#include "app/network/http/api_http_json.h"
#include "runtime/log/log.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>

#include <functional>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

constexpr QStringView kMeetingHotwordTag = u"MeetingHotword";

namespace json = meeting_detail_json;

// The envelope's failure text, "" when it is empty or only says success.
QString meetingHotwordEnvelopeMessage(const QJsonObject &envelope)
{
    return meetingHotwordFailureText(json::string(envelope.value(u"resMessage"_s)));
}

// The message a failed request carries: the resMessage of an error answer's
// JSON object body, unless empty or "success".
QString meetingHotwordErrorMessage(const ApiHttpError &error)
{
    // An error without an answer, or with a body that is not a JSON object, has no server text to
    // show. The "" tells the caller to use its own wording; the technical description goes only to
    // the log.
    if (!error.response || !error.response->data.isObject())
        return {};
    const QString text = json::string(error.response->data.toObject().value(u"resMessage"_s));
    if (text.compare(u"success"_s, Qt::CaseInsensitive) == 0)
        return {};
    return text;
}

// A reader returning nothing turns an ok envelope into a failure. It also receives the envelope
// because a task id may lie beside the content instead of in it.
template<typename T>
using Reader = std::function<std::optional<T>(const QJsonValue &content, const QJsonObject &envelope)>;

// Sends, then reads the content of a successful envelope; our own text of a
// failed request goes to the log, never its headers.
template<typename T>
QCoro::Task<MeetingHotwordCall<T>> meetingHotwordSend(QCoro::Task<ApiHttpResult> sending, QString logPrefix,
                                                      Reader<T> read)
{
    // Task, prefix and reader are taken by value so that they live in the coroutine frame across
    // this suspension; references to the callers' temporaries would dangle by the time the answer
    // arrives.
    const ApiHttpResult result = co_await std::move(sending);
    if (!result.isSuccess()) {
        Log::debug(kMeetingHotwordTag, logPrefix + result.error().describe());
        co_return MeetingHotwordCall<T>::failure(meetingHotwordErrorMessage(result.error()));
    }
    const QJsonObject envelope = ApiHttpJson::asMap(result.value());
    if (!ApiHttpJson::isOk(envelope))
        co_return MeetingHotwordCall<T>::failure(meetingHotwordEnvelopeMessage(envelope));
    std::optional<T> value = read(envelope.value(u"resContent"_s), envelope);
    // The server reported success but the content is unusable, for example an extract answer
    // without a task id. Its resMessage is then probably a success word, which the filter reduces
    // to "".
    if (!value)
        co_return MeetingHotwordCall<T>::failure(meetingHotwordEnvelopeMessage(envelope));
    co_return MeetingHotwordCall<T>::success(std::move(*value));
}

// The snake_case key is consulted only when the camelCase one is absent or null. A camelCase value
// that is present but empty still wins.
QJsonValue camelOrSnake(const QJsonObject &object, const QString &camel, const QString &snake)
{
    const QJsonValue value = object.value(camel);
    return value.isUndefined() || value.isNull() ? object.value(snake) : value;
}

// The shape of the content decides where the id is looked for: an object by key, a string as the
// id itself, anything else in the envelope. There is no second try, so an object without an id
// yields nothing even if the envelope holds one.
std::optional<QString> meetingHotwordTaskId(const QJsonValue &content, const QJsonObject &envelope)
{
    QString id;
    if (content.isObject())
        id = json::string(camelOrSnake(content.toObject(), u"taskId"_s, u"task_id"_s));
    else if (content.isString())
        id = content.toString().trimmed();
    else
        id = json::string(camelOrSnake(envelope, u"taskId"_s, u"task_id"_s));
    if (id.isEmpty())
        return std::nullopt;
    return id;
}

// Accepts the list as a JSON array or as a string holding one, so the text ["a","b"] reads the
// same as the array. Text that does not parse, or parses to something other than an array, counts
// as an empty array.
QStringList meetingHotwordCandidates(const QJsonValue &value)
{
    QJsonValue list = value;
    if (value.isString()) {
        const QString text = value.toString().trimmed();
        if (text.isEmpty())
            return {};
        list = QJsonDocument::fromJson(text.toUtf8()).array();
    }
    return json::strings(list);
}

std::optional<MeetingAsrHotwordItemsPage> meetingHotwordItemsPage(const QJsonValue &content, const QJsonObject &)
{
    if (!content.isObject())
        return std::nullopt;
    const QJsonObject object = content.toObject();
    MeetingAsrHotwordItemsPage page;
    const QJsonArray terms = json::list(object.value(u"terms"_s));
    for (const QJsonValue &term : terms) {
        // An entry that is not an object, or has no usable id, is skipped while the others keep
        // their order.
        if (!term.isObject())
            continue;
        if (std::optional<MeetingAsrHotwordItem> item = MeetingAsrHotwordItem::fromJson(term.toObject()))
            page.terms.append(std::move(*item));
    }
    page.consumedPoints = json::integerOrNull(object.value(u"consumedPoints"_s)).value_or(0);
    // Kept as the raw number and left unset when missing, so a reader of the page can tell "no
    // status sent" from code 0. The range is not checked here.
    page.hotwordExtractStatus
        = json::integerOrNull(camelOrSnake(object, u"hotwordExtractStatus"_s, u"hotword_extract_status"_s));
    return page;
}

// For calls whose ok envelope is the whole answer: the content is ignored, and a refusal never
// gets this far because the envelope is checked first.
std::optional<bool> meetingHotwordAccepted(const QJsonValue &, const QJsonObject &)
{
    return true;
}

QJsonObject meetingHotwordBody(const QString &meetingId, const QString &userId)
{
    return {{u"userId"_s, userId.trimmed()}, {u"meetingId"_s, meetingId.trimmed()}};
}

} // namespace

// Compares the trimmed text without regard to case, so " OK " gives "". Without this a failed call
// could show the user a word of success as its reason.
QString meetingHotwordFailureText(const QString &text)
{
    const QString trimmed = text.trimmed();
    const QString lower = trimmed.toLower();
    if (lower == u"success"_s || lower == u"ok"_s || trimmed == u"请求成功"_s || trimmed == u"成功"_s)
        return {};
    return trimmed;
}

std::optional<MeetingHotwordExtractStatus> meetingHotwordExtractStatusTryParse(const QJsonValue &value)
{
    const std::optional<qint64> code = json::integerOrNull(value);
    // The bound must be checked before the cast, since a cast alone would accept code 4 as a
    // status with no name. A new enumerator needs this limit raised with it.
    if (!code || *code < 0 || *code > 3)
        return std::nullopt;
    return MeetingHotwordExtractStatus(int(*code));
}

// Only the id is required, because confirm addresses a term by it; the other fields fall back to
// empty or 0.
std::optional<MeetingAsrHotwordItem> MeetingAsrHotwordItem::fromJson(const QJsonObject &object)
{
    const std::optional<qint64> id = json::integerOrNull(object.value(u"id"_s));
    if (!id)
        return std::nullopt;
    MeetingAsrHotwordItem item;
    item.id = *id;
    item.detectedTerm = json::string(object.value(u"detectedTerm"_s));
    item.candidateTerms = meetingHotwordCandidates(object.value(u"candidateTerms"_s));
    const QString selected = json::string(object.value(u"selectedTerm"_s));
    // isConfirmed() looks only at whether a value is present, so storing "" or the text "null"
    // would mark an untouched term as confirmed.
    if (!selected.isEmpty() && selected.compare(u"null"_s, Qt::CaseInsensitive) != 0)
        item.selectedTerm = selected;
    item.sortOrder = json::integerOrNull(object.value(u"sortOrder"_s)).value_or(0);
    return item;
}

// Not a coroutine itself: the body is built before the call returns, and the task handed back is
// the one from meetingHotwordSend.
QCoro::Task<MeetingHotwordCall<QString>> MeetingHotwordRepository::extract(QString meetingId, QString userId) const
{
    return meetingHotwordSend<QString>(
        ApiHttpJson::post(kExtractPath.toString(), {.data = QJsonValue(meetingHotwordBody(meetingId, userId))}),
        u"asr-hotword-items extract error: "_s, &meetingHotwordTaskId);
}

QCoro::Task<MeetingHotwordCall<MeetingAsrHotwordItemsPage>> MeetingHotwordRepository::fetchItems(QString meetingId,
                                                                                                 QString userId) const
{
    const ApiHttpQuery query {{u"userId"_s, userId.trimmed()}, {u"meetingId"_s, meetingId.trimmed()}};
    return meetingHotwordSend<MeetingAsrHotwordItemsPage>(
        ApiHttpJson::get(kItemsPath.toString(), {.queryParameters = query}), u"asr-hotword-items GET error: "_s,
        &meetingHotwordItemsPage);
}

QCoro::Task<MeetingHotwordCall<bool>> MeetingHotwordRepository::confirm(qint64 id, QString meetingId,
                                                                        QString selectedTerm, QString userId) const
{
    QJsonObject body = meetingHotwordBody(meetingId, userId);
    body.insert(u"id"_s, id);
    // Sent exactly as given, unlike the ids, which are trimmed. Any normalising or checking of the
    // spelling has to happen before this call.
    body.insert(u"selectedTerm"_s, selectedTerm);
    return meetingHotwordSend<bool>(ApiHttpJson::post(kConfirmPath.toString(), {.data = QJsonValue(body)}),
                                    u"asr-hotword-items confirm error: "_s, &meetingHotwordAccepted);
}

// Carries no task id: the meeting and the user alone name the extraction to cancel.
QCoro::Task<MeetingHotwordCall<bool>> MeetingHotwordRepository::cancel(QString meetingId, QString userId) const
{
    return meetingHotwordSend<bool>(
        ApiHttpJson::post(kCancelPath.toString(), {.data = QJsonValue(meetingHotwordBody(meetingId, userId))}),
        u"asr-hotword-items cancel error: "_s, &meetingHotwordAccepted);
}

} // namespace nolk
