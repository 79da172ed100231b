/*
 * Checks how the transcription settings are read from JSON and then exchanged with the fake
 * gateway. The first tests work on the models alone: the language preference, the catalogue of
 * hotword categories and the grouped personal terms, each from small JSON tables. The catalogue
 * and the terms also carry logic that callers use before sending, such as merging category ids or
 * normalising terms. The fixture tests at the end use the client, feed values from one answer into
 * the next request and count requests to show what is turned away locally.
 */
#include "app/services/personal_terms/transcription_settings_models.h"
#include "app/services/personal_terms/transcription_settings_repository.h"
#include "tests/support/coro_wait.h"
#include "tests/support/fake_gateway/settings/fake_gateway_personal_terms.h"
#include "tests/support/network/network_test_fixture.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

// Text that is not a JSON object gives an empty object, so a typo in a table row would read as
// missing fields.
QJsonObject objectOf(const char *text)
{
    return QJsonDocument::fromJson(QByteArray(text)).object();
}

// Reduces the groups to their keys in order, which is all that the ordering tests compare.
QStringList keysOf(const QList<PersonalTermsGroup> &groups)
{
    QStringList keys;
    for (const PersonalTermsGroup &group : groups)
        keys.append(group.first);
    return keys;
}

// Keeps the order of the list, so it can check sorting; with selectedOnly it checks the selection.
QList<qint64> idsOf(const QList<AsrHotwordCategory> &categories, bool selectedOnly = false)
{
    QList<qint64> ids;
    for (const AsrHotwordCategory &category : categories) {
        if (!selectedOnly || category.selected)
            ids.append(category.id);
    }
    return ids;
}

// An empty or missing language means following the system, even if followSystem says false. With a
// language set, only a real JSON true counts, so the text "true" leaves en-US selected. Unknown
// codes such as xx-YY are kept as they are.
TEST(TranscribeLanguagePreferenceTest, ReadsTheLanguageAndWhetherItFollowsTheSystem)
{
    const struct {
        const char *json;
        QString language;
        QString resolved;
        bool follow;
        QString selected;
    } cases[] = {
        {R"({"transcribeLanguage":"ja-JP","followSystem":true,"resolvedLanguage":"ja-JP"})", u"ja-JP"_s, u"ja-JP"_s,
         true, u"system"_s},
        {R"({"transcribeLanguage":" en-US ","followSystem":"true"})", u"en-US"_s, QString(), false, u"en-US"_s},
        {R"({"transcribeLanguage":"","followSystem":false})", u"system"_s, QString(), true, u"system"_s},
        {R"({})", u"system"_s, QString(), true, u"system"_s},
        {R"({"transcribeLanguage":"xx-YY","resolvedLanguage":7})", u"xx-YY"_s, u"7"_s, false, u"xx-YY"_s},
    };
    for (const auto &c : cases) {
        const TranscribeLanguagePreference read = TranscribeLanguagePreference::fromJson(objectOf(c.json));
        EXPECT_EQ(read.transcribeLanguage, c.language) << c.json;
        EXPECT_EQ(read.resolvedLanguage, c.resolved) << c.json;
        EXPECT_EQ(read.followSystem, c.follow) << c.json;
        // While the system is followed the selected id is "system", not the stored language: the
        // first row keeps ja-JP and still selects "system".
        EXPECT_EQ(read.selectedId(), c.selected) << c.json;
    }
}

