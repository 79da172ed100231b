#include "app/services/calendar/calendar_service.h"

#include "app/common/text/json_text_form.h"
#include "app/common/text/ordered_json.h"
#include "app/generated/l10n/l10n.h"
#include "app/network/api_http_json.h"
#include "app/network/api_http_manager.h"
#include "app/services/analytics/business_analytics.h"
#include "app/services/auth/auth_service.h"
#include "app/services/calendar/calendar_sync_seams.h"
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
    std::optional<QString> failure;
    int status = 0;
    QJsonObject envelope;

    QJsonValue content() const { return envelope.value(u"resContent"_s); }
};

// Developer diagnostics only: neither the log file nor the user sees them.
void logFailure(QStringView operation, const QString &error)
{
    Log::debug(kCalendarServiceTag, operation + u" error: "_s + error);
}

QCoro::Task<CalendarReply> calendarSend(QString method, QString path, ApiHttpQuery query,
                                        std::optional<QByteArray> body)
{
    std::optional<ApiHttpOptions> options;
    ApiHttpRequestArgs args {.queryParameters = std::move(query)};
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

QCoro::Task<ApiHttpQuery> listQuery(QDateTime day, QString userId)
{
    const seam::CalendarSyncNeighbourServices &sync = seam::CalendarSyncNeighbourServices::current();
    QCoro::Task<QString> resolving = sync.resolveDeviceId();
    const QString deviceId = co_await std::move(resolving);
    co_return ApiHttpQuery {
        {u"date"_s, QString::number(calendarDayStart(day).toMSecsSinceEpoch())},
        {u"isShowSysSync"_s,
         seam::CalendarSyncNeighbourServices::current().systemCalendarSyncActive() ? u"1"_s : u"0"_s},
        {u"deviceId"_s, deviceId.isEmpty() ? u"desktop-"_s + userId : deviceId},
    };
}

template<typename T>
QCoro::Task<T> ready(T value)
{
    co_return value;
}

QCoro::Task<CalendarAgendaResult> agendaRefused(QString message)
{
    co_return CalendarAgendaResult::failure(std::move(message));
}

QCoro::Task<CalendarAgendaResult> fetchAgenda(QString path, QDateTime day, QString userId, QString fallback)
{
    QCoro::Task<ApiHttpQuery> querying = listQuery(std::move(day), userId);
    ApiHttpQuery query = co_await std::move(querying);
    QCoro::Task<CalendarReply> sending = calendarSend(u"GET"_s, std::move(path), std::move(query), std::nullopt);
    const CalendarReply reply = co_await std::move(sending);
    if (reply.failure) {
        logFailure(u"fetchAgenda", *reply.failure);
        co_return CalendarAgendaResult::failure(S::current().calendarNetworkErrorRetry());
    }
    if (std::optional<QString> error = CalendarService::responseError(reply.status, reply.envelope, fallback))
        co_return CalendarAgendaResult::failure(std::move(*error));
    CalendarAgendaResult result;
    result.agenda = CalendarAgenda::fromJson(mapOrEmpty(reply.content()));
    co_return result;
}

QCoro::Task<CalendarAgendaResult> fetchMonth(QString path, int month, int year)
{
    ApiHttpQuery query {{u"year"_s, QString::number(year)}, {u"month"_s, QString::number(month)}};
    QCoro::Task<CalendarReply> sending = calendarSend(u"GET"_s, std::move(path), std::move(query), std::nullopt);
    const CalendarReply reply = co_await std::move(sending);
    if (reply.failure) {
        logFailure(u"fetchMonthView", *reply.failure);
        co_return CalendarAgendaResult::failure(S::current().calendarNetworkErrorRetry());
    }
    const QString fallback = S::current().calendarMonthViewLoadFailed();
    if (std::optional<QString> error = CalendarService::responseError(reply.status, reply.envelope, fallback))
        co_return CalendarAgendaResult::failure(std::move(*error));
    QList<CalendarMonthDaySummary> days;
    const QJsonArray elements = reply.content().toArray();
    for (const QJsonValue &element : elements) {
        if (element.isObject())
            days.append(CalendarMonthDaySummary::fromJson(element.toObject()));
    }
    CalendarAgendaResult result;
    result.agenda = CalendarAgenda {};
    result.monthDays = std::move(days);
    co_return result;
}

QCoro::Task<CalendarAgendaResult> fetchYear(QString path, int year)
{
    ApiHttpQuery query {{u"year"_s, QString::number(year)}};
    QCoro::Task<CalendarReply> sending = calendarSend(u"GET"_s, std::move(path), std::move(query), std::nullopt);
    const CalendarReply reply = co_await std::move(sending);
    if (reply.failure) {
        logFailure(u"fetchYearView", *reply.failure);
        co_return CalendarAgendaResult::failure(S::current().calendarNetworkErrorRetry());
    }
    const QString fallback = S::current().calendarYearViewLoadFailed();
    if (std::optional<QString> error = CalendarService::responseError(reply.status, reply.envelope, fallback))
        co_return CalendarAgendaResult::failure(std::move(*error));
    CalendarAgendaResult result;
    result.agenda = CalendarAgenda {};
    result.yearBusy = CalendarYearBusyMap::fromJson(reply.content());
    co_return result;
}

struct CalendarActionRequest {
    QString method;
    QString path;
    ApiHttpQuery query;
    QByteArray body;
    QString event;
    QString fallback;
    QString operation; // for the diagnostics
    bool readsCreatedId = false;
};

std::optional<QString> createdIdOf(const QJsonValue &content)
{
    if (content.isString()) {
        const QString id = content.toString().trimmed();
        return id.isEmpty() ? std::nullopt : std::optional(id);
    }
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
    if (reply.failure) {
        BusinessAnalytics::failure(request.event, reply.failure);
        logFailure(request.operation, *reply.failure);
        co_return CalendarActionResult {.errorMessage = S::current().calendarNetworkErrorRetry()};
    }
    if (std::optional<QString> error = CalendarService::responseError(reply.status, reply.envelope, request.fallback)) {
        BusinessAnalytics::failure(request.event, error);
        co_return CalendarActionResult {.errorMessage = std::move(error)};
    }
    BusinessAnalytics::success(request.event);
    CalendarActionResult result {.ok = true};
    if (request.readsCreatedId)
        result.createdId = createdIdOf(reply.content());
    else
        result.content = reply.content();
    co_return result;
}

QCoro::Task<CalendarScheduleResult> fetchDetail(QString userId, QString scheduleId)
{
    const QString path = CalendarService::kDetailPath + CalendarService::pathSegment(userId);
    ApiHttpQuery query {{u"scheduleId"_s, scheduleId}};
    QCoro::Task<CalendarReply> sending = calendarSend(u"GET"_s, path, std::move(query), std::nullopt);
    const CalendarReply reply = co_await std::move(sending);
    if (reply.failure) {
        logFailure(u"fetchScheduleDetail", *reply.failure);
        co_return CalendarScheduleResult {.errorMessage = S::current().calendarNetworkErrorRetry()};
    }
    const QString fallback = S::current().calendarScheduleDetailLoadFailed();
    if (std::optional<QString> error = CalendarService::responseError(reply.status, reply.envelope, fallback))
        co_return CalendarScheduleResult {.errorMessage = std::move(error)};
    const std::optional<QJsonObject> content = asMap(reply.content());
    if (!content)
        co_return CalendarScheduleResult {.errorMessage = fallback};
    Result<CalendarSchedule, CalendarFormatError> schedule = CalendarSchedule::fromJson(*content);
    if (!schedule.isSuccess()) {
        logFailure(u"fetchScheduleDetail", schedule.error().message);
        co_return CalendarScheduleResult {.errorMessage = S::current().calendarNetworkErrorRetry()};
    }
    co_return CalendarScheduleResult {.schedule = std::move(schedule).value()};
}

QCoro::Task<CalendarScheduleResult> triggerSuggestion(QString userId, QString scheduleId)
{
    const QString path = CalendarService::kAiSuggestionPath + CalendarService::pathSegment(userId);
    ApiHttpQuery query {{u"scheduleId"_s, scheduleId}};
    QCoro::Task<CalendarReply> sending = calendarSend(u"POST"_s, path, std::move(query), QByteArray("{}"));
    const CalendarReply reply = co_await std::move(sending);
    if (reply.failure) {
        logFailure(u"triggerAiSuggestion", *reply.failure);
        co_return CalendarScheduleResult {.errorMessage = S::current().calendarNetworkErrorRetry()};
    }
    const QString fallback = S::current().calendarAiSuggestionFailed();
    if (std::optional<QString> error = CalendarService::responseError(reply.status, reply.envelope, fallback))
        co_return CalendarScheduleResult {.errorMessage = std::move(error)};
    const std::optional<QJsonObject> content = asMap(reply.content());
    if (!content) {
        // The answer names no schedule: read it afresh.
        QCoro::Task<CalendarScheduleResult> reading = fetchDetail(userId, scheduleId);
        co_return co_await std::move(reading);
    }
    Result<CalendarSchedule, CalendarFormatError> schedule = CalendarSchedule::fromJson(*content);
    if (!schedule.isSuccess()) {
        logFailure(u"triggerAiSuggestion", schedule.error().message);
        co_return CalendarScheduleResult {.errorMessage = S::current().calendarNetworkErrorRetry()};
    }
    co_return CalendarScheduleResult {.schedule = std::move(schedule).value()};
}

QCoro::Task<CalendarFocusDeepResult> fetchDeep(QString userId, QString scheduleId)
{
    const QString path = CalendarService::kFocusDeepPath + CalendarService::pathSegment(userId);
    ApiHttpQuery query {{u"scheduleId"_s, scheduleId}};
    QCoro::Task<CalendarReply> sending = calendarSend(u"GET"_s, path, std::move(query), std::nullopt);
    const CalendarReply reply = co_await std::move(sending);
    if (reply.failure) {
        logFailure(u"fetchFocusDeep", *reply.failure);
        co_return CalendarFocusDeepResult {.errorMessage = S::current().calendarNetworkErrorRetry()};
    }
    const QString fallback = S::current().calendarFocusDeepLoadFailed();
    if (std::optional<QString> error = CalendarService::responseError(reply.status, reply.envelope, fallback))
        co_return CalendarFocusDeepResult {.errorMessage = std::move(error)};
    const std::optional<QJsonObject> content = asMap(reply.content());
    if (!content)
        co_return CalendarFocusDeepResult {.errorMessage = fallback};
    co_return CalendarFocusDeepResult {.focusDeep = CalendarFocusDeep::fromJson(*content)};
}

QCoro::Task<CalendarLocationsResult> fetchLocations(QString userId)
{
    ApiHttpQuery query {{u"userId"_s, userId}};
    QCoro::Task<CalendarReply> sending
        = calendarSend(u"GET"_s, CalendarService::kRecentLocationsPath.toString(), std::move(query), std::nullopt);
    const CalendarReply reply = co_await std::move(sending);
    const QString fallback = S::current().calendarRecentLocationsLoadFailed();
    if (reply.failure) {
        logFailure(u"fetchRecentLocations", *reply.failure);
        co_return CalendarLocationsResult {.errorMessage = fallback};
    }
    if (std::optional<QString> error = CalendarService::responseError(reply.status, reply.envelope, fallback))
        co_return CalendarLocationsResult {.errorMessage = std::move(error)};
    CalendarLocationsResult result;
    const QJsonArray elements = nestedValue(reply.content(), u"mapInfoList"_s).toArray();
    for (const QJsonValue &element : elements) {
        CalendarLocationInfo place = CalendarLocationInfo::fromJson(asMap(element));
        if (!place.isEmpty())
            result.locations.append(std::move(place));
    }
    co_return result;
}

QCoro::Task<CalendarMeetingReferencesResult> fetchReferences(QString userId)
{
    OrderedJsonObject body;
    body.insert(u"userId"_s, userId)
        .insert(u"pageId"_s, 1)
        .insert(u"pageSize"_s, 50)
        .insert(u"sortField"_s, u"createdAt"_s)
        .insert(u"sortOrder"_s, u"desc"_s);
    QCoro::Task<CalendarReply> sending
        = calendarSend(u"POST"_s, CalendarService::kMeetingListPath.toString(), {}, body.toJson());
    const CalendarReply reply = co_await std::move(sending);
    const QString fallback = S::current().calendarMeetingReferencesLoadFailed();
    if (reply.failure) {
        logFailure(u"fetchMeetingReferences", *reply.failure);
        co_return CalendarMeetingReferencesResult {.errorMessage = fallback};
    }
    if (std::optional<QString> error = CalendarService::responseError(reply.status, reply.envelope, fallback))
        co_return CalendarMeetingReferencesResult {.errorMessage = std::move(error)};
    CalendarMeetingReferencesResult result;
    const QJsonArray elements = nestedValue(reply.content(), u"pageContent"_s).toArray();
    for (const QJsonValue &element : elements) {
        if (!element.isObject())
            continue;
        CalendarMeetingReference reference = CalendarMeetingReference::fromJson(element.toObject());
        if (!reference.meetingId.isEmpty())
            result.references.append(std::move(reference));
    }
    co_return result;
}

QCoro::Task<CalendarPreferenceResult> fetchPreference(QString userId)
{
    const QString path = CalendarService::kPreferencePath + CalendarService::pathSegment(userId);
    QCoro::Task<CalendarReply> sending = calendarSend(u"GET"_s, path, {}, std::nullopt);
    const CalendarReply reply = co_await std::move(sending);
    if (reply.failure) {
        logFailure(u"fetchSchedulePreference", *reply.failure);
        co_return CalendarPreferenceResult {.errorMessage = S::current().calendarNetworkErrorRetry()};
    }
    const QString fallback = S::current().calendarPreferenceLoadFailed();
    if (std::optional<QString> error = CalendarService::responseError(reply.status, reply.envelope, fallback))
        co_return CalendarPreferenceResult {.errorMessage = std::move(error)};
    co_return CalendarPreferenceResult {.preference = CalendarSchedulePreference::fromJson(asMap(reply.content()))};
}

QCoro::Task<CalendarPreferenceResult> storePreference(QString userId, std::optional<int> firstWeekday,
                                                      std::optional<bool> showLunarCalendar)
{
    const QString path = CalendarService::kPreferencePath + CalendarService::pathSegment(userId);
    const QByteArray body = jsonValueText(CalendarSchedulePreference::toPutBody(firstWeekday, showLunarCalendar));
    QCoro::Task<CalendarReply> sending = calendarSend(u"PUT"_s, path, {}, body);
    const CalendarReply reply = co_await std::move(sending);
    if (reply.failure) {
        logFailure(u"updateSchedulePreference", *reply.failure);
        co_return CalendarPreferenceResult {.errorMessage = S::current().calendarNetworkErrorRetry()};
    }
    const QString fallback = S::current().calendarPreferenceSaveFailed();
    if (std::optional<QString> error = CalendarService::responseError(reply.status, reply.envelope, fallback))
        co_return CalendarPreferenceResult {.errorMessage = std::move(error)};
    if (const std::optional<QJsonObject> content = asMap(reply.content()))
        co_return CalendarPreferenceResult {.preference = CalendarSchedulePreference::fromJson(content)};
    // No answer to read: what was sent is what the server keeps.
    const CalendarSchedulePreference sent {firstWeekday && *firstWeekday != 7 ? 1 : 0,
                                           showLunarCalendar.value_or(false)};
    co_return CalendarPreferenceResult {.preference = sent};
}

QCoro::Task<CalendarAttachmentUploadResult> uploadAttachment(std::shared_ptr<AuthService> auth, QString mimeType,
                                                             QString fileName, QString localPath, qint64 size,
                                                             std::function<void(double)> onProgress)
{
    UploadService uploads(std::move(auth));
    UploadFileOptions options;
    options.ossPrefix = CalendarService::kAttachmentPrefix.toString();
    options.onProgress = std::move(onProgress);
    QCoro::Task<std::optional<PresignResult>> uploading
        = uploads.uploadFile(mimeType, fileName, std::move(localPath), std::move(options));
    const std::optional<PresignResult> uploaded = co_await std::move(uploading);
    if (!uploaded || uploaded->storageUrl().isEmpty())
        co_return CalendarAttachmentUploadResult {.errorMessage = S::current().calendarAttachmentUploadFailed()};
    co_return CalendarAttachmentUploadResult {
        .attachment = CalendarDraftAttachment {fileName, size, mimeType, uploaded->storageUrl(),
                                               uploaded->thumbUrl.value_or(QString())}};
}

} // namespace

