/*
 * Exercises LocalDataCache against a temporary folder. Each entry is a JSON file named after its
 * key, in a folder named after its user, holding a payload and the time it was fetched. The tests
 * write through the cache and then look at the files directly, or plant files by hand and read
 * them through the cache. Sessions tie writes to a sign-in: clearing a user ends the session, and
 * later writes are dropped until beginSession opens a new one. The rest covers damaged files,
 * replacement in one step, folder permissions, and links that lead out of the cache root.
 */
#include "app/services/cache/local_data_cache.h"
#include "tests/support/coro_wait.h"
#include "tests/support/log_capture.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QTemporaryDir>
#include <QtCore/QThread>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

class LocalDataCacheTest : public ::testing::Test {
protected:
    QString support() const { return dir.path() + u"/support"_s; }
    // True means the write finished without an error, not that a file exists: a write dropped
    // because the session has ended also reports success.
    bool write(const QString &user, const QString &key, const QJsonObject &payload)
    {
        const auto done = test::waitFor(cache.write(user, key, payload));
        return done && done->isSuccess();
    }
    // Flattens the two layers of optional, so a wait without a result and an entry that is absent
    // both come back as nothing.
    std::optional<LocalDataCacheEnvelope> readEnvelope(const QString &user, const QString &key)
    {
        return test::waitFor(cache.readEnvelope(user, key)).value_or(std::nullopt);
    }
    // Plants a file behind the cache's back, making its folders first. The ASSERT needs a void
    // function, and when it fails it leaves only this helper, not the test that called it.
    static void putFile(const QString &path, const QByteArray &bytes)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }
    // A file that can't be opened reads as empty bytes, so a missing file and an empty one look
    // the same here.
    static QByteArray fileBytes(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Declared before the cache, so it is destroyed after it and the folder outlives its user.
    QTemporaryDir dir;
    // The cache is given a function for its support folder, not a path; the function captures the
    // fixture, which owns the temporary folder.
    LocalDataCache cache {[this] { return support(); }};
};

TEST_F(LocalDataCacheTest, KeysAndUserIdsNameFilesAndFoldersInsideTheCache)
{
    struct Case {
        QString raw;
        QString name;
    };
    // Blanks at the ends are trimmed and a run of unsuitable characters becomes one underscore: "
    // a//b " gives a_b. A key with nothing left gets the name _empty.
    const Case keys[] = {
        {u"chat/conversations_p1"_s, u"chat_conversations_p1"_s},
        {u"meeting/detail/2024 Q1"_s, u"meeting_detail_2024_Q1"_s},
        {u"chat/messages/ab c"_s, u"chat_messages_ab_c"_s},
        {u"  \t "_s, u"_empty"_s},
        {u" a//b "_s, u"a_b"_s},
    };
    for (const Case &c : keys)
        EXPECT_EQ(LocalDataCache::_sanitizeKey(c.raw), c.name) << c.raw.toStdString();
    EXPECT_EQ(QFileInfo(cache._fileFor(u"u1"_s, u"chat/messages/ab c"_s)).fileName(), u"chat_messages_ab_c.json"_s);

    const QString root = support() + u"/data_cache/"_s;
    // Slashes of both kinds are replaced, and a name that is only dots gets a leading underscore,
    // so it can't mean this folder or its parent. In "../../etc" the dots may stay, because
    // without the slashes it is a single plain name.
    const Case users[] = {
        {u"u-1001"_s, u"u-1001"_s},       {u"用户42号"_s, u"_42_"_s}, {u".."_s, u"_.."_s},  {u"."_s, u"_."_s},
        {u"../../etc"_s, u".._.._etc"_s}, {u"a/b\\c"_s, u"a_b_c"_s},  {u""_s, u"_empty"_s},
    };
    for (const Case &c : users) {
        EXPECT_EQ(cache._userDirectory(c.raw), root + c.name) << c.raw.toStdString();
        // absolutePath() gives the parent folder without a trailing slash, hence the slash added
        // before comparing it with the root.
        EXPECT_EQ(QFileInfo(cache._userDirectory(c.raw)).absolutePath() + u'/', root) << "one level below the root";
    }
}

