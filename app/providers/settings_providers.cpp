/*
 * Loads, edits and invalidates the settings behind the settings window and the account menu. Each
 * notifier here fetches one group, through settingsStateFetch or, for the capacity, a request of
 * its own, and decodes the JSON into a plain value. Edits show the new value first, send it, and
 * put the starting value back when the server refuses. The functions at the end choose which
 * holders to drop for one panel or for the remote settings together, and which to refresh quietly
 * for the account menu. Code that writes state after a wait first checks that its Ref is alive.
 */
#include "app/providers/settings_providers.h"

#include "app/generated/l10n/l10n.h"
#include "app/network/api_http_json.h"
#include "app/providers/app_providers.h"
#include "app/providers/app_state_seams.h"
#include "app/providers/auth_state_provider.h"
#include "app/providers/billing_providers.h"
#include "app/providers/user_profile_summary_provider.h"
#include "app/services/audio/playback/chat_tts_service.h"
#include "app/services/core/desktop_toast_presenter.h"
#include "app/services/core/desktop_views.h"
#include "app/services/settings/settings_service.h"
#include "runtime/async/spawn.h"
#include "runtime/log/log.h"

#include <cmath>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

constexpr QStringView kSettingsStateTag = u"SettingsState";

// The user hears of a save the server refused; the state is back where it was.
void settingsStateTellRefused(const QString &message)
{
    const DesktopViews &views = DesktopViews::current();
    // The activeWindow hook may be unset, so it is tested before the call; the toast then gets a
    // null context.
    QObject *context = views.activeWindow ? views.activeWindow() : nullptr;
    DesktopToastPresenter::createDefault()->showToast(context, message, NolkTone::danger);
}

// The word "null" sent as text counts as absent: " null " and "" give none, while " 12 GB " gives
// "12 GB".
std::optional<QString> settingsStateNullableText(const QJsonValue &value)
{
    const QString text = jsonTextOrEmpty(value).trimmed();
    if (text.isEmpty() || text == u"null"_s)
        return std::nullopt;
    return text;
}

// One settings group's content, or the holder's fixed load error.
QCoro::Task<AsyncResult<QJsonObject>>
settingsStateFetch(QCoro::Task<std::optional<QJsonObject>> (SettingsService::*read)() const, QString loadError)
{
    // The service lives in the coroutine frame, so it outlasts the request started on it.
    const SettingsService service;
    // Operands of a co_await are built apart: GCC 12 destroys temporaries in them twice.
    QCoro::Task<std::optional<QJsonObject>> fetching = (service.*read)();
    const std::optional<QJsonObject> content = co_await std::move(fetching);
    // Absent content carries no reason, so the caller's text, already looked up in the current
    // language, becomes the error.
    if (!content)
        co_return AsyncError {loadError, {}};
    co_return *content;
}

void settingsStateNeighbour(ProviderContainer &container, seam::NeighbourHolder holder)
{
    seam::AppStateNeighbourServices::current().invalidateHolder(container, holder);
}

// Refreshes instead of invalidating, so the shown name and avatar stay until a changed summary
// arrives. The task is spawned and the caller does not wait for it.
void settingsStateRefreshProfileSummary(ProviderContainer &container)
{
    if (UserProfileSummaryNotifier *profile = container.notifier(userProfileSummaryProvider))
        spawn(kSettingsStateTag, u"profile summary refresh"_s, profile->refreshIfChanged());
}

} // namespace

// The number 1 is true and 2 is false; the texts "True" and "1" are false, and so are null and a
// missing key.
bool settingBool(const QJsonValue &value)
{
    if (value.isBool())
        return value.toBool();
    if (value.isDouble())
        return value.toDouble() == 1;
    return value.isString() && value.toString() == u"true"_s;
}

// A key missing from the answer switches its kind off, whereas patch leaves such a switch alone.
NotificationSettings NotificationSettings::fromJson(const QJsonObject &json)
{
    NotificationSettings settings;
    settings.pushNotification = settingBool(json.value(u"pushNotification"_s));
    settings.conversationReply = settingBool(json.value(u"conversationReply"_s));
    settings.recordingTranscription = settingBool(json.value(u"recordingTranscription"_s));
    settings.calendarEvent = settingBool(json.value(u"calendarEvent"_s));
    settings.usageNotification = settingBool(json.value(u"usageNotification"_s));
    settings.productUpdate = settingBool(json.value(u"productUpdate"_s));
    settings.agentWorkMessage = settingBool(json.value(u"agentWorkMessage"_s));
    return settings;
}

