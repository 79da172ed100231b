/*
 * Brings up a private session bus with an accessibility bus behind it, and reads and drives
 * programs on that bus through blocking D-Bus calls. PrivateAccessibilityBus has to be started
 * first, because AtspiClient joins by way of its session address. From there a node is just a
 * service and path pair with nothing cached, so each query asks the program again. Queries pass
 * through call(), which turns a missing bus, a null node or an error reply into nullopt, and the
 * readers turn that into empty values. The searches share walk(), a recursive descent that prunes
 * what is not showing unless told otherwise.
 */
#include "tests/integration/startup/atspi_test_client.h"

#include "tests/integration/startup/xvfb_test_support.h"
#include "tests/support/coro_wait.h"

#include <QtCore/QFile>
#include <QtCore/QUuid>
#include <QtDBus/QDBusArgument>
#include <QtDBus/QDBusConnectionInterface>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusObjectPath>
#include <QtDBus/QDBusVariant>

#include <signal.h>
#include <sys/prctl.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace nolk::test {

namespace {

const QString kAccessible = u"org.a11y.atspi.Accessible"_s;
const QString kAction = u"org.a11y.atspi.Action"_s;
const QString kRootPath = u"/org/a11y/atspi/accessible/root"_s;
// Milliseconds for one blocking call; a tree search makes several calls per node, so its total can
// be far longer.
constexpr int kCallTimeoutMs = 10000;
// Deeper than any screen of the program; a cycle in the tree would stop here.
constexpr int kMaxDepth = 64;

// Decodes an array of (service, object path) structures. The argument is a cursor: begin and end
// calls must pair up, and fields come out in wire order.
QList<AtspiNode> nodesOf(const QVariant &value)
{
    QList<AtspiNode> nodes;
    const auto argument = value.value<QDBusArgument>();
    argument.beginArray();
    while (!argument.atEnd()) {
        AtspiNode node;
        // An object path is a D-Bus type of its own, not a string, so it is extracted as one and
        // unwrapped afterwards.
        QDBusObjectPath path;
        argument.beginStructure();
        argument >> node.service >> path;
        argument.endStructure();
        node.path = path.path();
        nodes.append(node);
    }
    argument.endArray();
    return nodes;
}

// One child of ours: it dies with the test, however the test ends.
void startChild(QProcess &process, const QString &program, const QStringList &arguments,
                const QProcessEnvironment &environment)
{
    // Everything here is set before start(), since QProcess applies it only to a process started
    // afterwards. Standard error is discarded, while standard output stays readable for the
    // address the daemon prints.
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.setStandardErrorFile(QProcess::nullDevice());
    // Runs in the child between fork and exec. The setting outlasts the exec, so the kernel sends
    // SIGTERM when the starting thread ends, even if no destructor ran.
    process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    process.start(program, arguments);
}

} // namespace

PrivateAccessibilityBus::~PrivateAccessibilityBus()
{
    // The launcher takes its accessibility bus down with it.
    stopProcess(m_launcher);
    // Second, because the launcher is a client of this bus.
    stopProcess(m_daemon);
}

// Returns the first candidate that exists, or an empty string, which start() treats as failure.
QString PrivateAccessibilityBus::launcherPath()
{
    for (const QString &path :
         {u"/usr/libexec/at-spi-bus-launcher"_s, u"/usr/lib/at-spi2-core/at-spi-bus-launcher"_s}) {
        if (QFile::exists(path))
            return path;
    }
    return {};
}