CalendarMeetingReference CalendarMeetingReference::fromJson(const QJsonObject &json)
{
    return {asString(eitherKey(json, u"meetingId"_s, u"id"_s)),
            asString(eitherKey(json, u"meetingTitle"_s, u"title"_s))};
}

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

std::optional<QString> CalendarService::userId() const
{
    if (!m_authService || !m_authService->session())
        return std::nullopt;
    return m_authService->session()->userId;
}

std::optional<QString> CalendarService::responseError(int httpStatus, const QJsonObject &envelope,
                                                      const QString &fallback)
{
    if (httpStatus == 200 && isApiSuccessExactly(envelope.value(u"resCode"_s)))
        return std::nullopt;
    const QString message = jsonTextOrEmpty(envelope.value(u"resMessage"_s)).trimmed();
    return message.isEmpty() ? fallback : message;
}

QString CalendarService::pathSegment(const QString &text)
{
    // "." too: a segment ".." must not climb out of the endpoint.
    return QString::fromLatin1(QUrl::toPercentEncoding(text, QByteArray(), QByteArrayLiteral(".")));
}

QCoro::Task<CalendarAgendaResult> CalendarService::fetchDaily(QDateTime date) const
{
    const std::optional<QString> uid = userId();
    if (!uid)
        return agendaRefused(S::current().calendarSessionExpired());
    return fetchAgenda(kDailyPath + pathSegment(*uid), std::move(date), *uid,
                       S::current().calendarScheduleLoadFailed());
}

