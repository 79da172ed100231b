/*
 * Polls a scan source once a second and shows how meeting apps are being detected. Each successful
 * scan runs through the signal tracker, is written to the debug log as one JSON line, and is then
 * stored with its time and any new events. rebuild() redraws the page from that stored state.
 * Timer ticks, the scan button and resuming all enter through poll(), where m_scanning keeps scans
 * from overlapping. Asynchronous work holds a guarded pointer, since the page may go away during a
 * scan.
 */
#include "app/pages/dev/feature_test_meeting_detection_page.h"

#include "app/generated/l10n/l10n.h"
#include "app/pages/dev/feature_test_page.h"
#include "app/services/meeting/window/meeting_record_window_manager.h"
#include "app/widgets/base/nolk_button.h"
#include "app/widgets/base/nolk_selectable_text.h"
#include "app/widgets/base/nolk_surface.h"
#include "app/widgets/base/nolk_text.h"
#include "runtime/async/spawn.h"
#include "runtime/clock/clock.h"
#include "runtime/clock/timer.h"
#include "runtime/log/log.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QPointer>
#include <QtCore/QScopeGuard>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace nolk {
namespace {

constexpr QStringView kMeetingDiagTag = u"MeetingDetectionDiag";
// Texts and the window list are cut so that a line a second stays a few kilobytes.
constexpr qsizetype kMaxLoggedText = 120;
constexpr qsizetype kMaxLoggedWindows = 16;

QString isoLocal(const QDateTime &at)
{
    return at.toLocalTime().toString(Qt::ISODateWithMs);
}

// A QSet iterates in no fixed order, so sorting makes equal sets give equal text and lets
// successive log lines be compared.
QJsonArray sortedKeys(const QSet<QString> &keys)
{
    QStringList list(keys.begin(), keys.end());
    list.sort();
    return QJsonArray::fromStringList(list);
}

QString arrayText(const QJsonArray &array)
{
    return QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact));
}

// `value` as a JSON string, quotes included.
QString quoted(const QString &value)
{
    // Wrapping the value in an array lets Qt do the escaping: zoom becomes ["zoom"], and removing
    // the first and last character leaves "zoom" with its quotes.
    return arrayText(QJsonArray {value}).mid(1).chopped(1);
}

QString boolText(bool value)
{
    return value ? u"true"_s : u"false"_s;
}

// Shows texts at full length, unlike the log line. A minimized state that the scan could not give
// appears as null, distinct from false, and the session line is left out when there is no id.
QString windowCardText(const MeetingAppWindow &window)
{
    QString text = window.app + u" · PID "_s + QString::number(window.pid) + u" · "_s + window.id;
    text += u"\ntitle="_s + quoted(window.title);
    text += u"\nclass="_s + window.windowClass + u" · "_s + QString::number(window.width) + u"×"_s
        + QString::number(window.height);
    text += u"\nonScreen="_s + boolText(window.onScreen) + u" · minimized="_s
        + (window.minimized ? boolText(*window.minimized) : u"null"_s) + u" · sharing="_s + boolText(window.sharing);
    if (!window.sessionId.isEmpty())
        text += u"\nsessionId="_s + window.sessionId;
    return text;
}

NolkText *heading(const QString &text)
{
    auto *label = new NolkText(text, NolkTextVariant::titleSmall, NolkTextTone::primary, NolkTextWeight::medium);
    label->setHeading(true);
    return label;
}

// takeAt() hands the item over to the caller, and deleting a layout item does not delete its
// widget, so both are deleted here. Widgets inside a nested layout would be left behind; the three
// lists cleared this way hold widgets directly.
void clearLayout(QVBoxLayout *layout)
{
    while (QLayoutItem *item = layout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
}

} // namespace

// The order here is both the order of the app rows on the page and that of the active and locked
// entries in the log line.
const QStringList &meetingDiagnosticAppKeys()
{
    static const QStringList keys {u"feishu"_s, u"tencent"_s, u"zoom"_s, u"dingtalk"_s};
    return keys;
}

