#pragma once

#include "runtime/channels/binary_messenger.h"
#include "runtime/channels/cbor_codec.h"

#include <QtCore/QString>
#include <QtCore/QVariant>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace nolk {

namespace detail {
struct EventSinkState;
struct EventSubscription;
struct EventStream;
} // namespace detail

// Where the platform side puts the events of one listen. Copies share the
// stream; once the listener cancels (or the stream ends) every call is a
// no-op. Safe to use from any thread: events are passed to the messenger's.
class EventSink final {
public:
    // A sink that belongs to no stream.
    EventSink() = default;

    void success(const QVariant &event) const;
    void error(const QString &code, const QString &message, const QVariant &details = {}) const;
    void endOfStream() const;
    bool isActive() const;

private:
    friend class EventChannel;
    explicit EventSink(std::shared_ptr<detail::EventSinkState> state);

    std::shared_ptr<detail::EventSinkState> m_state;
};

// The platform side of a stream. Either may refuse with an error, which the
// listener receives as the answer to its listen or cancel.
struct StreamHandler {
    std::function<std::optional<MethodError>(const QVariant &arguments, EventSink sink)> onListen;
    std::function<std::optional<MethodError>(const QVariant &arguments)> onCancel;
};

// The app side's view of a stream: its events, error events (the stream goes
// on after them) and its end.
struct EventListener {
    std::function<void(const QVariant &event)> onEvent;
    std::function<void(const MethodError &error)> onError;
    std::function<void()> onEnd;
};

// A stream of events from the platform end to the app end. The listener
// starts and stops it with "listen" and "cancel" method calls on the same
// channel name; events come back as success or error envelopes, and the
// empty message ends the stream.
class EventChannel final {
public:
    explicit EventChannel(QString name, BinaryMessenger &messenger = BinaryMessenger::app());
    // An app side still listening cancels; a platform side stops its sink.
    ~EventChannel();

    EventChannel(const EventChannel &) = delete;
    EventChannel &operator=(const EventChannel &) = delete;

    const QString &name() const { return m_name; }

    // Platform side. A handler without onListen clears the channel.
    void setStreamHandler(StreamHandler handler);

    // App side. Events may arrive before the platform's answer to the listen;
    // a listen that fails or is not implemented leaves nothing listening.
    // A new listen replaces the previous listener.
    [[nodiscard]] QCoro::Task<MethodResult> listen(QVariant arguments, EventListener listener);
    // Stops delivery at once, then tells the platform side.
    [[nodiscard]] QCoro::Task<MethodResult> cancel(QVariant arguments = {});
    bool isListening() const;

private:
    void dropSubscription();

    QString m_name;
    BinaryMessenger &m_messenger;
    std::shared_ptr<detail::EventSubscription> m_subscription;
    std::shared_ptr<detail::EventStream> m_stream;
};

} // namespace nolk
