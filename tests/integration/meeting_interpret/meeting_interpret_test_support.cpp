/*
 * Supplies the interpret tests with a fixture on the fake gateway and with an opener whose stream
 * breaks off after one frame.
 */
#include "tests/integration/meeting_interpret/meeting_interpret_test_support.h"

#include "runtime/async/signal_latch.h"

using namespace Qt::StringLiterals;

namespace nolk::test {

namespace {

QCoro::Task<ApiHttpResult> openIdleFailing(QString, std::shared_ptr<ApiHttpCancelToken>, QByteArray, ApiHttpHeaders)
{
    auto bytes = std::make_shared<ApiHttpByteStream>();
    // A whole frame is queued before the failure, so a reader can get one event first and the
    // error after it.
    bytes->append("data: {\"taskId\":\"t\",\"type\":\"start\"}\n\n");
    bytes->finish(SseIdleTimeoutException {u"idle 60s"_s});
    ApiHttpResponse response;
    response.statusCode = 200;
    response.stream = bytes;
    co_return response;
}

} // namespace

MeetingSseOpener idleFailingOpener()
{
    return &openIdleFailing;
}

void MeetingInterpretTest::SetUp()
{
    NetworkTestFixture::SetUp();
    signInHeaders();
    service = FakeMeetingInterpretService::install(gateway);
}

} // namespace nolk::test
