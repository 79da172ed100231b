/*
 * Runs the chat image cache against a fake HTTP gateway and checks what it leaves in its folder on
 * disk. The fixture installs the image routes, builds signed URLs and turns the service's
 * coroutines into blocking calls, so a test stores or looks up a picture and then inspects files
 * and the JSON index. Tests that need a prepared folder write files and an index there before
 * their first call on the service. Two tests keep a response half sent behind a gate to look at an
 * unfinished download, and release the gate before they expect a whole picture.
 */
#include "app/services/media/chat_image_cache_service.h"
#include "app/services/media/media_disk_cache.h"
#include "app/services/media/media_url_cache_keys.h"
#include "tests/support/coro_wait.h"
#include "tests/support/fake_clock.h"
#include "tests/support/fake_gateway/fake_gateway_images.h"
#include "tests/support/network/network_test_fixture.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QProcess>

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/prctl.h>

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

constexpr qint64 kChatCacheMiB = 1024 * 1024;

class ChatImageCacheServiceTest : public NetworkTestFixture {
protected:
    void SetUp() override
    {
        // The base fixture goes first because the gateway used on the next line belongs to it.
        NetworkTestFixture::SetUp();
        FakeImageRoutes::install(gateway);
        // The helpers below open files in this folder directly, and QFile does not create missing
        // directories, so it has to exist before a test body runs.
        QDir().mkpath(ChatImageCacheService::folder());
    }
    QString signedUrl(const QString &path, const QString &signature) const
    {
        // Only the signature varies between two calls for one path, so the results are different
        // URLs that name the same object.
        return gateway.url(path + u"?Expires=1&Signature="_s + signature).toString();
    }
    std::optional<QString> ensure(const QString &name, const QString &url, qint64 size = 0, bool preview = false)
    {
        // The wait wraps the service's own optional in another one. Flattening them means that a
        // wait without a result and a service that returned nothing look the same to the test.
        return test::waitFor(cache().ensureCached(name, url, size, preview)).value_or(std::nullopt);
    }
    // The URL comes first here and the name second, the reverse of ensure(). Both are QStrings, so
    // the compiler does not notice a swap.
    std::optional<QString> cached(const QString &url, const QString &name)
    {
        return test::waitFor(cache().cachedPathForUrl(url, name)).value_or(std::nullopt);
    }
    // A sparse file: its size counts, its blocks are not written.
    static void placeFile(const QString &name, qint64 size)
    {
        QFile file(ChatImageCacheService::folder() + u'/' + name);
        // A failed ASSERT returns from this helper only, and the calling test runs on. The macro
        // also requires the helper to return void.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_TRUE(file.resize(size));
    }
    // The default name is the index in current use; the migration test passes the older file name
    // instead.
    static void writeIndex(const QJsonObject &index, const QString &name = u".cache_meta.json"_s)
    {
        QFile file(ChatImageCacheService::folder() + u'/' + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QJsonDocument(index).toJson());
    }
    static QJsonObject readIndex()
    {
        QFile file(ChatImageCacheService::folder() + u"/.cache_meta.json"_s);
        // A missing file or broken JSON yields an empty object, so later lookups in it give 0 or
        // false instead of stopping the test.
        return file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.readAll()).object() : QJsonObject();
    }
    static ChatImageCacheService &cache() { return ChatImageCacheService::instance(); }
};

TEST_F(ChatImageCacheServiceTest, AnObjectSignedTwiceIsDownloadedOnceUnderTheHashOfItsAddress)
{
    const QString first = signedUrl(FakeImageRoutes::photo, u"aaa"_s);
    const QString second = signedUrl(FakeImageRoutes::photo, u"bbb"_s);
    const std::optional<QString> path = ensure(u"photo"_s, first);
    ASSERT_TRUE(path);
    // The expected name is computed from the first URL only. The second URL has to lead to the
    // same file although its signature differs.
    EXPECT_EQ(QFileInfo(*path).fileName(), *mediaUrlCacheFilename(first, u"photo"_s));
    EXPECT_TRUE(QFileInfo(*path).fileName().endsWith(u".png"_s)); // from the URL's path
    EXPECT_EQ(QFileInfo(*path).absolutePath(), ChatImageCacheService::folder());
    EXPECT_EQ(ensure(u"photo"_s, second), path);
    EXPECT_EQ(cached(second, u"photo"_s), path);
    // Counted after the second ensure() and the lookup, so a single request shows that both were
    // answered from disk.
    EXPECT_EQ(gateway.requestsTo(FakeImageRoutes::photo).size(), 1);
    QFile file(*path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), FakeImageRoutes::png(FakeImageRoutes::photoImage()));
    EXPECT_FALSE(file.permissions() & (QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther));
    const QJsonObject index = readIndex();
    EXPECT_EQ(index.value(u"v"_s).toInt(), 2);
    EXPECT_TRUE(index.value(u"cachedAt"_s).toObject().contains(QFileInfo(*path).fileName()));
    // A copy under another extension is found by its hash.
    EXPECT_EQ(cached(second, u"photo.jpeg"_s), path);
}

