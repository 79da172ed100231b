#pragma once

#include <QtCore/QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace nolk {

// How much recording the disk that holds the application's data can still take.
enum class MeetingLocalStorageAlert { none, warning, exhausted, unknown };

QString meetingLocalStorageAlertName(MeetingLocalStorageAlert alert);

// One minute and half an hour of 16 kHz mono 16-bit PCM (32,000 bytes a second).
inline constexpr qint64 kMeetingStorageExhaustedBytes = 1'920'000;
inline constexpr qint64 kMeetingStorageWarningBytes = 57'600'000;

MeetingLocalStorageAlert classifyMeetingFreeDiskBytes(std::optional<qint64> freeBytes);

// The bytes available to this user on the disk that holds `path` (the
// nearest folder of it that exists), or nothing when it cannot be measured.
// Measured off the UI thread; never fails.
[[nodiscard]] QCoro::Task<std::optional<qint64>> probeFreeDiskBytes(QString path);
// The folder the recording writes to: the application-support folder.
[[nodiscard]] QCoro::Task<MeetingLocalStorageAlert> probeMeetingLocalStorageAlert();

// Tests measure a disk of their own making; undone after the test case.
using MeetingFreeDiskProbe = std::function<std::optional<qint64>(const QString &path)>;
void setMeetingFreeDiskProbeForTesting(MeetingFreeDiskProbe probe);

} // namespace nolk
