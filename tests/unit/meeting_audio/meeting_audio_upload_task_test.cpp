/*
 * Checks how an upload task survives JSON and the preferences store, and how a static lock table
 * stops one audio file from being imported twice. Tasks are plain values: copyWith makes changed
 * copies, toJson and fromJson convert them, and the store keeps a user's unfinished tasks as one
 * JSON string under a key ending in the user id. The locks are shared by the whole process, so
 * their fixture resets them around each test. Lock entries are bound to processing meetings by
 * reconcile, which also releases them once neither a queued task nor a meeting needs them.
 */
#include "app/models/meeting/meeting_list_item.h"
#include "app/services/meeting/recordings/meeting_audio_upload_task.h"
#include "runtime/prefs/preferences_store.h"
#include "tests/support/coro_wait.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QStandardPaths>
#include <QtCore/QTimeZone>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

// The creation time carries an offset of 3600 s on purpose, so that a missing conversion to UTC
// shows up in the JSON. The phase and the optional fields keep their defaults.
MeetingAudioUploadTask freshTask(const QString &id = u"t-1"_s)
{
    return MeetingAudioUploadTask {
        .id = id,
        .fileName = u"weekly.m4a"_s,
        .filePath = u"/rec/weekly.m4a"_s,
        .createdAt = QDateTime(QDate(2024, 3, 5), QTime(9, 30), QTimeZone(3600)),
        .fingerprint = u"weekly.m4a:2048:1700000000000"_s,
        .progress = 0.25,
    };
}

TEST(MeetingAudioUploadTaskTest, JsonKeepsOnlyWhatIsSet)
{
    const MeetingAudioUploadTask task = freshTask();
    const QJsonObject json = task.toJson();
    // QJsonObject returns its keys sorted, hence the alphabetical list. The optional fields and
    // cloud flags are unset here and must leave no key behind, not even a null one.
    EXPECT_EQ(json.keys(),
              (QStringList {u"createdAt"_s, u"fileName"_s, u"filePath"_s, u"fingerprint"_s, u"id"_s, u"phase"_s,
                            u"progress"_s}));
    // 09:30 at one hour ahead of UTC is 08:30 UTC, written with milliseconds and a Z.
    EXPECT_EQ(json.value(u"createdAt"), u"2024-03-05T08:30:00.000Z"_s);
    EXPECT_EQ(json.value(u"phase"), u"uploading"_s);
    const MeetingAudioUploadTask back = MeetingAudioUploadTask::fromJson(json);
    EXPECT_EQ(back.createdAt, task.createdAt);
    EXPECT_EQ(back.createdAt.timeSpec(), Qt::UTC);
    // Reading gives the time back in UTC, so the expected copy is moved to UTC before whole tasks
    // are compared.
    MeetingAudioUploadTask expected = task;
    expected.createdAt = task.createdAt.toUTC();
    EXPECT_EQ(back, expected);

    MeetingAudioUploadTask full = task.copyWith({.phase = MeetingAudioUploadPhase::failed,
                                                 .errorMessage = u"x"_s,
                                                 .ossRef = u"https://o/k"_s,
                                                 .groupId = u"g"_s,
                                                 .cloudFileId = u"f"_s,
                                                 .cloudExist = true,
                                                 .cloudCompleteDone = true});
    // An empty change must carry over each optional field set above; a field forgotten in copyWith
    // would make the two sides differ.
    EXPECT_EQ(MeetingAudioUploadTask::fromJson(full.toJson()).copyWith({}),
              MeetingAudioUploadTask::fromJson(full.toJson()));
    EXPECT_EQ(full.toJson().value(u"cloudExist"), true);
    EXPECT_EQ(full.toJson().value(u"phase"), u"failed"_s);
}

TEST(MeetingAudioUploadTaskTest, ReadingIsLenient)
{
    // Numbers where text belongs are turned into text (42 becomes "42"), an unreadable date
    // becomes the current time and an unknown phase becomes uploading. The text "true" is not
    // accepted as a flag.
    const QJsonObject odd {
        {u"id"_s, 42},    {u"createdAt"_s, u"yesterday"_s}, {u"phase"_s, u"flying"_s}, {u"progress"_s, 0.5},
        {u"ossRef"_s, 7}, {u"cloudExist"_s, u"true"_s}};
    // Taken before the parse, so the fallback creation time can't be earlier than this.
    const QDateTime before = QDateTime::currentDateTimeUtc();
    const MeetingAudioUploadTask task = MeetingAudioUploadTask::fromJson(odd);
    EXPECT_EQ(task.id, u"42"_s);
    EXPECT_EQ(task.fileName, QString());
    EXPECT_GE(task.createdAt, before);
    EXPECT_EQ(task.phase, MeetingAudioUploadPhase::uploading);
    EXPECT_EQ(task.ossRef, u"7"_s);
    EXPECT_FALSE(task.errorMessage);
    EXPECT_FALSE(task.cloudExist);
}

