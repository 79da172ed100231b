/*
 * Holds the state behind the settings panels: each notifier fetches one group of settings, and the
 * editable ones also send changes to the server. Model choices and the notification and memory
 * switches are shown before the server answers and put back when it refuses; profile edits are
 * shown only once saved. Switch saves share a rollback scheme, SwitchRollbackLedger, which tracks
 * the last accepted value per key while saves overlap. After each await the code checks that its
 * Ref is still alive before it touches state. The functions at the end invalidate or quietly
 * refresh these holders per panel, for all remote settings, or for the account menu.
 */
#include "app/providers/settings/settings_providers.h"

#include "app/generated/l10n/l10n.h"
#include "app/network/http/api_http_json.h"
#include "app/providers/app_providers.h"
#include "app/providers/app_state_seams.h"
#include "app/providers/auth_state_provider.h"
#include "app/providers/settings/billing_providers.h"
#include "app/providers/settings/user_profile_summary_provider.h"
#include "app/services/audio/playback/chat_tts_service.h"
#include "app/services/core/desktop_toast_presenter.h"
#include "app/services/core/desktop_views.h"
#include "app/services/settings/settings_extras_repository.h"
#include "app/services/settings/settings_service.h"
#include "app/utils/profile_avatar_url.h"
#include "runtime/async/spawn.h"
#include "runtime/log/log.h"

#include <cmath>

using namespace Qt::StringLiterals;

namespace nolk {

const StateProvider<bool> cloudStoragePanelActiveProvider {QStringLiteral("cloudStoragePanelActiveProvider"), false};
const StateProvider<std::optional<AccountMenuKey>> pendingSettingsMenuKeyProvider {
    QStringLiteral("pendingSettingsMenuKeyProvider"), std::optional<AccountMenuKey>()};
const Provider<std::shared_ptr<SettingsExtrasRepository>> settingsExtrasRepositoryProvider {
    QStringLiteral("settingsExtrasRepositoryProvider"),
    [](Ref &) { return std::make_shared<SettingsExtrasRepository>(); }};

const AsyncNotifierProvider<ModelSettingsNotifier> modelSettingsProvider {QStringLiteral("modelSettingsProvider")};
const AsyncNotifierProvider<NotificationSettingsNotifier> notificationSettingsProvider {
    QStringLiteral("notificationSettingsProvider")};
const AsyncNotifierProvider<PersonalizationSettingsNotifier> personalizationSettingsProvider {
    QStringLiteral("personalizationSettingsProvider")};
const AsyncNotifierProvider<PrivateCloudCapacityNotifier> privateCloudCapacityProvider {
    QStringLiteral("privateCloudCapacityProvider")};
const AsyncNotifierProvider<MemorySettingsNotifier> memorySettingsProvider {QStringLiteral("memorySettingsProvider")};
const AsyncNotifierProvider<ProfileSettingsNotifier> profileSettingsProvider {
    QStringLiteral("profileSettingsProvider")};
const AsyncNotifierProvider<AccountSettingsNotifier> accountSettingsProvider {
    QStringLiteral("accountSettingsProvider")};
const AsyncNotifierProvider<AutomationSettingsNotifier> automationSettingsProvider {
    QStringLiteral("automationSettingsProvider")};
const AsyncNotifierProvider<NotionConnectionNotifier> notionConnectionProvider {
    QStringLiteral("notionConnectionProvider")};
const AsyncNotifierProvider<VoiceSettingsNotifier> voiceSettingsProvider {QStringLiteral("voiceSettingsProvider")};

namespace {

constexpr QStringView kSettingsStateTag = u"SettingsState";

// The user hears of a save the server refused; the state is back where it was.
void settingsStateTellRefused(const QString &message)
{
    const DesktopViews &views = DesktopViews::current();
    // activeWindow is a callable that may be unset; the toast is then shown without a context
    // object.
    QObject *context = views.activeWindow ? views.activeWindow() : nullptr;
    DesktopToastPresenter::createDefault()->showToast(context, message, NolkTone::danger);
}

// Missing, blank and the literal text "null" all become none, and other text is trimmed: " 5 GB "
// gives "5 GB".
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
    // Lives in the coroutine frame, so the service the member pointer is called on stays valid
    // until the answer is in.
    const SettingsService service;
    // Operands of a co_await are built apart: GCC 12 destroys temporaries in them twice.
    QCoro::Task<std::optional<QJsonObject>> fetching = (service.*read)();
    const std::optional<QJsonObject> content = co_await std::move(fetching);
    if (!content)
        co_return AsyncError {loadError, {}};
    co_return *content;
}

// Reaches holders by an enum value through the app state's seam, where a holder such as the
// feedback settings registers itself, so no direct use of their providers is needed here.
void settingsStateNeighbour(ProviderContainer &container, seam::NeighbourHolder holder)
{
    seam::AppStateNeighbourServices::current().invalidateHolder(container, holder);
}

// Starts the refresh and returns at once; callers neither wait for it nor learn how it ended.
void settingsStateRefreshProfileSummary(ProviderContainer &container)
{
    if (UserProfileSummaryNotifier *profile = container.notifier(userProfileSummaryProvider))
        spawn(kSettingsStateTag, u"profile summary refresh"_s, profile->refreshIfChanged());
}

// Every switch of the notification settings by its key, the master switch too.
bool notificationSwitch(const NotificationSettings &settings, const QString &key)
{
    // valueFor does not know the master key and would answer false, which the ledger would then
    // record as the accepted value to go back to.
    if (key == u"pushNotification"_s)
        return settings.pushNotification;
    return settings.valueFor(key);
}

} // namespace

