/*
 * Runs the permission checks before a meeting recording: the microphone first, then the capture of
 * the computer's audio. Only a refused microphone stops the recording; with no backend or a failed
 * audio request the result stays allowed. Each public method makes its own capture client, which
 * lives in the coroutine frame until the calls on it are done.
 */
#include "app/services/permissions/meeting_record_permissions.h"

#include "app/services/permissions/runtime_permissions.h"

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

// A failed backend query counts as no backend.
QCoro::Task<bool> hasSystemAudioBackend(NolkSystemAudioCapture &client)
{
    // The client is held by reference, so the caller must keep it alive until this task ends. The
    // task is named first and then moved into co_await, as for the other client calls here, so the
    // operand doesn't create it.
    QCoro::Task<NolkSystemAudioResult<QList<NolkSystemAudioBackend>>> asking = client.fetchAvailableBackends();
    const NolkSystemAudioResult<QList<NolkSystemAudioBackend>> backends = co_await std::move(asking);
    co_return backends && !backends.value().isEmpty();
}

} // namespace

// systemAudioGranted is true here without a probe, as check returns before it asks about system
// audio; read it together with allowed.
MeetingRecordPermissionResult MeetingRecordPermissionResult::microphoneDenied()
{
    return {false, MeetingRecordPermissionDenial::microphone, true, false, std::nullopt};
}

MeetingRecordPermissionResult MeetingRecordPermissionResult::noSystemAudioBackend()
{
    // Nothing can capture the computer's audio: the recording goes on with the microphone alone.
    return {true, std::nullopt, false, false, std::nullopt};
}

QCoro::Task<MeetingRecordPermissionResult> MeetingRecordPermissions::check()
{
    const MicPermissionState microphone = co_await RuntimePermissions::microphoneStatus();
    if (microphone != MicPermissionState::granted) {
        const MicPermissionState requested = co_await RuntimePermissions::requestMicrophone();
        if (requested != MicPermissionState::granted)
            co_return MeetingRecordPermissionResult::microphoneDenied();
    }
    NolkSystemAudioCapture client;
    QCoro::Task<bool> checking = hasSystemAudioBackend(client);
    if (!co_await std::move(checking))
        co_return MeetingRecordPermissionResult::noSystemAudioBackend();
    QCoro::Task<NolkSystemAudioResult<NolkSystemAudioPermissionOutcome>> asking = client.requestPermissions();
    const NolkSystemAudioResult<NolkSystemAudioPermissionOutcome> reply = co_await std::move(asking);
    MeetingRecordPermissionResult result {true, std::nullopt, false, false, std::nullopt};
    // A failed request leaves systemAudioGranted false and fills systemAudioError. The error's own
    // exception is read only when isPlugin holds; other failures get a fixed one, so the caller
    // can still tell that the request failed.
    if (reply) {
        result.systemAudioGranted = reply.value().granted;
        result.systemAudioPromptShown = reply.value().invokedSystemPrompt;
    } else if (reply.error().isPlugin()) {
        result.systemAudioError = reply.error().exception;
    } else {
        result.systemAudioError = NolkSystemAudioException {u"unavailable"_s, u"system audio capture failed"_s, {}};
    }
    co_return result;
}

QCoro::Task<bool> MeetingRecordPermissions::isSystemAudioGranted()
{
    NolkSystemAudioCapture client;
    QCoro::Task<bool> checking = hasSystemAudioBackend(client);
    if (!co_await std::move(checking))
        co_return false;
    QCoro::Task<NolkSystemAudioResult<QVariantMap>> asking = client.fetchAccessDiagnostics();
    const NolkSystemAudioResult<QVariantMap> reply = co_await std::move(asking);
    if (!reply)
        co_return false;
    // The first key that holds a bool decides, even when it is false: shareableProbeSucceeded
    // false with granted true gives false, while a missing shareableProbeSucceeded leaves the
    // decision to granted.
    for (const QString &key : {u"shareableProbeSucceeded"_s, u"granted"_s, u"cgPreflight"_s}) {
        const QVariant value = reply.value().value(key);
        if (value.typeId() == QMetaType::Bool)
            co_return value.toBool();
    }
    co_return false;
}

QCoro::Task<> MeetingRecordPermissions::openSystemAudioSettings()
{
    NolkSystemAudioCapture client;
    QCoro::Task<> opening = client.openSystemAudioSettings();
    co_await std::move(opening);
}

} // namespace nolk
