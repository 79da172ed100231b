/*
 * Scans running programs and their windows and returns one map for each window that looks like a
 * conferencing window. A call copies the display name and the source factory, then a worker builds
 * a source and runs getWindows on it. The scan sorts processes by app, marks those that share
 * their screen, filters and describes each window, and last adds minimised windows that the list
 * did not yield. This order matters, since record reads the sets, keys and sharing marks that the
 * earlier steps filled.
 */
#include "host/desktop/desktop_meeting_detection_channel.h"

#include "host/desktop/desktop_channel_support.h"
#include "host/desktop/meeting_window_list_x11.h"
#include "runtime/testing/test_hooks.h"

#include <QtConcurrent/QtConcurrentRun>
#include <QtCore/QSet>
#include <QtCore/QVariantMap>

#include <qcoro/qcorofuture.h>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

// The on-screen window size below which a window is no meeting window.
constexpr qint64 kMeetingWindowMinWidth = 360;
// Both limits are inclusive: 360 by 240 passes, 359 by 240 does not.
constexpr qint64 kMeetingWindowMinHeight = 240;

// Empty unless a test set it, which selects the X11 source. handle copies it before the worker
// starts, so the worker never reads this object.
DesktopMeetingDetectionChannel::SourceFactory &meetingDetectionSourceFactory()
{
    static DesktopMeetingDetectionChannel::SourceFactory factory;
    return factory;
}

std::unique_ptr<MeetingWindowSource> makeMeetingDetectionSource(const DesktopMeetingDetectionChannel::SourceFactory &f,
                                                                const QString &display)
{
    if (f)
        return f(display);
    return std::make_unique<X11MeetingWindowSource>(display);
}

// The process sets of one scan, from the apps' identifiers.
struct MeetingDetectionPidSets {
    // Processes whose windows are kept even when the list gives no on-screen flag.
    QSet<qint64> meetingHelper;
    QSet<qint64> tencent;
    QSet<qint64> zoom;
    // Kept apart from zoom: a frame window of one of these processes marks the zoom ones as
    // sharing.
    QSet<qint64> zoomShareHost;
};

// Compares whole identifiers, apart from one suffix, and so is stricter than appKey, which looks
// for substrings. A program with the identifier "zoom" gets the key "zoom" but enters none of
// these sets.
MeetingDetectionPidSets meetingDetectionPidSets(const QList<MeetingDetectionRunningApp> &apps)
{
    MeetingDetectionPidSets sets;
    for (const MeetingDetectionRunningApp &app : apps) {
        const QString id = app.bundleIdentifier.toLower();
        if (id == u"com.electron.lark.iron"_s || id == u"com.dingtalk.meeting"_s
            || id.endsWith(u".com.dingtalk.meeting"_s))
            sets.meetingHelper.insert(app.pid);
        if (id == u"com.tencent.meeting"_s)
            sets.tencent.insert(app.pid);
        if (id == u"us.zoom.xos"_s)
            sets.zoom.insert(app.pid);
        if (id == u"us.zoom.cpthost"_s)
            sets.zoomShareHost.insert(app.pid);
    }
    return sets;
}

// An absent flag counts as off screen here, whereas record treats absent and false differently.
bool meetingDetectionOnScreen(const MeetingDetectionWindowInfo &window)
{
    return window.onScreen.value_or(false);
}

bool isTencentMainWindow(const MeetingDetectionPidSets &sets, qint64 pid, const QString &title, qint64 width,
                         qint64 height)
{
    if (!sets.tencent.contains(pid))
        return false;
    // The exact title passes at any size. An untitled window needs both minimums: 360 by 240
    // passes, 360 by 239 does not.
    return title == u"腾讯会议"_s
        || (title.isEmpty() && width >= kMeetingWindowMinWidth && height >= kMeetingWindowMinHeight);
}

bool isZoomMeetingWindow(const MeetingDetectionPidSets &sets, qint64 pid, const QString &title)
{
    if (!sets.zoom.contains(pid))
        return false;
    // Lowercase for the Latin titles only; the Chinese ones have no case and are looked for in the
    // title as it stands.
    const QString lower = title.toLower();
    return lower.contains(u"zoom meeting"_s) || lower.contains(u"zoom webinar"_s) || title.contains(u"会议"_s)
        || title.contains(u"研讨会"_s);
}

// Zoom's status bar while it shares; "as_toolbar" is the one Zoom for Linux shows.
bool isZoomShareStatusWindow(const QString &title)
{
    return title == u"zoom share statusbar window"_s || title == u"as_toolbar"_s;
}

// The per-call state of one scan.
struct MeetingDetectionScan {
    // A reference, so the source must outlive the scan.
    MeetingWindowSource &source;
    MeetingDetectionPidSets sets;
    // Windows of a process without an entry here get no record.
    QHash<qint64, QString> pidToKey;
    QSet<qint64> tencentSharing;
    QSet<qint64> zoomSharing;
    // Must be set before the first record; while it is false, statesOf asks the source nothing.
    bool canReadStates = false;
    QHash<qint64, QHash<QString, bool>> minimizedCache;
    // Processes that gave no states, remembered so that their next window does not ask again.
    QSet<qint64> noStatesPids;

