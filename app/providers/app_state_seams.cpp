#include "app/providers/app_state_seams.h"

#include "runtime/state/provider_container.h"
#include "runtime/testing/test_hooks.h"

namespace nolk::seam {
namespace {

AppStateSessionServices *appStateSessionServicesInstance = nullptr;

QCoro::Task<Result<void, QString>> appStateUnbindNothing(std::shared_ptr<AuthService>)
{
    co_return Result<void, QString>::success();
}

QCoro::Task<MeetingPage> appStateEmptyMeetingPage(std::shared_ptr<AuthService>, int pageId, int)
{
    MeetingPage page;
    page.pageId = pageId;
    co_return page;
}

QCoro::Task<> appStateRefreshNothing(Ref)
{
    co_return;
}

} // namespace

AppStateSessionServices AppStateSessionServices::defaults()
{
    AppStateSessionServices s;
    s.pushSessionBindingTryBind = [](Auth) {};
    s.pushSessionBindingUnbind = &appStateUnbindNothing;
    s.silentPushBusClear = [] { return Result<void, QString>::success(); };
    s.offlineAudioFlushAllPending = [](Auth) {};
    s.meetingServiceSaveOrphanDraft = [](Auth) {};
    s.meetingServiceFetchMeetings = &appStateEmptyMeetingPage;
    s.invalidateOtherListDataProviders = [](Ref) {};
    s.invalidateUserProfileSummary = [](Ref) {};
    s.invalidateBillingCaches = [](Ref) {};
    s.refreshSignedInAccountState = &appStateRefreshNothing;
    return s;
}

AppStateSessionServices &AppStateSessionServices::current()
{
    if (!appStateSessionServicesInstance)
        appStateSessionServicesInstance = new AppStateSessionServices(defaults());
    return *appStateSessionServicesInstance;
}

AppStateSessionServices &AppStateSessionServices::replaceForTesting()
{
    static bool pending = false;
    TestHooks::onResetOnce(pending, [] { current() = defaults(); });
    return current();
}

} // namespace nolk::seam
