/*
 * Drives the cloud storage repository against a fake HTTP gateway and checks two things: how it
 * reads each answer, and what it puts in the request. The fixture's helpers turn each coroutine
 * into a blocking call and fold a call that did not end into a failure value. Most cases set a
 * canned answer on a route first and then make the call, so the order of those two steps matters.
 * The last case sets no routes and works on the fake cloud's own state, where each step builds on
 * the one before.
 */
#include "app/services/auth/auth_service.h"
#include "app/services/settings/cloud_storage_repository.h"
#include "tests/support/coro_wait.h"
#include "tests/support/fake_gateway/settings/fake_gateway_cloud_storage.h"
#include "tests/unit/meeting_audio/meeting_audio_test_support.h"

#include <QtCore/QFile>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

using Failure = CloudMeetingAudioPreAllocateFailure;
using Reserved = CloudMeetingAudioPreAllocateResult;

// Content comes first, code second. The code is text, so a case can send it padded, in lower case
// or as "0". A body with no code at all cannot be made here; such cases build their JSON directly.
FakeResponse cloudEnvelope(const QJsonValue &content, const QString &code)
{
    return FakeResponse::envelope(content, code);
}

// Adds the repository under test and blocking wrappers around its calls to the import fixture. The
// wrappers that send a user take it from the current session, so they need a signed-in one.
class CloudStorageRepositoryTest : public MeetingAudioImportTest {
protected:
    // A call that did not end reads as Failure::api, the same value as a refused one. The size is
    // passed apart from the file, so a case can declare a size of its own; the default matches the
    // 1000-byte files written below.
    CloudMeetingAudioPreAllocation reserve(const QString &name, const QString &path, qint64 size = 1000)
    {
        return test::waitFor(repository.preAllocateMeetingAudio(name, path, size, u"audio/wav"_s, user()))
            .value_or(Failure::api);
    }
    // The size stands last here, unlike in the repository call, so that it can have a default. A
    // call that did not end reads as false.
    bool complete(const QString &fileId, const QString &groupId, const QString &url, qint64 size = 1000)
    {
        return test::waitFor(repository.completeUploadGroup(fileId, size, groupId, url, user())).value_or(false);
    }
    // None also when the call did not end (the wait fails the case then).
    std::optional<bool> allowed() { return test::waitFor(repository.checkAllowUpload(user())).value_or(std::nullopt); }
    // The wait wraps the repository's own optional in a second one. Both an unfinished call and an
    // address that was not found come out as none.
    std::optional<QString> resolve(const QString &fileId, const QString &groupId)
    {
        return test::waitFor(repository.resolveStorageUrlForCloudFile(fileId, groupId)).value_or(std::nullopt);
    }
    QString user() const { return auth->session()->userId; }
    qsizetype sentTo(QStringView path) const { return requestsTo(path.toString()).size(); }

    CloudStorageRepository repository;
};

