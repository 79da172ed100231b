#pragma once

#include "app/services/meeting/window/meeting_app_detector.h"

#include <QtCore/QDateTime>
#include <QtCore/QStringList>
#include <QtWidgets/QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class QVBoxLayout;

namespace nolk {

class NolkButton;
class NolkText;
class Timer;

// The app keys in the order the page lists them.
const QStringList &meetingDiagnosticAppKeys();

// The JSON object a scan writes to the log after the tracker took it.
QString meetingDiagnosticScanLine(const MeetingAppScan &scan, const MeetingAppSignalTracker &tracker,
                                  const QList<MeetingAppSignal> &signalList, const QDateTime &now, bool recordWindow);

// Scans the meeting apps' windows every second into a tracker of its own and
// shows the classification, the windows and the start and end events; every
// scan is a log line. Leaving the page stops the scans.
class FeatureTestMeetingDetectionPage final : public QWidget {
    Q_OBJECT
public:
    using ScanSource = std::function<QCoro::Task<Result<MeetingAppScan, MeetingAppScanError>>()>;
    static constexpr int kMaxEvents = 80;

    explicit FeatureTestMeetingDetectionPage(ScanSource source = MeetingAppDetector::readScan,
                                             QWidget *parent = nullptr);
    ~FeatureTestMeetingDetectionPage() override;

    [[nodiscard]] QCoro::Task<> poll();
    void toggle();

    bool running() const { return m_running; }
    bool scanning() const { return m_scanning; }
    bool polling() const;
    const QStringList &events() const { return m_events; }
    const QString &errorText() const { return m_error; }
    const std::optional<MeetingAppScan> &lastScan() const { return m_lastScan; }
    const MeetingAppSignalTracker &tracker() const { return m_tracker; }

private:
    void startTimer();
    void rebuild();
    QString subtitleOf(const QString &app) const;
    QString trailingOf(const QString &app) const;

    ScanSource m_source;
    MeetingAppSignalTracker m_tracker;
    QStringList m_events;
    Timer *m_timer = nullptr;
    std::optional<MeetingAppScan> m_lastScan;
    std::optional<QDateTime> m_lastScanAt;
    QString m_error;
    bool m_scanning = false;
    bool m_running = true;
    NolkButton *m_toggle;
    NolkButton *m_scanNow;
    NolkText *m_errorText;
    NolkText *m_scanTime;
    QVBoxLayout *m_apps;
    QVBoxLayout *m_windows;
    QVBoxLayout *m_eventList;
};

} // namespace nolk