TEST_F(ChatImageCacheServiceTest, FailedDownloadsAndBlankUrlsLeaveNothing)
{
    // Spaces only: a URL that is not empty but has nothing left once trimmed.
    EXPECT_FALSE(ensure(u"x.png"_s, u"   "_s));
    EXPECT_FALSE(ensure(u"x.png"_s, signedUrl(FakeImageRoutes::missing, u"s"_s)));
    EXPECT_FALSE(ensure(u"x.png"_s, signedUrl(FakeImageRoutes::truncated, u"s"_s)));
    // QDir leaves out names with a leading dot unless Hidden is set, and both the index and the
    // partial files have one.
    const QStringList left
        = QDir(ChatImageCacheService::folder()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    // Whether a failed download writes an index is left open; any other file fails the test, and
    // the message lists what was found.
    EXPECT_TRUE(left.isEmpty() || left == QStringList {u".cache_meta.json"_s}) << left.join(u' ').toStdString();
}

TEST_F(ChatImageCacheServiceTest, APictureStillArrivingIsNoCopyAndPartsNobodyWritesAreRemoved)
{
    // Parts of downloads whose program was killed: a process that is gone, and
    // an earlier run that had this process's number.
    QFile pidMax(u"/proc/sys/kernel/pid_max"_s);
    // Linux assigns process numbers below pid_max, so the value itself belongs to no running
    // process. With 4194304 the planted file is ".download-4194304-1.part".
    ASSERT_TRUE(pidMax.open(QIODevice::ReadOnly));
    const QString gone = u".download-"_s + QString::fromLatin1(pidMax.readAll().trimmed()) + u"-1.part"_s;
    // This number is in use by the test itself, so asking whether the process lives would not be
    // enough to recognise the file as abandoned.
    const QString earlierRun = u".download-"_s + QString::number(QCoreApplication::applicationPid()) + u"-0.part"_s;
    placeFile(gone, 100);
    placeFile(earlierRun, 100);

    const QString url = signedUrl(FakeImageRoutes::slow, u"s"_s);
    // Started without waiting: the gate is still closed, and a blocking ensure() would keep the
    // test from looking at the folder meanwhile.
    const auto loading = startTask(cache().ensureCached(u"slow"_s, url));
    const QDir folder(ChatImageCacheService::folder());
    // Names the first file that holds data and is neither planted nor part of the index, or
    // returns an empty string. The size check matters because a file that was just created shows
    // nothing about a half-written picture.
    const auto arriving = [&] {
        const QFileInfoList files = folder.entryInfoList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
        for (const QFileInfo &file : files) {
            if (file.fileName() != gone && file.fileName() != earlierRun
                && !file.fileName().startsWith(u".cache_meta.json"_s) && file.size() > 0)
                return file.fileName();
        }
        return QString();
    };
    // The checks below mean something only once bytes of the picture are on disk, so this wait has
    // to come before them.
    ASSERT_TRUE(waitUntil([&] { return !arriving().isEmpty(); })) << "half of the picture is on disk";
    const QString finalName = *mediaUrlCacheFilename(url, u"slow"_s);
    EXPECT_EQ(cached(url, u"slow"_s), std::nullopt) << "half a picture is no copy";
    // The lookup can also match by hash under a different extension, so that route must ignore the
    // partial file too.
    EXPECT_EQ(cached(url, u"slow.jpeg"_s), std::nullopt) << "nor under another extension";
    EXPECT_FALSE(folder.exists(finalName)) << "nothing sits under the final name";
    EXPECT_TRUE(isMediaCachePartialName(arriving())) << arriving().toStdString();
    // Both planted files have to be gone while the download is still running, so the cleanup must
    // tell them from the part being written now.
    EXPECT_FALSE(folder.exists(gone));
    EXPECT_FALSE(folder.exists(earlierRun));

    gateway.release(FakeImageRoutes::slowGate);
    ASSERT_TRUE(waitUntil([&] { return loading->has_value(); }));
    // The first star reaches the holder of the task's result, the second the result itself, which
    // is again an optional path.
    const std::optional<QString> path = **loading;
    ASSERT_TRUE(path);
    QFile file(*path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), FakeImageRoutes::png(FakeImageRoutes::photoImage()));
    EXPECT_EQ(cached(url, u"slow"_s), path);
    const QStringList left = folder.entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    // QDir sorts by name, which puts the index with its leading dot first. The exact list also
    // shows that the partial file did not stay behind.
    EXPECT_EQ(left, (QStringList {u".cache_meta.json"_s, QFileInfo(*path).fileName()}));
}

