/*
 * Checks how a memory import is read from JSON and how it is driven through the gateway in three
 * steps: process, status and confirm. The model tests hand JSON straight to the readers and look
 * at the fallbacks for missing or mistyped values. The client tests install two fakes, the user
 * memories first because the import fake takes them, and then compare both the results and the
 * bodies that were sent. The session id answered by process is the one that the status calls ask
 * with.
 */
#include "app/services/settings/memory_import_models.h"
#include "app/services/settings/settings_extras_repository.h"
#include "tests/support/fake_gateway/fake_gateway.h"
#include "tests/support/fake_gateway/settings/fake_gateway_memory_import.h"
#include "tests/support/fake_gateway/settings/fake_gateway_user_memory.h"
#include "tests/unit/app_state/app_state_holders_test_support.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

// Builds one import item as JSON. The id and the filter are inserted after the extra fields, so
// they replace equal keys in extra.
QJsonObject item(const QString &id, const QJsonValue &filter, QJsonObject extra = {})
{
    extra.insert(u"id"_s, id);
    // Only an undefined filter leaves the key out. QJsonValue() is null, not undefined, so it is
    // stored and gives an item whose filter is present but null.
    if (!filter.isUndefined())
        extra.insert(u"filter"_s, filter);
    return extra;
}

TEST(MemoryImportModelsTest, StatusAndFilterReadAnyCaseAndFallBack)
{
    // An unknown word such as done, like a missing status, is read as still processing and not as
    // a failure.
    const QList<std::pair<std::optional<QString>, MemoryImportJobStatus>> statuses {
        {u"SUCCESS"_s, MemoryImportJobStatus::success}, {u"success"_s, MemoryImportJobStatus::success},
        {u"Failed"_s, MemoryImportJobStatus::failed},   {u"PROCESSING"_s, MemoryImportJobStatus::processing},
        {u"done"_s, MemoryImportJobStatus::processing}, {std::nullopt, MemoryImportJobStatus::processing},
    };
    for (const auto &[text, expected] : statuses)
        EXPECT_EQ(memoryImportJobStatusFrom(text), expected) << text.value_or(u"<none>"_s).toStdString();
    // Added is the fallback here, so "new" and the unknown "dup" end at the same value; a filter
    // is matched as a whole word, not by its beginning.
    const QList<std::pair<std::optional<QString>, MemoryImportFilter>> filters {
        {u"DUPLICATE"_s, MemoryImportFilter::duplicate}, {u"sensitive"_s, MemoryImportFilter::sensitive},
        {u"new"_s, MemoryImportFilter::added},           {u"added"_s, MemoryImportFilter::added},
        {u"dup"_s, MemoryImportFilter::added},           {std::nullopt, MemoryImportFilter::added},
    };
    for (const auto &[text, expected] : filters)
        EXPECT_EQ(memoryImportFilterFrom(text), expected) << text.value_or(u"<none>"_s).toStdString();
}