bool NotificationSettings::valueFor(const QString &key) const
{
    if (key == u"conversationReply"_s)
        return conversationReply;
    if (key == u"recordingTranscription"_s)
        return recordingTranscription;
    if (key == u"calendarEvent"_s)
        return calendarEvent;
    if (key == u"usageNotification"_s)
        return usageNotification;
    if (key == u"productUpdate"_s)
        return productUpdate;
    if (key == u"agentWorkMessage"_s)
        return agentWorkMessage;
    return false;
}

NotificationSettings NotificationSettings::patch(const QJsonObject &changes) const
{
    NotificationSettings next = *this;
    // Stricter than settingBool: only a real boolean is taken, so {"calendarEvent": 1} leaves
    // calendarEvent as it was.
    const auto take = [&changes](const QString &key, bool &field) {
        if (const QJsonValue value = changes.value(key); value.isBool())
            field = value.toBool();
    };
    take(u"pushNotification"_s, next.pushNotification);
    take(u"conversationReply"_s, next.conversationReply);
    take(u"recordingTranscription"_s, next.recordingTranscription);
    take(u"calendarEvent"_s, next.calendarEvent);
    take(u"usageNotification"_s, next.usageNotification);
    take(u"productUpdate"_s, next.productUpdate);
    take(u"agentWorkMessage"_s, next.agentWorkMessage);
    return next;
}

PrivateCloudCapacity PrivateCloudCapacity::fromJson(const QJsonObject &json)
{
    PrivateCloudCapacity capacity;
    const QJsonValue percent = json.value(u"usedPercent"_s);
    // The percent may come as a number or as text: 42.6 and " 42.6 " both give 42.6. A missing
    // value or text that is not a plain number, such as "42%", gives 0.
    capacity.usedPercent = percent.isDouble() ? percent.toDouble() : percent.toString().trimmed().toDouble();
    capacity.usedSpace = settingsStateNullableText(json.value(u"usedSpace"_s));
    capacity.totalSpace = settingsStateNullableText(json.value(u"totalSpace"_s));
    capacity.planName = settingsStateNullableText(json.value(u"planName"_s));
    return capacity;
}

QString PrivateCloudCapacity::usedPercentLabel() const
{
    // Rounds to the nearest whole number with halves away from zero, so 42.5 reads "43%" and 42.4
    // reads "42%".
    return QString::number(qRound64(usedPercent)) + u'%';
}

// Model settings.

// The read-aloud service's default voice follows the selected TTS voice.
void ModelSettingsNotifier::syncTtsDefaultVoice(const Ref &ref, const ModelSettingsData &data)
{
    // Without a selected voice the service keeps the default it already has.
    const std::optional<TtsVoiceSelection> voice = data.ttsSelectedVoice();
    if (!voice)
        return;
    if (ChatTtsService *readAloud = ChatTtsService::instance(ref.read(authServiceProvider)))
        readAloud->applyDefaultVoice(voice->platform, voice->voiceId);
}

void ModelSettingsNotifier::watchInputs(Ref &ref)
{
    // Only the user id is selected, so other changes of the auth state do not count as a change of
    // input. This holder also watches the locale, which the other holders here do not.
    ref.watchSelect(authStateProvider, [](const AuthState &state) { return state.userId; });
    ref.watch(localeProvider);
}

QCoro::Task<AsyncResult<ModelSettingsData>> ModelSettingsNotifier::fetch(Ref ref)
{
    return fetchIn(std::move(ref));
}

QCoro::Task<AsyncResult<ModelSettingsData>> ModelSettingsNotifier::fetchIn(Ref ref)
{
    QCoro::Task<AsyncResult<QJsonObject>> fetching
        = settingsStateFetch(&SettingsService::fetchModelSettings, S::current().settingsModelSettingsLoadFailed());
    const AsyncResult<QJsonObject> content = co_await std::move(fetching);
    if (!content)
        co_return content.error();
    ModelSettingsData data = ModelSettingsData::fromJson(content.value());
    // The voice sync reads through ref, so it is skipped when the holder went away during the
    // request; the data is returned all the same.
    if (ref.isAlive())
        syncTtsDefaultVoice(ref, data);
    co_return data;
}

// The sync must come first, because data is moved from in the next step. Optimistic, restored and
// confirmed settings all pass through here, so the read-aloud voice is rolled back along with the
// settings.
void ModelSettingsNotifier::setAndSync(ModelSettingsData data)
{
    syncTtsDefaultVoice(ref(), data);
    setData(std::move(data));
}

QCoro::Task<std::optional<QString>> ModelSettingsNotifier::selectScenarioModel(QString modelId, QString scenarioKey)
{
    // The result is discarded; the call is made here, before the coroutine starts and asks for
    // currentValue.
    static_cast<void>(state());
    return selectIn(this, ref(), std::move(modelId), std::move(scenarioKey));
}

