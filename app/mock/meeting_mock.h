#pragma once

#include "app/services/meeting/recordings/meeting_service.h"

namespace nolk {

// What the meeting screens show while the mock-data switch is on.
class MeetingMock final {
public:
    // No items, the given page id, page size 20, total 0, no error.
    static MeetingPage emptyRecordsPage(qint64 pageId);
};

} // namespace nolk
