/*
 * Checks the order and timing in which the silent push bus calls its listeners. The tests build a
 * bus on the stack, register listeners that append to one shared log, and compare that log as a
 * whole, so a wrong order fails as well as a missing call. publish and clear both raise the
 * version and both start a round; a clear hands the listeners an empty event.
 */
#include "app/services/push/silent_push_bus.h"

#include <gtest/gtest.h>

#include <vector>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

SilentPushEvent busEvent(const QString &kind)
{
    SilentPushEvent event;
    event.kind = kind;
    return event;
}

// What one listener heard: the version it read and the event's kind ("" for a clear).
struct Heard {
    QString listener;
    quint64 version = 0;
    QString kind;

    friend bool operator==(const Heard &, const Heard &) = default;
};

// A listener that keeps the version it handled, as the screens do.
struct VersionedListener {
    VersionedListener(SilentPushBus &bus, QString name, std::vector<Heard> &log)
        : lastVersion(bus.version())
    {
        // The callback keeps this, the bus and the log by reference, so the listener must stay
        // where it was built and outlive the last round on the bus.
        id = bus.addListener([&bus, &log, name, this](const std::optional<SilentPushEvent> &) {
            // A call that brings no new version is skipped, so one version gives at most one log
            // entry per listener.
            if (bus.version() == lastVersion)
                return;
            lastVersion = bus.version();
            log.push_back({name, lastVersion, bus.lastEvent() ? bus.lastEvent()->kind : QString()});
        });
    }

    quint64 lastVersion = 0;
    quint64 id = 0;
};

TEST(SilentPushBusTest, ListenersSeeEachEventOnceInOrder)
{
    SilentPushBus bus;
    std::vector<Heard> log;
    bus.publish(busEvent(u"early"_s));
    VersionedListener a(bus, u"a"_s, log);
    EXPECT_TRUE(log.empty()) << "an event published before the listener came is never handled";

    bus.publish(busEvent(u"meeting"_s));
    bus.publish(busEvent(u"focus"_s));
    bus.clear();
    // Versions start at 2 because the publish of early took 1 before a was added.
    EXPECT_EQ(log, (std::vector<Heard> {{u"a"_s, 2, u"meeting"_s}, {u"a"_s, 3, u"focus"_s}, {u"a"_s, 4, QString()}}));
    EXPECT_FALSE(bus.lastEvent());
    EXPECT_EQ(bus.version(), 4u);

    bus.removeListener(a.id);
    bus.clear();
    EXPECT_EQ(log.size(), 3u);
    EXPECT_EQ(bus.version(), 5u) << "a clear with nothing published still counts";
}

TEST(SilentPushBusTest, PublishFromInsideAListenerWaitsForTheRound)
{
    SilentPushBus bus;
    std::vector<Heard> log;
    VersionedListener first(bus, u"first"_s, log);
    // The second listener answers a meeting event with two more events and a clear.
    bool answered = false;
    bus.addListener([&](const std::optional<SilentPushEvent> &event) {
        if (answered || !event || event->kind != u"meeting"_s)
            return;
        answered = true;
        bus.publish(busEvent(u"conversation"_s));
        bus.publish(busEvent(u"message"_s));
        bus.clear();
        EXPECT_EQ(bus.lastEvent()->kind, u"meeting"_s) << "the round's event stays until every listener heard it";
    });
    VersionedListener third(bus, u"third"_s, log);

    // The version is 1 in this round; the three calls made inside it wait and become versions 2, 3
    // and 4, so third hears meeting before first hears conversation.
    bus.publish(busEvent(u"meeting"_s));

    const std::vector<Heard> expected {
        {u"first"_s, 1, u"meeting"_s},      {u"third"_s, 1, u"meeting"_s}, {u"first"_s, 2, u"conversation"_s},
        {u"third"_s, 2, u"conversation"_s}, {u"first"_s, 3, u"message"_s}, {u"third"_s, 3, u"message"_s},
        {u"first"_s, 4, QString()},         {u"third"_s, 4, QString()},
    };
    EXPECT_EQ(log, expected);
    EXPECT_EQ(bus.version(), 4u);
    EXPECT_FALSE(bus.lastEvent());
}

TEST(SilentPushBusTest, ListenersAddedOrRemovedDuringARound)
{
    SilentPushBus bus;
    std::vector<QString> heard;
    quint64 removed = 0;
    std::optional<quint64> added;
    bus.addListener([&](const std::optional<SilentPushEvent> &event) {
        heard.push_back(u"remover:"_s + event->kind);
        // The id is captured by reference because it is known only after this listener is
        // registered. Removing it in round one, before its turn, silences it at once, while the
        // listener added in the same round is first called for two.
        bus.removeListener(removed);
        if (!added)
            added = bus.addListener(
                [&](const std::optional<SilentPushEvent> &later) { heard.push_back(u"added:"_s + later->kind); });
    });
    removed = bus.addListener(
        [&](const std::optional<SilentPushEvent> &event) { heard.push_back(u"removed:"_s + event->kind); });

    bus.publish(busEvent(u"one"_s));
    bus.publish(busEvent(u"two"_s));
    EXPECT_EQ(heard, (std::vector<QString> {u"remover:one"_s, u"remover:two"_s, u"added:two"_s}));
}

} // namespace
} // namespace nolk