TEST(MemoryImportModelsTest, CountsAreTakenLooselyAndOtherwiseCountedFromTheItems)
{
    // Fractions are cut toward zero: 3.9 gives 3 and -2.5 gives -2, where rounding down would give
    // -3. Text is trimmed and parsed. Whatever is not a number gives no value instead of 0, so an
    // unreadable count can be told from a given zero.
    const QList<std::pair<QJsonValue, std::optional<qint64>>> ints {
        {QJsonValue(3), 3},      {QJsonValue(3.9), 3},     {QJsonValue(-2.5), -2},
        {QJsonValue(u"3"_s), 3}, {QJsonValue(u"x"_s), {}}, {QJsonValue(u" 3 "_s), 3},
        {QJsonValue(true), {}},  {QJsonValue(), {}},       {QJsonValue(QJsonValue::Undefined), {}},
    };
    // The value is put in an array because a QJsonDocument holds only an array or an object at its
    // root.
    for (const auto &[value, expected] : ints)
        EXPECT_EQ(memoryImportDataInt(value), expected) << QJsonDocument(QJsonArray {value}).toJson().toStdString();

    // Seven of the ten entries survive, a to g. The null filter of d falls back to added, so a to
    // e are five new items, f is the one duplicate left and g the one sensitive item.
    const QJsonArray items {
        item(u"a"_s, u"new"_s),
        item(u"b"_s, u"new"_s),
        item(u"c"_s, u"NEW"_s),
        item(u"d"_s, QJsonValue()),
        item(u"e"_s, u"new"_s),
        item(u""_s, u"duplicate"_s),
        QJsonObject {{u"filter"_s, u"duplicate"_s}},
        item(u"f"_s, u"Duplicate"_s),
        u"not a map"_s,
        item(u"g"_s, u"sensitive"_s),
    };
    // Only newCount is given, as text, and it differs from the five that counting would find,
    // which shows the source used. The other two counts are missing and have to come from the
    // items.
    const MemoryImportProcessResult given = MemoryImportProcessResult::fromJson(
        {{u"sessionId"_s, u"s-1"_s}, {u"items"_s, items}, {u"newCount"_s, u"3"_s}, {u"status"_s, u"success"_s}});
    EXPECT_EQ(given.sessionId, u"s-1"_s);
    EXPECT_EQ(given.status, MemoryImportJobStatus::success);
    EXPECT_EQ(given.items.size(), 7) << "empty ids, missing ids and non-maps are dropped";
    EXPECT_EQ(given.newCount, 3) << "a given count wins over the five new items";
    EXPECT_EQ(given.duplicateCount, 1) << "the dropped duplicates do not count";
    EXPECT_EQ(given.sensitiveCount, 1);

    // Items of the wrong type are read as an empty list, so there is nothing to count and the
    // three totals add up to 0.
    const MemoryImportProcessResult missing = MemoryImportProcessResult::fromJson({{u"items"_s, u"nope"_s}});
    EXPECT_TRUE(missing.sessionId.isEmpty());
    EXPECT_TRUE(missing.items.isEmpty());
    EXPECT_EQ(missing.status, MemoryImportJobStatus::processing);
    EXPECT_EQ(missing.newCount + missing.duplicateCount + missing.sensitiveCount, 0);
}

TEST(MemoryImportModelsTest, ItemsFallBackFieldByField)
{
    struct Row {
        const char *name;
        QJsonObject json;
        bool selected;
        bool sensitive;
        std::optional<QString> field;
    };
    // Without a boolean in selected the filter decides: new is chosen, duplicate and sensitive are
    // not. The text "true" is no boolean, so that row falls back to its sensitive filter and stays
    // off. The sensitive flag is read from its own key and does not follow from the filter, as the
    // third row shows.
    const QList<Row> rows {
        {"new without selected is chosen", item(u"1"_s, u"new"_s), true, false, std::nullopt},
        {"duplicate without selected is not", item(u"1"_s, u"duplicate"_s), false, false, std::nullopt},
        {"sensitive without selected is not", item(u"1"_s, u"sensitive"_s), false, false, std::nullopt},
        {"selected false stays off", item(u"1"_s, u"new"_s, {{u"selected"_s, false}}), false, false, std::nullopt},
        {"selected true on a duplicate is read as given", item(u"1"_s, u"duplicate"_s, {{u"selected"_s, true}}), true,
         false, std::nullopt},
        {"selected as text is no boolean", item(u"1"_s, u"sensitive"_s, {{u"selected"_s, u"true"_s}}), false, false,
         std::nullopt},
        {"sensitive only as the boolean true",
         item(u"1"_s, u"new"_s, {{u"sensitive"_s, u"true"_s}, {u"memoryFieldName"_s, u"背景"_s}}), true, false,
         u"背景"_s},
        {"sensitive true", item(u"1"_s, u"new"_s, {{u"sensitive"_s, true}}), true, true, std::nullopt},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const MemoryImportPreviewItem read = MemoryImportPreviewItem::fromJson(row.json);
        EXPECT_EQ(read.selected, row.selected);
        EXPECT_EQ(read.sensitive, row.sensitive);
        EXPECT_EQ(read.memoryFieldName, row.field);
        EXPECT_TRUE(read.title.isEmpty());
        EXPECT_TRUE(read.description.isEmpty());
    }
    // A numeric id is turned into text, so it is not lost as an item without an id.
    EXPECT_EQ(MemoryImportPreviewItem::fromJson({{u"id"_s, 42}}).id, u"42"_s);
    const MemoryImportConfirmResult confirmed
        = MemoryImportConfirmResult::fromJson({{u"sessionId"_s, u"s"_s}, {u"importedCount"_s, u"2"_s}});
    EXPECT_EQ(confirmed.importedCount, 2);
    // A count that cannot be read becomes 0 in the result, although the loose number reader itself
    // gives no value for such text.
    EXPECT_EQ(MemoryImportConfirmResult::fromJson({{u"importedCount"_s, u"many"_s}}).importedCount, 0);
}

