/*
 * Checks on real temporary folders that the disk cache of diagrams keeps its total size within a
 * bound and copes with folders it cannot use. The first case feeds one cache a row of steps with
 * made-up times and compares the folder after each, so a step builds on the files and times the
 * earlier ones left. The second goes through a missing folder, a file in the folder's place and a
 * folder made on demand.
 */
#include "app/services/diagram/diagram_disk_cache.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

// The cached files of the folder (the index and partial writes left out), and their total size.
QStringList diagramFiles(const QString &folder, qint64 *total = nullptr)
{
    QStringList names;
    qint64 sum = 0;
    // QDir::Hidden is not asked for, so names that start with a dot stay out of the list and the
    // sum; sorting by name lets callers compare with a fixed list.
    for (const QFileInfo &file : QDir(folder).entryInfoList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name)) {
        names.append(file.fileName());
        sum += file.size();
    }
    if (total)
        *total = sum;
    return names;
}

TEST(DiagramDiskCacheTest, TheLeastRecentlyUsedGoOnceTheFolderIsFullAndAHitStays)
{
    QTemporaryDir home;
    const QString folder = home.path() + u"/diagrams"_s;
    const DiagramDiskCache cache(folder, 10000);
    // Three pictures take 9000 of the 10000 bytes and a fourth would make 12000, so from c.png on
    // each new file pushes exactly one out.
    const QByteArray picture(3000, 'p');

    // A picture kept before the folder had a bound: no index entry, an old file time.
    ASSERT_TRUE(QDir().mkpath(folder));
    QFile old(folder + u"/old.png"_s);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write(picture);
    old.flush();
    // The flush comes first, since buffered bytes written after the time is set would give the
    // file a fresh modification time. 500 puts it before every step.
    ASSERT_TRUE(old.setFileTime(QDateTime::fromMSecsSinceEpoch(500), QFileDevice::FileModificationTime));
    old.close();

    struct Step {
        QString keep; // else touched
        qint64 at;
        QStringList left;
    };
    const Step steps[] = {
        {u"a.png"_s, 1000, {u"a.png"_s, u"old.png"_s}},
        {u"b.error"_s, 2000, {u"a.png"_s, u"b.error"_s, u"old.png"_s}},
        {u"c.png"_s, 3000, {u"a.png"_s, u"b.error"_s, u"c.png"_s}}, // the old file first
        {QString(), 4000, {u"a.png"_s, u"b.error"_s, u"c.png"_s}}, // a is read again
        {u"d.png"_s, 5000, {u"a.png"_s, u"c.png"_s, u"d.png"_s}},
        {u"e.png"_s, 6000, {u"a.png"_s, u"d.png"_s, u"e.png"_s}},
    };
    for (const Step &step : steps) {
        // With the old file gone, the last uses are a 1000, b 2000 and c 3000. The touch lifts a
        // to 4000, so d pushes out b and e pushes out c, while a stays.
        if (step.keep.isEmpty())
            cache.touch(u"a.png"_s, step.at);
        else
            EXPECT_EQ(cache.keep(step.keep, picture, step.at), QString()) << step.keep.toStdString();
        qint64 total = 0;
        EXPECT_EQ(diagramFiles(folder, &total).join(u' ').toStdString(), step.left.join(u' ').toStdString())
            << "at " << step.at;
        EXPECT_LE(total, 10000) << "at " << step.at;
    }
    EXPECT_TRUE(QFile::exists(folder + u'/' + DiagramDiskCache::kIndexName));
    QFile kept(folder + u"/e.png"_s);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), picture) << "written whole";
}

TEST(DiagramDiskCacheTest, AMissingOrUnreadableFolderIsNoError)
{
    QTemporaryDir home;
    const QString missing = home.path() + u"/diagrams"_s;
    DiagramDiskCache(missing).touch(u"a.png"_s, 1000);
    EXPECT_FALSE(QFileInfo::exists(missing)) << "a hit on nothing makes no folder";

    // A file where the folder should be: nothing can be read from it or kept in it.
    QFile blocker(missing);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.write("not a folder");
    blocker.close();
    const DiagramDiskCache blocked(missing);
    blocked.touch(u"a.png"_s, 1000);
    EXPECT_FALSE(blocked.keep(u"a.png"_s, "png", 2000).isEmpty()) << "says what failed";
    EXPECT_TRUE(QFileInfo(missing).isFile());

    const QString fresh = home.path() + u"/data/diagrams"_s;
    EXPECT_EQ(DiagramDiskCache(fresh).keep(u"a.png"_s, "png", 3000), QString()) << "the first picture makes it";
    EXPECT_EQ(diagramFiles(fresh), QStringList {u"a.png"_s});
}

} // namespace
} // namespace nolk::test