QCoro::Task<CalendarAgendaResult> CalendarService::fetchWeekly(QDateTime weekStart) const
{
    const std::optional<QString> uid = userId();
    if (!uid)
        return agendaRefused(S::current().calendarSessionExpired());
    return fetchAgenda(kWeeklyPath + pathSegment(*uid), std::move(weekStart), *uid,
                       S::current().calendarWeekLoadFailed());
}

QCoro::Task<CalendarAgendaResult> CalendarService::fetchMonthView(int month, int year) const
{
    const std::optional<QString> uid = userId();
    if (!uid)
        return agendaRefused(S::current().calendarSessionExpired());
    return fetchMonth(kMonthViewPath + pathSegment(*uid), month, year);
}

QCoro::Task<CalendarAgendaResult> CalendarService::fetchYearView(int year) const
{
    const std::optional<QString> uid = userId();
    if (!uid)
        return agendaRefused(S::current().calendarSessionExpired());
    return fetchYear(kYearViewPath + pathSegment(*uid), year);
}

QCoro::Task<CalendarScheduleResult> CalendarService::fetchScheduleDetail(QString scheduleId) const
{
    const std::optional<QString> uid = userId();
    if (!uid)
        return ready(CalendarScheduleResult {.errorMessage = S::current().calendarSessionExpired()});
    return fetchDetail(*uid, std::move(scheduleId));
}

