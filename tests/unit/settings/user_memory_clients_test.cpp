/*
 * Checks how loosely shaped memory objects are read and how the repository turns gateway answers
 * into lists, objects, booleans or nothing. The first tests call static readers with plain JSON
 * and need no gateway. The later ones queue an answer or a result code for one operation, call the
 * repository, and look at the recorded queries and bodies. Throughout, an empty optional means the
 * call failed, which is kept apart from a success with nothing in it.
 */
#include "app/services/settings/settings_extras_repository.h"
#include "app/services/settings/user_memory_item.h"
#include "tests/support/fake_gateway/fake_gateway.h"
#include "tests/support/fake_gateway/settings/fake_gateway_user_memory.h"
#include "tests/unit/app_state/app_state_holders_test_support.h"

#include <QtCore/QJsonArray>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

TEST(UserMemoryItemTest, EachValueTakesTheFirstKeyPresentAndTheBasisFallsBackToTheMemory)
{
    // A field left empty in a row means that no key supplied a value; a null and an empty QString
    // compare equal.
    struct Row {
        const char *name;
        QJsonObject item;
        QString id, label, time, source, recordTime;
    };
    // The first row offers two spellings with different values, so the result shows which key
    // wins: "a" from itemId over "b" from item_id. Source and record time fall back differently. A
    // basis object without a source gives an empty source even though the memory has "own",
    // whereas a basis without a time falls back to the memory, as "t2" in the second row shows. A
    // time found only in the basis, "t4", does not count for recordedAt.
    const QList<Row> rows {
        {"the preferred keys",
         {{u"itemId"_s, u"a"_s},
          {u"item_id"_s, u"b"_s},
          {u"dimensionLabel"_s, u"背景"_s},
          {u"memoryFieldName"_s, u"x"_s},
          {u"time"_s, u"t1"_s},
          {u"createdAt"_s, u"t2"_s},
          {u"generationBasis"_s,
           QJsonObject {{u"sourceLabel"_s, u"聊天"_s}, {u"source"_s, u"y"_s}, {u"record_time"_s, u"t3"_s}}}},
         u"a"_s,
         u"背景"_s,
         u"t1"_s,
         u"聊天"_s,
         u"t3"_s},
        {"the later keys",
         {{u"item_id"_s, u"b"_s},
          {u"memory_field_name"_s, u"Goals"_s},
          {u"created_at"_s, u"t2"_s},
          {u"generationBasis"_s, QJsonObject {{u"source"_s, u"meeting"_s}}}},
         u"b"_s,
         u"Goals"_s,
         u"t2"_s,
         u"meeting"_s,
         u"t2"_s},
        {"a basis without a source hides the memory's own",
         {{u"source"_s, u"own"_s}, {u"generationBasis"_s, QJsonObject {{u"recordTime"_s, u"t4"_s}}}},
         {},
         {},
         {},
         {},
         u"t4"_s},
        {"no basis: the memory serves",
         {{u"source_label"_s, u"知识库"_s}, {u"recordTime"_s, u"t5"_s}},
         {},
         {},
         u"t5"_s,
         u"知识库"_s,
         u"t5"_s},
        {"a basis that is no object: the memory serves",
         {{u"generationBasis"_s, u"text"_s}, {u"source"_s, u"own"_s}, {u"record_time"_s, u"t6"_s}},
         {},
         {},
         u"t6"_s,
         u"own"_s,
         u"t6"_s},
        {"nothing at all", {}, {}, {}, {}, {}, {}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(UserMemoryItem::id(row.item), row.id);
        EXPECT_EQ(UserMemoryItem::typeLabel(row.item), row.label);
        EXPECT_EQ(UserMemoryItem::recordedAt(row.item), row.time);
        EXPECT_EQ(UserMemoryItem::source(row.item), row.source);
        EXPECT_EQ(UserMemoryItem::recordTime(row.item), row.recordTime);
    }
}

// The prefix is compared with its case, so "Source: chat" counts as labelled and "source: chat"
// does not. The Chinese and Japanese prefixes are tested with the full-width colon.
TEST(UserMemoryItemTest, OnlyTheThreeSourcePrefixesReadAsLabelled)
{
    EXPECT_TRUE(UserMemoryItem::sourceIsLabelled(u"Source: chat"_s));
    EXPECT_TRUE(UserMemoryItem::sourceIsLabelled(u"来源：会议"_s));
    EXPECT_TRUE(UserMemoryItem::sourceIsLabelled(u"出典：会議"_s));
    EXPECT_FALSE(UserMemoryItem::sourceIsLabelled(u"source: chat"_s));
    EXPECT_FALSE(UserMemoryItem::sourceIsLabelled(u"chat"_s));
}

TEST(UserMemoryHasDataTest, TrueOneOrTheTextTrueCountAndHasDataWinsOverHasDataCamel)
{
    // When has_data is present it decides alone, even if it is false and hasData is true. Text
    // counts only as "true" in lower case, so "1" and "TRUE" are no data, and neither is the
    // number 2.
    const QList<std::pair<QJsonObject, bool>> rows {
        {{{u"has_data"_s, true}}, true},
        {{{u"has_data"_s, 1}}, true},
        {{{u"has_data"_s, u"true"_s}}, true},
        {{{u"has_data"_s, u"1"_s}}, false},
        {{{u"has_data"_s, 2}}, false},
        {{{u"has_data"_s, false}, {u"hasData"_s, true}}, false},
        {{{u"hasData"_s, 1}}, true},
        {{{u"hasData"_s, u"TRUE"_s}}, false},
        {{}, false},
    };
    for (const auto &[content, expected] : rows) {
        // The rows have no names, so the JSON itself is printed to tell which one failed.
        SCOPED_TRACE(QJsonDocument(content).toJson(QJsonDocument::Compact).toStdString());
        EXPECT_EQ(SettingsExtrasRepository::memoryHasData(content), expected);
    }
}

class UserMemoryClientsTest : public AppStateHoldersTest {
protected:
    // The base set-up comes first, because the fake memories are installed into the gateway it
    // prepares.
    void SetUp() override
    {
        AppStateHoldersTest::SetUp();
        memories = FakeUserMemories::install(gateway);
    }
    QString path(QStringView operation) const { return FakeUserMemories::kPath + operation; }
    // Collects the requests whose path matches the operation exactly, in the order the gateway
    // holds them. Tests rely on that order when they take the first, second or last one, and they
    // must have sent a request before calling last().
    QList<RecordedRequest> requestsOf(QStringView operation) const
    {
        QList<RecordedRequest> found;
        for (const RecordedRequest &request : gateway.requests()) {
            if (request.path == path(operation))
                found.append(request);
        }
        return found;
    }

    SettingsExtrasRepository repository;
    std::shared_ptr<FakeUserMemories> memories;
};

TEST_F(UserMemoryClientsTest, OnlyOkOr200ExactlyIsASuccess)
{
    // The code is compared as it stands: case counts, blanks are not trimmed, and an empty code is
    // a failure.
    const QList<std::pair<QString, bool>> rows {
        {u"OK"_s, true},   {u"200"_s, true},  {u"ok"_s, false},   {u" OK"_s, false},
        {u"OK "_s, false}, {u"500"_s, false}, {QString(), false},
    };
    for (const auto &[code, ok] : rows) {
        SCOPED_TRACE(code.toStdString());
        EXPECT_EQ(SettingsExtrasRepository::isOk({{u"resCode"_s, code}}), ok);
        // Each of the four calls gets its own queued code just before it runs, so that every
        // operation is tried with every code in the table.
        memories->queueCode(u"list"_s, code);
        EXPECT_EQ(test::waitFor(repository.fetchMemories({})).value_or(std::nullopt).has_value(), ok);
        memories->queueCode(u"delete-all"_s, code);
        // The fallback is the opposite of the expected value, so a call that gives no result at
        // all fails the check in both the accepted and the refused rows.
        EXPECT_EQ(test::waitFor(repository.deleteAllMemories()).value_or(!ok), ok);
        memories->queueCode(u"export-email"_s, code);
        EXPECT_EQ(test::waitFor(repository.exportMemoryToEmail(u"a@b.c"_s)).value_or(!ok), ok);
        memories->queueCode(u"has-data"_s, code);
        // A success whose content is an empty object: no data; a refusal: nothing known.
        EXPECT_EQ(test::waitFor(repository.fetchMemoryHasData()).value_or(std::nullopt),
                  ok ? std::optional<bool>(false) : std::nullopt);
    }
    // The number 200 is refused, because the result code has to be text here.
    EXPECT_FALSE(SettingsExtrasRepository::isOk({{u"resCode"_s, 200}}));
}

TEST_F(UserMemoryClientsTest, TheListAsksTheFirstFiftyAndTheDimensionOnlyWhenOneIsSet)
{
    QList<QJsonObject> many;
    // Sixty memories are ten more than one page holds, so getting 50 back, starting with id "0",
    // shows that a single first page is asked for and the rest is not fetched.
    for (int i = 0; i < 60; ++i)
        many.append({{u"itemId"_s, QString::number(i)}, {u"dimension"_s, u"habit"_s}});
    memories->memories() = many;
    const std::optional<QList<QJsonObject>> all = test::waitFor(repository.fetchMemories({})).value_or(std::nullopt);
    ASSERT_TRUE(all);
    EXPECT_EQ(all->size(), 50);
    EXPECT_EQ(all->first().value(u"itemId"_s).toString(), u"0"_s);
    (void)test::waitFor(repository.fetchMemories(u"habit"_s));
    // The first request was made without a dimension and must leave the key out of the query
    // altogether, rather than send it empty. The second one carries "habit".
    const QList<RecordedRequest> asked = requestsOf(u"list");
    ASSERT_EQ(asked.size(), 2);
    EXPECT_EQ(asked.at(0).query.queryItemValue(u"pageId"_s), u"1"_s);
    EXPECT_EQ(asked.at(0).query.queryItemValue(u"pageSize"_s), u"50"_s);
    EXPECT_FALSE(asked.at(0).query.hasQueryItem(u"dimension"_s));
    EXPECT_EQ(asked.at(1).query.queryItemValue(u"dimension"_s), u"habit"_s);
}

TEST_F(UserMemoryClientsTest, AListWithoutPageContentIsEmptyAndOtherEntriesAreDropped)
{
    // A successful answer without pageContent gives an empty list, whatever its total says.
    // Callers can therefore tell "no memories" from a failed request, which gives no list at all,
    // as the 503 at the end shows.
    memories->queueAnswer(u"list"_s, FakeResponse::envelope(QJsonObject {{u"total"_s, 3}}));
    EXPECT_EQ(test::waitFor(repository.fetchMemories({})).value_or(std::nullopt), QList<QJsonObject>());
    // The number and the text in the array are skipped and the one object between them is kept, so
    // a single odd entry does not spoil the list.
    memories->queueAnswer(u"list"_s,
                          FakeResponse::envelope(QJsonObject {
                              {u"pageContent"_s, QJsonArray {1, QJsonObject {{u"itemId"_s, u"a"_s}}, u"x"_s}}}));
    EXPECT_EQ(test::waitFor(repository.fetchMemories({})).value_or(std::nullopt),
              QList<QJsonObject>({QJsonObject {{u"itemId"_s, u"a"_s}}}));
    memories->queueAnswer(u"list"_s, FakeResponse::error(503));
    EXPECT_EQ(test::waitFor(repository.fetchMemories({})).value_or(std::nullopt), std::nullopt);
}

TEST_F(UserMemoryClientsTest, DetailUpdateAndDeleteSendTheIdAndDeletedFalseIsAFailure)
{
    // The steps build on each other: m-3 has to exist for the detail and the update, and the
    // delete further down removes it from the fake.
    const std::optional<QJsonObject> detail
        = test::waitFor(repository.fetchMemoryDetail(u"m-3"_s)).value_or(std::nullopt);
    ASSERT_TRUE(detail);
    EXPECT_EQ(UserMemoryItem::typeLabel(*detail), u"Goals"_s);
    EXPECT_EQ(requestsOf(u"detail").last().query.queryItemValue(u"itemId"_s), u"m-3"_s);

    // The answer to an update is the changed memory itself, so the new content can be read from it
    // without another fetch.
    const std::optional<QJsonObject> updated
        = test::waitFor(repository.updateMemory(u"新的内容"_s, u"m-3"_s)).value_or(std::nullopt);
    ASSERT_TRUE(updated);
    EXPECT_EQ(UserMemoryItem::content(*updated), u"新的内容"_s);
    EXPECT_EQ(postBodies(path(u"update")).last(),
              (QJsonObject {{u"itemId"_s, u"m-3"_s}, {u"content"_s, u"新的内容"_s}}));

    // The same id is deleted twice. The first call succeeds; the second is answered with
    // "deleted": false and must count as a failure although its result code is a success.
    EXPECT_TRUE(test::waitFor(repository.deleteMemory(u"m-3"_s)).value_or(false));
    EXPECT_EQ(postBodies(path(u"delete")).last(), (QJsonObject {{u"itemId"_s, u"m-3"_s}}));
    // The fake answers "deleted": false for an id it does not hold.
    EXPECT_FALSE(test::waitFor(repository.deleteMemory(u"m-3"_s)).value_or(true));
    // A success without any content still counts as deleted. Only an explicit false turns a
    // successful code into a failure.
    memories->queueAnswer(u"delete"_s, FakeResponse::envelope(QJsonValue::Null));
    EXPECT_TRUE(test::waitFor(repository.deleteMemory(u"m-4"_s)).value_or(false));
    // The code "ok" in lower case is no success, so the update gives nothing back.
    memories->queueCode(u"update"_s, u"ok"_s);
    EXPECT_EQ(test::waitFor(repository.updateMemory(u"x"_s, u"m-4"_s)).value_or(std::nullopt), std::nullopt);
}

} // namespace
} // namespace nolk::test
