/*
 * Talks to the calendar backend over HTTP and turns its JSON envelopes into result structs that
 * hold either data or a text to show. The request methods are plain functions: they check the
 * session and the arguments at once, then hand copies to file-local coroutines, so no suspended
 * frame refers to the service object. Reads and preference writes pass through exchange, while
 * schedule create, update and delete pass through calendarAction, which also records analytics.
 * Both send with calendarSend and let responseError judge the envelope. Attachments take a
 * separate path through the upload service.
 */
#include "app/services/calendar/calendar_service.h"

#include "app/common/text/json_text_form.h"
#include "app/common/text/ordered_json.h"
#include "app/generated/l10n/l10n.h"
#include "app/network/http/api_http_json.h"
#include "app/network/http/api_http_manager.h"
#include "app/services/analytics/business_analytics.h"
#include "app/services/auth/auth_service.h"
#include "app/services/calendar_sync/calendar_sync_seams.h"
#include "app/services/media/upload_service.h"
#include "runtime/log/log.h"

#include <QtCore/QJsonArray>
#include <QtCore/QUrl>

using namespace Qt::StringLiterals;

namespace nolk {

using namespace calendar_json;

namespace {

constexpr QStringView kCalendarServiceTag = u"CalendarService";

// What came back: a transport failure, or the HTTP status and the envelope.
struct CalendarReply {
    // When this is set, status stays 0 and envelope stays empty, so callers must test it before
    // looking at the other two.
    std::optional<QString> failure;
    int status = 0;
    QJsonObject envelope;

