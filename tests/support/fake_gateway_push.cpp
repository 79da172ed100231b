/*
 * Serves a scripted event stream, a greeting followed by pauses and pings, at the path
 * ApiHttpManager subscribes to.
 */
#include "tests/support/fake_gateway_push.h"

#include "app/network/api_http_manager.h"
#include "tests/support/fake_gateway.h"

using namespace std::chrono_literals;

namespace nolk::test {

void addPushStreamDemoRoute(FakeGateway &gateway)
{
    std::vector<StreamStep> steps {StreamStep::write(": welcome\r\n\r\nevent: connected\r\ndata: {}\r\n\r\n")};
    // 180 rounds of 20 s make 3600 s, so changing either number changes the hour.
    for (int i = 0; i < 180; ++i) {
        steps.push_back(StreamStep::pause(20s));
        steps.push_back(StreamStep::write("event: ping\r\ndata: {}\r\n\r\n"));
    }
    steps.push_back(StreamStep::end());
    gateway.route("GET", ApiHttpManager::kSubscribePath.toString(), FakeResponse::eventStream(std::move(steps)));
}

} // namespace nolk::test
