#include "host/calendar/desktop_calendar_channel.h"

#include <QtCore/QFile>
#include <QtCore/QRegularExpression>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

// The id this computer goes by on the server: stable, and never the machine id itself.
TEST(DesktopDeviceIdTest, IsAnApplicationHashOfTheMachineId)
{
    QFile file(u"/etc/machine-id"_s);
    if (!file.open(QIODevice::ReadOnly))
        GTEST_SKIP() << "no machine id on this computer";
    const QString machineId = QString::fromLatin1(file.read(64).trimmed()).toLower();
    ASSERT_EQ(machineId.size(), 32);

    const QString id = DesktopCalendarChannel::deviceId();
    EXPECT_EQ(id, DesktopCalendarChannel::deviceId());
    EXPECT_TRUE(
        QRegularExpression(u"^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"_s).match(id).hasMatch())
        << id.toStdString();
    QString digits = id;
    digits.remove(u'-');
    EXPECT_NE(digits.toLower(), machineId);
    // Not even a part of it shows.
    EXPECT_FALSE(digits.contains(machineId.left(8), Qt::CaseInsensitive));
}

} // namespace
} // namespace nolk::test
