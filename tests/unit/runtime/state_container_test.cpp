/*
 * Checks how a container builds, caches, overrides, invalidates and discards providers, and how
 * changes reach watchers and listeners. The providers are shared constants whose builds and
 * disposers report to g_probe, while each container keeps its own values. Tests write through
 * container.notifier and then either read, which brings a stale provider up to date at once, or
 * flush, which delivers the pending batch without waiting for the event loop. Build counts are
 * checked beside values, because a needless rebuild would still give the right value. The counts
 * are absolute, so they rely on the fixture's reset of g_probe.
 */
#include "runtime/log/log.h"
#include "runtime/state/change_notifier_provider.h"
#include "runtime/state/notifier_provider.h"
#include "runtime/state/provider.h"
#include "runtime/state/provider_container.h"
#include "runtime/state/provider_family.h"
#include "runtime/state/state_provider.h"
#include "tests/support/coro_wait.h"
#include "tests/support/log_capture.h"

#include <QtCore/QObject>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <utility>
#include <vector>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

// How often each build ran and what was disposed, reset before every test.
struct Probe {
    // Keyed by the label given to countBuild, not by the provider's own name; members of
    // shoutFamily count under their argument.
    std::map<QString, int> builds;
    // In the order the disposers ran; several tests compare that order, not just the contents.
    std::vector<QString> disposed;
    // Filled by the listener that heardProvider registers, as previous and next value.
    std::vector<std::pair<int, int>> heard;

    // Looks a label up without inserting it, so asking about a provider that was not built gives 0
    // and leaves the map unchanged.
    int operator[](const QString &name) const
    {
        const auto it = builds.find(name);
        return it == builds.end() ? 0 : it->second;
    }
};
Probe g_probe;

// The map creates a missing entry as 0, so the first build of a label returns 1.
int countBuild(const QString &name)
{
    return ++g_probe.builds[name];
}

// --- providers under test ---------------------------------------------------

const StateProvider<int> counterProvider {u"counterProvider"_s, 0};
const StateProvider<int> otherProvider {u"otherProvider"_s, 10};

const Provider<QString> greetingProvider {u"greetingProvider"_s, [](Ref &) {
                                              countBuild(u"greeting"_s);
                                              return u"hello"_s;
                                          }};

// Watching subscribes this provider to the counter: a counter going from 0 to 3 makes it stale,
// and the next build gives 6.
const Provider<int> doubledProvider {u"doubledProvider"_s, [](Ref &ref) {
                                         countBuild(u"doubled"_s);
                                         return ref.watch(counterProvider) * 2;
                                     }};

// Reading takes the counter's value without subscribing, so a value built at counter 0 stays 0
// after the counter moves to 4.
const Provider<int> snapshotProvider {u"snapshotProvider"_s, [](Ref &ref) {
                                          countBuild(u"snapshot"_s);
                                          return ref.read(counterProvider);
                                      }};

// Watches two inputs, so a build made between two writes would show up as a mixed pair such as {1,
// 10}.
const Provider<std::pair<int, int>> pairProvider {u"pairProvider"_s, [](Ref &ref) {
                                                      countBuild(u"pair"_s);
                                                      return std::pair(ref.watch(counterProvider),
                                                                       ref.watch(otherProvider));
                                                  }};

// Registers a listener during its build instead of watching. Counter changes run the callback
// only, and the constant 0 stays as built.
const Provider<int> heardProvider {u"heardProvider"_s, [](Ref &ref) {
                                       countBuild(u"heard"_s);
                                       ref.listen(counterProvider, [](const int &previous, const int &next) {
                                           g_probe.heard.emplace_back(previous, next);
                                       });
                                       return 0;
                                   }};

struct Service {
    QString name;
};

// Has no build of its own. Read without an override, it gives a null pointer and logs an error.
const Provider<std::shared_ptr<Service>> requiredServiceProvider {u"requiredServiceProvider"_s, kMustOverride};