// The code is judged before the content: a failing code decides the result even when the group
// beside it is usable, and a success code still needs a group id and a file with an id.
TEST_F(CloudStorageRepositoryTest, AReservationReadsItsCodeUpperCasedAndTakesZeroAsSuccess)
{
    // The group id is padded on purpose: " g " has to come back as "g" in the first row.
    const QJsonObject file {{u"fileId"_s, u"f"_s}};
    const QJsonObject group {{u"groupId"_s, u" g "_s}, {u"files"_s, QJsonArray {file}}};
    // Reserved lists group id, file id, whether the file is held already, and the storage URL.
    // Numeric ids become text (42 reads as "42"), "id" stands in for "fileId" and "linkUrl" for
    // "storageUrl". The text "true" does not count as a true "exist". A missing code is treated
    // like an unknown failing one and gives Failure::space, while a success code with unusable
    // content gives Failure::api.
    const struct {
        const char *name;
        FakeResponse answer;
        CloudMeetingAudioPreAllocation read;
    } cases[] = {
        {"code 0", cloudEnvelope(group, u"0"_s), Reserved {u"g"_s, u"f"_s, false, std::nullopt}},
        {"code 200, held already",
         cloudEnvelope(
             QJsonObject {
                 {u"groupId"_s, 42},
                 {u"exist"_s, true},
                 {u"files"_s, QJsonArray {QJsonObject {{u"fileId"_s, 7}, {u"storageUrl"_s, u"https://s/a.wav"_s}}}}},
             u"200"_s),
         Reserved {u"42"_s, u"7"_s, true, u"https://s/a.wav"_s}},
        {"an id and a link only",
         cloudEnvelope(
             QJsonObject {
                 {u"groupId"_s, u"g"_s},
                 {u"exist"_s, u"true"_s},
                 {u"files"_s, QJsonArray {QJsonObject {{u"id"_s, u"i-1"_s}, {u"linkUrl"_s, u" https://l/a.wav "_s}}}}},
             u"ok"_s),
         Reserved {u"g"_s, u"i-1"_s, false, u"https://l/a.wav"_s}},
        {"ILLEGAL_ARGUMENT", cloudEnvelope(QJsonValue::Null, u"ILLEGAL_ARGUMENT"_s), Failure::duplicateMd5},
        {"illegal_argument in lower case", cloudEnvelope(group, u" illegal_argument"_s), Failure::duplicateMd5},
        {"any other failing code", cloudEnvelope(group, u"SPACE_NOT_ENOUGH"_s), Failure::space},
        {"no code", FakeResponse::json(QJsonObject {{u"resContent"_s, group}}), Failure::space},
        {"no files", cloudEnvelope(QJsonObject {{u"groupId"_s, u"g"_s}, {u"files"_s, QJsonArray()}}, u"OK"_s),
         Failure::api},
        {"no group id", cloudEnvelope(QJsonObject {{u"files"_s, QJsonArray {file}}}, u"OK"_s), Failure::api},
        {"a file that is not a map",
         cloudEnvelope(QJsonObject {{u"groupId"_s, u"g"_s}, {u"files"_s, QJsonArray {1}}}, u"OK"_s), Failure::api},
        {"a file without an id",
         cloudEnvelope(QJsonObject {{u"groupId"_s, u"g"_s}, {u"files"_s, QJsonArray {QJsonObject()}}}, u"OK"_s),
         Failure::api},
        {"no content", cloudEnvelope(QJsonValue::Null, u"OK"_s), Failure::api},
        {"a server error", FakeResponse::error(503), Failure::api},
    };
    const QString path = writeFile(u"talk.wav"_s, 1000);
    for (const auto &c : cases) {
        // The route is set anew for each row, so the call that follows gets this row's answer.
        gateway.route("POST", CloudStorageRepository::kPreAllocatePath.toString(), c.answer);
        EXPECT_EQ(reserve(u"talk.wav"_s, path), c.read) << c.name;
    }
}

// Each call spoils one argument and keeps the others usable, so a refusal can be traced to that
// argument.
TEST_F(CloudStorageRepositoryTest, BadInputIsRefusedWithoutARequest)
{
    const QString path = writeFile(u"talk.wav"_s, 1000);
    EXPECT_EQ(reserve(u"  "_s, path), CloudMeetingAudioPreAllocation(Failure::api));
    EXPECT_EQ(reserve(u"talk.wav"_s, path, 0), CloudMeetingAudioPreAllocation(Failure::api));
    // Called directly because reserve() fills in the signed-in user, and here the user id has to
    // be blank.
    EXPECT_EQ(test::waitFor(repository.preAllocateMeetingAudio(u"talk.wav"_s, path, 10, u"audio/wav"_s, u" "_s)),
              CloudMeetingAudioPreAllocation(Failure::api));
    EXPECT_FALSE(complete(u" "_s, u"g"_s, u"https://s/a"_s));
    EXPECT_FALSE(complete(u"f"_s, u""_s, u"https://s/a"_s));
    EXPECT_FALSE(complete(u"f"_s, u"g"_s, u"https://s/a"_s, 0));
    // The outer optional tells whether the call ended, the inner one whether there is a detail.
    // The outer one is asserted first, as reading through an empty optional is undefined.
    const std::optional<std::optional<CloudFileGroupDetail>> detail
        = test::waitFor(repository.fetchGroupDetail(u"  "_s));
    ASSERT_TRUE(detail);
    EXPECT_FALSE(*detail);
    // Failure::api and false are also what a bad answer from the server gives, so it takes these
    // counts to show that nothing was sent.
    EXPECT_EQ(sentTo(CloudStorageRepository::kPreAllocatePath), 0);
    EXPECT_EQ(sentTo(CloudStorageRepository::kCompletePath), 0);
    EXPECT_EQ(sentTo(CloudStorageRepository::kGroupDetailPath), 0);
}

