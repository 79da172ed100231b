#pragma once

#include <QtCore/QDateTime>
#include <QtCore/QString>

#include <optional>

namespace nolk {

class S;
struct MeetingListItem;

// Time texts of the recordings list.
// Minutes and seconds below 100 minutes ("07:05"), else hours, minutes and seconds ("01:40:00").
QString formatRecordingListDurationMs(qint64 milliseconds);
// Calendar days from the date's local day to now's; negative in the future.
qint64 recordingListElapsedDays(const QDateTime &dateTime, const QDateTime &now);
// "Today 09:05", "This Monday 09:05", "7/3 09:05" ... in the locale named
// ("zh_CN", "en_US"); empty without a date. `now` is the clock's when absent.
QString formatRecordingListDateTime(const S &s, const std::optional<QDateTime> &dateTime, const QString &localeName,
                                    std::optional<QDateTime> now = std::nullopt);

// The colour role of a meeting card's status.
enum class RecordingStatusTone { success, accent, warningText, warning, danger, tertiary };

// What a meeting card shows, from the meeting and the connectivity.
struct RecordingRowPresentation {
    QString effectiveStatus;
    std::optional<QString> statusLabel;
    RecordingStatusTone tone = RecordingStatusTone::accent;
    QString title;
    // Source, date and duration joined by " | "; none when all are empty.
    std::optional<QString> metadataLine;
    // An upload waiting for the network shows its metadata above the status.
    bool metadataFirst = false;
    QString leadingIcon;
};

RecordingRowPresentation recordingRowPresentation(const S &s, const MeetingListItem &meeting, bool offline,
                                                  const QString &localeName,
                                                  std::optional<QDateTime> now = std::nullopt);

} // namespace nolk
