/*
 * Serves the app's profile, settings, plan and usage sections from one shared data object, and
 * lets tests make reads fail or saves be refused. Each GET reads the object at request time, so
 * what a POST stored shows up in the next GET. The rest builds the data: a small consistent demo
 * account, and a showcase of model settings derived from it with more scenarios and plans.
 * addAppStateDemoRoutes installs the demo account with the showcase in place of its plain model
 * settings.
 */
#include "tests/support/fake_gateway/fake_gateway_app_state.h"

#include "tests/support/fake_gateway/fake_gateway.h"

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

// The failure is told by the envelope's code and message with null content; no HTTP status is
// passed.
FakeResponse fakeAppStateFailure()
{
    return FakeResponse::envelope(QJsonValue::Null, u"500"_s, u"temporarily unavailable"_s);
}

// The scenario's selection moved to `modelId`; false when no such unlocked option.
bool fakeAppStateSelectModel(QJsonObject &settings, const QString &scenarioKey, const QString &modelId)
{
    // Qt's JSON getters return copies, so each changed level has to be written back: option into
    // options, options into scenario, scenario into scenarios, and scenarios into the settings.
    // Leaving out one step would lose the change.
    QJsonArray scenarios = settings.value(u"scenarios"_s).toArray();
    bool found = false;
    for (qsizetype i = 0; i < scenarios.size(); ++i) {
        QJsonObject scenario = scenarios.at(i).toObject();
        if (scenario.value(u"key"_s).toString() != scenarioKey)
            continue;
        QJsonArray options = scenario.value(u"options"_s).toArray();
        for (qsizetype j = 0; j < options.size(); ++j) {
            QJsonObject option = options.at(j).toObject();
            const bool hit = option.value(u"id"_s).toString() == modelId;
            found = found || hit;
            // Each option's flag is rewritten, not just the chosen one's. Moving chat from
            // nolk-lite to nolk-plus sets lite to false and plus to true, so the old choice does
            // not stay marked.
            option.insert(u"selected"_s, hit);
            options.replace(j, option);
        }
        scenario.insert(u"options"_s, options);
        // This is written even when no option matched, so the settings can be altered although the
        // result is false. Callers must pass a copy and keep it only on true.
        scenario.insert(u"selectedModelId"_s, modelId);
        scenarios.replace(i, scenario);
    }
    settings.insert(u"scenarios"_s, scenarios);
    return found;
}

} // namespace

std::shared_ptr<FakeAppStateService> FakeAppStateService::install(FakeGateway &gateway, FakeAppStateData data)
{
    std::shared_ptr<FakeAppStateService> service(new FakeAppStateService);
    service->m_data = std::move(data);
    route(gateway, service);
    return service;
}

// The path must be spelled exactly as it is routed. Only GET handlers look at this set, while the
// two POST handlers have refusal switches of their own. Marking a path twice still needs just one
// call with false to clear it.
void FakeAppStateService::setFailing(const QString &path, bool failing)
{
    if (failing)
        m_failing.insert(path);
    else
        m_failing.remove(path);
}