class MemoryImportClientsTest : public AppStateHoldersTest {
protected:
    void SetUp() override
    {
        AppStateHoldersTest::SetUp();
        // The memories have to exist before the import fake, which is handed the pointer to them.
        memories = FakeUserMemories::install(gateway);
        imports = FakeMemoryImport::install(gateway, memories);
    }
    // Picks the recorded requests whose path is exactly kPath followed by the operation. The
    // operation is given without a leading slash, as in status.
    QList<RecordedRequest> requestsTo(QStringView operation) const
    {
        QList<RecordedRequest> found;
        for (const RecordedRequest &request : gateway.requests()) {
            if (request.path == FakeMemoryImport::kPath + operation)
                found.append(request);
        }
        return found;
    }

    SettingsExtrasRepository repository;
    std::shared_ptr<FakeUserMemories> memories;
    std::shared_ptr<FakeMemoryImport> imports;
};

TEST_F(MemoryImportClientsTest, ProcessSendsTheSourceInChineseWithOnlyTheGivenFields)
{
    // Only the text is set. The repository adds the source and the language itself, and the unset
    // fields must not appear in the body, not even as null.
    SettingsExtrasRepository::MemoryImportSource paste;
    paste.text = u"每天早上跑步"_s;
    const auto started = test::waitFor(repository.importMemoryProcess(u"paste"_s, paste)).value_or(std::nullopt);
    ASSERT_TRUE(started.has_value());
    EXPECT_EQ(started->status, MemoryImportJobStatus::processing);
    EXPECT_FALSE(started->sessionId.isEmpty());
    ASSERT_EQ(imports->processBodies.size(), 1);
    EXPECT_EQ(imports->processBodies.last(),
              (QJsonObject {{u"source"_s, u"paste"_s}, {u"language"_s, u"zh-CN"_s}, {u"text"_s, u"每天早上跑步"_s}}));

    // A text that is set but empty is left out like an unset one. QJsonObject returns its keys
    // sorted, which is why audioUrl comes first in the expected list.
    SettingsExtrasRepository::MemoryImportSource empty;
    empty.text = QString();
    empty.audioUrl = u"https://a/b.wav"_s;
    EXPECT_EQ(SettingsExtrasRepository::memoryImportProcessBody(u"voice"_s, empty).keys(),
              (QStringList {u"audioUrl"_s, u"language"_s, u"source"_s}));
    // Three fields are given and the last two stay unset, so with source and language the body has
    // five keys.
    SettingsExtrasRepository::MemoryImportSource file {u"u"_s, u"n.md"_s, u"text/markdown"_s, {}, {}};
    EXPECT_EQ(SettingsExtrasRepository::memoryImportProcessBody(u"file"_s, file).size(), 5);

    imports->refuseProcess = true;
    EXPECT_FALSE(test::waitFor(repository.importMemoryProcess(u"paste"_s, paste)).value_or(std::nullopt));
}

