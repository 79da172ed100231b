/*
 * Exercises the settings providers against a fake gateway and checks what their notifiers show,
 * send and take back when a save is refused. The fixture installs a fake settings service with
 * known memory switches. Tests change values through a notifier, then compare the state it shows
 * with the request bodies the gateway recorded. Held answers keep a request open until the test
 * releases its tag, which makes the state between sending and answering visible. Most changes need
 * the provider loaded first, because a change made before that is dropped.
 */
#include "app/providers/settings/settings_providers.h"
#include "app/providers/settings/user_profile_summary_provider.h"
#include "tests/support/fake_gateway/fake_gateway.h"
#include "tests/support/fake_gateway/settings/fake_gateway_settings.h"
#include "tests/unit/app_state/app_state_holders_test_support.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

class SettingsHoldersTest : public AppStateHoldersTest {
protected:
    // The base set-up has to run first, because the install call takes the gateway and appState it
    // prepares. The seed has memory off but the chat and music kinds on, so a save that turns
    // memory on can show which kinds it carries along.
    void SetUp() override
    {
        AppStateHoldersTest::SetUp();
        FakeSettingsData data = fakeSettingsDemoData();
        data.memorySettings = {{u"useMemory"_s, false},     {u"chatMemory"_s, true},      {u"knowledgeMemory"_s, false},
                               {u"meetingMemory"_s, false}, {u"scheduleMemory"_s, false}, {u"musicMemory"_s, true}};
        settings = FakeSettingsService::install(gateway, data, appState);
    }

    MemorySettingsNotifier *memory() { return container->notifier(memorySettingsProvider); }
    // Loads the provider before reading it, so tests also call this with the result ignored, just
    // to have the switches in place before a change. It dereferences the value and therefore suits
    // only loads that succeed.
    MemorySettings memoryShown() { return *loaded(memorySettingsProvider).value(); }
    QList<QJsonObject> memorySaves() const { return postBodies(FakeSettingsService::kMemorySettingsPath); }
    QString memoryPath() const { return FakeSettingsService::kMemorySettingsPath.toString(); }

    std::shared_ptr<FakeSettingsService> settings;
};

TEST(MemorySettingsTest, SwitchesReadTrueOneAndTheTextTrueOnly)
{
    // The number 1, the text "true" and a real true read as on. The text "1" and the number 2 read
    // as off, and so does musicMemory, which is missing here.
    const MemorySettings read = MemorySettings::fromJson({{u"useMemory"_s, 1},
                                                          {u"chatMemory"_s, u"1"_s},
                                                          {u"knowledgeMemory"_s, u"true"_s},
                                                          {u"meetingMemory"_s, true},
                                                          {u"scheduleMemory"_s, 2}});
    EXPECT_TRUE(read.useMemory);
    EXPECT_FALSE(read.chatMemory);
    EXPECT_TRUE(read.knowledgeMemory);
    EXPECT_TRUE(read.meetingMemory);
    EXPECT_FALSE(read.scheduleMemory);
    EXPECT_FALSE(read.musicMemory);
    // A name that is no known switch reads as off, and patching it gives back an equal value, so a
    // mistyped key changes nothing.
    EXPECT_FALSE(read.valueFor(u"otherMemory"_s));
    EXPECT_EQ(read.patch(u"otherMemory"_s, true), read);
    EXPECT_TRUE(read.patch(u"musicMemory"_s, true).musicMemory);
}

TEST_F(SettingsHoldersTest, TurningMemoryOnSendsTheKindsThatStayOnAndOffSendsItAlone)
{
    // Without this load the notifier would answer false and send nothing, as the test for early
    // changes shows.
    memoryShown();
    const std::optional<bool> on = test::waitFor(memory()->setValue(u"useMemory"_s, true));
    ASSERT_TRUE(on);
    EXPECT_TRUE(*on);
    const std::optional<bool> off = test::waitFor(memory()->setValue(u"useMemory"_s, false));
    ASSERT_TRUE(off);
    EXPECT_TRUE(*off);
    const QList<QJsonObject> saves = memorySaves();
    ASSERT_EQ(saves.size(), 2);
    // Turning memory on sends the kinds that are on, here chat and music from the seed, and leaves
    // out the three that are off. Turning it off sends the one key, without the kinds.
    EXPECT_EQ(saves.at(0), (QJsonObject {{u"useMemory"_s, true}, {u"chatMemory"_s, true}, {u"musicMemory"_s, true}}));
    EXPECT_EQ(saves.at(1), (QJsonObject {{u"useMemory"_s, false}}));
    EXPECT_FALSE(memoryShown().useMemory);
}

