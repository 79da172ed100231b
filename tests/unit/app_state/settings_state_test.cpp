/*
 * Runs the settings holders against a fake server and checks both the state they show and the
 * requests they send. A test loads a holder through the container, acts on its notifier, then
 * compares the held value with what the gateway recorded. Saves are optimistic: the new value
 * shows before the answer comes and is rolled back on a refusal, so several tests look at the
 * state twice. Two plain tests need no server and check value parsing alone.
 */
#include "app/generated/l10n/l10n.h"
#include "app/providers/app_providers.h"
#include "app/providers/settings/settings_providers.h"
#include "app/services/audio/playback/chat_tts_service.h"
#include "tests/support/fake_gateway/fake_gateway.h"
#include "tests/unit/app_state/app_state_holders_test_support.h"

#include <QtCore/QJsonArray>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

class SettingsStateTest : public AppStateHoldersTest {
protected:
    // Also called with its result dropped, just to have the settings loaded before a test acts on
    // the notifier.
    ModelSettingsData modelSettings() { return *loaded(modelSettingsProvider).value(); }
    NotificationSettings notifications() { return *loaded(notificationSettingsProvider).value(); }
    QList<QJsonObject> notificationSaves() const { return postBodies(FakeAppStateService::kNotificationSettingsPath); }
    // Reads and saves share one path, so the requests are told apart by method; counting by path
    // alone would include the load.
    int modelSaves() const
    {
        int saves = 0;
        for (const RecordedRequest &request : gateway.requestsTo(FakeAppStateService::kModelSettingsPath.toString()))
            saves += request.method == "POST" ? 1 : 0;
        return saves;
    }
};

TEST_F(SettingsStateTest, ModelSettingsReadThePlansAndTheChatChoice)
{
    const ModelSettingsData data = modelSettings();
    EXPECT_EQ(data.currentPlan, u"PLUS"_s);
    EXPECT_TRUE(data.maxUpgradeAvailable);
    EXPECT_EQ(data.plans.size(), 2);
    EXPECT_EQ(data.chatSelectedModelId(), u"nolk-lite"_s);
    // The loaded settings hold no tts scenario here, and the tts getters must answer with empty
    // values rather than fail.
    EXPECT_FALSE(data.ttsScenario().has_value());
    EXPECT_FALSE(data.hasTtsPreviewVoice());
    EXPECT_EQ(data.ttsPreviewLabel(), QString());
    EXPECT_EQ(requestsTo(FakeAppStateService::kModelSettingsPath), 1);
    const QList<RecordedRequest> gets = gateway.requestsTo(FakeAppStateService::kModelSettingsPath.toString());
    EXPECT_EQ(gets.last().query.queryItemValue(u"platform"_s), u"DESKTOP"_s);
}

TEST_F(SettingsStateTest, ChoosingAModelIsShownAtOnceAndKeptWhenSaved)
{
    modelSettings();
    // The outer optional is waitFor's and the inner one the notifier's. Inside, nullopt means the
    // save went through, while a refusal hands back a text.
    const std::optional<std::optional<QString>> result
        = test::waitFor(container->notifier(modelSettingsProvider)->selectScenarioModel(u"nolk-plus"_s, u"chat"_s));
    ASSERT_TRUE(result);
    EXPECT_EQ(*result, std::nullopt);
    EXPECT_EQ(container->read(modelSettingsProvider).value()->chatSelectedModelId(), u"nolk-plus"_s);
    EXPECT_EQ(modelSaves(), 1);
    EXPECT_TRUE(toasts.isEmpty());
}

