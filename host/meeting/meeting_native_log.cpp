// The native log: every step of the controller, in the system log and, once
// the shared container is known, in "meeting_native.log" there.

#include "app/services/core/desktop_log_file_sink.h"
#include "host/meeting/meeting_launch_file.h"
#include "host/meeting/meeting_multi_process_controller.h"
#include "runtime/clock/clock.h"
#include "runtime/log/log.h"

#include <QtCore/QDateTime>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QStringEncoder>

#include <algorithm>

#include <fcntl.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

constexpr QStringView kNativeLogRotatedPrefix = u"meeting_native_";

QString nativeLogTimestamp()
{
    const QDateTime now = Clock::current().now().toLocalTime();
    // Whole seconds with the offset; "Z" at UTC.
    return QDateTime::fromSecsSinceEpoch(now.toSecsSinceEpoch(), Qt::OffsetFromUTC, now.offsetFromUtc())
        .toString(Qt::ISODate);
}

// The file reached the bound of the other log files: it moves aside under a
// stamped name, and the oldest moved files go while the set is over the
// folder bound. Two processes may race here; the loser finds the file gone.
void rotateNativeLogIfFull(const QString &file, const QString &directory, qint64 incoming)
{
    const QFileInfo current(file);
    if (!current.exists() || current.size() == 0 || current.size() + incoming <= DesktopLogFileSink::kRotateBytes)
        return;
    const QString stamp = nativeLogTimestamp().replace(u':', u'-');
    QString target = directory + u'/' + kNativeLogRotatedPrefix + stamp + u".log"_s;
    for (int counter = 1; QFileInfo::exists(target); ++counter)
        target = directory + u'/' + kNativeLogRotatedPrefix + stamp + u'_' + QString::number(counter) + u".log"_s;
    if (::rename(QFile::encodeName(file).constData(), QFile::encodeName(target).constData()) != 0)
        return;
    QFileInfoList rotated = QDir(directory).entryInfoList({kNativeLogRotatedPrefix + u"*.log"_s}, QDir::Files);
    std::sort(rotated.begin(), rotated.end(),
              [](const QFileInfo &a, const QFileInfo &b) { return a.lastModified() < b.lastModified(); });
    qint64 total = 0;
    for (const QFileInfo &info : rotated)
        total += info.size();
    for (const QFileInfo &info : rotated) {
        if (total + incoming <= DesktopLogFileSink::kFolderLimitBytes)
            break;
        if (QFile::remove(info.absoluteFilePath()))
            total -= info.size();
    }
}

} // namespace

void MeetingMultiProcessController::appendNativeLog(const QString &message)
{
    // The facade writes "[MeetingMultiProcess] " and the message as plain data.
    Log::info(kMeetingMultiProcessLogTag, message);
    if (nativeLogDirectoryPath.isEmpty())
        return;
    const QString text = nativeLogTimestamp() + u" ["_s + kMeetingMultiProcessLogTag + u"] "_s + message + u'\n';
    QStringEncoder encoder(QStringEncoder::Utf8, QStringEncoder::Flag::Stateless);
    const QByteArray data = encoder.encode(text);
    if (encoder.hasError())
        return;
    appendDataToLogFile(data, nativeLogDirectoryPath + u'/' + kNativeLogFileName, nativeLogDirectoryPath);
}

void MeetingMultiProcessController::appendDataToLogFile(const QByteArray &data, const QString &file,
                                                        const QString &directory)
{
    if (!QDir().mkpath(directory))
        return;
    rotateNativeLogIfFull(file, directory, data.size());
    // One write at the end of the file, synchronised and closed at once: a
    // line logged just before a hard exit is on disk.
    const int fd = ::open(QFile::encodeName(file).constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    [[maybe_unused]] const ssize_t written = ::write(fd, data.constData(), static_cast<size_t>(data.size()));
    ::fsync(fd);
    ::close(fd);
}

} // namespace nolk