// The handlers keep the service alive as long as the gateway routes to them.
void FakeAppStateService::route(FakeGateway &gateway, const std::shared_ptr<FakeAppStateService> &service)
{
    // Routes one GET endpoint; `read` picks its section out of the data. The gateway reference is
    // used only while routing, whereas the handler keeps its own copies of the service, the key
    // and `read`.
    const auto get = [&gateway, service](QStringView path, auto read) {
        // A view does not own its characters, so the handler stores a QString that stays valid for
        // later requests.
        const QString key = path.toString();
        gateway.route("GET", key, [service, key, read](const RecordedRequest &) {
            // Checked on each request, so a test can switch a path to failing and back between two
            // calls.
            if (service->m_failing.contains(key))
                return fakeAppStateFailure();
            return FakeResponse::envelope(read(service->m_data));
        });
    };
    get(kProfilePath, [](const FakeAppStateData &d) { return QJsonValue(d.profile); });
    get(kMeHomePath, [](const FakeAppStateData &d) { return QJsonValue(d.meHome); });
    get(kModelSettingsPath, [](const FakeAppStateData &d) { return QJsonValue(d.modelSettings); });
    get(kNotificationSettingsPath, [](const FakeAppStateData &d) { return QJsonValue(d.notificationSettings); });
    get(kCustomizePath, [](const FakeAppStateData &d) { return QJsonValue(d.customize); });
    get(kSubscriptionStatusPath, [](const FakeAppStateData &d) { return QJsonValue(d.subscriptionStatus); });
    get(kUsageSummaryPath, [](const FakeAppStateData &d) { return QJsonValue(d.usageSummary); });
    get(kPointsSummaryPath, [](const FakeAppStateData &d) { return QJsonValue(d.pointsSummary); });
    get(kPendingSubscriptionsPath, [](const FakeAppStateData &d) {
        // Only the count comes from the data; the item list stays empty even when the count is
        // above zero.
        return QJsonValue(QJsonObject {{u"pendingCount"_s, d.pendingCount}, {u"items"_s, QJsonArray()}});
    });
    get(kCloudCapacityPath, [](const FakeAppStateData &d) { return QJsonValue(d.cloudCapacity); });

    gateway.route("POST", kModelSettingsPath.toString(), [service](const RecordedRequest &request) {
        // A set refusal wins over everything else: its text becomes the message, the body is not
        // read and the stored settings stay as they are.
        if (service->m_modelRefusal)
            return FakeResponse::envelope(QJsonValue::Null, u"MODEL_LOCKED"_s, *service->m_modelRefusal);
        const QJsonObject body = request.json().object();
        // Works on a copy, because the selection helper may change it and still report no match.
        // The copy is stored only after a match, so an unknown model or scenario leaves the data
        // untouched.
        QJsonObject next = service->m_data.modelSettings;
        if (!fakeAppStateSelectModel(next, body.value(u"scenario"_s).toString(), body.value(u"modelId"_s).toString()))
            return FakeResponse::envelope(QJsonValue::Null, u"MODEL_UNKNOWN"_s, u"no such model"_s);
        service->m_data.modelSettings = next;
        // The keys are removed after storing, so they are absent from this answer only, and a
        // following GET still has them.
        for (const QString &key : service->m_modelAnswerOmits)
            next.remove(key);
        return FakeResponse::envelope(next);
    });
    gateway.route("POST", kNotificationSettingsPath.toString(), [service](const RecordedRequest &request) {
        if (service->m_refuseNotifications)
            return FakeResponse::envelope(QJsonValue::Null, u"500"_s, u"not saved"_s);
        // Changes are merged key by key: posting only productUpdate leaves the other switches
        // alone. A key not stored before is added, and a body that is not an object changes
        // nothing.
        const QJsonObject changes = request.json().object();
        for (auto it = changes.begin(); it != changes.end(); ++it)
            service->m_data.notificationSettings.insert(it.key(), it.value());
        // The answer carries no settings, so a client sees the merged result only by reading them
        // again.
        return FakeResponse::envelope(QJsonValue::Null);
    });
}

QJsonObject fakeChatModelOption(const QString &id, const QString &label, const QString &minPlan, bool unlocked,
                                bool selected)
{
    // The subtitle is derived from the label, as in "Nolk Lite model". The explicit QString also
    // covers builds where string concatenation yields a builder expression instead of a string.
    return {{u"id"_s, id},           {u"label"_s, label},       {u"subtitle"_s, QString(label + u" model"_s)},
            {u"minPlan"_s, minPlan}, {u"unlocked"_s, unlocked}, {u"selected"_s, selected}};
}