// Expects a tracker already updated with this scan, because the active apps and locked windows are
// read from it while the rest comes from the scan itself. Missing facts stay visible: an empty set
// is written as [] and an unknown minimized state as null.
QString meetingDiagnosticScanLine(const MeetingAppScan &scan, const MeetingAppSignalTracker &tracker,
                                  const QList<MeetingAppSignal> &signalList, const QDateTime &now, bool recordWindow)
{
    // QJsonObject sorts its keys: the line is written by hand to keep the order.
    QJsonArray active;
    QStringList locked;
    for (const QString &key : meetingDiagnosticAppKeys()) {
        if (tracker.isActive(key))
            active.append(key);
        // Apps without a locked window are left out of the object. A lock on window 42 by zoom
        // gives the entry "zoom":"42".
        if (const QString id = tracker.lockedWindowId(key); !id.isEmpty())
            locked.append(quoted(key) + u':' + quoted(id));
    }
    QJsonArray signalTexts;
    for (const MeetingAppSignal &signal : signalList)
        signalTexts.append(QString(signal.app + u':' + meetingAppSignalKindName(signal.kind)));
    QStringList windows;
    for (const MeetingAppWindow &window : scan.windows) {
        // Windows past the limit are dropped without a mark in the line, so 20 windows are logged
        // as the first 16.
        if (windows.size() == kMaxLoggedWindows)
            break;
        QString line = u"{\"app\":"_s + quoted(window.app);
        line += u",\"pid\":"_s + QString::number(window.pid);
        // Cutting comes before quoting, so a cut cannot split an escape sequence or lose the
        // closing quote. Escaping may still make the written text longer than the limit.
        line += u",\"id\":"_s + quoted(window.id.left(kMaxLoggedText));
        line += u",\"title\":"_s + quoted(window.title.left(kMaxLoggedText));
        line += u",\"class\":"_s + quoted(window.windowClass.left(kMaxLoggedText));
        line += u",\"onScreen\":"_s + boolText(window.onScreen);
        line += u",\"minimized\":"_s + (window.minimized ? boolText(*window.minimized) : u"null"_s);
        line += u",\"sharing\":"_s + boolText(window.sharing);
        line += u",\"size\":\""_s + QString::number(window.width) + u'x' + QString::number(window.height) + u'"';
        line += u",\"sessionId\":"_s + quoted(window.sessionId.left(kMaxLoggedText));
        windows.append(line + u'}');
    }
    // Strings from outside have gone through quoted() or QJsonDocument by now, which is what keeps
    // the hand-joined line valid JSON. The pieces written bare are numbers, booleans, null and the
    // timestamp.
    QString text = u"{\"at\":\""_s + isoLocal(now) + u'"';
    text += u",\"visible\":"_s + arrayText(sortedKeys(scan.snapshot.visible));
    text += u",\"held\":"_s + arrayText(sortedKeys(scan.snapshot.held));
    text += u",\"unknown\":"_s + arrayText(sortedKeys(scan.snapshot.unknown));
    text += u",\"active\":"_s + arrayText(active);
    text += u",\"lockedWindowIds\":{"_s + locked.join(u',') + u'}';
    text += u",\"recordWindow\":"_s + boolText(recordWindow);
    text += u",\"signals\":"_s + arrayText(signalTexts);
    text += u",\"windows\":["_s + windows.join(u',') + u"]}"_s;
    return text;
}

