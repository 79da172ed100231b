#include "host/desktop/meeting_window_list_x11.h"

#include <QtCore/QByteArray>
#include <QtCore/QScopeGuard>
#include <QtCore/QSet>

#include <xcb/xcb.h>

#include <algorithm>
#include <array>
#include <vector>

#include <cstdlib>
#include <cstring>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

// The Linux WM_CLASS of the conferencing apps, lowercased, to the identifier
// the detection rules know each by (their macOS bundle identifiers): Zoom's
// client ("zoom") and its share host (/opt/zoom/cpthost), and Tencent
// Meeting ("wemeetapp"). Feishu or Lark ("bytedance-feishu", "lark") and
// DingTalk ("dingtalk", "com.alibabainc.dingtalk") are recognised by their
// own classes as they stand; the meeting helpers of Feishu and DingTalk have
// no separate Linux program, so no class maps to theirs. The apps use the same
// window titles as elsewhere, except Zoom's share status bar ("as_toolbar").
struct MeetingDetectionLinuxClass {
    QStringView wmClass;
    QStringView identifier;
};
constexpr std::array kMeetingDetectionLinuxClasses {
    MeetingDetectionLinuxClass {u"zoom", u"us.zoom.xos"},
    MeetingDetectionLinuxClass {u"cpthost", u"us.zoom.cpthost"},
    MeetingDetectionLinuxClass {u"wemeetapp", u"com.tencent.meeting"},
};

enum MeetingWindowAtom : std::size_t {
    kAtomClientList,
    kAtomPid,
    kAtomName,
    kAtomUtf8String,
    kAtomWindowType,
    kAtomTypeNormal,
    kAtomTypeDialog,
    kAtomState,
    kAtomStateHidden,
    kAtomWmState,
    kMeetingWindowAtomCount,
};
constexpr std::array<const char *, kMeetingWindowAtomCount> kMeetingWindowAtomNames {
    "_NET_CLIENT_LIST",
    "_NET_WM_PID",
    "_NET_WM_NAME",
    "UTF8_STRING",
    "_NET_WM_WINDOW_TYPE",
    "_NET_WM_WINDOW_TYPE_NORMAL",
    "_NET_WM_WINDOW_TYPE_DIALOG",
    "_NET_WM_STATE",
    "_NET_WM_STATE_HIDDEN",
    "WM_STATE",
};
// ICCCM: the WM_STATE of a minimised (iconified) window.
constexpr quint32 kIconicState = 3;
// Lists and names longer than this (in 32-bit units) are cut.
constexpr quint32 kPropertyMaxLength = 1u << 16;

using PropertyCookie = xcb_get_property_cookie_t;

QByteArray meetingWindowPropertyBytes(xcb_connection_t *connection, PropertyCookie cookie, quint8 *format = nullptr)
{
    xcb_get_property_reply_t *reply = xcb_get_property_reply(connection, cookie, nullptr);
    if (!reply)
        return {};
    const auto release = qScopeGuard([reply] { std::free(reply); });
    if (reply->type == XCB_ATOM_NONE)
        return {};
    if (format)
        *format = reply->format;
    const int length = xcb_get_property_value_length(reply);
    return QByteArray(static_cast<const char *>(xcb_get_property_value(reply)), length);
}

std::vector<quint32> meetingWindowCardinals(const QByteArray &bytes)
{
    std::vector<quint32> values(std::size_t(bytes.size()) / sizeof(quint32));
    // An empty property has no data pointer to copy from.
    if (!values.empty())
        std::memcpy(values.data(), bytes.constData(), values.size() * sizeof(quint32));
    return values;
}

PropertyCookie meetingWindowProperty(xcb_connection_t *connection, xcb_window_t window, xcb_atom_t property,
                                     xcb_atom_t type)
{
    return xcb_get_property(connection, 0, window, property, type, 0, kPropertyMaxLength);
}

struct ClientCookies {
    xcb_window_t window = 0;
    xcb_get_geometry_cookie_t geometry {};
    xcb_get_window_attributes_cookie_t attributes {};
    PropertyCookie wmClass {};
    PropertyCookie pid {};
    PropertyCookie netName {};
    PropertyCookie wmName {};
    PropertyCookie type {};
    PropertyCookie state {};
    PropertyCookie wmState {};
};