namespace {

// Chat as tests know it, then scenarios whose lists repeat options (a first
// listing without a label, filled by the second), locked ones, labels in
// Chinese and English, and read-aloud voices.
QJsonArray fakeModelScenarios(const QJsonArray &chatOptions)
{
    // These options carry neither a subtitle nor a selected flag, so the choice is expressed by
    // the scenario's selectedModelId until a POST writes the flags.
    const auto option = [](const QString &id, const QString &label, const QString &minPlan, bool unlocked) {
        return QJsonObject {{u"id"_s, id}, {u"label"_s, label}, {u"minPlan"_s, minPlan}, {u"unlocked"_s, unlocked}};
    };
    // A voice is an option on the free plan, unlocked, with the voice id and platform added.
    const auto voice = [&option](const QString &id, const QString &label, const QString &voiceId, int platform) {
        QJsonObject item = option(id, label, u"FREE"_s, true);
        item.insert(u"voiceId"_s, voiceId);
        item.insert(u"platform"_s, platform);
        return item;
    };
    // The selected id has to name the option flagged as selected in the list passed in, which is
    // nolk-lite in the demo data.
    QJsonObject chat {{u"key"_s, u"chat"_s},
                      {u"label"_s, u"Chat"_s},
                      {u"categoryLabel"_s, u"Smart"_s},
                      {u"selectedModelId"_s, u"nolk-lite"_s},
                      {u"options"_s, chatOptions}};
    // minutes-std has only an id and a plan under options; its label and subtitle come from the
    // entry with the same id under frequentModels. There is no categoryLabel here, unlike in chat
    // and translate.
    QJsonObject minutes {{u"key"_s, u"minutes"_s},
                         {u"label"_s, u"Minutes · Rewrite"_s},
                         {u"selectedModelId"_s, u"minutes-std"_s},
                         {u"options"_s,
                          QJsonArray {QJsonObject {{u"id"_s, u"minutes-std"_s}, {u"minPlan"_s, u"FREE"_s}},
                                      option(u"minutes-pro"_s, u"Nolk Pro 纪要"_s, u"PRO"_s, false)}},
                         {u"frequentModels"_s,
                          QJsonArray {QJsonObject {{u"id"_s, u"minutes-std"_s},
                                                   {u"label"_s, u"标准纪要"_s},
                                                   {u"subtitle"_s, u"Balanced and quick"_s},
                                                   {u"selected"_s, true}}}}};
    QJsonObject translate {{u"key"_s, u"translate"_s},
                           {u"label"_s, u"Translation"_s},
                           {u"categoryLabel"_s, u"Fast"_s},
                           {u"selectedModelId"_s, u"translate-fast"_s},
                           {u"options"_s,
                            QJsonArray {option(u"translate-fast"_s, u"Nolk Translate"_s, u"FREE"_s, true),
                                        option(u"translate-max"_s, u"Nolk Translate Max"_s, u"MAX"_s, false)}}};
    // voice-warm appears in both lists with the same label and voice id, while voice-bright
    // appears only under frequentModels.
    QJsonObject tts {{u"key"_s, u"tts"_s},
                     {u"label"_s, u"Read aloud"_s},
                     {u"selectedModelId"_s, u"voice-warm"_s},
                     {u"options"_s, QJsonArray {voice(u"voice-warm"_s, u"Warm"_s, u"tone-440"_s, 2)}},
                     {u"frequentModels"_s,
                      QJsonArray {QJsonObject {{u"id"_s, u"voice-warm"_s},
                                               {u"label"_s, u"Warm"_s},
                                               {u"voiceId"_s, u"tone-440"_s},
                                               {u"selected"_s, true}},
                                  voice(u"voice-bright"_s, u"明亮"_s, u"tone-660"_s, 2)}}};
    return {chat, minutes, translate, tts};
}

} // namespace

// Starts from the demo settings and replaces only scenarios and plans, so the current plan, the
// summary and the upgrade SKUs stay those of the demo.
QJsonObject fakeModelSettingsShowcase()
{
    QJsonObject settings = fakeAppStateDemoData().modelSettings;
    // Takes the chat options from the demo's first scenario. The demo must therefore keep at least
    // one scenario, with chat in front, since first() may not be called on an empty array.
    settings.insert(
        u"scenarios"_s,
        fakeModelScenarios(settings.value(u"scenarios"_s).toArray().first().toObject().value(u"options"_s).toArray()));
    // PLUS is marked current to agree with the currentPlan kept from the demo. PRO and MAX leave
    // the flag out, while FREE sets it to false, so both forms occur.
    settings.insert(
        u"plans"_s,
        QJsonArray {QJsonObject {{u"code"_s, u"FREE"_s}, {u"label"_s, u"Free"_s}, {u"current"_s, false}},
                    QJsonObject {{u"code"_s, u"PLUS"_s},
                                 {u"label"_s, u"Plus"_s},
                                 {u"description"_s, u"Nolk Plus and the recognition of long meetings"_s},
                                 {u"current"_s, true}},
                    QJsonObject {{u"code"_s, u"PRO"_s},
                                 {u"label"_s, u"Pro"_s},
                                 {u"description"_s, u"Nolk Pro, Minutes rewriting with Nolk Pro 纪要"_s}},
                    QJsonObject {{u"code"_s, u"MAX"_s}, {u"label"_s, u"Max"_s}, {u"description"_s, u"Every model"_s}}});
    return settings;
}

