#pragma once

// What the app-level state calls in other subsystems through hooks: the push
// binding and the holders of other subsystems that the session changes, the
// settings and billing state and the shell refresh reach, which are not built
// yet (each hook carries the name of the call it stands in for and the least
// behaviour), and the real silent-push bus clearing at sign-out, offline
// meeting audio flush and account refresh. Tests replace hooks to watch the
// order of a session change.

#include "app/services/push/silent_push_bus.h"
#include "runtime/async/result.h"

#include <QtCore/QJsonObject>
#include <QtCore/QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace nolk {

class AuthService;
class ProviderBase;
class ProviderContainer;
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
    // OfflineAudioBackfillService.flushAllPending on a new service, not
    // awaited; a test replaces it to watch the order of a sign-in.
    std::function<void(Auth)> offlineAudioFlushAllPending;
    // refreshSignedInAccountState(ref) unless a test watches the order of a sign-in.
    std::function<QCoro::Task<>(Ref)> refreshSignedInAccountState;

    static AppStateSessionServices &current();
    // The hooks to change in a test; undone after the test case.
    static AppStateSessionServices &replaceForTesting();
    static AppStateSessionServices defaults();
};

// The holders of other subsystems that the app-level state invalidates; each
// becomes its provider when its subsystem lands.
enum class NeighbourHolder {
    accountSettings,
    profileSettings,
    memorySettings,
    voiceSettings,
    automationSettings,
    feedbackSettings,
    notionConnection,
    billingPlans,
    pointsSummary,
    billingOrders,
    usageRecords,
    recordingAddons,
    pointsPackages,
    pendingSubscriptions,
    calendarAgenda,
    calendarSync,
    chatMessagesFirstPage,
    cloudStorageOverview,
    cloudStorageFiles,
};

// The name its provider will have ("billingPlansProvider"), for log lines and tests.
QString neighbourHolderName(NeighbourHolder holder);

// A holder that lives in a folder above this one names itself here once, so
// that the default invalidation reaches it without including it.
bool registerNeighbourHolder(NeighbourHolder holder, const ProviderBase &provider);

// The holders of other subsystems that the settings, billing and shell
// refresh reach.
struct AppStateNeighbourServices {
    using Container = ProviderContainer &;

    // Invalidates a holder of another subsystem (the billing list holders
    // by default, the others once their subsystems land).
    std::function<void(Container, NeighbourHolder holder)> invalidateHolder;
    // CalendarSyncNotifier.silentResyncFromPush(provider).
    std::function<QCoro::Task<>(Container, QString provider)> calendarSyncSilentResyncFromPush;
    // CloudStorageFilesNotifier.applySilentFileUpsert of the row built from
    // the params (cloudFileGroupItemFromSilentParams), and applySilentFileDeleted.
    std::function<void(Container, QJsonObject params)> cloudFilesApplySilentUpsert;
    std::function<void(Container, std::optional<QString> groupId, std::optional<QString> resourceId)>
        cloudFilesApplySilentDeleted;
    // CloudStorageOverviewNotifier.refreshSilently and applySilentCapacityFromParams.
    std::function<QCoro::Task<>(Container)> cloudOverviewRefreshSilently;
    std::function<void(Container, QJsonObject params)> cloudOverviewApplySilentCapacity;

    static AppStateNeighbourServices &current();
    // The hooks to change in a test; undone after the test case.
    static AppStateNeighbourServices &replaceForTesting();
    static AppStateNeighbourServices defaults();
};

} // namespace seam
} // namespace nolk
