/*
 * Checks two helpers of the recordings page: a cache that holds transcribed lists by filter plus
 * one processing list, and a timer that polls while something is being processed. The cache tests
 * write a list under one filter and read it under others, then look at which processing list
 * remains once a cache object is destroyed or a user's list is cleared. The poll test moves a fake
 * clock by exact steps, so its results do not depend on real waiting.
 */
#include "app/providers/meeting/recording_filter_caches.h"
#include "app/providers/meeting/recording_processing_poll.h"
#include "tests/support/fake_clock.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace nolk::test {
namespace {

QList<MeetingListItem> recordingItems(const QStringList &ids)
{
    QList<MeetingListItem> items;
    for (const QString &id : ids) {
        MeetingListItem item;
        item.meetingId = id;
        item.title = u"Meeting "_s + id;
        items.append(item);
    }
    return items;
}

// An absent list and a list without items both come back empty, so a test that cares about the
// difference checks the optional itself.
QStringList recordingCacheIds(const std::optional<RecordingTranscribedList> &list)
{
    QStringList ids;
    if (list)
        for (const MeetingListItem &item : list->items)
            ids << item.meetingId;
    return ids;
}

TEST(RecordingFilterCachesTest, AllAndCompletedShareOneListAndEveryOtherFilterHasItsOwn)
{
    RecordingFilterCaches caches;
    EXPECT_FALSE(caches.hasTranscribed());
    EXPECT_FALSE(caches.transcribed(RecordingListFilter::allRecordings));

    caches.writeTranscribed(RecordingListFilter::statusComplete, {recordingItems({u"a"_s, u"b"_s}), 2, true});
    caches.writeTranscribed(RecordingListFilter::deviceMobile, {recordingItems({u"m"_s}), 1, false});
    EXPECT_TRUE(caches.hasTranscribed());
    EXPECT_TRUE(caches.holdsTranscribed(RecordingListFilter::allRecordings)) << "written under completed";
    const std::optional<RecordingTranscribedList> all = caches.transcribed(RecordingListFilter::allRecordings);
    EXPECT_EQ(recordingCacheIds(all), (QStringList {u"a"_s, u"b"_s}));
    ASSERT_TRUE(all);
    EXPECT_EQ(all->page, 2);
    EXPECT_TRUE(all->hasMore);
    EXPECT_EQ(recordingCacheIds(caches.transcribed(RecordingListFilter::deviceMobile)), QStringList {u"m"_s});
    EXPECT_FALSE(caches.transcribed(RecordingListFilter::deviceComputer)) << "a filter never seen";

    // A push changes or removes a meeting in every list that holds it.
    caches.writeTranscribed(RecordingListFilter::deviceComputer, {recordingItems({u"b"_s, u"c"_s}), 1, false});
    caches.patchMeeting(u"b"_s, [](const MeetingListItem &item) {
        MeetingListItem patched = item;
        patched.title = u"Renamed"_s;
        return patched;
    });
    // "b" stands at index 1 in this list and at index 0 in the computer list, so the patch has to
    // find it by id and not by position.
    EXPECT_EQ(caches.transcribed(RecordingListFilter::statusComplete)->items[1].title, u"Renamed"_s);
    EXPECT_EQ(caches.transcribed(RecordingListFilter::deviceComputer)->items[0].title, u"Renamed"_s);
    caches.removeMeeting(u"b"_s);
    EXPECT_EQ(recordingCacheIds(caches.transcribed(RecordingListFilter::allRecordings)), QStringList {u"a"_s});
    EXPECT_EQ(recordingCacheIds(caches.transcribed(RecordingListFilter::deviceComputer)), QStringList {u"c"_s});

    caches.clearTranscribed();
    EXPECT_FALSE(caches.hasTranscribed());
}

TEST(RecordingFilterCachesTest, TheProcessingListOutlivesThePageForTheSameUserOnly)
{
    auto processing = std::make_shared<RecordingProcessingCache>();
    processing->items = recordingItems({u"p"_s});
    processing->total = 1;
    {
        RecordingFilterCaches page;
        EXPECT_FALSE(page.restorableProcessing(u"u-1"_s));
        // The stash is kept by this page and also under "u-1" in a store shared by the class,
        // which is why it can still be read after this scope has destroyed the page.
        page.stashProcessing(u"u-1"_s, processing);
        EXPECT_EQ(page.restorableProcessing(u"u-2"_s), processing) << "the page's own, whoever asks";
    }
    EXPECT_EQ(RecordingFilterCaches::sessionProcessing(u"u-1"_s), processing) << "a new page of the same user";
    EXPECT_FALSE(RecordingFilterCaches::sessionProcessing(u"u-2"_s));
    EXPECT_FALSE(RecordingFilterCaches::sessionProcessing(QString())) << "signed out";

    // Another user's clearing leaves it; the same user's ends it.
    RecordingFilterCaches other;
    other.clearProcessing(u"u-2"_s);
    EXPECT_EQ(RecordingFilterCaches::sessionProcessing(u"u-1"_s), processing);
    RecordingFilterCaches again;
    again.keepProcessing(*processing);
    ASSERT_TRUE(again.restorableProcessing(u"u-1"_s));
    // Clears both places: the next line finds nothing left on the page, and the last check of the
    // test finds nothing left in the shared store for "u-1".
    again.clearProcessing(u"u-1"_s);
    EXPECT_FALSE(again.restorableProcessing(u"u-1"_s));

    // A page without a user keeps the list for itself alone.
    RecordingFilterCaches signedOut;
    signedOut.stashProcessing(QString(), processing);
    EXPECT_EQ(signedOut.restorableProcessing(QString()), processing);
    EXPECT_FALSE(RecordingFilterCaches::sessionProcessing(u"u-1"_s));
}

TEST(RecordingProcessingPollTest, TicksEveryIntervalWhileDueAndEachSyncStartsTheIntervalAgain)
{
    // Declared before the poll, so it is also destroyed after it.
    ScopedFakeClock clock;
    int ticks = 0;
    RecordingProcessingPoll poll([&ticks] { ++ticks; });
    EXPECT_FALSE(poll.isActive());

    poll.sync(true);
    EXPECT_TRUE(poll.isActive());
    // One millisecond short of the interval must not tick; the next millisecond must.
    clock->advance(RecordingProcessingPoll::kInterval - 1ms);
    EXPECT_EQ(ticks, 0);
    clock->advance(1ms);
    EXPECT_EQ(ticks, 1);
    clock->advance(RecordingProcessingPoll::kInterval);
    EXPECT_EQ(ticks, 2);

    // With the sync in the middle, 10 s pass since the last tick but only 5 s since the sync. No
    // tick at that point, and one 3 s later, shows that the time is counted from the sync.
    clock->advance(5s);
    poll.sync(true);
    clock->advance(5s);
    EXPECT_EQ(ticks, 2) << "the interval started again at the sync";
    clock->advance(3s);
    EXPECT_EQ(ticks, 3);

    poll.sync(false);
    EXPECT_FALSE(poll.isActive());
    // Three whole intervals, so a timer left running would show up as extra ticks.
    clock->advance(RecordingProcessingPoll::kInterval * 3);
    EXPECT_EQ(ticks, 3);
}

} // namespace
} // namespace nolk::test
