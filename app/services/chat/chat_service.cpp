/*
 * Turns calls to the agent service's chat endpoints into reply streams. A public call such as
 * sendMessage() only packs its arguments into a closure; once the stream is listened to,
 * runStream() checks the sign-in, lets the closure build the body and hands over to
 * runStreamRequest(), which posts it, reads the SSE frames and passes those with data through
 * _parseEvent() to the listener. Two cancellations meet here: the stream's own, which silences the
 * listener, and the service's live token, which stops the request but still lets the stream report
 * "Cancelled". The stop call runs apart from all this and answers with a plain JSON envelope.
 */
#include "app/services/chat/chat_service.h"

#include "app/common/text/json_text_form.h"
#include "app/common/text/ordered_json.h"
#include "app/network/chain/timezone_service.h"
#include "app/network/http/api_http_json.h"
#include "app/network/http/api_http_manager.h"
#include "app/network/streams/sse_frame_parser.h"
#include "app/services/auth/auth_service.h"
#include "app/services/location/user_location_service.h"
#include "runtime/async/spawn.h"
#include "runtime/clock/clock.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QJsonDocument>

#include <variant>

using namespace Qt::StringLiterals;

namespace nolk {

inline namespace chat_service_internal {

constexpr QStringView kChatServiceTag = u"ChatService";

const QString &chatNotLoggedIn()
{
    // Allocated once and left undestroyed, so the returned reference stays valid even for code
    // that runs during static destruction.
    static const QString *const text = new QString(u"Not logged in"_s);
    return *text;
}

const QString &chatCancelled()
{
    static const QString *const text = new QString(u"Cancelled"_s);
    return *text;
}

ChatStreamEvent chatCancelledEvent()
{
    return ChatStreamEvent::failure(chatCancelled(), ChatStreamFailureKind::cancelled);
}

ChatStreamEvent chatParseError(const QString &why, const QString &data)
{
    return ChatStreamEvent::failure(u"Parse error: "_s + why + u" — data: "_s + data, ChatStreamFailureKind::parse);
}

// Reads the payload of an "error" frame leniently: data that is not a JSON object becomes the
// failure text as it stands, so a plain sentence from the server still reaches the listener.
ChatStreamEvent chatServerErrorFrame(const QString &data)
{
    QJsonParseError error {};
    const QJsonDocument document = QJsonDocument::fromJson(data.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return ChatStreamEvent::failure(data, ChatStreamFailureKind::server);
    const QJsonObject payload = document.object();
    // The raw data stays the text when the object has none of the keys below. Null counts as
    // absent: {"error": null, "message": "busy"} moves on to "message".
    QString text = data;
    for (const QString &key : {u"error"_s, u"resMessage"_s, u"message"_s}) {
        const QJsonValue value = payload.value(key);
        if (!value.isUndefined() && !value.isNull()) {
            // A present value wins even when it is empty.
            text = jsonTextOrEmpty(value).trimmed();
            break;
        }
    }
    ChatStreamEvent event = ChatStreamEvent::failure(text, ChatStreamFailureKind::server);
    event.messageId = chatTrimmedText(payload.value(u"messageId"_s));
    event.userMessageId = chatTrimmedText(payload.value(u"userMessageId"_s));
    return event;
}

// Reads a JSON frame strictly. An absent or null field leaves the event's default, but a field of
// the wrong type turns the whole frame into a parse error, and items already collected go with it;
// the listener gets no half-read event.
ChatStreamEvent chatPayloadFrame(const QString &name, const QString &data)
{
    QJsonParseError error {};
    const QJsonDocument document = QJsonDocument::fromJson(data.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError)
        return chatParseError(error.errorString(), data);
    if (!document.isObject())
        return chatParseError(u"the payload is not an object"_s, data);
    const QJsonObject payload = document.object();
    // Checked before the content: a non-blank "error" makes a failure of a frame with any name,
    // and its "data" is not looked at. The ids are still taken over, so that the failure can be
    // tied to its messages.
    if (const QString failure = jsonTextOrEmpty(payload.value(u"error"_s)).trimmed(); !failure.isEmpty()) {
        ChatStreamEvent event = ChatStreamEvent::failure(failure, ChatStreamFailureKind::server);
        event.conversationId = jsonTextForm(payload.value(u"conversationId"_s));
        event.messageId = jsonTextForm(payload.value(u"messageId"_s));
        event.userMessageId = jsonTextForm(payload.value(u"userMessageId"_s));
        return event;
    }
    ChatStreamEvent event;
    event.event = name;
    event.text = data;
    const QJsonValue items = payload.value(u"data"_s);
    if (items.isArray()) {
        for (const QJsonValue &element : items.toArray()) {
            if (!element.isObject())
                return chatParseError(u"an item of \"data\" is not an object"_s, data);
            Result<ChatContentItem, QString> item = ChatContentItem::fromJson(element.toObject());
            if (!item.isSuccess())
                return chatParseError(item.error(), data);
            event.items.append(std::move(item).value());
        }
    } else if (!items.isUndefined() && !items.isNull()) {
        return chatParseError(u"\"data\" is not a list"_s, data);
    }
    const QJsonValue timestamp = payload.value(u"timestamp"_s);
    // toInteger() gives 0 for a number with a fraction, so 1.5 is compared with 0 and falls
    // through to the error below, while 5.0 equals 5 and is taken.
    if (timestamp.isDouble() && timestamp.toDouble() == double(timestamp.toInteger()))
        event.timestamp = timestamp.toInteger();
    else if (!timestamp.isUndefined() && !timestamp.isNull())
        return chatParseError(u"\"timestamp\" is not an integer"_s, data);
    const QJsonValue finished = payload.value(u"finished"_s);
    if (finished.isBool())
        event.finished = finished.toBool();
    else if (!finished.isUndefined() && !finished.isNull())
        return chatParseError(u"\"finished\" is not a boolean"_s, data);
    // Pairs each JSON key with the event member it fills, so that one loop applies the same type
    // check to them; a further text field needs only a line here.
    const std::pair<QString, std::optional<QString> ChatStreamEvent::*> texts[] = {
        {u"conversationId"_s, &ChatStreamEvent::conversationId},
        {u"messageId"_s, &ChatStreamEvent::messageId},
        {u"userMessageId"_s, &ChatStreamEvent::userMessageId},
        {u"projectId"_s, &ChatStreamEvent::projectId},
        {u"avatarId"_s, &ChatStreamEvent::avatarId},
        {u"conversationMode"_s, &ChatStreamEvent::conversationMode},
        {u"researchConversationId"_s, &ChatStreamEvent::researchConversationId},
    };
    for (const auto &[key, field] : texts) {
        Result<std::optional<QString>, QString> value = chatOptionalTextField(payload, key);
        if (!value.isSuccess())
            return chatParseError(value.error(), data);
        event.*field = std::move(value).value();
    }
    return event;
}

// The error event a failed stream ends with.
ChatStreamEvent chatStreamFailure(const ApiHttpStreamError &error, ApiHttpCancelToken &token)
{
    // An idle timeout comes from the guard on the reading side, so the token is cancelled here for
    // the request behind it. A token that is already cancelled keeps its first reason, such as
    // "superseded".
    if (const auto *idle = std::get_if<SseIdleTimeoutException>(&error)) {
        if (!token.isCancelled())
            token.cancel(u"stream idle"_s);
        return ChatStreamEvent::failure(u"Stream idle: "_s + idle->message, ChatStreamFailureKind::transport);
    }
    // std::get throws if the variant holds something else, so a new alternative in
    // ApiHttpStreamError needs its own branch above this line.
    const ApiHttpError &http = std::get<ApiHttpError>(error);
    if (http.kind == ApiHttpErrorKind::cancel)
        return chatCancelledEvent();
    return ChatStreamEvent::failure(u"Network error: "_s + http.describe(), ChatStreamFailureKind::transport);
}

// Gives a refusal the same form as a failed stop call, so the caller has one envelope to read. The
// text is taken by value because it has to live in the coroutine's frame.
QCoro::Task<QJsonObject> chatStopRefused(QString why)
{
    co_return QJsonObject {{u"resCode"_s, u"ERROR"_s}, {u"resMessage"_s, why}};
}

// Takes its arguments by value and uses no ChatService, so the call can finish after the service
// that asked for it has been deleted.
QCoro::Task<QJsonObject> chatPostStop(QString conversationId, QString messageId)
{
    const QJsonObject body {{u"conversationId"_s, conversationId}, {u"messageId"_s, messageId}};
    // Operands of a co_await are built apart: GCC 12 destroys temporaries in them twice.
    QCoro::Task<ApiHttpResult> posting
        = ApiHttpJson::post(ChatService::kStopPath.toString(), ApiHttpJsonPostArgs {.data = QJsonValue(body)});
    const ApiHttpResult result = co_await std::move(posting);
    if (!result.isSuccess())
        co_return QJsonObject {{u"resCode"_s, u"ERROR"_s}, {u"resMessage"_s, result.error().describe()}};
    co_return ApiHttpJson::asMap(result.value());
}

} // namespace chat_service_internal

// The constructor is private, which rules out std::make_shared; going through here also makes sure
// that a shared_ptr owns the stream, without which shared_from_this() in listen() would throw.
std::shared_ptr<ChatEventStream> ChatEventStream::create(Producer producer)
{
    return std::shared_ptr<ChatEventStream>(new ChatEventStream(std::move(producer)));
}

bool ChatEventStream::listen(ChatStreamListener listener)
{
    // The flag is not reset by cancel() or end(), so a stream cannot be run a second time; a
    // repeat needs a new stream from the service.
    if (m_listened)
        return false;
    m_listened = true;
    m_listener = std::move(listener);
    // The work starts on the next turn of the loop, so that no event reaches
    // the listener before listen() has returned; it keeps the stream alive until it ends.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [stream = shared_from_this()] {
            // A cancel() between listen() and this turn of the loop means that the producer is not
            // called and no request goes out.
            if (!stream->isCancelled())
                spawn(kChatServiceTag, u"reply stream"_s, stream->m_producer(stream));
        },
        Qt::QueuedConnection);
    return true;
}