QCoro::Task<std::optional<QString>> ModelSettingsNotifier::selectIn(ModelSettingsNotifier *self, Ref ref,
                                                                    QString modelId, QString scenarioKey)
{
    // This copy is what a refusal restores and what fills gaps in the server's answer. Without
    // loaded settings there is nothing to choose from, and the empty reason reports that nothing
    // was saved.
    const std::optional<ModelSettingsData> before = self->currentValue();
    if (!before)
        co_return QString();
    std::optional<ModelOptionItem> chosen;
    for (const ModelScenarioItem &scenario : before->scenarios) {
        // Once an option is found the remaining scenarios are passed over, so the first match
        // decides even if a key occurs twice.
        if (scenario.key != scenarioKey || chosen)
            continue;
        for (const ModelOptionItem &option : scenario.mergedOptions()) {
            if (option.id == modelId) {
                chosen = option;
                break;
            }
        }
    }
    // An unknown or locked option ends here with an empty reason: no request, no toast and no
    // change of state.
    if (!chosen || !chosen->unlocked)
        co_return QString();
    // Only the scenario with the given key gets the new selection and its label; the others are
    // copied as they are, in the same order.
    QList<ModelScenarioItem> optimistic;
    for (const ModelScenarioItem &scenario : before->scenarios)
        optimistic.append(scenario.key == scenarioKey ? scenario.copyWithSelection(modelId, chosen->label) : scenario);
    self->setAndSync(before->copyWithScenarios(optimistic));

    const SettingsService service;
    QCoro::Task<ModelSettingSaveResult> saving = service.updateModelSettingResult(modelId, scenarioKey);
    const ModelSettingSaveResult saved = co_await std::move(saving);
    // Absent content is what marks a refusal.
    if (!saved.content) {
        const QString reason = saved.errorMessage.value_or(QString());
        // After the wait self may be used only while ref is alive. The log entry and the toast
        // below do not depend on the holder and happen in either case.
        if (ref.isAlive())
            self->setAndSync(*before);
        Log::warning(kSettingsStateTag, u"model choice refused, restored: "_s + reason);
        // The general text is only for the toast; the caller still receives the server's own
        // reason, even when it is empty.
        settingsStateTellRefused(reason.isEmpty() ? S::current().settingsModelSaveFailed() : reason);
        co_return reason;
    }
    // The save has succeeded by now. An answer without a scenarios array has nothing to rebuild
    // from, so the optimistic settings stay as the result.
    const QJsonValue scenarios = saved.content->value(u"scenarios"_s);
    if (!scenarios.isArray() || !ref.isAlive())
        co_return std::nullopt;
    // What the answer leaves out keeps the value the user saw before the save.
    QJsonObject merged = *saved.content;
    const QJsonObject previous = before->toJson();
    // An answer holding only scenarios, for example, takes its plans and currentPlan from the
    // settings before the save. Null counts as left out, while an empty text or list from the
    // server is kept.
    for (const QString &key : {u"currentPlan"_s, u"currentPlanLabel"_s, u"plansSectionTitle"_s,
                               u"maxUpgradeAvailable"_s, u"plans"_s, u"maxUpgradeSkus"_s}) {
        const QJsonValue value = merged.value(key);
        if (value.isUndefined() || value.isNull())
            merged.insert(key, previous.value(key));
    }
    // The server's scenarios replace the optimistic ones here, so a selection it adjusted is what
    // the user ends up seeing.
    self->setAndSync(ModelSettingsData::fromJson(merged));
    co_return std::nullopt;
}

// Notification switches.

void NotificationSettingsNotifier::watchInputs(Ref &ref)
{
    // A different user id is a change of input, so one user's switches are not kept for the next.
    ref.watchSelect(authStateProvider, [](const AuthState &state) { return state.userId; });
}

// The Ref goes unused because nothing after the wait touches the holder; the result is simply
// returned.
QCoro::Task<AsyncResult<NotificationSettings>> NotificationSettingsNotifier::fetch(Ref)
{
    QCoro::Task<AsyncResult<QJsonObject>> fetching = settingsStateFetch(
        &SettingsService::fetchNotificationSettings, S::current().settingsNotificationSettingsLoadFailed());
    const AsyncResult<QJsonObject> content = co_await std::move(fetching);
    if (!content)
        co_return content.error();
    co_return NotificationSettings::fromJson(content.value());
}