TEST(MeetingAudioUploadTaskTest, ClearFlagsWinOverValues)
{
    const MeetingAudioUploadTask task
        = freshTask().copyWith({.errorMessage = u"e"_s, .ossRef = u"o"_s, .groupId = u"g"_s, .cloudExist = true});
    // groupId gets a new value and a clear flag in the same call, and the flag must win.
    // clearCloudFields covers both groupId and cloudExist.
    const MeetingAudioUploadTask cleared
        = task.copyWith({.groupId = u"g2"_s, .clearError = true, .clearOssRef = true, .clearCloudFields = true});
    EXPECT_FALSE(cleared.groupId);
    EXPECT_FALSE(cleared.errorMessage);
    EXPECT_FALSE(cleared.ossRef);
    EXPECT_FALSE(cleared.cloudExist);
    EXPECT_EQ(cleared.id, task.id);
    // With no clear flag set, a change of progress alone leaves the group in place.
    EXPECT_EQ(task.copyWith({.progress = 0.9}).groupId, u"g"_s);
}

TEST(MeetingAudioUploadTaskStoreTest, DoneTasksAreNeitherStoredNorRead)
{
    const MeetingAudioUploadTask live = freshTask(u"a"_s);
    const MeetingAudioUploadTask done = freshTask(u"b"_s).copyWith({.phase = MeetingAudioUploadPhase::done});
    // Saved with blanks around the user id and loaded without them: both calls have to trim the id
    // to reach the same key.
    ASSERT_TRUE(test::waitFor(MeetingAudioUploadTaskStore::save(u" u-1 "_s, {live, done})).value_or(false));
    const QList<MeetingAudioUploadTask> loaded = MeetingAudioUploadTaskStore::load(u"u-1"_s);
    ASSERT_EQ(loaded.size(), 1);
    EXPECT_EQ(loaded.first().id, u"a"_s);
    EXPECT_TRUE(MeetingAudioUploadTaskStore::load(u"u-2"_s).isEmpty());
    EXPECT_TRUE(MeetingAudioUploadTaskStore::load(u"  "_s).isEmpty());

    // With the finished task filtered out nothing is left to store, and the key must then hold no
    // value at all rather than an empty array.
    ASSERT_TRUE(test::waitFor(MeetingAudioUploadTaskStore::save(u"u-1"_s, {done})).value_or(false));
    EXPECT_FALSE(PreferencesStore::instance().getString(u"meeting_audio_upload_v1_u-1"_s));
}

// One damaged entry costs only itself: the next save would otherwise drop every import.
TEST(MeetingAudioUploadTaskStoreTest, DamagedEntriesAreSkippedOneByOne)
{
    // Neither the bare number nor the entry whose progress is text can be read as a task. A wrong
    // type for progress drops the entry, while a wrong type for id or ossRef is converted. The
    // good entries on both sides must come back in order.
    const QJsonArray stored {freshTask(u"a"_s).toJson(), QJsonValue(7),
                             QJsonObject {{u"id"_s, u"bad"_s}, {u"progress"_s, u"half"_s}}, freshTask(u"c"_s).toJson()};
    // Besides the damaged array, the stored text may be valid JSON that is not an array, or be cut
    // off. Those load as no tasks instead of failing.
    const struct {
        QString value;
        QStringList ids;
    } cases[] = {
        {QString::fromUtf8(QJsonDocument(stored).toJson()), {u"a"_s, u"c"_s}},
        {u"{\"id\":1}"_s, {}},
        {u"[{"_s, {}},
        {u""_s, {}},
    };
    for (const auto &c : cases) {
        // Written straight to the preference key, past save, because save could not produce such
        // text.
        ASSERT_TRUE(test::waitFor(PreferencesStore::instance().setString(u"meeting_audio_upload_v1_u-1"_s, c.value)));
        QStringList ids;
        for (const MeetingAudioUploadTask &task : MeetingAudioUploadTaskStore::load(u"u-1"_s))
            ids.append(task.id);
        EXPECT_EQ(ids, c.ids) << c.value.toStdString();
    }
}

class MeetingRecordingUploadLockTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Entries left by an earlier test would count as duplicates or get bound to meetings here,
        // so the table starts empty.
        MeetingRecordingUploadLock::resetForTesting();
        folder = QStandardPaths::writableLocation(QStandardPaths::TempLocation) + u"/lock"_s;
        QDir().mkpath(folder);
    }
    void TearDown() override { MeetingRecordingUploadLock::resetForTesting(); }

    // Puts a real one-byte file on disk, since a link can be resolved to its target only when the
    // target exists. The file closes when the helper returns.
    QString file(const QString &name)
    {
        QFile f(folder + u'/' + name);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("x");
        return f.fileName();
    }

    static MeetingListItem item(const QString &id, const QString &title, const QString &status)
    {
        MeetingListItem meeting;
        meeting.meetingId = id;
        meeting.title = title;
        meeting.status = status;
        return meeting;
    }

    QString folder;
};

TEST_F(MeetingRecordingUploadLockTest, FingerprintJoinsNameSizeAndTime)
{
    // The arguments come as name, time, size, but the text joins name, size, time.
    EXPECT_EQ(MeetingRecordingUploadLock::fingerprint(u"a.wav"_s, 1700000000000, 2048), u"a.wav:2048:1700000000000"_s);
}

TEST_F(MeetingRecordingUploadLockTest, ALinkAndItsTargetAreOneEntry)
{
    const QString real = file(u"real.m4a"_s);
    const QString link = folder + u"/link.m4a"_s;
    ASSERT_TRUE(QFile::link(real, link));
    // The first lock comes through the link and the second through the padded real path. Both
    // resolve to the same file, so the table holds one entry under the real path.
    MeetingRecordingUploadLock::lock(u" real.m4a "_s, link, u"fp"_s);
    MeetingRecordingUploadLock::lock(u"real.m4a"_s, u"  "_s + real, u"fp2"_s);
    EXPECT_EQ(MeetingRecordingUploadLock::lockedPathsForTesting(), QStringList {real});
    // The fingerprint matches nothing, so the resolved path alone has to reveal the duplicate.
    EXPECT_TRUE(MeetingRecordingUploadLock::isDuplicate(link, u"other"_s, {}));
    // A path that does not exist can't be resolved, so it just gets forward slashes.
    EXPECT_EQ(MeetingRecordingUploadLock::normalizePath(u"C:\\gone\\x.m4a"_s), u"C:/gone/x.m4a"_s);
    // Unlocking resolves the link as well, and so removes the entry stored under the real path.
    MeetingRecordingUploadLock::unlock(link);
    EXPECT_TRUE(MeetingRecordingUploadLock::lockedPathsForTesting().isEmpty());
}