TEST_F(LocalDataCacheTest, AWrittenEntryReadsBackWithItsTime)
{
    const QJsonObject payload {{u"items"_s, QJsonArray {1, 2}}, {u"name"_s, u"x"_s}};
    ASSERT_TRUE(write(u"u1"_s, u"meeting/list_p1"_s, payload));
    const QString path = cache._fileFor(u"u1"_s, u"meeting/list_p1"_s);
    const QByteArray bytes = fileBytes(path);
    EXPECT_TRUE(bytes.startsWith("{\n  \"")) << "two-space indent: " << bytes.toStdString();
    const QString fetchedAt = QJsonDocument::fromJson(bytes).object().value(u"fetchedAt"_s).toString();
    EXPECT_TRUE(fetchedAt.endsWith(u'Z'));
    // Takes what follows the first dot, for example "123Z": three digits and the Z make four
    // characters.
    EXPECT_EQ(fetchedAt.section(u'.', 1).size(), 4) << "milliseconds and Z: " << fetchedAt.toStdString();

    const auto envelope = readEnvelope(u"u1"_s, u"meeting/list_p1"_s);
    ASSERT_TRUE(envelope);
    EXPECT_EQ(envelope->payload, payload);
    EXPECT_EQ(envelope->fetchedAt.timeSpec(), Qt::UTC);
    // Allows a minute of difference, so a slow run doesn't fail on the clock.
    EXPECT_LE(qAbs(envelope->fetchedAt.secsTo(QDateTime::currentDateTimeUtc())), 60);

    // The decoder is given the payload object alone, not the envelope around it, so it finds
    // "name" at the top level.
    const auto decoded = test::waitFor(cache.read<QString>(u"u1"_s, u"meeting/list_p1"_s, [](const QJsonObject &json) {
        return std::optional<QString>(json.value(u"name"_s).toString());
    }));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(*decoded, std::optional<QString>(u"x"_s));
    EXPECT_FALSE(readEnvelope(u"u2"_s, u"meeting/list_p1"_s)) << "another user has no copy";
}

TEST_F(LocalDataCacheTest, APayloadTextKeepsItsKeyOrderAndDecodesOnTheWorker)
{
    // QJsonObject keeps its keys sorted, so a pass through it would put alpha before zeta. Finding
    // zeta still first shows that the text was put into the file as it came.
    const QByteArray text = R"({"zeta":1,"alpha":{"b":2,"a":3}})";
    const auto written = test::waitFor(cache.writeText(cache.session(u"u1"_s), u"k"_s, text));
    ASSERT_TRUE(written && written->isSuccess());
    const QByteArray bytes = fileBytes(cache._fileFor(u"u1"_s, u"k"_s));
    EXPECT_TRUE(bytes.contains(QByteArray(QByteArray("\"payload\": ") + text))) << bytes.toStdString();
    EXPECT_TRUE(QJsonDocument::fromJson(bytes).object().value(u"fetchedAt"_s).toString().endsWith(u'Z'));

    const QThread *caller = QThread::currentThread();
    const QThread *decodedOn = nullptr;
    // The decoder writes to a local through a reference. That works because waitFor returns only
    // after the read is done, and the local is looked at after that.
    const auto decoded = test::waitFor(cache.readOnWorker<int>(u"u1"_s, u"k"_s, [&](const QJsonObject &json) {
        decodedOn = QThread::currentThread();
        return std::optional<int>(json.value(u"alpha"_s).toObject().value(u"a"_s).toInt());
    }));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(*decoded, std::optional<int>(3));
    EXPECT_NE(decodedOn, caller);
    // With no entry there is nothing to decode: the wait has a result, but the optional inside it
    // is empty and the decoder's 1 never appears.
    const auto none = test::waitFor(cache.readOnWorker<int>(u"u1"_s, u"none"_s, [](const QJsonObject &) { return 1; }));
    ASSERT_TRUE(none);
    EXPECT_FALSE(*none);

    // A session that has ended takes no text either.
    const LocalDataCacheSession ended = cache.session(u"u1"_s);
    ASSERT_TRUE(test::waitFor(cache.clearUser(u"u1"_s)));
    ASSERT_TRUE(test::waitFor(cache.writeText(ended, u"k"_s, text)));
    EXPECT_FALSE(QFileInfo::exists(cache._fileFor(u"u1"_s, u"k"_s)));
}