void ChatEventStream::cancel()
{
    if (m_cancelled)
        return;
    // Set before the callback below runs, so that a cancel() called from within it returns at
    // once. While an event is being delivered the listener stays in place: clearing it would
    // destroy the function that is running, and deliver() does it afterwards.
    m_cancelled = true;
    // The listener may hold the stream: letting go of it breaks the cycle.
    if (!m_delivering)
        m_listener = {};
    // Taken out of the member before the call, so it runs at most once and what it captured is
    // released.
    if (const std::function<void()> onCancel = std::exchange(m_onCancel, {}))
        onCancel();
}

void ChatEventStream::deliver(const ChatStreamEvent &event)
{
    if (m_cancelled || m_done || !m_listener.onEvent)
        return;
    // Tells a cancel() made from inside onEvent to leave the listener alone until the call has
    // returned.
    m_delivering = true;
    m_listener.onEvent(event);
    m_delivering = false;
    // Catches up on the release that cancel() put off during the call.
    if (m_cancelled)
        m_listener = {};
}

// If the listener cancels the stream while it handles this last event, end() does nothing and
// onDone is not called.
void ChatEventStream::endWith(const ChatStreamEvent &event)
{
    deliver(event);
    end();
}

void ChatEventStream::end()
{
    if (m_cancelled || m_done)
        return;
    // Marked done, and the listener moved to a local, before onDone runs: the callback may cancel
    // the stream or drop its hold on it without destroying the function being executed. Clearing
    // m_onCancel leaves a later cancel() nothing to stop.
    m_done = true;
    m_onCancel = {};
    const ChatStreamListener listener = std::exchange(m_listener, {});
    if (listener.onDone)
        listener.onDone();
}

