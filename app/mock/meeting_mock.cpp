/*
 * Builds an empty page that keeps the requested page id.
 */
#include "app/mock/meeting_mock.h"

namespace nolk {

MeetingPage MeetingMock::emptyRecordsPage(qint64 pageId)
{
    MeetingPage page;
    page.pageId = pageId;
    page.pageSize = MeetingService::kPageSize;
    return page;
}

} // namespace nolk