// A reader of the payload's text gets it as the writer wrote it, from either
// writer's layout; any other layout is read as a document and handed over as
// text, and a damaged entry is set aside as ever.
TEST_F(LocalDataCacheTest, APayloadIsHandedToATextReaderAsWritten)
{
    // The closing brace inside a string value matters: a reader that looked for the payload's end
    // by counting braces, without minding strings, would stop too early.
    const QByteArray text = R"({"zeta":1,"alpha":{"b":"}","a":3}})";
    // The decoder sees a view, which doesn't own its bytes, so it returns a copy that outlives the
    // read.
    const auto readText = [this] {
        return test::waitFor(cache.readTextOnWorker<QByteArray>(
                                 u"u1"_s, u"k"_s, [](QByteArrayView payload) { return payload.toByteArray(); }))
            .value_or(std::nullopt);
    };
    ASSERT_TRUE(test::waitFor(cache.writeText(cache.session(u"u1"_s), u"k"_s, text)));
    EXPECT_EQ(readText(), std::optional<QByteArray>(text));

    // This entry goes through a QJsonObject, which sorts the keys, so the text is compared as a
    // parsed document and not byte by byte.
    ASSERT_TRUE(write(u"u1"_s, u"k"_s, QJsonDocument::fromJson(text).object()));
    const std::optional<QByteArray> fromObject = readText();
    ASSERT_TRUE(fromObject);
    EXPECT_EQ(QJsonDocument::fromJson(*fromObject), QJsonDocument::fromJson(text));

    const QString path = cache._fileFor(u"u1"_s, u"k"_s);
    // Here the payload comes before the time, which neither writer does. The text comes back as
    // {"a":1}, without the space of the file, because it was parsed and written out again.
    putFile(path, R"({"payload": {"a": 1}, "fetchedAt": "2024-01-01T00:00:00Z"})");
    EXPECT_EQ(readText(), std::optional<QByteArray>(R"({"a":1})")) << "another layout reads as a document";

    const QByteArray damaged = "{\"fetchedAt\": \"2024-01-01T00:00:00Z\", \"payload\": {\"a\": ";
    putFile(path, damaged);
    ScopedLogCapture log;
    EXPECT_FALSE(readText());
    EXPECT_EQ(fileBytes(path + u".unreadable"_s), damaged);
    // The default of 1 makes a wait without a result count as a failure too; only a finished read
    // that found nothing passes.
    EXPECT_FALSE(
        test::waitFor(cache.readTextOnWorker<int>(u"u1"_s, u"none"_s, [](QByteArrayView) { return 1; })).value_or(1));
}

TEST_F(LocalDataCacheTest, LooseEnvelopesReadWithDefaults)
{
    const QString path = cache._fileFor(u"u1"_s, u"k"_s);
    putFile(path, R"({"payload": [1, 2, 3]})");
    auto envelope = readEnvelope(u"u1"_s, u"k"_s);
    ASSERT_TRUE(envelope);
    EXPECT_TRUE(envelope->payload.isEmpty()) << "an array payload reads as an empty map";
    EXPECT_LE(qAbs(envelope->fetchedAt.secsTo(QDateTime::currentDateTimeUtc())), 60) << "no time: the time of reading";

    // The time is a number and not text, yet the entry is kept and its payload can be read.
    putFile(path, R"({"fetchedAt": 17, "payload": {"a": 1}})");
    envelope = readEnvelope(u"u1"_s, u"k"_s);
    ASSERT_TRUE(envelope);
    EXPECT_EQ(envelope->payload.value(u"a"_s).toInt(), 1);
}