FeatureTestMeetingDetectionPage::FeatureTestMeetingDetectionPage(ScanSource source, QWidget *parent)
    : QWidget(parent)
    , m_source(std::move(source))
{
    setObjectName(u"feature-test-meeting-detection-page"_s);
    const S &s = S::current();
    QVBoxLayout *frame = devPageFrame(this, s.meetingDetectionDiagnosticTitle(), {});

    auto *list = new QWidget;
    auto *column = new QVBoxLayout(list);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    column->addWidget(new NolkText(s.meetingDetectionDiagnosticHelp(), NolkTextVariant::body, NolkTextTone::secondary,
                                   NolkTextWeight::regular));
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    m_toggle = new NolkButton(s.meetingDetectionDiagnosticPause());
    m_toggle->setObjectName(u"meeting-diag-toggle"_s);
    m_toggle->setVariant(NolkButtonVariant::primary);
    m_toggle->setFocusPolicy(Qt::StrongFocus);
    m_toggle->setOnPressed([this] { toggle(); });
    buttons->addWidget(m_toggle);
    m_scanNow = new NolkButton(s.meetingDetectionDiagnosticScanNow());
    m_scanNow->setObjectName(u"meeting-diag-scan-now"_s);
    m_scanNow->setVariant(NolkButtonVariant::secondary);
    m_scanNow->setFocusPolicy(Qt::StrongFocus);
    m_scanNow->setOnPressed([this] { spawn(kMeetingDiagTag, u"poll"_s, poll()); });
    buttons->addWidget(m_scanNow);
    buttons->addStretch();
    column->addLayout(buttons);
    m_errorText = new NolkText({}, NolkTextVariant::body, NolkTextTone::danger, NolkTextWeight::regular);
    m_errorText->setObjectName(u"meeting-diag-error"_s);
    column->addWidget(m_errorText);
    column->addWidget(heading(s.meetingDetectionDiagnosticStatus()));
    m_scanTime = new NolkText({}, NolkTextVariant::body, NolkTextTone::secondary, NolkTextWeight::regular);
    m_scanTime->setObjectName(u"meeting-diag-scan-time"_s);
    column->addWidget(m_scanTime);
    // This layout and the two below hold the parts that rebuild() empties and refills; the
    // headings around them stay for the life of the page.
    m_apps = new QVBoxLayout;
    m_apps->setSpacing(4);
    column->addLayout(m_apps);
    column->addWidget(heading(s.meetingDetectionDiagnosticWindows()));
    m_windows = new QVBoxLayout;
    m_windows->setSpacing(8);
    column->addLayout(m_windows);
    column->addWidget(heading(s.meetingDetectionDiagnosticEvents()));
    m_eventList = new QVBoxLayout;
    m_eventList->setSpacing(4);
    column->addLayout(m_eventList);
    column->addStretch();
    auto *scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setWidget(list);
    frame->addWidget(scroll);

    // The first timer tick comes after a second, so a scan is also started directly. rebuild()
    // goes before it to show the "no scan yet" state, and all widgets must exist by now because
    // both rebuild() and poll() use them.
    startTimer();
    rebuild();
    spawn(kMeetingDiagTag, u"poll"_s, poll());
    Log::debug(kMeetingDiagTag, u"started"_s);
}

FeatureTestMeetingDetectionPage::~FeatureTestMeetingDetectionPage()
{
    Log::debug(kMeetingDiagTag, u"stopped"_s);
}

// Tells whether the timer is running, not whether a scan is under way; that is m_scanning.
bool FeatureTestMeetingDetectionPage::polling() const
{
    return m_timer && m_timer->isActive();
}

// Must not be called while a timer exists: the earlier one is a child of the page and would go on
// ticking beside the new one. toggle() deletes it on pausing for that reason.
void FeatureTestMeetingDetectionPage::startTimer()
{
    m_timer = new Timer(this);
    // A tick that arrives during a scan is dropped, not queued. If a scan starts at 0 s and takes
    // 2.5 s, the ticks at 1 s and 2 s do nothing and the one at 3 s scans again.
    connect(m_timer, &Timer::timeout, this, [this] { spawn(kMeetingDiagTag, u"poll"_s, poll()); });
    m_timer->start(1s);
}

