/*
 * Supplies a cached notifier with what one meeting's detail needs: a cache key, JSON conversion, a
 * comparison and the remote fetch. The fetch has two kinds of outcome: an AsyncError for an empty
 * id or a request that got no response, and a snapshot for the rest, holding either the detail or
 * an error text with a missing mark. fetchRemote hands over the detail already shown, which then
 * decides whether a refusal may replace it.
 */
#include "app/providers/meeting/meeting_detail_notifier.h"

#include "app/generated/l10n/l10n.h"
#include "app/network/http/api_http_json.h"
#include "app/providers/app_providers.h"
#include "app/services/auth/auth_service.h"
#include "app/services/meeting/recordings/meeting_service.h"
#include "app/services/meeting/recordings/meeting_service_request.h"
#include "runtime/log/log.h"

using namespace Qt::StringLiterals;

namespace nolk {

// The default is an empty function, which tests false, so the fetch goes on to the server unless a
// container overrides this provider.
const Provider<MeetingDetailSnapshotLoader> meetingDetailSnapshotLoaderProvider {
    QStringLiteral("meetingDetailSnapshotLoaderProvider"), [](Ref &) { return MeetingDetailSnapshotLoader(); }};

const Family<AsyncNotifierProvider<MeetingDetailNotifier>, QString> meetingDetailProvider {
    QStringLiteral("meetingDetailProvider"),
    [](const QString &meetingId) { return std::make_unique<MeetingDetailNotifier>(meetingId); }};

namespace {

constexpr QStringView kMeetingDetailTag = u"MeetingDetail";

MeetingDetailSnapshot meetingDetailErrorSnapshot(QString text, bool missing = false)
{
    return MeetingDetailSnapshot {std::nullopt, std::move(text), missing};
}

// The envelope's resMessage as text, else the load-failed text.
MeetingDetailSnapshot meetingDetailRefusal(const QJsonObject &envelope)
{
    const std::optional<QString> message = jsonTextForm(envelope.value(u"resMessage"_s));
    return MeetingDetailSnapshot {std::nullopt, message.value_or(S::current().meetingDetailLoadFailed()), false};
}

QCoro::Task<AsyncResult<MeetingDetailSnapshot>> meetingDetailFetchRaw(Ref ref, QString meetingId)
{
    const QString id = meetingId.trimmed();
    // An id of blanks is stopped here; the request path would otherwise end at its prefix.
    if (id.isEmpty())
        co_return AsyncError {u"empty meeting id"_s, {}};
    // Asked before the session is looked at, so canned details also work signed out.
    if (const MeetingDetailSnapshotLoader loader = ref.read(meetingDetailSnapshotLoaderProvider)) {
        QCoro::Task<MeetingDetailSnapshot> loading = loader(id);
        co_return co_await std::move(loading);
    }
    const std::shared_ptr<AuthService> auth = ref.read(authServiceProvider);
    // Returned as a snapshot, not an AsyncError, so that a page without a detail has a text to
    // show.
    if (!auth || !auth->session())
        co_return meetingDetailErrorSnapshot(S::current().calendarSessionExpired());
    QCoro::Task<ApiHttpResult> sending = meeting_service_request::sendMeetingRequest(
        {"GET",
         MeetingService::kDetailPathPrefix + meeting_service_request::meetingPathComponent(id),
         std::nullopt,
         {}});
    const ApiHttpResult result = co_await std::move(sending);
    if (!result.isSuccess()) {
        const ApiHttpError &error = result.error();
        // A connection that failed is no answer: the holder keeps what it has.
        if (error.kind != ApiHttpErrorKind::badResponse || !error.response)
            co_return AsyncError {error.describe(), {}};
        // A 503 gets its own text whatever its body says; another refused status shows the message
        // from its envelope.
        if (error.response->statusCode == 503)
            co_return meetingDetailErrorSnapshot(S::current().meetingDetailServiceUnavailable());
        co_return meetingDetailRefusal(ApiHttpJson::asMap(*error.response));
    }
    const QJsonObject envelope = ApiHttpJson::asMap(result.value());
    // Both tests are needed: a response with status 200 can still carry a refusal in its envelope.
    if (result.value().statusCode != 200 || !ApiHttpJson::isOk(envelope))
        co_return meetingDetailRefusal(envelope);
    const QJsonValue content = envelope.value(u"resContent"_s);
    // An accepted envelope without a usable meetingId is taken as a meeting that is gone. The
    // missing mark lets this snapshot through meetingDetailFetch even when a detail is held.
    if (!content.isObject() || jsonTextOrEmpty(content.toObject().value(u"meetingId"_s)).trimmed().isEmpty())
        co_return meetingDetailErrorSnapshot(S::current().meetingDetailLoadFailed(), true);
    co_return MeetingDetailSnapshot {content.toObject(), std::nullopt, false};
}

// A transient failure (503, a refused envelope, no session) must not blank
// a detail on screen nor overwrite its disk copy: the held snapshot stands,
// so the cache sees no change. A meeting that is gone still replaces it.
QCoro::Task<AsyncResult<MeetingDetailSnapshot>> meetingDetailFetch(Ref ref, QString meetingId,
                                                                   std::optional<MeetingDetailSnapshot> held)
{
    QCoro::Task<AsyncResult<MeetingDetailSnapshot>> fetching = meetingDetailFetchRaw(ref, meetingId);
    AsyncResult<MeetingDetailSnapshot> fetched = co_await std::move(fetching);
    // An AsyncError passes through unchanged, and so does a refusal when nothing is held. With a
    // detail held, a 503 gives that detail back, while a missing meeting replaces it.
    if (fetched.isSuccess() && held && !fetched.value().rawDetail && !fetched.value().isMissing) {
        Log::info(kMeetingDetailTag,
                  u"kept the shown detail of "_s + meetingId.trimmed() + u" over: "_s
                      + fetched.value().errorMessage.value_or(QString()));
        co_return *held;
    }
    co_return fetched;
}

} // namespace

MeetingDetailNotifier::MeetingDetailNotifier(QString meetingId)
    : m_meetingId(std::move(meetingId))
{
}

QString MeetingDetailNotifier::cacheKey() const
{
    // Trimmed like the id in the request, so " 42 " and "42" share the key meeting/detail/42.
    return kCacheKeyPrefix + m_meetingId.trimmed();
}

std::optional<MeetingDetailSnapshot> MeetingDetailNotifier::decodePayload(const QJsonObject &payload) const
{
    return MeetingDetailSnapshot::fromJson(payload);
}

QJsonObject MeetingDetailNotifier::encodePayload(const MeetingDetailSnapshot &value) const
{
    return value.toJson();
}

bool MeetingDetailNotifier::dataEquals(const std::optional<MeetingDetailSnapshot> &previous,
                                       const MeetingDetailSnapshot &next) const
{
    return meetingDetailSnapshotEquals(previous, next);
}

QCoro::Task<AsyncResult<MeetingDetailSnapshot>> MeetingDetailNotifier::fetchRemote()
{
    // Read now: a disk copy shown before the fetch counts as held.
    std::optional<MeetingDetailSnapshot> held;
    // A snapshot with just an error text is not held, so a newer error text can take its place.
    if (!state().isLoading() && state().value() && state().value()->rawDetail)
        held = state().value();
    // The coroutine is a free function with its own copies of the ref, the id and the held
    // snapshot; it reads no member of this notifier after a wait.
    return meetingDetailFetch(ref(), m_meetingId, std::move(held));
}

MeetingDetailResult meetingDetailSnapshotToResult(const MeetingDetailSnapshot &snapshot)
{
    return MeetingDetailResult {snapshot.detail(), snapshot.errorMessage, snapshot.isMissing};
}

} // namespace nolk
