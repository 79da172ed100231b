/*
 * Supplies the cache and fetch steps that the cached notifier base asks for: JSON to and from a
 * snapshot, a test for equal data, and the remote fetch. The fetch is a free coroutine that takes
 * its page from the first source available: a loader read from a provider, an empty mock page, or
 * the meeting service. Each of these pages goes through the same snapshot conversion.
 */
#include "app/providers/meeting/meeting_list_first_page_notifier.h"

#include "app/common/environment/app_constant.h"
#include "app/mock/meeting_mock.h"
#include "app/models/lists/list_fingerprints.h"
#include "app/providers/app_providers.h"
#include "app/services/meeting/recordings/meeting_service.h"

namespace nolk {
namespace {

// The Ref is taken by value, so the coroutine frame owns its copy across the suspensions.
QCoro::Task<AsyncResult<MeetingFirstPageSnapshot>> meetingListFetchFirstPage(Ref ref)
{
    // This local copy keeps the callable alive in the frame until the task it returned has
    // finished.
    const MeetingFirstPageLoader loader = ref.read(meetingFirstPageLoaderProvider);
    if (loader) {
        // Operands of a co_await are built apart: GCC 12 destroys temporaries in them twice.
        QCoro::Task<MeetingPage> loading = loader();
        const MeetingPage page = co_await std::move(loading);
        co_return MeetingFirstPageSnapshot::fromPage(page);
    }
    if (MockFlags::enabled())
        co_return MeetingFirstPageSnapshot::fromPage(MeetingMock::emptyRecordsPage(1));
    // Transcribed meetings, first page, no filter.
    QCoro::Task<MeetingPage> fetching = MeetingService(ref.read(authServiceProvider)).fetchMeetings(1, 1);
    const MeetingPage page = co_await std::move(fetching);
    co_return MeetingFirstPageSnapshot::fromPage(page);
}

} // namespace

std::optional<MeetingFirstPageSnapshot> MeetingListFirstPageNotifier::decodePayload(const QJsonObject &payload) const
{
    return MeetingFirstPageSnapshot::fromJson(payload);
}

QJsonObject MeetingListFirstPageNotifier::encodePayload(const MeetingFirstPageSnapshot &value) const
{
    return value.toJson();
}

bool MeetingListFirstPageNotifier::dataEquals(const std::optional<MeetingFirstPageSnapshot> &previous,
                                              const MeetingFirstPageSnapshot &next) const
{
    // With no previous snapshot nothing is equal, so even an empty first page counts as new data.
    return previous && sameFirstPage(*previous, next);
}

bool MeetingListFirstPageNotifier::sameFirstPage(const MeetingFirstPageSnapshot &a, const MeetingFirstPageSnapshot &b)
{
    // The plain fields are compared first, so the rows are fingerprinted only when those already
    // match.
    return a.pageId == b.pageId && a.pageSize == b.pageSize && a.totalCount == b.totalCount
        && a.errorMessage == b.errorMessage && meetingListFingerprintEquals(a.items, b.items);
}

QCoro::Task<AsyncResult<MeetingFirstPageSnapshot>> MeetingListFirstPageNotifier::fetchRemote()
{
    return meetingListFetchFirstPage(ref());
}

} // namespace nolk