// A category is selected when "related" is zero, as a number or as text. One, null and a missing
// field all mean not selected, so the absent value must not be read as zero. Without a numeric id,
// a type and a name that is not blank, the element is dropped.
TEST(AsrHotwordCatalogTest, ReadsTheCategoryOfEachElement)
{
    const struct {
        const char *json;
        bool read;
        bool selected;
    } cases[] = {
        {R"({"id":1,"type":"industry","name":"A","related":0})", true, true},
        {R"({"id":"1","type":"industry","name":"A","related":"0"})", true, true},
        {R"({"id":1,"type":"industry","name":"A","related":0.0})", true, true},
        {R"({"id":1,"type":"industry","name":"A","related":1})", true, false},
        {R"({"id":1,"type":"industry","name":"A","related":"1"})", true, false},
        {R"({"id":1,"type":"industry","name":"A"})", true, false},
        {R"({"id":1,"type":"industry","name":"A","related":null})", true, false},
        {R"({"id":"x","type":"industry","name":"A"})", false, false},
        {R"({"type":"industry","name":"A"})", false, false},
        {R"({"id":1,"type":"industry","name":"  "})", false, false},
        {R"({"id":1,"name":"A"})", false, false},
    };
    for (const auto &c : cases) {
        const std::optional<AsrHotwordCategory> category = AsrHotwordCategory::fromJson(objectOf(c.json));
        EXPECT_EQ(category.has_value(), c.read) << c.json;
        // The rows that are refused have no selection to compare.
        if (category) {
            EXPECT_EQ(category->selected, c.selected) << c.json;
        }
    }
    const std::optional<AsrHotwordCategory> sorted
        = AsrHotwordCategory::fromJson(objectOf(R"({"id":" 7 ","type":" function ","name":" B ","sortOrder":"x"})"));
    ASSERT_TRUE(sorted);
    // Text fields are trimmed and " 7 " is still an id, while a sort order that is no number falls
    // back to 0 instead of dropping the category.
    EXPECT_EQ(*sorted, (AsrHotwordCategory {.id = 7, .type = u"function"_s, .name = u"B"_s, .sortOrder = 0}));
}

// The outer keys "a" to "f" play no part; the type of a group's first readable category decides
// where the group goes. Groups of another type, without a readable category, or that are no object
// at all vanish along with their names.
TEST(AsrHotwordCatalogTest, GroupsByTheTypeOfTheFirstCategorySortedByOrderThenId)
{
    const AsrHotwordCatalog catalog = AsrHotwordCatalog::fromJson(objectOf(R"({
        "a": {"data": [{"id":3,"type":"industry","name":"C","sortOrder":2},
                       {"id":2,"type":"industry","name":"B","sortOrder":1,"related":0},
                       {"id":1,"type":"industry","name":"A","sortOrder":2}],
              "relateList": [" B ", "", null, 5]},
        "b": {"data": [{"id":9,"type":"function","name":"F","sortOrder":"1","related":"0"}], "relateList": "F"},
        "c": {"data": [{"id":4,"type":"other","name":"O"}], "relateList": ["O"]},
        "d": {"data": [{"id":"x","type":"industry","name":"bad"}], "relateList": ["lost"]},
        "e": {"relateList": ["lost"]},
        "f": 5
    })"));
    // Id 2 has order 1 and comes first; ids 1 and 3 share order 2 and are then sorted by id,
    // although the input lists 3 first.
    EXPECT_EQ(idsOf(catalog.industries), (QList<qint64> {2, 1, 3}));
    EXPECT_EQ(idsOf(catalog.functions), (QList<qint64> {9}));
    // The names are trimmed, the empty string and null are dropped, and the number 5 becomes "5".
    EXPECT_EQ(catalog.industryNames, (QStringList {u"B"_s, u"5"_s}));
    // A relateList that is no list gives no names, even though category 9 is selected; the names
    // are not derived from the selection while reading.
    EXPECT_EQ(catalog.functionNames, QStringList());
    EXPECT_EQ(idsOf(catalog.functions, true), (QList<qint64> {9}));
}