TEST_F(LocalDataCacheTest, AnUnreadableEntryIsSetAsideAndReadsAsNothing)
{
    // Three kinds of damage: JSON that breaks off, valid JSON that is not an object, and bytes
    // that are not UTF-8 text.
    const QByteArray damaged[] = {"{\"fetchedAt\": \"2024-01-01T00:00:00Z\", \"payl", "[1, 2]", "\xff\xfe garbage"};
    for (const QByteArray &bytes : damaged) {
        // Every round uses the same key, so the .unreadable file of one round has to give way to
        // the next for the bytes to match.
        const QString path = cache._fileFor(u"u1"_s, u"k"_s);
        putFile(path, bytes);
        // Made anew in each round, so the single warning counted below belongs to this round's
        // read.
        ScopedLogCapture log;
        EXPECT_FALSE(readEnvelope(u"u1"_s, u"k"_s)) << bytes.toStdString();
        EXPECT_FALSE(QFileInfo::exists(path)) << "not read again";
        EXPECT_EQ(fileBytes(path + u".unreadable"_s), bytes) << "kept aside, not lost";
        EXPECT_EQ(log.count(LogLevel::Warning, u"LocalDataCache"), 1);
        // The damaged file has been moved away, so a second read finds no entry and doesn't run
        // its decoder.
        const auto decoded = test::waitFor(cache.read<int>(u"u1"_s, u"k"_s, [](const QJsonObject &) { return 1; }));
        ASSERT_TRUE(decoded);
        EXPECT_FALSE(*decoded);
    }
}

TEST_F(LocalDataCacheTest, AWriteReplacesTheWholeFileAtOnce)
{
    ASSERT_TRUE(write(u"u1"_s, u"k"_s, QJsonObject {{u"v"_s, 1}}));
    const QString path = cache._fileFor(u"u1"_s, u"k"_s);
    const QByteArray before = fileBytes(path);
    // A reader that opened the old copy keeps reading all of it: the new copy
    // is a new file renamed over the old one, never the old one rewritten.
    QFile reader(path);
    ASSERT_TRUE(reader.open(QIODevice::ReadOnly));
    // The new copy is much longer than the old one, so any mixture of the two would show in what
    // the open reader gets.
    ASSERT_TRUE(write(u"u1"_s, u"k"_s, QJsonObject {{u"v"_s, 2}, {u"more"_s, QString(4096, u'x')}}));
    EXPECT_EQ(reader.readAll(), before);
    EXPECT_EQ(readEnvelope(u"u1"_s, u"k"_s)->payload.value(u"v"_s).toInt(), 2);
    EXPECT_EQ(QDir(cache._userDirectory(u"u1"_s)).entryList(QDir::Files), QStringList {u"k.json"_s})
        << "no temporary file is left";

    // A write that cannot land fails and leaves the copy that was there.
    const QString blocked = cache._fileFor(u"u1"_s, u"blocked"_s);
    // Makes a folder with the very name the entry's file would have, so the new copy can't be put
    // in its place.
    ASSERT_TRUE(QDir().mkpath(blocked));
    const auto failed = test::waitFor(cache.write(u"u1"_s, u"blocked"_s, QJsonObject {}));
    ASSERT_TRUE(failed);
    EXPECT_FALSE(failed->isSuccess());
    EXPECT_EQ(readEnvelope(u"u1"_s, u"k"_s)->payload.value(u"v"_s).toInt(), 2);
}

TEST_F(LocalDataCacheTest, ClearingAUserDeletesOnlyThatUsersFiles)
{
    ASSERT_TRUE(write(u"u1"_s, u"a"_s, {}));
    ASSERT_TRUE(write(u"u1"_s, u"b"_s, {}));
    ASSERT_TRUE(write(u"u2"_s, u"a"_s, {}));
    // A folder inside the user's folder, to show that clearing removes the user's entry files but
    // doesn't go down a level.
    ASSERT_TRUE(QDir().mkpath(cache._userDirectory(u"u1"_s) + u"/sub"_s));
    putFile(cache._userDirectory(u"u1"_s) + u"/sub/kept.json"_s, "{}");

    const auto cleared = test::waitFor(cache.clearUser(u"u1"_s));
    ASSERT_TRUE(cleared && cleared->isSuccess());
    EXPECT_FALSE(readEnvelope(u"u1"_s, u"a"_s));
    EXPECT_FALSE(readEnvelope(u"u1"_s, u"b"_s));
    EXPECT_TRUE(readEnvelope(u"u2"_s, u"a"_s));
    EXPECT_TRUE(QFileInfo::exists(cache._userDirectory(u"u1"_s) + u"/sub/kept.json"_s)) << "not recursive";
    EXPECT_TRUE(QFileInfo(cache._userDirectory(u"u1"_s)).isDir()) << "the folder stays";

    // Clearing a user who never had a folder is a success, so callers needn't check first.
    const auto nobody = test::waitFor(cache.clearUser(u"never-seen"_s));
    ASSERT_TRUE(nobody);
    EXPECT_TRUE(nobody->isSuccess());
    const auto removed = test::waitFor(cache.remove(u"u2"_s, u"a"_s));
    ASSERT_TRUE(removed && removed->isSuccess());
    EXPECT_FALSE(readEnvelope(u"u2"_s, u"a"_s));
    const auto again = test::waitFor(cache.remove(u"u2"_s, u"a"_s));
    ASSERT_TRUE(again);
    EXPECT_TRUE(again->isSuccess()) << "nothing to delete";
}

