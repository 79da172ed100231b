/*
 * Creates one upload controller per signed-in identity and connects it to its surroundings.
 * Connectivity changes flow into the controller, and its registration callback flows back out to
 * refresh the meeting list and cloud storage state. Pending uploads are resumed once the wiring is
 * in place, and disposal starts the sign-out shutdown.
 */
#include "app/providers/meeting/meeting_audio_upload_providers.h"

#include "app/providers/app_providers.h"
#include "app/providers/app_state_seams.h"
#include "app/providers/connectivity_providers.h"
#include "app/providers/meeting/meeting_list_first_page_notifier.h"
#include "app/providers/settings/cloud_storage_providers.h"
#include "app/providers/settings/settings_providers.h"
#include "runtime/async/spawn.h"

#include <QtCore/QPointer>

using namespace Qt::StringLiterals;

namespace nolk {

const Provider<std::shared_ptr<MeetingAudioUploadController>> meetingAudioUploadControllerProvider {
    QStringLiteral("meetingAudioUploadControllerProvider"), &buildMeetingAudioUploadController};

namespace {

// Once an import is a meeting: the meeting list's first page and the cloud
// storage's holders load again, the capacity quietly.
void meetingAudioUploadRegistered(ProviderContainer &container)
{
    container.invalidate(meetingListFirstPageProvider);
    seam::AppStateNeighbourServices &neighbours = seam::AppStateNeighbourServices::current();
    neighbours.invalidateHolder(container, seam::NeighbourHolder::cloudStorageOverview);
    neighbours.invalidateHolder(container, seam::NeighbourHolder::cloudStorageFiles);
    // The capacity holder is refreshed in place, not invalidated, and is skipped when the
    // container returns no notifier.
    if (PrivateCloudCapacityNotifier *capacity = container.notifier(privateCloudCapacityProvider))
        spawn(MeetingAudioUploadController::kTag, u"private cloud capacity refresh"_s, capacity->refreshSilently());
}

} // namespace

std::shared_ptr<MeetingAudioUploadController> buildMeetingAudioUploadController(Ref &ref)
{
    // Watching the identity, not just reading it, ties the controller to the account it was built
    // for.
    const std::optional<QString> userId = watchAuthSessionIdentity(ref).first;
    // Signed out means a null controller, so users of the provider must check for it.
    if (!userId || userId->trimmed().isEmpty())
        return nullptr;
    // The callback may run after the container has gone, so it holds a guarded pointer and also
    // stops once teardown has begun.
    const QPointer<ProviderContainer> scope(ref.container());
    auto controller = std::make_shared<MeetingAudioUploadController>(ref.watch(authServiceProvider),
                                                                     ref.read(cloudStorageRepositoryProvider), [scope] {
                                                                         if (scope && !scope->isEnding())
                                                                             meetingAudioUploadRegistered(*scope);
                                                                     });
    if (const std::shared_ptr<ConnectivityMonitor> monitor = ref.read(connectivityMonitorProvider)) {
        // The signal reports only later changes, so the present status is handed over first,
        // before the restore below starts.
        controller->setNetworkStatus(monitor->status());
        const std::weak_ptr<ConnectivityMonitor> weakMonitor = monitor;
        // With the controller as context object, Qt drops the connection when the controller is
        // destroyed, which keeps the raw pointer valid. Capturing a shared pointer to the monitor
        // instead would let the monitor's own connection keep it alive.
        QObject::connect(monitor.get(), &ConnectivityMonitor::changed, controller.get(),
                         [raw = controller.get(), weakMonitor] {
                             if (const std::shared_ptr<ConnectivityMonitor> alive = weakMonitor.lock())
                                 raw->setNetworkStatus(alive->status());
                         });
    }
    spawn(MeetingAudioUploadController::kTag, u"restore"_s, controller->restoreAndResumePending());
    // This capture also keeps the controller alive until disposal, even if nobody else holds it.
    ref.onDispose([controller] {
        // The controller lives until its tasks are stored.
        spawn(MeetingAudioUploadController::kTag, u"sign out"_s,
              [](std::shared_ptr<MeetingAudioUploadController> owned) -> QCoro::Task<> {
                  // The controller arrives as a parameter because parameters are copied into the
                  // coroutine frame. A lambda capture would live in the temporary closure, which
                  // is gone once the spawn statement ends, while the shutdown may still be
                  // suspended.
                  QCoro::Task<> stopping = owned->shutdownOnSignOut();
                  co_await std::move(stopping);
              }(controller));
    });
    return controller;
}

} // namespace nolk