// A service rebuilt with its input, disposed on every rebuild and at the end.
const Provider<std::shared_ptr<Service>> serviceProvider {
    u"serviceProvider"_s, [](Ref &ref) {
        // The name holds the counter value this build saw, so service-0 and service-1 tell the
        // builds apart in the disposal log.
        auto service = std::make_shared<Service>(Service {u"service-"_s + QString::number(ref.watch(counterProvider))});
        // Captures only the name. Capturing the service would make the disposer another owner, and
        // the discard test expects the service to be freed.
        ref.onDispose([name = service->name] { g_probe.disposed.push_back(name); });
        return service;
    }};
// Depends on serviceProvider and logs its own disposal with the prefix "uses ", which makes the
// order between a provider and its dependant visible.
const Provider<QString> serviceNameProvider {u"serviceNameProvider"_s, [](Ref &ref) {
                                                 const QString name = ref.watch(serviceProvider)->name;
                                                 ref.onDispose(
                                                     [name] { g_probe.disposed.push_back(u"uses "_s + name); });
                                                 return name;
                                             }};

// The inner watch meets a provider still being built and gets an empty int, so the result is 0 + 1
// = 1.
const Provider<int> selfWatchingProvider {u"selfWatchingProvider"_s,
                                          [](Ref &ref) -> int { return ref.watch(selfWatchingProvider) + 1; }};

// Declared ahead so that the first lambda can name the second provider. The lambdas run only when
// read, by which time both objects are constructed.
extern const Provider<int> cycleBProvider;
// Reading this one builds cycleBProvider, which watches back and gets 0 because this build is
// unfinished. That gives 1 there and 2 here.
const Provider<int> cycleAProvider {u"cycleAProvider"_s, [](Ref &ref) { return ref.watch(cycleBProvider) + 1; }};
const Provider<int> cycleBProvider {u"cycleBProvider"_s, [](Ref &ref) { return ref.watch(cycleAProvider) + 1; }};

struct Session {
    QString status;
    QString userId;
    QString token;
    bool operator==(const Session &) const = default;
};

// Holds a session with three fields, so that a test can change one field and see who is rebuilt.
class SessionNotifier : public Notifier<Session> {
public:
    Session build(Ref &) override { return Session {u"signedOut"_s, {}, {}}; }
    void signIn(const QString &userId, const QString &token) { setState(Session {u"signedIn"_s, userId, token}); }
    // Copies the current session and replaces only the token, so a watcher that selects the user
    // id sees an equal value.
    void renewToken(const QString &token)
    {
        Session next = state();
        next.token = token;
        setState(next);
    }
};

// What a test would put in place of the real holder.
class SignedInNotifier final : public SessionNotifier {
public:
    // Only the starting state differs; signIn and renewToken are inherited. The override test
    // recognises this holder by the user id u-7.
    Session build(Ref &) override { return Session {u"signedIn"_s, u"u-7"_s, u"t"_s}; }
};

const NotifierProvider<SessionNotifier> sessionProvider {u"sessionProvider"_s};

// Depends on the user id alone: the selector's result is compared, so a new token for the same
// user causes no rebuild.
const Provider<QString> sessionUserProvider {u"sessionUserProvider"_s, [](Ref &ref) {
                                                 countBuild(u"sessionUser"_s);
                                                 return ref.watchSelect(sessionProvider,
                                                                        [](const Session &s) { return s.userId; });
                                             }};

// Each argument gets its own provider, and builds count under the word itself. The counter sets
// the number of exclamation marks: "hey" gives HEY at 0 and would give HEY!! at 2.
const Family<Provider<QString>, QString> shoutFamily {u"shoutFamily"_s, [](Ref &ref, const QString &word) -> QString {
                                                          countBuild(word);
                                                          return word.toUpper()
                                                              + QString(ref.watch(counterProvider), u'!');
                                                      }};
// The function supplies each member's initial value from its argument, so slot 3 starts at 300.
// Later writes go to one member only.
const Family<StateProvider<int>, int> slotFamily {u"slotFamily"_s, [](Ref &, const int &slot) { return slot * 100; }};