// The bodies are compared as bytes, because parsing them into a QJsonObject would sort the keys
// and hide a change of order.
TEST_F(CloudStorageRepositoryTest, TheReservationAndTheCompletionSendTheirKeysInOrder)
{
    const QString path = writeFile(u"talk.wav"_s, 1000);
    // No route is set here, so the fake cloud answers and keeps a group for the second half of the
    // test. The padded name must be sent trimmed, both as group name and as file name.
    ASSERT_TRUE(std::holds_alternative<Reserved>(reserve(u" talk.wav "_s, path)));
    // The path is pasted in without JSON escaping, so it must hold no quotes or backslashes. The
    // conversation id is sent as an empty string, not left out.
    const QByteArray expected = "{\"userId\":\"" + user().toUtf8()
        + "\",\"groupName\":\"talk.wav\",\"groupType\":\"meeting_recording\",\"sourceType\":\"meeting\","
          "\"businessType\":\"meeting_note\",\"moduleCode\":\"meeting\",\"conversation_id\":\"\","
          "\"files\":[{\"fileName\":\"talk.wav\",\"fileSize\":1000,\"filePath\":\""
        + path.toUtf8() + "\",\"mimeType\":\"audio/wav\",\"fileType\":\"audio\",\"sourceType\":\"meeting\"}]}";
    EXPECT_EQ(requestsTo(CloudStorageRepository::kPreAllocatePath.toString()).first().body, expected);

    // The completion uses the ids of the group that the reservation above created.
    const FakeCloudGroup group = cloud->groups().first();
    for (const QString &url : {u"https://s/talk.wav"_s, u"  "_s}) {
        // Both passes get the same canned success, which leaves the URL as the one thing that
        // differs between the two bodies.
        gateway.route("POST", CloudStorageRepository::kCompletePath.toString(),
                      cloudEnvelope(QJsonValue::Null, u"OK"_s));
        EXPECT_TRUE(complete(group.fileId, group.groupId, url));
        // For the blank URL the key goes together with its comma, so the file entry ends right
        // after "fileSize":1000.
        const QByteArray storage = url.trimmed().isEmpty() ? QByteArray() : ",\"storageUrl\":\"" + url.toUtf8() + '"';
        // On the second pass two completions have been recorded, hence last() and not first().
        EXPECT_EQ(requestsTo(CloudStorageRepository::kCompletePath.toString()).last().body,
                  "{\"userId\":\"" + user().toUtf8() + "\",\"groupId\":\"" + group.groupId.toUtf8()
                      + "\",\"status\":\"success\",\"files\":[{\"fileId\":\"" + group.fileId.toUtf8()
                      + "\",\"status\":\"success\",\"fileSize\":1000" + storage + "}]}")
            << "a blank storage URL is left out";
    }
}

