/*
 * Maps failure kinds and retry strategies to names, reads a strategy back from its name, and
 * builds the event that reports a failure.
 */
#include "app/models/chat/chat_stream_event.h"

using namespace Qt::StringLiterals;

namespace nolk {

QString chatStreamFailureKindName(ChatStreamFailureKind kind)
{
    switch (kind) {
    case ChatStreamFailureKind::transport: return u"transport"_s;
    case ChatStreamFailureKind::server: return u"server"_s;
    case ChatStreamFailureKind::parse: return u"parse"_s;
    case ChatStreamFailureKind::cancelled: return u"cancelled"_s;
    }
    return {};
}

QString chatReplyRetryStrategyName(ChatReplyRetryStrategy strategy)
{
    switch (strategy) {
    case ChatReplyRetryStrategy::rechat: return u"rechat"_s;
    case ChatReplyRetryStrategy::recover: return u"recover"_s;
    case ChatReplyRetryStrategy::resend: return u"resend"_s;
    }
    return {};
}

std::optional<ChatReplyRetryStrategy> chatReplyRetryStrategyFromName(QStringView name)
{
    // Each candidate is compared through its own name, so both directions share one spelling. The
    // match is exact, and a new strategy must be added to this list to be readable.
    for (const ChatReplyRetryStrategy strategy :
         {ChatReplyRetryStrategy::rechat, ChatReplyRetryStrategy::recover, ChatReplyRetryStrategy::resend}) {
        if (name == chatReplyRetryStrategyName(strategy))
            return strategy;
    }
    return std::nullopt;
}

ChatStreamEvent ChatStreamEvent::failure(QString text, ChatStreamFailureKind kind)
{
    ChatStreamEvent event;
    // isError tests for this very name. The fields not set here, such as the ids and the finished
    // flag, keep their defaults.
    event.event = u"error"_s;
    event.text = std::move(text);
    event.failureKind = kind;
    return event;
}

} // namespace nolk