// A QObject with a change signal for the ChangeNotifierProvider tests. Q_OBJECT in a .cpp file
// needs the generated .moc file included at the end.
class Appearance final : public QObject {
    Q_OBJECT
public:
    // Emits even when the value stays the same; the flag is set first, so slots already see the
    // new value.
    void setDark(bool dark)
    {
        m_dark = dark;
        Q_EMIT changed();
    }
    bool isDark() const { return m_dark; }

Q_SIGNALS:
    void changed();

private:
    bool m_dark = false;
};

const ChangeNotifierProvider<Appearance> appearanceProvider {u"appearanceProvider"_s, kMustOverride};
const Provider<bool> darkProvider {u"darkProvider"_s, [](Ref &ref) {
                                       countBuild(u"dark"_s);
                                       const std::shared_ptr<Appearance> appearance = ref.watch(appearanceProvider);
                                       // Without an override the watched pointer is null, which
                                       // counts as not dark.
                                       return appearance && appearance->isDark();
                                   }};

class StateTest : public ::testing::Test {
protected:
    void SetUp() override { g_probe = Probe {}; }
};

// --- creation and overrides -------------------------------------------------

TEST_F(StateTest, BuildsLazilyOnFirstReadOnlyOncePerContainer)
{
    ProviderContainer container;
    // Creating the container builds nothing; the first read does.
    EXPECT_EQ(g_probe[u"greeting"_s], 0);

    EXPECT_EQ(container.read(greetingProvider), u"hello"_s);
    EXPECT_EQ(container.read(greetingProvider), u"hello"_s);
    EXPECT_EQ(g_probe[u"greeting"_s], 1);

    ProviderContainer second; // each window's container keeps its own elements
    EXPECT_EQ(second.read(greetingProvider), u"hello"_s);
    EXPECT_EQ(g_probe[u"greeting"_s], 2);
}

TEST_F(StateTest, RootOverridesReplaceBuilds)
{
    auto service = std::make_shared<Service>(Service {u"given"_s});
    // Overrides take a fixed value, a new build function or a new holder. An overriding build
    // still resolves its inputs in this container: doubledProvider watches the counter overridden
    // with 5 and gives 5 + 1000 = 1005.
    ProviderContainer container({
        greetingProvider.overrideWithValue(u"hi"_s),
        doubledProvider.overrideWith([](Ref &ref) { return ref.watch(counterProvider) + 1000; }),
        counterProvider.overrideWithValue(5),
        sessionProvider.overrideWith([] { return std::make_unique<SignedInNotifier>(); }),
        requiredServiceProvider.overrideWithValue(service),
    });

    EXPECT_EQ(container.read(greetingProvider), u"hi"_s);
    EXPECT_EQ(container.read(counterProvider), 5);
    EXPECT_EQ(container.read(doubledProvider), 1005);
    EXPECT_EQ(container.read(sessionProvider).userId, u"u-7"_s);
    EXPECT_EQ(container.read(requiredServiceProvider), service);
    // The replaced builds are the only ones that count under these labels, so 0 shows that they
    // did not run at all.
    EXPECT_EQ(g_probe[u"greeting"_s], 0);
    EXPECT_EQ(g_probe[u"doubled"_s], 0);

    // Overrides belong to their container only.
    ProviderContainer plain;
    EXPECT_EQ(plain.read(counterProvider), 0);
}