TEST_F(SettingsStateTest, ARefusedModelChoiceIsRolledBackAndItsReasonHandedToTheCaller)
{
    struct Case {
        std::optional<QString> serverMessage;
    };
    const QList<Case> cases {{u"plan does not include this model"_s}, {u""_s}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.serverMessage.value_or(QString()).toStdString());
        toasts.clear();
        const ModelSettingsData before = modelSettings();
        appState->refuseModelSaves(c.serverMessage);
        QStringList shown; // what watchers saw: the optimistic choice, then the rollback
        ProviderSubscription watching = container->listen(
            modelSettingsProvider,
            [&shown](const AsyncValue<ModelSettingsData> &, const AsyncValue<ModelSettingsData> &next) {
                shown.append(next.value() ? next.value()->chatSelectedModelId().value_or(QString()) : QString());
            });
        // The task is kept instead of awaited. A QCoro task runs eagerly up to its first
        // suspension, so the read that follows sees what the notifier set before any answer was
        // handled.
        QCoro::Task<std::optional<QString>> selecting
            = container->notifier(modelSettingsProvider)->selectScenarioModel(u"nolk-plus"_s, u"chat"_s);
        // The choice shows before the server answers.
        EXPECT_EQ(container->read(modelSettingsProvider).value()->chatSelectedModelId(), u"nolk-plus"_s);
        const std::optional<std::optional<QString>> result = test::waitFor(std::move(selecting));
        // Both layers must be filled: the task finished, and the notifier returned a reason
        // instead of the nullopt of a successful save.
        ASSERT_TRUE(result && *result);
        EXPECT_EQ(**result, c.serverMessage.value_or(QString()));
        // The whole value is compared, not just the chat model, so a rollback that left another
        // field changed would fail.
        EXPECT_EQ(*container->read(modelSettingsProvider).value(), before);
        EXPECT_TRUE(toasts.isEmpty()) << "the model panel tells the user";
    }
}

TEST_F(SettingsStateTest, ALockedOrUnknownModelSendsNothing)
{
    modelSettings();
    // The notifier turns both ids down before any request. Its inner result is an empty reason and
    // not nullopt, so a caller can still tell that nothing was saved.
    for (const QString &model : {u"nolk-pro"_s, u"no-such-model"_s}) {
        const std::optional<std::optional<QString>> result
            = test::waitFor(container->notifier(modelSettingsProvider)->selectScenarioModel(model, u"chat"_s));
        ASSERT_TRUE(result && *result);
        EXPECT_EQ(**result, QString());
    }
    EXPECT_EQ(modelSaves(), 0);
    EXPECT_EQ(container->read(modelSettingsProvider).value()->chatSelectedModelId(), u"nolk-lite"_s);
}

TEST_F(SettingsStateTest, ASaveAnswerWithoutTheTitleKeepsItAndWithoutTheSummaryClearsIt)
{
    modelSettings();
    // The three keys left out follow different rules: the title keeps its old text, the summary
    // becomes empty, and the plans keep their two entries.
    appState->omitFromModelSaveAnswer({u"plansSectionTitle"_s, u"homeSummary"_s, u"plans"_s});
    // This asserts just that the task finished; that the save took is shown by the selected model
    // further down.
    ASSERT_TRUE(
        test::waitFor(container->notifier(modelSettingsProvider)->selectScenarioModel(u"nolk-plus"_s, u"chat"_s)));
    const ModelSettingsData after = *container->read(modelSettingsProvider).value();
    EXPECT_EQ(after.plansSectionTitle, u"Plans"_s);
    EXPECT_EQ(after.homeSummary, QString());
    EXPECT_EQ(after.plans.size(), 2);
    EXPECT_EQ(after.chatSelectedModelId(), u"nolk-plus"_s);
}

TEST_F(SettingsStateTest, TheReadAloudVoiceFollowsTheTtsChoiceUnlessItsVoiceIsBlank)
{
    QJsonObject settings = appState->data().modelSettings;
    QJsonArray scenarios = settings.value(u"scenarios"_s).toArray();
    // voice-a has a usable voiceId and platform 2, while voice-b has a voiceId of blanks and no
    // platform. Going from one to the other walks both paths.
    scenarios.append(QJsonObject {
        {u"key"_s, u"tts"_s},
        {u"selectedModelId"_s, u"voice-a"_s},
        {u"options"_s,
         QJsonArray {
             QJsonObject {{u"id"_s, u"voice-a"_s}, {u"label"_s, u"A"_s}, {u"voiceId"_s, u"va"_s}, {u"platform"_s, 2}},
             QJsonObject {{u"id"_s, u"voice-b"_s}, {u"label"_s, u"B"_s}, {u"voiceId"_s, u"  "_s}}}}});
    // toArray() returned a copy, so the longer array has to go back into the object, and the
    // object into the fake, before the first load reads it.
    settings.insert(u"scenarios"_s, scenarios);
    appState->data().modelSettings = settings;
    const ModelSettingsData data = modelSettings();
    EXPECT_EQ(data.ttsSelectedVoice(), (TtsVoiceSelection {u"va"_s, 2}));
    // The test never sets the service's defaults itself: loading the model settings must have
    // passed the voice on.
    ChatTtsService *readAloud = ChatTtsService::instance();
    ASSERT_TRUE(readAloud);
    EXPECT_EQ(readAloud->defaultVoiceId(), u"va"_s);
    EXPECT_EQ(readAloud->defaultPlatform(), 2);

    ASSERT_TRUE(test::waitFor(container->notifier(modelSettingsProvider)->selectScenarioModel(u"voice-b"_s, u"tts"_s)));
    // With a blank voice the settings report no selection, yet the service keeps the last usable
    // voice, va, instead of being cleared.
    EXPECT_EQ(container->read(modelSettingsProvider).value()->ttsSelectedVoice(), std::nullopt);
    EXPECT_EQ(readAloud->defaultVoiceId(), u"va"_s);
}

