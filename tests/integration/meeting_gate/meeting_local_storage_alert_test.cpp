/*
 * Checks the path from a folder's free bytes to a storage alert, and the monitor that repeats the
 * measurement on a schedule. The classes are tried first on plain numbers, then on small tmpfs
 * disks where the user may mount them, then through an injected probe that also records which
 * folder was asked about. The monitor runs on a fake clock, so its intervals pass at once and its
 * measurements can be counted exactly.
 */
#include "app/services/meeting/recording/meeting_disk_space_monitor.h"
#include "app/services/meeting/recording/meeting_local_storage_alert.h"
#include "runtime/paths/standard_paths.h"
#include "tests/support/coro_wait.h"
#include "tests/support/fake_clock.h"

#include <QtCore/QDir>
#include <QtCore/QStorageInfo>
#include <QtCore/QTemporaryDir>
#include <QtTest/QSignalSpy>

#include <gtest/gtest.h>

#include <sys/mount.h>
#include <unistd.h>

#include <memory>
#include <vector>

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

using Alert = MeetingLocalStorageAlert;

TEST(MeetingLocalStorageAlertTest, FreeBytesFallIntoTheirClass)
{
    // Both limits belong to the worse class: 1,920,000 bytes is still exhausted and 57,600,000
    // still a warning, one byte more moves up. No value is unknown, which is kept apart from 0
    // bytes free.
    const std::pair<std::optional<qint64>, Alert> cases[] = {
        {std::nullopt, Alert::unknown}, {0, Alert::exhausted},       {1874 * 1024, Alert::exhausted}, // 1,918,976
        {1'920'000, Alert::exhausted},  {1'920'001, Alert::warning}, {57'600'000, Alert::warning},
        {57'600'001, Alert::none},
    };
    for (const auto &[freeBytes, alert] : cases) {
        // -1 in the trace stands for a missing value.
        SCOPED_TRACE(freeBytes.value_or(-1));
        EXPECT_EQ(classifyMeetingFreeDiskBytes(freeBytes), alert);
    }
}

// A tmpfs of a given size, mounted for the test; nothing when this user may not mount.
class ScopedTmpfs final {
public:
    static std::unique_ptr<ScopedTmpfs> mount(const QString &path, const QByteArray &size)
    {
        // Mounting needs root, and the folder must exist to serve as the mount point.
        if (::geteuid() != 0 || !QDir().mkpath(path))
            return nullptr;
        const QByteArray target = QFile::encodeName(path);
        const QByteArray options = "size=" + size + ",mode=0700";
        // Even root can be refused, for example in a container without the capability, so a failed
        // mount also gives null and lets the test skip.
        if (::mount("tmpfs", target.constData(), "tmpfs", MS_NOSUID | MS_NODEV, options.constData()) != 0)
            return nullptr;
        // The constructor is private, which rules out make_unique; an object therefore exists only
        // for a mount that succeeded.
        return std::unique_ptr<ScopedTmpfs>(new ScopedTmpfs(target));
    }
    // A lazy unmount takes the disk off the path at once even if something still has it open, so
    // the next one can be mounted in the same place.
    ~ScopedTmpfs() { ::umount2(m_target.constData(), MNT_DETACH); }

private:
    explicit ScopedTmpfs(QByteArray target)
        : m_target(std::move(target))
    {
    }
    QByteArray m_target;
};

TEST(MeetingLocalStorageAlertTest, RealSmallDisksGiveTheThreeClasses)
{
    const QString support = StandardPaths::applicationSupport();
    // 1m is 1,048,576 bytes, below the first limit; 8m is 8,388,608, between the two; 64m is
    // 67,108,864, which leaves room above 57,600,000 for what the file system itself uses.
    const std::pair<QByteArray, Alert> disks[]
        = {{"1m", Alert::exhausted}, {"8m", Alert::warning}, {"64m", Alert::none}};
    for (const auto &[size, alert] : disks) {
        SCOPED_TRACE(size.constData());
        // The recording's folder on a disk of that size.
        const std::unique_ptr<ScopedTmpfs> disk = ScopedTmpfs::mount(support, size);
        if (!disk)
            GTEST_SKIP() << "this user cannot mount a tmpfs; the injected probe covers the classes";
        // waitFor wraps the probe's own optional in another; value_or folds a timeout and a failed
        // probe into one empty value.
        const std::optional<qint64> freeBytes = test::waitFor(probeFreeDiskBytes(support)).value_or(std::nullopt);
        ASSERT_TRUE(freeBytes);
        // The disk was just mounted for this test, so the two readings are expected to match to
        // the byte.
        EXPECT_EQ(*freeBytes, QStorageInfo(support).bytesAvailable());
        EXPECT_EQ(test::waitFor(probeMeetingLocalStorageAlert()), alert);
    }
}

