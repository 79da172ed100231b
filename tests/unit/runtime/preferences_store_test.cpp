/*
 * Exercises a typed key-value store kept in one JSON file that several processes may write at
 * once. Most tests queue setter tasks, wait for the bool each one ends with, and then open a
 * second store on the same path, so the answer comes from the file and not from the first store's
 * memory. A setter changes memory at once and the file later, so a task has to be awaited before
 * the file is examined. Runs of nolk_prefs_writer supply concurrent, killed and exiting writers,
 * while files written by hand supply damaged data, dead locks and leftover temporary files.
 */
#include "runtime/prefs/preferences_store.h"

#include "runtime/paths/standard_paths.h"
#include "tests/support/coro_wait.h"
#include "tests/support/log_capture.h"
#include "tests/support/test_files.h"
#include "tests/unit/runtime/child_test_case.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QLockFile>
#include <QtCore/QMutex>
#include <QtCore/QMutexLocker>
#include <QtCore/QProcess>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <memory>
#include <variant>
#include <vector>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace nolk {
namespace {

using test::modeOf;
using test::readBytes;
using test::writeBytes;

using Value = std::variant<bool, qint64, double, QString, QStringList>;
// The order of Value's alternatives gives the type numbers that setValue() and readAs() switch on:
// 0 bool, 1 qint64, 2 double, 3 QString, 4 QStringList. Change the order only together with both
// switches, or std::get throws std::bad_variant_access.
constexpr std::size_t kTypeCount = std::variant_size_v<Value>;

// Starts the setter that matches the alternative held by `value` and returns its task without
// waiting, so that a caller can queue many writes before it awaits the first.
QCoro::Task<bool> setValue(PreferencesStore &store, const QString &key, const Value &value)
{
    switch (value.index()) {
    case 0: return store.setBool(key, std::get<bool>(value));
    case 1: return store.setInt(key, std::get<qint64>(value));
    case 2: return store.setDouble(key, std::get<double>(value));
    case 3: return store.setString(key, std::get<QString>(value));
    // The list is the last alternative. A sixth one added to Value would land here as well, and
    // std::get would throw for it.
    default: return store.setStringList(key, std::get<QStringList>(value));
    }
}

// The value as the getter of type `type` (an index into Value) sees it.
std::optional<Value> readAs(const PreferencesStore &store, const QString &key, std::size_t type)
{
    switch (type) {
    case 0:
        if (const auto value = store.getBool(key))
            return Value(*value);
        break;
    case 1:
        if (const auto value = store.getInt(key))
            return Value(*value);
        break;
    case 2:
        if (const auto value = store.getDouble(key))
            return Value(*value);
        break;
    case 3:
        if (const auto value = store.getString(key))
            return Value(*value);
        break;
    default:
        if (const auto value = store.getStringList(key))
            return Value(*value);
        break;
    }
    // Reached when the getter gave nothing. A missing key and a key of another type therefore look
    // the same to the caller.
    return std::nullopt;
}

// Treats a wait that brought no result as false, which is enough where a write must succeed. Tests
// that expect a write to fail compare waitFor() with std::optional<bool>(false) instead, so that a
// write that did not end is not mistaken for one that was refused.
bool awaited(QCoro::Task<bool> task)
{
    return test::waitFor(std::move(task)).value_or(false);
}

using test::ScopedLogCapture;

// Matches by name only: preferences.json.corrupt-1 would be listed for preferences.json. The
// folder is read anew on each call, so a test can poll this while it waits for the rename.
QStringList setAsideFiles(const QString &path)
{
    const QFileInfo info(path);
    return QDir(info.absolutePath()).entryList({info.fileName() + u".corrupt-*"_s}, QDir::Files);
}

// Names of the temporary files a write of `path` goes through.
QStringList temporaryFiles(const QString &path)
{
    const QFileInfo info(path);
    return QDir(info.absolutePath()).entryList({info.fileName() + u".tmp-*"_s}, QDir::Files | QDir::Hidden);
}

// The pid of a process that has just exited (0 when it could not be started).
qint64 exitedProcessPid()
{
    QProcess gone;
    gone.start(QCoreApplication::applicationDirPath() + u"/nolk_prefs_writer"_s, {});
    if (!gone.waitForStarted(5000))
        return 0;
    // Taken before the wait below, since processId() returns 0 once the process has ended.
    const qint64 pid = gone.processId();
    gone.waitForFinished(5000);
    // A process that is still running would make the locks and temporary files built from its pid
    // look live, so it yields 0 as well, and the callers assert that the pid is above 0.
    return gone.state() == QProcess::NotRunning ? pid : 0;
}

// A nolk_prefs_writer run; killed if the test ends first.
class WriterProcess final {
public:
    WriterProcess(const QString &file, const QString &prefix, int count, int group = 25)
    {
        m_process.setProgram(QCoreApplication::applicationDirPath() + u"/nolk_prefs_writer"_s);
        m_process.setArguments({file, prefix, QString::number(count), QString::number(group)});
        // Output is collected through a signal, so m_output grows only while events are handled or
        // a QProcess wait runs. The counts taken from it can lag behind the writer.
        QObject::connect(&m_process, &QProcess::readyReadStandardOutput, &m_process,
                         [this] { m_output += m_process.readAllStandardOutput(); });
        // start() does not wait for the process, so the test body and the writer run side by side
        // from here.
        m_process.start();
    }
    ~WriterProcess()
    {
        // A test can return early through an ASSERT. Its writer must not go on changing the file
        // while a later test uses the same path.
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(2000);
        }
    }

