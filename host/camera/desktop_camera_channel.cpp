/*
 * Answers the camera channel's two methods and runs at most one capture at a time as a coroutine.
 * A capture checks the slot, the cameras and the permission, then creates a controller and waits
 * until its callback fills a shared record and fires a latch. The slot and the prompt flag are
 * process-wide statics shared by every registered channel; they have no lock, so captures must run
 * on the main thread.
 */
#include "host/camera/desktop_camera_channel.h"

#include "app/generated/l10n/l10n.h"
#include "host/camera/camera_capture_controller.h"
#include "host/camera/camera_capture_options.h"
#include "host/camera/camera_log_tag.h"
#include "host/camera/camera_multimedia_backend.h"
#include "runtime/async/signal_latch.h"
#include "runtime/channels/method_channel.h"
#include "runtime/log/log.h"
#include "runtime/testing/test_hooks.h"

#include <QtCore/QPointer>
#include <QtCore/QVariant>

#include <qcoro/qcorosignal.h>

#include <optional>

using namespace Qt::StringLiterals;

namespace nolk {
// Named, not anonymous: a coroutine frame over a type of an anonymous
// namespace warns when the file is compiled in a unity batch.
inline namespace desktop_camera_channel_internal {

// Empty unless a test has set a backend. The pointer is allocated once and not freed, so no
// destructor runs for it at process exit.
std::shared_ptr<CameraBackend> &backendOverride()
{
    static std::shared_ptr<CameraBackend> *const backend = new std::shared_ptr<CameraBackend>;
    return *backend;
}

std::shared_ptr<CameraBackend> backend()
{
    // Looked at on every call, so a test can set or remove its backend even after the default one
    // has been built.
    if (const std::shared_ptr<CameraBackend> &override = backendOverride())
        return override;
    static const std::shared_ptr<CameraBackend> *const multimedia
        = new std::shared_ptr<CameraBackend>(std::make_shared<CameraMultimediaBackend>());
    return *multimedia;
}

// The process-wide slot, main thread only.
QPointer<CameraCaptureController> &activeSlot()
{
    static QPointer<CameraCaptureController> slot;
    return slot;
}

// A capture waiting for the user's answer to the permission prompt has no
// controller yet; it holds the slot all the same, so that no second window can open.
bool &promptPending()
{
    static bool pending = false;
    return pending;
}

// Shared by the waiting coroutine and the controller's callback, so it lives until both have let
// go. The outcome is stored before the latch fires, so the coroutine finds it filled on waking.
struct PendingCapture {
    std::optional<CaptureOutcome> outcome;
    SignalLatch done;
};

// A cancelled capture is no error: it answers success without a value, which the caller can tell
// from a photo's path.
MethodResult replyOf(const CaptureOutcome &outcome)
{
    switch (outcome.kind) {
    case CaptureOutcome::Kind::captured: return MethodResult::success(outcome.text);
    case CaptureOutcome::Kind::failed: return MethodResult::error(u"CAMERA_FAILED"_s, outcome.text);
    case CaptureOutcome::Kind::cancelled: break;
    }
    return MethodResult::success();
}

// Wraps a finished result in a task, so that handle() can return it beside capture() without being
// a coroutine itself.
QCoro::Task<MethodResult> answered(MethodResult result)
{
    co_return result;
}

} // namespace desktop_camera_channel_internal

std::unique_ptr<MethodChannel> DesktopCameraChannel::registerWith(BinaryMessenger &messenger)
{
    auto channel = std::make_unique<MethodChannel>(kChannelName.toString(), messenger);
    channel->setMethodCallHandler([](MethodCall call) { return handle(std::move(call)); });
    return channel;
}

QCoro::Task<MethodResult> DesktopCameraChannel::handle(MethodCall call)
{
    if (call.method == u"isAvailable"_s)
        return answered(MethodResult::success(!availableDevices().isEmpty()));
    if (call.method == u"capture"_s)
        return capture(std::move(call.arguments));
    return answered(MethodResult::notImplemented());
}

QCoro::Task<MethodResult> DesktopCameraChannel::capture(QVariant arguments)
{
    // Busy, then no camera, then the permission: the order is part of the answer.
    if (activeSlot() || promptPending())
        co_return MethodResult::error(u"CAMERA_BUSY"_s, S::current().cameraWindowBusy());
    // This copy keeps the backend alive across the waits below, even if the override is replaced
    // meanwhile.
    const std::shared_ptr<CameraBackend> cameras = backend();
    if (cameras->availableDevices().isEmpty())
        co_return MethodResult::error(u"CAMERA_UNAVAILABLE"_s, S::current().cameraNoneFound());
    const CaptureOptions options = CaptureOptions::fromArguments(arguments);

    switch (cameras->authorizationStatus()) {
    case CameraAuthorization::authorized: break;
    case CameraAuthorization::notDetermined: {
        // Set before the coroutine suspends: while the user decides, another capture may reach the
        // check above and must find the slot taken. It is cleared before the answer is looked at,
        // so a refusal frees the slot too.
        promptPending() = true;
        QCoro::Task<bool> request = cameras->requestAccess();
        const bool granted = co_await std::move(request);
        promptPending() = false;
        if (!granted)
            co_return permissionError();
        break;
    }
    case CameraAuthorization::restricted:
    case CameraAuthorization::denied: co_return permissionError();
    }

    auto pending = std::make_shared<PendingCapture>();
    auto *controller = new CameraCaptureController(
        options,
        [pending](CaptureOutcome outcome) {
            // Freed before the latch fires, so the next capture is no longer turned away once this
            // one is answered.
            activeSlot() = nullptr;
            pending->outcome = std::move(outcome);
            pending->done.fire();
        },
        cameras->createFrameSource());
    // Taken before present(), because the controller may report from inside that call. Set
    // afterwards, the slot would point to a capture that has already ended.
    activeSlot() = controller;
    controller->present();
    // Waits only if present() has not reported yet; a signal sent before the wait began would not
    // wake it.
    if (!pending->outcome)
        co_await qCoro(&pending->done, &SignalLatch::fired);
    // The controller reported from inside its own call stack: it goes on a later turn.
    controller->deleteLater();
    Log::info(kDesktopCameraLogTag, u"capture answered"_s);
    co_return replyOf(*pending->outcome);
}

QList<CameraDeviceInfo> DesktopCameraChannel::availableDevices()
{
    return backend()->availableDevices();
}

MethodResult DesktopCameraChannel::permissionError()
{
    return MethodResult::error(u"CAMERA_PERMISSION_DENIED"_s, S::current().cameraPermissionMissing());
}

CameraCaptureController *DesktopCameraChannel::activeSession()
{
    return activeSlot();
}

void DesktopCameraChannel::setBackendForTesting(std::shared_ptr<CameraBackend> backend)
{
    static bool undoPending = false;
    // Dropping the override is enough to undo it, since backend() then falls back to the default.
    TestHooks::onResetOnce(undoPending, [] { backendOverride().reset(); });
    backendOverride() = std::move(backend);
}

} // namespace nolk
