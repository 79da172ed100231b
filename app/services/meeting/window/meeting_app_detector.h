#pragma once

#include "app/common/channels/channel_names.h"
#include "runtime/async/result.h"

#include <QtCore/QDateTime>
#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QSet>
#include <QtCore/QString>
#include <QtCore/QVariant>

#include <qcoro/qcorotask.h>

#include <optional>

namespace nolk {

// One window of a conferencing app, as the host reports it.
struct MeetingAppWindow {
    QString app;
    QString title;
    QString id;
    qint64 pid = 0;
    QString sessionId;
    QString windowClass;
    bool onScreen = true;
    qint64 width = 0;
    qint64 height = 0;
    bool sharing = false;
    bool nativeWindowPresent = false;
    // None: the host could not tell.
    std::optional<bool> minimized;

    // None when the entry has no text "app" or "title".
    static std::optional<MeetingAppWindow> fromScanEntry(const QVariant &entry);

    friend bool operator==(const MeetingAppWindow &, const MeetingAppWindow &) = default;
};

// Which apps show a meeting in one report.
struct MeetingAppSnapshot {
    QSet<QString> visible;
    // In a minimised or hidden window only.
    QSet<QString> held;
    // In a window whose minimised state the host could not tell.
    QSet<QString> unknown;
    // App key to the meeting session id the host reported.
    QHash<QString, QString> sessions;

    friend bool operator==(const MeetingAppSnapshot &, const MeetingAppSnapshot &) = default;
};

struct MeetingAppScan {
    QList<MeetingAppWindow> windows;
    MeetingAppSnapshot snapshot;
};

enum class MeetingAppSignalKind { started, ended };

struct MeetingAppSignal {
    QString app;
    MeetingAppSignalKind kind = MeetingAppSignalKind::started;

    friend bool operator==(const MeetingAppSignal &, const MeetingAppSignal &) = default;
};

QString meetingAppSignalKindName(MeetingAppSignalKind kind);
// "{a, b}": a set's keys sorted, for log lines.
QString meetingAppKeySetText(const QSet<QString> &keys);

// The app keys that show a meeting among `windows`.
QSet<QString> classifyMeetingWindows(const QList<MeetingAppWindow> &windows);
MeetingAppSnapshot classifyMeetingSnapshot(const QList<MeetingAppWindow> &windows);

// Turns the sequence of snapshots into debounced starts and ends per app: a
// start at the second present update in a row, an end after 2 s of absence.
class MeetingAppSignalTracker final {
public:
    static constexpr int kStartHits = 2;
    static constexpr qint64 kEndAbsenceMs = 2000;

    // The signals of this update, in the order zoom, feishu, tencent, dingtalk.
    QList<MeetingAppSignal> update(const QSet<QString> &visible, const QSet<QString> &held,
                                   const QHash<QString, QString> &sessions, const QList<MeetingAppWindow> &windows,
                                   std::optional<QDateTime> now = std::nullopt);
    bool isActive(const QString &app) const { return m_activeApps.contains(app); }
    // The call window followed for `app`; empty when none is.
    QString lockedWindowId(const QString &app) const { return m_lockedWindowIds.value(app); }
    void reset();

private:
    void followCallWindows(const QList<MeetingAppWindow> &windows, QSet<QString> &present, QSet<QString> &heldNow);

    QHash<QString, int> m_hitCounts;
    QHash<QString, QDateTime> m_absentSince;
    QSet<QString> m_activeApps;
    QHash<QString, QString> m_lastSessionIds;
    QHash<QString, QString> m_lockedWindowIds;
    QSet<QString> m_lostApps;
};

// Why a scan gave nothing.
struct MeetingAppScanError {
    // The host has no meeting-detection channel: polling is pointless.
    bool channelMissing = false;
    QString message;
};

class MeetingAppDetector final {
public:
    static constexpr QStringView kChannelName = kDesktopMeetingDetectionChannel;

    MeetingAppDetector() = delete;

    // One "getWindows" of the host, read and classified.
    [[nodiscard]] static QCoro::Task<Result<MeetingAppScan, MeetingAppScanError>> readScan();
    // A reply of the host read as windows; entries that are not maps, or lack
    // a text app or title, are skipped.
    static QList<MeetingAppWindow> windowsFromReply(const QVariant &reply);
};

} // namespace nolk