// Builds one account whose sections agree with each other: the plan is PLUS in the model settings,
// the subscription and the cloud capacity. A change to the plan has to be made in each of them.
FakeAppStateData fakeAppStateDemoData()
{
    FakeAppStateData data;
    // No avatar: a shown avatar is always fetched over https, which the local gateway does not serve.
    data.profile = {{u"nickname"_s, u"Demo User"_s}};
    data.meHome = {{u"name"_s, u"Demo"_s}};
    // Locks follow the PLUS plan: the FREE and PLUS models are unlocked, PRO and MAX are not.
    // nolk-lite is the selected one and matches selectedModelId and homeSummary below.
    const QJsonArray chatOptions {
        fakeChatModelOption(u"nolk-pro"_s, u"Nolk Pro"_s, u"PRO"_s, false),
        fakeChatModelOption(u"nolk-lite"_s, u"Nolk Lite"_s, u"FREE"_s, true, true),
        fakeChatModelOption(u"nolk-plus"_s, u"Nolk Plus"_s, u"PLUS"_s, true),
        fakeChatModelOption(u"nolk-max"_s, u"Nolk Max"_s, u"MAX"_s, false),
    };
    data.modelSettings = {
        {u"currentPlan"_s, u"PLUS"_s},
        {u"currentPlanLabel"_s, u"Plus"_s},
        {u"plansSectionTitle"_s, u"Plans"_s},
        {u"maxUpgradeAvailable"_s, true},
        {u"homeSummary"_s, u"Nolk Lite"_s},
        {u"plans"_s,
         QJsonArray {QJsonObject {{u"code"_s, u"FREE"_s}, {u"label"_s, u"Free"_s}, {u"current"_s, false}},
                     QJsonObject {{u"code"_s, u"PLUS"_s}, {u"label"_s, u"Plus"_s}, {u"current"_s, true}}}},
        {u"scenarios"_s,
         QJsonArray {QJsonObject {{u"key"_s, u"chat"_s},
                                  {u"label"_s, u"Chat"_s},
                                  {u"selectedModelId"_s, u"nolk-lite"_s},
                                  {u"options"_s, chatOptions}}}},
        {u"maxUpgradeSkus"_s,
         QJsonArray {QJsonObject {{u"skuCode"_s, u"MAX_MONTH"_s}, {u"label"_s, u"Max monthly"_s}}}},
    };
    data.notificationSettings
        = {{u"pushNotification"_s, true}, {u"conversationReply"_s, true}, {u"recordingTranscription"_s, true},
           {u"calendarEvent"_s, true},    {u"usageNotification"_s, true}, {u"productUpdate"_s, false},
           {u"agentWorkMessage"_s, true}};
    data.customize = {{u"useMemory"_s, true}};
    data.subscriptionStatus = {{u"planCode"_s, u"PLUS"_s},
                               {u"status"_s, u"ACTIVE"_s},
                               {u"autoRenewStatus"_s, u"ON"_s},
                               {u"variantCode"_s, u"DEFAULT"_s},
                               {u"billingCycle"_s, u"MONTHLY"_s},
                               {u"startTime"_s, u"2024-03-01 00:00:00"_s},
                               {u"expireTime"_s, u"2024-04-01 00:00:00"_s},
                               {u"pendingCount"_s, 0}};
    // The used model points fit the balance below: 2000 minus 640 leaves 1360. Nothing computes
    // this, so the three numbers have to be changed together.
    data.usageSummary = {
        {u"items"_s,
         QJsonArray {
             QJsonObject {{u"abilityCode"_s, u"MODEL_CALL_POINTS"_s}, {u"quotaAmount"_s, 2000}, {u"usedAmount"_s, 640}},
             QJsonObject {
                 {u"abilityCode"_s, u"MEETING_RECORDING"_s}, {u"quotaAmount"_s, 1200}, {u"usedAmount"_s, 315}}}}};
    data.pointsSummary = {{u"balance"_s, 1360}};
    // usedPercent is a value of its own, not computed from the two texts: 1.2 of 10 would give 12,
    // not 12.5.
    data.cloudCapacity = {{u"usedPercent"_s, 12.5},
                          {u"usedSpace"_s, u"1.2 GB"_s},
                          {u"totalSpace"_s, u"10 GB"_s},
                          {u"planName"_s, u"Plus"_s}};
    return data;
}

std::shared_ptr<FakeAppStateService> addAppStateDemoRoutes(FakeGateway &gateway)
{
    FakeAppStateData data = fakeAppStateDemoData();
    // Must happen before install, which moves the data into the service.
    data.modelSettings = fakeModelSettingsShowcase();
    return FakeAppStateService::install(gateway, std::move(data));
}

} // namespace nolk::test
