#include "app/utils/recent_async_cache.h"

#include <QtCore/QObject>
#include <QtCore/QString>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

using Cache = RecentAsyncCache<int>;

TEST(RecentAsyncCacheTest, TheLeastRecentlyAskedSettledOneGoesAndOneAskedAgainBecomesTheMostRecent)
{
    Cache cache(3);
    for (int i = 0; i < 3; ++i)
        cache.addSettled(QString::number(i), i);
    ASSERT_NE(cache.ask(u"0"_s), nullptr); // now the most recent: "1" is the oldest
    cache.addSettled(u"3"_s, 3);
    EXPECT_EQ(cache.find(u"1"_s), nullptr);
    ASSERT_NE(cache.find(u"0"_s), nullptr);
    EXPECT_EQ(*cache.find(u"0"_s), 0);
    EXPECT_EQ(cache.size(), 3);
    EXPECT_EQ(cache.settledCount(), 3);

    // find() does not move it: "2" is now the oldest and goes next.
    cache.find(u"2"_s);
    cache.addSettled(u"4"_s, 4);
    EXPECT_EQ(cache.find(u"2"_s), nullptr);
    EXPECT_EQ(cache.size(), 3);
}

TEST(RecentAsyncCacheTest, APendingOneIsNeverEvictedAndHearsItsEnd)
{
    Cache cache(2);
    QObject receiver;
    int heard = 0;
    cache.addPending(u"slow"_s, 0, &receiver, [&heard] { ++heard; });
    // Many more than the capacity come and settle after it.
    for (int i = 0; i < 10; ++i)
        cache.addSettled(QString::number(i), i);
    EXPECT_TRUE(cache.isPending(u"slow"_s));
    EXPECT_EQ(cache.settledCount(), 2) << "pending ones do not count";
    EXPECT_EQ(cache.size(), 3);

    // Asked again while pending: a second waiter.
    cache.ask(u"slow"_s, &receiver, [&heard] { heard += 10; });
    EXPECT_TRUE(cache.settle(u"slow"_s, [](int &value) { value = 42; }));
    EXPECT_EQ(heard, 11);
    ASSERT_NE(cache.find(u"slow"_s), nullptr) << "the one just settled stays for its waiters";
    EXPECT_EQ(*cache.find(u"slow"_s), 42);
    EXPECT_EQ(cache.settledCount(), 2) << "the oldest settled one made room";
    EXPECT_EQ(cache.size(), 2);
    EXPECT_FALSE(cache.settle(u"slow"_s, [](int &value) { value = 0; })) << "settles once";
    EXPECT_EQ(*cache.find(u"slow"_s), 42);
}

TEST(RecentAsyncCacheTest, AWaiterRunsOnlyWhileItsReceiverLivesAndMayAskAgain)
{
    Cache cache(4);
    auto gone = std::make_unique<QObject>();
    QObject alive;
    bool goneRan = false;
    int seen = -1;
    cache.addPending(u"a"_s, 0, gone.get(), [&goneRan] { goneRan = true; });
    cache.ask(u"a"_s, &alive, [&] {
        // The waiter reads what settled and adds another.
        seen = *cache.ask(u"a"_s);
        cache.addPending(u"b"_s, 0);
    });
    cache.ask(u"a"_s, nullptr, [&goneRan] { goneRan = true; });
    gone.reset();
    cache.settle(u"a"_s, [](int &value) { value = 7; });
    EXPECT_FALSE(goneRan);
    EXPECT_EQ(seen, 7);
    EXPECT_TRUE(cache.isPending(u"b"_s));

    // A miss leaves done to the caller, who adds the pending one with it.
    std::function<void()> done = [&seen] { seen = 8; };
    EXPECT_EQ(cache.ask(u"c"_s, &alive, std::move(done)), nullptr);
    cache.addPending(u"c"_s, 0, &alive, std::move(done));
    cache.settle(u"c"_s, [](int &value) { value = 8; });
    EXPECT_EQ(seen, 8);

    cache.clear();
    EXPECT_EQ(cache.size(), 0);
    EXPECT_EQ(cache.settledCount(), 0);
    EXPECT_EQ(cache.ask(u"a"_s), nullptr);
}

} // namespace
} // namespace nolk::test