    std::optional<QHash<QString, bool>> statesOf(qint64 pid)
    {
        if (!canReadStates)
            return std::nullopt;
        return source.minimizedStates(pid);
    }

    // Has to see the whole list before the first record, since the window that shows sharing may
    // come after the meeting window it belongs to.
    void findSharing(const QList<MeetingDetectionWindowInfo> &windows)
    {
        bool zoomShareHostShows = false;
        for (const MeetingDetectionWindowInfo &window : windows) {
            if (!window.ownerPid || !meetingDetectionOnScreen(window))
                continue;
            const qint64 pid = *window.ownerPid;
            const QString name = window.name.value_or(QString());
            if (sets.tencent.contains(pid)
                && (name == u"screen_share_tracker"_s || name == u"screen_share_float_container"_s))
                tencentSharing.insert(pid);
            if (sets.zoom.contains(pid) && isZoomShareStatusWindow(name))
                zoomSharing.insert(pid);
            if (sets.zoomShareHost.contains(pid) && name == u"ZOOM Sharing Frame Window"_s)
                zoomShareHostShows = true;
        }
        // The share host has a process of its own and nothing here ties it to one Zoom process, so
        // all of them are marked.
        if (zoomShareHostShows)
            zoomSharing.unite(sets.zoom);
    }

    // Describes one window, or gives none when it fails a filter. Off-screen windows go on to the
    // state lookup, which may ask the source; on-screen ones return before it.
    std::optional<QVariantMap> record(const MeetingDetectionWindowInfo &window)
    {
        if (!window.ownerPid || !pidToKey.contains(*window.ownerPid))
            return std::nullopt;
        const qint64 pid = *window.ownerPid;
        const QString key = pidToKey.value(pid);
        if (!window.layer || *window.layer != 0)
            return std::nullopt;
        if (!window.number || !window.bounds)
            return std::nullopt;
        const QString title = window.name.value_or(QString());
        const auto width = qint64(window.bounds->width());
        const auto height = qint64(window.bounds->height());
        const bool tencentMain = isTencentMainWindow(sets, pid, title, width, height);
        const bool zoomMeeting = isZoomMeetingWindow(sets, pid, title);
        bool onScreen = false;
        // Without the flag only a recognised meeting window or a window of a helper process
        // survives, and it then counts as off screen.
        if (window.onScreen)
            onScreen = *window.onScreen;
        else if (!tencentMain && !zoomMeeting && !sets.meetingHelper.contains(pid))
            return std::nullopt;
        if (sets.tencent.contains(pid) && title == u"TencentMeeting"_s && !onScreen)
            return std::nullopt;
        // An untitled window stays only under the "tencent" key, because isTencentMainWindow
        // accepts an empty title.
        if (title.trimmed().isEmpty() && key != u"tencent"_s)
            return std::nullopt;
        // Size is tested on screen only: a 200 by 100 window is dropped when it shows but can pass
        // when it is off screen.
        if (onScreen && (width < kMeetingWindowMinWidth || height < kMeetingWindowMinHeight))
            return std::nullopt;
        // The id joins process and window number: process 4200 with window 31 gives "4200:31".
        QVariantMap result {
            {u"app"_s, key},
            {u"title"_s, title},
            {u"id"_s, QString(QString::number(pid) + u':' + QString::number(*window.number))},
            {u"pid"_s, pid},
            {u"onScreen"_s, onScreen},
            {u"nativeWindowPresent"_s, true},
            {u"width"_s, width},
            {u"height"_s, height},
        };
        // On-screen records carry neither "minimized" nor "sharing", even when their process is
        // marked as sharing.
        if (onScreen)
            return result;
        // At most one query for each process during the window pass: an answer goes to
        // minimizedCache, a refusal to noStatesPids.
        if (!minimizedCache.contains(pid) && !noStatesPids.contains(pid)) {
            if (std::optional<QHash<QString, bool>> states = statesOf(pid))
                minimizedCache.insert(pid, *states);
            else
                noStatesPids.insert(pid);
        }
        // Empty for a process without states, so "minimized" stays absent, which is not the same
        // as false.
        const QHash<QString, bool> states = minimizedCache.value(pid);
        if (states.contains(title))
            result.insert(u"minimized"_s, states.value(title));
        // Feishu shows sharing by a title among its window states, the other two by the marks of
        // findSharing. Tencent's mark counts only on its untitled main window.
        const bool sharing = (key == u"feishu"_s && states.contains(u"LarkSSPromptWindow"_s))
            || (tencentMain && title.isEmpty() && tencentSharing.contains(pid))
            || (zoomMeeting && zoomSharing.contains(pid));
        if (sharing)
            result.insert(u"sharing"_s, true);
        return result;
    }
};

// Compares app and title but not the process, so in the last pass two processes of one app with
// the same minimised title yield one record.
bool meetingDetectionReplyHas(const QVariantList &reply, const QString &key, const QString &title)
{
    for (const QVariant &entry : reply) {
        const QVariantMap record = entry.toMap();
        if (record.value(u"app"_s).toString() == key && record.value(u"title"_s).toString() == title)
            return true;
    }
    return false;
}

} // namespace

