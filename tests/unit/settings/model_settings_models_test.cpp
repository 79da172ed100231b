/*
 * Checks how model options and scenarios are read from JSON, merged, queried and written back. An
 * option is read by its own field rules; a scenario reads its three option lists by the same
 * rules, joins them into one and works out the label to show. The later tests take the preview
 * voice from such a scenario, send it through JSON and back, and copy it with another selection.
 * No state is shared: each test builds its own JSON, largely through the modelOption helper.
 */
#include "app/models/model_settings_models.h"

#include <QtCore/QJsonArray>
#include <QtCore/QSet>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

// Builds one option as JSON. The id and the label are written last and replace equal keys in more.
// The label key is written even when empty, so QString() stands for an option without a usable
// label.
QJsonObject modelOption(const QString &id, const QString &label, QJsonObject more = {})
{
    more.insert(u"id"_s, id);
    more.insert(u"label"_s, label);
    return more;
}

// Keeps the order of the options, so comparing the ids also checks where a merge has placed them.
QStringList idsOf(const QList<ModelOptionItem> &options)
{
    QStringList ids;
    for (const ModelOptionItem &option : options)
        ids.append(option.id);
    return ids;
}

TEST(ModelSettingsModelsTest, AnOptionReadsItsFieldsByTheirRules)
{
    // Only the JSON value false locks an option; 0 and the text "false" leave it open. The
    // description steps in, trimmed, when the subtitle is missing or null. A subtitle of 5 counts
    // as present but unreadable, so the result is empty. A platform is cut to a whole number, 2.7
    // to 2, or parsed from trimmed text.
    const struct {
        const char *name;
        QJsonObject json;
        bool unlocked;
        QString subtitle;
        std::optional<int> platform;
    } rows[] = {
        {"unlocked missing", {}, true, {}, std::nullopt},
        {"unlocked 0", {{u"unlocked"_s, 0}}, true, {}, std::nullopt},
        {"unlocked text false", {{u"unlocked"_s, u"false"_s}}, true, {}, std::nullopt},
        {"unlocked false", {{u"unlocked"_s, false}}, false, {}, std::nullopt},
        {"subtitle else description", {{u"description"_s, u" d "_s}}, true, u"d"_s, std::nullopt},
        {"null subtitle", {{u"subtitle"_s, QJsonValue::Null}, {u"description"_s, u"d"_s}}, true, u"d"_s, std::nullopt},
        {"subtitle wins", {{u"subtitle"_s, u"s"_s}, {u"description"_s, u"d"_s}}, true, u"s"_s, std::nullopt},
        {"a subtitle of another type hides the description",
         {{u"subtitle"_s, 5}, {u"description"_s, u"d"_s}},
         true,
         {},
         std::nullopt},
        {"platform truncated", {{u"platform"_s, 2.7}}, true, {}, 2},
        {"platform as text", {{u"platform"_s, u" 3 "_s}}, true, {}, 3},
        {"platform not a number", {{u"platform"_s, u"x"_s}}, true, {}, std::nullopt},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        const ModelOptionItem option = ModelOptionItem::fromJson(row.json);
        EXPECT_EQ(option.unlocked, row.unlocked);
        EXPECT_EQ(option.subtitle, row.subtitle);
        EXPECT_EQ(option.platform, row.platform);
    }
    // These marks are off by default, the opposite of unlocked, so 1 and "true" do not switch them
    // on. A voice id made of blanks is read as missing.
    const ModelOptionItem marks
        = ModelOptionItem::fromJson({{u"defaultOption"_s, 1}, {u"selected"_s, u"true"_s}, {u"voiceId"_s, u"  "_s}});
    EXPECT_FALSE(marks.defaultOption) << "only the JSON value true";
    EXPECT_FALSE(marks.selected);
    EXPECT_EQ(marks.voiceId, std::nullopt);
}

