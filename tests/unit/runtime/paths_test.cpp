/*
 * Checks which folders the path getters hand out and which permissions those folders end up with.
 * Expected paths are built from the test environment's home and from TMPDIR, then compared with
 * the returned strings and with the disk. Calling a getter is what creates or repairs its folder,
 * so each test calls it before looking at the mode.
 */
#include "runtime/paths/standard_paths.h"
#include "tests/support/test_environment.h"
#include "tests/support/test_files.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

using test::modeOf;

TEST(StandardPathsTest, FoldersLiveInTheUsersHome)
{
    const QString home = test::TestEnvironment::home();
    const struct {
        QString path;
        QString expected;
    } cases[] = {
        {StandardPaths::applicationSupport(), home + u"/.local/share/Nolk"_s},
        {StandardPaths::configuration(), home + u"/.config/Nolk"_s},
        {StandardPaths::appGroupContainer(), home + u"/.local/share/Nolk/app_group"_s},
        {StandardPaths::documents(), home + u"/.local/share/Nolk/Documents"_s},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(c.path, c.expected);
        // Building the table has already called the getter, so the folder must exist by now.
        EXPECT_TRUE(QFileInfo(c.path).isDir()) << c.path.toStdString();
    }
}

TEST(StandardPathsTest, PrivateFoldersAreOwnerOnly)
{
    const QString temp = StandardPaths::privateTemp();
    ASSERT_FALSE(temp.isEmpty());
    EXPECT_TRUE(temp.startsWith(qEnvironmentVariable("TMPDIR")));
    EXPECT_EQ(modeOf(temp), 0700u);
    EXPECT_EQ(modeOf(StandardPaths::appGroupContainer()), 0700u);
    EXPECT_EQ(modeOf(StandardPaths::documents()), 0700u);
    // The documents folder belongs under the data folder, and no Documents folder may turn up
    // directly in the home.
    EXPECT_FALSE(QFileInfo::exists(test::TestEnvironment::home() + u"/Documents"_s));

    // A folder someone widened is narrowed again.
    ::chmod(QFile::encodeName(temp).constData(), 0755);
    // The same path has to come back, as a folder that is too open is repaired in place and not
    // swapped for another.
    EXPECT_EQ(StandardPaths::privateTemp(), temp);
    EXPECT_EQ(modeOf(temp), 0700u);
}

// The data and configuration folders are made owner-only, and one an older
// run left open (0755, with files in it) is narrowed with its files kept.
TEST(StandardPathsTest, TheProgramsOwnFoldersAreOwnerOnly)
{
    const QString home = test::TestEnvironment::home();
    const struct {
        QString folder;
        QString (*getter)();
    } cases[] = {
        {home + u"/.local/share/Nolk"_s, &StandardPaths::applicationSupport},
        {home + u"/.config/Nolk"_s, &StandardPaths::configuration},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.folder.toStdString());
        // Without the folder, the first getter call has to create it, so the mode checked next is
        // that of a new folder.
        QDir(c.folder).removeRecursively();
        EXPECT_EQ(c.getter(), c.folder);
        EXPECT_EQ(modeOf(c.folder), 0700u) << "made owner-only";

        ASSERT_EQ(::chmod(QFile::encodeName(c.folder).constData(), 0755), 0);
        test::writeBytes(c.folder + u"/kept.json"_s, "{}");
        EXPECT_EQ(c.getter(), c.folder);
        EXPECT_EQ(modeOf(c.folder), 0700u) << "an open folder is narrowed";
        EXPECT_EQ(test::readBytes(c.folder + u"/kept.json"_s), "{}");
    }
}

TEST(StandardPathsTest, SymlinkInPlaceOfThePrivateTempIsRefused)
{
    const QString base = qEnvironmentVariable("TMPDIR");
    const QString target = base + u"/elsewhere"_s;
    ASSERT_TRUE(QDir().mkpath(target));
    // For uid 1000 this is nolk-1000. Nothing may exist there yet, because link() does not replace
    // an existing entry.
    const QString name = base + u"/nolk-"_s + QString::number(::getuid());
    ASSERT_TRUE(QFile::link(target, name));

    const QString temp = StandardPaths::privateTemp();
    EXPECT_NE(temp, name);
    // The fallback lies below the data folder and must be just as closed.
    EXPECT_TRUE(temp.startsWith(StandardPaths::applicationSupport()));
    EXPECT_EQ(modeOf(temp), 0700u);
}

} // namespace
} // namespace nolk
