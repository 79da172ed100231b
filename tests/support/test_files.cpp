/*
 * Reads and writes whole files for tests, places a file in a fixed subfolder of the temporary
 * location, and queries a path's mode without following a link.
 */
#include "tests/support/test_files.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QStandardPaths>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace nolk::test {

QByteArray readBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeBytes(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    // A failed assertion here returns from this function only, so localFile() still returns its
    // path.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

QString localFile(const QString &name, const QByteArray &bytes)
{
    const QString path = QStandardPaths::writableLocation(QStandardPaths::TempLocation) + u"/local/"_s + name;
    writeBytes(path, bytes);
    return path;
}

mode_t modeOf(const QString &path)
{
    struct stat st { };
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return 0;
    // The mask drops the file type: 0100600 for a regular file becomes 0600.
    return st.st_mode & 07777;
}

} // namespace nolk::test