TEST_F(MeetingRecordingUploadLockTest, DuplicatesAreFoundByPathOrFingerprint)
{
    const QString a = file(u"a.m4a"_s);
    MeetingAudioUploadTask task = freshTask();
    task.filePath = a;
    task.fingerprint = u"a.m4a:1:5"_s;
    // Nothing creates b.m4a on disk first, so the lock has to work for a path that can't be
    // resolved.
    MeetingRecordingUploadLock::lock(u"b.m4a"_s, folder + u"/b.m4a"_s, u"b.m4a:1:9"_s);
    // Rows with the fingerprint "new" can match by path only, and the moved files by fingerprint
    // only. The last row shares neither with the queued task or the lock.
    const struct {
        QString path;
        QString fingerprint;
        bool duplicate;
    } cases[] = {
        {a, u"new"_s, true}, // a queued task's file
        {folder + u"/moved/a.m4a"_s, u"a.m4a:1:5"_s, true}, // moved after its import
        {folder + u"/b.m4a"_s, u"new"_s, true}, // locked
        {folder + u"/elsewhere/b.m4a"_s, u"b.m4a:1:9"_s, true}, // locked, moved
        {folder + u"/c.m4a"_s, u"c.m4a:1:1"_s, false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(MeetingRecordingUploadLock::isDuplicate(c.path, c.fingerprint, {task}), c.duplicate)
            << c.path.toStdString();
}

TEST_F(MeetingRecordingUploadLockTest, FilesBindToMatchingProcessingMeetingsOnce)
{
    // The user is set before locking, because a change of user empties the table.
    MeetingRecordingUploadLock::bindUser(u"u-1"_s);
    // Both files have the same name, so either title below fits both. Each file may go to one
    // meeting only, in the order of locking: folder 1 to m-1, folder 2 to m-2.
    MeetingRecordingUploadLock::lock(u"weekly sync.M4A"_s, folder + u"/1/weekly sync.M4A"_s, u"f1"_s);
    MeetingRecordingUploadLock::lock(u"weekly sync.M4A"_s, folder + u"/2/weekly sync.M4A"_s, u"f2"_s);
    // m-0 comes first and its title matches, but its failed status keeps it from taking a file.
    const QList<MeetingListItem> processing {item(u"m-0"_s, u"Weekly Sync"_s, u"TranscriptFailed"_s),
                                             item(u"m-1"_s, u"Weekly Sync"_s, u"Transcribing"_s),
                                             item(u"m-2"_s, u"weekly sync"_s, u"Uploading"_s)};
    MeetingRecordingUploadLock::reconcile({}, processing, false);
    EXPECT_EQ(MeetingRecordingUploadLock::filePathForMeeting(u"m-1"_s), folder + u"/1/weekly sync.M4A"_s);
    EXPECT_EQ(MeetingRecordingUploadLock::filePathForMeeting(u"m-2"_s), folder + u"/2/weekly sync.M4A"_s);
    EXPECT_FALSE(MeetingRecordingUploadLock::filePathForMeeting(u"m-0"_s));

    // Not probed yet: nothing is released even when the meetings are gone.
    MeetingRecordingUploadLock::reconcile({}, {}, false);
    EXPECT_EQ(MeetingRecordingUploadLock::lockedPathsForTesting().size(), 2);
    // m-1 finished processing while a task of its file still waits in the queue: the file stays locked.
    MeetingAudioUploadTask queued = freshTask();
    queued.filePath = folder + u"/1/weekly sync.M4A"_s;
    MeetingRecordingUploadLock::reconcile({queued}, {item(u"m-2"_s, u"weekly sync"_s, u"Uploading"_s)}, true);
    EXPECT_EQ(MeetingRecordingUploadLock::lockedPathsForTesting().size(), 2);
    // Its task done, the file is free again; m-2 is still uploading.
    MeetingRecordingUploadLock::reconcile({}, {item(u"m-2"_s, u"weekly sync"_s, u"Uploading"_s)}, true);
    EXPECT_EQ(MeetingRecordingUploadLock::lockedPathsForTesting(), QStringList {folder + u"/2/weekly sync.M4A"_s});

    // Binding the same user again keeps the remaining lock; another user drops it.
    MeetingRecordingUploadLock::bindUser(u"u-1"_s);
    EXPECT_EQ(MeetingRecordingUploadLock::lockedPathsForTesting().size(), 1);
    MeetingRecordingUploadLock::bindUser(u"u-2"_s);
    EXPECT_TRUE(MeetingRecordingUploadLock::lockedPathsForTesting().isEmpty());
}

TEST_F(MeetingRecordingUploadLockTest, TitlesMatchWithoutTheirExtension)
{
    // Both sides lose folder and extension and are compared without regard to case: "dir\x.wav"
    // becomes "x" and matches the title "x". An empty title matches nothing.
    const struct {
        const char *title;
        const char *fileName;
        bool match;
    } cases[] = {
        {"Weekly Sync", "weekly sync.M4A", true},
        {"a.mp3", "a.mp3", true},
        {"", "a.mp3", false},
        {".hidden", ".hidden", true},
        {"x", "dir\\x.wav", true},
        {"x", "y.wav", false},
        {".m4a", "other.m4a", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(
            MeetingRecordingUploadLock::_titleMatchesForBind(QString::fromUtf8(c.title), QString::fromUtf8(c.fileName)),
            c.match)
            << c.title << " / " << c.fileName;
    // A dot at the very start does not begin an extension; stripping there would leave an empty
    // name.
    EXPECT_EQ(MeetingRecordingUploadLock::_stripExtension(u".m4a"_s), u".m4a"_s);
}

} // namespace
} // namespace nolk::test