// The downloader is a process of its own, killed while half of the picture
// is on disk: what it left is no copy, and the next lookup removes it.
TEST_F(ChatImageCacheServiceTest, ADownloadKilledMidwayLeavesNoCopyAndItsPartIsRemoved)
{
    const QString url = signedUrl(FakeImageRoutes::slow, u"s"_s);
    QProcess child;
    // The helper program is expected in the same directory as the test binary.
    child.setProgram(QCoreApplication::applicationDirPath() + u"/nolk_media_downloader"_s);
    child.setArguments({gateway.baseUrl().toString(), url, u"slow"_s});
    child.setProcessChannelMode(QProcess::MergedChannels);
    // Runs in the child before the program is loaded. The kernel then kills the downloader if its
    // parent dies, so an aborted test leaves no process waiting at the gate.
    child.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    child.start();
    ASSERT_TRUE(child.waitForStarted(10000)) << child.errorString().toStdString();
    const QDir folder(ChatImageCacheService::folder());
    const auto written = [&] {
        QStringList names;
        for (const QFileInfo &file : folder.entryInfoList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot)) {
            // The index and its own temporary files aside.
            if (!file.fileName().startsWith(u".cache_meta.json"_s) && file.size() > 0)
                names.append(file.fileName());
        }
        return names;
    };
    // The limit is generous because a whole process has to start first. On failure the child's
    // merged output is printed.
    ASSERT_TRUE(waitUntil([&] { return !written().isEmpty(); }, std::chrono::seconds(60)))
        << "downloader output: " << child.readAll().toStdString();
    // A downloader that had already ended would make the kill below meaningless.
    EXPECT_EQ(child.state(), QProcess::Running);
    ::kill(pid_t(child.processId()), SIGKILL);
    // kill() only sends the signal. Waiting until QProcess has noticed the end makes sure that
    // nobody owns the partial file when the lookup runs.
    ASSERT_TRUE(waitUntil([&] { return child.state() == QProcess::NotRunning; }));
    EXPECT_EQ(child.exitStatus(), QProcess::CrashExit);
    // Taken before the lookup, since the lookup is what removes the file.
    const QStringList left = written();
    ASSERT_EQ(left.size(), 1) << left.join(u' ').toStdString();
    EXPECT_NE(left.constFirst(), *mediaUrlCacheFilename(url, u"slow"_s)) << "half a picture under the final name";

    EXPECT_EQ(cached(url, u"slow"_s), std::nullopt) << "half a picture is no copy";
    EXPECT_TRUE(written().isEmpty()) << "the part nobody writes is gone: " << written().join(u' ').toStdString();
    // The next download is whole.
    gateway.release(FakeImageRoutes::slowGate);
    // Runs in this process with the gate open, so the earlier partial file must not get in the way
    // of a new download.
    const std::optional<QString> path = ensure(u"slow"_s, url);
    ASSERT_TRUE(path);
    QFile file(*path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), FakeImageRoutes::png(FakeImageRoutes::photoImage()));
}

