/*
 * Drives the coalescer with a fake clock and checks when it repaints, which scroll wishes reach
 * the repaint and how many requests it merges. A request goes in through markDirty, a timer on the
 * clock fires as the test advances time, and the repaint callback records what it was given. The
 * callbacks write to local variables of the test, so each coalescer is declared after them and
 * destroyed first.
 */
#include "app/services/meeting/recording/meeting_ui_refresh_coalescer.h"
#include "tests/support/fake_clock.h"

#include <gtest/gtest.h>

#include <vector>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace nolk::test {
namespace {

struct CoalescerRequest {
    int atMs;
    bool scrollTranscript = false;
    bool scrollInterpret = false;
};

// One repaint as the callback saw it, in milliseconds since the start of the row. The defaulted
// comparison lets a whole row be checked as one vector.
struct CoalescerFlush {
    int atMs;
    bool scrollTranscript = false;
    bool scrollInterpret = false;

    friend bool operator==(const CoalescerFlush &, const CoalescerFlush &) = default;
};

void PrintTo(const CoalescerFlush &flush, std::ostream *out)
{
    *out << "{" << flush.atMs << " ms, transcript " << flush.scrollTranscript << ", interpret " << flush.scrollInterpret
         << "}";
}

TEST(MeetingUiRefreshCoalescerTest, RequestsBecomeAtMostOneRepaintPer80Ms)
{
    struct Case {
        const char *name;
        std::vector<CoalescerRequest> requests;
        std::vector<CoalescerFlush> flushes;
        int coalesced;
    };
    // The coalesced number counts requests that join a flush already waiting. In the last row the
    // request at 90 schedules the flush at 80 + 80 = 160, and those at 95, 100 and 120 join it,
    // which gives 3. A request that schedules or makes a repaint itself is not counted.
    const std::vector<Case> cases {
        {"ten requests before the first flush: one repaint 80 ms after the first, with every scroll",
         {{0}, {5}, {10, true}, {20}, {30}, {40}, {50, false, true}, {60}, {70}, {79}},
         {{80, true, true}},
         9},
        {"one request waits 80 ms", {{0, true}}, {{80, true}}, 0},
        {"after a quiet 80 ms a request repaints at once", {{0}, {160, false, true}}, {{80}, {160, false, true}}, 0},
        {"exactly 80 ms after a flush is quiet enough", {{0}, {160}, {240}}, {{80}, {160}, {240}}, 0},
        {"a request 30 ms after a flush waits for the rest of the 80 ms", {{0}, {110, true}}, {{80}, {160, true}}, 0},
        {"scroll requests do not outlive their flush", {{0, true, true}, {100}}, {{80, true, true}, {160}}, 0},
        {"a steady stream at 10 per second keeps 80 ms between repaints",
         {{0}, {100}, {200}, {300}},
         {{80}, {160}, {240}, {320}},
         0},
        {"a burst after a flush counts what it merges", {{0}, {90}, {95}, {100}, {120}}, {{80}, {160}}, 3},
    };
    for (const Case &row : cases) {
        SCOPED_TRACE(row.name);
        ScopedFakeClock clock;
        // Times are measured from here, so the rows do not depend on where the fake clock begins.
        const auto start = clock->monotonic();
        std::vector<CoalescerFlush> flushes;
        MeetingUiRefreshCoalescer coalescer(
            [] { return true; },
            [&](bool transcript, bool interpret) {
                flushes.push_back({int((clock->monotonic() - start).count()), transcript, interpret});
            });
        for (const CoalescerRequest &request : row.requests) {
            // The clock takes a step, not a target, so the elapsed time is subtracted: after a
            // request at 5, one at 10 advances by 5. Requests must therefore stand in ascending
            // order. A flush that falls due within the step is recorded at its own time.
            clock->advance(std::chrono::milliseconds(request.atMs) - (clock->monotonic() - start));
            coalescer.markDirty(
                {.scrollTranscript = request.scrollTranscript, .scrollInterpret = request.scrollInterpret});
        }
        // Runs well past the longest wait of 80 ms, so a flush still pending after the last
        // request lands before the checks.
        clock->advance(500ms);
        EXPECT_EQ(flushes, row.flushes);
        EXPECT_EQ(coalescer.coalescedCount(), row.coalesced);
        EXPECT_EQ(coalescer.flushCount(), int(row.flushes.size()));
        EXPECT_FALSE(coalescer.isDirty());
        EXPECT_EQ(coalescer.diagnosticsValue(),
                  QString::number(row.coalesced) + u'/' + QString::number(row.flushes.size()));
    }
}

TEST(MeetingUiRefreshCoalescerTest, AFlushAfterThePageWentRepaintsNothingAndKeepsTheRequest)
{
    ScopedFakeClock clock;
    bool mounted = true;
    std::vector<std::pair<bool, bool>> flushes;
    MeetingUiRefreshCoalescer coalescer(
        [&] { return mounted; }, [&](bool transcript, bool interpret) { flushes.emplace_back(transcript, interpret); });
    coalescer.markDirty({.scrollTranscript = true});
    mounted = false;
    // The flush falls due at 80 ms and finds the page gone. It uses up the timer, so nothing is
    // pending afterwards although the coalescer stays dirty, and only another request can bring
    // the repaint.
    clock->advance(100ms);
    EXPECT_TRUE(flushes.empty());
    EXPECT_TRUE(coalescer.isDirty()) << "the dirty flag is kept";
    EXPECT_FALSE(coalescer.hasPendingFlush());
    EXPECT_EQ(coalescer.flushCount(), 0);

    // The kept request still carries its scroll when a later one gets through.
    mounted = true;
    coalescer.markDirty({.scrollInterpret = true});
    clock->advance(80ms);
    ASSERT_EQ(flushes.size(), 1u);
    EXPECT_EQ(flushes.front(), std::pair(true, true));
}

TEST(MeetingUiRefreshCoalescerTest, AChangeOfTheWallClockNeitherStallsNorRushesARepaint)
{
    ScopedFakeClock clock;
    int flushes = 0;
    MeetingUiRefreshCoalescer coalescer([] { return true; }, [&](bool, bool) { ++flushes; });
    coalescer.markDirty();
    clock->advance(80ms);
    ASSERT_EQ(flushes, 1);
    for (const int hours : {-1, 1}) {
        SCOPED_TRACE(hours);
        const int before = flushes;
        // The previous repaint is 100 ms old here in both rounds, more than the 80 ms needed for a
        // repaint at once.
        clock->advance(100ms);
        coalescer.markDirty();
        EXPECT_EQ(flushes, before + 1) << "after a quiet spell at once";
        clock->advance(20ms);
        // Moves only the wall time by an hour, back and then forward. The last repaint was 20 ms
        // ago, so 60 ms remain, checked as 59 + 1.
        clock->setNow(clock->now().addSecs(hours * 3600));
        coalescer.markDirty();
        clock->advance(59ms);
        EXPECT_EQ(flushes, before + 1) << "80 ms after the last repaint, not earlier";
        clock->advance(1ms);
        EXPECT_EQ(flushes, before + 2) << "and not later";
    }
}

TEST(MeetingUiRefreshCoalescerTest, DisposeCancelsThePendingRepaint)
{
    ScopedFakeClock clock;
    int flushes = 0;
    MeetingUiRefreshCoalescer coalescer([] { return true; }, [&](bool, bool) { ++flushes; });
    coalescer.markDirty();
    EXPECT_TRUE(coalescer.hasPendingFlush());
    coalescer.dispose();
    clock->advance(1s);
    EXPECT_EQ(flushes, 0);
    EXPECT_EQ(clock->activeTimerCount(), 0);
}

} // namespace
} // namespace nolk::test
