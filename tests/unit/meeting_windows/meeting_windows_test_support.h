#pragma once

#include "runtime/channels/method_channel.h"

#include <QtCore/QString>

#include <memory>

namespace nolk::test {

// Answers the multi-process channel's folder question with a folder of this
// case, as the host does; gone with the returned channel.
struct MeetingAppGroupHost {
    MeetingAppGroupHost();
    ~MeetingAppGroupHost();

    QString folder;
    std::unique_ptr<MethodChannel> channel;
};

QString readMeetingTestFile(const QString &path);
bool writeMeetingTestFile(const QString &path, const QByteArray &bytes);

} // namespace nolk::test
