/*
 * Turns the host's window list into meeting start and end signals for four conferencing apps. A
 * reply is parsed into windows, which are classified by title, class, size and state into visible,
 * held and unknown app sets. The tracker then takes successive results, follows the call window by
 * id and debounces changes. Classification keeps no state between calls, whereas the tracker's
 * result depends on the order and times of its updates, and reset() clears all it remembers.
 */
#include "app/services/meeting/window/meeting_app_detector.h"

#include "runtime/channels/method_channel.h"
#include "runtime/clock/clock.h"

#include <QtCore/QRegularExpression>
#include <QtCore/QStringList>
#include <QtCore/QVariantMap>

#include <algorithm>
#include <array>

using namespace Qt::StringLiterals;

namespace nolk {
inline namespace meeting_app_detector_internal {

// This order is also the order of signals within one update, and apps outside the list are not
// tracked.
constexpr std::array<QStringView, 4> kMeetingAppKeys {u"zoom", u"feishu", u"tencent", u"dingtalk"};
constexpr QStringView kTencentHomeTitle = u"腾讯会议";
constexpr qint64 kTencentCallMinWidth = 360;
constexpr qint64 kTencentCallMinHeight = 240;
constexpr qint64 kTencentNeverUnknownSide = 500;

qint64 meetingScanInteger(const QVariant &value)
{
    // Numbers pass through double and lose their fraction; other types, text such as "360"
    // included, give 0, which hasTencentHome() treats as an unknown pid.
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float: return qint64(value.toDouble());
    default: return 0;
    }
}

QString meetingScanText(const QVariant &value)
{
    return value.typeId() == QMetaType::QString ? value.toString() : QString();
}

// Only a real boolean counts, so a missing or mistyped field stays distinguishable from false.
std::optional<bool> meetingScanExactBool(const QVariant &value)
{
    if (value.typeId() != QMetaType::Bool)
        return std::nullopt;
    return value.toBool();
}

bool isSharingWindowOfKnownClass(const MeetingAppWindow &w)
{
    // A sharing window of one of these classes is classified even when off screen. Class names are
    // compared with case.
    return w.sharing
        && ((w.app == u"feishu"_s && w.windowClass == u"Chrome_WidgetWin_0"_s)
            || (w.app == u"zoom"_s && w.windowClass == u"ConfMultiTabContentWndClass"_s));
}

bool containsAny(const QString &title, std::initializer_list<QStringView> needles)
{
    return std::any_of(needles.begin(), needles.end(), [&](QStringView n) { return title.contains(n); });
}

// Expects a trimmed, lower-case title, which is why the needles are lower case. `appTitles` holds
// the titles of all the app's windows that passed the filter.
bool meetingTitlePasses(const QString &app, const QString &title, const QStringList &appTitles)
{
    if (app == u"zoom"_s)
        return containsAny(title, {u"zoom meeting", u"zoom webinar", u"会议", u"研讨会"});
    if (app == u"feishu"_s)
        return containsAny(title, {u"视频会议", u"飞书会议", u"video meeting", u"lark meeting", u"通话"});
    if (app == u"dingtalk"_s)
        return containsAny(
            title, {u"钉钉会议", u"视频会议", u"语音会议", u"dingtalk meeting", u"video meeting", u"audio meeting"});
    if (app == u"tencent"_s) {
        // Join dialogs are refused first, since their titles contain the general words accepted
        // below.
        if (title == u"加入会议"_s || title == u"加入會議"_s || title == u"join meeting"_s
            || title == u"join a meeting"_s)
            return false;
        // One window with the home title is just the home window; a second with the same title
        // counts as a meeting.
        if (title == kTencentHomeTitle)
            return appTitles.count(kTencentHomeTitle.toString()) > 1;
        return containsAny(title, {u"会议", u"meeting"});
    }
    return false;
}

bool hasTencentHome(const QList<MeetingAppWindow> &windows, qint64 pid)
{
    // A pid of 0 on either side matches any process. The home window may itself be off screen.
    return std::any_of(windows.begin(), windows.end(), [pid](const MeetingAppWindow &w) {
        return w.app == u"tencent"_s && w.title.trimmed() == kTencentHomeTitle
            && (w.pid == 0 || pid == 0 || w.pid == pid);
    });
}

// Tencent Meeting's call window has no title; it is one when the same
// process shows its home window.
std::optional<MeetingAppWindow> tencentCallCandidate(const QList<MeetingAppWindow> &windows)
{
    // An untitled 360 by 240 window just passes the size test, while one 359 wide does not.
    for (const MeetingAppWindow &w : windows) {
        if (w.app == u"tencent"_s && w.title.trimmed().isEmpty() && w.width >= kTencentCallMinWidth
            && w.height >= kTencentCallMinHeight && (w.onScreen || w.sharing) && hasTencentHome(windows, w.pid))
            return w;
    }
    return std::nullopt;
}

std::optional<MeetingAppWindow> nativeCallCandidate(const QList<MeetingAppWindow> &windows, const QString &app)
{
    // Each window is classified alone, so the match rests on its own title. A window without an id
    // is passed over because it could not be followed later.
    for (const MeetingAppWindow &w : windows) {
        if (w.app == app && !w.id.isEmpty() && w.nativeWindowPresent && classifyMeetingWindows({w}).contains(app))
            return w;
    }
    return std::nullopt;
}

// Lets a hidden window through the on-screen filter of classifyMeetingWindows(), to ask whether it
// would count if shown.
MeetingAppWindow asOnScreenCopy(MeetingAppWindow w)
{
    w.onScreen = true;
    w.minimized = std::nullopt;
    return w;
}

} // namespace meeting_app_detector_internal