X11MeetingWindowSource::Client readMeetingWindowClient(xcb_connection_t *connection, const ClientCookies &cookies,
                                                       const std::array<xcb_atom_t, kMeetingWindowAtomCount> &atoms)
{
    X11MeetingWindowSource::Client client;
    MeetingDetectionWindowInfo &info = client.info;
    info.number = cookies.window;

    if (xcb_get_geometry_reply_t *geometry = xcb_get_geometry_reply(connection, cookies.geometry, nullptr)) {
        info.bounds = QSizeF(geometry->width, geometry->height);
        std::free(geometry);
    }
    bool viewable = false;
    if (xcb_get_window_attributes_reply_t *attributes
        = xcb_get_window_attributes_reply(connection, cookies.attributes, nullptr)) {
        viewable = attributes->map_state == XCB_MAP_STATE_VIEWABLE;
        std::free(attributes);
    }

    // WM_CLASS: the instance name, a NUL, the class name, a NUL.
    const QByteArray wmClass = meetingWindowPropertyBytes(connection, cookies.wmClass);
    if (!wmClass.isEmpty()) {
        const QList<QByteArray> parts = wmClass.split('\0');
        client.hasClass = true;
        client.instanceName = QString::fromUtf8(parts.value(0));
        client.className = QString::fromUtf8(parts.value(1));
    }
    quint8 format = 0;
    const std::vector<quint32> pid
        = meetingWindowCardinals(meetingWindowPropertyBytes(connection, cookies.pid, &format));
    if (format == 32 && !pid.empty() && pid.front() > 0)
        info.ownerPid = pid.front();

    const QByteArray netName = meetingWindowPropertyBytes(connection, cookies.netName);
    const QByteArray wmName = meetingWindowPropertyBytes(connection, cookies.wmName);
    if (!netName.isNull())
        info.name = QString::fromUtf8(netName);
    else if (!wmName.isNull())
        info.name = QString::fromLatin1(wmName);

    // Docks, menus, notifications and the like sit above the application windows.
    format = 0;
    const std::vector<quint32> types
        = meetingWindowCardinals(meetingWindowPropertyBytes(connection, cookies.type, &format));
    const bool ordinary
        = types.empty() || types.front() == atoms[kAtomTypeNormal] || types.front() == atoms[kAtomTypeDialog];
    info.layer = ordinary ? 0 : 1;

    const std::vector<quint32> states = meetingWindowCardinals(meetingWindowPropertyBytes(connection, cookies.state));
    const bool hidden = std::find(states.begin(), states.end(), atoms[kAtomStateHidden]) != states.end();
    const std::vector<quint32> wmState
        = meetingWindowCardinals(meetingWindowPropertyBytes(connection, cookies.wmState));
    client.minimized = hidden || (!wmState.empty() && wmState.front() == kIconicState);
    // As the macOS window list does, the on-screen flag is there only for windows on screen.
    if (viewable && !client.minimized)
        info.onScreen = true;
    return client;
}

