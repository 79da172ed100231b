/*
 * Asks the host for camera availability and for a single photo over a method channel, and turns
 * its replies into typed results. A missing channel handler is told apart from an error the
 * handler reports: the first means unsupported, the second is sorted by its error code. A capture
 * ends as a path, as no path when the user gave up, or as a DesktopCameraException.
 * localizedMessage() then picks the text to show from the kind of failure.
 */
#include "app/services/media/desktop_camera_service.h"

#include "app/generated/l10n/l10n.h"
#include "app/services/permissions/desktop_permissions.h"
#include "runtime/channels/method_channel.h"
#include "runtime/log/log.h"

#include <QtCore/QVariantMap>

using namespace Qt::StringLiterals;

namespace nolk {

namespace {

constexpr auto kDesktopCameraTag = u"DesktopCamera";

QString desktopCameraFailureName(DesktopCameraFailure failure)
{
    switch (failure) {
    case DesktopCameraFailure::unsupported: return u"unsupported"_s;
    case DesktopCameraFailure::unavailable: return u"unavailable"_s;
    case DesktopCameraFailure::permissionDenied: return u"permissionDenied"_s;
    case DesktopCameraFailure::permissionPermanentlyDenied: return u"permissionPermanentlyDenied"_s;
    case DesktopCameraFailure::failed: return u"failed"_s;
    case DesktopCameraFailure::inUse: return u"inUse"_s;
    }
    return u"failed"_s;
}

// Log text for a result that is not a success. The missing handler is tested first, since the code
// and message are read only from a reported error.
QString desktopCameraDescribe(const MethodResult &result)
{
    if (result.isNotImplemented())
        return u"MissingPluginException(No implementation found for method on channel "_s
            + DesktopCameraService::kChannelName + u')';
    return result.error().code + u": "_s + result.error().message;
}

} // namespace

QString DesktopCameraException::toString() const
{
    return u"DesktopCameraException(DesktopCameraFailure."_s + desktopCameraFailureName(failure) + u"): "_s + message;
}

// Every failure is logged and answered with false, so callers cannot tell a missing camera from a
// failed call.
QCoro::Task<bool> DesktopCameraService::isAvailable()
{
    const MethodChannel channel(kChannelName.toString());
    QCoro::Task<MethodResult> calling = channel.invokeMethod(u"isAvailable"_s);
    const MethodResult result = co_await std::move(calling);
    if (result.isNotImplemented()) {
        Log::warning(kDesktopCameraTag,
                     u"DesktopCamera channel missing (rebuild native runner): "_s + desktopCameraDescribe(result));
        co_return false;
    }
    if (result.isError()) {
        Log::warning(kDesktopCameraTag, u"DesktopCamera isAvailable failed: "_s + desktopCameraDescribe(result));
        co_return false;
    }
    // The type is tested first because toBool() would also turn a number such as 1 or a text such
    // as "true" into true. Only a real boolean counts.
    co_return result.value().typeId() == QMetaType::Bool &&result.value().toBool();
}

QCoro::Task<Result<std::optional<QString>, DesktopCameraException>> DesktopCameraService::capturePhoto()
{
    Log::info(kDesktopCameraTag, u"capture start"_s);
    const MethodChannel channel(kChannelName.toString());
    // Size and quality are requests to the host; the picture that comes back is not measured
    // against them here.
    const QVariantMap arguments {{u"maxWidth"_s, 512}, {u"maxHeight"_s, 512}, {u"imageQuality"_s, 85}};
    QCoro::Task<MethodResult> calling = channel.invokeMethod(u"capture"_s, arguments);
    const MethodResult result = co_await std::move(calling);
    if (result.isNotImplemented()) {
        Log::warning(kDesktopCameraTag,
                     u"DesktopCamera channel missing (rebuild native runner): "_s + desktopCameraDescribe(result));
        DesktopCameraException unsupported {DesktopCameraFailure::unsupported, S::current().cameraUnsupported()};
        co_return unsupported;
    }
    if (result.isError()) {
        const QString code = result.error().code;
        const QString message = result.error().message;
        Log::warning(kDesktopCameraTag, u"capture failed code="_s + code + u" message="_s + message);
        // Stays in place for every code not matched below, so an unknown code is reported as a
        // general failure.
        DesktopCameraFailure failure = DesktopCameraFailure::failed;
        if (code == u"CAMERA_UNAVAILABLE"_s) {
            failure = DesktopCameraFailure::unavailable;
        } else if (code == u"CAMERA_IN_USE"_s || code == u"CAMERA_BUSY"_s) {
            // The host's own capture window holds the camera: busy all the same.
            failure = DesktopCameraFailure::inUse;
        } else if (code == u"CAMERA_PERMISSION_DENIED"_s) {
            // The error code says only that access was denied, so the system's permission status
            // decides how final that is. Denied or restricted becomes permissionPermanentlyDenied;
            // any other status becomes permissionDenied.
            QCoro::Task<DesktopPermissionTccStatus> asking
                = DesktopPermissions::instance().getTccStatus(DesktopPermissionKind::camera);
            const DesktopPermissionTccStatus status = co_await std::move(asking);
            failure = status == DesktopPermissionTccStatus::denied || status == DesktopPermissionTccStatus::restricted
                ? DesktopCameraFailure::permissionPermanentlyDenied
                : DesktopCameraFailure::permissionDenied;
        }
        // The host's own message is kept when it has one; an empty one is replaced by the
        // localized retry text.
        DesktopCameraException exception {failure,
                                          message.isEmpty() ? S::current().cameraCaptureFailedRetry() : message};
        co_return exception;
    }
    // A reply that is not a string leaves the path unset. An empty string is logged as cancelled
    // too but is returned as a set, empty value, so callers must test for both.
    std::optional<QString> path;
    if (result.value().typeId() == QMetaType::QString)
        path = result.value().toString();
    if (path && !path->isEmpty())
        Log::info(kDesktopCameraTag, u"capture ok path="_s + *path);
    else
        Log::info(kDesktopCameraTag, u"capture cancelled"_s);
    co_return path;
}

// Chosen by the kind of failure alone; the exception's own message is not used. CAMERA_IN_USE and
// CAMERA_BUSY therefore show the same text.
QString DesktopCameraExceptionMessage::localizedMessage(const DesktopCameraException &exception, const S &texts)
{
    switch (exception.failure) {
    case DesktopCameraFailure::unsupported: return texts.cameraUnsupported();
    case DesktopCameraFailure::unavailable: return texts.cameraConnectRequired();
    case DesktopCameraFailure::permissionDenied: return texts.cameraPermissionDeniedBrief();
    case DesktopCameraFailure::permissionPermanentlyDenied: return texts.cameraPermissionTitle();
    case DesktopCameraFailure::failed: return texts.cameraOpenFailed();
    case DesktopCameraFailure::inUse: return texts.cameraInUse();
    }
    return texts.cameraOpenFailed();
}

} // namespace nolk
