#pragma once

#include "tests/support/log_capture.h"

#include <QtCore/QDateTime>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <gtest/gtest.h>

#include <memory>

namespace nolk::test {

// Every level reaches the sinks, the console stays quiet, and the shared log
// capture sees what was logged; all of it is undone after the test.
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

} // namespace nolk::test