// Sends a change of one key, so the other switches are neither altered on screen nor named in the
// request.
QCoro::Task<bool> NotificationSettingsNotifier::setValue(QString key, bool value)
{
    static_cast<void>(state());
    return persistIn(this, ref(), QJsonObject {{key, value}});
}

QCoro::Task<bool> NotificationSettingsNotifier::setPushNotification(bool value)
{
    // Switching on sets these five keys to true; switching off sets them and productUpdate to
    // false, six in all. The agentWorkMessage key is in neither set and keeps its value.
    QJsonObject changes {{u"pushNotification"_s, value},
                         {u"conversationReply"_s, value},
                         {u"recordingTranscription"_s, value},
                         {u"calendarEvent"_s, value},
                         {u"usageNotification"_s, value}};
    // Turning the master switch on leaves product news as the user set them.
    if (!value)
        changes.insert(u"productUpdate"_s, false);
    static_cast<void>(state());
    return persistIn(this, ref(), changes);
}

QCoro::Task<bool> NotificationSettingsNotifier::persistIn(NotificationSettingsNotifier *self, Ref ref,
                                                          QJsonObject changes)
{
    // The starting switches are kept whole for the restore; without loaded switches nothing is
    // sent and the answer is false.
    const std::optional<NotificationSettings> before = self->currentValue();
    if (!before)
        co_return false;
    // The user sees the change before the request is sent, and the request carries only the
    // changed keys.
    self->setData(before->patch(changes));
    const SettingsService service;
    QCoro::Task<bool> saving = service.updateNotificationSettings(changes);
    const bool saved = co_await std::move(saving);
    if (saved)
        co_return true;
    // The restore puts back the whole starting value, not just the changed keys, and only while
    // the holder is alive. The user is told of the refusal either way.
    if (ref.isAlive())
        self->setData(*before);
    Log::warning(kSettingsStateTag, u"notification switches refused, restored"_s);
    settingsStateTellRefused(S::current().commonUpdateFailed());
    co_return false;
}

// Personalisation.

void PersonalizationSettingsNotifier::watchInputs(Ref &ref)
{
    ref.watchSelect(authStateProvider, [](const AuthState &state) { return state.userId; });
}

QCoro::Task<AsyncResult<PersonalizationSettings>> PersonalizationSettingsNotifier::fetch(Ref)
{
    QCoro::Task<AsyncResult<QJsonObject>> fetching = settingsStateFetch(
        &SettingsService::fetchCustomize, S::current().settingsPersonalizationSettingsLoadFailed());
    const AsyncResult<QJsonObject> content = co_await std::move(fetching);
    if (!content)
        co_return content.error();
    // A missing useMemory key reads as false, by the rule of settingBool.
    co_return PersonalizationSettings {settingBool(content.value().value(u"useMemory"_s))};
}

// Private-cloud capacity.

void PrivateCloudCapacityNotifier::watchInputs(Ref &ref)
{
    ref.watchSelect(authStateProvider, [](const AuthState &state) { return state.userId; });
}

QCoro::Task<AsyncResult<PrivateCloudCapacity>> PrivateCloudCapacityNotifier::fetch(Ref ref)
{
    const std::optional<QString> userId = ref.read(authStateProvider).userId;
    ApiHttpQuery query;
    // A blank user id is left out of the query, and the request is sent without it.
    if (userId && !userId->trimmed().isEmpty())
        query.append({u"userId"_s, userId->trimmed()});
    const QString path = kCapacityPath.toString();
    QCoro::Task<ApiHttpResult> getting = ApiHttpJson::get(path, ApiHttpJsonGetArgs {.queryParameters = query});
    const ApiHttpResult result = co_await std::move(getting);
    const ApiHttpResponse *response = anyResponseOf(result);
    // Without a response the envelope is an empty object, so the steps below need no separate case
    // for a request that got no answer.
    const QJsonObject envelope = response ? ApiHttpJson::asMap(*response) : QJsonObject();
    // The failure is filled in before success is tested, because a refused request and an answer
    // without usable content both end in the same error return.
    PrivateCloudApiException failure {ApiHttpJson::resCode(envelope), jsonTextOrEmpty(envelope.value(u"resMessage"_s))};
    if (failure.resCode.isEmpty())
        failure.resCode = u"UNKNOWN"_s;
    // Both levels must agree: the request itself succeeded and the envelope inside it reports
    // success.
    if (result.isSuccess() && ApiHttpJson::isOk(envelope)) {
        const QJsonValue content = ApiHttpJson::content(envelope);
        if (content.isObject())
            co_return PrivateCloudCapacity::fromJson(content.toObject());
        // Reached when the envelope is fine but its content is not an object, for instance null or
        // a list; the code then tells this apart from a refusal.
        failure.resCode = u"EMPTY"_s;
    }
    // The message is preferred as the text and the code stands in for it: with neither in the
    // envelope the text is "UNKNOWN". The detail carries both fields for callers that need the
    // code.
    co_return AsyncError {failure.resMessage.isEmpty() ? failure.resCode : failure.resMessage, failure};
}