    // The bound only stops a hung writer: a sanitized writer that fsyncs each
    // group takes over 20 s while every core runs other tests.
    bool finishedCleanly(std::chrono::milliseconds bound = 180s)
    {
        // The exit status and code mean something only after the process has stopped, so they come
        // second, and running out of time gives false without looking at them. A killed writer
        // ends as CrashExit and also gives false.
        return test::waitUntil([this] { return m_process.state() == QProcess::NotRunning; }, bound)
            && m_process.exitStatus() == QProcess::NormalExit && m_process.exitCode() == 0;
    }
    // The highest count the writer reported as on disk.
    int reportedCount() const
    {
        // Output of "written 50" and "written 100" on two lines gives 100. trimmed() drops the
        // final line break, which would otherwise leave an empty last entry. With no output,
        // split() gives one empty entry, which toInt() turns into 0.
        const QList<QByteArray> lines = m_output.trimmed().split('\n');
        return lines.isEmpty() ? 0 : lines.last().mid(qstrlen("written ")).toInt();
    }
    // Each report ends with a line break, so a line that has only partly arrived is not counted.
    int reports() const { return static_cast<int>(m_output.count('\n')); }
    QProcess &process() { return m_process; }

private:
    QProcess m_process;
    QByteArray m_output;
};

class PreferencesStoreTest : public ::testing::Test {
protected:
    // Asking for the path also makes the getter create the data folder, so a test can put files
    // there before a store has written anything.
    const QString m_path = StandardPaths::applicationSupport() + u"/preferences.json"_s;
};

TEST_F(PreferencesStoreTest, TypedValuesRoundTripAndKeepTheirType)
{
    const std::vector<std::pair<QString, Value>> cases {
        {u"flag.on"_s, true},
        {u"flag.off"_s, false},
        {u"count"_s, qint64(3)},
        {u"count.negative"_s, qint64(-7)},
        {u"count.large"_s, qint64(1) << 62},
        {u"ratio.integral"_s, 2.0}, // must come back a double, not the integer 2
        {u"ratio"_s, 3.25},
        {u"nolk.desktop.env"_s, u"pro"_s},
        {u"text.empty"_s, QString()},
        {u"text.unicode"_s, u"日本語 \"quoted\" \\ <b>"_s},
        {u"list"_s, QStringList {u"a"_s, u"b,c"_s, QString()}},
        {u"list.empty"_s, QStringList()},
    };
    PreferencesStore writer(m_path);
    // All writes are started before the first is awaited, so the keys pass through the store's
    // queue together.
    std::vector<QCoro::Task<bool>> writes;
    for (const auto &[key, value] : cases)
        writes.push_back(setValue(writer, key, value));
    for (QCoro::Task<bool> &write : writes)
        EXPECT_TRUE(awaited(std::move(write)));

    PreferencesStore reader(m_path);
    // The writer answers from its own memory and the reader from what it loaded, so a type lost in
    // the JSON would show only in the reader.
    for (const PreferencesStore *store : {&writer, &reader}) {
        for (const auto &[key, value] : cases) {
            SCOPED_TRACE(key.toStdString());
            EXPECT_TRUE(store->contains(key));
            // Each key is read through all five getters, and only the one it was written with may
            // answer. The integer 3 under "count", for example, must not come back through
            // getDouble().
            for (std::size_t type = 0; type < kTypeCount; ++type) {
                if (type == value.index())
                    EXPECT_EQ(readAs(*store, key, type), std::optional<Value>(value));
                else
                    EXPECT_EQ(readAs(*store, key, type), std::nullopt) << "read as type " << type;
            }
        }
        // Finds surplus keys, which the lookups by name above would not notice.
        EXPECT_EQ(store->keys().size(), qsizetype(cases.size()));
    }
    EXPECT_FALSE(reader.contains(u"never.written"_s));
}

TEST_F(PreferencesStoreTest, FileIsOwnerOnlyEvenWhenItWasNot)
{
    for (const bool existedWide : {false, true}) {
        SCOPED_TRACE(existedWide ? "existing 0644 file" : "new file");
        QFile::remove(m_path);
        if (existedWide) {
            writeBytes(m_path, "{}");
            // Setting 0644 outright keeps this case independent of the mode the file was created
            // with.
            ASSERT_TRUE(QFile::setPermissions(
                m_path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther));
        }
        PreferencesStore store(m_path);
        ASSERT_TRUE(awaited(store.setString(u"token.hint"_s, u"x"_s)));
        EXPECT_EQ(modeOf(m_path), 0600u);
    }
}