std::optional<QList<X11MeetingWindowSource::Client>> readMeetingWindowClients(xcb_connection_t *connection,
                                                                              xcb_window_t root)
{
    std::array<xcb_intern_atom_cookie_t, kMeetingWindowAtomCount> atomCookies {};
    for (std::size_t i = 0; i < kMeetingWindowAtomCount; ++i)
        atomCookies[i] = xcb_intern_atom(connection, 0, quint16(std::strlen(kMeetingWindowAtomNames[i])),
                                         kMeetingWindowAtomNames[i]);
    std::array<xcb_atom_t, kMeetingWindowAtomCount> atoms {};
    for (std::size_t i = 0; i < kMeetingWindowAtomCount; ++i) {
        xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(connection, atomCookies[i], nullptr);
        atoms[i] = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(reply);
    }
    quint8 format = 0;
    const QByteArray list = meetingWindowPropertyBytes(
        connection, meetingWindowProperty(connection, root, atoms[kAtomClientList], XCB_ATOM_WINDOW), &format);
    // No window manager keeps a client list: there is no list to read.
    if (list.isNull() || format != 32)
        return std::nullopt;

    const std::vector<quint32> windows = meetingWindowCardinals(list);
    std::vector<ClientCookies> cookies;
    cookies.reserve(windows.size());
    // Every request goes out before the first answer is read: one round trip for the lot.
    for (const quint32 window : windows) {
        ClientCookies c;
        c.window = window;
        c.geometry = xcb_get_geometry(connection, window);
        c.attributes = xcb_get_window_attributes(connection, window);
        c.wmClass = meetingWindowProperty(connection, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING);
        c.pid = meetingWindowProperty(connection, window, atoms[kAtomPid], XCB_ATOM_CARDINAL);
        c.netName = meetingWindowProperty(connection, window, atoms[kAtomName], atoms[kAtomUtf8String]);
        c.wmName = meetingWindowProperty(connection, window, XCB_ATOM_WM_NAME, XCB_ATOM_ANY);
        c.type = meetingWindowProperty(connection, window, atoms[kAtomWindowType], XCB_ATOM_ATOM);
        c.state = meetingWindowProperty(connection, window, atoms[kAtomState], XCB_ATOM_ATOM);
        c.wmState = meetingWindowProperty(connection, window, atoms[kAtomWmState], atoms[kAtomWmState]);
        cookies.push_back(c);
    }
    QList<X11MeetingWindowSource::Client> clients;
    for (const ClientCookies &c : cookies)
        clients.append(readMeetingWindowClient(connection, c, atoms));
    return clients;
}

} // namespace

MeetingDetectionRunningApp meetingDetectionAppFromWmClass(qint64 pid, const QString &instanceName,
                                                          const QString &className)
{
    MeetingDetectionRunningApp app {.pid = pid, .bundleIdentifier = className.toLower(), .localizedName = instanceName};
    for (const MeetingDetectionLinuxClass &known : kMeetingDetectionLinuxClasses) {
        if (app.bundleIdentifier == known.wmClass || instanceName.toLower() == known.wmClass) {
            app.bundleIdentifier = known.identifier.toString();
            break;
        }
    }
    return app;
}

X11MeetingWindowSource::X11MeetingWindowSource(const QString &display)
{
    if (display.isEmpty())
        return;
    int screenNumber = 0;
    xcb_connection_t *connection = xcb_connect(display.toLocal8Bit().constData(), &screenNumber);
    const auto disconnect = qScopeGuard([connection] { xcb_disconnect(connection); });
    if (xcb_connection_has_error(connection))
        return;
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; i < screenNumber && screens.rem > 0; ++i)
        xcb_screen_next(&screens);
    if (screens.rem <= 0)
        return;
    m_connected = true;
    m_clients = readMeetingWindowClients(connection, screens.data->root);
}

QList<MeetingDetectionRunningApp> X11MeetingWindowSource::runningApplications()
{
    // A program with windows is known by the first of them that names its class.
    QList<MeetingDetectionRunningApp> apps;
    QSet<qint64> seen;
    for (const Client &client : m_clients.value_or(QList<Client>())) {
        if (!client.info.ownerPid || !client.hasClass || seen.contains(*client.info.ownerPid))
            continue;
        seen.insert(*client.info.ownerPid);
        apps.append(meetingDetectionAppFromWmClass(*client.info.ownerPid, client.instanceName, client.className));
    }
    return apps;
}

std::optional<QList<MeetingDetectionWindowInfo>> X11MeetingWindowSource::windowList()
{
    if (!m_clients)
        return std::nullopt;
    QList<MeetingDetectionWindowInfo> windows;
    for (const Client &client : *m_clients)
        windows.append(client.info);
    return windows;
}

bool X11MeetingWindowSource::canReadWindowStates()
{
    // Any client of the X server may read other clients' window states.
    return m_connected && m_clients.has_value();
}

std::optional<QHash<QString, bool>> X11MeetingWindowSource::minimizedStates(qint64 pid)
{
    if (!m_clients)
        return std::nullopt;
    QHash<QString, bool> states;
    bool any = false;
    for (const Client &client : *m_clients) {
        if (client.info.ownerPid != pid)
            continue;
        any = true;
        if (!client.info.name)
            continue;
        // A title is minimised when any of its windows is.
        states[*client.info.name] = states.value(*client.info.name) || client.minimized;
    }
    if (!any)
        return std::nullopt;
    return states;
}

} // namespace nolk