TEST_F(StateTest, MisuseIsReportedWithoutCrashing)
{
    struct Case {
        const char *label;
        // True when the read gave the expected fallback: null, or the number left when the inner
        // watch yields 0. The last case returns true regardless and relies on the log check.
        std::function<bool(ProviderContainer &)> readsEmpty;
        QString logged;
    };
    const std::vector<Case> cases {
        {"plain provider that must be overridden",
         [](ProviderContainer &c) { return c.read(requiredServiceProvider) == nullptr; },
         u"requiredServiceProvider has no default: it must be overridden at the root scope"_s},
        {"change notifier that must be overridden",
         [](ProviderContainer &c) { return c.read(appearanceProvider) == nullptr; },
         u"appearanceProvider has no default: it must be overridden at the root scope"_s},
        {"provider that watches itself", [](ProviderContainer &c) { return c.read(selfWatchingProvider) == 1; },
         u"selfWatchingProvider was read while it was being built"_s},
        {"two providers that watch each other", [](ProviderContainer &c) { return c.read(cycleAProvider) == 2; },
         u"cycleAProvider was read while it was being built"_s},
        {"a cycle that keeps changing",
         [](ProviderContainer &c) {
             (void)c.read(cycleAProvider);
             // Rebuilding either provider changes what the other one watches, so this batch does
             // not come to rest by itself. The flush must still return, with the error logged.
             c.invalidate(cycleAProvider);
             c.flush();
             return true;
         },
         u"providers keep changing each other"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        // A new capture for each case, so a message from an earlier one cannot satisfy the check.
        test::ScopedLogCapture log;
        ProviderContainer container;
        EXPECT_TRUE(c.readsEmpty(container));
        EXPECT_TRUE(log.contains(LogLevel::Error, u"State", c.logged));
    }
}

// --- watch, read, select and the batch --------------------------------------

TEST_F(StateTest, WatchingProviderRebuildsReadingOneDoesNot)
{
    ProviderContainer container;
    // Both providers are listened to, so the flush would rebuild either one if it were stale. The
    // snapshot's count of 1 therefore shows that it was not.
    auto keepDoubled = container.listen(doubledProvider, [](const int &, const int &) {});
    auto keepSnapshot = container.listen(snapshotProvider, [](const int &, const int &) {});
    EXPECT_EQ(container.read(doubledProvider), 0);
    EXPECT_EQ(container.read(snapshotProvider), 0);

    container.notifier(counterProvider)->setState(4);
    container.flush();

    EXPECT_EQ(container.read(doubledProvider), 8);
    EXPECT_EQ(g_probe[u"doubled"_s], 2);
    EXPECT_EQ(container.read(snapshotProvider), 0); // read once, never subscribed
    EXPECT_EQ(g_probe[u"snapshot"_s], 1);
}

TEST_F(StateTest, StateWriteReachesWatchersOnTheNextTurnAndReadsAreCurrentAtOnce)
{
    ProviderContainer container;
    std::vector<std::pair<int, int>> heard;
    auto subscription = container.listen(
        doubledProvider, [&](const int &previous, const int &next) { heard.emplace_back(previous, next); });

    container.notifier(counterProvider)->setState(3);
    EXPECT_TRUE(heard.empty()); // never inside the writer's call
    EXPECT_EQ(container.read(doubledProvider), 6); // a read pulls the stale provider up to date

    ASSERT_TRUE(test::waitUntil([&] { return !heard.empty(); }));
    EXPECT_EQ(heard, (std::vector<std::pair<int, int>> {{0, 6}}));
    // One build when the listener was added and one pulled by the read. The batch that later told
    // the listener found the value current and did not build again.
    EXPECT_EQ(g_probe[u"doubled"_s], 2);

    container.notifier(counterProvider)->setState(3); // no change, no news
    container.flush();
    EXPECT_EQ(heard.size(), 1u);
    EXPECT_EQ(g_probe[u"doubled"_s], 2);
}

TEST_F(StateTest, ProviderWatchingTwoInputsRebuildsOnceWithBothNewValues)
{
    ProviderContainer container;
    std::vector<std::pair<int, int>> seen;
    auto subscription = container.listen(
        pairProvider, [&](const std::pair<int, int> &, const std::pair<int, int> &next) { seen.push_back(next); });

    // Both writes happen in one turn, before any batch has run.
    container.notifier(counterProvider)->setState(1);
    container.notifier(otherProvider)->setState(11);
    ASSERT_TRUE(test::waitUntil([&] { return !seen.empty(); }));

    EXPECT_EQ(seen, (std::vector<std::pair<int, int>> {{1, 11}})); // no glitch with one old input
    // The first build came with the subscription; the two writes together caused only one more.
    EXPECT_EQ(g_probe[u"pair"_s], 2);
}

TEST_F(StateTest, SelectWatchRebuildsOnlyWhenTheSelectedPartChanges)
{
    ProviderContainer container;
    auto subscription = container.listen(sessionUserProvider, [](const QString &, const QString &) {});
    SessionNotifier *session = container.notifier(sessionProvider);
    ASSERT_NE(session, nullptr);

    struct Step {
        const char *label;
        std::function<void()> change;
        QString userId;
        // The total since the test began, not the builds caused by this step.
        int builds;
    };
    // The steps build on each other. Renewing the token while signed out leaves the user id empty,
    // so the count stays at 1; it goes to 2 and 3 only when the id changes.
    const std::vector<Step> steps {
        {"token only", [&] { session->renewToken(u"t1"_s); }, QString(), 1},
        {"user id", [&] { session->signIn(u"u-1"_s, u"t2"_s); }, u"u-1"_s, 2},
        {"token of the same user", [&] { session->renewToken(u"t3"_s); }, u"u-1"_s, 2},
        {"another user", [&] { session->signIn(u"u-2"_s, u"t3"_s); }, u"u-2"_s, 3},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.label);
        step.change();
        container.flush();
        EXPECT_EQ(container.read(sessionUserProvider), step.userId);
        EXPECT_EQ(g_probe[u"sessionUser"_s], step.builds);
    }
}