TEST_F(PreferencesStoreTest, LaterWritesOfAKeyWinAndRemoveAndClearReachOtherInstances)
{
    PreferencesStore store(m_path);
    QStringList announced;
    QObject::connect(&store, &PreferencesStore::changed, &store, [&](const QString &key) { announced.append(key); });

    // Queued without waiting: the last one must be what lands.
    std::vector<QCoro::Task<bool>> writes;
    // A remove follows every tenth set, which makes 110 tasks for one key. The last remove comes
    // right after 90 is set, and then 91 to 99 are set, so 99 must remain. Changes applied out of
    // order could leave another number or no key at all.
    for (qint64 i = 0; i < 100; ++i) {
        writes.push_back(store.setInt(u"counter"_s, i));
        if (i % 10 == 0)
            writes.push_back(store.remove(u"counter"_s));
    }
    writes.push_back(store.setString(u"a"_s, u"1"_s));
    writes.push_back(store.setString(u"b"_s, u"2"_s));
    // Both the set and the remove of this key are queued before either is awaited. Both must end
    // true, and the key must be missing for the other instance.
    writes.push_back(store.remove(u"b"_s));
    for (QCoro::Task<bool> &write : writes)
        EXPECT_TRUE(awaited(std::move(write)));
    EXPECT_EQ(store.getInt(u"counter"_s), 99);
    {
        PreferencesStore other(m_path);
        EXPECT_EQ(other.getInt(u"counter"_s), 99);
        EXPECT_EQ(other.getString(u"a"_s), u"1"_s);
        EXPECT_FALSE(other.contains(u"b"_s));
    }
    // The key is gone by now, but it did change on the way, so listeners must have heard of it.
    EXPECT_TRUE(announced.contains(u"b"_s));

    announced.clear();
    ASSERT_TRUE(awaited(store.clear()));
    EXPECT_TRUE(store.keys().isEmpty());
    announced.sort();
    // Clearing announces each key that was still there exactly once. The removed "b" is not
    // announced again. Both lists are in sorted order, so the order of the signals does not matter
    // here.
    EXPECT_EQ(announced, (QStringList {u"a"_s, u"counter"_s}));
    EXPECT_TRUE(PreferencesStore(m_path).keys().isEmpty());
}

