// The voice profile's holder, beside the other settings holders.
#include "app/providers/settings/settings_providers.h"

#include "app/models/model_settings_models.h"
#include "app/providers/auth_state_provider.h"

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

// Gives an empty text when there is no user id, which both callers test before they send anything.
QString voiceSettingsUserId(const Ref &ref)
{
    return ref.read(authStateProvider).userId.value_or(QString());
}

} // namespace

VoiceSettings VoiceSettings::fromJson(const QJsonObject &json)
{
    VoiceSettings settings;
    settings.voiceprintRegistered = settingBool(json.value(u"voiceprintRegistered"_s));
    settings.voiceprintNickname = modelSettingsText(json.value(u"voiceprintNickname"_s));
    settings.voiceId = modelSettingsText(json.value(u"voiceId"_s));
    return settings;
}

// Hands over to fetchIn, which works only from its own Ref and touches no member of the notifier
// across the wait.
QCoro::Task<AsyncResult<VoiceSettings>> VoiceSettingsNotifier::fetch(Ref ref)
{
    return fetchIn(std::move(ref));
}

QCoro::Task<AsyncResult<VoiceSettings>> VoiceSettingsNotifier::fetchIn(Ref ref)
{
    const QString userId = voiceSettingsUserId(ref);
    if (userId.isEmpty())
        co_return AsyncError {kSignedOut.toString(), {}};
    // The shared pointer stays in the frame, so the repository outlives the request.
    const std::shared_ptr<SettingsExtrasRepository> repository = ref.read(settingsExtrasRepositoryProvider);
    // Operands of a co_await are built apart: GCC 12 destroys temporaries in them twice.
    QCoro::Task<std::optional<QJsonObject>> fetching = repository->fetchVoiceProfile(userId);
    const std::optional<QJsonObject> profile = co_await std::move(fetching);
    // A missing profile is not an error: it decodes as an empty object, which leaves
    // voiceprintRegistered false.
    co_return VoiceSettings::fromJson(profile.value_or(QJsonObject()));
}

QCoro::Task<bool> VoiceSettingsNotifier::updateVoiceprintNickname(QString nickname)
{
    // Trimmed before the check in renameIn, so a nickname of spaces arrives empty and is refused
    // without a request.
    return renameIn(ref(), nickname.trimmed());
}

QCoro::Task<bool> VoiceSettingsNotifier::renameIn(Ref ref, QString nickname)
{
    const QString userId = voiceSettingsUserId(ref);
    if (userId.isEmpty() || nickname.isEmpty())
        co_return false;
    const std::shared_ptr<SettingsExtrasRepository> repository = ref.read(settingsExtrasRepositoryProvider);
    QCoro::Task<bool> renaming = repository->updateVoiceprintNickname(nickname, userId);
    const bool renamed = co_await std::move(renaming);
    // The holder is invalidated only after an accepted rename, and only if it survived the wait;
    // the caller gets the server's answer either way.
    if (renamed && ref.isAlive())
        ref.invalidateSelf();
    co_return renamed;
}

} // namespace nolk
