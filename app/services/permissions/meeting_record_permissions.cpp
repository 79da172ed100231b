#include "app/services/permissions/meeting_record_permissions.h"

#include "app/services/permissions/runtime_permissions.h"

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

// A failed backend query counts as no backend.
QCoro::Task<QStringList> availableBackends(MeetingRecordSystemAudioClient &client)
{
    const NolkSystemAudioReply<QStringList> reply = co_await client.fetchAvailableBackends();
    co_return reply.value.value_or(QStringList());
}

} // namespace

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
    const std::unique_ptr<MeetingRecordSystemAudioClient> client = MeetingRecordSystemAudioClient::create();
    const QStringList backends = co_await availableBackends(*client);
    if (backends.isEmpty())
        co_return MeetingRecordPermissionResult::noSystemAudioBackend();
    const NolkSystemAudioReply<NolkSystemAudioPermissionOutcome> reply = co_await client->requestPermissions();
    MeetingRecordPermissionResult result {true, std::nullopt, false, false, std::nullopt};
    if (reply.value) {
        result.systemAudioGranted = reply.value->granted;
        result.systemAudioPromptShown = reply.value->invokedSystemPrompt;
    } else {
        result.systemAudioError
            = reply.error.value_or(NolkSystemAudioException {u"unavailable"_s, u"system audio capture failed"_s, {}});
    }
    co_return result;
}

QCoro::Task<bool> MeetingRecordPermissions::isSystemAudioGranted()
{
    const std::unique_ptr<MeetingRecordSystemAudioClient> client = MeetingRecordSystemAudioClient::create();
    const QStringList backends = co_await availableBackends(*client);
    if (backends.isEmpty())
        co_return false;
    const NolkSystemAudioReply<QVariantMap> reply = co_await client->fetchAccessDiagnostics();
    if (!reply.value)
        co_return false;
    for (const QString &key : {u"shareableProbeSucceeded"_s, u"granted"_s, u"cgPreflight"_s}) {
        const QVariant value = reply.value->value(key);
        if (value.typeId() == QMetaType::Bool)
            co_return value.toBool();
    }
    co_return false;
}

QCoro::Task<> MeetingRecordPermissions::openSystemAudioSettings()
{
    const std::unique_ptr<MeetingRecordSystemAudioClient> client = MeetingRecordSystemAudioClient::create();
    co_await client->openSystemAudioSettings();
}

} // namespace nolk