TEST_F(ChatImageCacheServiceTest, PicturesExpireSevenDaysAfterTheyWereStored)
{
    // The clock starts at the real time and then moves only when the test advances it, which makes
    // the one-millisecond step below exact.
    ScopedFakeClock clock(QDateTime::currentDateTimeUtc());
    const QString url = signedUrl(FakeImageRoutes::photo, u"a"_s);
    const std::optional<QString> path = ensure(u"p.png"_s, url);
    ASSERT_TRUE(path);
    clock->advance(std::chrono::milliseconds(ChatImageCacheService::kMaxAgeMs));
    // This lookup also refreshes the access time. The failure one millisecond later therefore
    // shows that age counts from storing, not from last use.
    EXPECT_EQ(cached(url, u"p.png"_s), path); // exactly 7 days: still there (and used now)
    clock->advance(std::chrono::milliseconds(1));
    EXPECT_FALSE(cached(url, u"p.png"_s)); // used a moment ago, stored too long ago
    EXPECT_FALSE(QFile::exists(*path));
    EXPECT_FALSE(readIndex().value(u"access"_s).toObject().contains(QFileInfo(*path).fileName()));
}

TEST_F(ChatImageCacheServiceTest, AFullFolderLosesItsLeastRecentlyUsedFilesFirst)
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // Each file is 52,166,656 bytes, 199 MiB for the four. With 8 MiB more wanted that makes 207
    // MiB; without one old file it is 157.25 MiB, so a single removal is expected to do.
    const qint64 quarter = 199 * kChatCacheMiB / 4;
    QJsonObject times;
    for (int i = 0; i < 4; ++i) {
        const QString name = u"old-"_s + QString::number(i) + u".png"_s;
        placeFile(name, quarter);
        // The times run from 10 seconds ago for old-0 to 7 seconds ago for old-3, far inside the
        // seven days, so expiry plays no part here.
        times.insert(name, now - 1000 * (10 - i)); // old-0 is the least recently used
    }
    // The entries must name the placed files exactly, as the order of removal is to come from
    // these times.
    writeIndex(QJsonObject {{u"v"_s, 2}, {u"access"_s, times}, {u"cachedAt"_s, times}});
    // No size given: a preview makes room for 8 MiB first.
    ASSERT_TRUE(ensure(u"new"_s, signedUrl(FakeImageRoutes::photo, u"s"_s), 0, true));
    const QStringList left = QDir(ChatImageCacheService::folder()).entryList(QDir::Files | QDir::NoDotAndDotDot);
    EXPECT_FALSE(left.contains(u"old-0.png"_s));
    for (const QString &kept : {u"old-1.png"_s, u"old-2.png"_s, u"old-3.png"_s})
        EXPECT_TRUE(left.contains(kept)) << kept.toStdString();
    EXPECT_FALSE(readIndex().value(u"access"_s).toObject().contains(u"old-0.png"_s));
}

TEST_F(ChatImageCacheServiceTest, AFlatIndexOfAnOlderVersionIsReadAndRewritten)
{
    const QString url = signedUrl(FakeImageRoutes::photo, u"a"_s);
    const QString name = *mediaUrlCacheFilename(url, u"p.png"_s);
    // The file goes under the name the lookup derives from the URL. Its ten bytes are no picture,
    // yet the lookup is expected to return it.
    placeFile(name, 10);
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // The flat form maps file names straight to times, with no version and no sections. The text
    // entry is no time and has to be dropped.
    writeIndex(QJsonObject {{name, now - 5000}, {u"junk"_s, u"text"_s}}, u".lru_access.json"_s);
    ASSERT_TRUE(cached(url, u"p.png"_s));
    EXPECT_FALSE(QFile::exists(ChatImageCacheService::folder() + u"/.lru_access.json"_s));
    const QJsonObject index = readIndex();
    EXPECT_EQ(index.value(u"v"_s).toInt(), 2);
    // JSON numbers are doubles, which hold milliseconds since 1970 exactly. The old time must also
    // become the storing time, or migrated files would count as new.
    EXPECT_EQ(qint64(index.value(u"cachedAt"_s).toObject().value(name).toDouble()), now - 5000);
    EXPECT_FALSE(index.value(u"access"_s).toObject().contains(u"junk"_s));
}

} // namespace
} // namespace nolk::test
