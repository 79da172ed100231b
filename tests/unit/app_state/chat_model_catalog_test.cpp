/*
 * Checks how model settings become the chat model catalogue, and how the provider serves it. The
 * plain tests build a ModelSettingsData by hand, convert it with fromModelSettingsData and compare
 * ids, the model to use and labels. The fixture tests load chatModelCatalogProvider through a
 * container backed by a fake service, so a changed or failing settings path shows up in the
 * catalogue. The steps inside a fixture test run in order, since later ones rely on the choice and
 * the failure switch set by earlier ones.
 */
#include "app/generated/l10n/l10n.h"
#include "app/providers/app_providers.h"
#include "app/providers/chat/chat_model_catalog_provider.h"
#include "app/providers/settings/settings_providers.h"
#include "tests/unit/app_state/app_state_holders_test_support.h"

#include <QtCore/QJsonArray>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

// The plan text is passed on untouched, so a test can feed the conversion odd case, padding or an
// empty plan.
ModelOptionItem catalogTestOption(const QString &id, const QString &label, const QString &minPlan,
                                  bool selected = false)
{
    ModelOptionItem option;
    option.id = id;
    option.label = label;
    option.minPlan = minPlan;
    option.selected = selected;
    return option;
}

// Puts the options, in the order given, under a single scenario keyed "chat", which is the one the
// catalogue is built from.
ModelSettingsData catalogTestSettings(QList<ModelOptionItem> options, const QString &selectedId,
                                      const QString &homeSummary)
{
    ModelScenarioItem chat;
    chat.key = u"chat"_s;
    chat.selectedModelId = selectedId;
    chat.options = std::move(options);
    ModelSettingsData settings;
    settings.homeSummary = homeSummary;
    settings.scenarios = {chat};
    return settings;
}

// Keeps the catalogue's own order, so one comparison checks both which models are there and how
// they are sorted.
QStringList catalogTestIds(const ChatModelCatalog &catalog)
{
    QStringList ids;
    for (const ChatModelOption &option : catalog.modelList)
        ids.append(option.model);
    return ids;
}

TEST(ChatModelCatalogTest, OptionsAreOrderedByPlanRankKeepingTheServersOrderWithinARank)
{
    // An empty plan ranks with FREE, so free-a and free-b come first in the order they were given.
    // " Plus " still ranks between free and pro, so case and padding don't count. The option with
    // an empty id is dropped: seven go in and six come out.
    const ChatModelCatalog catalog = ChatModelCatalog::fromModelSettingsData(catalogTestSettings(
        {catalogTestOption(u"max"_s, u"Max"_s, u"MAX"_s), catalogTestOption(u"free-a"_s, u"A"_s, u""_s),
         catalogTestOption(u"pro"_s, u"Pro"_s, u"pro"_s), catalogTestOption(u"ent"_s, u"Ent"_s, u"ENTERPRISE"_s),
         catalogTestOption(u"plus"_s, u"Plus"_s, u" Plus "_s), catalogTestOption(u"free-b"_s, u"B"_s, u"FREE"_s),
         catalogTestOption(u""_s, u"Nameless"_s, u"FREE"_s)},
        u"pro"_s, QString()));
    EXPECT_EQ(catalogTestIds(catalog),
              (QStringList {u"free-a"_s, u"free-b"_s, u"plus"_s, u"pro"_s, u"max"_s, u"ent"_s}));
    // The settings option has no short label of its own, so for free-a both labels are "A".
    EXPECT_EQ(catalog.modelList.first().shortLabel, catalog.modelList.first().label);
}

