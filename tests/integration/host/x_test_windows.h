#pragma once

#include <QtCore/QList>
#include <QtCore/QSize>
#include <QtCore/QString>

#include <optional>

struct xcb_connection_t;

namespace nolk::test {

// A window as a conferencing app would make it.
struct XTestWindowSpec {
    QString instanceName;
    QString className;
    std::optional<QString> title;
    qint64 pid = 0;
    QSize size {800, 600};
    bool mapped = true;
    // Iconified: WM_STATE Iconic and _NET_WM_STATE_HIDDEN, not mapped.
    bool minimized = false;
    // An EWMH window type other than normal ("_NET_WM_WINDOW_TYPE_DOCK"...).
    std::optional<QByteArray> windowType;
};

// A top-level window of the display as a window manager sees it.
struct XTopLevel {
    quint32 id = 0;
    std::optional<qint64> pid;
    QString name;
    QSize size;
    bool viewable = false;
};

// A client of a test's private X server that makes windows, plays the
// window manager's part (the client list, the close button) and reads
// other clients' windows back.
class XTestDisplay final {
public:
    ~XTestDisplay();
    bool open(const QString &display);

    quint32 createWindow(const XTestWindowSpec &spec);
    // The root's _NET_CLIENT_LIST, as a window manager keeps it.
    void setClientList(const QList<quint32> &windows);
    // Asks a window to close as a window manager's close button does (WM_DELETE_WINDOW).
    bool requestClose(quint32 window);
    // Gives `window` the keyboard focus and types the key of `keysym` into it
    // with the `modifiers` (X modifier masks) held, as a keyboard would.
    bool typeKey(quint32 window, quint32 keysym, quint16 modifiers);
    // The root's children, bottom to top.
    QList<XTopLevel> topLevels();
    // Every request sent so far has been handled by the server.
    void sync();

private:
    quint32 atom(const char *name);
    void setProperty(quint32 window, quint32 property, quint32 type, int format, const void *data, int count);

    xcb_connection_t *m_connection = nullptr;
    quint32 m_root = 0;
};

} // namespace nolk::test