QCoro::Task<CalendarActionResult> CalendarService::createSchedule(CalendarEntryDraft draft) const
{
    const std::optional<QString> uid = userId();
    if (!uid)
        return ready(CalendarActionResult {.errorMessage = S::current().calendarSessionExpired()});
    if (const std::optional<CalendarEntryValidationError> invalid = draft.validationError())
        return ready(CalendarActionResult {.validationError = invalid});
    return calendarAction({.method = u"POST"_s,
                           .path = kSchedulePath + pathSegment(*uid),
                           .body = calendarScheduleBody(draft).toJson(),
                           .event = kCreatedEvent.toString(),
                           .fallback = S::current().calendarScheduleCreateFailed(),
                           .operation = u"createIdAction"_s,
                           .readsCreatedId = true});
}

QCoro::Task<CalendarActionResult> CalendarService::updateSchedule(CalendarEntryDraft draft, int modifyType,
                                                                  QString scheduleId, QString scheduleRuleId) const
{
    const std::optional<QString> uid = userId();
    if (!uid)
        return ready(CalendarActionResult {.errorMessage = S::current().calendarSessionExpired()});
    if (const std::optional<CalendarEntryValidationError> invalid = draft.validationError())
        return ready(CalendarActionResult {.validationError = invalid});
    const int scope = modifyType >= 1 && modifyType <= 3 ? modifyType : 1;
    OrderedJsonObject body = calendarScheduleBody(draft);
    body.insert(u"userId"_s, *uid).insert(u"scheduleRuleId"_s, scheduleRuleId);
    return calendarAction({.method = u"PUT"_s,
                           .path = kSchedulePath + pathSegment(scheduleId),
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
    if (deleteType < 1 || deleteType > 3)
        return ready(CalendarActionResult {.errorMessage = S::current().calendarUnsupportedOperation()});
    return calendarAction(
        {.method = u"DELETE"_s,
         .path = kSchedulePath + pathSegment(scheduleId),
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
    return fetchDeep(*uid, std::move(scheduleId));
}

QCoro::Task<CalendarScheduleResult> CalendarService::triggerAiSuggestion(QString scheduleId) const
{
    const std::optional<QString> uid = userId();
    if (!uid)
        return ready(CalendarScheduleResult {.errorMessage = S::current().calendarSessionExpired()});
    return triggerSuggestion(*uid, std::move(scheduleId));
}

QCoro::Task<CalendarAttachmentUploadResult>
CalendarService::uploadScheduleAttachment(QString mimeType, QString fileName, QString localPath, qint64 size,
                                          std::function<void(double fraction)> onProgress) const
{
    // The upload service checks the session itself.
    return uploadAttachment(m_authService, std::move(mimeType), std::move(fileName), std::move(localPath), size,
                            std::move(onProgress));
}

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
    return fetchPreference(*uid);
}

QCoro::Task<CalendarPreferenceResult>
CalendarService::updateSchedulePreference(std::optional<int> firstWeekday, std::optional<bool> showLunarCalendar) const
{
    const std::optional<QString> uid = userId();
    if (!uid)
        return ready(CalendarPreferenceResult {.errorMessage = S::current().calendarSessionExpired()});
    return storePreference(*uid, firstWeekday, showLunarCalendar);
}

} // namespace nolk