TEST_F(MemoryImportClientsTest, StatusAsksByTrimmedSessionAndAnEmptyIdAsksNothing)
{
    SettingsExtrasRepository::MemoryImportSource paste;
    // Two lines of text, which come back as two new items once the import is done.
    paste.text = u"一\n二"_s;
    // With 2 the process call and the first status call are answered as processing, and the second
    // status call as success.
    imports->processingAnswers = 2;
    const auto started = test::waitFor(repository.importMemoryProcess(u"paste"_s, paste)).value_or(std::nullopt);
    ASSERT_TRUE(started);
    const auto still
        = test::waitFor(repository.importMemoryStatus(u"  "_s + started->sessionId + u" "_s)).value_or(std::nullopt);
    ASSERT_TRUE(still);
    EXPECT_EQ(still->status, MemoryImportJobStatus::processing);
    const auto done = test::waitFor(repository.importMemoryStatus(started->sessionId)).value_or(std::nullopt);
    ASSERT_TRUE(done);
    EXPECT_EQ(done->status, MemoryImportJobStatus::success);
    EXPECT_EQ(done->items.size(), 2);
    EXPECT_EQ(done->newCount, 2);
    // Both entries are the bare id, although the first call was given one with blanks around it.
    EXPECT_EQ(imports->statusSessions, (QStringList {started->sessionId, started->sessionId}));

    // The calls above have already left status requests in the log, so the blank id is checked by
    // the count staying the same. It gives an empty result without asking the server.
    const int before = int(requestsTo(u"status").size());
    EXPECT_FALSE(test::waitFor(repository.importMemoryStatus(u"   "_s)).value_or(std::nullopt));
    EXPECT_EQ(requestsTo(u"status").size(), before);
    EXPECT_FALSE(test::waitFor(repository.importMemoryStatus(u"unknown"_s)).value_or(std::nullopt));
}

TEST_F(MemoryImportClientsTest, ConfirmSendsTheIdsOnlyWhenThereAreAndTakesAnEmptySuccess)
{
    const auto confirmed
        = test::waitFor(repository.importMemoryConfirm({u"a"_s, u"b"_s}, u"s-1"_s)).value_or(std::nullopt);
    ASSERT_TRUE(confirmed);
    EXPECT_EQ(confirmed->sessionId, u"s-1"_s);
    EXPECT_EQ(imports->confirmBodies.last(),
              (QJsonObject {{u"sessionId"_s, u"s-1"_s}, {u"selectedIds"_s, QJsonArray {u"a"_s, u"b"_s}}}));
    // With nothing chosen the key selectedIds is left out altogether; an empty array would fail
    // the comparison below.
    ASSERT_TRUE(test::waitFor(repository.importMemoryConfirm({}, u"s-1"_s)).value_or(std::nullopt));
    EXPECT_EQ(imports->confirmBodies.last(), (QJsonObject {{u"sessionId"_s, u"s-1"_s}}));

    // Replaces the answer of the fake with a success whose content is null. The result then holds
    // its defaults: the session id stays empty and is not filled in from the s-2 that was sent.
    gateway.routeEnvelope("POST", FakeMemoryImport::kPath + u"confirm"_s, QJsonValue());
    const auto bare = test::waitFor(repository.importMemoryConfirm({u"a"_s}, u"s-2"_s)).value_or(std::nullopt);
    ASSERT_TRUE(bare) << "a success without content is a success";
    EXPECT_TRUE(bare->sessionId.isEmpty());
    EXPECT_EQ(bare->importedCount, 0);
    // The content is a proper object this time, but the code is in lower case. The repository
    // accepts the exact text OK, so this counts as refused.
    gateway.routeEnvelope("POST", FakeMemoryImport::kPath + u"confirm"_s, QJsonObject {}, u"ok"_s);
    EXPECT_FALSE(test::waitFor(repository.importMemoryConfirm({u"a"_s}, u"s-2"_s)).value_or(std::nullopt));
}

} // namespace
} // namespace nolk::test