// --- listeners --------------------------------------------------------------

TEST_F(StateTest, ListenersGetPreviousAndNextOncePerBatch)
{
    ProviderContainer container;
    std::vector<std::pair<int, int>> heard;
    auto subscription = container.listen(
        counterProvider, [&](const int &previous, const int &next) { heard.emplace_back(previous, next); });
    StateController<int> *counter = container.notifier(counterProvider);

    counter->setState(1);
    container.flush();
    // Two writes before one flush are heard as a single change from the last value told: {1, 3},
    // without the 2.
    counter->setState(2);
    counter->setState(3);
    container.flush();
    counter->setState(5);
    counter->setState(3); // back where it was: nothing to tell
    container.flush();
    EXPECT_EQ(heard, (std::vector<std::pair<int, int>> {{0, 1}, {1, 3}}));

    // Closing ends the calls, so the write of 9 leaves the list at two entries.
    subscription.close();
    counter->setState(9);
    container.flush();
    EXPECT_EQ(heard.size(), 2u);
}

TEST_F(StateTest, ProviderListenerIsCalledWithoutRebuildingTheListener)
{
    ProviderContainer container;
    // This read runs the build that registers the listener; before it, counter changes would go
    // unheard.
    EXPECT_EQ(container.read(heardProvider), 0);

    container.notifier(counterProvider)->setState(2);
    container.flush();
    container.notifier(counterProvider)->setState(7);
    container.flush();

    EXPECT_EQ(g_probe.heard, (std::vector<std::pair<int, int>> {{0, 2}, {2, 7}}));
    EXPECT_EQ(g_probe[u"heard"_s], 1);
}

TEST_F(StateTest, ChangeNotifierSignalRebuildsWatchers)
{
    auto appearance = std::make_shared<Appearance>();
    ProviderContainer container({appearanceProvider.overrideWithValue(appearance)});
    int calls = 0;
    auto subscription = container.listen(
        appearanceProvider, [&](const std::shared_ptr<Appearance> &previous, const std::shared_ptr<Appearance> &next) {
            // The container holds the same object before and after, so the pointers are equal. The
            // news is the signal itself, not a changed value.
            EXPECT_EQ(previous, next);
            ++calls;
        });
    EXPECT_FALSE(container.read(darkProvider));

    appearance->setDark(true);
    container.flush();

    EXPECT_TRUE(container.read(darkProvider));
    // One build for the read before setDark and one after its signal.
    EXPECT_EQ(g_probe[u"dark"_s], 2);
    EXPECT_EQ(calls, 1);
}

// --- families ---------------------------------------------------------------

