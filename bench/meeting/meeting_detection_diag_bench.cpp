// The meeting-detection diagnostic page's work per second: one scan of 200
// windows classified, the tracker updated and the log line written, beside
// the yardstick of serialising the same windows with QJsonDocument. Goal:
// under 2 ms a scan.

#include "app/pages/dev/feature_test_meeting_detection_page.h"
#include "runtime/clock/clock.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>

#include <benchmark/benchmark.h>

using namespace Qt::StringLiterals;

namespace {

const char *const kApps[] = {"zoom", "feishu", "tencent", "dingtalk"};

// The windows take the four apps in turn. Every seventh has the same meeting title, 29 of the 200,
// and the others carry their number in it. For every third window `minimized` is left unset, so
// the unknown state is covered as well.
QList<nolk::MeetingAppWindow> benchWindows()
{
    QList<nolk::MeetingAppWindow> windows;
    for (int i = 0; i < 200; ++i) {
        nolk::MeetingAppWindow window;
        window.app = QString::fromLatin1(kApps[i % 4]);
        window.id = u"0x"_s + QString::number(0x3a00000 + i, 16);
        window.pid = 4000 + i;
        window.title
            = i % 7 == 0 ? u"Zoom Meeting"_s : u"Chat with the team about the quarterly plan "_s + QString::number(i);
        window.windowClass = window.app;
        window.width = 1280;
        window.height = 720;
        window.minimized = i % 3 == 0 ? std::optional<bool>() : std::optional<bool>(false);
        windows.append(window);
    }
    return windows;
}

void BM_MeetingDiagnosticScan(benchmark::State &state)
{
    const QList<nolk::MeetingAppWindow> windows = benchWindows();
    // The tracker outlives the iterations: the first scan meets an empty one, later scans update
    // what it already holds. `now` is fixed, so no time passes between scans.
    nolk::MeetingAppSignalTracker tracker;
    const QDateTime now = nolk::Clock::current().now();
    qsizetype characters = 0;
    for (auto _ : state) {
        nolk::MeetingAppScan scan;
        // QList shares its data until one side is changed, so this assignment does not copy the
        // 200 windows.
        scan.windows = windows;
        scan.snapshot = nolk::classifyMeetingSnapshot(scan.windows);
        const QList<nolk::MeetingAppSignal> signalList
            = tracker.update(scan.snapshot.visible, scan.snapshot.held, scan.snapshot.sessions, scan.windows, now);
        const QString line = nolk::meetingDiagnosticScanLine(scan, tracker, signalList, now, false);
        // The sum and DoNotOptimize() make use of the line, so the compiler cannot drop the work
        // that built it.
        characters += line.size();
        benchmark::DoNotOptimize(line.constData());
    }
    // The mean length of a line; max() keeps the divisor from being zero.
    state.counters["lineChars"] = double(characters) / double(std::max<qint64>(1, state.iterations()));
}
BENCHMARK(BM_MeetingDiagnosticScan)->Unit(benchmark::kMicrosecond);

// Writes five fields per window and leaves out the size and `minimized`. It reports in
// microseconds like the scan, whose goal of 2 ms reads as 2000 there.
void BM_YardstickWindowsAsQJsonDocument(benchmark::State &state)
{
    const QList<nolk::MeetingAppWindow> windows = benchWindows();
    for (auto _ : state) {
        QJsonArray array;
        for (const nolk::MeetingAppWindow &window : windows)
            array.append(QJsonObject {{u"app"_s, window.app},
                                      {u"pid"_s, window.pid},
                                      {u"id"_s, window.id},
                                      {u"title"_s, window.title},
                                      {u"class"_s, window.windowClass}});
        const QByteArray json = QJsonDocument(array).toJson(QJsonDocument::Compact);
        benchmark::DoNotOptimize(json.constData());
    }
}
BENCHMARK(BM_YardstickWindowsAsQJsonDocument)->Unit(benchmark::kMicrosecond);

} // namespace