TEST_F(PreferencesStoreTest, RejectsWritesItCannotStore)
{
    PreferencesStore store(m_path);
    struct Case {
        const char *name;
        // A function and not a task, because a QCoro task begins to run when it is created. This
        // way each write starts inside its own trace, after the table is complete.
        std::function<QCoro::Task<bool>()> write;
    };
    // JSON has no way to write NaN or infinity. The empty key is refused for removing as well as
    // for setting.
    const std::vector<Case> cases {
        {"empty key", [&] { return store.setString(QString(), u"x"_s); }},
        {"empty key removed", [&] { return store.remove(QString()); }},
        {"NaN", [&] { return store.setDouble(u"ratio"_s, std::nan("")); }},
        {"infinity", [&] { return store.setDouble(u"ratio"_s, std::numeric_limits<double>::infinity()); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(test::waitFor(c.write()), std::optional<bool>(false));
    }
    EXPECT_TRUE(store.keys().isEmpty());
    // A refused write must not create the file, not even an empty one.
    EXPECT_FALSE(QFileInfo::exists(m_path));
}

TEST_F(PreferencesStoreTest, FailedWriteEndsFalseAndMemoryFollowsTheFile)
{
    // A regular file where the folder should be: the folder cannot be created.
    const QString blocker = StandardPaths::applicationSupport() + u"/blocker"_s;
    writeBytes(blocker, "not a folder");
    ScopedLogCapture log;
    PreferencesStore store(blocker + u"/preferences.json"_s);

    // The task is kept and not awaited at once, so that both states can be seen: the value as the
    // setter returns, and its withdrawal after the write has failed.
    QCoro::Task<bool> write = store.setBool(u"flag"_s, true);
    EXPECT_EQ(store.getBool(u"flag"_s), true); // at once, before the write
    EXPECT_EQ(test::waitFor(std::move(write)), std::optional<bool>(false));
    // No file holds the flag, so memory must not go on showing a value that was never saved.
    EXPECT_EQ(store.getBool(u"flag"_s), std::nullopt);
    EXPECT_TRUE(log.lines().filter(u"cannot write"_s).size() >= 1) << log.lines().join(u'\n').toStdString();
}

// Each writer has its own key prefix, so no write replaces another's key, and a missing key can
// only mean that one process overwrote the work of another or that a write was lost.
TEST_F(PreferencesStoreTest, TwoProcessesWritingAtOnceLoseNoKey)
{
    WriterProcess a(m_path, u"a"_s, 1000, 50);
    WriterProcess b(m_path, u"b"_s, 1000, 50);
    // This process writes alongside them.
    PreferencesStore store(m_path);
    // Ten groups of 20 give c.0 to c.199; group 3, for example, writes 60 to 79. Awaiting each
    // group before starting the next makes this process come back to the file again and again
    // while the others are at work.
    for (int group = 0; group < 10; ++group) {
        std::vector<QCoro::Task<bool>> writes;
        for (int i = group * 20; i < (group + 1) * 20; ++i)
            writes.push_back(store.setInt(u"c."_s + QString::number(i), i));
        for (QCoro::Task<bool> &write : writes)
            ASSERT_TRUE(awaited(std::move(write)));
    }
    ASSERT_TRUE(a.finishedCleanly()) << a.process().readAllStandardError().toStdString();
    ASSERT_TRUE(b.finishedCleanly()) << b.process().readAllStandardError().toStdString();

    const PreferencesStore reader(m_path);
    // 1000 + 1000 + 200 keys. A process that saved only its own view, without taking in what the
    // others had written, would drop their keys and fall short of this.
    EXPECT_EQ(reader.keys().size(), 2200);
    int missing = 0;
    for (const auto &[prefix, count] : {std::pair {u"a"_s, 1000}, {u"b"_s, 1000}, {u"c"_s, 200}}) {
        for (int i = 0; i < count; ++i) {
            // An absent key reads as an empty optional, which never equals i. Counting the misses
            // gives one failure for a lost group instead of hundreds.
            if (reader.getInt(prefix + u'.' + QString::number(i)) != i)
                ++missing;
        }
    }
    EXPECT_EQ(missing, 0);
}

TEST_F(PreferencesStoreTest, WriterKilledMidWriteLeavesAReadableFile)
{
    {
        // These keys are on disk before the writer starts, so they show whether the kill can
        // damage older data. The block ends this store before the writer begins.
        PreferencesStore before(m_path);
        std::vector<QCoro::Task<bool>> writes;
        for (int i = 0; i < 100; ++i)
            writes.push_back(before.setString(u"before."_s + QString::number(i), u"kept"_s));
        for (QCoro::Task<bool> &write : writes)
            ASSERT_TRUE(awaited(std::move(write)));
    }
    WriterProcess writer(m_path, u"k"_s, 0, 50); // writes until killed
    // Five reports make sure that real data has been written, while the writer, which has no end
    // of its own, is still busy when the kill comes.
    ASSERT_TRUE(test::waitUntil([&] { return writer.reports() >= 5; }));
    writer.process().kill();
    ASSERT_TRUE(test::waitUntil([&] { return writer.process().state() == QProcess::NotRunning; }));
    // This is a lower bound. The writer may have saved more keys than the last line received here
    // says, so the checks below stop at this number and do not rule out later keys.
    const int reported = writer.reportedCount();
    ASSERT_GT(reported, 0);

    PreferencesStore after(m_path);
    EXPECT_TRUE(setAsideFiles(m_path).isEmpty());
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(after.getString(u"before."_s + QString::number(i)), u"kept"_s) << i;
    for (int i = 0; i < reported; ++i)
        ASSERT_EQ(after.getInt(u"k."_s + QString::number(i)), i);
    // A lock the killed writer may have held does not stop the next one, and
    // a temporary file it may have left is gone after it.
    EXPECT_EQ(test::waitFor(after.setBool(u"after"_s, true), 3s), std::optional<bool>(true));
    // The write above has ended, so neither its own temporary file nor one from the killed writer
    // may remain.
    EXPECT_TRUE(temporaryFiles(m_path).isEmpty()) << temporaryFiles(m_path).join(u' ').toStdString();
}

TEST_F(PreferencesStoreTest, TheProcessWideStoreWritesWhatIsQueuedAsTheProcessEnds)
{
    // The writer's process-wide store lives in the same application data folder.
    ASSERT_EQ(PreferencesStore::defaultFilePath(), m_path);
    // With "-" in place of a file name the writer uses its process-wide store. The assertion above
    // is needed because the keys are looked for at the fixture's path.
    WriterProcess writer(u"-"_s, u"late"_s, 50);
    ASSERT_TRUE(writer.finishedCleanly());

    PreferencesStore after(m_path);
    EXPECT_TRUE(setAsideFiles(m_path).isEmpty());
    // A clean exit code would not reveal a queue that was dropped on the way out, so each key from
    // late.0 to late.49 is looked up.
    for (int i = 0; i < 50; ++i)
        ASSERT_EQ(after.getInt(u"late."_s + QString::number(i)), i) << i;
}

TEST_F(PreferencesStoreTest, LocksLeftByDeadProcessesAreTakenOver)
{
    // A lock file naming a process that has exited.
    const qint64 deadPid = exitedProcessPid();
    ASSERT_GT(deadPid, 0);
    // The lock is made by QLockFile itself and only its first line, the pid, is replaced later.
    // The lines after it name the application and the host, and QLockFile calls a lock stale
    // because of its pid only if the host is this one.
    QByteArray ownLock;
    {
        QDir().mkpath(QFileInfo(m_path).absolutePath());
        QLockFile probe(m_path + u".lock"_s);
        ASSERT_TRUE(probe.tryLock(0));
        // Read while the lock is held, since QLockFile removes the file when `probe` goes out of
        // scope.
        ownLock = readBytes(m_path + u".lock"_s);
    }
    const qsizetype firstLineEnd = ownLock.indexOf('\n');
    ASSERT_GT(firstLineEnd, 0);

    const std::vector<std::pair<const char *, QByteArray>> cases {
        {"dead pid", QByteArray::number(deadPid) + ownLock.mid(firstLineEnd)},
        // Killed between creating the lock file and writing its pid.
        {"empty", QByteArray()},
    };
    for (const auto &[name, lockBytes] : cases) {
        SCOPED_TRACE(name);
        writeBytes(m_path + u".lock"_s, lockBytes);
        PreferencesStore store(m_path);
        // Three seconds is less than the five for which a held lock is waited for, so success
        // means that the lock was recognised as dead and not just waited out.
        EXPECT_EQ(test::waitFor(store.setString(u"k"_s, QString::fromLatin1(name)), 3s), std::optional<bool>(true));
        EXPECT_EQ(PreferencesStore(m_path).getString(u"k"_s), QString::fromLatin1(name));
        // The write removes its lock when it is done, which also leaves the path free for the next
        // case.
        EXPECT_FALSE(QFileInfo::exists(m_path + u".lock"_s));
    }
}

TEST_F(PreferencesStoreTest, ALockPathThatHoldsNoLockFailsAtOnceAndSaysWhy)
{
    const QString lock = m_path + u".lock"_s;
    struct Case {
        const char *name;
        std::function<void()> make;
        QString expected;
    };
    // The folder is given a subfolder, so a plain removal of an empty folder could not clear it.
    // The binary case passes its length of 5 because it contains a zero byte, which would
    // otherwise end the text early.
    const std::vector<Case> cases {
        {"folder", [&] { ASSERT_TRUE(QDir().mkpath(lock + u"/inside"_s)); }, u"is a folder"_s},
        {"text", [&] { writeBytes(lock, "not a lock at all\n"); }, u"holds no writer's lock"_s},
        {"binary", [&] { writeBytes(lock, QByteArray("\xff\x00\x13\n\x01", 5)); }, u"holds no writer's lock"_s},
        {"negative pid", [&] { writeBytes(lock, "-42\nnolk\nhost\n"); }, u"holds no writer's lock"_s},
    };
    // This key shows that a refused write leaves the file alone and that the later successful
    // write keeps what was there.
    writeBytes(m_path, R"({"before": {"int": 1}})");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Taken anew in each round, because the round before ended with two successful writes that
        // may have laid out the JSON differently from the literal above.
        const QByteArray before = readBytes(m_path);
        c.make();
        PreferencesStore store(m_path);
        ScopedLogCapture log;
        // Well inside the five seconds a held lock is waited for.
        EXPECT_EQ(test::waitFor(store.setBool(u"flag"_s, true), 3s), std::optional<bool>(false));
        const QStringList lines = log.lines().filter(u"cannot write"_s);
        // One failed write gives one line. It has to name the lock path and the reason, and must
        // not use the words meant for a lock that was waited for in vain.
        ASSERT_EQ(lines.size(), 1) << log.lines().join(u'\n').toStdString();
        // The added space ties the match to the lock path itself and not to a longer path that
        // begins with it.
        EXPECT_TRUE(lines.constFirst().contains(lock + u' ')) << lines.constFirst().toStdString();
        EXPECT_TRUE(lines.constFirst().contains(c.expected)) << lines.constFirst().toStdString();
        EXPECT_FALSE(lines.constFirst().contains(u"stayed locked"_s));
        EXPECT_EQ(store.getBool(u"flag"_s), std::nullopt);
        EXPECT_EQ(readBytes(m_path), before);

        // Once the path is cleared the next write goes through.
        QFileInfo(lock).isDir() ? QDir(lock).removeRecursively() : QFile::remove(lock);
        EXPECT_EQ(test::waitFor(store.setBool(u"flag"_s, true), 3s), std::optional<bool>(true));
        EXPECT_EQ(PreferencesStore(m_path).getInt(u"before"_s), 1);
        // The next round expects its failed write to leave no flag in memory, so the one just
        // stored has to go.
        ASSERT_TRUE(awaited(store.remove(u"flag"_s)));
    }
}

TEST_F(PreferencesStoreTest, TemporaryFilesLeftByKilledWritersAreRemovedByTheNextWrite)
{
    const qint64 dead = exitedProcessPid();
    ASSERT_GT(dead, 0);
    const QString live = QString::number(QCoreApplication::applicationPid());
    const QString folder = QFileInfo(m_path).absolutePath();
    // `old` gives the file a modification time two days back, and `removed` says whether the
    // store's next write has to delete it. The entries vary the writer's state, the age and the
    // shape of the name, as being old is not enough for a file whose name does not fit.
    struct Entry {
        QString name;
        bool old;
        bool removed;
    };
    const std::vector<Entry> entries {
        {u"preferences.json.tmp-"_s + QString::number(dead) + u"-1f2e3d4c"_s, false, true}, // its writer is gone
        {u"preferences.json.tmp-"_s + live + u"-5a6b7c8d"_s, false, false}, // a live writer's, mid-write
        {u"preferences.json.tmp-"_s + live + u"-9e0f1a2b"_s, true, true}, // older than any write takes
        {u"secrets.json.tmp-"_s + QString::number(dead) + u"-1f2e3d4c"_s, true, false}, // another file's
        {u"preferences.json.tmp-x1-1f2e3d4c"_s, true, false}, // not a name a writer gives
        {u"preferences.json.tmp-"_s + QString::number(dead) + u"-1f2e3d4c-more"_s, true, false},
        {u"preferences.json.backup"_s, true, false},
    };
    for (const Entry &entry : entries) {
        writeBytes(folder + u'/' + entry.name, "{\"half\": ");
        if (entry.old) {
            // setFileTime() works only on an open file, so the file is opened again although its
            // bytes are already written.
            QFile file(folder + u'/' + entry.name);
            ASSERT_TRUE(file.open(QIODevice::ReadWrite));
            ASSERT_TRUE(
                file.setFileTime(QDateTime::currentDateTimeUtc().addDays(-2), QFileDevice::FileModificationTime));
        }
    }

    PreferencesStore store(m_path);
    ScopedLogCapture log;
    ASSERT_TRUE(awaited(store.setBool(u"flag"_s, true)));
    for (const Entry &entry : entries)
        EXPECT_EQ(QFileInfo::exists(folder + u'/' + entry.name), !entry.removed) << entry.name.toStdString();
    // Two entries are marked as removed, the recent file of the dead writer and the old one of the
    // live writer, and each gets its own line.
    EXPECT_EQ(log.lines().filter(u"left by a write that never ended"_s).size(), 2)
        << log.lines().join(u'\n').toStdString();
    // The write's own temporary file is gone too.
    QStringList kept;
    for (const Entry &entry : entries) {
        if (!entry.removed && entry.name.startsWith(u"preferences.json.tmp-"_s))
            kept.append(entry.name);
    }
    kept.sort();
    // Three names must remain: the live writer's recent file, the one with x1 and the one ending
    // in "-more". Comparing whole lists also reveals a file that is not in the table.
    EXPECT_EQ(temporaryFiles(m_path), kept);
    EXPECT_EQ(PreferencesStore(m_path).getBool(u"flag"_s), true);
}

TEST_F(PreferencesStoreTest, AWriteTheReaderWouldRefuseIsRefusedAndTheFileKept)
{
    // {"big":{"string":"..."}} around the value, in the file's compact form.
    const qsizetype frame = qsizetype(qstrlen(R"({"big":{"string":""}})"));
    // Each x takes one byte in UTF-8 and needs no escape, so characters can be counted as bytes.
    // With a limit of 8 MiB this is 8388608 - 21 = 8388587 of them.
    const QString fits(LockedJsonFile::kMaxFileBytes - frame, u'x');
    PreferencesStore store(m_path);
    // A file of exactly the limit is still read.
    ASSERT_TRUE(awaited(store.setString(u"big"_s, fits)));
    ASSERT_EQ(QFileInfo(m_path).size(), LockedJsonFile::kMaxFileBytes);
    EXPECT_EQ(PreferencesStore(m_path).getString(u"big"_s), fits);
    const QByteArray before = readBytes(m_path);

    ScopedLogCapture log;
    // One character more makes the file one byte too large. The small key that follows fails too,
    // because the file is already full without it.
    EXPECT_EQ(test::waitFor(store.setString(u"big"_s, fits + u'x')), std::optional<bool>(false));
    EXPECT_EQ(test::waitFor(store.setBool(u"small"_s, true)), std::optional<bool>(false));
    EXPECT_EQ(readBytes(m_path), before);
    EXPECT_EQ(store.getString(u"big"_s), fits); // memory follows the file
    EXPECT_FALSE(store.contains(u"small"_s));
    EXPECT_EQ(log.lines().filter(u"larger than 8 MiB"_s).size(), 2) << log.lines().join(u'\n').toStdString();
    const PreferencesStore reader(m_path);
    EXPECT_EQ(reader.getString(u"big"_s), fits);
    // Neither refused write may have led a reader to treat the file as corrupt and move it away.
    EXPECT_TRUE(setAsideFiles(m_path).isEmpty());

    // Writes that shrink the file land again.
    ASSERT_TRUE(awaited(store.setString(u"big"_s, u"small now"_s)));
    EXPECT_EQ(PreferencesStore(m_path).getString(u"big"_s), u"small now"_s);
}

// Runs in a mount namespace of its own, on a tmpfs of a few pages.
TEST_F(PreferencesStoreTest, AWriteOnAFullDiskFailsWithTheReasonAndKeepsTheFile)
{
    // The ordinary test process only starts this test again in a child with mounts of its own and
    // reports how that went. The child skips this block and does the actual work, so the mount
    // below does not touch the parent's file system.
    if (!test::ChildTestCase::inChildProcess()) {
        test::ChildTestCase::report(test::ChildTestCase::runWithPrivateMounts());
        return;
    }
    // With 4 KiB pages this is 64 pages, ample for the twenty small keys and quick to fill.
    test::ScopedSmallDisk disk(StandardPaths::applicationSupport() + u"/small-disk"_s, 256 * 1024);
    if (!disk.mounted())
        GTEST_SKIP() << "cannot mount a tmpfs: " << disk.error().toStdString();
    const QString path = disk.path() + u"/preferences.json"_s;
    PreferencesStore store(path);
    std::vector<QCoro::Task<bool>> writes;
    for (int i = 0; i < 20; ++i)
        writes.push_back(store.setString(u"kept."_s + QString::number(i), u"value"_s));
    for (QCoro::Task<bool> &write : writes)
        ASSERT_TRUE(awaited(std::move(write)));
    const QByteArray before = readBytes(path);
    ASSERT_FALSE(before.isEmpty());

    struct Case {
        const char *name;
        qint64 room;
        QString value;
    };
    const qint64 page = ::sysconf(_SC_PAGESIZE);
    // tmpfs hands out whole pages. With 4 KiB pages the last case leaves 8 KiB, one page for the
    // lock and one for the start of a 64 KiB value, so the write runs out of space partway.
    const std::vector<Case> cases {
        {"no room at all", 0, u"small"_s},
        // The lock file takes the last page; the new file's few bytes find none.
        {"room for the lock file only", page, u"small"_s},
        {"room for part of the file", 2 * page, QString(64 * 1024, u'v')},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The argument is the room to leave free. Each round ends with release(), without which
        // the last write of the test would find the disk still full.
        ASSERT_TRUE(disk.fill(c.room));
        ScopedLogCapture log;
        EXPECT_EQ(test::waitFor(store.setString(u"new"_s, c.value)), std::optional<bool>(false));
        EXPECT_EQ(readBytes(path), before);
        // A partly written temporary file would go on holding space on a disk that has none to
        // spare.
        EXPECT_TRUE(temporaryFiles(path).isEmpty()) << temporaryFiles(path).join(u' ').toStdString();
        EXPECT_EQ(store.getString(u"new"_s), std::nullopt);
        EXPECT_EQ(store.getString(u"kept.7"_s), u"value"_s);
        const QStringList lines = log.lines().filter(u"cannot write"_s);
        ASSERT_EQ(lines.size(), 1) << log.lines().join(u'\n').toStdString();
        // The text must be the system's own for ENOSPC. An error number read too late, or after
        // another call had changed it, would give a different reason.
        EXPECT_TRUE(lines.constFirst().contains(qt_error_string(ENOSPC))) << lines.constFirst().toStdString();
        EXPECT_FALSE(lines.constFirst().contains(u"Unknown error"_s));
        disk.release();
    }

    // With room again, the next write lands and nothing was lost.
    ASSERT_TRUE(awaited(store.setString(u"new"_s, u"landed"_s)));
    const PreferencesStore reader(path);
    // The twenty "kept" keys and "new". None of the failed rounds may have added or dropped a key.
    EXPECT_EQ(reader.keys().size(), 21);
    EXPECT_EQ(reader.getString(u"kept.19"_s), u"value"_s);
    EXPECT_EQ(reader.getString(u"new"_s), u"landed"_s);
    EXPECT_TRUE(setAsideFiles(path).isEmpty());
}

TEST_F(PreferencesStoreTest, CorruptFileIsSetAsideAndTheStoreStartsEmpty)
{
    // The array and the scalar are valid JSON but have no object at the top, and the others do not
    // parse at all. All five must be handled alike. The length 11 is passed because the binary
    // bytes include a zero.
    const std::vector<std::pair<const char *, QByteArray>> cases {
        {"truncated", R"({"a": {"int": 1}, "b": {"str)"},
        {"array", "[1, 2, 3]"},
        {"scalar", "\"just text\""},
        {"empty", ""},
        {"binary", QByteArray("\xff\xfe\x00\x01garbage", 11)},
    };
    for (const auto &[name, bytes] : cases) {
        SCOPED_TRACE(name);
        // Each case has a folder of its own, so a file set aside in one round is not counted in
        // the next.
        const QString path
            = StandardPaths::applicationSupport() + u'/' + QString::fromLatin1(name) + u"/preferences.json"_s;
        writeBytes(path, bytes);
        ScopedLogCapture log;

        PreferencesStore store(path);
        EXPECT_TRUE(store.keys().isEmpty());
        // Set aside on the store's worker: the file is renamed, then the line logged.
        ASSERT_TRUE(test::waitUntil(
            [&] { return setAsideFiles(path).size() == 1 && !log.lines().filter(u"is corrupt"_s).isEmpty(); }));
        const QString setAside = QFileInfo(path).absolutePath() + u'/' + setAsideFiles(path).constFirst();
        // The file is moved away byte for byte, so the old contents can still be looked at.
        EXPECT_EQ(readBytes(setAside), bytes);

        ASSERT_TRUE(awaited(store.setString(u"fresh"_s, u"start"_s)));
        const PreferencesStore reader(path);
        EXPECT_EQ(reader.keys(), QStringList {u"fresh"_s});
        // Still one: the write after the move finds no file at all, which must not count as a
        // corrupt one.
        EXPECT_EQ(setAsideFiles(path).size(), 1);
    }
}

TEST_F(PreferencesStoreTest, CorruptFileFoundByAWriterIsSetAsideToo)
{
    PreferencesStore store(m_path);
    // The file goes bad only after the store was opened, so it is the write that comes across the
    // broken text and not the first load.
    writeBytes(m_path, "{ broken");
    ASSERT_TRUE(awaited(store.setInt(u"n"_s, 1)));
    // Checked without polling, unlike after a load: the write's task ends only when the broken
    // file has been moved and the new one is in place.
    EXPECT_EQ(setAsideFiles(m_path).size(), 1);
    EXPECT_EQ(PreferencesStore(m_path).keys(), QStringList {u"n"_s});
}

TEST_F(PreferencesStoreTest, ReloadPicksUpAnotherProcessesChangesAndIsANoOpOtherwise)
{
    PreferencesStore store(m_path);
    ASSERT_TRUE(awaited(store.setInt(u"mine"_s, 1)));
    QStringList announced;
    QObject::connect(&store, &PreferencesStore::changed, &store, [&](const QString &key) { announced.append(key); });
    EXPECT_EQ(test::waitFor(store.reload()), std::optional<bool>(false)); // our own write is no news

    WriterProcess first(m_path, u"x"_s, 10);
    ASSERT_TRUE(first.finishedCleanly());
    // The writer's keys are on disk by now, but this store does not show them until it is asked to
    // reload.
    EXPECT_FALSE(store.contains(u"x.0"_s));
    EXPECT_EQ(test::waitFor(store.reload()), std::optional<bool>(true));
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(store.getInt(u"x."_s + QString::number(i)), i);
    EXPECT_EQ(store.getInt(u"mine"_s), 1);
    // One signal for each of x.0 to x.9. "mine" is read again with the same value and is not
    // announced.
    EXPECT_EQ(announced.size(), 10);

    announced.clear();
    EXPECT_EQ(test::waitFor(store.reload()), std::optional<bool>(false));
    EXPECT_TRUE(announced.isEmpty());

    // A change still queued here survives a reload of a file that lacks it.
    WriterProcess second(m_path, u"y"_s, 5);
    ASSERT_TRUE(second.finishedCleanly());
    // Left unawaited on purpose, so that the reload runs while this change may not have reached
    // the file yet.
    QCoro::Task<bool> queued = store.setString(u"mine.queued"_s, u"v"_s);
    // Only the end of the reload is checked and not its answer, since the queued write may reach
    // the file before or after it.
    EXPECT_TRUE(test::waitFor(store.reload()).has_value());
    EXPECT_EQ(store.getString(u"mine.queued"_s), u"v"_s);
    EXPECT_EQ(store.getInt(u"y.4"_s), 4);
    EXPECT_TRUE(awaited(std::move(queued)));
    const PreferencesStore reader(m_path);
    EXPECT_EQ(reader.getString(u"mine.queued"_s), u"v"_s);
    // "mine", ten x keys, five y keys and "mine.queued" make 17.
    EXPECT_EQ(reader.keys().size(), 1 + 10 + 5 + 1);
}

TEST_F(PreferencesStoreTest, UnreadableValuesReadAsAbsentAndSurviveOtherWrites)
{
    // A readable entry is an object with a single member, whose name is the type and whose value
    // fits that type. The first three entries keep to this, although two write their number in the
    // other style. The remaining ten each break it in one way.
    const QByteArray file = R"({
        "ok.int": {"int": 3},
        "ok.intWrittenAsReal": {"int": 4.0},
        "ok.doubleWrittenAsInteger": {"double": 1},
        "bare": 5,
        "null": null,
        "emptyEntry": {},
        "wrongValue": {"int": "three"},
        "fraction": {"int": 1.5},
        "unknownType": {"blob": "AA=="},
        "twoTypes": {"int": 1, "string": "x"},
        "boolAsText": {"bool": "true"},
        "listWithNumber": {"stringList": ["a", 1]},
        "listNotArray": {"stringList": "a"}
    })";
    writeBytes(m_path, file);
    PreferencesStore store(m_path);
    // Entries that cannot be read do not make the file corrupt, as it still parses and has an
    // object at the top.
    EXPECT_TRUE(setAsideFiles(m_path).isEmpty());

    EXPECT_EQ(store.getInt(u"ok.int"_s), 3);
    // 4.0 has no fractional part and counts as the integer 4, while the 1.5 under "fraction" is
    // refused.
    EXPECT_EQ(store.getInt(u"ok.intWrittenAsReal"_s), 4);
    EXPECT_EQ(store.getDouble(u"ok.doubleWrittenAsInteger"_s), 1.0);
    // The type named in the entry decides, not the look of the number: 1 stored as a double is no
    // integer.
    EXPECT_EQ(store.getInt(u"ok.doubleWrittenAsInteger"_s), std::nullopt);
    QStringList keys = store.keys();
    keys.sort();
    EXPECT_EQ(keys, (QStringList {u"ok.doubleWrittenAsInteger"_s, u"ok.int"_s, u"ok.intWrittenAsReal"_s}));

    // The last name, "absent", is not in the file. It gets the same checks because an unreadable
    // entry has to look exactly like a missing one.
    const QStringList garbage {u"bare"_s,           u"null"_s,         u"emptyEntry"_s, u"wrongValue"_s,
                               u"fraction"_s,       u"unknownType"_s,  u"twoTypes"_s,   u"boolAsText"_s,
                               u"listWithNumber"_s, u"listNotArray"_s, u"absent"_s};
    for (const QString &key : garbage) {
        SCOPED_TRACE(key.toStdString());
        EXPECT_FALSE(store.contains(key));
        for (std::size_t type = 0; type < kTypeCount; ++type)
            EXPECT_EQ(readAs(store, key, type), std::nullopt) << "read as type " << type;
    }

    // Entries this version cannot read belong to someone else: a write leaves them be.
    ASSERT_TRUE(awaited(store.setBool(u"new"_s, true)));
    const QJsonObject onDisk = QJsonDocument::fromJson(readBytes(m_path)).object();
    EXPECT_EQ(onDisk.value(u"unknownType"), QJsonDocument::fromJson(file).object().value(u"unknownType"));
    // The 13 entries of the original file plus "new". Saving only the keys the store can read
    // would leave 4.
    EXPECT_EQ(onDisk.size(), 14);
}

} // namespace
} // namespace nolk