std::optional<MeetingAppWindow> MeetingAppWindow::fromScanEntry(const QVariant &entry)
{
    if (entry.typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    const QVariantMap map = entry.toMap();
    const QVariant app = map.value(u"app"_s);
    const QVariant title = map.value(u"title"_s);
    if (app.typeId() != QMetaType::QString || title.typeId() != QMetaType::QString)
        return std::nullopt;
    MeetingAppWindow w;
    w.app = app.toString();
    w.title = title.toString();
    w.id = meetingScanText(map.value(u"id"_s));
    w.pid = meetingScanInteger(map.value(u"pid"_s));
    w.sessionId = meetingScanText(map.value(u"sessionId"_s));
    w.windowClass = meetingScanText(map.value(u"windowClass"_s));
    // A missing "onScreen" means shown, while missing "sharing" or "nativeWindowPresent" means
    // false. "minimized" keeps its third state, none, for the snapshot to use.
    w.onScreen = meetingScanExactBool(map.value(u"onScreen"_s)) != std::optional<bool>(false);
    w.width = meetingScanInteger(map.value(u"width"_s));
    w.height = meetingScanInteger(map.value(u"height"_s));
    w.sharing = meetingScanExactBool(map.value(u"sharing"_s)) == std::optional<bool>(true);
    w.nativeWindowPresent = meetingScanExactBool(map.value(u"nativeWindowPresent"_s)) == std::optional<bool>(true);
    w.minimized = meetingScanExactBool(map.value(u"minimized"_s));
    return w;
}

QString meetingAppSignalKindName(MeetingAppSignalKind kind)
{
    return kind == MeetingAppSignalKind::started ? u"started"_s : u"ended"_s;
}

QString meetingAppKeySetText(const QSet<QString> &keys)
{
    // Set iteration order is unspecified, so sorting makes equal sets give equal text.
    QStringList sorted(keys.begin(), keys.end());
    sorted.sort();
    return u'{' + sorted.join(u", "_s) + u'}';
}

QSet<QString> classifyMeetingWindows(const QList<MeetingAppWindow> &windows)
{
    static const QRegularExpression dingTalkQtWindow(u"^Qt\\d+QWindow$"_s);
    QStringList appOrder;
    QHash<QString, QStringList> titles;
    for (const MeetingAppWindow &w : windows) {
        if (!w.onScreen && !w.nativeWindowPresent && !isSharingWindowOfKnownClass(w))
            continue;
        // Skips DingTalk windows whose class is exactly of the form "Qt5QWindow"; a class with
        // anything after "QWindow", such as "Qt5QWindowIcon", is kept.
        if (w.app == u"dingtalk"_s && dingTalkQtWindow.match(w.windowClass).hasMatch())
            continue;
        if (!titles.contains(w.app))
            appOrder.append(w.app);
        titles[w.app].append(w.title.trimmed().toLower());
    }
    QSet<QString> result;
    for (const QString &app : appOrder) {
        const QStringList &appTitles = titles[app];
        // Titles were grouped per app first because the Tencent home title can be judged only by
        // how often it occurs.
        if (std::any_of(appTitles.begin(), appTitles.end(),
                        [&](const QString &title) { return meetingTitlePasses(app, title, appTitles); }))
            result.insert(app);
    }
    // Checked over the full list, since the untitled call window fails every title test.
    if (tencentCallCandidate(windows))
        result.insert(u"tencent"_s);
    return result;
}

MeetingAppSnapshot classifyMeetingSnapshot(const QList<MeetingAppWindow> &windows)
{
    MeetingAppSnapshot snapshot;
    snapshot.visible = classifyMeetingWindows(windows);
    QList<MeetingAppWindow> onScreen;
    QList<MeetingAppWindow> heldCopies;
    QList<MeetingAppWindow> unknownCopies;
    for (const MeetingAppWindow &w : windows) {
        if (w.onScreen) {
            onScreen.append(w);
            continue;
        }
        const bool tencent = w.app == u"tencent"_s;
        const bool minimizedTrue = w.minimized == std::optional<bool>(true);
        // For Tencent an unknown minimised state is not enough to be held; for the other apps it
        // is. An off-screen, unshared Zoom meeting with no "minimized" value therefore enters both
        // the held and unknown copies.
        const bool heldCandidate
            = tencent ? (minimizedTrue || w.sharing) : (minimizedTrue || !w.minimized.has_value() || w.sharing);
        if (heldCandidate)
            heldCopies.append(asOnScreenCopy(w));
        // An unshared Tencent window of exactly 500 by 500 is left out of the unknown copies.
        const bool tencentNeverUnknown
            = tencent && !w.sharing && w.width == kTencentNeverUnknownSide && w.height == kTencentNeverUnknownSide;
        if (!w.minimized.has_value() && !tencentNeverUnknown)
            unknownCopies.append(asOnScreenCopy(w));
    }
    // On-screen windows are classified together with the copies because Tencent's rules depend on
    // a companion window. Subtracting the visible apps leaves those that needed a hidden window to
    // qualify.
    snapshot.held = classifyMeetingWindows(onScreen + heldCopies) - snapshot.visible;
    snapshot.unknown = classifyMeetingWindows(onScreen + unknownCopies) - snapshot.visible;
    // Held copies are included so a minimised meeting can report its session. Each window must
    // qualify alone, and a later one overwrites an earlier one of the same app.
    for (const MeetingAppWindow &w : windows + heldCopies) {
        if (!w.sessionId.isEmpty() && classifyMeetingWindows({w}).contains(w.app))
            snapshot.sessions.insert(w.app, w.sessionId);
    }
    return snapshot;
}

// Locks onto each app's call window by id, then counts the app as present while that id is listed,
// even if its title or visibility no longer qualifies.
void MeetingAppSignalTracker::followCallWindows(const QList<MeetingAppWindow> &windows, QSet<QString> &present,
                                                QSet<QString> &heldNow)
{
    for (const QStringView keyView : kMeetingAppKeys) {
        const QString key = keyView.toString();
        const std::optional<MeetingAppWindow> candidate
            = key == u"tencent"_s ? tencentCallCandidate(windows) : nativeCallCandidate(windows, key);
        if (candidate && !candidate->id.isEmpty()) {
            m_lockedWindowIds.insert(key, candidate->id);
            m_lostApps.remove(key);
        } else if (m_lockedWindowIds.contains(key)) {
            const QString locked = m_lockedWindowIds.value(key);
            const bool stillThere = std::any_of(windows.begin(), windows.end(), [&](const MeetingAppWindow &w) {
                return w.app == key && w.id == locked;
            });
            if (stillThere) {
                present.insert(key);
                m_lostApps.remove(key);
            } else {
                // Once the locked window is gone the app is marked lost, and held evidence for it
                // is ignored until a new candidate appears. Otherwise a leftover hidden window
                // could keep the ended call alive.
                m_lockedWindowIds.remove(key);
                m_lostApps.insert(key);
            }
        }
        if (m_lostApps.contains(key))
            heldNow.remove(key);
    }
}

QList<MeetingAppSignal> MeetingAppSignalTracker::update(const QSet<QString> &visible, const QSet<QString> &held,
                                                        const QHash<QString, QString> &sessions,
                                                        const QList<MeetingAppWindow> &windows,
                                                        std::optional<QDateTime> now)
{
    const QDateTime at = now.value_or(Clock::current().now());
    QSet<QString> present = visible;
    QSet<QString> heldNow = held;
    // Must run before the loop, as it can add to the present set and remove from the held set.
    followCallWindows(windows, present, heldNow);

    QList<MeetingAppSignal> signalList;
    for (const QStringView keyView : kMeetingAppKeys) {
        const QString key = keyView.toString();
        const bool isPresent = present.contains(key);
        const bool isHeld = heldNow.contains(key);
        if (sessions.contains(key) && (isPresent || isHeld)) {
            const QString session = sessions.value(key);
            // A different session id drops the active state without an "ended" signal and restarts
            // the count. If the app stays present, this update is hit 1 and the next, hit 2,
            // signals a new start.
            if (m_lastSessionIds.contains(key) && m_lastSessionIds.value(key) != session) {
                m_activeApps.remove(key);
                m_hitCounts.remove(key);
                m_absentSince.remove(key);
            }
            m_lastSessionIds.insert(key, session);
        }
        if (!isPresent && !isHeld) {
            m_hitCounts.insert(key, 0);
            // Absence is timed from the first absent update. With updates at 0, 1500 and 2000 ms,
            // the last one ends the meeting, since the limit is inclusive.
            if (!m_absentSince.contains(key))
                m_absentSince.insert(key, at);
            if (m_activeApps.contains(key) && m_absentSince.value(key).msecsTo(at) >= kEndAbsenceMs) {
                m_activeApps.remove(key);
                signalList.append(MeetingAppSignal {key, MeetingAppSignalKind::ended});
            }
        } else if (!isPresent) {
            // Held alone keeps an active meeting going and clears its absence time, but also
            // zeroes the hits, so it cannot start one.
            m_hitCounts.insert(key, 0);
            m_absentSince.remove(key);
        } else {
            m_absentSince.remove(key);
            const int hits = m_hitCounts.value(key, 0) + 1;
            m_hitCounts.insert(key, hits);
            // Hits go on rising past the threshold; the active set is what stops a repeated start.
            if (hits >= kStartHits && !m_activeApps.contains(key)) {
                m_activeApps.insert(key);
                signalList.append(MeetingAppSignal {key, MeetingAppSignalKind::started});
            }
        }
    }
    return signalList;
}

void MeetingAppSignalTracker::reset()
{
    m_hitCounts.clear();
    m_absentSince.clear();
    m_activeApps.clear();
    m_lastSessionIds.clear();
    m_lockedWindowIds.clear();
    m_lostApps.clear();
}

QList<MeetingAppWindow> MeetingAppDetector::windowsFromReply(const QVariant &reply)
{
    QList<MeetingAppWindow> windows;
    // A reply that is not a list gives no windows rather than an error, so to the tracker it looks
    // like absence.
    if (reply.typeId() != QMetaType::QVariantList)
        return windows;
    for (const QVariant &entry : reply.toList()) {
        if (std::optional<MeetingAppWindow> w = MeetingAppWindow::fromScanEntry(entry))
            windows.append(std::move(*w));
    }
    return windows;
}

QCoro::Task<Result<MeetingAppScan, MeetingAppScanError>> MeetingAppDetector::readScan()
{
    const MethodChannel channel(kChannelName.toString());
    QString method = u"getWindows"_s;
    const MethodResult reply = co_await channel.invokeMethod(std::move(method));
    // Tested apart from other errors so the caller can tell a host without this channel from a
    // scan that failed.
    if (reply.isNotImplemented())
        co_return MeetingAppScanError {.channelMissing = true, .message = u"no meeting-detection channel"_s};
    if (reply.isError())
        co_return MeetingAppScanError {.message = reply.error().code + u": "_s + reply.error().message};
    MeetingAppScan scan;
    scan.windows = windowsFromReply(reply.value());
    scan.snapshot = classifyMeetingSnapshot(scan.windows);
    co_return scan;
}

} // namespace nolk
