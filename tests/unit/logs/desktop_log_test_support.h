#pragma once

#include "tests/support/log_capture.h"

#include <QtCore/QDateTime>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace nolk::test {

// Every level reaches the sinks, the console stays quiet, and the shared log
// capture sees what was logged; all of it is undone after the test. No engine
// sink of an earlier test is attached meanwhile.
class LogTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // Captured lines that contain `fragment`.
    int countLogged(const QString &fragment) const;

    std::unique_ptr<ScopedLogCapture> m_captured;
};

QString logFolder();
QStringList logFilesInFolder(); // names, sorted
QByteArray readAll(const QString &path);
QStringList readLines(const QString &path);
void writeFile(const QString &path, const QByteArray &content);
void setModified(const QString &path, const QDateTime &time);

// A small tmpfs mounted over `folder` while it lives. Mounting needs root, or
// root of a user namespace (see rerunInMountNamespace).
class ScopedTmpfs final {
public:
    ScopedTmpfs(const QString &folder, qint64 bytes);
    ~ScopedTmpfs();
    ScopedTmpfs(const ScopedTmpfs &) = delete;
    ScopedTmpfs &operator=(const ScopedTmpfs &) = delete;
    bool mounted() const { return m_mounted; }
    QString error() const { return m_error; }

private:
    QString m_folder;
    bool m_mounted = false;
    QString m_error;
};

// Writes zeros to `path` until the file system is full; the bytes written.
qint64 fillDisk(const QString &path);

// True in the child that rerunInMountNamespace started.
bool inMountNamespace();
// Runs the current test again in a child process with user and mount
// namespaces of its own (`unshare -rm`), where it may mount. Its exit code,
// its output in `output`; none when such a child cannot be started here.
std::optional<int> rerunInMountNamespace(QString *output);

} // namespace nolk::test
