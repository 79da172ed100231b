#include "runtime/channels/method_channel.h"

#include "runtime/channels/channels_log_tag.h"
#include "runtime/log/log.h"

#include <QtCore/QByteArray>

#include <coroutine>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

// Suspends until the messenger brings the reply. Replies always come on a
// later turn of the loop, so resuming from the callback never re-enters
// await_suspend.
class ReplyAwaiter final {
public:
    ReplyAwaiter(BinaryMessenger &messenger, const QString &channel, QByteArray message)
        : m_messenger(messenger)
        , m_channel(channel)
        , m_message(std::move(message))
    {
    }

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> awaiting)
    {
        m_messenger.send(m_channel, m_message, [this, awaiting](const QByteArray &reply) {
            m_reply = reply;
            awaiting.resume();
        });
    }
    QByteArray await_resume() { return std::move(m_reply); }

private:
    BinaryMessenger &m_messenger;
    const QString &m_channel;
    QByteArray m_message;
    QByteArray m_reply;
};

// Takes copies of what it needs, so the channel object may go while a call is out.
QCoro::Task<MethodResult> invoke(BinaryMessenger *messenger, QString channel, QString method, QByteArray message)
{
    const QByteArray reply = co_await ReplyAwaiter(*messenger, channel, std::move(message));
    MethodResult result = StandardMethodCodec::decodeEnvelope(reply);
    if (result.isError() && result.error().code == u"decode_error"_s)
        Log::warning(kChannelsLogTag,
                     u"undecodable reply to %1 on %2 (%3 bytes)"_s.arg(method, channel).arg(reply.size()));
    co_return result;
}

QCoro::Task<> respond(QCoro::Task<MethodResult> handling, BinaryMessenger::Reply reply)
{
    const MethodResult result = co_await std::move(handling);
    reply(StandardMethodCodec::encodeResult(result));
}

} // namespace

struct MethodChannel::HandlerSlot {
    Handler handler;
};

MethodChannel::MethodChannel(QString name, BinaryMessenger &messenger)
    : m_name(std::move(name))
    , m_messenger(messenger)
{
}

// The messenger may hold our handler a while longer; with the slot gone it
// answers not-implemented instead of reaching into a dead owner.
MethodChannel::~MethodChannel() = default;

QCoro::Task<MethodResult> MethodChannel::invokeMethod(QString method, QVariant arguments) const
{
    QByteArray message = StandardMethodCodec::encodeMethodCall(MethodCall {method, std::move(arguments)});
    return invoke(&m_messenger, m_name, std::move(method), std::move(message));
}

void MethodChannel::setMethodCallHandler(Handler handler)
{
    if (!handler) {
        m_slot.reset();
        m_messenger.setMessageHandler(m_name, {});
        return;
    }
    m_slot = std::make_shared<HandlerSlot>(HandlerSlot {std::move(handler)});
    std::weak_ptr<HandlerSlot> weakSlot = m_slot;
    m_messenger.setMessageHandler(
        m_name, [weakSlot, name = m_name](const QByteArray &message, BinaryMessenger::Reply reply) {
            const std::shared_ptr<HandlerSlot> slot = weakSlot.lock();
            if (!slot) {
                reply(QByteArray());
                return;
            }
            std::optional<MethodCall> call = StandardMethodCodec::decodeMethodCall(message);
            if (!call) {
                Log::warning(kChannelsLogTag,
                             u"undecodable method call on %1 (%2 bytes)"_s.arg(name).arg(message.size()));
                reply(StandardMethodCodec::encodeErrorEnvelope(u"decode_error"_s,
                                                               u"The method call could not be decoded"_s));
                return;
            }
            // Held by the slot copy above, so a handler may replace itself while it runs.
            respond(slot->handler(std::move(*call)), std::move(reply));
        });
}

} // namespace nolk