TEST_F(SettingsStateTest, ANotificationSwitchIsSavedAloneAndRolledBackWhenRefused)
{
    EXPECT_TRUE(notifications().conversationReply);
    const std::optional<bool> saved
        = test::waitFor(container->notifier(notificationSettingsProvider)->setValue(u"conversationReply"_s, false));
    ASSERT_TRUE(saved);
    EXPECT_TRUE(*saved);
    EXPECT_FALSE(container->read(notificationSettingsProvider).value()->conversationReply);
    // The body must hold the changed key and nothing else; sending the whole settings object would
    // fail this comparison.
    EXPECT_EQ(notificationSaves(), (QList<QJsonObject> {QJsonObject {{u"conversationReply"_s, false}}}));

    appState->refuseNotificationSaves(true);
    const NotificationSettings before = *container->read(notificationSettingsProvider).value();
    // Kept unawaited so that the switched-off value can be seen before the refusal arrives and
    // restores it.
    QCoro::Task<bool> refusing = container->notifier(notificationSettingsProvider)->setValue(u"calendarEvent"_s, false);
    EXPECT_FALSE(container->read(notificationSettingsProvider).value()->calendarEvent); // shown at once
    const std::optional<bool> refused = test::waitFor(std::move(refusing));
    ASSERT_TRUE(refused);
    EXPECT_FALSE(*refused);
    EXPECT_EQ(*container->read(notificationSettingsProvider).value(), before);
    // Unlike a refused model choice, this holder shows the toast itself. The list is compared
    // whole, so the successful save before it must have shown none.
    EXPECT_EQ(toasts, QStringList {S::current().commonUpdateFailed()});
}

TEST_F(SettingsStateTest, TheMasterSwitchSendsSixKeysOffAndFiveOn)
{
    notifications();
    // The assertion covers waitFor's optional, that is, that the call finished, and not the bool
    // inside it.
    ASSERT_TRUE(test::waitFor(container->notifier(notificationSettingsProvider)->setPushNotification(false)));
    ASSERT_TRUE(test::waitFor(container->notifier(notificationSettingsProvider)->setPushNotification(true)));
    const QList<QJsonObject> saves = notificationSaves();
    ASSERT_EQ(saves.size(), 2);
    // QJsonObject::keys() comes back sorted, so the expected names are alphabetical and say
    // nothing about the order in which they were set.
    EXPECT_EQ(saves.at(0).keys(),
              (QStringList {u"calendarEvent"_s, u"conversationReply"_s, u"productUpdate"_s, u"pushNotification"_s,
                            u"recordingTranscription"_s, u"usageNotification"_s}));
    // The default of true makes a value that is not a boolean fail here instead of passing as off.
    EXPECT_FALSE(saves.at(0).value(u"productUpdate"_s).toBool(true));
    EXPECT_EQ(saves.at(1).keys(),
              (QStringList {u"calendarEvent"_s, u"conversationReply"_s, u"pushNotification"_s,
                            u"recordingTranscription"_s, u"usageNotification"_s}));
    // Switching off also turned productUpdate off, but switching on leaves it out, so it stays off
    // after the round. agentWorkMessage is in neither body and keeps its value.
    const NotificationSettings after = *container->read(notificationSettingsProvider).value();
    EXPECT_TRUE(after.pushNotification);
    EXPECT_FALSE(after.productUpdate);
    EXPECT_TRUE(after.agentWorkMessage);
    // valueFor does not answer for the master key: it gives false although the field itself is
    // true.
    EXPECT_FALSE(after.valueFor(u"pushNotification"_s));
}

