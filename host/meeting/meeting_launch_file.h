#pragma once

#include "runtime/async/result.h"

#include <QtCore/QJsonObject>
#include <QtCore/QString>

#include <optional>

class QVariant;

namespace nolk {

// Every line of the meeting process controller, in the system log and in the native log file.
inline constexpr QStringView kMeetingMultiProcessLogTag = u"MeetingMultiProcess";

// One JSON file of the shared container, as read.
struct MeetingJsonFileRead {
    enum class Status { unreadable, invalidJson, notObject, object };

    Status status = Status::unreadable;
    QJsonObject object;
    QString error; // the JSON reader's error when invalid
};

enum class MeetingJsonLayout { pretty, compact };

// Missing or unreadable files are `unreadable`; nothing is created.
MeetingJsonFileRead readMeetingJsonFile(const QString &path);
// Written whole to a temporary file beside `path`, then moved into place.
Result<void, QString> writeMeetingJsonFileAtomically(const QString &path, const QJsonObject &object,
                                                     MeetingJsonLayout layout);

// A process id within the 32-bit signed range; anything else is none.
std::optional<qint64> readMeetingProcessId(const QJsonObject &object, const QString &key);
// Whole seconds; absent or not a number is 0.
qint64 readMeetingTimestamp(const QJsonObject &object);
QString meetingFlagText(bool value);

} // namespace nolk