TEST_F(SettingsHoldersTest, EnablingAKindTurnsMemoryOnAtOnceAndBothBackWhenRefused)
{
    memoryShown();
    // The refusal waits under the tag "kind" until it is released, which gives the test time to
    // look at the state while the save is still open.
    settings->queueHeld("POST", memoryPath(), u"kind"_s,
                        FakeResponse::envelope(QJsonValue::Null, u"500"_s, u"not saved"_s));
    const auto result = startTask(memory()->enableKind(u"meetingMemory"_s));
    // Both switches are checked before the request is known to have arrived, so the change must
    // show without waiting for the server.
    EXPECT_TRUE(memoryShown().useMemory);
    EXPECT_TRUE(memoryShown().meetingMemory);
    ASSERT_TRUE(waitUntil([&] { return gateway.heldCount(u"kind"_s) == 1; }));
    // Enabling one kind sends memory and that kind alone. Chat is on as well, but unlike in the
    // setValue save it is not repeated here.
    EXPECT_EQ(memorySaves().last(), (QJsonObject {{u"useMemory"_s, true}, {u"meetingMemory"_s, true}}));
    gateway.release(u"kind"_s);
    ASSERT_TRUE(waitUntil([&] { return result->has_value(); }));
    EXPECT_FALSE(**result);
    // The rollback undoes both switches this call had changed, while chat keeps the value it had
    // from the seed.
    EXPECT_FALSE(memoryShown().useMemory);
    EXPECT_FALSE(memoryShown().meetingMemory);
    EXPECT_TRUE(memoryShown().chatMemory);
}

// Two saves overlap: the first is refused after the second was accepted. The rollback may touch
// only the switch its own save changed. Going back to a full copy taken before the first save
// would turn music on again, although the server has stored it as off.
TEST_F(SettingsHoldersTest, ARefusedSwitchDoesNotUndoALaterOneTheServerAccepted)
{
    memoryShown();
    settings->queueHeld("POST", memoryPath(), u"first"_s,
                        FakeResponse::envelope(QJsonValue::Null, u"500"_s, u"not saved"_s));
    const auto first = startTask(memory()->setValue(u"knowledgeMemory"_s, true));
    ASSERT_TRUE(waitUntil([&] { return gateway.heldCount(u"first"_s) == 1; }));
    // This save has no held answer, so it finishes while the first is still open. If saves waited
    // for each other, it could not finish before the release below.
    const std::optional<bool> second = test::waitFor(memory()->setValue(u"musicMemory"_s, false));
    ASSERT_TRUE(second);
    EXPECT_TRUE(*second);
    gateway.release(u"first"_s);
    ASSERT_TRUE(waitUntil([&] { return first->has_value(); }));
    EXPECT_FALSE(**first);
    const MemorySettings shown = memoryShown();
    EXPECT_FALSE(shown.knowledgeMemory) << "the refused switch rolls back";
    EXPECT_FALSE(shown.musicMemory) << "the accepted one stays";
    EXPECT_TRUE(shown.chatMemory);
}

TEST_F(SettingsHoldersTest, AChangeBeforeTheSwitchesLoadedSendsNothing)
{
    // Holding the load keeps the switches unknown while both changes are tried. Each must end with
    // false by itself, since a change that waited for the load would wait for a release that comes
    // later.
    settings->queueHeld("GET", memoryPath(), u"load"_s, FakeResponse::envelope(QJsonObject()));
    const std::optional<bool> early = test::waitFor(memory()->setValue(u"chatMemory"_s, false));
    ASSERT_TRUE(early);
    EXPECT_FALSE(*early);
    const std::optional<bool> kind = test::waitFor(memory()->enableKind(u"chatMemory"_s));
    ASSERT_TRUE(kind);
    EXPECT_FALSE(*kind);
    EXPECT_TRUE(memorySaves().isEmpty());
    // Lets the load finish, so the test does not end with a request still held.
    gateway.release(u"load"_s);
    memoryShown();
}

