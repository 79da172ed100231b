/*
 * A small X11 client on its own xcb connection, which plays other programs' windows and inspects
 * or drives the ones on the display. open() must succeed before the other methods are used, as
 * they need its connection and root window. Requests are only queued by xcb; methods that need an
 * answer wait for a reply, and those that must have taken effect on return end with sync().
 * Properties a window manager would normally keep, such as the client list and the minimised
 * state, are written here directly.
 */
#include "tests/integration/host/x_test_windows.h"

#include <QtCore/QByteArray>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace nolk::test {
namespace {

// ICCCM: a minimised (iconified) window's WM_STATE.
constexpr quint32 kXTestIconicState = 3;

// Owns a reply from xcb, which allocates it with malloc and leaves it to the caller to free. A
// failed request gives null, which free accepts, so users check reply before reading it.
template<typename Reply>
struct XTestReply {
    Reply *reply = nullptr;
    ~XTestReply() { std::free(reply); }
};

} // namespace

XTestDisplay::~XTestDisplay()
{
    // xcb_connect returns an object even when it fails, and that one has to be released too; this
    // covers an open() that returned false.
    if (m_connection)
        xcb_disconnect(m_connection);
}

bool XTestDisplay::open(const QString &display)
{
    int screenNumber = 0;
    m_connection = xcb_connect(display.toLocal8Bit().constData(), &screenNumber);
    if (xcb_connection_has_error(m_connection))
        return false;
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(m_connection));
    // The display string may name a screen: ":1.1" gives screenNumber 1, so the iterator moves on
    // once. Running out of screens makes open() fail.
    for (int i = 0; i < screenNumber && screens.rem > 0; ++i)
        xcb_screen_next(&screens);
    if (screens.rem <= 0)
        return false;
    m_root = screens.data->root;
    return true;
}

quint32 XTestDisplay::atom(const char *name)
{
    // The 0 asks the server to create the atom if it is unknown, so XCB_ATOM_NONE means that the
    // request failed. Each call is a round trip.
    const XTestReply<xcb_intern_atom_reply_t> reply {xcb_intern_atom_reply(
        m_connection, xcb_intern_atom(m_connection, 0, quint16(std::strlen(name)), name), nullptr)};
    return reply.reply ? reply.reply->atom : quint32(XCB_ATOM_NONE);
}

void XTestDisplay::setProperty(quint32 window, quint32 property, quint32 type, int format, const void *data, int count)
{
    // The count is in items of the given format, not in bytes: one item of format 32 is 4 bytes.
    // An existing value is replaced whole.
    xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, window, property, type, quint8(format), quint32(count),
                        data);
}

quint32 XTestDisplay::createWindow(const XTestWindowSpec &spec)
{
    // The client chooses the id itself, so it is known before the server has created the window.
    // The last requests may still be queued on return; the next call that waits for a reply sends
    // them.
    const quint32 window = xcb_generate_id(m_connection);
    xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, window, m_root, 0, 0, quint16(spec.size.width()),
                      quint16(spec.size.height()), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
    // WM_CLASS is two strings, each with its own terminating zero, and both zeros count: "nolk"
    // and "Nolk" make 10 bytes.
    const QByteArray wmClass = spec.instanceName.toUtf8() + '\0' + spec.className.toUtf8() + '\0';
    setProperty(window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8, wmClass.constData(), int(wmClass.size()));
    // Without a title the property is left out altogether, which differs from an empty title.
    if (spec.title) {
        const QByteArray title = spec.title->toUtf8();
        setProperty(window, atom("_NET_WM_NAME"), atom("UTF8_STRING"), 8, title.constData(), int(title.size()));
    }
    const auto pid = quint32(spec.pid);
    setProperty(window, atom("_NET_WM_PID"), XCB_ATOM_CARDINAL, 32, &pid, 1);
    if (spec.windowType) {
        const quint32 type = atom(spec.windowType->constData());
        setProperty(window, atom("_NET_WM_WINDOW_TYPE"), XCB_ATOM_ATOM, 32, &type, 1);
    }
    // Minimised wins over mapped: such a window is never mapped and carries both the ICCCM and the
    // EWMH sign. With neither set, it stays unmapped and without a state.
    if (spec.minimized) {
        // WM_STATE holds the state and then the icon window, here none.
        const quint32 state[2] = {kXTestIconicState, XCB_WINDOW_NONE};
        setProperty(window, atom("WM_STATE"), atom("WM_STATE"), 32, state, 2);
        const quint32 hidden = atom("_NET_WM_STATE_HIDDEN");
        setProperty(window, atom("_NET_WM_STATE"), XCB_ATOM_ATOM, 32, &hidden, 1);
    } else if (spec.mapped) {
        xcb_map_window(m_connection, window);
    }
    return window;
}

void XTestDisplay::setClientList(const QList<quint32> &windows)
{
    const std::vector<quint32> list(windows.cbegin(), windows.cend());
    // An empty list writes a property with no items and so clears the earlier one.
    setProperty(m_root, atom("_NET_CLIENT_LIST"), XCB_ATOM_WINDOW, 32, list.data(), int(list.size()));
    sync();
}

bool XTestDisplay::requestClose(quint32 window)
{
    xcb_client_message_event_t event {};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = atom("WM_PROTOCOLS");
    event.data.data32[0] = atom("WM_DELETE_WINDOW");
    event.data.data32[1] = XCB_CURRENT_TIME;
    // Without both atoms the message would mean nothing to the receiver, so nothing is sent.
    if (event.type == XCB_ATOM_NONE || event.data.data32[0] == XCB_ATOM_NONE)
        return false;
    // With an empty event mask the server delivers to the client that created the window. True
    // means the request was sent, not that the window has closed.
    xcb_send_event(m_connection, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char *>(&event));
    sync();
    return true;
}