// withSelection returns a changed copy and leaves the catalogue as it was, so every step below
// starts from the same data.
TEST(AsrHotwordCatalogTest, SelectionReplacesOneTypeAndTheIdsToSendKeepTheOther)
{
    const AsrHotwordCatalog catalog = AsrHotwordCatalog::fromJson(objectOf(R"({
        "i": {"data": [{"id":1,"type":"industry","name":"A","related":0},{"id":2,"type":"industry","name":"B"}],
              "relateList": ["From the server"]},
        "f": {"data": [{"id":5,"type":"function","name":"E","related":0},{"id":6,"type":"function","name":"F","related":0}],
              "relateList": ["E","F"]}
    })"));
    const AsrHotwordCatalog chosen = catalog.withSelection(u"industry"_s, {2});
    EXPECT_EQ(idsOf(chosen.industries, true), (QList<qint64> {2}));
    // The names are rebuilt from the chosen categories, so the list that came with the JSON is
    // gone.
    EXPECT_EQ(chosen.industryNames, (QStringList {u"B"_s}));
    // The other type keeps both its selection and its names untouched.
    EXPECT_EQ(chosen.functions, catalog.functions);
    EXPECT_EQ(chosen.functionNames, catalog.functionNames);
    const AsrHotwordCatalog cleared = catalog.withSelection(u"function"_s, {});
    EXPECT_EQ(idsOf(cleared.functions, true), QList<qint64>());
    EXPECT_EQ(cleared.functionNames, QStringList());
    // Anything but "function" means the industries.
    EXPECT_EQ(catalog.withSelection(u"x"_s, {1}).industryNames, (QStringList {u"A"_s}));

    // The ids to send are the complete new selection. Ids selected in the other type come first,
    // then the given ones, without repeats: for industry with {5, 2, 5}, the functions 5 and 6 are
    // kept, 5 is already there, and only 2 is added, giving {5, 6, 2}. An empty list clears one
    // type and still sends the other.
    const struct {
        QString type;
        QList<qint64> ids;
        QList<qint64> sent;
    } cases[] = {
        {u"industry"_s, {2}, {5, 6, 2}},
        {u"function"_s, {}, {1}},
        {u"function"_s, {6}, {1, 6}},
        {u"industry"_s, {5, 2, 5}, {5, 6, 2}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(catalog.categoryIdsReplacing(c.type, c.ids), c.sent) << c.type.toStdString();
}

// Latin capitals come first in alphabetical order, then "#", then the other keys. The lower-case
// "x" counts among the others, so it follows "#".
TEST(PersonalTermsGroupedTest, OrdersLettersThenHashThenTheRest)
{
    // Elements without text or that are no object are skipped, and a group left with none
    // disappears. A value that is no list is treated the same way, so a set of such groups reads
    // as empty.
    const struct {
        const char *name;
        const char *json;
        QStringList keys;
        bool empty;
    } cases[] = {
        {"B, #, x and A",
         R"({"B":[{"id":1,"termText":"Bee"}],"#":[{"id":2,"termText":"5G"}],
                             "x":[{"id":3,"termText":"xylo"}],"A":[{"id":4,"termText":"Ant"}]})",
         {u"A"_s, u"B"_s, u"#"_s, u"x"_s},
         false},
        {"Latin, digits, CJK and emoji keys",
         R"({"😀":[{"id":1,"termText":"🎉 party"}],"中":[{"id":2,"termText":"中文"}],
                             "#":[{"id":3,"termText":"3D"}],"Z":[{"id":4,"termText":"Zoom"}],"C":[{"id":5,"termText":"CRM"}]})",
         // Other keys come in the order a JSON object keeps, by code unit.
         {u"C"_s, u"Z"_s, u"#"_s, u"中"_s, u"😀"_s},
         false},
        {"blank terms dropped",
         R"({"A":[{"id":1,"termText":"  "},{"id":2}],"B":[{"id":3,"termText":" b "}]})",
         {u"B"_s},
         false},
        {"only blank terms", R"({"A":[{"id":1,"termText":""}],"#":[5,"x",null]})", {}, true},
        {"no lists", R"({"A":{"id":1,"termText":"a"},"B":"b"})", {}, true},
        {"nothing", R"({})", {}, true},
    };
    for (const auto &c : cases) {
        const PersonalTermsGrouped grouped = PersonalTermsGrouped::fromJson(objectOf(c.json));
        EXPECT_EQ(keysOf(grouped.orderedEntries()), c.keys) << c.name;
        EXPECT_EQ(grouped.isEmpty(), c.empty) << c.name;
    }
    const PersonalTermsGrouped grouped
        = PersonalTermsGrouped::fromJson(objectOf(R"({"B":[{"id":3,"termText":" Big   Data ","source":1}],
                                                      "A":[{"termText":"a2"},{"id":"7","termText":"a1"}]})"));
    const QList<PersonalTermsGroup> entries = grouped.orderedEntries();
    // Stops here if a group is missing, because the lookups below would otherwise go past the end
    // of the list.
    ASSERT_EQ(entries.size(), 2);
    // Within a group the server's order holds.
    EXPECT_EQ(entries.at(0).second.at(0), (PersonalTermItem {.id = QString(), .termText = u"a2"_s}));
    // Ids are kept as text whether they came as "7" or as a number, and a missing id is an empty
    // string, not a reason to drop the term.
    EXPECT_EQ(entries.at(0).second.at(1), (PersonalTermItem {.id = u"7"_s, .termText = u"a1"_s}));
    // Only the outer blanks are trimmed for display; the three spaces inside stay.
    EXPECT_EQ(entries.at(1).second.at(0),
              (PersonalTermItem {.id = u"3"_s, .termText = u"Big   Data"_s, .source = u"1"_s}));
    // For comparing, inner blanks are collapsed as well, so "Big   Data" appears here as "Big
    // Data". Terms from all groups land in one set.
    EXPECT_EQ(grouped.normalizedTerms(), (QSet<QString> {u"a2"_s, u"a1"_s, u"Big Data"_s}));
}