    // A missing key gives an undefined QJsonValue rather than an error. Readers therefore have to
    // cope with content that is neither object nor array, even after a successful answer.
    QJsonValue content() const { return envelope.value(u"resContent"_s); }
};

// Developer diagnostics only: neither the log file nor the user sees them.
void logFailure(QStringView operation, const QString &error)
{
    Log::debug(kCalendarServiceTag, operation + u" error: "_s + error);
}

// The parameters are taken by value because the coroutine outlives the caller's expression: its
// frame must own them across the suspension. A delivered answer is passed on with its status
// unjudged; deciding whether the backend refused is left to responseError.
QCoro::Task<CalendarReply> calendarSend(QString method, QString path, ApiHttpQuery query,
                                        std::optional<QByteArray> body)
{
    std::optional<ApiHttpOptions> options;
    ApiHttpRequestArgs args {.queryParameters = std::move(query)};
    // An engaged but empty body still counts as a body and gets the JSON options. Only nullopt
    // sends a request without options and data.
    if (body) {
        options = ApiHttpJson::jsonOptions();
        args.data = std::move(*body);
    }
    // Operands of a co_await are built apart: GCC 12 destroys temporaries in them twice.
    QCoro::Task<ApiHttpResult> sending
        = ApiHttpManager::instance().request(std::move(path), std::move(method), std::move(options), std::move(args));
    const ApiHttpResult result = co_await std::move(sending);
    if (!result.isSuccess())
        co_return CalendarReply {.failure = result.error().describe()};
    co_return CalendarReply {.status = result.value().statusCode, .envelope = ApiHttpJson::asMap(result.value())};
}

// One read or write of the focus backend and the texts of its failures.
struct CalendarExchange {
    // Callers fill this struct with designated initialisers, which must follow the declaration
    // order, so moving a field here breaks the call sites.
    QString method;
    QString path;
    ApiHttpQuery query;
    std::optional<QByteArray> body;
    QString operation; // for the diagnostics
    QString refusal; // when the backend refuses without a message
    std::optional<QString> transportFailure; // the network text when none
};

// The answer's resContent, or the text to report.
struct CalendarOutcome {
    // Decides how to read the struct: when set, content was left at its default and means nothing.
    std::optional<QString> error;
    QJsonValue content;
};

// Reduces an exchange to one of three ends: a transport failure gives transportFailure or the
// general network text, a refusal gives the backend's message or the refusal text, and success
// gives resContent. The transport detail goes to the log alone, so the caller's text stays
// readable.
QCoro::Task<CalendarOutcome> exchange(CalendarExchange request)
{
    // These four fields are moved away here and must not be read afterwards. operation, refusal
    // and transportFailure stay in the frame because they are needed once the answer is in.
    QCoro::Task<CalendarReply> sending = calendarSend(std::move(request.method), std::move(request.path),
                                                      std::move(request.query), std::move(request.body));
    const CalendarReply reply = co_await std::move(sending);
    if (reply.failure) {
        logFailure(request.operation, *reply.failure);
        co_return CalendarOutcome {.error
                                   = request.transportFailure.value_or(S::current().calendarNetworkErrorRetry())};
    }
    if (std::optional<QString> error = CalendarService::responseError(reply.status, reply.envelope, request.refusal))
        co_return CalendarOutcome {.error = std::move(error)};
    co_return CalendarOutcome {.content = reply.content()};
}

// Builds the parameters shared by the daily and weekly reads. It is a coroutine because resolving
// the device id may suspend, so the agenda request cannot start until it finishes.
QCoro::Task<ApiHttpQuery> listQuery(QDateTime day, QString userId)
{
    const seam::CalendarSyncNeighbourServices &sync = seam::CalendarSyncNeighbourServices::current();
    QCoro::Task<QString> resolving = sync.resolveDeviceId();
    const QString deviceId = co_await std::move(resolving);
    // The current services are looked up again instead of reusing sync, so the flag comes from
    // whichever set is current after the suspension.
    const bool syncActive = seam::CalendarSyncNeighbourServices::current().systemCalendarSyncActive();
    // The date travels as milliseconds since the epoch, taken from the start of the day. If no
    // device id was resolved, one is formed from the user: user "42" sends "desktop-42", so the
    // parameter is not left blank.
    co_return ApiHttpQuery {
        {u"date"_s, QString::number(calendarDayStart(day).toMSecsSinceEpoch())},
        {u"isShowSysSync"_s, syncActive ? u"1"_s : u"0"_s},
        {u"deviceId"_s, deviceId.isEmpty() ? u"desktop-"_s + userId : deviceId},
    };
}

// Wraps a value that is already known in a task that completes without waiting. This lets the
// service methods stay ordinary functions and still return early answers in the same type as a
// real request.
template<typename T>
QCoro::Task<T> ready(T value)
{
    co_return value;
}

// Serves both the daily and the weekly read, which differ in path and refusal text alone. Two
// awaits run in sequence: first the query, then the request that carries it.
QCoro::Task<CalendarAgendaResult> fetchAgenda(QString path, QDateTime day, QString userId, QString refusal)
{
    QCoro::Task<ApiHttpQuery> querying = listQuery(std::move(day), userId);
    ApiHttpQuery query = co_await std::move(querying);
    QCoro::Task<CalendarOutcome> reading = exchange({.method = u"GET"_s,
                                                     .path = std::move(path),
                                                     .query = std::move(query),
                                                     .operation = u"fetchAgenda"_s,
                                                     .refusal = std::move(refusal)});
    const CalendarOutcome outcome = co_await std::move(reading);
    if (outcome.error)
        co_return CalendarAgendaResult::failure(*outcome.error);
    CalendarAgendaResult result;
    // A successful answer yields an agenda whatever the type of its content; unlike the schedule
    // detail, there is no error for content that is not an object.
    result.agenda = CalendarAgenda::fromJson(mapOrEmpty(outcome.content));
    co_return result;
}

// Month and year are sent as decimal text exactly as given, without a range check, so the caller
// has to pass values the backend understands.
QCoro::Task<CalendarAgendaResult> fetchMonth(QString path, int month, int year)
{
    QCoro::Task<CalendarOutcome> reading
        = exchange({.method = u"GET"_s,
                    .path = std::move(path),
                    .query = {{u"year"_s, QString::number(year)}, {u"month"_s, QString::number(month)}},
                    .operation = u"fetchMonthView"_s,
                    .refusal = S::current().calendarMonthViewLoadFailed()});
    const CalendarOutcome outcome = co_await std::move(reading);
    if (outcome.error)
        co_return CalendarAgendaResult::failure(*outcome.error);
    QList<CalendarMonthDaySummary> days;
    // toArray gives an empty array for null, missing or non-array content, so such an answer ends
    // as a success with no days instead of an error.
    const QJsonArray elements = outcome.content.toArray();
    for (const QJsonValue &element : elements) {
        // Stray elements such as null are skipped one by one, so a single bad entry does not cost
        // the rest of the month.
        if (element.isObject())
            days.append(CalendarMonthDaySummary::fromJson(element.toObject()));
    }
    CalendarAgendaResult result;
    // The month view has no agenda of its own. An empty one is stored so that the result has the
    // same shape as a daily or weekly success, and the data travels in monthDays.
    result.agenda = CalendarAgenda {};
    result.monthDays = std::move(days);
    co_return result;
}

// Follows the same path as the month read, but hands the raw content to CalendarYearBusyMap, which
// has to deal with its type itself.
QCoro::Task<CalendarAgendaResult> fetchYear(QString path, int year)
{
    QCoro::Task<CalendarOutcome> reading = exchange({.method = u"GET"_s,
                                                     .path = std::move(path),
                                                     .query = {{u"year"_s, QString::number(year)}},
                                                     .operation = u"fetchYearView"_s,
                                                     .refusal = S::current().calendarYearViewLoadFailed()});
    const CalendarOutcome outcome = co_await std::move(reading);
    if (outcome.error)
        co_return CalendarAgendaResult::failure(*outcome.error);
    CalendarAgendaResult result;
    result.agenda = CalendarAgenda {};
    // As in the month view, agenda above is an empty placeholder and the real answer sits in this
    // field.
    result.yearBusy = CalendarYearBusyMap::fromJson(outcome.content);
    co_return result;
}

// Describes one write. In contrast to CalendarExchange it names an analytics event, and its body
// is not optional: it converts to an engaged optional in calendarSend, so these requests carry
// JSON options even with an empty body.
struct CalendarActionRequest {
    QString method;
    QString path;
    ApiHttpQuery query;
    QByteArray body;
    QString event;
    QString fallback;
    QString operation; // for the diagnostics
    // Chooses where a successful answer ends up: true reads resContent as the new id, false passes
    // it on as content. The result does not get both.
    bool readsCreatedId = false;
};

// Accepts an id sent as a string or as a number. " 17 " becomes "17", while a blank string, null,
// an object or a missing value gives no id.
std::optional<QString> createdIdOf(const QJsonValue &content)
{
    if (content.isString()) {
        const QString id = content.toString().trimmed();
        return id.isEmpty() ? std::nullopt : std::optional(id);
    }
    // QJsonValue reports numbers as doubles, integers included, so numeric ids arrive in this
    // branch and are turned into text.
    if (content.isDouble())
        return jsonTextForm(content);
    return std::nullopt;
}

// Exactly one analytics event for a write that reaches its request.
QCoro::Task<CalendarActionResult> calendarAction(CalendarActionRequest request)
{
    QCoro::Task<CalendarReply> sending
        = calendarSend(request.method, request.path, std::move(request.query), std::move(request.body));
    const CalendarReply reply = co_await std::move(sending);
    // Analytics and the log receive the technical description, while the user gets the general
    // network text. No write-specific text is used here, because the request did not get an answer
    // to interpret.
    if (reply.failure) {
        BusinessAnalytics::failure(request.event, reply.failure);
        logFailure(request.operation, *reply.failure);
        co_return CalendarActionResult {.errorMessage = S::current().calendarNetworkErrorRetry()};
    }
    // The same text, the backend's message or the fallback, goes to analytics and to the user. The
    // event must be recorded before the string is moved into the result.
    if (std::optional<QString> error = CalendarService::responseError(reply.status, reply.envelope, request.fallback)) {
        BusinessAnalytics::failure(request.event, error);
        co_return CalendarActionResult {.errorMessage = std::move(error)};
    }
    // Success is settled by the envelope alone and recorded before the content is read. A create
    // whose answer holds no usable id is therefore still ok, with createdId left unset, and
    // callers must allow for that.
    BusinessAnalytics::success(request.event);
    CalendarActionResult result {.ok = true};
    if (request.readsCreatedId)
        result.createdId = createdIdOf(reply.content());
    else
        result.content = reply.content();
    co_return result;
}

// A schedule answer: its format error is a broken answer.
CalendarScheduleResult scheduleFrom(const QJsonObject &content, QStringView operation)
{
    // The parser's message is for the log; the user sees the network text, as if the answer had
    // not arrived properly.
    Result<CalendarSchedule, CalendarFormatError> schedule = CalendarSchedule::fromJson(content);
    if (!schedule.isSuccess()) {
        logFailure(operation, schedule.error().message);
        return CalendarScheduleResult {.errorMessage = S::current().calendarNetworkErrorRetry()};
    }
    return CalendarScheduleResult {.schedule = std::move(schedule).value()};
}

// userSegment must already be percent-encoded, since it is appended to the path unchanged. The
// schedule id travels as a query parameter and so does not pass through pathSegment.
QCoro::Task<CalendarScheduleResult> fetchDetail(QString userSegment, QString scheduleId)
{
    // Kept in a variable because it is reported in two cases: when the backend refuses without a
    // message, and when it accepts but sends no object.
    const QString refusal = S::current().calendarScheduleDetailLoadFailed();
    QCoro::Task<CalendarOutcome> reading = exchange({.method = u"GET"_s,
                                                     .path = CalendarService::kDetailPath + userSegment,
                                                     .query = {{u"scheduleId"_s, scheduleId}},
                                                     .operation = u"fetchScheduleDetail"_s,
                                                     .refusal = refusal});
    const CalendarOutcome outcome = co_await std::move(reading);
    if (outcome.error)
        co_return CalendarScheduleResult {.errorMessage = outcome.error};
    // Here success without an object is an error, since there would be no schedule to show.
    const std::optional<QJsonObject> content = asMap(outcome.content);
    if (!content)
        co_return CalendarScheduleResult {.errorMessage = refusal};
    co_return scheduleFrom(*content, u"fetchScheduleDetail");
}

// Takes one request or two. If the POST is refused, its error is returned and nothing is read. If
// it succeeds with a schedule in the answer, that is parsed directly; otherwise the detail read
// supplies the result, including its own error text, even though the POST itself went through.
QCoro::Task<CalendarScheduleResult> triggerSuggestion(QString userSegment, QString scheduleId)
{
    QCoro::Task<CalendarOutcome> posting = exchange({.method = u"POST"_s,
                                                     .path = CalendarService::kAiSuggestionPath + userSegment,
                                                     .query = {{u"scheduleId"_s, scheduleId}},
                                                     .body = QByteArrayLiteral("{}"),
                                                     .operation = u"triggerAiSuggestion"_s,
                                                     .refusal = S::current().calendarAiSuggestionFailed()});
    const CalendarOutcome outcome = co_await std::move(posting);
    if (outcome.error)
        co_return CalendarScheduleResult {.errorMessage = outcome.error};
    const std::optional<QJsonObject> content = asMap(outcome.content);
    if (!content) {
        // The answer names no schedule: read it afresh.
        QCoro::Task<CalendarScheduleResult> reading = fetchDetail(userSegment, scheduleId);
        co_return co_await std::move(reading);
    }
    co_return scheduleFrom(*content, u"triggerAiSuggestion");
}

// Mirrors fetchDetail in its two uses of the refusal text, but CalendarFocusDeep::fromJson returns
// no format error, so an object of whatever shape counts as a success.
QCoro::Task<CalendarFocusDeepResult> fetchDeep(QString userSegment, QString scheduleId)
{
    const QString refusal = S::current().calendarFocusDeepLoadFailed();
    QCoro::Task<CalendarOutcome> reading = exchange({.method = u"GET"_s,
                                                     .path = CalendarService::kFocusDeepPath + userSegment,
                                                     .query = {{u"scheduleId"_s, scheduleId}},
                                                     .operation = u"fetchFocusDeep"_s,
                                                     .refusal = refusal});
    const CalendarOutcome outcome = co_await std::move(reading);
    if (outcome.error)
        co_return CalendarFocusDeepResult {.errorMessage = outcome.error};
    const std::optional<QJsonObject> content = asMap(outcome.content);
    if (!content)
        co_return CalendarFocusDeepResult {.errorMessage = refusal};
    co_return CalendarFocusDeepResult {.focusDeep = CalendarFocusDeep::fromJson(*content)};
}

// Passing the refusal text as transportFailure too means that a lost connection and a refusal
// without a message look alike to the user. The general network text is not used for this list.
QCoro::Task<CalendarLocationsResult> fetchLocations(QString userId)
{
    const QString refusal = S::current().calendarRecentLocationsLoadFailed();
    QCoro::Task<CalendarOutcome> reading = exchange({.method = u"GET"_s,
                                                     .path = CalendarService::kRecentLocationsPath.toString(),
                                                     .query = {{u"userId"_s, userId}},
                                                     .operation = u"fetchRecentLocations"_s,
                                                     .refusal = refusal,
                                                     .transportFailure = refusal});
    const CalendarOutcome outcome = co_await std::move(reading);
    if (outcome.error)
        co_return CalendarLocationsResult {.errorMessage = outcome.error};
    CalendarLocationsResult result;
    // A missing or non-array list becomes an empty array, so the caller gets a success with no
    // places.
    const QJsonArray elements = nestedValue(outcome.content, "mapInfoList"_L1).toArray();
    for (const QJsonValue &element : elements) {
        CalendarLocationInfo place = CalendarLocationInfo::fromJson(asMap(element));
        // Filters by what was parsed, not by the element's type, so an entry that yields an empty
        // place is left out of the list.
        if (!place.isEmpty())
            result.locations.append(std::move(place));
    }
    co_return result;
}

// This read is a POST because its paging and sorting travel in a JSON body. It asks for the first
// page of 50, sorted by createdAt descending, and does not loop: with 120 meetings the request
// still covers one page.
QCoro::Task<CalendarMeetingReferencesResult> fetchReferences(QString userId)
{
    OrderedJsonObject body;
    body.insert(u"userId"_s, userId)
        .insert(u"pageId"_s, 1)
        .insert(u"pageSize"_s, 50)
        .insert(u"sortField"_s, u"createdAt"_s)
        .insert(u"sortOrder"_s, u"desc"_s);
    const QString refusal = S::current().calendarMeetingReferencesLoadFailed();
    QCoro::Task<CalendarOutcome> reading = exchange({.method = u"POST"_s,
                                                     .path = CalendarService::kMeetingListPath.toString(),
                                                     .body = body.toJson(),
                                                     .operation = u"fetchMeetingReferences"_s,
                                                     .refusal = refusal,
                                                     .transportFailure = refusal});
    const CalendarOutcome outcome = co_await std::move(reading);
    if (outcome.error)
        co_return CalendarMeetingReferencesResult {.errorMessage = outcome.error};
    CalendarMeetingReferencesResult result;
    const QJsonArray elements = nestedValue(outcome.content, "pageContent"_L1).toArray();
    // Elements that are not objects, and references whose meetingId ends up empty, are dropped. A
    // missing title does not exclude an entry.
    for (const QJsonValue &element : elements) {
        if (!element.isObject())
            continue;
        CalendarMeetingReference reference = CalendarMeetingReference::fromJson(element.toObject());
        if (!reference.meetingId.isEmpty())
            result.references.append(std::move(reference));
    }
    co_return result;
}

// Content that is not an object is not treated as an error here: the optional goes to fromJson,
// which has to produce a preference without it.
QCoro::Task<CalendarPreferenceResult> fetchPreference(QString userSegment)
{
    QCoro::Task<CalendarOutcome> reading = exchange({.method = u"GET"_s,
                                                     .path = CalendarService::kPreferencePath + userSegment,
                                                     .operation = u"fetchSchedulePreference"_s,
                                                     .refusal = S::current().calendarPreferenceLoadFailed()});
    const CalendarOutcome outcome = co_await std::move(reading);
    if (outcome.error)
        co_return CalendarPreferenceResult {.errorMessage = outcome.error};
    co_return CalendarPreferenceResult {.preference = CalendarSchedulePreference::fromJson(asMap(outcome.content))};
}

// Returns the preference the backend answers with, if it sends an object, so the caller sees the
// stored state and not merely its own input.
QCoro::Task<CalendarPreferenceResult> storePreference(QString userSegment, std::optional<int> firstWeekday,
                                                      std::optional<bool> showLunarCalendar)
{
    QCoro::Task<CalendarOutcome> writing
        = exchange({.method = u"PUT"_s,
                    .path = CalendarService::kPreferencePath + userSegment,
                    .body = jsonValueText(CalendarSchedulePreference::toPutBody(firstWeekday, showLunarCalendar)),
                    .operation = u"updateSchedulePreference"_s,
                    .refusal = S::current().calendarPreferenceSaveFailed()});
    const CalendarOutcome outcome = co_await std::move(writing);
    if (outcome.error)
        co_return CalendarPreferenceResult {.errorMessage = outcome.error};
    if (const std::optional<QJsonObject> content = asMap(outcome.content))
        co_return CalendarPreferenceResult {.preference = CalendarSchedulePreference::fromJson(content)};
    // No answer to read: what was sent is what the server keeps.
    const CalendarSchedulePreference sent {firstWeekday && *firstWeekday != 7 ? 1 : 0,
                                           showLunarCalendar.value_or(false)};
    co_return CalendarPreferenceResult {.preference = sent};
}

// The frame holds its own share of the auth service and owns the upload service, so both live
// until the upload ends, even if the calendar service is gone by then.
QCoro::Task<CalendarAttachmentUploadResult> uploadAttachment(std::shared_ptr<AuthService> auth, QString mimeType,
                                                             QString fileName, QString localPath, qint64 size,
                                                             std::function<void(double)> onProgress)
{
    UploadService uploads(std::move(auth));
    UploadFileOptions options;
    options.ossPrefix = CalendarService::kAttachmentPrefix.toString();
    options.onProgress = std::move(onProgress);
    // mimeType and fileName are passed without a move because the attachment is built from them
    // after the upload. The path and the options are not needed again and are handed over.
    QCoro::Task<std::optional<PresignResult>> uploading
        = uploads.uploadFile(mimeType, fileName, std::move(localPath), std::move(options));
    const std::optional<PresignResult> uploaded = co_await std::move(uploading);
    // An upload that reports a result without a storage URL counts as failed, because the
    // attachment would point at nothing.
    if (!uploaded || uploaded->storageUrl().isEmpty())
        co_return CalendarAttachmentUploadResult {.errorMessage = S::current().calendarAttachmentUploadFailed()};
    // size is the caller's figure, not one measured here. A missing thumbnail is no error and
    // becomes an empty string.
    co_return CalendarAttachmentUploadResult {
        .attachment = CalendarDraftAttachment {fileName, size, mimeType, uploaded->storageUrl(),
                                               uploaded->thumbUrl.value_or(QString())}};
}

} // namespace

// Two key names are accepted per field, so entries that use meetingId and meetingTitle and entries
// that use id and title both become references.
CalendarMeetingReference CalendarMeetingReference::fromJson(const QJsonObject &json)
{
    return {asString(eitherKey(json, "meetingId"_L1, "id"_L1)),
            asString(eitherKey(json, "meetingTitle"_L1, "title"_L1))};
}

// A validation error takes precedence over errorMessage, and its text is looked up at the time of
// the call instead of being stored. With neither set, as after a success, the answer is nullopt.
// Every validation error other than titleRequired shows the range text, so a new enum value needs
// its own branch here.
std::optional<QString> CalendarActionResult::localizedErrorMessage() const
{
    if (validationError) {
        return *validationError == CalendarEntryValidationError::titleRequired ? S::current().calendarTitleRequired()
                                                                               : S::current().calendarInvalidRange();
    }
    return errorMessage;
}

CalendarService::CalendarService(std::shared_ptr<AuthService> authService)
    : m_authService(std::move(authService))
{
}

// Gate for the methods that need a user. Besides a missing service or session it rejects an id
// that pathSegment cannot encode. This is why callers may dereference *pathSegment(*uid) without a
// check; if the pathSegment test were dropped here, an empty id would make that dereference
// undefined behaviour.
std::optional<QString> CalendarService::userId() const
{
    if (!m_authService || !m_authService->session() || !pathSegment(m_authService->session()->userId))
        return std::nullopt;
    return m_authService->session()->userId;
}

// nullopt means success, and it takes both status 200 and a success resCode; a 201 is treated as a
// refusal. For instance, status 500 with resMessage " Busy " gives "Busy", while a blank message
// gives the fallback.
std::optional<QString> CalendarService::responseError(int httpStatus, const QJsonObject &envelope,
                                                      const QString &fallback)
{
    if (httpStatus == 200 && isApiSuccessExactly(envelope.value(u"resCode"_s)))
        return std::nullopt;
    const QString message = jsonTextOrEmpty(envelope.value(u"resMessage"_s)).trimmed();
    return message.isEmpty() ? fallback : message;
}

// Turns text into exactly one path segment: "a/b c" becomes "a%2Fb%20c", so a slash cannot add a
// level. Empty text, "." and ".." are refused because percent-encoding leaves dots unchanged, and
// such segments would change which resource the path names. The encoded bytes are plain ASCII, so
// fromLatin1 loses nothing.
std::optional<QString> CalendarService::pathSegment(const QString &text)
{
    if (text.isEmpty() || text == u"." || text == u"..")
        return std::nullopt;
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

QCoro::Task<CalendarAgendaResult> CalendarService::fetchDaily(QDateTime date) const
{
    const std::optional<QString> uid = userId();
    if (!uid)
        return ready(CalendarAgendaResult::failure(S::current().calendarSessionExpired()));
    return fetchAgenda(kDailyPath + *pathSegment(*uid), std::move(date), *uid,
                       S::current().calendarScheduleLoadFailed());
}

// The given day is sent through the same query as the daily read. Nothing here moves it to the
// first day of a week, so the caller must pass the start it wants.
QCoro::Task<CalendarAgendaResult> CalendarService::fetchWeekly(QDateTime weekStart) const
{
    const std::optional<QString> uid = userId();
    if (!uid)
        return ready(CalendarAgendaResult::failure(S::current().calendarSessionExpired()));
    return fetchAgenda(kWeeklyPath + *pathSegment(*uid), std::move(weekStart), *uid,
                       S::current().calendarWeekLoadFailed());
}

QCoro::Task<CalendarAgendaResult> CalendarService::fetchMonthView(int month, int year) const
{
    const std::optional<QString> uid = userId();
    if (!uid)
        return ready(CalendarAgendaResult::failure(S::current().calendarSessionExpired()));
    return fetchMonth(kMonthViewPath + *pathSegment(*uid), month, year);
}

QCoro::Task<CalendarAgendaResult> CalendarService::fetchYearView(int year) const
{
    const std::optional<QString> uid = userId();
    if (!uid)
        return ready(CalendarAgendaResult::failure(S::current().calendarSessionExpired()));
    return fetchYear(kYearViewPath + *pathSegment(*uid), year);
}

QCoro::Task<CalendarScheduleResult> CalendarService::fetchScheduleDetail(QString scheduleId) const
{
    const std::optional<QString> uid = userId();
    if (!uid)
        return ready(CalendarScheduleResult {.errorMessage = S::current().calendarSessionExpired()});
    return fetchDetail(*pathSegment(*uid), std::move(scheduleId));
}

// Checks the session first, then the draft, and sends if both hold. The early answers do not reach
// calendarAction, so they record no analytics event.
QCoro::Task<CalendarActionResult> CalendarService::createSchedule(CalendarEntryDraft draft) const
{
    const std::optional<QString> uid = userId();
    if (!uid)
        return ready(CalendarActionResult {.errorMessage = S::current().calendarSessionExpired()});
    // Reported through validationError, not errorMessage, so callers can tell a faulty draft from
    // a failed request.
    if (const std::optional<CalendarEntryValidationError> invalid = draft.validationError())
        return ready(CalendarActionResult {.validationError = invalid});
    // The path ends in the user's segment, as there is no schedule id yet; the new id is read from
    // the answer because readsCreatedId is set.
    return calendarAction({.method = u"POST"_s,
                           .path = kSchedulePath + *pathSegment(*uid),
                           .body = calendarScheduleBody(draft).toJson(),
                           .event = kCreatedEvent.toString(),
                           .fallback = S::current().calendarScheduleCreateFailed(),
                           .operation = u"createIdAction"_s,
                           .readsCreatedId = true});
}

// The path names the schedule here, so the user id has to travel in the body, added to the same
// draft body that a create sends.
QCoro::Task<CalendarActionResult> CalendarService::updateSchedule(CalendarEntryDraft draft, int modifyType,
                                                                  QString scheduleId, QString scheduleRuleId) const
{
    const std::optional<QString> uid = userId();
    if (!uid)
        return ready(CalendarActionResult {.errorMessage = S::current().calendarSessionExpired()});
    if (const std::optional<CalendarEntryValidationError> invalid = draft.validationError())
        return ready(CalendarActionResult {.validationError = invalid});
    // An id that cannot form a segment is answered at once with the update failure text, since the
    // request path would be wrong without it.
    const std::optional<QString> segment = pathSegment(scheduleId);
    if (!segment)
        return ready(CalendarActionResult {.errorMessage = S::current().calendarScheduleUpdateFailed()});
    // Values outside 1 to 3 fall back to 1: 2 stays 2, while 0 and 9 both become 1. deleteSchedule
    // refuses such values instead.
    const int scope = modifyType >= 1 && modifyType <= 3 ? modifyType : 1;
    OrderedJsonObject body = calendarScheduleBody(draft);
    body.insert(u"userId"_s, *uid).insert(u"scheduleRuleId"_s, scheduleRuleId);
    return calendarAction({.method = u"PUT"_s,
                           .path = kSchedulePath + *segment,
                           .query = {{u"modifyType"_s, QString::number(scope)}},
                           .body = body.toJson(),
                           .event = kUpdatedEvent.toString(),
                           .fallback = S::current().calendarScheduleUpdateFailed(),
                           .operation = u"calendarAction"_s});
}

QCoro::Task<CalendarActionResult> CalendarService::deleteSchedule(int deleteType, QString scheduleId,
                                                                  QString scheduleRuleId) const
{
    const std::optional<QString> uid = userId();
    if (!uid)
        return ready(CalendarActionResult {.errorMessage = S::current().calendarSessionExpired()});
    // An unknown type is refused rather than replaced by a default, because a delete with the
    // wrong reach could remove more than was asked for. The test comes before the id check, so its
    // text wins when both are bad.
    if (deleteType < 1 || deleteType > 3)
        return ready(CalendarActionResult {.errorMessage = S::current().calendarUnsupportedOperation()});
    const std::optional<QString> segment = pathSegment(scheduleId);
    if (!segment)
        return ready(CalendarActionResult {.errorMessage = S::current().calendarScheduleDeleteFailed()});
    // The body is a bare "{}", so the user id and the rule id go in the query, in contrast to an
    // update, which puts them in its body.
    return calendarAction(
        {.method = u"DELETE"_s,
         .path = kSchedulePath + *segment,
         .query
         = {{u"deleteType"_s, QString::number(deleteType)}, {u"userId"_s, *uid}, {u"scheduleRuleId"_s, scheduleRuleId}},
         .body = QByteArrayLiteral("{}"),
         .event = kDeletedEvent.toString(),
         .fallback = S::current().calendarScheduleDeleteFailed(),
         .operation = u"calendarAction"_s});
}

QCoro::Task<CalendarFocusDeepResult> CalendarService::fetchFocusDeep(QString scheduleId) const
{
    const std::optional<QString> uid = userId();
    if (!uid)
        return ready(CalendarFocusDeepResult {.errorMessage = S::current().calendarSessionExpired()});
    return fetchDeep(*pathSegment(*uid), std::move(scheduleId));
}

// May lead to a second request for the schedule detail when the answer carries no schedule, so
// callers should expect either text on failure.
QCoro::Task<CalendarScheduleResult> CalendarService::triggerAiSuggestion(QString scheduleId) const
{
    const std::optional<QString> uid = userId();
    if (!uid)
        return ready(CalendarScheduleResult {.errorMessage = S::current().calendarSessionExpired()});
    return triggerSuggestion(*pathSegment(*uid), std::move(scheduleId));
}

QCoro::Task<CalendarAttachmentUploadResult>
CalendarService::uploadScheduleAttachment(QString mimeType, QString fileName, QString localPath, qint64 size,
                                          std::function<void(double fraction)> onProgress) const
{
    // The upload service checks the session itself.
    return uploadAttachment(m_authService, std::move(mimeType), std::move(fileName), std::move(localPath), size,
                            std::move(onProgress));
}

// The user id is sent as a query value, so it is passed raw and not as an encoded path segment.
QCoro::Task<CalendarLocationsResult> CalendarService::fetchRecentLocations() const
{
    const std::optional<QString> uid = userId();
    if (!uid)
        return ready(CalendarLocationsResult {.errorMessage = S::current().calendarSessionExpired()});
    return fetchLocations(*uid);
}

QCoro::Task<CalendarMeetingReferencesResult> CalendarService::fetchMeetingReferences() const
{
    const std::optional<QString> uid = userId();
    if (!uid)
        return ready(CalendarMeetingReferencesResult {.errorMessage = S::current().calendarSessionExpired()});
    return fetchReferences(*uid);
}

QCoro::Task<CalendarPreferenceResult> CalendarService::fetchSchedulePreference() const
{
    const std::optional<QString> uid = userId();
    if (!uid)
        return ready(CalendarPreferenceResult {.errorMessage = S::current().calendarSessionExpired()});
    return fetchPreference(*pathSegment(*uid));
}

// Either argument may be left out. Both optionals are passed on as they are, and toPutBody decides
// how an absent one appears in the request.
QCoro::Task<CalendarPreferenceResult>
CalendarService::updateSchedulePreference(std::optional<int> firstWeekday, std::optional<bool> showLunarCalendar) const
{
    const std::optional<QString> uid = userId();
    if (!uid)
        return ready(CalendarPreferenceResult {.errorMessage = S::current().calendarSessionExpired()});
    return storePreference(*pathSegment(*uid), firstWeekday, showLunarCalendar);
}

} // namespace nolk
