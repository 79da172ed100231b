#pragma once

// What the app-level state calls in subsystems that are not built yet: push
// binding and the silent-push bus, the offline meeting audio and orphaned
// recording draft, the meeting list request, and the account state refreshed after a session change. Each hook
// carries the name of the call it stands in for and the least behaviour;
// tests replace hooks to watch the order of a session change.

#include "app/services/meeting/meeting_list_item.h"
#include "runtime/async/result.h"

#include <QtCore/QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>

namespace nolk {

class AuthService;
class Ref;

namespace seam {

struct AppStateSessionServices {
    using Auth = std::shared_ptr<AuthService>;

    // PushSessionBinding.tryBind: starts the binding and returns at once.
    std::function<void(Auth)> pushSessionBindingTryBind;
    // PushSessionBinding.unbind; a failure carries its text.
    std::function<QCoro::Task<Result<void, QString>>(Auth)> pushSessionBindingUnbind;
    // SilentPushBus.clear on the process-wide bus.
    std::function<Result<void, QString>()> silentPushBusClear;
    // OfflineAudioBackfillService.flushAllPending, not awaited.
    std::function<void(Auth)> offlineAudioFlushAllPending;
    // MeetingService.saveOrphanDraft, not awaited.
    std::function<void(Auth)> meetingServiceSaveOrphanDraft;
    // MeetingService.fetchMeetings(pageId, summaryStatus): never fails, an
    // error is a page with its text.
    std::function<QCoro::Task<MeetingPage>(Auth, int pageId, int summaryStatus)> meetingServiceFetchMeetings;
    // Invalidates, in this order, the list holders of other subsystems:
    // messageCenterFirstPageProvider, calendarAgendaProvider,
    // calendarSyncProvider, sidebarConversationsFirstPageProvider,
    // modelSettingsProvider, chatModelCatalogProvider,
    // chatMessagesFirstPageProvider, meetingDetailProvider, connectorAppsProvider.
    std::function<void(Ref)> invalidateOtherListDataProviders;
    // Invalidates userProfileSummaryProvider.
    std::function<void(Ref)> invalidateUserProfileSummary;
    // invalidateBillingCaches(ref).
    std::function<void(Ref)> invalidateBillingCaches;
    // The account refresh that follows a sign-in, after the list, profile and
    // billing invalidations: account and profile settings, subscription and
    // usage, profile summary, model catalogue, cloud capacity.
    std::function<QCoro::Task<>(Ref)> refreshSignedInAccountState;

    static AppStateSessionServices &current();
    // The hooks to change in a test; undone after the test case.
    static AppStateSessionServices &replaceForTesting();
    static AppStateSessionServices defaults();
};

} // namespace seam
} // namespace nolk
