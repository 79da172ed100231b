/*
 * Sets up log capture for a test and gives it small file helpers for the desktop log folder. The
 * console is turned off for the test and on again afterwards. Reading helpers return empty results
 * on failure, while writing helpers fail the test.
 */
#include "tests/unit/startup/desktop_log_test_support.h"

#include "app/services/core/desktop_log_file_sink.h"
#include "runtime/paths/standard_paths.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>

using namespace Qt::StringLiterals;

namespace nolk::test {

void LogTest::SetUp()
{
    m_captured = std::make_unique<ScopedLogCapture>();
    Log::setConsoleEnabled(false);
}

void LogTest::TearDown()
{
    Log::setConsoleEnabled(true);
    m_captured.reset();
}

int LogTest::countLogged(const QString &fragment) const
{
    int n = 0;
    // Counts lines, not occurrences: a line holding the fragment twice adds 1.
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
    // A missing file and an empty one look the same to the caller.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

QStringList readLines(const QString &path)
{
    QStringList lines = QString::fromUtf8(readAll(path)).split(u'\n');
    // A closing newline leaves an empty last part: "a\nb\n" splits into three and gives two lines,
    // and an empty file gives none.
    if (!lines.isEmpty() && lines.constLast().isEmpty())
        lines.removeLast();
    return lines;
}

void writeFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(file.write(content), content.size());
}

void setModified(const QString &path, const QDateTime &time)
{
    QFile file(path);
    // The file time can be set on an open file only.
    ASSERT_TRUE(file.open(QIODevice::ReadWrite)) << path.toStdString();
    ASSERT_TRUE(file.setFileTime(time, QFileDevice::FileModificationTime));
}

} // namespace nolk::test