bool PrivateAccessibilityBus::start(const QString &folder, const QString &display)
{
    // Looked up before anything runs, so a missing launcher leaves no daemon behind.
    const QString launcher = launcherPath();
    if (launcher.isEmpty())
        return false;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"DISPLAY"_s, display);
    // With --nofork the daemon stays the process that m_daemon tracks, so its state and
    // stopProcess() apply to it. The socket lies in `folder`, whose path must be short: a Unix
    // socket path holds only about a hundred bytes.
    startChild(m_daemon, u"dbus-daemon"_s,
               {u"--session"_s, u"--nofork"_s, u"--nopidfile"_s, u"--print-address=1"_s,
                u"--address=unix:path="_s + folder + u"/session-bus"_s},
               environment);
    if (!m_daemon.waitForStarted(5000))
        return false;
    QByteArray written;
    // The address may arrive in pieces, so output accumulates until a newline completes it; a
    // daemon that exits ends the wait early.
    waitUntil(
        [&] {
            written += m_daemon.readAllStandardOutput();
            return written.contains('\n') || m_daemon.state() == QProcess::NotRunning;
        },
        kXvfbStartBound);
    // Covers both an exit and a timeout. A daemon still running here is left to the destructor.
    if (!written.contains('\n'))
        return false;
    m_sessionAddress = QString::fromUtf8(written.left(written.indexOf('\n')).trimmed());

    // Possible only now that the address is known, and needed before the launcher starts, or it
    // would join the surrounding session's bus.
    environment.insert(u"DBUS_SESSION_BUS_ADDRESS"_s, m_sessionAddress);
    startChild(m_launcher, launcher, {u"--launch-immediately"_s}, environment);
    if (!m_launcher.waitForStarted(5000))
        return false;
    // Qt keeps connections by name, and a reused name would return the earlier connection whatever
    // the address; hence the random part.
    const QString name = u"nolk-a11y-session-"_s + QUuid::createUuid().toString(QUuid::Id128);
    bool registered = false;
    {
        QDBusConnection session = QDBusConnection::connectToBus(m_sessionAddress, name);
        // The wait ends on either outcome, the name registered or the launcher gone, so the state
        // check after it is what tells success from an early exit.
        registered = waitUntil(
                         [&] {
                             return m_launcher.state() == QProcess::NotRunning
                                 || session.interface()->isServiceRegistered(u"org.a11y.Bus"_s).value();
                         },
                         kXvfbStartBound)
            && m_launcher.state() == QProcess::Running;
    }
    // Comes after the inner scope, so that no handle still refers to the connection when its name
    // is dropped.
    QDBusConnection::disconnectFromBus(name);
    return registered;
}

AtspiClient::~AtspiClient()
{
    // The handle is released before the name, as in connect(). If connect() never got an address,
    // there is nothing to close.
    if (m_bus) {
        m_bus.reset();
        QDBusConnection::disconnectFromBus(m_connectionName);
    }
}

// Call it once per object: the destructor closes only the connection named last.
bool AtspiClient::connect(const QString &sessionAddress)
{
    const QString sessionName = u"nolk-atspi-session-"_s + QUuid::createUuid().toString(QUuid::Id128);
    QString address;
    {
        QDBusConnection session = QDBusConnection::connectToBus(sessionAddress, sessionName);
        // A failed session connection also ends up here as an error reply, which leaves `address`
        // empty and makes connect() return false.
        const QDBusMessage reply = session.call(
            QDBusMessage::createMethodCall(u"org.a11y.Bus"_s, u"/org/a11y/bus"_s, u"org.a11y.Bus"_s, u"GetAddress"_s),
            QDBus::Block, kCallTimeoutMs);
        if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty())
            address = reply.arguments().constFirst().toString();
    }
    QDBusConnection::disconnectFromBus(sessionName);
    if (address.isEmpty())
        return false;
    m_connectionName = u"nolk-atspi-"_s + QUuid::createUuid().toString(QUuid::Id128);
    m_bus = QDBusConnection::connectToBus(address, m_connectionName);
    return m_bus->isConnected();
}

// Blocks for the reply and hands back its first value only. nullopt means the call failed; an
// invalid QVariant inside the optional means it succeeded but returned nothing, as a method
// without results does.
std::optional<QVariant> AtspiClient::call(const AtspiNode &node, const QString &interface, const QString &method,
                                          const QVariantList &arguments) const
{
    if (!m_bus || node.isNull())
        return std::nullopt;
    QDBusMessage message = QDBusMessage::createMethodCall(node.service, node.path, interface, method);
    message.setArguments(arguments);
    const QDBusMessage reply = m_bus->call(message, QDBus::Block, kCallTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage)
        return std::nullopt;
    return reply.arguments().isEmpty() ? QVariant() : reply.arguments().constFirst();
}

// Get wraps its result in a D-Bus variant, which is unwrapped here. Failure gives an invalid
// QVariant, so name() and description() cannot tell a failed call from an empty string.
QVariant AtspiClient::property(const AtspiNode &node, const QString &interface, const QString &name) const
{
    const std::optional<QVariant> value = call(node, u"org.freedesktop.DBus.Properties"_s, u"Get"_s, {interface, name});
    return value ? value->value<QDBusVariant>().variant() : QVariant();
}

AtspiNode AtspiClient::application(const QString &name) const
{
    // value(0) gives a null node when the list is empty.
    return applications(name).value(0);
}