TEST_F(LocalDataCacheTest, TheCacheAndEachUsersFolderAreTheUsersAlone)
{
    ASSERT_TRUE(write(u"u1"_s, u"a"_s, {}));
    // Every permission bit for the group and for others. Masking a folder's permissions with it
    // has to leave nothing, whatever the owner's own bits are.
    const QFileDevice::Permissions anyoneElse = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup
        | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
    for (const QString &folder : {cache.rootDirectory(), cache._userDirectory(u"u1"_s)}) {
        SCOPED_TRACE(folder.toStdString());
        EXPECT_EQ(QFileInfo(folder).permissions() & anyoneElse, QFileDevice::Permissions());
    }
    // A folder found wider is narrowed by the next write.
    ASSERT_TRUE(QFile::setPermissions(cache._userDirectory(u"u1"_s),
                                      QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                          | QFileDevice::ReadOther | QFileDevice::ExeOther));
    // The folder already exists at this point, so its permissions have to be set on a write and
    // not only when the folder is made.
    ASSERT_TRUE(write(u"u1"_s, u"b"_s, {}));
    EXPECT_EQ(QFileInfo(cache._userDirectory(u"u1"_s)).permissions() & anyoneElse, QFileDevice::Permissions());
}

TEST_F(LocalDataCacheTest, AWriteOfASessionThatHasEndedIsDropped)
{
    // The id is trimmed on the way in, so " u1 " and "u1" name the same session and the same
    // folder.
    const LocalDataCacheSession before = cache.session(u" u1 "_s);
    EXPECT_EQ(before.userId, u"u1"_s);
    ASSERT_TRUE(write(u"u1"_s, u"a"_s, {{u"v"_s, 1}}));

    // Sign-out clears the folder; a fetch of that session lands afterwards.
    const auto cleared = test::waitFor(cache.clearUser(u"u1"_s));
    ASSERT_TRUE(cleared && cleared->isSuccess());
    const ScopedLogCapture capture;
    // The caller can't tell a dropped write from a kept one by its result; only the log line and
    // the missing file show it.
    const auto late = test::waitFor(cache.write(before, u"a"_s, {{u"v"_s, 2}}));
    ASSERT_TRUE(late);
    EXPECT_TRUE(late->isSuccess()) << "nothing went wrong: there is nothing to keep";
    EXPECT_FALSE(QFileInfo::exists(cache._fileFor(u"u1"_s, u"a"_s)));
    EXPECT_TRUE(capture.lines().contains(u"[LocalDataCache] write of a.json dropped: the session has ended"_s));
    // Until the user signs in again nothing of theirs is written, whoever asks.
    EXPECT_TRUE(write(u"u1"_s, u"b"_s, {}));
    // A write by plain user id is dropped as well, although the call above returned true.
    EXPECT_FALSE(QFileInfo::exists(cache._fileFor(u"u1"_s, u"b"_s)));
    EXPECT_TRUE(write(u"u2"_s, u"a"_s, {}));
    EXPECT_TRUE(QFileInfo::exists(cache._fileFor(u"u2"_s, u"a"_s))) << "other users' sessions go on";

    // Opens a session with a new generation. The generation tells the two sign-ins apart, since
    // the user id is the same in both.
    cache.beginSession(u"u1"_s);
    const LocalDataCacheSession after = cache.session(u"u1"_s);
    EXPECT_NE(after.generation, before.generation);
    // Calling this again while a session is open must not change the generation, or writes already
    // under way for that session would be dropped.
    cache.beginSession(u"u1"_s);
    EXPECT_EQ(cache.session(u"u1"_s).generation, after.generation) << "an open session goes on";
    // The user has an open session again, but this write carries the old generation, so it is
    // still dropped.
    ASSERT_TRUE(test::waitFor(cache.write(before, u"a"_s, {})));
    EXPECT_FALSE(QFileInfo::exists(cache._fileFor(u"u1"_s, u"a"_s))) << "the old session stays ended";
    ASSERT_TRUE(test::waitFor(cache.write(after, u"a"_s, {{u"v"_s, 3}})));
    const std::optional<LocalDataCacheEnvelope> kept = readEnvelope(u"u1"_s, u"a"_s);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->payload.value(u"v"_s).toInt(), 3);
}