// Pausing stops the timer and nothing else. poll() does not look at m_running, so the scan button
// still works while paused, and a scan already started still reports its result. The last scan and
// the event list survive both pausing and resuming.
void FeatureTestMeetingDetectionPage::toggle()
{
    m_running = !m_running;
    if (m_running) {
        // Apps start again from nothing, as a fresh page would see them.
        m_tracker.reset();
        startTimer();
        spawn(kMeetingDiagTag, u"poll"_s, poll());
    } else {
        // The pointer is cleared because polling() tests it and would otherwise read a deleted
        // timer.
        delete m_timer;
        m_timer = nullptr;
    }
    rebuild();
    Log::debug(kMeetingDiagTag, (m_running ? u"resumed"_s : u"paused"_s));
}

// One scan from start to redraw. A failed scan changes the error text alone; a successful one
// updates the tracker, the log, the stored scan and the events, in that order.
QCoro::Task<> FeatureTestMeetingDetectionPage::poll()
{
    // Returning before the guard is set up matters: a dropped call must not clear the flag that
    // belongs to the running scan.
    if (m_scanning)
        co_return;
    m_scanning = true;
    m_scanNow->setEnabled(false);
    const QPointer<FeatureTestMeetingDetectionPage> self(this);
    // Enables the button itself because the rebuild() calls below run while m_scanning is still
    // true and so leave it disabled. The guard fires after them, on success, on failure and on an
    // exception.
    const auto done = qScopeGuard([self] {
        if (self) {
            self->m_scanning = false;
            self->m_scanNow->setEnabled(true);
        }
    });
    Result<MeetingAppScan, MeetingAppScanError> result = co_await m_source();
    // The page was deleted during the wait, so no member may be touched any more.
    if (!self)
        co_return;
    // The last good scan, its time and the tracker's state are kept, so the page goes on showing
    // older data under the error.
    if (!result) {
        Log::debug(kMeetingDiagTag, u"scan failed: "_s + result.error().message);
        m_error = result.error().message;
        rebuild();
        co_return;
    }
    MeetingAppScan scan = std::move(result).value();
    // One reading of the clock serves the tracker, the log line, the scan time and the events, so
    // the same scan carries the same time everywhere.
    const QDateTime now = Clock::current().now();
    const QList<MeetingAppSignal> signalList
        = m_tracker.update(scan.snapshot.visible, scan.snapshot.held, scan.snapshot.sessions, scan.windows, now);
    // Has to come after the tracker's update, whose results it prints, and before the scan is
    // moved into m_lastScan.
    Log::debug(kMeetingDiagTag,
               meetingDiagnosticScanLine(scan, m_tracker, signalList, now,
                                         MeetingRecordWindowManager::isRecordWindowActive()));
    m_lastScan = std::move(scan);
    m_lastScanAt = now;
    m_error.clear();
    // Prepending puts the newest event on top, so signals A and B from one scan are listed as B,
    // A. Cutting the list from its end then drops the oldest entries.
    for (const MeetingAppSignal &signal : signalList)
        m_events.prepend(isoLocal(now) + u"  "_s + signal.app + u": "_s + meetingAppSignalKindName(signal.kind));
    if (m_events.size() > kMaxEvents)
        m_events.resize(kMaxEvents);
    rebuild();
}

// The first match wins. Held comes before active, so an app that is both reads as held. An app
// that is visible but not yet active in the tracker is shown as confirming, and one that is
// neither held, active nor visible as inactive, which also covers the time before the first scan.
QString FeatureTestMeetingDetectionPage::subtitleOf(const QString &app) const
{
    const S &s = S::current();
    if (m_lastScan && m_lastScan->snapshot.held.contains(app))
        return s.meetingDetectionDiagnosticHeld();
    if (m_tracker.isActive(app))
        return s.meetingDetectionDiagnosticActive();
    if (!m_lastScan || !m_lastScan->snapshot.visible.contains(app))
        return s.meetingDetectionDiagnosticInactive();
    return s.meetingDetectionDiagnosticConfirming();
}