// Notes that a save of these keys is starting. Each key counts its running saves and remembers the
// value to return to if the last of them is refused. Every begin needs one settle with the same
// patch, unless reset came in between.
void SwitchRollbackLedger::begin(const QJsonObject &patch, const std::function<bool(const QString &)> &shownValue)
{
    for (auto it = patch.constBegin(); it != patch.constEnd(); ++it) {
        Pending &pending = m_pending[it.key()];
        // Only with no save running is the shown value one to fall back on. During a save it is
        // merely the user's wish, so a second quick change must not overwrite the accepted value.
        if (pending.running == 0)
            pending.accepted = shownValue(it.key());
        ++pending.running;
    }
}

// Ends one save and returns the keys to put back. Example: a switch is off, the user turns it on
// and then off again, so two saves run. The first is saved: accepted becomes true and one save
// remains. The second is refused: none remains, and the switch is restored to true, the last value
// the server took.
QJsonObject SwitchRollbackLedger::settle(const QJsonObject &patch, bool saved)
{
    QJsonObject restore;
    for (auto it = patch.constBegin(); it != patch.constEnd(); ++it) {
        const auto found = m_pending.find(it.key());
        if (found == m_pending.end())
            continue;
        --found->running;
        // A refusal with another save of the same key still running restores nothing; the outcome
        // of the last one decides.
        if (saved)
            found->accepted = it.value().toBool();
        else if (found->running == 0)
            restore.insert(it.key(), found->accepted);
        // Forgotten once idle, so the next begin records the value shown at that time.
        if (found->running <= 0)
            m_pending.erase(found);
    }
    return restore;
}

// Drops all bookkeeping and moves the generation on. Saves still running compare the number they
// started with and skip settling, so they cannot lower the counts of newer saves.
void SwitchRollbackLedger::reset()
{
    ++m_generation;
    m_pending.clear();
}

// Accepts true, the number 1 and the exact text "true". Everything else is false, including "1",
// "TRUE", the number 2, null and a missing value.
bool settingBool(const QJsonValue &value)
{
    if (value.isBool())
        return value.toBool();
    if (value.isDouble())
        return value.toDouble() == 1;
    return value.isString() && value.toString() == u"true"_s;
}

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

// Covers the single switches only; the master switch and unknown keys answer false.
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
    // Only real booleans are applied, stricter than settingBool: a missing key, null, 1 or "true"
    // leaves the field as it was. This lets a patch carry just the switches that change.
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
    // Accepts a number or numeric text, so 42.5 and " 42.5 " read the same; text that does not
    // parse, such as "42%", and a missing value give 0.
    capacity.usedPercent = percent.isDouble() ? percent.toDouble() : percent.toString().trimmed().toDouble();
    capacity.usedSpace = settingsStateNullableText(json.value(u"usedSpace"_s));
    capacity.totalSpace = settingsStateNullableText(json.value(u"totalSpace"_s));
    capacity.planName = settingsStateNullableText(json.value(u"planName"_s));
    return capacity;
}

