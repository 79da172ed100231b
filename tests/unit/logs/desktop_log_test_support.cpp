/*
 * Backs the log tests with a fixture that captures log lines, helpers that read and write files,
 * and the means to run a test on a file system that fills up. For the last, a test calls
 * rerunInMountNamespace, which starts the same test again in a child that may mount; there
 * ScopedTmpfs puts a small tmpfs over a folder and fillDisk uses up its space. The two processes
 * share the test body and tell themselves apart by one environment variable.
 */
#include "tests/unit/logs/desktop_log_test_support.h"

#include "app/services/core/desktop_log_file_sink.h"
#include "runtime/paths/standard_paths.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtCore/QProcessEnvironment>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

constexpr auto kMountNamespaceVariable = "NOLK_TEST_MOUNT_NAMESPACE";

} // namespace

void LogTest::SetUp()
{
    // An engine sink an earlier test started would take every line too, and
    // write it into that test's folders.
    DesktopLogFileSink::resetForTesting();
    m_captured = std::make_unique<ScopedLogCapture>();
    Log::setConsoleEnabled(false);
}

// An override has to call this one, or the console stays off for later tests in the process.
void LogTest::TearDown()
{
    Log::setConsoleEnabled(true);
    m_captured.reset();
    DesktopLogFileSink::resetForTesting();
}

// Counts lines, not occurrences: a line holding the fragment twice adds one. The match is
// case-sensitive.
int LogTest::countLogged(const QString &fragment) const
{
    int n = 0;
    for (const QString &line : m_captured->lines())
        n += line.contains(fragment) ? 1 : 0;
    return n;
}

QString logFolder()
{
    return StandardPaths::documents() + u'/' + DesktopLogFileSink::logFolderName();
}

QStringList logFilesInFolder()
{
    return QDir(logFolder()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    // A file that cannot be opened and an empty one give the same result.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

QStringList readLines(const QString &path)
{
    // "a\nb\n" splits into "a", "b" and "", and the last is dropped. Only one goes, so a blank
    // line at the end of the file still shows up.
    QStringList lines = QString::fromUtf8(readAll(path)).split(u'\n');
    if (!lines.isEmpty() && lines.constLast().isEmpty())
        lines.removeLast();
    return lines;
}

void writeFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    // A failed ASSERT leaves only this helper; the calling test runs on.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(file.write(content), content.size());
}

void setModified(const QString &path, const QDateTime &time)
{
    QFile file(path);
    // ReadWrite keeps the content, which WriteOnly alone would truncate.
    ASSERT_TRUE(file.open(QIODevice::ReadWrite)) << path.toStdString();
    ASSERT_TRUE(file.setFileTime(time, QFileDevice::FileModificationTime));
}

ScopedTmpfs::ScopedTmpfs(const QString &folder, qint64 bytes)
    : m_folder(folder)
{
    const QByteArray options = "size=" + QByteArray::number(bytes) + ",mode=0700";
    if (::mount("nolk-test", QFile::encodeName(folder).constData(), "tmpfs", MS_NOSUID | MS_NODEV, options.constData())
        == 0)
        m_mounted = true;
    else
        m_error = QString::fromLocal8Bit(std::strerror(errno));
}

ScopedTmpfs::~ScopedTmpfs()
{
    // MNT_DETACH succeeds even while a file below the folder is still open, where a plain unmount
    // would report it busy.
    if (m_mounted)
        ::umount2(QFile::encodeName(m_folder).constData(), MNT_DETACH);
}

qint64 fillDisk(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return 0;
    const QByteArray block(4096, '\0');
    qint64 total = 0;
    for (;;) {
        const ssize_t n = ::write(fd, block.constData(), size_t(block.size()));
        if (n < 0 && errno == EINTR)
            continue;
        // A short write is counted and the loop tries again; the next error, such as ENOSPC, ends
        // it.
        if (n <= 0)
            break;
        total += n;
    }
    ::close(fd);
    return total;
}

bool inMountNamespace()
{
    return qEnvironmentVariableIsSet(kMountNamespaceVariable);
}

std::optional<int> rerunInMountNamespace(QString *output)
{
    if (inMountNamespace())
        return std::nullopt;
    // Tries the same unshare flags on a harmless command, so a refusal is not mistaken for a
    // failed test.
    QProcess probe;
    probe.start(u"unshare"_s, {u"-rm"_s, u"true"_s});
    if (!probe.waitForFinished(10000) || probe.exitStatus() != QProcess::NormalExit || probe.exitCode() != 0)
        return std::nullopt;

    const ::testing::TestInfo *info = ::testing::UnitTest::GetInstance()->current_test_info();
    const QString filter = QString::fromUtf8(info->test_suite_name()) + u'.' + QString::fromUtf8(info->name());
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Without this the child would start a child of its own.
    environment.insert(QString::fromLatin1(kMountNamespaceVariable), u"1"_s);
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(u"unshare"_s, {u"-rm"_s, QCoreApplication::applicationFilePath(), u"--gtest_filter="_s + filter});
    const bool finished = child.waitForFinished(120000);
    *output = QString::fromLocal8Bit(child.readAll());
    // A timeout and a crash both give -1, which no normal exit code equals.
    if (!finished) {
        child.kill();
        child.waitForFinished(5000);
        return -1;
    }
    return child.exitStatus() == QProcess::NormalExit ? child.exitCode() : -1;
}

} // namespace nolk::test