ChatService::ChatService(std::shared_ptr<AuthService> authService, SseIdleWatchdog::Probe idleProbe, QObject *parent)
    : QObject(parent)
    , m_authService(std::move(authService))
    , m_idleProbe(std::move(idleProbe))
{
}

// The running coroutine holds its own stream, token and probe, not this object, so deletion only
// cancels the live request; its stream can still deliver "Cancelled" and its end.
ChatService::~ChatService()
{
    dispose();
}

// A missing auth service counts as signed out.
bool ChatService::signedIn() const
{
    return m_authService && m_authService->session().has_value();
}

// The place keys are present even when no location is cached, with empty texts, whereas
// "user_nickname" is left out when there is none. The time is sent as the decimal text of the
// clock's milliseconds, not as a number.
OrderedJsonObject ChatService::orderedInputs() const
{
    // m_authService is used without a null check: the closures that call this run from
    // runStream(), after refusalOf() has found a signed-in service.
    const std::optional<UserSession> &session = m_authService->session();
    const std::optional<UserLocation> place = UserLocationService::instance().cachedLocation();
    OrderedJsonObject inputs;
    inputs.insert(u"user_id"_s, session ? session->userId : QString())
        .insert(u"user_now_date"_s, QString::number(Clock::current().nowMs()))
        .insert(u"user_timezone"_s, TimezoneService::current())
        .insert(u"user_province"_s, place ? place->province : QString())
        .insert(u"user_city"_s, place ? place->city : QString())
        .insert(u"user_district"_s, place ? place->district : QString())
        .insert(u"user_longitude"_s, place ? place->longitude : QString())
        .insert(u"user_latitude"_s, place ? place->latitude : QString());
    if (session && session->userNickname && !session->userNickname->isEmpty())
        inputs.insert(u"user_nickname"_s, *session->userNickname);
    return inputs;
}

