#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <sys/types.h>

namespace nolk::test {

// The whole file, or nothing when it cannot be read.
QByteArray readBytes(const QString &path);
// Writes `bytes` as the whole file, making its folder; fails the test when it cannot.
void writeBytes(const QString &path, const QByteArray &bytes);
// Writes `bytes` as the file `name` in a folder of the test's temporary folder; its path.
QString localFile(const QString &name, const QByteArray &bytes);
// The permission bits of the path itself (a link is not followed); 0 when it is missing.
mode_t modeOf(const QString &path);

} // namespace nolk::test
