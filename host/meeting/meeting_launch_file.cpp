/*
 * Reads and writes the JSON files that the two processes exchange, and takes checked numbers out
 * of them. A read reports its outcome as a status, so callers can treat a missing file differently
 * from a damaged one. The number readers do not fail on odd input but return none or 0, which
 * leaves the decision to the caller.
 */
#include "host/meeting/meeting_launch_file.h"

#include "runtime/prefs/atomic_file.h"

#include <QtCore/QFile>
#include <QtCore/QJsonDocument>
#include <QtCore/QVariant>

#include <cmath>
#include <limits>

using namespace Qt::StringLiterals;

namespace nolk {

MeetingJsonFileRead readMeetingJsonFile(const QString &path)
{
    // Starts out as unreadable, which is what the early return after a failed open hands back.
    MeetingJsonFileRead read;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return read;
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        read.status = MeetingJsonFileRead::Status::invalidJson;
        read.error = parseError.errorString();
        return read;
    }
    // Valid JSON such as an array is kept apart from a parse error: writeLaunchPayload overwrites
    // the former and stops at the latter.
    if (!document.isObject()) {
        read.status = MeetingJsonFileRead::Status::notObject;
        return read;
    }
    read.status = MeetingJsonFileRead::Status::object;
    read.object = document.object();
    return read;
}

Result<void, QString> writeMeetingJsonFileAtomically(const QString &path, const QJsonObject &object,
                                                     MeetingJsonLayout layout)
{
    const QByteArray bytes = QJsonDocument(object).toJson(layout == MeetingJsonLayout::pretty ? QJsonDocument::Indented
                                                                                              : QJsonDocument::Compact);
    // Renamed into place only once every byte is on the disk: the other
    // process never reads a half-written handshake.
    if (QString error = replaceFileAtomically(path, bytes); !error.isEmpty())
        return error;
    return {};
}

std::optional<qint64> readMeetingProcessId(const QJsonObject &object, const QString &key)
{
    // An absent key gives an undefined value and "12" a string, so both end as none. Zero and
    // negative numbers do pass; callers test for those themselves.
    const QJsonValue value = object.value(key);
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    // Beyond the 32-bit range, or not whole, names no process.
    if (!std::isfinite(number) || number != std::trunc(number) || number < std::numeric_limits<qint32>::min()
        || number > std::numeric_limits<qint32>::max())
        return std::nullopt;
    return static_cast<qint64>(number);
}

qint64 readMeetingTimestamp(const QJsonObject &object)
{
    const QJsonValue value = object.value(u"timestamp"_s);
    if (!value.isDouble())
        return 0;
    const double number = value.toDouble();
    // The bound keeps the cast below within the range of qint64. A fraction is cut off, so 12.9
    // becomes 12.
    if (!std::isfinite(number) || std::abs(number) > 1e15)
        return 0;
    return static_cast<qint64>(number);
}

QString meetingFlagText(bool value)
{
    return value ? u"true"_s : u"false"_s;
}

} // namespace nolk