TEST(ChatModelCatalogTest, TheModelToUseRule)
{
    // In sorted order: free "lite" (label "Lite"), plus "plus" (label "Plus"), pro "pro".
    struct Case {
        const char *name;
        QString selectedId;
        QString flagged; // the option flagged selected, if any
        QString homeSummary;
        QString expected;
    };
    // The rows go down the order of precedence. In the first row all three sources disagree
    // (choice pro, flag plus, summary Lite) and the choice wins once trimmed. In the second the
    // choice is only blanks, which counts as no choice, so the flag decides. An unknown summary
    // yields an empty id, not the first model.
    const QList<Case> cases {
        {"the scenario's choice wins", u" pro "_s, u"plus"_s, u"Lite"_s, u"pro"_s},
        {"else the first flagged option", u"  "_s, u"plus"_s, u"Lite"_s, u"plus"_s},
        {"else the option the home summary names by label", u""_s, u""_s, u" Plus "_s, u"plus"_s},
        {"or by id", u""_s, u""_s, u"pro"_s, u"pro"_s},
        {"no match: none", u""_s, u""_s, u"Unknown"_s, u""_s},
        {"nothing to go by: none", u""_s, u""_s, u""_s, u""_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The options go in as pro, plus, lite, the reverse of their plan order. An empty flagged
        // value equals none of these ids, so those rows have no flagged option.
        const ChatModelCatalog catalog = ChatModelCatalog::fromModelSettingsData(
            catalogTestSettings({catalogTestOption(u"pro"_s, u"Pro"_s, u"PRO"_s, c.flagged == u"pro"_s),
                                 catalogTestOption(u"plus"_s, u"Plus"_s, u"PLUS"_s, c.flagged == u"plus"_s),
                                 catalogTestOption(u"lite"_s, u"Lite"_s, u"FREE"_s, c.flagged == u"lite"_s)},
                                c.selectedId, c.homeSummary));
        EXPECT_EQ(catalog.modelToUse, c.expected);
    }
}

TEST(ChatModelCatalogTest, WithoutAChatScenarioTheCatalogueIsEmpty)
{
    // The home summary alone names a model, but with no scenario there are no options to match it
    // against.
    ModelSettingsData settings;
    settings.homeSummary = u"Lite"_s;
    EXPECT_EQ(ChatModelCatalog::fromModelSettingsData(settings), ChatModelCatalog {});
}

TEST(ChatModelCatalogTest, LabelsFallBackToTheModelIdAndAnUnlockChangeIsNews)
{
    // Only the id is filled in, so both labels have nothing else to show.
    const ChatModelOption bare {u"m-1"_s, QString(), QString(), QString(), QString(), false};
    EXPECT_EQ(bare.displayLabel(), u"m-1"_s);
    EXPECT_EQ(bare.headerLabel(), u"m-1"_s);
    const ChatModelCatalog before {u"m-1"_s, {bare}};
    ChatModelCatalog after = before;
    EXPECT_TRUE(chatModelCatalogEquals(before, after));
    // Nothing but the unlock flag changes, so the comparison has to look inside the options and
    // not just at their ids.
    after.modelList[0].unlocked = true;
    EXPECT_FALSE(chatModelCatalogEquals(before, after));
    EXPECT_FALSE(chatModelCatalogEquals(std::nullopt, after));
    EXPECT_EQ(after.toJson().value(u"modelList"_s).toArray().first().toObject().value(u"unlocked"_s), QJsonValue(true));
}

// Adds nothing to the base fixture; it only gives the provider tests a suite name of their own.
class ChatModelCatalogStateTest : public AppStateHoldersTest { };

TEST_F(ChatModelCatalogStateTest, TheCatalogueFollowsTheModelSettings)
{
    const AsyncValue<ChatModelCatalog> first = loaded(chatModelCatalogProvider);
    ASSERT_TRUE(first.value());
    EXPECT_EQ(first.value()->modelToUse, u"nolk-lite"_s);
    EXPECT_EQ(catalogTestIds(*first.value()),
              (QStringList {u"nolk-lite"_s, u"nolk-plus"_s, u"nolk-pro"_s, u"nolk-max"_s}));
    // Loading the catalogue costs exactly one settings request.
    EXPECT_EQ(requestsTo(FakeAppStateService::kModelSettingsPath), 1);

    // A quiet refresh with the same settings tells no one.
    const std::shared_ptr<int> changes = countChanges(chatModelCatalogProvider);
    // Counting begins after the first load, and settle() lets pending notifications arrive before
    // the count is read, so zero means that none was sent.
    ASSERT_TRUE(test::waitFor(container->notifier(chatModelCatalogProvider)->refreshSilently()));
    settle();
    EXPECT_EQ(*changes, 0);

    // A choice in the settings window reaches the catalogue.
    ASSERT_TRUE(
        test::waitFor(container->notifier(modelSettingsProvider)->selectScenarioModel(u"nolk-plus"_s, u"chat"_s)));
    EXPECT_EQ(loaded(chatModelCatalogProvider).value()->modelToUse, u"nolk-plus"_s);

    // A failed refresh keeps the catalogue.
    appState->setFailing(FakeAppStateService::kModelSettingsPath.toString(), true);
    ASSERT_TRUE(test::waitFor(container->notifier(chatModelCatalogProvider)->refreshSilently()));
    EXPECT_EQ(loaded(chatModelCatalogProvider).value()->modelToUse, u"nolk-plus"_s);
}

TEST_F(ChatModelCatalogStateTest, AFailedSettingsLoadFailsTheCatalogueWithItsText)
{
    // The path fails before anything has loaded, so there is no earlier catalogue to keep and the
    // error has to show.
    appState->setFailing(FakeAppStateService::kModelSettingsPath.toString(), true);
    const AsyncValue<ChatModelCatalog> failed = loaded(chatModelCatalogProvider);
    ASSERT_TRUE(failed.hasError());
    EXPECT_EQ(failed.error()->message, S::current().settingsModelSettingsLoadFailed());
}

// The co_return makes this a coroutine, so its address can be given to the provider as a loader
// that finishes with no catalogue.
QCoro::Task<std::optional<ChatModelCatalog>> catalogTestNoCatalogue()
{
    co_return std::nullopt;
}

TEST_F(ChatModelCatalogStateTest, ALoaderAtTheRootReplacesTheSettingsAndNoneIsAnError)
{
    // Replaces the fixture's container, because overrides are given when a container is built. The
    // auth service is passed in again so that the new container still uses the fixture's one.
    container = std::make_unique<ProviderContainer>(std::vector<Override> {
        authServiceProvider.overrideWithValue(auth),
        chatModelCatalogLoaderProvider.overrideWithValue(&catalogTestNoCatalogue),
    });
    // The count is compared with its earlier value and not with zero, so requests made before this
    // point don't matter.
    const int before = requestsTo(FakeAppStateService::kModelSettingsPath);
    const AsyncValue<ChatModelCatalog> failed = loaded(chatModelCatalogProvider);
    ASSERT_TRUE(failed.hasError());
    EXPECT_EQ(failed.error()->message, u"model catalog unavailable"_s);
    EXPECT_EQ(requestsTo(FakeAppStateService::kModelSettingsPath), before);
}

} // namespace
} // namespace nolk::test