// The token of a finished request stays in m_liveToken, so the one cancelled here may have nothing
// left to stop.
std::shared_ptr<ApiHttpCancelToken> ChatService::replaceLiveToken()
{
    if (m_liveToken)
        m_liveToken->cancel(u"superseded"_s);
    m_liveToken = ApiHttpCancelToken::create();
    return m_liveToken;
}

// Works through the token, not the stream, so the listener still hears "Cancelled" and the end. A
// stream that has not yet reached replaceLiveToken(), for instance one waiting for the location,
// has no token here; its own cancel() is what stops it.
void ChatService::cancel()
{
    if (m_liveToken)
        m_liveToken->cancel(u"cancelled"_s);
}

void ChatService::dispose()
{
    if (m_liveToken)
        m_liveToken->cancel(u"dispose"_s);
}

std::shared_ptr<ChatEventStream> ChatService::streamOf(Prepare prepare, bool prefetchLocation)
{
    // A stream may be listened to long after it was made, so it holds the service weakly; if the
    // service is gone by then, runStream() ends the stream with "Cancelled".
    const QPointer<ChatService> service(this);
    return ChatEventStream::create(
        [service, prepare = std::move(prepare), prefetchLocation](std::shared_ptr<ChatEventStream> stream) {
            return runStream(service, std::move(stream), prepare, prefetchLocation);
        });
}

// The null check has to come first, as signedIn() is called on the object. A vanished service is
// reported as a cancellation, a missing session as a transport failure.
std::optional<ChatStreamEvent> ChatService::refusalOf(const QPointer<ChatService> &service)
{
    if (!service)
        return chatCancelledEvent();
    if (!service->signedIn())
        return ChatStreamEvent::failure(chatNotLoggedIn(), ChatStreamFailureKind::transport);
    return std::nullopt;
}

QCoro::Task<> ChatService::runStream(QPointer<ChatService> service, std::shared_ptr<ChatEventStream> stream,
                                     Prepare prepare, bool prefetchLocation)
{
    if (const std::optional<ChatStreamEvent> refused = refusalOf(service)) {
        stream->endWith(*refused);
        co_return;
    }
    if (prefetchLocation) {
        // The request goes out with whatever place is known once the look-up ends.
        UserLocationService &locations = UserLocationService::instance();
        // A cached place with coordinates is enough and spares the wait; otherwise the look-up is
        // awaited and its result ignored, since orderedInputs() reads the cache again.
        const std::optional<UserLocation> cached = locations.loadCached();
        if (!cached || !cached->hasCoordinates()) {
            QCoro::Task<std::optional<UserLocation>> ensuring = locations.ensureUserLocation();
            co_await std::move(ensuring);
        }
        // Anything may have changed during the wait. A cancelled stream stops silently; a service
        // that is gone or signed out in the meantime is refused as at the start.
        if (stream->isCancelled())
            co_return;
        if (const std::optional<ChatStreamEvent> refused = refusalOf(service)) {
            stream->endWith(*refused);
            co_return;
        }
    }
    // No co_await lies between the last refusalOf() and this line, so the pointer still holds and
    // the body carries the session just checked. Keep it that way when adding steps.
    const StreamRequest request = prepare(*service);
    // The live request is superseded only now, so a stream refused above leaves the previous one
    // running.
    const std::shared_ptr<ApiHttpCancelToken> token = service->replaceLiveToken();
    QCoro::Task<> running = runStreamRequest(stream, request.path, request.body, token, service->m_idleProbe);
    co_await std::move(running);
}

