#pragma once

// Helpers for cases that need a process of their own: a session bus that
// only they use, a mount namespace with a small disk in it.

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QProcessEnvironment>
#include <QtCore/QStandardPaths>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace nolk::test {

// Runs the current case once more in a fresh process of this test program and
// takes over its outcome. The case asks inChildProcess() first; in the test
// process it calls report(run(...)) and returns.
class ChildTestCase final {
public:
    enum class Outcome { NotStarted, Passed, Skipped, Failed };
    struct Result {
        Outcome outcome = Outcome::NotStarted;
        QString output;
    };

    static QString currentName()
    {
        const ::testing::TestInfo *info = ::testing::UnitTest::GetInstance()->current_test_info();
        return info ? QString::fromUtf8(info->test_suite_name()) + u'.' + QString::fromUtf8(info->name()) : QString();
    }

    static bool inChildProcess() { return qEnvironmentVariable(kVariable) == currentName(); }

    // `wrapper` is a program with its arguments that runs the child (unshare -m).
    static Result run(const QStringList &wrapper = {}, std::chrono::milliseconds bound = std::chrono::seconds(90))
    {
        const QString name = currentName();
        QStringList command = wrapper;
        command << QCoreApplication::applicationFilePath() << QStringLiteral("--gtest_filter=") + name;
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(kVariable), name);
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::MergedChannels);
        // Nothing of the child outlives this process.
        child.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
        child.start(command.takeFirst(), command);
        Result result;
        if (!child.waitForStarted(10000)) {
            result.output = child.errorString();
            return result;
        }
        const bool ended = child.waitForFinished(static_cast<int>(bound.count()));
        if (!ended) {
            child.kill();
            child.waitForFinished(5000);
        }
        result.output = QString::fromUtf8(child.readAll());
        if (!result.output.contains(QStringLiteral("[ RUN      ] ") + name)) {
            result.outcome = Outcome::NotStarted;
        } else if (!ended || child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0) {
            result.outcome = Outcome::Failed;
        } else if (result.output.contains(QStringLiteral("[  SKIPPED ] 1 test"))) {
            result.outcome = Outcome::Skipped;
        } else {
            result.outcome
                = result.output.contains(QStringLiteral("[  PASSED  ] 1 test")) ? Outcome::Passed : Outcome::Failed;
        }
        return result;
    }

    // The child in a mount namespace of its own: directly as root, else in a
    // user namespace as well.
    static Result runWithPrivateMounts()
    {
        const QString unshare = QStandardPaths::findExecutable(QStringLiteral("unshare"));
        if (unshare.isEmpty())
            return {Outcome::NotStarted, QStringLiteral("no unshare program")};
        QList<QStringList> wrappers;
        if (::geteuid() == 0)
            wrappers.append({unshare, QStringLiteral("--mount")});
        wrappers.append(
            {unshare, QStringLiteral("--user"), QStringLiteral("--map-root-user"), QStringLiteral("--mount")});
        Result result;
        for (const QStringList &wrapper : wrappers) {
            result = run(wrapper);
            if (result.outcome != Outcome::NotStarted)
                break;
        }
        return result;
    }

    // Makes the child's outcome this case's own.
    static void report(const Result &result)
    {
        switch (result.outcome) {
        case Outcome::Passed: return;
        case Outcome::NotStarted:
            GTEST_SKIP() << "cannot run the case in a process of its own here: " << result.output.toStdString();
        case Outcome::Skipped: GTEST_SKIP() << skipReason(result.output).toStdString();
        case Outcome::Failed: ADD_FAILURE() << "in the child process:\n" << result.output.toStdString(); return;
        }
    }

private:
    static constexpr const char *kVariable = "NOLK_TEST_CHILD_CASE";

    // GoogleTest prints "<file>:<line>: Skipped" and the message before the summary line.
    static QString skipReason(const QString &output)
    {
        const qsizetype start = output.indexOf(QStringLiteral(": Skipped\n"));
        const qsizetype end = output.indexOf(QStringLiteral("[  SKIPPED ]"));
        if (start < 0 || end < start)
            return QStringLiteral("skipped in the child process");
        return output.mid(start + 10, end - start - 10).trimmed();
    }
};

// A tmpfs of a few pages mounted for the scope, in a process that has a mount
// namespace of its own; fill() takes all or nearly all of its room.
class ScopedSmallDisk final {
public:
    ScopedSmallDisk(QString path, qint64 bytes)
        : m_path(std::move(path))
    {
        QDir().mkpath(m_path);
        const QByteArray options = "size=" + QByteArray::number(bytes) + ",mode=0700";
        if (::mount("tmpfs", QFile::encodeName(m_path).constData(), "tmpfs", MS_NOSUID | MS_NODEV, options.constData())
            == 0) {
            m_mounted = true;
        } else {
            m_error = qt_error_string(errno);
        }
    }
    ~ScopedSmallDisk()
    {
        release();
        if (m_mounted)
            ::umount2(QFile::encodeName(m_path).constData(), MNT_DETACH);
    }
    ScopedSmallDisk(const ScopedSmallDisk &) = delete;
    ScopedSmallDisk &operator=(const ScopedSmallDisk &) = delete;

    bool mounted() const { return m_mounted; }
    QString error() const { return m_error; }
    QString path() const { return m_path; }

    // Writes a file of its own until the disk refuses a single byte, then
    // gives back `room` bytes. False when the disk never filled up.
    bool fill(qint64 room = 0)
    {
        release();
        const QByteArray name = QFile::encodeName(m_path + QStringLiteral("/filler"));
        const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0)
            return false;
        const QByteArray chunk(64 * 1024, 'f');
        qint64 size = 0;
        bool full = false;
        for (qsizetype step = chunk.size(); !full;) {
            const ssize_t written = ::write(fd, chunk.constData(), static_cast<size_t>(step));
            if (written > 0) {
                size += written;
            } else if (written < 0 && errno == ENOSPC && step > 1) {
                step = 1; // the last page may still take a few bytes
            } else {
                full = written < 0 && errno == ENOSPC;
                break;
            }
        }
        if (full && room > 0)
            full = ::ftruncate(fd, std::max<qint64>(0, size - room)) == 0;
        ::close(fd);
        m_filled = true;
        return full;
    }

    void release()
    {
        if (m_filled)
            ::unlink(QFile::encodeName(m_path + QStringLiteral("/filler")).constData());
        m_filled = false;
    }

private:
    QString m_path;
    QString m_error;
    bool m_mounted = false;
    bool m_filled = false;
};

} // namespace nolk::test
