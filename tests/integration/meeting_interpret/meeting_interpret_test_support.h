#pragma once

#include "app/services/meeting/interpret/meeting_sse_event_stream.h"
#include "tests/support/coro_wait.h"
#include "tests/support/fake_gateway/meeting/fake_gateway_meeting_interpret.h"
#include "tests/support/network/network_test_fixture.h"

#include <QtCore/QList>

#include <memory>
#include <optional>

namespace nolk::test {

// Reads a stream to its end (at most `limit` events, so a stream that never
// ends fails the test instead of hanging it).
template<typename Event>
QList<Event> drain(const std::shared_ptr<MeetingSseEventStream<Event>> &stream, int limit = 100)
{
    QList<Event> events;
    for (int i = 0; i < limit; ++i) {
        const std::optional<std::optional<Event>> next = test::waitFor(MeetingSseEventStream<Event>::next(stream));
        if (!next || !*next)
            return events;
        events.append(**next);
    }
    ADD_FAILURE() << "the stream did not end";
    return events;
}

// A stream's next event, failing the test when the read does not end.
template<typename Event>
std::optional<Event> nextEvent(const std::shared_ptr<MeetingSseEventStream<Event>> &stream)
{
    const std::optional<std::optional<Event>> next = test::waitFor(MeetingSseEventStream<Event>::next(stream));
    return next ? *next : std::nullopt;
}

// An opener whose answer is a stream that fails with the idle guard's
// verdict: a failure that is not the HTTP client's.
MeetingSseOpener idleFailingOpener();

// A signed-in engine on the fake gateway with the streamed meeting routes.
class MeetingInterpretTest : public NetworkTestFixture {
protected:
    void SetUp() override;

    std::shared_ptr<FakeMeetingInterpretService> service;
};

} // namespace nolk::test
