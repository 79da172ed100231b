#pragma once

#include "app/common/text/ordered_json.h"
#include "app/models/chat/chat_stream_event.h"
#include "app/network/streams/sse_idle_watchdog.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonObject>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace nolk {

class ApiHttpCancelToken;
class AuthService;

// What a reply stream calls: each event in order, then its end once.
struct ChatStreamListener {
    std::function<void(const ChatStreamEvent &event)> onEvent;
    std::function<void()> onDone;
};

// The events of one reply. Nothing happens until it is listened to, it takes
// one listener, and it never fails: every problem arrives as an "error" event.
class ChatEventStream final : public std::enable_shared_from_this<ChatEventStream> {
public:
    using Producer = std::function<QCoro::Task<>(std::shared_ptr<ChatEventStream> stream)>;

    static std::shared_ptr<ChatEventStream> create(Producer producer);

    // Starts the work; false, and nothing happens, for a second listener.
    bool listen(ChatStreamListener listener);
    // No event and no end are delivered from now on; the frames and the body
    // being read are cancelled.
    void cancel();
    bool isCancelled() const { return m_cancelled; }
    bool isDone() const { return m_done; }

    // For the producer: delivers an event (nothing once cancelled or done).
    void deliver(const ChatStreamEvent &event);
    // For the producer: delivers the end once.
    void end();
    // For the producer: a last event, then the end.
    void endWith(const ChatStreamEvent &event);
    // For the producer: what cancel() stops besides the delivery.
    void setOnCancel(std::function<void()> onCancel) { m_onCancel = std::move(onCancel); }

private:
    explicit ChatEventStream(Producer producer)
        : m_producer(std::move(producer))
    {
    }

    Producer m_producer;
    ChatStreamListener m_listener;
    std::function<void()> m_onCancel;
    bool m_listened = false;
    bool m_delivering = false;
    bool m_cancelled = false;
    bool m_done = false;
};

// The client of the agent service's chat endpoints for one chat page. At most
// one streaming request is live: a new one cancels the previous one
// ("superseded"), whose stream then ends with a "Cancelled" event.
class ChatService final : public QObject {
    Q_OBJECT
public:
    static constexpr QStringView kChatPath = u"/pellax-sysagent/v0/conversation/chat";
    static constexpr QStringView kRechatPath = u"/pellax-sysagent/v0/conversation/rechat";
    static constexpr QStringView kRecoverPath = u"/pellax-sysagent/v0/conversation/chat/recover";
    static constexpr QStringView kStopPath = u"/pellax-sysagent/v0/conversation/chat/stop";
    static constexpr std::chrono::milliseconds kStreamReceiveTimeout {30000};

    // Without a probe the idle guard checks the network's reachability.
    explicit ChatService(std::shared_ptr<AuthService> authService, SseIdleWatchdog::Probe idleProbe = {},
                         QObject *parent = nullptr);
    ~ChatService() override;

    // `contents`: the caller's attachment items (none for none); an empty
    // conversation id starts a new conversation.
    std::shared_ptr<ChatEventStream> sendMessage(std::optional<QJsonArray> contents, QString conversationId,
                                                 QString mode, QString model, QString text,
                                                 QString knowledgeChannel = QStringLiteral("auto"),
                                                 std::optional<QString> originalMessageId = std::nullopt);
    // A new answer to the user message whose reply has the server id `messageId`.
    std::shared_ptr<ChatEventStream> rechat(QString conversationId, QString messageId, QString mode, QString model);
    // Resumes the interrupted reply to `userMessageId`.
    std::shared_ptr<ChatEventStream> recover(QString userMessageId);
    // The stop call's envelope; {"resCode": "ERROR", "resMessage": why} when it
    // could not be made. It leaves the live stream alone.
    [[nodiscard]] QCoro::Task<QJsonObject> stopGeneration(QString conversationId, QString messageId);

    // Cancels the live request ("cancelled"); nothing when there is none.
    void cancel();
    // Cancels the live request ("dispose").
    void dispose();

    // One frame of a reply stream as an event; a payload that cannot be read
    // is a parse error event.
    static ChatStreamEvent _parseEvent(const QString &name, const QString &data);

private:
    struct StreamRequest {
        QString path;
        QByteArray body;
    };

    // Builds the path and body once signed in, with the inputs of that moment.
    using Prepare = std::function<StreamRequest(const ChatService &service)>;

    std::shared_ptr<ChatEventStream> streamOf(Prepare prepare, bool prefetchLocation);
    bool signedIn() const;
    // The "inputs" map of a chat or rechat body, as of now.
    OrderedJsonObject orderedInputs() const;
    // Why a stream cannot go on: the service has gone, or nobody is signed in.
    static std::optional<ChatStreamEvent> refusalOf(const QPointer<ChatService> &service);
    // Supersedes the live request and returns the new one's token.
    std::shared_ptr<ApiHttpCancelToken> replaceLiveToken();

    [[nodiscard]] static QCoro::Task<> runStream(QPointer<ChatService> service, std::shared_ptr<ChatEventStream> stream,
                                                 Prepare prepare, bool prefetchLocation);
    [[nodiscard]] static QCoro::Task<> runStreamRequest(std::shared_ptr<ChatEventStream> stream, QString path,
                                                        QByteArray body, std::shared_ptr<ApiHttpCancelToken> token,
                                                        SseIdleWatchdog::Probe idleProbe);

    std::shared_ptr<AuthService> m_authService;
    SseIdleWatchdog::Probe m_idleProbe;
    std::shared_ptr<ApiHttpCancelToken> m_liveToken;
};

} // namespace nolk