bool XTestDisplay::typeKey(quint32 window, quint32 keysym, quint16 modifiers)
{
    const xcb_setup_t *setup = xcb_get_setup(m_connection);
    const quint8 first = setup->min_keycode;
    // X keycodes lie between 8 and 255, so there are at most 248 and the count fits in 8 bits.
    const auto count = quint8(setup->max_keycode - first + 1);
    const XTestReply<xcb_get_keyboard_mapping_reply_t> mapping {
        xcb_get_keyboard_mapping_reply(m_connection, xcb_get_keyboard_mapping(m_connection, first, count), nullptr)};
    if (!mapping.reply || mapping.reply->keysyms_per_keycode == 0)
        return false;
    const xcb_keysym_t *keysyms = xcb_get_keyboard_mapping_keysyms(mapping.reply);
    const int perKeycode = mapping.reply->keysyms_per_keycode;
    xcb_keycode_t keycode = 0;
    for (int i = 0; i < count && keycode == 0; ++i) {
        // The table has one row of perKeycode symbols for each keycode, and only the first,
        // unmodified column is compared. With first 8 and 7 symbols a row, a match at index 210 is
        // i = 30 and so keycode 38. A symbol reached only with Shift is not found.
        if (keysyms[i * perKeycode] == keysym)
            keycode = xcb_keycode_t(first + i);
    }
    if (keycode == 0)
        return false;
    // Focus moves before the keys are sent, and sync() makes sure the server has handled it. The
    // server refuses focus to a window that is not viewable.
    xcb_set_input_focus(m_connection, XCB_INPUT_FOCUS_POINTER_ROOT, window, XCB_CURRENT_TIME);
    sync();
    for (const quint8 type : {quint8(XCB_KEY_PRESS), quint8(XCB_KEY_RELEASE)}) {
        // Press and release events share one layout, so this struct serves both; the type and the
        // event mask differ.
        xcb_key_press_event_t event {};
        event.response_type = type;
        event.detail = keycode;
        event.time = XCB_CURRENT_TIME;
        event.root = m_root;
        event.event = window;
        event.child = XCB_WINDOW_NONE;
        event.state = modifiers;
        event.same_screen = 1;
        const uint32_t mask = type == XCB_KEY_PRESS ? XCB_EVENT_MASK_KEY_PRESS : XCB_EVENT_MASK_KEY_RELEASE;
        xcb_send_event(m_connection, 1, window, mask, reinterpret_cast<const char *>(&event));
    }
    sync();
    return true;
}

QList<XTopLevel> XTestDisplay::topLevels()
{
    QList<XTopLevel> found;
    // The children of the root come in stacking order, bottom first. Under a window manager that
    // reparents, they are its frames and not the programs' own windows.
    const XTestReply<xcb_query_tree_reply_t> tree {
        xcb_query_tree_reply(m_connection, xcb_query_tree(m_connection, m_root), nullptr)};
    if (!tree.reply)
        return found;
    const xcb_window_t *children = xcb_query_tree_children(tree.reply);
    const int count = xcb_query_tree_children_length(tree.reply);
    const quint32 pidAtom = atom("_NET_WM_PID");
    for (int i = 0; i < count; ++i) {
        XTopLevel window;
        window.id = children[i];
        // A window can vanish between the tree query and these requests. Its replies are then
        // null, the fields keep their defaults, and the entry is still listed.
        const XTestReply<xcb_get_window_attributes_reply_t> attributes {xcb_get_window_attributes_reply(
            m_connection, xcb_get_window_attributes(m_connection, children[i]), nullptr)};
        window.viewable = attributes.reply && attributes.reply->map_state == XCB_MAP_STATE_VIEWABLE;
        const XTestReply<xcb_get_geometry_reply_t> geometry {
            xcb_get_geometry_reply(m_connection, xcb_get_geometry(m_connection, children[i]), nullptr)};
        if (geometry.reply)
            window.size = QSize(geometry.reply->width, geometry.reply->height);
        const XTestReply<xcb_get_property_reply_t> pid {xcb_get_property_reply(
            m_connection, xcb_get_property(m_connection, 0, children[i], pidAtom, XCB_ATOM_CARDINAL, 0, 1), nullptr)};
        // The property is whatever the client wrote, so it is read only if it holds exactly one
        // 32-bit value.
        if (pid.reply && pid.reply->format == 32 && xcb_get_property_value_length(pid.reply) == 4)
            window.pid = *static_cast<const quint32 *>(xcb_get_property_value(pid.reply));
        // The length is in 4-byte units, so at most 1024 bytes of the name are fetched. This reads
        // WM_NAME, whereas createWindow() writes its title to _NET_WM_NAME.
        const XTestReply<xcb_get_property_reply_t> name {xcb_get_property_reply(
            m_connection, xcb_get_property(m_connection, 0, children[i], XCB_ATOM_WM_NAME, XCB_ATOM_ANY, 0, 256),
            nullptr)};
        // The value has no terminating zero, so its length is passed along. A missing property has
        // length 0 and gives an empty name.
        if (name.reply)
            window.name = QString::fromUtf8(static_cast<const char *>(xcb_get_property_value(name.reply)),
                                            xcb_get_property_value_length(name.reply));
        found.append(window);
    }
    return found;
}

void XTestDisplay::sync()
{
    // The server handles a connection's requests in order, so the reply to this cheap query shows
    // that it has processed all that were sent before. The answer itself is not needed.
    const XTestReply<xcb_get_input_focus_reply_t> reply {
        xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr)};
    static_cast<void>(reply);
}

} // namespace nolk::test