// The client against the fake gateway's transcription settings.
class TranscriptionSettingsRepositoryTest : public NetworkTestFixture {
protected:
    void SetUp() override
    {
        NetworkTestFixture::SetUp();
        terms = FakePersonalTerms::install(gateway);
        signInHeaders();
    }
    int sentTo(QStringView path) const { return int(gateway.requestsTo(path.toString()).size()); }

    std::shared_ptr<FakePersonalTerms> terms;
    TranscriptionSettingsRepository repository;
};

// Each change is read back from the fake, so the test covers what was stored as well as what was
// answered.
TEST_F(TranscriptionSettingsRepositoryTest, LanguageAndCategoriesRoundTrip)
{
    const std::optional<TranscribeLanguagePreference> first
        = test::waitFor(repository.fetchTranscribeLanguage(u" u-1 "_s)).value_or(std::nullopt);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->selectedId(), u"ja-JP"_s);
    // Checks the request rather than the answer: the padded id must be trimmed before it goes into
    // the query.
    EXPECT_EQ(gateway.requestsTo(TranscriptionSettingsRepository::kLanguagePath.toString())
                  .first()
                  .query.queryItemValue(u"userId"_s),
              u"u-1"_s);
    const std::optional<TranscribeLanguagePreference> changed
        = test::waitFor(repository.updateTranscribeLanguage(u" system "_s, u"u-1"_s)).value_or(std::nullopt);
    ASSERT_TRUE(changed);
    EXPECT_TRUE(changed->followSystem);
    // The answer to the update and a fresh read must be equal, so a caller may use the former
    // without reading again.
    EXPECT_EQ(test::waitFor(repository.fetchTranscribeLanguage(u"u-1"_s)).value_or(std::nullopt), changed);

    const std::optional<AsrHotwordCatalog> catalog
        = test::waitFor(repository.fetchHotwordCategories(u"u-1"_s)).value_or(std::nullopt);
    ASSERT_TRUE(catalog);
    EXPECT_EQ(catalog->industryNames, (QStringList {u"Finance"_s}));
    // The save replaces the whole selection, so the ids have to include the selected functions;
    // sending only 13 would clear them.
    const QList<qint64> sent = catalog->categoryIdsReplacing(u"industry"_s, {13});
    EXPECT_TRUE(test::waitFor(repository.replaceHotwordCategories(sent, u"u-1"_s)).value_or(false));
    const std::optional<AsrHotwordCatalog> after
        = test::waitFor(repository.fetchHotwordCategories(u"u-1"_s)).value_or(std::nullopt);
    ASSERT_TRUE(after);
    // The selection computed locally matches what the server reports after the save, names
    // included.
    EXPECT_EQ(*after, catalog->withSelection(u"industry"_s, {13}));

    // Blank arguments send nothing.
    const int before = int(gateway.requestCount());
    // The fallback is the earlier preference, so a wait without an answer fails instead of looking
    // like the expected empty result.
    EXPECT_EQ(test::waitFor(repository.fetchTranscribeLanguage(u" "_s)).value_or(first), std::nullopt);
    EXPECT_EQ(test::waitFor(repository.updateTranscribeLanguage(u" "_s, u"u-1"_s)).value_or(first), std::nullopt);
    EXPECT_FALSE(test::waitFor(repository.replaceHotwordCategories({1}, u""_s)).value_or(true));
    // Counts requests to every path, so none of the three calls can have slipped through
    // elsewhere.
    EXPECT_EQ(int(gateway.requestCount()), before);

    // A refusal and a content that is no object read as nothing.
    gateway.routeEnvelope("GET", TranscriptionSettingsRepository::kLanguagePath.toString(), QJsonArray {1});
    EXPECT_EQ(test::waitFor(repository.fetchTranscribeLanguage(u"u-1"_s)).value_or(first), std::nullopt);
    gateway.routeEnvelope("PUT", TranscriptionSettingsRepository::kCategoriesPath.toString(), QJsonValue::Null,
                          u"FAIL"_s, u"no"_s);
    EXPECT_FALSE(test::waitFor(repository.replaceHotwordCategories({1}, u"u-1"_s)).value_or(true));
}

