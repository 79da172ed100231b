#pragma once

#include <QtCore/QProcess>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtDBus/QDBusConnection>

#include <functional>
#include <optional>

namespace nolk::test {

// The action a screen reader runs to press a control.
inline constexpr QStringView kAtspiPress = u"Press";

// A private session bus with the accessibility bus behind it, as a desktop
// session has them: dbus-daemon, then at-spi2-core's launcher on it. Both
// are the test's children and end with it.
class PrivateAccessibilityBus final {
public:
    ~PrivateAccessibilityBus();
    // False when dbus-daemon or the launcher is missing or did not come up.
    bool start(const QString &folder, const QString &display);
    QString sessionAddress() const { return m_sessionAddress; }
    static QString launcherPath();

private:
    QProcess m_daemon;
    QProcess m_launcher;
    QString m_sessionAddress;
};

// One object of an application's accessibility tree.
struct AtspiNode {
    QString service;
    QString path;
    bool isNull() const { return service.isEmpty(); }
};

// The AT-SPI states a test reads (AtspiStateType's numbers).
enum class AtspiState {
    busy = 3,
    checked = 4,
    collapsed = 5,
    editable = 7,
    enabled = 8,
    expandable = 9,
    expanded = 10,
    focusable = 11,
    focused = 12,
    selectable = 22,
    selected = 23,
    sensitive = 24,
    showing = 25,
    visible = 30,
};

// A screen reader's view of the accessibility bus, over its D-Bus
// interfaces: the tree, names, roles, states, actions, text and focus.
class AtspiClient final {
public:
    ~AtspiClient();
    // Asks the session bus's org.a11y.Bus for the accessibility bus and joins it.
    bool connect(const QString &sessionAddress);
    // The root of the first application on the bus whose name is `name`.
    AtspiNode application(const QString &name) const;
    // The roots of every application on the bus whose name is `name` (one per process).
    QList<AtspiNode> applications(const QString &name) const;

    QString name(const AtspiNode &node) const;
    QString description(const AtspiNode &node) const;
    QString roleName(const AtspiNode &node) const;
    QStringList interfaces(const AtspiNode &node) const;
    QList<AtspiNode> children(const AtspiNode &node) const;
    AtspiNode parent(const AtspiNode &node) const;
    bool hasState(const AtspiNode &node, AtspiState state) const;
    QStringList actions(const AtspiNode &node) const;
    // Runs the named action; false when the node does not offer it.
    bool doAction(const AtspiNode &node, QStringView action) const;
    bool setTextContents(const AtspiNode &node, const QString &text) const;
    QString text(const AtspiNode &node) const;

    // Depth first over what is showing; stops at the first match.
    AtspiNode find(const AtspiNode &root, const std::function<bool(const AtspiNode &)> &match) const;
    AtspiNode findByRoleAndName(const AtspiNode &root, const QString &role, const QString &name) const;
    // The editable text named `name` (a text field), if showing.
    AtspiNode findEditableText(const AtspiNode &root, const QString &name) const;
    QList<AtspiNode> findAll(const AtspiNode &root, const std::function<bool(const AtspiNode &)> &match) const;
    // Depth first over every node, showing or not, as the tree lists them.
    AtspiNode findInWholeTree(const AtspiNode &root, const std::function<bool(const AtspiNode &)> &match) const;
    // Polls until `match` finds a node or `program` ends (the bound only stops a hung program).
    AtspiNode waitFor(const std::function<AtspiNode()> &match, const QProcess &program) const;
    // The node that has the focus now, if any below `root`.
    AtspiNode focused(const AtspiNode &root) const;
    // The tree as text, for a failure's message.
    QString dump(const AtspiNode &root, int depth = 0) const;

private:
    std::optional<QVariant> call(const AtspiNode &node, const QString &interface, const QString &method,
                                 const QVariantList &arguments = {}) const;
    QVariant property(const AtspiNode &node, const QString &interface, const QString &name) const;
    AtspiNode first(const AtspiNode &root, const std::function<bool(const AtspiNode &)> &match, bool showingOnly) const;
    void walk(const AtspiNode &node, const std::function<bool(const AtspiNode &)> &visit, int depth, bool &stop,
              bool showingOnly = true) const;

    QString m_connectionName;
    std::optional<QDBusConnection> m_bus;
};

} // namespace nolk::test