TEST_F(SettingsHoldersTest, TheNicknameReachesTheShellsSummaryButTheGenderDoesNot)
{
    // The profile is replaced behind the provider's back, so it has to be invalidated to read the
    // new data. The blanks around the name show that loading trims it.
    appState->data().profile = {{u"nickname"_s, u" Demo User "_s}, {u"gender"_s, u"male"_s}};
    container->invalidate(profileSettingsProvider);
    const ProfileSettings before = *loaded(profileSettingsProvider).value();
    EXPECT_EQ(before.nickname, u"Demo User"_s);
    // The summary has to be loaded before the changes, because the checks below read its current
    // value without loading it again.
    loaded(userProfileSummaryProvider);
    const QString summaryBefore = container->read(userProfileSummaryProvider).value()->nickname;

    ProfileSettingsNotifier *profile = container->notifier(profileSettingsProvider);
    ASSERT_TRUE(test::waitFor(profile->setValue(u"gender"_s, u"female"_s)).value_or(false));
    EXPECT_EQ(loaded(profileSettingsProvider).value()->gender, u"female"_s);
    EXPECT_EQ(container->read(userProfileSummaryProvider).value()->nickname, summaryBefore);

    ASSERT_TRUE(test::waitFor(profile->setValue(u"nickname"_s, u"Lin"_s)).value_or(false));
    EXPECT_EQ(loaded(profileSettingsProvider).value()->nickname, u"Lin"_s);
    // The summary is read directly after the save has finished, so the new nickname must have been
    // handed over by then.
    EXPECT_EQ(container->read(userProfileSummaryProvider).value()->nickname, u"Lin"_s);

    // After a refused save both places must still show "Lin", the last name the server accepted.
    settings->queueRefusal("POST", FakeSettingsService::kProfilePath.toString());
    const std::optional<bool> refused = test::waitFor(profile->setValue(u"nickname"_s, u"Refused"_s));
    ASSERT_TRUE(refused);
    EXPECT_FALSE(*refused);
    EXPECT_EQ(loaded(profileSettingsProvider).value()->nickname, u"Lin"_s);
    EXPECT_EQ(container->read(userProfileSummaryProvider).value()->nickname, u"Lin"_s);
}

TEST_F(SettingsHoldersTest, TheAccountIdentityFailsOnlyWhenBothOfItsRequestsFail)
{
    // An email of nullopt stands for a load error, while an empty one stands for a load that
    // succeeded without the account's part.
    struct Row {
        const char *name;
        bool accountFails;
        bool subscriptionFails;
        std::optional<QString> email;
    };
    const QList<Row> rows {
        {"both answer", false, false, u"demo@nolk.test"_s},
        {"only the subscription answers", true, false, QString()},
        {"only the account answers", false, true, u"demo@nolk.test"_s},
        {"neither answers", true, true, std::nullopt},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // A refusal is queued just for the rows that need it, while the failing flag is set in
        // every row, to false as well, so that no row inherits it from the one before.
        if (row.accountFails)
            settings->queueRefusal("GET", FakeSettingsService::kAccountSubscriptionPath.toString());
        appState->setFailing(FakeAppStateService::kSubscriptionStatusPath.toString(), row.subscriptionFails);
        container->invalidate(accountSettingsProvider);
        const AsyncValue<AccountSettings> state = loaded(accountSettingsProvider);
        ASSERT_EQ(state.hasError(), !row.email.has_value());
        if (row.email) {
            EXPECT_EQ(state.value()->email, *row.email);
            // The mobile number comes with the account answer, so it is empty exactly when that
            // request was refused, even though the load as a whole succeeds.
            EXPECT_EQ(state.value()->userMobile.isEmpty(), row.accountFails);
        }
    }
}

TEST_F(SettingsHoldersTest, AutoSaveAndTheNoteServiceConnectionMarkThatTheyWereRead)
{
    // The two providers treat a refusal differently: the connection still loads with a value,
    // while auto-save ends in an error. Auto-save was already loaded here, so it must be
    // invalidated before its refusal can take effect.
    EXPECT_TRUE(loaded(automationSettingsProvider).value().has_value());
    settings->queueRefusal("GET", FakeSettingsService::kThirdPartyConnectionsPath.toString());
    EXPECT_TRUE(loaded(notionConnectionProvider).value().has_value()) << "the connections never fail";
    settings->queueRefusal("GET", FakeSettingsService::kAutoSavePath.toString());
    container->invalidate(automationSettingsProvider);
    EXPECT_TRUE(loaded(automationSettingsProvider).hasError());
}

} // namespace
} // namespace nolk::test