std::unique_ptr<MethodChannel> DesktopMeetingDetectionChannel::registerWith(BinaryMessenger &messenger)
{
    return desktopMethodChannel(kChannelName, messenger, &handle);
}

QCoro::Task<MethodResult> DesktopMeetingDetectionChannel::handle(MethodCall call)
{
    if (call.method != u"getWindows"_s)
        co_return MethodResult::notImplemented();
    // Without X (a Wayland session with no XWayland) there is no window list: the empty list.
    const QString display = qEnvironmentVariable("DISPLAY");
    const SourceFactory factory = meetingDetectionSourceFactory();
    // The X server's answers come over a socket: read on a worker, never on the UI thread.
    QFuture<QVariantList> scanning = QtConcurrent::run([display, factory] {
        // The source is made, used and destroyed inside this lambda, so it stays on one worker
        // thread.
        const std::unique_ptr<MeetingWindowSource> source = makeMeetingDetectionSource(factory, display);
        return getWindows(*source);
    });
    QVariantList windows = co_await std::move(scanning);
    co_return MethodResult::success(std::move(windows));
}

QVariantList DesktopMeetingDetectionChannel::getWindows(MeetingWindowSource &source)
{
    const QList<MeetingDetectionRunningApp> apps = source.runningApplications();
    MeetingDetectionScan scan {.source = source, .sets = meetingDetectionPidSets(apps)};
    QList<qint64> keyedPids;
    for (const MeetingDetectionRunningApp &app : apps) {
        // The first entry of a process decides its key. keyedPids keeps the order of the list,
        // which the hash does not.
        if (const std::optional<QString> key = appKey(app); key && !scan.pidToKey.contains(app.pid)) {
            scan.pidToKey.insert(app.pid, *key);
            keyedPids.append(app.pid);
        }
    }
    // With no conferencing app running, the window list is not read at all.
    if (scan.pidToKey.isEmpty())
        return {};
    const std::optional<QList<MeetingDetectionWindowInfo>> windows = source.windowList();
    if (!windows)
        return {};
    scan.findSharing(*windows);
    scan.canReadStates = source.canReadWindowStates();
    QVariantList reply;
    for (const MeetingDetectionWindowInfo &window : *windows) {
        if (std::optional<QVariantMap> made = scan.record(window))
            reply.append(*made);
    }
    if (!scan.canReadStates)
        return reply;
    // Minimised windows that no record of the window pass carries.
    for (const qint64 pid : keyedPids) {
        const QString key = scan.pidToKey.value(pid);
        // Reuses what record stored and asks the source otherwise, for example when all windows of
        // the process were on screen.
        const QHash<QString, bool> states = scan.minimizedCache.contains(pid)
            ? scan.minimizedCache.value(pid)
            : scan.statesOf(pid).value_or(QHash<QString, bool>());
        for (auto it = states.cbegin(); it != states.cend(); ++it) {
            if (!it.value() || meetingDetectionReplyHas(reply, key, it.key()))
                continue;
            // No window number is known here, so the title takes its place: process 4200 with the
            // title "Call" gives "ax:4200:Call". Size and "nativeWindowPresent" are left out for
            // the same lack of a listed window.
            reply.append(QVariantMap {
                {u"app"_s, key},
                {u"title"_s, it.key()},
                {u"id"_s, QString(u"ax:"_s + QString::number(pid) + u':' + it.key())},
                {u"pid"_s, pid},
                {u"onScreen"_s, false},
                {u"minimized"_s, true},
            });
        }
    }
    return reply;
}

// The first match wins, so the order of the tests counts: a program whose name holds both "zoom"
// and "lark" is "zoom".
std::optional<QString> DesktopMeetingDetectionChannel::appKey(const MeetingDetectionRunningApp &app)
{
    const QString bundle = app.bundleIdentifier.toLower();
    const QString both = (bundle + u' ' + app.localizedName).toLower();
    if (both.contains(u"zoom"_s))
        return u"zoom"_s;
    if (both.contains(u"feishu"_s) || both.contains(u"lark"_s) || both.contains(u"飞书"_s))
        return u"feishu"_s;
    if (both.contains(u"wemeet"_s) || both.contains(u"tencentmeeting"_s) || both.contains(u"腾讯会议"_s))
        return u"tencent"_s;
    // DingTalk is matched by identifier. Its display name counts only when there is no identifier,
    // and then must match exactly.
    if (bundle.contains(u"dingtalk"_s) || bundle.contains(u"dingding"_s))
        return u"dingtalk"_s;
    if (bundle.isEmpty() && (app.localizedName == u"钉钉"_s || app.localizedName == u"钉钉会议"_s))
        return u"dingtalk"_s;
    return std::nullopt;
}

void DesktopMeetingDetectionChannel::setSourceFactoryForTesting(SourceFactory factory)
{
    static bool pending = false;
    TestHooks::onResetOnce(pending, [] { meetingDetectionSourceFactory() = nullptr; });
    meetingDetectionSourceFactory() = std::move(factory);
}

} // namespace nolk