TEST(ModelSettingsModelsTest, TheOptionListsMergeIntoFirstOccurrencesInOrder)
{
    // The lists are joined in the order options, frequentModels, otherModels: the first gives a
    // and b, the second adds c, the third adds d. The 7 and the entries without an id drop out.
    const QJsonObject scenario {
        {u"key"_s, u"chat"_s},
        {u"options"_s,
         QJsonArray {modelOption(u"a"_s, QString()), modelOption(u"b"_s, u"B"_s, {{u"subtitle"_s, u"b sub"_s}}), 7,
                     modelOption(QString(), u"no id"_s)}},
        {u"frequentModels"_s,
         QJsonArray {
             modelOption(u"a"_s, u"A"_s, {{u"selected"_s, true}, {u"minPlan"_s, u"PRO"_s}}),
             modelOption(u"b"_s, u"B2"_s, {{u"selected"_s, true}, {u"minPlan"_s, u"MAX"_s}, {u"voiceId"_s, u"v"_s}}),
             modelOption(QString(), u"dropped"_s), modelOption(u"c"_s, u"C"_s)}},
        {u"otherModels"_s, QJsonArray {modelOption(u"d"_s, u"D"_s), modelOption(u"c"_s, u"C again"_s)}},
    };
    const ModelScenarioItem item = ModelScenarioItem::fromJson(scenario);
    EXPECT_EQ(idsOf(item.options), (QStringList {u"a"_s, u"b"_s, u"c"_s, u"d"_s}));
    // The frequent models also stay available as a list of their own, with the same entries
    // dropped.
    EXPECT_EQ(idsOf(item.frequentModels), (QStringList {u"a"_s, u"b"_s, u"c"_s})) << "no empty id";
    // The first listing lacked a label: the second fills it and its marks.
    EXPECT_EQ(item.options.at(0).label, u"A"_s);
    EXPECT_TRUE(item.options.at(0).selected);
    EXPECT_EQ(item.options.at(0).minPlan, u"PRO"_s);
    // The first listing was whole: the second is ignored entirely.
    EXPECT_EQ(item.options.at(1).label, u"B"_s);
    EXPECT_FALSE(item.options.at(1).selected);
    EXPECT_EQ(item.options.at(1).minPlan, QString());
    EXPECT_EQ(item.options.at(1).voiceId, std::nullopt);
    // c is listed twice with a label, in frequentModels and then in otherModels, and the earlier
    // one wins.
    EXPECT_EQ(item.options.at(2).label, u"C"_s);
}

TEST(ModelSettingsModelsTest, TheSelectedLabelFallsBackToTheSelectedThenTheDefaultOption)
{
    // b is there without a label and c is the default, so a lookup that finds b still has to go on
    // to c.
    const QJsonArray options {modelOption(u"a"_s, u"A"_s), modelOption(u"b"_s, QString()),
                              modelOption(u"c"_s, u"C"_s, {{u"defaultOption"_s, true}})};
    // The server's label comes first, trimmed, then the label of the option with the selected id,
    // then that of the default option. An option that is found but has an empty label is passed
    // over like one that does not exist.
    const struct {
        const char *name;
        QJsonObject extra;
        QString expected;
    } rows[] = {
        {"the server's", {{u"selectedLabel"_s, u" Mine "_s}, {u"selectedModelId"_s, u"a"_s}}, u"Mine"_s},
        {"the selected option's", {{u"selectedModelId"_s, u"a"_s}}, u"A"_s},
        {"an empty selected label, then the default", {{u"selectedModelId"_s, u"b"_s}}, u"C"_s},
        {"no such option: the default's", {{u"selectedModelId"_s, u"zz"_s}}, u"C"_s},
        {"nothing selected: the default's", {}, u"C"_s},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        QJsonObject json = row.extra;
        json.insert(u"options"_s, options);
        EXPECT_EQ(ModelScenarioItem::fromJson(json).selectedLabel, row.expected);
    }
    // Without a default option the label stays empty; the first option is not taken as a last
    // resort.
    QJsonObject withoutDefault {{u"selectedModelId"_s, u"zz"_s},
                                {u"options"_s, QJsonArray {modelOption(u"a"_s, u"A"_s)}}};
    EXPECT_EQ(ModelScenarioItem::fromJson(withoutDefault).selectedLabel, QString());
}