// Static, with everything passed by value, so that it depends on no ChatService while it is
// suspended. Each way out either finds the stream cancelled and stays silent, or ends it.
QCoro::Task<> ChatService::runStreamRequest(std::shared_ptr<ChatEventStream> stream, QString path, QByteArray body,
                                            std::shared_ptr<ApiHttpCancelToken> token, SseIdleWatchdog::Probe idleProbe)
{
    ApiHttpOptions options;
    options.headers
        = ApiHttpHeaders {{u"accept"_s, u"text/event-stream"_s}, {u"Content-Type"_s, u"application/json"_s}};
    options.responseType = ApiHttpResponseType::stream;
    options.receiveTimeout = kStreamReceiveTimeout;
    QCoro::Task<ApiHttpResult> posting = ApiHttpManager::instance().post(
        std::move(path),
        ApiHttpPostArgs {.data = std::move(body), .options = std::move(options), .cancelToken = token});
    const ApiHttpResult result = co_await std::move(posting);
    // The cancel callback is not set until further down, so a stream cancelled during the post has
    // not closed the body; that is done here.
    if (stream->isCancelled()) {
        if (result.isSuccess() && result.value().stream)
            result.value().stream->cancel();
        co_return;
    }
    if (!result.isSuccess()) {
        const ApiHttpError &error = result.error();
        // An answer with an error status is reported by its number, such as "HTTP 503". Other
        // errors go through chatStreamFailure(), which turns a cancelled request into "Cancelled".
        if (error.kind == ApiHttpErrorKind::badResponse && error.response) {
            stream->deliver(ChatStreamEvent::failure(u"HTTP "_s + QString::number(error.response->statusCode),
                                                     ChatStreamFailureKind::transport));
        } else {
            stream->deliver(chatStreamFailure(error, *token));
        }
        stream->end();
        co_return;
    }
    const ApiHttpResponse &response = result.value();
    // Only a 200 with a body stream can be read on. A 204 ends as "HTTP 204", and a 200 without a
    // stream as "HTTP 200"; an open body is closed first.
    if (response.statusCode != 200 || !response.stream) {
        if (response.stream)
            response.stream->cancel();
        stream->endWith(ChatStreamEvent::failure(u"HTTP "_s + QString::number(response.statusCode),
                                                 ChatStreamFailureKind::transport));
        co_return;
    }
    // The idle guard wraps the bytes before they are parsed; an idle timeout is one of the errors
    // that frames->error() can hold in the loop below.
    const std::shared_ptr<SseFrameStream> frames
        = SseFrameParser::parseByteStream(SseIdleWatchdog::guard(response.stream, std::move(idleProbe)));
    // A weak hold: a cancelled stream cancels the frames, which keep nothing of it.
    const std::weak_ptr<SseFrameStream> weakFrames = frames;
    stream->setOnCancel([weakFrames] {
        if (const std::shared_ptr<SseFrameStream> live = weakFrames.lock())
            live->cancel();
    });
    while (true) {
        QCoro::Task<std::optional<SseFrame>> reading = SseFrameStream::next(frames);
        const std::optional<SseFrame> frame = co_await std::move(reading);
        if (stream->isCancelled())
            co_return;
        // Tested before the frame, so that a frame arriving along with a cancellation is dropped,
        // and the end it causes reads "Cancelled" and not "Stream closed before finish".
        if (token->isCancelled()) {
            frames->cancel();
            stream->endWith(chatCancelledEvent());
            co_return;
        }
        // The frames ended before an event with `finished` set. Even without a read error this is
        // a failure, because only that flag marks a reply as complete.
        if (!frame) {
            const std::optional<ApiHttpStreamError> &error = frames->error();
            stream->endWith(
                error ? chatStreamFailure(*error, *token)
                      : ChatStreamEvent::failure(u"Stream closed before finish"_s, ChatStreamFailureKind::transport));
            co_return;
        }
        const QString data = frame->value(u"data"_s);
        if (data.isEmpty())
            continue; // keep-alive frames
        // A frame without an "event" field is a "message", the default name in SSE.
        const QString name = frame->contains(u"event"_s) ? frame->value(u"event"_s).trimmed() : u"message"_s;
        const ChatStreamEvent event = _parseEvent(name, data);
        stream->deliver(event);
        // The listener may have cancelled from inside deliver(); the cancel callback has then
        // already cancelled the frames.
        if (stream->isCancelled())
            co_return;
        // The flag decides, not the event's name or kind. The frames are cancelled at once, so
        // whatever the server sends after this is not read.
        if (event.finished) {
            frames->cancel();
            stream->end();
            co_return;
        }
    }
}