// Takes one listed term through renaming and deletion; its id from the first listing is used until
// the end, so the steps depend on their order.
TEST_F(TranscriptionSettingsRepositoryTest, TermsListUpdateAndDelete)
{
    const std::optional<PersonalTermsGrouped> listed
        = test::waitFor(repository.fetchPersonalTerms(u"u-1"_s)).value_or(std::nullopt);
    ASSERT_TRUE(listed);
    const QStringList keys = keysOf(listed->orderedEntries());
    EXPECT_TRUE(keys.contains(u"#"_s));
    // The hash group is the last one here, so the fake lists no keys beyond the Latin letters and
    // "#".
    EXPECT_EQ(keys.last(), u"#"_s);
    // The first item of the first group, copied so that it stays usable apart from the listing.
    const PersonalTermItem first = listed->orderedEntries().first().second.first();

    // An update answers an error text, and no value means success; hence the fallback "x". The id
    // is trimmed and the name normalised, so "  New   Name " is stored as "New Name".
    EXPECT_EQ(test::waitFor(repository.updatePersonalTerm(u" "_s + first.id + u" "_s, u"  New   Name "_s, u"u-1"_s))
                  .value_or(u"x"_s),
              std::nullopt);
    EXPECT_TRUE(terms->listedTerms(u"u-1"_s).contains(u"New Name"_s));
    // The server's refusal comes back as its message.
    EXPECT_EQ(test::waitFor(repository.updatePersonalTerm(first.id, u"kubernetes"_s, u"u-1"_s)).value_or(std::nullopt),
              u"This term already exists"_s);
    // Input that cannot be sent answers an empty error without a request.
    const int before = sentTo(TranscriptionSettingsRepository::kTermsPath);
    // An id that is no number, a blank text and a comma of either width are turned down locally.
    // The empty string differs from the missing value that stands for success.
    for (const auto &[id, text] : {std::pair {u"abc"_s, u"x"_s}, std::pair {first.id, u" "_s},
                                   std::pair {first.id, u"a,b"_s}, std::pair {first.id, u"a，b"_s}})
        EXPECT_EQ(test::waitFor(repository.updatePersonalTerm(id, text, u"u-1"_s)).value_or(std::nullopt), QString());
    EXPECT_EQ(sentTo(TranscriptionSettingsRepository::kTermsPath), before);

    // With no usable id left there is nothing to delete, so the answer is false without a request.
    // The fallback true keeps a missing answer from passing.
    EXPECT_FALSE(test::waitFor(repository.batchDeletePersonalTerms({u"abc"_s}, u"u-1"_s)).value_or(true));
    EXPECT_EQ(sentTo(TranscriptionSettingsRepository::kBatchDeletePath), 0);
    // Mixed with a usable id, the bad one is dropped and the rest is still deleted.
    EXPECT_TRUE(test::waitFor(repository.batchDeletePersonalTerms({u"x"_s, first.id}, u"u-1"_s)).value_or(false));
    const QJsonObject sent
        = gateway.requestsTo(TranscriptionSettingsRepository::kBatchDeletePath.toString()).first().json().object();
    // The ids travel as JSON numbers although the items hold them as text.
    EXPECT_EQ(sent.value(u"ids"_s).toArray(), (QJsonArray {first.id.toLongLong()}));
    EXPECT_FALSE(terms->listedTerms(u"u-1"_s).contains(u"New Name"_s));

    // A content that is no object is an empty list; a refusal is none.
    gateway.routeEnvelope("GET", TranscriptionSettingsRepository::kTermsPath.toString(), QJsonArray {});
    const std::optional<PersonalTermsGrouped> none
        = test::waitFor(repository.fetchPersonalTerms(u"u-1"_s)).value_or(std::nullopt);
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->isEmpty());
    gateway.routeEnvelope("GET", TranscriptionSettingsRepository::kTermsPath.toString(), QJsonObject {}, u"FAIL"_s);
    // The fallback is an empty listing, which is not the same as none, so only a refusal read as
    // no value passes.
    EXPECT_EQ(test::waitFor(repository.fetchPersonalTerms(u"u-1"_s)).value_or(PersonalTermsGrouped {}), std::nullopt);
}

} // namespace
} // namespace nolk::test