TEST_F(StateTest, FamilyMembersAreSeparateAndBuiltOnFirstUse)
{
    ProviderContainer container;
    // Providers are compared by address here: asking twice for the same argument must return the
    // same object, or its value could not be found again.
    EXPECT_EQ(&shoutFamily(u"hey"_s), &shoutFamily(u"hey"_s)); // one identity per argument
    EXPECT_NE(&shoutFamily(u"hey"_s), &shoutFamily(u"ho"_s));
    EXPECT_EQ(g_probe[u"hey"_s], 0);

    EXPECT_EQ(container.read(shoutFamily(u"hey"_s)), u"HEY"_s);
    EXPECT_EQ(container.read(shoutFamily(u"hey"_s)), u"HEY"_s);
    EXPECT_EQ(g_probe[u"hey"_s], 1);
    EXPECT_EQ(g_probe[u"ho"_s], 0);
    EXPECT_EQ(container.read(shoutFamily(u"ho"_s)), u"HO"_s);
    EXPECT_EQ(g_probe[u"ho"_s], 1);

    container.notifier(slotFamily(2))->setState(7); // state members are written one by one
    EXPECT_EQ(container.read(slotFamily(2)), 7);
    // Writing slot 2 leaves slot 3 at its own initial value, 3 * 100.
    EXPECT_EQ(container.read(slotFamily(3)), 300);
}

TEST_F(StateTest, FamilyInvalidatesAsAWholeOrOneMember)
{
    ProviderContainer container;
    container.read(shoutFamily(u"a"_s));
    container.read(shoutFamily(u"b"_s));

    // Only this member is rebuilt by the reads that follow; "b" is served as already built and
    // stays at a count of 1.
    container.invalidate(shoutFamily(u"a"_s));
    container.read(shoutFamily(u"a"_s));
    container.read(shoutFamily(u"b"_s));
    EXPECT_EQ(g_probe[u"a"_s], 2);
    EXPECT_EQ(g_probe[u"b"_s], 1);

    // Given the family instead of a member, the call reaches both members built so far, so each
    // count rises by one.
    container.invalidate(shoutFamily);
    container.read(shoutFamily(u"a"_s));
    container.read(shoutFamily(u"b"_s));
    EXPECT_EQ(g_probe[u"a"_s], 3);
    EXPECT_EQ(g_probe[u"b"_s], 2);
}

TEST_F(StateTest, FamilyOverrideReplacesEveryMember)
{
    // One replacement function serves any argument. The original build is bypassed, so nothing is
    // counted under the words and the counter is not watched.
    ProviderContainer container(
        {shoutFamily.overrideWith([](Ref &, const QString &word) -> QString { return u"<"_s + word + u">"_s; })});
    EXPECT_EQ(container.read(shoutFamily(u"x"_s)), u"<x>"_s);
    EXPECT_EQ(container.read(shoutFamily(u"y"_s)), u"<y>"_s);
    EXPECT_EQ(g_probe[u"x"_s], 0);
}

// --- invalidation and disposal ----------------------------------------------

TEST_F(StateTest, InvalidatedProviderDisposesAtOnceAndRebuildsOnNextRead)
{
    ProviderContainer container;
    EXPECT_EQ(container.read(serviceProvider)->name, u"service-0"_s);

    container.invalidate(serviceProvider);
    // The disposer has run inside invalidate itself, before any flush or read.
    EXPECT_EQ(g_probe.disposed, std::vector<QString> {u"service-0"_s});
    container.flush();
    EXPECT_EQ(g_probe.disposed.size(), 1u); // unwatched: nothing rebuilt yet

    const std::shared_ptr<Service> rebuilt = container.read(serviceProvider);
    // The counter is still 0, so the new service has the old one's name although it came from a
    // second build.
    EXPECT_EQ(rebuilt->name, u"service-0"_s);
    container.invalidate(greetingProvider); // never built here: nothing to do
    EXPECT_EQ(g_probe[u"greeting"_s], 0);
}