QString PrivateCloudCapacity::usedPercentLabel() const
{
    // Rounded to the nearest whole number: 42.4 shows as "42%" and 42.6 as "43%".
    return QString::number(qRound64(usedPercent)) + u'%';
}

// Selects the user id alone, so other changes of the auth state do not make the settings load
// again.
void watchSettingsUser(Ref &ref)
{
    ref.watchSelect(authStateProvider, [](const AuthState &state) { return state.userId; });
}

// Model settings.

// The read-aloud service's default voice follows the selected TTS voice.
void ModelSettingsNotifier::syncTtsDefaultVoice(const Ref &ref, const ModelSettingsData &data)
{
    // Without a selected voice the read-aloud service keeps the default it has.
    const std::optional<TtsVoiceSelection> voice = data.ttsSelectedVoice();
    if (!voice)
        return;
    if (ChatTtsService *readAloud = ChatTtsService::instance(ref.read(authServiceProvider)))
        readAloud->applyDefaultVoice(voice->platform, voice->voiceId);
}

void ModelSettingsNotifier::watchInputs(Ref &ref)
{
    watchSettingsUser(ref);
    // A change of language loads the model settings again, as a change of user does.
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
    // An answer that arrives after this build has ended must not change the voice of the
    // read-aloud service, which is shared beyond this holder.
    if (ref.isAlive())
        syncTtsDefaultVoice(ref, data);
    co_return data;
}

// Optimistic choice, rollback and server answer all pass through here, so the read-aloud voice
// follows each of them, the way back included.
void ModelSettingsNotifier::setAndSync(ModelSettingsData data)
{
    syncTtsDefaultVoice(ref(), data);
    setData(std::move(data));
}

// The coroutine behind it runs at once up to its first wait, so a valid choice is already shown
// when this returns. The result is none on success, the server's reason when it refused, and empty
// text when nothing was sent or no reason was given.
QCoro::Task<std::optional<QString>> ModelSettingsNotifier::selectScenarioModel(QString modelId, QString scenarioKey)
{
    static_cast<void>(state());
    return selectIn(this, ref(), std::move(modelId), std::move(scenarioKey));
}

QCoro::Task<std::optional<QString>> ModelSettingsNotifier::selectIn(ModelSettingsNotifier *self, Ref ref,
                                                                    QString modelId, QString scenarioKey)
{
    // Copied before the optimistic change: it is both the state to go back to and the source for
    // fields the answer leaves out.
    const std::optional<ModelSettingsData> before = self->currentValue();
    if (!before)
        co_return QString();
    std::optional<ModelOptionItem> chosen;
    for (const ModelScenarioItem &scenario : before->scenarios) {
        // The break below leaves only the inner loop; testing chosen here keeps a later scenario
        // with the same key from replacing the first match.
        if (scenario.key != scenarioKey || chosen)
            continue;
        for (const ModelOptionItem &option : scenario.options) {
            if (option.id == modelId) {
                chosen = option;
                break;
            }
        }
    }
    // An unknown scenario, an unknown model or a locked one ends here, before the state changes or
    // a request goes out.
    if (!chosen || !chosen->unlocked)
        co_return QString();
    QList<ModelScenarioItem> optimistic;
    for (const ModelScenarioItem &scenario : before->scenarios)
        optimistic.append(scenario.key == scenarioKey ? scenario.copyWithSelection(modelId, chosen->label) : scenario);
    self->setAndSync(before->copyWithScenarios(optimistic));

    const SettingsService service;
    QCoro::Task<ModelSettingSaveResult> saving = service.updateModelSettingResult(modelId, scenarioKey);
    const ModelSettingSaveResult saved = co_await std::move(saving);
    // Missing content is the sign of a refusal; the reason is returned even when the holder is
    // gone and nothing can be restored.
    if (!saved.content) {
        const QString reason = saved.errorMessage.value_or(QString());
        if (ref.isAlive())
            self->setAndSync(*before);
        // The model panel tells the user, in the way of the scenario.
        Log::warning(kSettingsStateTag, u"model choice refused, restored: "_s + reason);
        co_return reason;
    }
    const QJsonValue scenarios = saved.content->value(u"scenarios"_s);
    // The save succeeded either way. An answer without a list of scenarios cannot replace the
    // state, so the optimistic choice simply stays.
    if (!scenarios.isArray() || !ref.isAlive())
        co_return std::nullopt;
    // What the answer leaves out keeps the value the user saw before the save.
    QJsonObject merged = *saved.content;
    const QJsonObject previous = before->toJson();
    for (const QString &key : {u"currentPlan"_s, u"currentPlanLabel"_s, u"plansSectionTitle"_s,
                               u"maxUpgradeAvailable"_s, u"plans"_s, u"maxUpgradeSkus"_s}) {
        // Null counts as left out, just like a missing key. An empty list or empty text is the
        // server's own value and is kept.
        const QJsonValue value = merged.value(key);
        if (value.isUndefined() || value.isNull())
            merged.insert(key, previous.value(key));
    }
    self->setAndSync(ModelSettingsData::fromJson(merged));
    co_return std::nullopt;
}