// Success rests on the code alone: the rows that pass carry null content. Case does not matter
// ("ok" passes), and a body without a code is not done.
TEST_F(CloudStorageRepositoryTest, ACompletionIsDoneForZeroOkAnd200Only)
{
    const struct {
        FakeResponse answer;
        bool done;
    } cases[] = {
        {cloudEnvelope(QJsonValue::Null, u"0"_s), true},   {cloudEnvelope(QJsonValue::Null, u"ok"_s), true},
        {cloudEnvelope(QJsonValue::Null, u"200"_s), true}, {cloudEnvelope(QJsonValue::Null, u"NOT_FOUND"_s), false},
        {FakeResponse::json(QJsonObject()), false},        {FakeResponse::error(500), false},
    };
    for (const auto &c : cases) {
        gateway.route("POST", CloudStorageRepository::kCompletePath.toString(), c.answer);
        EXPECT_EQ(complete(u"f"_s, u"g"_s, u"https://s/a.wav"_s), c.done) << c.answer.body.toStdString();
    }
}

// The answer has three states: true, false, and none when the capacity could not be read, so that
// callers can tell a full cloud from a failed read.
TEST_F(CloudStorageRepositoryTest, TheCapacityDecidesWhetherAnUploadMayStart)
{
    // A real boolean in "allowUpload" wins over "full", so allowed though full gives true. The
    // text "true" is not a boolean, so "full" decides and gives false. With neither key present
    // uploading is allowed, even at 99 percent used. Code "0", a success for reservations, is a
    // failed read here.
    const struct {
        const char *name;
        FakeResponse answer;
        std::optional<bool> allowed;
    } cases[] = {
        {"not allowed, not full", cloudEnvelope(QJsonObject {{u"allowUpload"_s, false}, {u"full"_s, false}}, u"OK"_s),
         false},
        {"full, nothing said of uploads", cloudEnvelope(QJsonObject {{u"full"_s, true}}, u"OK"_s), false},
        {"neither", cloudEnvelope(QJsonObject {{u"usedPercent"_s, 99}}, u"200"_s), true},
        {"allowed as text, full",
         cloudEnvelope(QJsonObject {{u"allowUpload"_s, u"true"_s}, {u"full"_s, true}}, u"OK"_s), false},
        {"allowed though full", cloudEnvelope(QJsonObject {{u"allowUpload"_s, true}, {u"full"_s, true}}, u"OK"_s),
         true},
        {"a failed read", cloudEnvelope(QJsonValue::Null, u"500"_s), std::nullopt},
        {"code 0 is no success here", cloudEnvelope(QJsonObject {{u"full"_s, true}}, u"0"_s), std::nullopt},
        {"content that is not a map", cloudEnvelope(QJsonArray {1}, u"OK"_s), std::nullopt},
        {"a server error", FakeResponse::error(502), std::nullopt},
    };
    for (const auto &c : cases) {
        gateway.route("GET", CloudStorageRepository::kCapacityInfoPath.toString(), c.answer);
        EXPECT_EQ(allowed(), c.allowed) << c.name;
    }
    // The user travels as a query parameter, since this is a GET without a body.
    EXPECT_EQ(requestsTo(CloudStorageRepository::kCapacityInfoPath.toString()).last().query.queryItemValue(u"userId"_s),
              user());
    // The route still gives the 502 of the last row, so this asserts that the call ended, not that
    // it read anything. What counts is the request it sent.
    ASSERT_TRUE(test::waitFor(repository.fetchCapacityInfo(std::nullopt)));
    EXPECT_FALSE(
        requestsTo(CloudStorageRepository::kCapacityInfoPath.toString()).last().query.hasQueryItem(u"userId"_s))
        << "no user, no parameter";
}