// The raw detection state, in fixed words that are not translated. Visible beats a locked window,
// and a locked window beats held: an app that is held and still has its window locked reads as
// tracked. The unknown set is consulted for held apps alone, where it turns "held" into
// "held/unknown".
QString FeatureTestMeetingDetectionPage::trailingOf(const QString &app) const
{
    if (m_lastScan && m_lastScan->snapshot.visible.contains(app))
        return u"visible"_s;
    if (!m_tracker.lockedWindowId(app).isEmpty())
        return u"tracked"_s;
    if (!m_lastScan || !m_lastScan->snapshot.held.contains(app))
        return u"absent"_s;
    return m_lastScan->snapshot.unknown.contains(app) ? u"held/unknown"_s : u"held"_s;
}

// Redraws everything from the stored state, so it can be called after any change and in any
// number. The three lists are deleted and built anew, which means pointers to their widgets do not
// outlive a call and a text selection in them is lost.
void FeatureTestMeetingDetectionPage::rebuild()
{
    const S &s = S::current();
    m_toggle->setLabel(m_running ? s.meetingDetectionDiagnosticPause() : s.meetingDetectionDiagnosticResume());
    m_scanNow->setEnabled(!m_scanning);
    m_errorText->setText(m_error);
    m_errorText->setVisible(!m_error.isEmpty());
    m_scanTime->setText(m_lastScanAt ? isoLocal(*m_lastScanAt) : s.meetingDetectionDiagnosticNoScan());

    clearLayout(m_apps);
    for (const QString &app : meetingDiagnosticAppKeys()) {
        auto *row = new QWidget;
        row->setObjectName(u"meeting-diag-app-"_s + app);
        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(0, 2, 0, 2);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(0);
        texts->addWidget(new NolkText(app, NolkTextVariant::body, NolkTextTone::primary, NolkTextWeight::medium));
        texts->addWidget(
            new NolkText(subtitleOf(app), NolkTextVariant::caption, NolkTextTone::secondary, NolkTextWeight::regular));
        line->addLayout(texts, 1);
        auto *trailing
            = new NolkText(trailingOf(app), NolkTextVariant::caption, NolkTextTone::tertiary, NolkTextWeight::regular);
        trailing->setObjectName(u"meeting-diag-trailing"_s);
        line->addWidget(trailing);
        // Joins the three texts of the row into one name, so that the row can be announced as a
        // whole.
        row->setAccessibleName(app + u", "_s + subtitleOf(app) + u", "_s + trailingOf(app));
        m_apps->addWidget(row);
    }

    clearLayout(m_windows);
    // No scan yet and a scan without windows give the same message; the scan time above tells them
    // apart.
    if (!m_lastScan || m_lastScan->windows.isEmpty()) {
        auto *none = new NolkText(s.meetingDetectionDiagnosticNoWindows(), NolkTextVariant::body,
                                  NolkTextTone::secondary, NolkTextWeight::regular);
        none->setObjectName(u"meeting-diag-no-windows"_s);
        m_windows->addWidget(none);
    } else {
        // The log's limit of 16 windows does not apply here; each window of the last scan gets a
        // card.
        for (const MeetingAppWindow &window : m_lastScan->windows) {
            auto *text = new NolkSelectableText(windowCardText(window), NolkTextVariant::body, NolkTextTone::primary,
                                                NolkTextWeight::regular);
            text->setLineHeight(1.4);
            auto *card = new NolkSurface(NolkSurfaceVariant::outline, text);
            card->setObjectName(u"meeting-diag-window"_s);
            m_windows->addWidget(card);
        }
    }

    clearLayout(m_eventList);
    if (m_events.isEmpty()) {
        m_eventList->addWidget(new NolkText(s.meetingDetectionDiagnosticNoEvents(), NolkTextVariant::body,
                                            NolkTextTone::secondary, NolkTextWeight::regular));
    } else {
        // The list is already newest first and cut to kMaxEvents by poll(), so it is shown as it
        // stands.
        for (const QString &event : m_events) {
            auto *text
                = new NolkSelectableText(event, NolkTextVariant::body, NolkTextTone::primary, NolkTextWeight::regular);
            text->setObjectName(u"meeting-diag-event"_s);
            m_eventList->addWidget(text);
        }
    }
}

} // namespace nolk