// Notification switches.

void NotificationSettingsNotifier::watchInputs(Ref &ref)
{
    // Saves still running at this point belong to the earlier state; the new generation keeps
    // their outcome from changing what is loaded next.
    m_ledger.reset();
    watchSettingsUser(ref);
}

QCoro::Task<AsyncResult<NotificationSettings>> NotificationSettingsNotifier::fetch(Ref)
{
    QCoro::Task<AsyncResult<QJsonObject>> fetching = settingsStateFetch(
        &SettingsService::fetchNotificationSettings, S::current().settingsNotificationSettingsLoadFailed());
    const AsyncResult<QJsonObject> content = co_await std::move(fetching);
    if (!content)
        co_return content.error();
    co_return NotificationSettings::fromJson(content.value());
}

QCoro::Task<bool> NotificationSettingsNotifier::setValue(QString key, bool value)
{
    static_cast<void>(state());
    return persistIn(this, ref(), QJsonObject {{key, value}});
}

QCoro::Task<bool> NotificationSettingsNotifier::setPushNotification(bool value)
{
    // These five follow the master switch in both directions. The agent work switch is not in the
    // patch, so it keeps its value either way.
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

// Shows the change, sends it and undoes it on refusal. The result tells whether the server took
// it; false also comes back when no settings are loaded, and then nothing was sent.
QCoro::Task<bool> NotificationSettingsNotifier::persistIn(NotificationSettingsNotifier *self, Ref ref,
                                                          QJsonObject changes)
{
    const std::optional<NotificationSettings> before = self->currentValue();
    if (!before)
        co_return false;
    const int generation = self->m_ledger.generation();
    // The values come from the copy made before the optimistic change. Taken afterwards, they
    // would record the user's wish as accepted, and a refusal would restore nothing.
    self->m_ledger.begin(changes, [&before](const QString &key) { return notificationSwitch(*before, key); });
    self->setData(before->patch(changes));
    const SettingsService service;
    QCoro::Task<bool> saving = service.updateNotificationSettings(changes);
    const bool saved = co_await std::move(saving);
    // The holder has ended or started over while the save ran. The caller still learns the
    // outcome, but state, ledger and toast are left alone.
    if (!ref.isAlive() || self->m_ledger.generation() != generation)
        co_return saved;
    // Needed after a success too: it records the new accepted value, which a later refused save of
    // the same switch falls back to.
    const QJsonObject restore = self->m_ledger.settle(changes, saved);
    if (saved)
        co_return true;
    // Patches the current state and not the copy from the start, so other switches changed while
    // this save ran keep their new values. An empty restore means a newer save of the same
    // switches is still running.
    if (const std::optional<NotificationSettings> now = self->currentValue(); now && !restore.isEmpty())
        self->setData(now->patch(restore));
    Log::warning(kSettingsStateTag, u"notification switches refused, restored"_s);
    settingsStateTellRefused(S::current().commonUpdateFailed());
    co_return false;
}

// Personalisation.

QCoro::Task<AsyncResult<PersonalizationSettings>> PersonalizationSettingsNotifier::fetch(Ref)
{
    QCoro::Task<AsyncResult<QJsonObject>> fetching = settingsStateFetch(
        &SettingsService::fetchCustomize, S::current().settingsPersonalizationSettingsLoadFailed());
    const AsyncResult<QJsonObject> content = co_await std::move(fetching);
    if (!content)
        co_return content.error();
    co_return PersonalizationSettings {settingBool(content.value().value(u"useMemory"_s))};
}

// Private-cloud capacity.

QCoro::Task<AsyncResult<PrivateCloudCapacity>> PrivateCloudCapacityNotifier::fetch(Ref ref)
{
    const std::optional<QString> userId = ref.read(authStateProvider).userId;
    ApiHttpQuery query;
    // The query carries the trimmed id only when there is one; otherwise the request goes out
    // without the parameter.
    if (userId && !userId->trimmed().isEmpty())
        query.append({u"userId"_s, userId->trimmed()});
    const QString path = kCapacityPath.toString();
    QCoro::Task<ApiHttpResult> getting = ApiHttpJson::get(path, ApiHttpJsonGetArgs {.queryParameters = query});
    const ApiHttpResult result = co_await std::move(getting);
    const ApiHttpResponse *response = anyResponseOf(result);
    const QJsonObject envelope = response ? ApiHttpJson::asMap(*response) : QJsonObject();
    // Filled in before success is judged, so a refused request can report the server's own code
    // and message.
    PrivateCloudApiException failure {ApiHttpJson::resCode(envelope), jsonTextOrEmpty(envelope.value(u"resMessage"_s))};
    if (failure.resCode.isEmpty())
        failure.resCode = u"UNKNOWN"_s;
    if (result.isSuccess() && ApiHttpJson::isOk(envelope)) {
        const QJsonValue content = ApiHttpJson::content(envelope);
        if (content.isObject())
            co_return PrivateCloudCapacity::fromJson(content.toObject());
        // A positive answer whose content is not an object still ends as an error, because there
        // is no capacity to show.
        failure.resCode = u"EMPTY"_s;
    }
    // The message is preferred and the code stands in for it: an accepted answer with neither
    // content nor message shows "EMPTY". The whole failure travels along as the error object.
    co_return AsyncError {failure.resMessage.isEmpty() ? failure.resCode : failure.resMessage, failure};
}

// Memory switches.

namespace {

// The switches by key, memory as a whole first, then the kinds in request order.
struct MemorySettingsField {
    QString key;
    // A pointer to member, so parsing, reading and patching can all loop over one table instead of
    // naming each switch.
    bool MemorySettings::*field;
};

const QList<MemorySettingsField> &memorySettingsFields()
{
    // A new switch needs its row here to be parsed, read and patched. useMemory has to stay first,
    // because kindKeys takes everything after the first row as a kind.
    static const QList<MemorySettingsField> fields {
        {u"useMemory"_s, &MemorySettings::useMemory},
        {u"chatMemory"_s, &MemorySettings::chatMemory},
        {u"knowledgeMemory"_s, &MemorySettings::knowledgeMemory},
        {u"meetingMemory"_s, &MemorySettings::meetingMemory},
        {u"scheduleMemory"_s, &MemorySettings::scheduleMemory},
        {u"musicMemory"_s, &MemorySettings::musicMemory},
    };
    return fields;
}

} // namespace

const QStringList &MemorySettings::kindKeys()
{
    static const QStringList keys = [] {
        QStringList kinds;
        for (const MemorySettingsField &field : memorySettingsFields().mid(1))
            kinds.append(field.key);
        return kinds;
    }();
    return keys;
}

MemorySettings MemorySettings::fromJson(const QJsonObject &json)
{
    MemorySettings settings;
    for (const MemorySettingsField &field : memorySettingsFields())
        settings.*field.field = settingBool(json.value(field.key));
    return settings;
}

// An unknown key reads as false.
bool MemorySettings::valueFor(const QString &key) const
{
    for (const MemorySettingsField &field : memorySettingsFields()) {
        if (field.key == key)
            return this->*field.field;
    }
    return false;
}

// Returns a changed copy; with an unknown key the copy equals the original.
MemorySettings MemorySettings::patch(const QString &key, bool value) const
{
    MemorySettings next = *this;
    for (const MemorySettingsField &field : memorySettingsFields()) {
        if (field.key == key)
            next.*field.field = value;
    }
    return next;
}

void MemorySettingsNotifier::watchInputs(Ref &ref)
{
    // Cuts off memory saves that are still running, so a late refusal cannot roll back switches
    // loaded afterwards.
    m_ledger.reset();
    watchSettingsUser(ref);
}

QCoro::Task<AsyncResult<MemorySettings>> MemorySettingsNotifier::fetch(Ref)
{
    QCoro::Task<AsyncResult<QJsonObject>> fetching
        = settingsStateFetch(&SettingsService::fetchMemorySettings, S::current().settingsMemoryLoadFailed());
    const AsyncResult<QJsonObject> content = co_await std::move(fetching);
    if (!content)
        co_return content.error();
    co_return MemorySettings::fromJson(content.value());
}

// Turning memory on sends more than it changes on screen. With chat and music memory on, the body
// holds useMemory, chatMemory and musicMemory as true, while the patch holds useMemory alone.
// Turning it off sends just that one key and leaves the kinds as shown.
QCoro::Task<bool> MemorySettingsNotifier::setValue(QString key, bool value)
{
    static_cast<void>(state());
    QJsonObject body {{key, value}};
    if (key == u"useMemory"_s && value) {
        // The kinds that stay on travel with the master switch.
        if (const std::optional<MemorySettings> current = currentValue()) {
            for (const QString &kind : MemorySettings::kindKeys()) {
                if (current->valueFor(kind))
                    body.insert(kind, true);
            }
        }
    }
    return changeIn(this, ref(), QJsonObject {{key, value}}, body);
}

QCoro::Task<bool> MemorySettingsNotifier::enableKind(QString kind)
{
    static_cast<void>(state());
    // One kind cannot be switched on here without memory as a whole, so both keys go in one
    // request, and a refusal takes both back.
    const QJsonObject patch {{u"useMemory"_s, true}, {kind, true}};
    return changeIn(this, ref(), patch, patch);
}

QCoro::Task<bool> MemorySettingsNotifier::disableKind(QString kind)
{
    return setValue(std::move(kind), false);
}

// The patch is what the screen and the ledger follow, the body is what the server receives. A
// refusal is logged and returned as false without a toast, so telling the user is left to the
// caller.
QCoro::Task<bool> MemorySettingsNotifier::changeIn(MemorySettingsNotifier *self, Ref ref, QJsonObject patch,
                                                   QJsonObject body)
{
    const std::optional<MemorySettings> before = self->currentValue();
    if (!before)
        co_return false;
    const int generation = self->m_ledger.generation();
    // Only the keys of the patch are tracked; kinds that merely travel in the body do not change
    // on screen and have nothing to roll back.
    self->m_ledger.begin(patch, [&before](const QString &key) { return before->valueFor(key); });
    MemorySettings optimistic = *before;
    for (auto it = patch.constBegin(); it != patch.constEnd(); ++it)
        optimistic = optimistic.patch(it.key(), it.value().toBool());
    self->setData(optimistic);

    const SettingsService service;
    QCoro::Task<bool> saving = service.updateMemorySettings(body);
    const bool saved = co_await std::move(saving);
    if (!ref.isAlive() || self->m_ledger.generation() != generation)
        co_return saved;
    const QJsonObject restore = self->m_ledger.settle(patch, saved);
    // No test of saved is needed, since settle returns keys only for a refusal. They are laid over
    // the current state, which may have moved on during the save.
    if (const std::optional<MemorySettings> now = self->currentValue(); now && !restore.isEmpty()) {
        MemorySettings back = *now;
        for (auto it = restore.constBegin(); it != restore.constEnd(); ++it)
            back = back.patch(it.key(), it.value().toBool());
        self->setData(back);
    }
    if (!saved)
        Log::warning(kSettingsStateTag, u"memory switches refused: "_s + QStringList(patch.keys()).join(u','));
    co_return saved;
}

// Profile.

ProfileSettings ProfileSettings::fromJson(const QJsonObject &json)
{
    const auto text = [&json](const QString &key) { return jsonTextOrEmpty(json.value(key)).trimmed(); };
    ProfileSettings profile;
    profile.nickname = text(u"nickname"_s);
    profile.gender = text(u"gender"_s);
    profile.birthday = text(u"birthday"_s);
    profile.avatarUrl = resolveProfileAvatarUrl(text(u"avatar"_s), text(u"userHeadImage"_s));
    return profile;
}

// The key is the server's name of the field, so "avatar" changes avatarUrl; an unknown key gives
// an unchanged copy.
ProfileSettings ProfileSettings::patch(const QString &key, const QString &value) const
{
    ProfileSettings next = *this;
    if (key == u"nickname"_s)
        next.nickname = value;
    else if (key == u"gender"_s)
        next.gender = value;
    else if (key == u"birthday"_s)
        next.birthday = value;
    else if (key == u"avatar"_s)
        next.avatarUrl = value;
    return next;
}

QCoro::Task<AsyncResult<ProfileSettings>> ProfileSettingsNotifier::fetch(Ref)
{
    QCoro::Task<AsyncResult<QJsonObject>> fetching
        = settingsStateFetch(&SettingsService::fetchProfile, S::current().settingsProfileLoadFailed());
    const AsyncResult<QJsonObject> content = co_await std::move(fetching);
    if (!content)
        co_return content.error();
    co_return ProfileSettings::fromJson(content.value());
}

QCoro::Task<bool> ProfileSettingsNotifier::setValue(QString key, QString value)
{
    static_cast<void>(state());
    return setIn(this, ref(), std::move(key), std::move(value));
}

// Unlike the switches, nothing is shown ahead of the answer: the new value appears only after the
// server took it, so a refusal needs no rollback.
QCoro::Task<bool> ProfileSettingsNotifier::setIn(ProfileSettingsNotifier *self, Ref ref, QString key, QString value)
{
    if (!self->currentValue())
        co_return false;
    // Only the field named by the key is set; the others stay unset in the update.
    ProfileUpdate update;
    if (key == u"avatar"_s)
        update.avatar = value;
    else if (key == u"birthday"_s)
        update.birthday = value;
    else if (key == u"gender"_s)
        update.gender = value;
    else if (key == u"nickname"_s)
        update.nickname = value;
    const SettingsService service;
    QCoro::Task<bool> saving = service.updateProfile(update);
    const bool saved = co_await std::move(saving);
    if (!saved || !ref.isAlive())
        co_return saved;
    // Read again after the wait, so edits of other fields that finished in the meantime are not
    // overwritten.
    if (const std::optional<ProfileSettings> current = self->currentValue())
        self->setData(current->patch(key, value));
    // Gender and birthday have no part in the summary patch below, so their save ends here.
    if (key != u"nickname"_s && key != u"avatar"_s)
        co_return true;
    if (UserProfileSummaryNotifier *summary = ref.container()->notifier(userProfileSummaryProvider)) {
        // Carries the one changed field, nickname or avatar URL, so the summary shows the new
        // value without waiting for another fetch.
        UserProfileSummaryPatch patch;
        (key == u"nickname"_s ? patch.nickname : patch.avatarUrl) = value;
        summary->applyLocalPatch(patch);
    }
    co_return true;
}

// Account identity.

void AccountSettingsNotifier::watchInputs(Ref &ref)
{
    // Follows the identity of the auth session, where most notifiers here that name their watches
    // follow only the user id.
    watchAuthSessionIdentity(ref);
}

QCoro::Task<AsyncResult<AccountSettings>> AccountSettingsNotifier::fetch(Ref)
{
    const SettingsService service;
    const SettingsExtrasRepository extras;
    // Both start before either is awaited.
    QCoro::Task<std::optional<QJsonObject>> account = service.fetchAccountSubscription();
    QCoro::Task<std::optional<QVariantMap>> subscription = extras.fetchDesktopSubscriptionStatus();
    const std::optional<QJsonObject> accountContent = co_await std::move(account);
    const std::optional<QVariantMap> snapshot = co_await std::move(subscription);
    // One answer is enough to load. If only the subscription status came, email and mobile number
    // are empty; the status itself is used for nothing but this test.
    if (!accountContent && !snapshot)
        co_return AsyncError {S::current().settingsLoadFailed(), {}};
    const QJsonObject content = accountContent.value_or(QJsonObject());
    co_return AccountSettings {jsonTextOrEmpty(content.value(u"email"_s)).trimmed(),
                               jsonTextOrEmpty(content.value(u"userMobile"_s)).trimmed()};
}

// Auto-save and the note-service connection: only that they were read.

QCoro::Task<AsyncResult<AutomationSettings>> AutomationSettingsNotifier::fetch(Ref)
{
    QCoro::Task<AsyncResult<QJsonObject>> fetching
        = settingsStateFetch(&SettingsService::fetchAutoSave, S::current().settingsLoadFailed());
    const AsyncResult<QJsonObject> content = co_await std::move(fetching);
    if (!content)
        co_return content.error();
    co_return AutomationSettings {};
}

QCoro::Task<AsyncResult<NotionConnectionSettings>> NotionConnectionNotifier::fetch(Ref)
{
    const SettingsExtrasRepository extras;
    QCoro::Task<QList<QJsonObject>> fetching = extras.fetchThirdPartyConnections();
    // The list is read and dropped, so this fetch returns its empty settings whatever the list
    // holds.
    co_await std::move(fetching);
    co_return NotionConnectionSettings {};
}

// Module functions.

void invalidateSettingsPanel(ProviderContainer &container, AccountMenuKey key)
{
    // Every key is named and there is no default, so compilers that check enum switches can point
    // here when a new menu entry is added.
    switch (key) {
    case AccountMenuKey::accountSecurity:
        container.invalidate(profileSettingsProvider);
        // The profile summary is refreshed in place, not invalidated like the panel's own holder.
        settingsStateRefreshProfileSummary(container);
        return;
    case AccountMenuKey::memory: container.invalidate(memorySettingsProvider); return;
    case AccountMenuKey::soundManagement:
        settingsStateNeighbour(container, seam::NeighbourHolder::voiceSettings);
        // The selected read-aloud voice is part of the model settings, so the sound panel needs
        // them fresh as well as the voice settings.
        container.invalidate(modelSettingsProvider);
        return;
    case AccountMenuKey::modelSettings: container.invalidate(modelSettingsProvider); return;
    case AccountMenuKey::subscriptionUsage:
        container.invalidate(accountSettingsProvider);
        invalidateBillingCachesForWidget(container);
        return;
    case AccountMenuKey::cloudStorage:
        settingsStateNeighbour(container, seam::NeighbourHolder::cloudStorageOverview);
        settingsStateNeighbour(container, seam::NeighbourHolder::cloudStorageFiles);
        return;
    case AccountMenuKey::notifications: container.invalidate(notificationSettingsProvider); return;
    case AccountMenuKey::privacy: container.invalidate(notionConnectionProvider); return;
    case AccountMenuKey::feedback: settingsStateNeighbour(container, seam::NeighbourHolder::feedbackSettings); return;
    case AccountMenuKey::transcription:
    case AccountMenuKey::appearance:
    case AccountMenuKey::language:
    case AccountMenuKey::systemPermissions:
    case AccountMenuKey::about:
    // These panels have no holder that this function reloads.
    case AccountMenuKey::developer: return;
    }
}

// Marks the server-backed settings stale in one go, whichever panel is open. The holders owned
// elsewhere are reached through the seam, the billing ones through their own function.
void invalidateRemoteSettingsCaches(ProviderContainer &container)
{
    settingsStateRefreshProfileSummary(container);
    container.invalidate(automationSettingsProvider);
    container.invalidate(notificationSettingsProvider);
    container.invalidate(personalizationSettingsProvider);
    container.invalidate(modelSettingsProvider);
    container.invalidate(memorySettingsProvider);
    container.invalidate(profileSettingsProvider);
    container.invalidate(accountSettingsProvider);
    invalidateBillingCachesForWidget(container);
    settingsStateNeighbour(container, seam::NeighbourHolder::voiceSettings);
    settingsStateNeighbour(container, seam::NeighbourHolder::feedbackSettings);
    container.invalidate(notionConnectionProvider);
    settingsStateNeighbour(container, seam::NeighbourHolder::cloudStorageOverview);
    settingsStateNeighbour(container, seam::NeighbourHolder::cloudStorageFiles);
}

// Refreshes what the account menu shows by quiet refreshes instead of invalidation. Each one is
// spawned on its own, so they run side by side, none waits for another, and this returns before
// the answers are in.
void silentRefreshAccountMenuCaches(ProviderContainer &container)
{
    // Signed out there is no account to ask about, so no request is started.
    if (container.read(authStateProvider).status != AuthStatus::signedIn)
        return;
    settingsStateRefreshProfileSummary(container);
    if (SubscriptionStatusNotifier *status = container.notifier(subscriptionStatusProvider))
        spawn(kSettingsStateTag, u"subscription status refresh"_s, status->refreshSilently());
    if (UsageSummaryNotifier *usage = container.notifier(usageSummaryProvider))
        spawn(kSettingsStateTag, u"usage summary refresh"_s, usage->refreshSilently());
    if (PrivateCloudCapacityNotifier *capacity = container.notifier(privateCloudCapacityProvider))
        spawn(kSettingsStateTag, u"private cloud capacity refresh"_s, capacity->refreshSilently());
}

} // namespace nolk