// Module functions.

void invalidateSettingsPanel(ProviderContainer &container, AccountMenuKey key)
{
    // Every menu key is listed and there is no default, so a compiler that warns about unhandled
    // enumerators will point out a new key.
    switch (key) {
    case AccountMenuKey::accountSecurity:
        settingsStateNeighbour(container, seam::NeighbourHolder::profileSettings);
        // The summary is refreshed quietly beside the invalidated profile settings, so the account
        // menu does not lose its name and avatar meanwhile.
        settingsStateRefreshProfileSummary(container);
        return;
    case AccountMenuKey::memory: settingsStateNeighbour(container, seam::NeighbourHolder::memorySettings); return;
    case AccountMenuKey::soundManagement:
        settingsStateNeighbour(container, seam::NeighbourHolder::voiceSettings);
        // The selected TTS voice is part of the model settings, so the sound panel needs them
        // dropped as well as the voice profile.
        container.invalidate(modelSettingsProvider);
        return;
    case AccountMenuKey::modelSettings: container.invalidate(modelSettingsProvider); return;
    case AccountMenuKey::subscriptionUsage:
        settingsStateNeighbour(container, seam::NeighbourHolder::accountSettings);
        invalidateBillingCachesForWidget(container);
        return;
    case AccountMenuKey::cloudStorage:
        settingsStateNeighbour(container, seam::NeighbourHolder::cloudStorageOverview);
        settingsStateNeighbour(container, seam::NeighbourHolder::cloudStorageFiles);
        return;
    case AccountMenuKey::notifications: container.invalidate(notificationSettingsProvider); return;
    case AccountMenuKey::privacy: settingsStateNeighbour(container, seam::NeighbourHolder::notionConnection); return;
    case AccountMenuKey::feedback: settingsStateNeighbour(container, seam::NeighbourHolder::feedbackSettings); return;
    // Choosing one of these entries invalidates nothing.
    case AccountMenuKey::transcription:
    case AccountMenuKey::appearance:
    case AccountMenuKey::language:
    case AccountMenuKey::systemPermissions:
    case AccountMenuKey::about:
    case AccountMenuKey::developer: return;
    }
}

void invalidateRemoteSettingsCaches(ProviderContainer &container)
{
    // As in the single-panel case, the summary is the one state here that is refreshed in place;
    // the rest are invalidated.
    settingsStateRefreshProfileSummary(container);
    settingsStateNeighbour(container, seam::NeighbourHolder::automationSettings);
    container.invalidate(notificationSettingsProvider);
    container.invalidate(personalizationSettingsProvider);
    container.invalidate(modelSettingsProvider);
    for (const seam::NeighbourHolder holder :
         {seam::NeighbourHolder::memorySettings, seam::NeighbourHolder::profileSettings,
          seam::NeighbourHolder::accountSettings})
        settingsStateNeighbour(container, holder);
    invalidateBillingCachesForWidget(container);
    for (const seam::NeighbourHolder holder :
         {seam::NeighbourHolder::voiceSettings, seam::NeighbourHolder::feedbackSettings,
          seam::NeighbourHolder::notionConnection, seam::NeighbourHolder::cloudStorageOverview,
          seam::NeighbourHolder::cloudStorageFiles})
        settingsStateNeighbour(container, holder);
}

void silentRefreshAccountMenuCaches(ProviderContainer &container)
{
    // The status is read once, at the call. When the user is not signed in, none of the four
    // refreshes starts.
    if (container.read(authStateProvider).status != AuthStatus::signedIn)
        return;
    settingsStateRefreshProfileSummary(container);
    // Each notifier is tested for null on its own and each refresh is a separate spawned task, so
    // one that is missing or slow does not hold up the others.
    if (SubscriptionStatusNotifier *status = container.notifier(subscriptionStatusProvider))
        spawn(kSettingsStateTag, u"subscription status refresh"_s, status->refreshSilently());
    if (UsageSummaryNotifier *usage = container.notifier(usageSummaryProvider))
        spawn(kSettingsStateTag, u"usage summary refresh"_s, usage->refreshSilently());
    if (PrivateCloudCapacityNotifier *capacity = container.notifier(privateCloudCapacityProvider))
        spawn(kSettingsStateTag, u"private cloud capacity refresh"_s, capacity->refreshSilently());
}

} // namespace nolk
