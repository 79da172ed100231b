/*
 * Simulates a server push stream by ending the response whenever something is pushed. Each
 * connection gets a greeting and the queued messages, then is held open under a name made from
 * m_round. push() queues a payload and releases that hold, so the client must reconnect to receive
 * it.
 */
#include "tests/support/fake_gateway/fake_gateway_push.h"

#include "app/network/http/api_http_manager.h"
#include "tests/support/fake_gateway/fake_gateway.h"

#include <QtCore/QJsonDocument>

using namespace Qt::StringLiterals;

namespace nolk::test {

std::shared_ptr<FakePushStream> FakePushStream::install(FakeGateway &gateway)
{
    const std::shared_ptr<FakePushStream> stream(new FakePushStream(gateway));
    const std::weak_ptr<FakePushStream> weak = stream;
    gateway.route("GET", ApiHttpManager::kSubscribePath.toString(), [weak](const RecordedRequest &) {
        const std::shared_ptr<FakePushStream> self = weak.lock();
        if (!self)
            return FakeResponse::error(503);
        QByteArray bytes = ": welcome\r\n\r\nevent: connected\r\ndata: {}\r\n\r\n";
        for (const QByteArray &frame : std::as_const(self->m_pending))
            bytes += "event: message\r\ndata: " + frame + "\r\n\r\n";
        // Cleared once written, so a reconnecting client does not get the same messages twice.
        self->m_pending.clear();
        return FakeResponse::eventStream({StreamStep::write(bytes),
                                          StreamStep::hold(u"push-"_s + QString::number(self->m_round)),
                                          StreamStep::end()});
    });
    return stream;
}

void FakePushStream::push(const QJsonObject &payload)
{
    // Queued before the release, so a quick reconnect finds it. Compact JSON keeps the payload on
    // one data line.
    m_pending.append(QJsonDocument(payload).toJson(QJsonDocument::Compact));
    ++m_pushed;
    // At round 4 this frees "push-4", and the next connection waits on "push-5".
    m_gateway.release(u"push-"_s + QString::number(m_round++));
}

std::shared_ptr<FakePushStream> &demoPushStream()
{
    static std::shared_ptr<FakePushStream> stream;
    return stream;
}

void addPushStreamDemoRoute(FakeGateway &gateway)
{
    // This slot holds the owning reference; without it the route's weak pointer would expire and
    // answer 503.
    demoPushStream() = FakePushStream::install(gateway);
}

} // namespace nolk::test