TEST_F(LocalDataCacheTest, DeletesNeverLeaveTheCacheRoot)
{
    // Beside the support folder but within the temporary one, so it lies outside the cache and is
    // still removed at the end.
    const QString outside = dir.path() + u"/outside"_s;
    putFile(outside + u"/precious.json"_s, "{}");
    ASSERT_TRUE(write(u"u0"_s, u"a"_s, {})); // the root exists

    // A user folder that links out of the cache.
    ASSERT_TRUE(QFile::link(outside, cache._userDirectory(u"linked"_s)));
    // The id "linked" is harmless as a name, so cleaning names can't help here. The clear has to
    // notice where the folder really leads, and it fails without deleting anything.
    const auto cleared = test::waitFor(cache.clearUser(u"linked"_s));
    ASSERT_TRUE(cleared);
    EXPECT_FALSE(cleared->isSuccess());
    EXPECT_TRUE(QFileInfo::exists(outside + u"/precious.json"_s));

    // An entry that links out of the cache.
    ASSERT_TRUE(QDir().mkpath(cache._userDirectory(u"u3"_s)));
    ASSERT_TRUE(QFile::link(outside + u"/precious.json"_s, cache._fileFor(u"u3"_s, u"k"_s)));
    // The failure result is what matters most: deleting just the link would also leave
    // precious.json in place, but would report success.
    const auto removed = test::waitFor(cache.remove(u"u3"_s, u"k"_s));
    ASSERT_TRUE(removed);
    EXPECT_FALSE(removed->isSuccess());
    EXPECT_TRUE(QFileInfo::exists(outside + u"/precious.json"_s));

    // A sibling whose name starts with the root's is outside it too.
    const QString sibling = support() + u"/data_cache-old"_s;
    // "data_cache-old" begins with "data_cache", so comparing the start of the paths without a
    // separator would wrongly count it as inside the root.
    putFile(sibling + u"/kept.json"_s, "{}");
    ASSERT_TRUE(QFile::link(sibling, cache._userDirectory(u"old"_s)));
    const auto siblingCleared = test::waitFor(cache.clearUser(u"old"_s));
    ASSERT_TRUE(siblingCleared);
    EXPECT_FALSE(siblingCleared->isSuccess());
    EXPECT_TRUE(QFileInfo::exists(sibling + u"/kept.json"_s));
    ASSERT_TRUE(QFile::link(sibling + u"/kept.json"_s, cache._fileFor(u"u3"_s, u"old"_s)));
    const auto siblingRemoved = test::waitFor(cache.remove(u"u3"_s, u"old"_s));
    ASSERT_TRUE(siblingRemoved);
    EXPECT_FALSE(siblingRemoved->isSuccess());
    EXPECT_TRUE(QFileInfo::exists(sibling + u"/kept.json"_s));

    // Dot names stay one level below the root.
    ASSERT_TRUE(write(u".."_s, u"k"_s, {}));
    // The id ".." became a folder called "_..", so the file lands below the root and not beside
    // it.
    EXPECT_TRUE(QFileInfo::exists(support() + u"/data_cache/_../k.json"_s));
    const auto dots = test::waitFor(cache.clearUser(u".."_s));
    ASSERT_TRUE(dots && dots->isSuccess());
    // Had the clear of ".." reached the root or its parent, this check on another user's entry is
    // there to notice the loss.
    EXPECT_TRUE(readEnvelope(u"u0"_s, u"a"_s)) << "the other users' copies stay";
}

} // namespace
} // namespace nolk::test
