/*
 * Carries a stream of events over a binary messenger, with both ends on one channel name. The
 * app's listen installs a message handler and then sends "listen"; the platform's handler makes a
 * fresh sink and passes it to onListen, and what the sink sends comes back to the app's handler as
 * envelopes. Each end keeps its state in a shared object that its message handler holds weakly, so
 * a handler outliving its channel finds nothing to act on. An active flag on either side tells
 * whether the stream still runs.
 */
#include "runtime/channels/event_channel.h"

#include "runtime/channels/channels_log_tag.h"
#include "runtime/channels/method_channel.h"
#include "runtime/log/log.h"

#include <QtCore/QByteArray>
#include <QtCore/QPointer>

#include <atomic>

using namespace Qt::StringLiterals;

namespace nolk {

namespace detail {

// Shared by the copies of one sink and the stream that issued it, so clearing the flag here
// silences them together.
struct EventSinkState {
    EventSinkState(BinaryMessenger &to, const QString &name)
        : messenger(&to)
        , channel(name)
    {
    }

    void send(const QByteArray &message) const
    {
        if (BinaryMessenger *target = messenger.data())
            target->send(channel, message);
    }

    // Turns null when the messenger is destroyed, after which send does nothing.
    QPointer<BinaryMessenger> messenger;
    QString channel;
    std::atomic_bool active {true};
};

struct EventSubscription {
    EventListener listener;
    bool active = true;
};

struct EventStream {
    StreamHandler handler;
    std::shared_ptr<EventSinkState> sink;
};

} // namespace detail

namespace {

const QString kListen = u"listen"_s;
const QString kCancel = u"cancel"_s;

// Ends the stream without telling the listener; the sink's copies go quiet.
bool deactivate(detail::EventStream &stream)
{
    if (!stream.sink)
        return false;
    // The exchange tells whether this call ended the stream. After endOfStream the sink is still
    // set but already inactive, so the result is false and a following listen does not call
    // onCancel.
    const bool wasActive = stream.sink->active.exchange(false);
    stream.sink.reset();
    return wasActive;
}

QByteArray answerOf(const std::optional<MethodError> &error)
{
    if (error)
        return StandardMethodCodec::encodeErrorEnvelope(error->code, error->message, error->details);
    return StandardMethodCodec::encodeSuccessEnvelope(QVariant());
}

// Clears what a refused listen left behind, unless the channel moved on (or went) meanwhile.
QCoro::Task<MethodResult> settleListen(QCoro::Task<MethodResult> call,
                                       std::weak_ptr<detail::EventSubscription> weakSubscription,
                                       BinaryMessenger *messenger, QString name)
{
    MethodResult result = co_await std::move(call);
    if (result.isSuccess())
        co_return result;
    // A later listen or cancel has already released this subscription or marked it inactive, and
    // the handler now on the name may belong to that later listen, so it is left alone.
    if (const std::shared_ptr<detail::EventSubscription> subscription = weakSubscription.lock();
        subscription && subscription->active) {
        subscription->active = false;
        messenger->setMessageHandler(name, {});
    }
    co_return result;
}

} // namespace

EventSink::EventSink(std::shared_ptr<detail::EventSinkState> state)
    : m_state(std::move(state))
{
}

void EventSink::success(const QVariant &event) const
{
    if (isActive())
        m_state->send(StandardMethodCodec::encodeSuccessEnvelope(event));
}

void EventSink::error(const QString &code, const QString &message, const QVariant &details) const
{
    if (isActive())
        m_state->send(StandardMethodCodec::encodeErrorEnvelope(code, message, details));
}

void EventSink::endOfStream() const
{
    // Only the caller that flips the flag sends the empty message, so a second call, or one after
    // a cancel, sends nothing.
    if (m_state && m_state->active.exchange(false))
        m_state->send(QByteArray());
}

bool EventSink::isActive() const
{
    return m_state && m_state->active.load();
}

EventChannel::EventChannel(QString name, BinaryMessenger &messenger)
    : m_name(std::move(name))
    , m_messenger(messenger)
{
}

EventChannel::~EventChannel()
{
    if (isListening()) {
        // Nobody is left to hear the answer.
        m_messenger.send(m_name, StandardMethodCodec::encodeMethodCall(MethodCall {kCancel, QVariant()}));
        dropSubscription();
    }
    // The message handler stays set on the messenger; once m_stream is gone its weak pointer
    // yields nothing and it answers with the empty message.
    if (m_stream)
        deactivate(*m_stream);
}

void EventChannel::setStreamHandler(StreamHandler handler)
{
    // The replaced handler's sink goes quiet, but its onCancel is not called.
    if (m_stream)
        deactivate(*m_stream);
    if (!handler.onListen) {
        m_stream.reset();
        m_messenger.setMessageHandler(m_name, {});
        return;
    }
    m_stream = std::make_shared<detail::EventStream>(detail::EventStream {std::move(handler), {}});
    std::weak_ptr<detail::EventStream> weakStream = m_stream;
    BinaryMessenger *messenger = &m_messenger;
    m_messenger.setMessageHandler(
        m_name, [weakStream, messenger, name = m_name](const QByteArray &message, BinaryMessenger::Reply reply) {
            const std::shared_ptr<detail::EventStream> stream = weakStream.lock();
            if (!stream) {
                reply(QByteArray());
                return;
            }
            const std::optional<MethodCall> call = StandardMethodCodec::decodeMethodCall(message);
            if (!call) {
                Log::warning(kChannelsLogTag,
                             u"undecodable stream request on %1 (%2 bytes)"_s.arg(name).arg(message.size()));
                reply(StandardMethodCodec::encodeErrorEnvelope(u"decode_error"_s,
                                                               u"The stream request could not be decoded"_s));
                return;
            }
            if (call->method == kListen) {
                // A second listen restarts the stream, as a cancel and a listen would.
                if (deactivate(*stream) && stream->handler.onCancel)
                    stream->handler.onCancel(QVariant());
                auto sink = std::make_shared<detail::EventSinkState>(*messenger, name);
                // Stored before onListen runs, so the sink is already live and the handler may
                // send events from inside that call.
                stream->sink = sink;
                const std::optional<MethodError> refusal = stream->handler.onListen(call->arguments, EventSink(sink));
                // The stream may have been given another sink while onListen ran; a refusal ends
                // only the one it was given.
                if (refusal && stream->sink == sink)
                    deactivate(*stream);
                reply(answerOf(refusal));
                return;
            }
            if (call->method == kCancel) {
                // Also taken when the platform ended the stream itself: endOfStream cleared the
                // flag, so a late cancel gets this error.
                if (!deactivate(*stream)) {
                    reply(StandardMethodCodec::encodeErrorEnvelope(u"no_active_stream"_s,
                                                                   u"No active stream to cancel"_s));
                    return;
                }
                // The sink is already inactive here, so events sent from inside onCancel are
                // dropped.
                const std::optional<MethodError> refusal
                    = stream->handler.onCancel ? stream->handler.onCancel(call->arguments) : std::nullopt;
                reply(answerOf(refusal));
                return;
            }
            reply(QByteArray());
        });
}

QCoro::Task<MethodResult> EventChannel::listen(QVariant arguments, EventListener listener)
{
    dropSubscription();
    m_subscription = std::make_shared<detail::EventSubscription>(detail::EventSubscription {std::move(listener)});
    std::weak_ptr<detail::EventSubscription> weakSubscription = m_subscription;
    BinaryMessenger *messenger = &m_messenger;
    m_messenger.setMessageHandler(
        m_name, [weakSubscription, messenger, name = m_name](const QByteArray &message, BinaryMessenger::Reply reply) {
            // Events carry no answer, so the sender gets an empty reply at once, whatever the
            // listener does afterwards.
            reply(QByteArray());
            // Held for the call: a listener may drop its channel from inside a callback.
            const std::shared_ptr<detail::EventSubscription> subscription = weakSubscription.lock();
            if (!subscription || !subscription->active)
                return;
            const MethodResult event = StandardMethodCodec::decodeEnvelope(message);
            const EventListener &receiver = subscription->listener;
            if (event.isSuccess()) {
                if (receiver.onEvent)
                    receiver.onEvent(event.value());
            } else if (event.isError()) {
                if (event.error().code == u"decode_error"_s)
                    Log::warning(kChannelsLogTag,
                                 u"undecodable event on %1 (%2 bytes)"_s.arg(name).arg(message.size()));
                if (receiver.onError)
                    receiver.onError(event.error());
            } else {
                // Marked ended and cleared before onEnd runs, so a listen started from inside
                // onEnd installs its handler after this clearing and keeps it.
                subscription->active = false;
                messenger->setMessageHandler(name, {});
                if (receiver.onEnd)
                    receiver.onEnd();
            }
        });
    // Sent only once the handler above is in place, so events that overtake the answer are not
    // lost. The temporary channel may go at once, as the call holds its own copies.
    return settleListen(MethodChannel(m_name, m_messenger).invokeMethod(kListen, std::move(arguments)),
                        weakSubscription, &m_messenger, m_name);
}

QCoro::Task<MethodResult> EventChannel::cancel(QVariant arguments)
{
    dropSubscription();
    return MethodChannel(m_name, m_messenger).invokeMethod(kCancel, std::move(arguments));
}

bool EventChannel::isListening() const
{
    return m_subscription && m_subscription->active;
}

void EventChannel::dropSubscription()
{
    if (!m_subscription)
        return;
    // A subscription that has ended or been refused already cleared its handler; clearing again
    // could remove one set on the name since.
    if (m_subscription->active)
        m_messenger.setMessageHandler(m_name, {});
    // A running callback may still hold the subscription, so the flag has to say it is over even
    // though the object lives on.
    m_subscription->active = false;
    m_subscription.reset();
}

} // namespace nolk
