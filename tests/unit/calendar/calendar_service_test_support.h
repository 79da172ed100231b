#pragma once

#include "app/services/calendar/calendar_service.h"
#include "tests/support/fake_gateway/calendar/fake_gateway_calendar.h"
#include "tests/support/fake_host_channel.h"
#include "tests/unit/app_state/app_state_test_support.h"
#include "tests/unit/calendar/calendar_test_support.h"

#include <QtCore/QStringList>

#include <memory>

namespace nolk::test {

// A user whose id only goes into paths percent-encoded.
inline constexpr QStringView kCalendarUserId = u"u 10/01";

// A signed-in user on the fake focus backend, in Berlin's zone, with the
// host's analytics channel answering. The store holds the week around
// Monday 2 June 2025 (see calendarTestStore).
class CalendarServiceTest : public AppStateTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // The analytics events sent so far, "track:" dropped.
    QStringList analyticsEvents() const;
    QList<RecordedRequest> requestsUnder(QStringView prefix) const;
    FakeCalendarService::Store &store() { return calendar->store(kCalendarUserId.toString()); }

    ScopedCalendarZone zone;
    std::shared_ptr<FakeCalendarService> calendar;
    std::shared_ptr<CalendarService> service;
    std::unique_ptr<FakeHostChannel> analyticsHost;
};

// Sunday 1 June to Sunday 8 June 2025, with the edges a Monday week cuts.
FakeCalendarService::Store calendarTestStore();

} // namespace nolk::test