TEST(MeetingLocalStorageAlertTest, TheRecordingsFolderIsMeasuredAndClassified)
{
    QStringList measured;
    std::optional<qint64> answer;
    // The probe holds `answer` by reference, so each case sets what the next measurement will see.
    setMeetingFreeDiskProbeForTesting([&](const QString &path) {
        measured.append(path);
        return answer;
    });
    const std::pair<std::optional<qint64>, Alert> cases[] = {
        {std::nullopt, Alert::unknown},
        {1'918'976, Alert::exhausted},
        {1'920'001, Alert::warning},
        {4'000'000'000, Alert::none},
    };
    for (const auto &[freeBytes, alert] : cases) {
        answer = freeBytes;
        EXPECT_EQ(test::waitFor(probeMeetingLocalStorageAlert()), alert);
    }
    // Four cases give four entries: each alert asked for one measurement, and of the same folder.
    EXPECT_EQ(measured, QStringList(4, StandardPaths::applicationSupport()));
}

TEST(MeetingLocalStorageAlertTest, TheTemporaryFolderIsMeasuredOnItsOwnDisk)
{
    const QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const std::optional<qint64> freeBytes = test::waitFor(probeFreeDiskBytes(folder.path())).value_or(std::nullopt);
    ASSERT_TRUE(freeBytes);
    // probeFreeDiskBytes is called directly in this test, so the number comes from the real disk.
    const qint64 expected = QStorageInfo(folder.path()).bytesAvailable();
    // Other writers on the same disk move it a little between the two looks.
    EXPECT_NEAR(double(*freeBytes), double(expected), 64.0 * 1024 * 1024);
    // A folder the recording has not made yet is measured on the disk that will hold it.
    const std::optional<qint64> unmade
        = test::waitFor(probeFreeDiskBytes(folder.filePath(u"meeting_offline_audio/m-1"_s))).value_or(std::nullopt);
    ASSERT_TRUE(unmade);
    EXPECT_NEAR(double(*unmade), double(expected), 64.0 * 1024 * 1024);
}

TEST(MeetingLocalStorageAlertTest, TheMonitorMeasuresAtOnceAndThenEveryTwentySeconds)
{
    ScopedFakeClock clock;
    int measurements = 0;
    std::optional<qint64> answer = 100'000'000;
    setMeetingFreeDiskProbeForTesting([&](const QString &) {
        ++measurements;
        return answer;
    });
    MeetingDiskSpaceMonitor monitor;
    QSignalSpy measured(&monitor, &MeetingDiskSpaceMonitor::measured);
    monitor.start();
    ASSERT_TRUE(waitUntil([&] { return measured.size() == 1; }));
    EXPECT_EQ(measured.last().first().value<MeetingLocalStorageAlert>(), Alert::none);
    // One millisecond short of the interval nothing more may be measured; the millisecond added
    // below completes it.
    clock->advance(MeetingDiskSpaceMonitor::kInterval - std::chrono::milliseconds(1));
    EXPECT_EQ(measurements, 1);
    // Changed before the next measurement is due, so the new class can only come from a fresh
    // reading.
    answer = 1'000'000;
    clock->advance(std::chrono::milliseconds(1));
    ASSERT_TRUE(waitUntil([&] { return measured.size() == 2; }));
    EXPECT_EQ(measured.last().first().value<MeetingLocalStorageAlert>(), Alert::exhausted);
    // Starting again starts the schedule over.
    clock->advance(std::chrono::seconds(10));
    // The second measurement was at 20 s, and this start at 30 s makes the third. At 40 s, when
    // the old schedule would have fired, the count is still 3; the fourth comes at 50 s, a full
    // interval after the restart.
    monitor.start();
    clock->advance(std::chrono::seconds(10));
    EXPECT_EQ(measurements, 3);
    clock->advance(std::chrono::seconds(10));
    EXPECT_EQ(measurements, 4);
    monitor.stop();
    // Three whole intervals pass without a measurement, so stopping ends the schedule and does not
    // just delay it.
    clock->advance(MeetingDiskSpaceMonitor::kInterval * 3);
    EXPECT_EQ(measurements, 4);
    // One signal for each measurement, including the one made by the second start.
    EXPECT_EQ(measured.size(), 4);
}

} // namespace
} // namespace nolk::test