TEST_F(StateTest, DiscardFreesOnlyWhatNothingDependsOn)
{
    ProviderContainer container;
    EXPECT_FALSE(container.discard(serviceProvider)); // never built
    EXPECT_EQ(container.read(serviceNameProvider), u"service-0"_s);
    // The temporary shared pointer is gone at the end of this statement, so the weak pointer does
    // not keep the service alive for the expiry check below.
    std::weak_ptr<Service> service = container.read(serviceProvider);

    EXPECT_FALSE(container.discard(serviceProvider)); // its dependant watches it
    EXPECT_TRUE(g_probe.disposed.empty());
    {
        // The subscription ends with this block, which is what lets the same discard succeed right
        // after it.
        auto subscription = container.listen(serviceNameProvider, [](const QString &, const QString &) {});
        EXPECT_FALSE(container.discard(serviceNameProvider)); // listened to
    }
    // The dependant has to go first. Until it is gone, its watch keeps serviceProvider from being
    // discarded.
    EXPECT_TRUE(container.discard(serviceNameProvider));
    EXPECT_TRUE(container.discard(serviceProvider));
    EXPECT_EQ(g_probe.disposed, (std::vector<QString> {u"uses service-0"_s, u"service-0"_s}));
    EXPECT_TRUE(service.expired());

    // A discarded state starts over from its initial value.
    container.notifier(counterProvider)->setState(4);
    // Succeeds because serviceProvider, which watched the counter, was discarded above.
    EXPECT_TRUE(container.discard(counterProvider));
    EXPECT_EQ(container.read(counterProvider), 0);
    // Built anew from the restarted counter, so the name is service-0 and the written 4 has left
    // no trace.
    EXPECT_EQ(container.read(serviceNameProvider), u"service-0"_s);
    container.flush();
}

TEST_F(StateTest, InvalidatedWatchedProviderRebuildsWithItsDependants)
{
    ProviderContainer container;
    std::vector<QString> names;
    auto subscription
        = container.listen(serviceNameProvider, [&](const QString &, const QString &next) { names.push_back(next); });
    // Holding the first service keeps its address from being reused, so the pointer comparison
    // below really shows a new object.
    const std::shared_ptr<Service> first = container.read(serviceProvider);

    container.invalidate(serviceProvider);
    container.flush();

    EXPECT_NE(container.read(serviceProvider), first); // a new service, its dependant rebuilt over it
    // The service is disposed as soon as it is invalidated; its dependant follows when the flush
    // rebuilds it.
    EXPECT_EQ(g_probe.disposed, (std::vector<QString> {u"service-0"_s, u"uses service-0"_s}));
    EXPECT_TRUE(names.empty()); // same name: the dependant's listeners hear nothing
}

TEST_F(StateTest, DisposersRunOnRebuildAndAtContainerEndDependantsFirst)
{
    {
        ProviderContainer container;
        auto subscription = container.listen(serviceNameProvider, [](const QString &, const QString &) {});
        container.notifier(counterProvider)->setState(1);
        container.flush();
        EXPECT_EQ(container.read(serviceNameProvider), u"service-1"_s);
        // On a rebuild the changed provider is disposed before its dependant, the reverse of the
        // order at the container's end.
        EXPECT_EQ(g_probe.disposed, (std::vector<QString> {u"service-0"_s, u"uses service-0"_s}));
        // Leaves only the disposals made by the container's end for the last check.
        g_probe.disposed.clear();
    }
    // The name provider goes before the service it uses, so a dependant's disposer runs while its
    // input is not yet disposed.
    EXPECT_EQ(g_probe.disposed, (std::vector<QString> {u"uses service-1"_s, u"service-1"_s}));
}

TEST_F(StateTest, SubscriptionOutlivingItsContainerIsHarmless)
{
    // Declared outside the block, so the container is destroyed while this subscription is still
    // open. The subscription then reports itself inactive, and closing it is still allowed.
    ProviderSubscription subscription;
    {
        ProviderContainer container;
        subscription = container.listen(counterProvider, [](const int &, const int &) {});
        EXPECT_TRUE(subscription.isActive());
    }
    EXPECT_FALSE(subscription.isActive());
    subscription.close();
}

} // namespace
} // namespace nolk

#include "state_container_test.moc"
