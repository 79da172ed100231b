#pragma once

#include "app/models/first_page_snapshot.h"
#include "app/models/meeting/meeting_list_item.h"

namespace nolk {

// The cached first page of the recordings list.
using MeetingFirstPageSnapshot = FirstPageSnapshot<MeetingListItem>;

} // namespace nolk