// The name is looked at before the data: for the names handled first the data is passed on as
// plain text and never parsed, so a bare word there is no parse error. Names not listed here are
// expected to carry a JSON object.
ChatStreamEvent ChatService::_parseEvent(const QString &name, const QString &data)
{
    if (name == u"ping" || name == u"agentType" || name == u"loading") {
        ChatStreamEvent event;
        event.event = name;
        event.text = data;
        return event;
    }
    if (name == u"progress") {
        ChatStreamEvent event;
        event.event = name;
        event.text = data;
        // Wrapped as an item so that ChatStreamManager::mergeContentItem() can take it like any
        // other; there it becomes the loading text, not a block.
        event.items.append(ChatContentItem {.type = u"text"_s, .subType = u"progress"_s, .text = data});
        return event;
    }
    if (name == u"error")
        return chatServerErrorFrame(data);
    return chatPayloadFrame(name, data);
}

std::shared_ptr<ChatEventStream> ChatService::sendMessage(std::optional<QJsonArray> contents, QString conversationId,
                                                          QString mode, QString model, QString text,
                                                          QString knowledgeChannel,
                                                          std::optional<QString> originalMessageId)
{
    // The typed text goes first and the attachments follow in the caller's order: "hi" with one
    // image gives two items, the text and then the image. An empty text adds no item.
    QJsonArray items;
    if (!text.isEmpty())
        items.append(QJsonObject {{u"type"_s, u"text"_s}, {u"text"_s, text}, {u"url"_s, QString()}});
    for (const QJsonValue &attachment : contents.value_or(QJsonArray()))
        items.append(attachment);
    // The arguments are captured by value because the body is built later, after listening and the
    // location look-up. Of the three request streams only this one waits for the location.
    return streamOf(
        [items, conversationId, mode, model, knowledgeChannel, originalMessageId](const ChatService &service) {
            OrderedJsonObject body;
            body.insert(u"responseMode"_s, u"streaming"_s)
                .insert(u"conversationId"_s, conversationId)
                .insert(u"contents"_s, items)
                .insert(u"inputs"_s, service.orderedInputs())
                .insert(u"mode"_s, mode)
                .insert(u"knowledgeChannel"_s, knowledgeChannel)
                .insert(u"model"_s, model);
            if (originalMessageId && !originalMessageId->isEmpty())
                body.insert(u"originalMessageId"_s, *originalMessageId);
            return StreamRequest {kChatPath.toString(), body.toJson()};
        },
        true);
}

// Does not wait for a location: the inputs carry the cached place, or empty texts. The knowledge
// channel is fixed to "auto" here.
std::shared_ptr<ChatEventStream> ChatService::rechat(QString conversationId, QString messageId, QString mode,
                                                     QString model)
{
    return streamOf(
        [conversationId, messageId, mode, model](const ChatService &service) {
            OrderedJsonObject body;
            body.insert(u"conversationId"_s, conversationId)
                .insert(u"messageId"_s, messageId)
                .insert(u"mode"_s, mode)
                .insert(u"knowledgeChannel"_s, u"auto"_s)
                .insert(u"model"_s, model)
                .insert(u"inputs"_s, service.orderedInputs());
            return StreamRequest {kRechatPath.toString(), body.toJson()};
        },
        false);
}

// The user message's id is the whole body, so the closure needs nothing from the service; the
// sign-in check in runStream() still applies.
std::shared_ptr<ChatEventStream> ChatService::recover(QString userMessageId)
{
    return streamOf(
        [userMessageId](const ChatService &) {
            OrderedJsonObject body;
            body.insert(u"userMessageId"_s, userMessageId);
            return StreamRequest {kRecoverPath.toString(), body.toJson()};
        },
        false);
}

// Not a coroutine itself: it checks the session at once and passes on a task that keeps no pointer
// to this object.
QCoro::Task<QJsonObject> ChatService::stopGeneration(QString conversationId, QString messageId)
{
    if (!signedIn())
        return chatStopRefused(chatNotLoggedIn());
    return chatPostStop(std::move(conversationId), std::move(messageId));
}

} // namespace nolk