TEST(ModelSettingsModelsTest, TheReadAloudPreviewVoiceIsThePickedFrequentModelsWithItsPlatformLookedUp)
{
    // The key defaults to tts because the preview voice exists only for that scenario; the last
    // row passes chat to show the difference.
    const auto tts = [](QJsonArray frequent, QJsonArray options, const QString &key = u"tts"_s) {
        return ModelScenarioItem::fromJson({{u"key"_s, key}, {u"frequentModels"_s, frequent}, {u"options"_s, options}});
    };
    // Has no platform and has blanks around its voice id, so the id must be trimmed before it can
    // match v-warm in the options.
    const QJsonObject warm = modelOption(u"warm"_s, u"Warm"_s, {{u"voiceId"_s, u" v-warm "_s}});
    const QJsonObject bright = modelOption(u"bright"_s, u"Bright"_s,
                                           {{u"voiceId"_s, u"v-bright"_s}, {u"platform"_s, 4}, {u"selected"_s, true}});
    // The selected frequent model is taken, else the first. In the second row warm lacks a
    // platform, so the options are searched by voice id, not by option id: x has the voice but no
    // platform and is skipped, y gives 2. If none is found the platform is 0. A model without a
    // voice still gives its label, while options alone give neither.
    const struct {
        const char *name;
        ModelScenarioItem scenario;
        std::optional<TtsVoiceSelection> voice;
        QString label;
    } rows[] = {
        {"the selected one", tts({warm, bright}, {}), TtsVoiceSelection {u"v-bright"_s, 4}, u"Bright"_s},
        {"none selected: the first, platform from the options",
         tts({warm},
             {modelOption(u"x"_s, u"X"_s, {{u"voiceId"_s, u"v-warm"_s}}),
              modelOption(u"y"_s, u"Y"_s, {{u"voiceId"_s, u"v-warm"_s}, {u"platform"_s, 2}})}),
         TtsVoiceSelection {u"v-warm"_s, 2}, u"Warm"_s},
        {"no platform anywhere", tts({warm}, {}), TtsVoiceSelection {u"v-warm"_s, 0}, u"Warm"_s},
        {"no voice", tts({modelOption(u"plain"_s, u"Plain"_s)}, {}), std::nullopt, u"Plain"_s},
        {"no frequent models", tts({}, {warm}), std::nullopt, QString()},
        {"not read-aloud", tts({bright}, {}, u"chat"_s), std::nullopt, QString()},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.scenario.ttsPreviewVoice(), row.voice);
        EXPECT_EQ(row.scenario.ttsPreviewLabel(), row.label);
    }
    // The platform is part of the identity of a voice, for the comparison as well as for the set.
    // Of the three entries below two are equal, so the set keeps two, which needs a hash that
    // agrees with the comparison.
    EXPECT_NE((TtsVoiceSelection {u"v"_s, 0}), (TtsVoiceSelection {u"v"_s, 2}));
    EXPECT_EQ((QSet<TtsVoiceSelection> {{u"v"_s, 0}, {u"v"_s, 0}, {u"v"_s, 2}}).size(), 2);
}

TEST(ModelSettingsModelsTest, ScenariosReadBackAsThemselves)
{
    // The label of a is empty in options and is filled in from frequentModels. The round trip
    // therefore writes out a merged scenario, and reading it again must change nothing.
    const ModelScenarioItem item = ModelScenarioItem::fromJson(
        {{u"key"_s, u"minutes"_s},
         {u"label"_s, u"Minutes"_s},
         {u"categoryLabel"_s, u"Smart"_s},
         {u"selectedModelId"_s, u"a"_s},
         {u"options"_s, QJsonArray {modelOption(u"a"_s, QString()), modelOption(u"b"_s, u"B"_s)}},
         {u"frequentModels"_s, QJsonArray {modelOption(u"a"_s, u"A"_s, {{u"platform"_s, 1}})}}});
    EXPECT_EQ(ModelScenarioItem::fromJson(item.toJson()), item);
    const ModelScenarioItem chosen = item.copyWithSelection(u"b"_s, u"B"_s);
    EXPECT_EQ(chosen.selectedModelId, u"b"_s);
    EXPECT_EQ(chosen.selectedLabel, u"B"_s);
    // The marks in the copy follow the new id: a was selected by its id before and must now be
    // unmarked in both lists, while b is marked.
    EXPECT_FALSE(chosen.options.at(0).selected);
    EXPECT_TRUE(chosen.options.at(1).selected);
    EXPECT_FALSE(chosen.frequentModels.at(0).selected);
}

} // namespace
} // namespace nolk::test
