#include "app/pages/meeting/meeting_points_gate_seams.h"

#include "app/services/billing/billing_repository.h"
#include "runtime/testing/test_hooks.h"

#include <memory>

namespace nolk::seam {
namespace {

MeetingPointsGateNeighbourServices *meetingPointsGateServicesInstance = nullptr;

// The points summary read afresh; a failed read answers the last balance read.
QCoro::Task<std::optional<qint64>> meetingPointsGateReadBalance(std::shared_ptr<std::optional<qint64>> last)
{
    QCoro::Task<Result<PointsSummary, BillingApiException>> fetching = BillingRepository().fetchPointsSummary();
    const Result<PointsSummary, BillingApiException> summary = co_await std::move(fetching);
    if (summary.isSuccess())
        *last = summary.value().balance;
    const std::optional<qint64> balance = *last;
    co_return balance;
}

} // namespace

MeetingPointsGateNeighbourServices MeetingPointsGateNeighbourServices::defaults()
{
    MeetingPointsGateNeighbourServices s;
    s.showRecordingPackDialog = [](QWidget *) {};
    s.showFirstPayCashierOrUpgradeDialog = [](QWidget *) {};
    s.showCreditsTopupDialog = [](QWidget *) {};
    auto last = std::make_shared<std::optional<qint64>>();
    s.refreshPointsBalanceSilently = [last](QWidget *) { return meetingPointsGateReadBalance(last); };
    return s;
}

MeetingPointsGateNeighbourServices &MeetingPointsGateNeighbourServices::current()
{
    if (!meetingPointsGateServicesInstance)
        meetingPointsGateServicesInstance = new MeetingPointsGateNeighbourServices(defaults());
    return *meetingPointsGateServicesInstance;
}

MeetingPointsGateNeighbourServices &MeetingPointsGateNeighbourServices::replaceForTesting()
{
    static bool pending = false;
    TestHooks::onResetOnce(pending, [] { current() = defaults(); });
    return current();
}

} // namespace nolk::seam