// One odd field costs that field and not the whole group; an entry is dropped when it is not a map
// or has no id.
TEST_F(CloudStorageRepositoryTest, TheGroupDetailReadsLooselyTypedFiles)
{
    // Six entries go in and four come out: the one without an id and the plain text are skipped.
    // The rest keep their order, so f-2, f-3 and f-4 end up at indexes 1 to 3.
    gateway.route(
        "POST", CloudStorageRepository::kGroupDetailPath.toString(),
        cloudEnvelope(QJsonObject {{u"title"_s, u" Board call "_s},
                                   {u"downloadUrl"_s, u" "_s},
                                   {u"files"_s,
                                    QJsonArray {QJsonObject {{u"id"_s, 5},
                                                             {u"fileSize"_s, u" 2048 "_s},
                                                             {u"ossPath"_s, u"pellax/vaxo/meeting/a.wav"_s},
                                                             {u"storageUrl"_s, u" "_s}},
                                                QJsonObject {{u"fileName"_s, u"no id"_s}}, u"not a map"_s,
                                                QJsonObject {{u"fileId"_s, u"f-2"_s},
                                                             {u"fileSize"_s, 1024.9},
                                                             {u"linkUrl"_s, u"https://l/b.wav"_s}},
                                                QJsonObject {{u"fileId"_s, u"f-3"_s}, {u"fileSize"_s, u"big"_s}},
                                                QJsonObject {{u"fileId"_s, u"f-4"_s}, {u"fileSize"_s, 1e20}}}}},
                      u"OK"_s));
    const std::optional<std::optional<CloudFileGroupDetail>> read
        = test::waitFor(repository.fetchGroupDetail(u" g-1 "_s));
    ASSERT_TRUE(read && *read);
    const CloudFileGroupDetail &detail = **read;
    // The padded " g-1 " is trimmed before it is sent, and the body holds no other key.
    EXPECT_EQ(requestsTo(CloudStorageRepository::kGroupDetailPath.toString()).first().json().object(),
              (QJsonObject {{u"groupId"_s, u"g-1"_s}}));
    EXPECT_EQ(detail.title, u"Board call"_s);
    // A blank address is read as none, not as an empty string.
    EXPECT_FALSE(detail.downloadUrl);
    // An assertion, because the lines below index into the list.
    ASSERT_EQ(detail.files.size(), 4);
    EXPECT_EQ(detail.files[0].fileId, u"5"_s);
    EXPECT_EQ(detail.files[0].fileSize, 2048);
    EXPECT_EQ(detail.files[0].filePath, u"pellax/vaxo/meeting/a.wav"_s);
    EXPECT_FALSE(detail.files[0].storageUrl);
    // The blank storage URL was dropped and there is no link, so the result is empty. The path in
    // "ossPath" is kept as filePath but is not offered as an address.
    EXPECT_EQ(detail.files[0].resourceUrl(), QString());
    EXPECT_EQ(detail.files[1].fileSize, 1024) << "truncated toward zero";
    EXPECT_EQ(detail.files[1].resourceUrl(), u"https://l/b.wav"_s);
    // A size that is not a number is read as none, and the file itself stays in the list.
    EXPECT_FALSE(detail.files[2].fileSize);
    // 1e20 is above the largest qint64, about 9.2e18, and converting such a double would be
    // undefined.
    EXPECT_FALSE(detail.files[3].fileSize) << "beyond the 64-bit range";
    // The first file is the primary one even though it has no address.
    EXPECT_EQ(detail.primaryFile(), detail.files[0]);
}

TEST_F(CloudStorageRepositoryTest, TheStoredAddressIsTheWantedFilesElseTheFirstFilesOne)
{
    gateway.route(
        "POST", CloudStorageRepository::kGroupDetailPath.toString(),
        cloudEnvelope(
            QJsonObject {{u"files"_s,
                          QJsonArray {QJsonObject {{u"fileId"_s, u"a"_s}, {u"storageUrl"_s, u"https://s/a.wav"_s}},
                                      QJsonObject {{u"fileId"_s, u"b"_s}, {u"linkUrl"_s, u"https://l/b.wav"_s}}}}},
            u"OK"_s));
    // "b" has only a link, which serves as its address. "elsewhere" matches no file, so the first
    // file's address is given instead.
    const struct {
        QString fileId;
        std::optional<QString> url;
    } cases[] = {
        {u"b"_s, u"https://l/b.wav"_s},
        {u"a"_s, u"https://s/a.wav"_s},
        {u"elsewhere"_s, u"https://s/a.wav"_s},
    };
    for (const auto &c : cases)
        EXPECT_EQ(resolve(c.fileId, u"g"_s), c.url) << c.fileId.toStdString();
    // With no files there is nothing to fall back on, so the result is none.
    gateway.route("POST", CloudStorageRepository::kGroupDetailPath.toString(),
                  cloudEnvelope(QJsonObject {{u"files"_s, QJsonArray()}}, u"OK"_s));
    EXPECT_EQ(resolve(u"a"_s, u"g"_s), std::nullopt) << "a group without files";
    gateway.route("POST", CloudStorageRepository::kGroupDetailPath.toString(), FakeResponse::error(500));
    EXPECT_EQ(resolve(u"a"_s, u"g"_s), std::nullopt) << "a failed read";
}

