#pragma once

namespace nolk::test {

class FakeGateway;

// The silent-push stream of the demo: open for an hour with a ping every
// 20 s, then closed by the server (the app reconnects).
void addPushStreamDemoRoute(FakeGateway &gateway);

} // namespace nolk::test