QList<AtspiNode> AtspiClient::applications(const QString &name) const
{
    QList<AtspiNode> found;
    if (!m_bus)
        return found;
    const QDBusMessage reply
        = m_bus->call(QDBusMessage::createMethodCall(u"org.freedesktop.DBus"_s, u"/org/freedesktop/DBus"_s,
                                                     u"org.freedesktop.DBus"_s, u"ListNames"_s),
                      QDBus::Block, kCallTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return found;
    for (const QString &service : reply.arguments().constFirst().toStringList()) {
        // The bus lists a connection under its unique name, such as ":1.5", and again under each
        // well-known name it owns. Keeping just the unique names counts each connection once.
        if (!service.startsWith(u':'))
            continue;
        const AtspiNode root {service, kRootPath};
        // A connection that has no accessibility tree answers with an error, so its role reads as
        // empty and it is skipped without asking for its name.
        if (roleName(root) == u"application" && this->name(root) == name)
            found.append(root);
    }
    return found;
}

QString AtspiClient::name(const AtspiNode &node) const
{
    return property(node, kAccessible, u"Name"_s).toString();
}

QString AtspiClient::description(const AtspiNode &node) const
{
    return property(node, kAccessible, u"Description"_s).toString();
}

QString AtspiClient::roleName(const AtspiNode &node) const
{
    return call(node, kAccessible, u"GetRoleName"_s).value_or(QVariant()).toString();
}

QStringList AtspiClient::interfaces(const AtspiNode &node) const
{
    return call(node, kAccessible, u"GetInterfaces"_s).value_or(QVariant()).toStringList();
}

QList<AtspiNode> AtspiClient::children(const AtspiNode &node) const
{
    const std::optional<QVariant> value = call(node, kAccessible, u"GetChildren"_s);
    // An empty list can mean a leaf or a failed call.
    return value ? nodesOf(*value) : QList<AtspiNode>();
}

// The property holds a single (service, path) structure rather than an array, so nodesOf() does
// not fit.
AtspiNode AtspiClient::parent(const AtspiNode &node) const
{
    const QVariant value = property(node, kAccessible, u"Parent"_s);
    const auto argument = value.value<QDBusArgument>();
    AtspiNode parent;
    QDBusObjectPath path;
    argument.beginStructure();
    argument >> parent.service >> path;
    argument.endStructure();
    parent.path = path.path();
    return parent;
}

bool AtspiClient::hasState(const AtspiNode &node, AtspiState state) const
{
    const std::optional<QVariant> value = call(node, kAccessible, u"GetState"_s);
    if (!value)
        return false;
    QList<uint> words;
    value->value<QDBusArgument>() >> words;
    const int bit = static_cast<int>(state);
    // The states are a bit set in 32-bit words, lowest first. `showing` is 25: word 0, mask 1u <<
    // 25. A state numbered 35 would be word 1, bit 3. A word the reply does not include counts as
    // not set.
    return words.size() > bit / 32 && (words.at(bit / 32) & (1u << (bit % 32)));
}

// Keeps the order of the reply, with no entry dropped, because doAction() uses a name's position
// as the action's index.
QStringList AtspiClient::actions(const AtspiNode &node) const
{
    QStringList names;
    const std::optional<QVariant> value = call(node, kAction, u"GetActions"_s);
    if (!value)
        return names;
    const auto argument = value->value<QDBusArgument>();
    argument.beginArray();
    while (!argument.atEnd()) {
        QString actionName, description, keys;
        argument.beginStructure();
        // Only the name is kept, but all three strings are read to match the structure's layout.
        argument >> actionName >> description >> keys;
        argument.endStructure();
        names.append(actionName);
    }
    argument.endArray();
    return names;
}

bool AtspiClient::doAction(const AtspiNode &node, QStringView action) const
{
    // Exact, case-sensitive match; of duplicates the first wins. With actions "Press" and
    // "SetFocus", asking for "SetFocus" gives 1.
    const qsizetype index = actions(node).indexOf(action);
    if (index < 0)
        return false;
    // The cast matters: DoAction takes a 32-bit integer, and a qsizetype would be sent as a 64-bit
    // one on common platforms.
    return call(node, kAction, u"DoAction"_s, {int(index)}).value_or(QVariant()).toBool();
}

bool AtspiClient::setTextContents(const AtspiNode &node, const QString &text) const
{
    return call(node, u"org.a11y.atspi.EditableText"_s, u"SetTextContents"_s, {text}).value_or(QVariant()).toBool();
}

QString AtspiClient::text(const AtspiNode &node) const
{
    // The range runs from offset 0 to -1, which stands for the end of the text.
    return call(node, u"org.a11y.atspi.Text"_s, u"GetText"_s, {0, -1}).value_or(QVariant()).toString();
}

// Visits a node before its children. `stop` is one flag shared by the whole recursion, so a match
// deep in one branch also ends the loops of all levels above. The node at depth 0 is visited even
// if it is not showing; below it, a hidden node takes its whole subtree out of the search.
void AtspiClient::walk(const AtspiNode &node, const std::function<bool(const AtspiNode &)> &visit, int depth,
                       bool &stop, bool showingOnly) const
{
    if (stop || depth > kMaxDepth)
        return;
    // What is not showing is not there for a screen reader.
    if (showingOnly && depth > 0 && !hasState(node, AtspiState::showing))
        return;
    if (visit(node)) {
        stop = true;
        return;
    }
    for (const AtspiNode &child : children(node))
        walk(child, visit, depth + 1, stop, showingOnly);
}

// Turns walk() into a search: the visitor copies the matching node out and returns true to stop.
// Without a match the result is a null node. `root` itself can match.
AtspiNode AtspiClient::first(const AtspiNode &root, const std::function<bool(const AtspiNode &)> &match,
                             bool showingOnly) const
{
    AtspiNode found;
    bool stop = false;
    walk(
        root,
        [&](const AtspiNode &node) {
            if (!match(node))
                return false;
            found = node;
            return true;
        },
        0, stop, showingOnly);
    return found;
}

AtspiNode AtspiClient::find(const AtspiNode &root, const std::function<bool(const AtspiNode &)> &match) const
{
    return first(root, match, true);
}

QList<AtspiNode> AtspiClient::findAll(const AtspiNode &root, const std::function<bool(const AtspiNode &)> &match) const
{
    QList<AtspiNode> found;
    bool stop = false;
    walk(
        root,
        [&](const AtspiNode &node) {
            if (match(node))
                found.append(node);
            // Never stops the walk, so matches are gathered in tree order, and those inside
            // another match are included.
            return false;
        },
        0, stop);
    return found;
}

AtspiNode AtspiClient::findInWholeTree(const AtspiNode &root, const std::function<bool(const AtspiNode &)> &match) const
{
    return first(root, match, false);
}

AtspiNode AtspiClient::findByRoleAndName(const AtspiNode &root, const QString &role, const QString &name) const
{
    // The name is compared first, so the role costs a further D-Bus call only for nodes whose name
    // fits.
    return find(root, [&](const AtspiNode &node) { return this->name(node) == name && roleName(node) == role; });
}

AtspiNode AtspiClient::findEditableText(const AtspiNode &root, const QString &name) const
{
    return find(root, [&](const AtspiNode &node) {
        // The interface check passes over other nodes that merely share the name.
        return this->name(node) == name && interfaces(node).contains(u"org.a11y.atspi.EditableText"_s);
    });
}

// `match` runs again on each poll, so it should search afresh rather than return a stored node.
// The result is null if the program ended or the time ran out before a match.
AtspiNode AtspiClient::waitFor(const std::function<AtspiNode()> &match, const QProcess &program) const
{
    AtspiNode found;
    waitUntil(
        [&] {
            found = match();
            return !found.isNull() || program.state() == QProcess::NotRunning;
        },
        kXvfbStartBound);
    return found;
}

AtspiNode AtspiClient::focused(const AtspiNode &root) const
{
    return find(root, [&](const AtspiNode &node) { return hasState(node, AtspiState::focused); });
}

// Prunes by the same depth and showing rules as walk(). A button one level down gives a line like
// `  [button] "Send" {Press}`, indented two spaces per level.
QString AtspiClient::dump(const AtspiNode &root, int depth) const
{
    if (depth > kMaxDepth)
        return {};
    if (depth > 0 && !hasState(root, AtspiState::showing))
        return {};
    QString out = QString(depth * 2, u' ') + u'[' + roleName(root) + u"] \""_s + name(root) + u'"';
    // A node without the Action interface fails this call and yields an empty list, so its line
    // has no braces.
    const QStringList names = actions(root);
    if (!names.isEmpty())
        out += u" {"_s + names.join(u',') + u'}';
    out += u'\n';
    for (const AtspiNode &child : children(root))
        out += dump(child, depth + 1);
    return out;
}

} // namespace nolk::test
