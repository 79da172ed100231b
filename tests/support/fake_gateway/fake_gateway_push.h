#pragma once

#include <QtCore/QJsonObject>
#include <QtCore/QList>
#include <QtCore/QString>

#include <memory>

namespace nolk::test {

class FakeGateway;

// The silent-push stream: each subscription gets a welcome comment, the
// "connected" event and the payloads pushed since the last one, then stays
// open until the next push, which the server sends by closing the stream
// (the app reconnects at once and reads it).
class FakePushStream final {
public:
    static std::shared_ptr<FakePushStream> install(FakeGateway &gateway);

    // Sent to the current subscriber, or the next one to come.
    void push(const QJsonObject &payload);
    int pushedCount() const { return m_pushed; }

private:
    explicit FakePushStream(FakeGateway &gateway)
        : m_gateway(gateway)
    {
    }

    FakeGateway &m_gateway;
    QList<QByteArray> m_pending;
    int m_round = 0;
    int m_pushed = 0;
};

// The demo's stream; none before addPushStreamDemoRoute.
std::shared_ptr<FakePushStream> &demoPushStream();
void addPushStreamDemoRoute(FakeGateway &gateway);

} // namespace nolk::test
