/*
 * Drives "getCurrentLocation" through DesktopPermissionsChannel with a scripted permission and a
 * fake position source, then checks the answer map, the calls the source received and how long it
 * lives. SetUp grants location; a test then installs a source factory before it asks. Each fake
 * source counts into a record shared with the fixture, and the test ends a pending fix by emitting
 * a signal through `m_source`.
 */
#include "host/desktop/desktop_current_location.h"
#include "host/desktop/desktop_permissions_channel.h"
#include "runtime/channels/method_channel.h"
#include "tests/support/coro_wait.h"
#include "tests/support/fake_clock.h"
#include "tests/support/log_capture.h"

#include <QtCore/QPointer>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

// A position source the test answers for; it counts what the fix asked of it.
class FakePositionSource final : public DesktopPositionSource {
public:
    struct Calls {
        int created = 0;
        int fixes = 0;
        int stops = 0;
    };

    explicit FakePositionSource(std::shared_ptr<Calls> calls)
        : m_calls(std::move(calls))
    {
        ++m_calls->created;
    }

    void requestFix() override { ++m_calls->fixes; }
    void stopUpdates() override { ++m_calls->stops; }

private:
    // Shared with the fixture, so the counts stay readable after the source is destroyed.
    std::shared_ptr<Calls> m_calls;
};

// Runs `task` on its own; its answer lands in `out`.
QCoro::Task<> collectLocationAnswer(QCoro::Task<MethodResult> task, std::optional<MethodResult> *out)
{
    *out = co_await std::move(task);
}

class DesktopCurrentLocationTest : public ::testing::Test {
protected:
    void SetUp() override { grantLocation(true); }

    static void grantLocation(bool granted)
    {
        DesktopPermissionFacilities facilities;
        facilities.locationServicePresent = [granted] { return granted; };
        DesktopPermissionsChannel::setFacilitiesForTesting(facilities);
    }

    // Fixes come from fake sources; the latest one is `m_source`.
    void useFakeSources()
    {
        // Captures the fixture, not the counters: `m_calls` is read when a source is made, so a
        // replaced record is picked up.
        DesktopCurrentLocation::setSourceFactoryForTesting([this]() -> std::unique_ptr<DesktopPositionSource> {
            auto source = std::make_unique<FakePositionSource>(m_calls);
            m_source = source.get();
            return source;
        });
    }

    // The channel's answer to one "getCurrentLocation", started now.
    static QCoro::Task<MethodResult> askForLocation()
    {
        return DesktopPermissionsChannel::handle(MethodCall {u"getCurrentLocation"_s, {}});
    }

    // Maps are compared whole, so a missing or extra key fails a test as well as a wrong value.
    static QVariantMap fixMap(bool success, double longitude, double latitude)
    {
        return {{u"success"_s, success}, {u"longitude"_s, longitude}, {u"latitude"_s, latitude}};
    }

    std::shared_ptr<FakePositionSource::Calls> m_calls = std::make_shared<FakePositionSource::Calls>();
    // Null until a source is made and again once it is destroyed, which is how a test sees the
    // source go.
    QPointer<DesktopPositionSource> m_source;
};

TEST_F(DesktopCurrentLocationTest, NotGrantedFailsAtOnceWithoutASource)
{
    ScopedLogCapture log;
    grantLocation(false);
    useFakeSources();
    const std::optional<MethodResult> answer = test::waitFor(askForLocation());
    // The call itself succeeds even without a location; the refusal is the map's "success" entry,
    // with both coordinates 0.
    ASSERT_TRUE(answer && answer->isSuccess());
    EXPECT_EQ(answer->value().toMap(), fixMap(false, 0.0, 0.0));
    EXPECT_EQ(m_calls->created, 0);
    EXPECT_TRUE(log.contains(LogLevel::Info, u"DesktopPermissions", u"getCurrentLocation: not granted status=denied"));
}

TEST_F(DesktopCurrentLocationTest, NoPositionSourceAnswersAtOnce)
{
    // The clock never moves: nothing may wait on it.
    ScopedFakeClock clock;
    DesktopCurrentLocation::setSourceFactoryForTesting([] { return std::unique_ptr<DesktopPositionSource>(); });
    const std::optional<MethodResult> answer = test::waitFor(askForLocation());
    ASSERT_TRUE(answer && answer->isSuccess());
    EXPECT_EQ(answer->value().toMap(), fixMap(false, 0.0, 0.0));
    // A timeout armed for a fix that cannot start would still be counted here.
    EXPECT_EQ(clock->activeTimerCount(), 0);
}

TEST_F(DesktopCurrentLocationTest, TheSourcesAnswerEndsTheFix)
{
    struct Case {
        const char *name;
        std::function<void(DesktopPositionSource &)> answer;
        QVariantMap expected;
    };
    const Case cases[] = {
        {"position", [](DesktopPositionSource &s) { Q_EMIT s.positionFound(116.397, 39.909); },
         fixMap(true, 116.397, 39.909)},
        {"failure", [](DesktopPositionSource &s) { Q_EMIT s.fixFailed(u"UpdateTimeoutError"_s); },
         fixMap(false, 0.0, 0.0)},
    };
    for (const Case &entry : cases) {
        SCOPED_TRACE(entry.name);
        // A fresh record for each case: with the first case's count still at 1, the wait for
        // `fixes == 1` below would pass before the second request was made.
        m_calls = std::make_shared<FakePositionSource::Calls>();
        useFakeSources();
        std::optional<MethodResult> answer;
        collectLocationAnswer(askForLocation(), &answer);
        // `m_source` is set only when the factory runs, so the answer is emitted after the request
        // has been counted.
        ASSERT_TRUE(waitUntil([this] { return m_calls->fixes == 1; }));
        ASSERT_TRUE(m_source);
        entry.answer(*m_source);
        ASSERT_TRUE(waitUntil([&] { return answer.has_value(); }));
        ASSERT_TRUE(answer->isSuccess());
        EXPECT_EQ(answer->value().toMap(), entry.expected);
        EXPECT_EQ(m_calls->stops, 1);
        // The source goes once the fix is answered.
        EXPECT_TRUE(waitUntil([this] { return !m_source; }));
    }
}

TEST_F(DesktopCurrentLocationTest, ACallDuringAFixSharesItsAnswer)
{
    useFakeSources();
    std::optional<MethodResult> first;
    std::optional<MethodResult> second;
    collectLocationAnswer(askForLocation(), &first);
    ASSERT_TRUE(waitUntil([this] { return m_calls->fixes == 1; }));
    // The first fix is still pending here, because the fake source answers only when the test
    // emits.
    collectLocationAnswer(askForLocation(), &second);
    ASSERT_TRUE(m_source);
    Q_EMIT m_source->positionFound(2.35, 48.85);
    ASSERT_TRUE(waitUntil([&] { return first && second; }));
    EXPECT_EQ(first->value().toMap(), fixMap(true, 2.35, 48.85));
    EXPECT_EQ(second->value().toMap(), fixMap(true, 2.35, 48.85));
    // One emission answered both calls; a second call with a fix of its own would raise these
    // counts to 2.
    EXPECT_EQ(m_calls->created, 1);
    EXPECT_EQ(m_calls->fixes, 1);
}

} // namespace
} // namespace nolk::test