// The fake cloud as a whole: a completed group counts and is found again, the
// same file is known, a copy is refused by its MD5, and a full cloud takes nothing.
TEST_F(CloudStorageRepositoryTest, AgainstTheCloudACompletedGroupADuplicateAndAFullCloud)
{
    const QString path = writeFile(u"standup.wav"_s, 4096);
    // Asserted, since everything below needs an account that still has room.
    ASSERT_EQ(allowed(), true);
    const CloudMeetingAudioPreAllocation first = reserve(u"standup.wav"_s, path, 4096);
    ASSERT_TRUE(std::holds_alternative<Reserved>(first));
    // Copied out because these ids are used again for the completion, the lookup and the repeated
    // reservation.
    const Reserved reserved = std::get<Reserved>(first);
    EXPECT_FALSE(reserved.exist);
    // Taken between reservation and completion, so the rise checked below comes from the
    // completion.
    const double usedBefore = cloud->account(user()).usedGb;
    ASSERT_TRUE(complete(reserved.fileId, reserved.groupId, u"https://oss/standup.wav"_s, 4096));
    EXPECT_EQ(cloud->completedGroupCount(), 1);
    EXPECT_GT(cloud->account(user()).usedGb, usedBefore);
    EXPECT_EQ(resolve(reserved.fileId, reserved.groupId), u"https://oss/standup.wav"_s);
    const std::optional<std::optional<QJsonObject>> capacity = test::waitFor(repository.fetchCapacityInfo(user()));
    ASSERT_TRUE(capacity && *capacity);
    // The two numbers are compared as they stand, with no conversion between units.
    EXPECT_DOUBLE_EQ((**capacity).value(u"usedBytes"_s).toDouble(), cloud->account(user()).usedGb);

    // The same path again gives back the ids of the first reservation, now with the address that
    // its completion stored.
    EXPECT_EQ(reserve(u"standup.wav"_s, path, 4096),
              CloudMeetingAudioPreAllocation(
                  Reserved {reserved.groupId, reserved.fileId, true, u"https://oss/standup.wav"_s}))
        << "the same file again is held already";
    // The copy has the same bytes under another path and name, which makes it a duplicate and not
    // the file already held.
    const QString copy = path + u".copy.wav"_s;
    ASSERT_TRUE(QFile::copy(path, copy));
    EXPECT_EQ(reserve(u"copy.wav"_s, copy, 4096), CloudMeetingAudioPreAllocation(Failure::duplicateMd5));

    // 5 of 5 GB used leaves no room. This comes after the earlier steps because they need space to
    // reserve and complete.
    cloud->setAccount(user(), FakeCloudAccount {.totalGb = 5, .usedGb = 5});
    EXPECT_EQ(allowed(), false);
    EXPECT_EQ(reserve(u"other.wav"_s, writeFile(u"other.wav"_s, 4096), 4096),
              CloudMeetingAudioPreAllocation(Failure::space));
    // The group exists but the file id is unknown, so the completion must be refused.
    EXPECT_FALSE(complete(u"nope"_s, reserved.groupId, u"https://oss/x.wav"_s)) << "not that group's file";
}

} // namespace
} // namespace nolk::test