TEST(SettingBoolTest, OnlyTrueOneAndTheTextTrueAreOn)
{
    // Text is matched exactly, so the upper-case TRUE and the text 1 are off. Among numbers 1 is
    // on, but 2 is off even though C++ would count it as true.
    const QList<std::pair<QJsonValue, bool>> cases {
        {QJsonValue(true), true},
        {QJsonValue(1), true},
        {QJsonValue(u"true"_s), true},
        {QJsonValue(u"TRUE"_s), false},
        {QJsonValue(u"1"_s), false},
        {QJsonValue(2), false},
        {QJsonValue(QJsonValue::Null), false},
        {QJsonValue(QJsonValue::Undefined), false},
        {QJsonValue(false), false},
    };
    for (const auto &[value, expected] : cases)
        EXPECT_EQ(settingBool(value), expected) << value.toVariant().toString().toStdString();
}

TEST(PrivateCloudCapacityTest, NullTextsAreAbsentAndThePercentIsRounded)
{
    // 12.5 rounds up to 13%. Texts are trimmed before they are judged, so the padded word null
    // counts as absent and the padded plan name loses its blanks.
    const PrivateCloudCapacity capacity = PrivateCloudCapacity::fromJson({{u"usedPercent"_s, 12.5},
                                                                          {u"usedSpace"_s, u" null "_s},
                                                                          {u"totalSpace"_s, u""_s},
                                                                          {u"planName"_s, u" Plus "_s}});
    EXPECT_EQ(capacity.usedPercentLabel(), u"13%"_s);
    EXPECT_EQ(capacity.usedSpace, std::nullopt);
    EXPECT_EQ(capacity.totalSpace, std::nullopt);
    EXPECT_EQ(capacity.planName, u"Plus"_s);
}

TEST_F(SettingsStateTest, ChoosingAPanelInvalidatesWhatItShows)
{
    struct Case {
        AccountMenuKey key;
        QStringList neighbours;
        bool modelSettingsReloaded;
    };
    // soundManagement reloads the model settings along with the voice settings, since the tts
    // scenario with the read-aloud voice is part of the former.
    const QList<Case> cases {
        {AccountMenuKey::soundManagement, {u"invalidate:voiceSettingsProvider"_s}, true},
        {AccountMenuKey::modelSettings, {}, true},
        {AccountMenuKey::cloudStorage,
         {u"invalidate:cloudStorageOverviewProvider"_s, u"invalidate:cloudStorageFilesProvider"_s},
         false},
        {AccountMenuKey::privacy, {}, false},
        {AccountMenuKey::appearance, {}, false},
        {AccountMenuKey::about, {}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(int(c.key));
        // The settings are loaded before the count is taken. The second read below therefore sends
        // a request just when the panel invalidated the provider, which makes the difference 1 or
        // 0.
        modelSettings();
        neighbours.clear();
        const int before = requestsTo(FakeAppStateService::kModelSettingsPath);
        invalidateSettingsPanel(*container, c.key);
        modelSettings();
        EXPECT_EQ(neighbours, c.neighbours);
        EXPECT_EQ(requestsTo(FakeAppStateService::kModelSettingsPath) - before, c.modelSettingsReloaded ? 1 : 0);
    }
}

TEST_F(SettingsStateTest, TheAccountMenuRefreshesItsHoldersOnlyWhileSignedIn)
{
    markRequests();
    silentRefreshAccountMenuCaches(*container);
    // The snapshot below is taken as soon as the capacity request is seen, so the other three
    // requests must have gone out by then.
    ASSERT_TRUE(
        waitUntil([this] { return pathsSinceMark().contains(FakeAppStateService::kCloudCapacityPath.toString()); }));
    const QStringList paths = pathsSinceMark();
    for (QStringView path : {FakeAppStateService::kProfilePath, FakeAppStateService::kSubscriptionStatusPath,
                             FakeAppStateService::kUsageSummaryPath})
        EXPECT_TRUE(paths.contains(path.toString())) << path.toString().toStdString();

    ASSERT_TRUE(test::waitFor(container->notifier(authStateProvider)->signOut()));
    // Requests caused by the sign-out itself are let through before the new mark, so they cannot
    // be mistaken for a menu refresh.
    settle();
    markRequests();
    silentRefreshAccountMenuCaches(*container);
    settle();
    EXPECT_TRUE(pathsSinceMark().isEmpty()) << pathsSinceMark().join(u' ').toStdString();
}

} // namespace
} // namespace nolk::test
