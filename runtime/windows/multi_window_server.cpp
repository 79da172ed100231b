/*
 * Runs the main process's side of the window layer: it starts window processes, admits their
 * connections and routes calls between engines. listen() has to succeed before createWindow() can
 * start a process; that process then connects back, and greet() ties the connection to its
 * WindowEntry and fires the entry's latch. Calls made in this process and requests from windows,
 * which arrive through answerPeer(), meet in the route methods. These answer for the main window
 * directly and send the rest through forward(). Entries are shared, so a waiting coroutine can
 * outlive the removal of its window by processEnded() or endSession().
 */
#include "runtime/windows/multi_window_server.h"

#include "runtime/async/guard.h"
#include "runtime/async/signal_latch.h"
#include "runtime/clock/timer.h"
#include "runtime/log/log.h"
#include "runtime/windows/local_socket_security.h"
#include "runtime/windows/multi_window_connection.h"
#include "runtime/windows/multi_window_log_tag.h"
#include "runtime/windows/window_process_launcher.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QPointer>
#include <QtCore/QProcess>
#include <QtCore/QVariantList>
#include <QtCore/QVariantMap>
#include <QtNetwork/QLocalServer>
#include <QtNetwork/QLocalSocket>

#include <qcoro/qcorosignal.h>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

// How long a window process gets to end on its own when the session ends.
constexpr int kEndGraceMs = 2000;

MethodResult unknownWindow(const QString &windowId)
{
    return MethodResult::error(window_errors::kUnknownWindow.toString(), u"no window "_s + windowId);
}

// Unlike unknownWindow(), the entry was found, but the window has ended or has no open connection
// to carry the call.
MethodResult windowUnavailable(const QString &windowId)
{
    return MethodResult::error(window_errors::kWindowUnavailable.toString(),
                               u"window "_s + windowId + u" is not connected"_s);
}

} // namespace

// Held by m_windows, by signal handlers and by coroutines waiting in forward(). The process and
// connection are QPointers because both are deleted on their own schedule while an entry may live
// on.
struct MultiWindowServer::WindowEntry {
    QString windowId;
    QString arguments;
    QPointer<QProcess> process;
    QPointer<MultiWindowConnection> connection;
    // Fires when the window joins, or ends before it could.
    SignalLatch joined;
    // Set before the connection is closed and the latch fires, so whatever those two set off can
    // tell an ended window from a joined one.
    bool ended = false;
};

// New windows run this same executable; the bootstrap handed to the launcher is what makes them
// window processes.
MultiWindowServer::MultiWindowServer(QObject *parent)
    : MultiWindowLayer(parent)
    , m_program(QCoreApplication::applicationFilePath())
{
    // The session ends with the application's quit, while everything is still in place.
    if (QCoreApplication *application = QCoreApplication::instance())
        connect(application, &QCoreApplication::aboutToQuit, this, &MultiWindowServer::endSession);
}

MultiWindowServer::~MultiWindowServer()
{
    // After an earlier run on aboutToQuit this finds no entries and no server, and does nothing.
    endSession();
}

void MultiWindowServer::endSession()
{
    // Taken out of the member first, so code set off by close() or fire() below finds no windows
    // left to route to.
    const auto windows = std::exchange(m_windows, {});
    QList<QProcess *> running;
    for (const auto &entry : windows) {
        entry->ended = true;
        if (entry->connection)
            entry->connection->close();
        // Wakes calls in forward() that still wait for the window to join; they see `ended` and
        // answer that it is unavailable.
        entry->joined.fire();
        QProcess *process = entry->process;
        if (!process)
            continue;
        // Keeps processEnded() from running for this process, which would announce a changed
        // window list while the session is being taken down.
        process->disconnect(this);
        if (process->state() != QProcess::NotRunning) {
            process->terminate();
            running.append(process);
        }
    }
    // All were asked at once, so the grace runs once for all of them.
    for (QProcess *process : std::as_const(running)) {
        if (!process->waitForFinished(kEndGraceMs)) {
            process->kill();
            // kill() does not wait for the process, so this gives QProcess time to notice the exit
            // before it is destroyed.
            process->waitForFinished(kEndGraceMs);
        }
    }
    if (m_server) {
        // Read before close(), after which the server no longer reports its name.
        const QString name = m_server->fullServerName();
        m_server->close();
        delete std::exchange(m_server, nullptr);
        QLocalServer::removeServer(name);
        Log::info(kMultiWindowLogTag, u"stopped serving windows"_s);
    }
}

// Returns true at once when already serving, keeping the current token. The members are set after
// listening has succeeded, so a failed attempt leaves m_server null and can be repeated.
bool MultiWindowServer::listen()
{
    if (isListening())
        return true;
    const QString folder = LocalSocketSecurity::privateSocketFolder();
    if (folder.isEmpty())
        return false;
    // Process 4321 gets <folder>/windows-4321.socket, so two main processes of one user do not
    // share a path.
    const QString path = folder + u"/windows-"_s + QString::number(QCoreApplication::applicationPid()) + u".socket"_s;
    // A socket file left by an earlier process with the same id.
    QLocalServer::removeServer(path);
    auto *server = new QLocalServer(this);
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(path)) {
        Log::error(kMultiWindowLogTag, u"cannot listen on "_s + path + u": "_s + server->errorString());
        delete server;
        return false;
    }
    m_server = server;
    // One token serves the whole session and goes to each window in its bootstrap. It exists
    // before newConnection is connected, so no greeting is compared with an unset one.
    m_token = LocalSocketSecurity::newSessionToken();
    connect(m_server, &QLocalServer::newConnection, this, &MultiWindowServer::acceptConnections);
    Log::info(kMultiWindowLogTag, u"serving windows on "_s + path);
    return true;
}

bool MultiWindowServer::isListening() const
{
    return m_server && m_server->isListening();
}

QString MultiWindowServer::serverName() const
{
    return m_server ? m_server->fullServerName() : QString();
}

void MultiWindowServer::acceptConnections()
{
    // One newConnection signal can stand for several waiting sockets, so the queue is emptied
    // until it returns null.
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        if (!LocalSocketSecurity::peerIsSameUser(socket->socketDescriptor())) {
            Log::warning(kMultiWindowLogTag, u"refused a window connection from another user"_s);
            socket->abort();
            // No MultiWindowConnection has taken this socket over, so it is released here.
            socket->deleteLater();
            continue;
        }
        auto *connection = new MultiWindowConnection(socket, this);
        // The connection itself is the receiver, so this link survives the disconnect(this) in
        // greet(). Deletion is deferred because closed() is emitted from the connection's own
        // code.
        connect(connection, &MultiWindowConnection::closed, connection, &QObject::deleteLater);
        connect(connection, &MultiWindowConnection::frameReceived, this,
                [this, connection](const QVariantMap &frame) { greet(connection, frame); });
        // A child of the connection, so it goes away with it and its handler cannot run on a
        // deleted pointer. greet() finds it by object name and removes it once the window is
        // admitted.
        auto *deadline = new Timer(connection);
        deadline->setObjectName(u"greeting-deadline"_s);
        deadline->setSingleShot(true);
        connect(deadline, &Timer::timeout, this, [this, connection] { refuse(connection, u"no token in time"_s); });
        deadline->start(kGreetingTimeout);
    }
}

// Turns away a peer that has not shown the token: it is told nothing, and the reason goes to the
// log. Closing also leads to the connection's deletion through closed().
void MultiWindowServer::refuse(MultiWindowConnection *connection, const QString &reason)
{
    Log::warning(kMultiWindowLogTag, u"refused a window connection: "_s + reason);
    connection->close();
}

bool MultiWindowServer::peerIsWindowProcess(MultiWindowConnection *connection, const WindowEntry &entry)
{
    if (!entry.process)
        return false;
    const qint64 started = entry.process->processId();
    const qint64 peer = LocalSocketSecurity::peerProcessId(connection->socketDescriptor());
    // QProcess reports 0 when nothing is running, so the first test stops a 0 on both sides from
    // counting as a match. With 4100 started, peer 4100 passes and 4101 does not.
    return started > 0 && peer == started;
}

// Receives whatever frame the peer sends before startExchange(), even one shaped like a request.
// The checks run from kind to token to window, and the window-specific reasons are sent back after
// the token has matched.
void MultiWindowServer::greet(MultiWindowConnection *connection, const QVariantMap &frame)
{
    if (frame.value(u"kind"_s).toString() != u"hello"_s)
        return refuse(connection, u"first frame is not a greeting"_s);
    const QVariant token = frame.value(u"token"_s);
    // The type is tested first because toByteArray() would also convert a string.
    if (token.typeId() != QMetaType::QByteArray || !LocalSocketSecurity::tokensEqual(m_token, token.toByteArray()))
        return refuse(connection, u"wrong token"_s);
    const QString windowId = frame.value(u"windowId"_s).toString();
    const std::shared_ptr<WindowEntry> entry = find(windowId);
    // Each window joins once, and only a window this session started: a second
    // join for a window would take over its calls and channels.
    QString refusal;
    // The order matters: the later branches dereference `entry`. The join test looks at the latch
    // as well as the connection, because the pointer turns null once a dropped connection is
    // deleted while the latch stays fired. Such a window cannot join a second time.
    if (!entry || entry->ended)
        refusal = u"no window "_s + windowId + u" waits to join"_s;
    else if (entry->connection || entry->joined.isFired())
        refusal = u"window "_s + windowId + u" has already joined"_s;
    else if (!peerIsWindowProcess(connection, *entry))
        // The token alone is not enough: it must be the process started for that window.
        refusal = u"window "_s + windowId + u" belongs to another process"_s;
    if (!refusal.isEmpty()) {
        // It showed the token, so it may learn why.
        Log::warning(kMultiWindowLogTag, u"refused a window connection: "_s + refusal);
        connection->closeWith({{u"kind"_s, u"refused"_s}, {u"message"_s, refusal}});
        return;
    }

    // Removes the links from the connection to this server, so later frames no longer come to
    // greet(). The deadline's link starts at the timer and is not covered, hence the deletion on
    // the next line.
    connection->disconnect(this);
    qDeleteAll(connection->findChildren<Timer *>(u"greeting-deadline"_s));
    connection->setFrameLimit(MultiWindowConnection::kFrameLimit);
    // `windowId` is bound here, so the sender of later requests is the window admitted now,
    // whatever their bodies say. The handler is in place before startExchange() lets requests
    // through.
    connection->setRequestHandler([this, windowId](QString op, QVariantMap body) {
        return answerPeer(windowId, std::move(op), std::move(body));
    });
    // Connected after disconnect(this), which would have removed it.
    connect(connection, &MultiWindowConnection::closed, this, [this, entry] { windowDisconnected(entry); });
    connection->startExchange();
    entry->connection = connection;
    connection->sendFrame({
        {u"kind"_s, u"welcome"_s},
        {u"windowId"_s, windowId},
        {u"arguments"_s, entry->arguments},
        {u"windows"_s, encodeWindows(windowList())},
    });
    Log::info(kMultiWindowLogTag, u"window "_s + windowId + u" joined"_s);
    // Fired after the welcome frame is sent, so calls held in forward() follow it on the
    // connection.
    entry->joined.fire();
}

// Logs and leaves the entry listed: a window is removed when its process ends. Until then calls to
// it answer that it is not connected.
void MultiWindowServer::windowDisconnected(const std::shared_ptr<WindowEntry> &entry)
{
    if (!entry->ended)
        Log::warning(kMultiWindowLogTag, u"window "_s + entry->windowId + u" dropped its connection"_s);
}

// Retires a window once its process has finished. `entry` refers to the copy held by the signal
// handler, so removing it from m_windows does not destroy it midway.
void MultiWindowServer::processEnded(const std::shared_ptr<WindowEntry> &entry)
{
    if (entry->ended)
        return;
    entry->ended = true;
    if (entry->process) {
        Log::info(kMultiWindowLogTag,
                  u"window "_s + entry->windowId + u" ended with exit code "_s
                      + QString::number(entry->process->exitCode()));
        entry->process->deleteLater();
    }
    // `ended` is already true, so windowDisconnected() does not log this as a dropped connection.
    if (entry->connection)
        entry->connection->close();
    entry->joined.fire();
    m_windows.removeAll(entry);
    // Frees the window's channel names so that another engine can claim them. erase() already
    // returns the next position, so the iterator moves on by hand just for entries that are kept.
    for (auto it = m_channelOwners.begin(); it != m_channelOwners.end();) {
        if (it.value() == entry->windowId)
            it = m_channelOwners.erase(it);
        else
            ++it;
    }
    announceWindows();
}

// Null for an unknown id. The main window has no entry, which is why the route methods test for
// its id before they forward.
std::shared_ptr<MultiWindowServer::WindowEntry> MultiWindowServer::find(const QString &windowId) const
{
    for (const auto &entry : m_windows) {
        if (entry->windowId == windowId)
            return entry;
    }
    return nullptr;
}

// The main window is put in by hand: with windows "1" and "2" created, the list reads "0", "1",
// "2".
QList<WindowDefinition> MultiWindowServer::windowList() const
{
    QList<WindowDefinition> list {{kMainWindowId.toString(), QString()}};
    for (const auto &entry : m_windows)
        list.append({entry->windowId, entry->arguments});
    return list;
}

void MultiWindowServer::announceWindows()
{
    const QList<WindowDefinition> list = windowList();
    // Skips the broadcast when the list equals the one last announced.
    if (list == m_announced)
        return;
    m_announced = list;
    const QVariantMap body {{u"windows"_s, encodeWindows(list)}};
    for (const auto &entry : m_windows) {
        // A window that is still starting has no connection; it gets the list in its welcome frame
        // instead.
        if (entry->connection && entry->connection->isOpen())
            entry->connection->sendEvent(u"windowsChanged"_s, body);
    }
    Q_EMIT windowsChanged(list);
}

QCoro::Task<LayerResult<WindowDefinition>> MultiWindowServer::currentWindow()
{
    co_return LayerResult<WindowDefinition>::success({kMainWindowId.toString(), QString()});
}

// Starts the process and waits until it runs or fails, not until the window has joined. Calls sent
// to the new id in the meantime wait in forward().
QCoro::Task<LayerResult<QString>> MultiWindowServer::createWindow(QString arguments, WindowVisibility visibility)
{
    using Result = LayerResult<QString>;
    if (!isListening())
        co_return Result::failure({window_errors::kCreateFailed.toString(), u"the window socket is not open"_s, {}});
    auto entry = std::make_shared<WindowEntry>();
    // The number is used up even when the start fails: if "3" cannot start, the next window is
    // "4".
    entry->windowId = QString::number(m_nextWindowNumber++);
    entry->arguments = arguments;
    const WindowBootstrap bootstrap {
        .serverName = serverName(),
        .token = m_token,
        .windowId = entry->windowId,
        .visibility = visibility,
    };
    QProcess *process = WindowProcessLauncher::start(m_program, bootstrap, this);
    if (!process)
        co_return Result::failure({window_errors::kCreateFailed.toString(), u"cannot hand over to a new window"_s, {}});
    entry->process = process;

    // The server can be destroyed during the wait below, and the code after it uses members again.
    const Guard guard(this);
    // Waits just while the outcome is open. A process that is already running or has already
    // failed may send neither signal again, and the wait would not end.
    if (process->state() == QProcess::Starting) {
        SignalLatch settled;
        connect(process, &QProcess::started, &settled, &SignalLatch::fire);
        connect(process, &QProcess::errorOccurred, &settled, &SignalLatch::fire);
        co_await qCoro(&settled, &SignalLatch::fired);
    }
    if (!guard)
        co_return Result::failure({window_errors::kCreateFailed.toString(), u"the layer closed"_s, {}});
    // The process object may have been deleted during the wait, so it is read through the entry's
    // QPointer, not through `process`.
    if (!entry->process || entry->process->state() != QProcess::Running) {
        const QString reason = entry->process ? entry->process->errorString() : u"process gone"_s;
        Log::error(kMultiWindowLogTag, u"cannot start window "_s + entry->windowId + u": "_s + reason);
        if (entry->process)
            entry->process->deleteLater();
        co_return Result::failure({window_errors::kCreateFailed.toString(), reason, {}});
    }
    connect(process, &QProcess::finished, this, [this, entry] { processEnded(entry); });
    // Listed once the process runs, so a failed start does not show up in window lists or
    // announcements.
    m_windows.append(entry);
    Log::info(kMultiWindowLogTag, u"created window "_s + entry->windowId);
    announceWindows();
    co_return Result::success(entry->windowId);
}

QCoro::Task<LayerResult<QList<WindowDefinition>>> MultiWindowServer::windows()
{
    co_return LayerResult<QList<WindowDefinition>>::success(windowList());
}

QCoro::Task<MethodResult> MultiWindowServer::controlWindow(QString windowId, WindowAction action)
{
    return routeControl(std::move(windowId), action);
}

QCoro::Task<MethodResult> MultiWindowServer::invokeMethod(QString windowId, QString method, QVariant arguments)
{
    return routeInvoke(kMainWindowId.toString(), std::move(windowId), std::move(method), std::move(arguments));
}

QCoro::Task<MethodResult> MultiWindowServer::registerChannel(QString name, Handler handler)
{
    // The claim comes first: a name held by another window leaves this engine's handlers
    // untouched, while a name already held here gets the new handler.
    const MethodResult claimed = claimChannel(kMainWindowId.toString(), name);
    if (claimed.isSuccess())
        setChannelHandler(name, std::move(handler));
    co_return claimed;
}

QCoro::Task<MethodResult> MultiWindowServer::unregisterChannel(QString name)
{
    const MethodResult released = releaseChannel(kMainWindowId.toString(), name);
    if (released.isSuccess())
        removeChannelHandler(name);
    co_return released;
}

QCoro::Task<MethodResult> MultiWindowServer::invokeChannel(QString name, QString method, QVariant arguments)
{
    return routeChannel(kMainWindowId.toString(), std::move(name), std::move(method), std::move(arguments));
}

// Records which window id receives a channel. If "1" holds a name, a new claim by "1" succeeds and
// a claim by "2" is refused.
MethodResult MultiWindowServer::claimChannel(const QString &owner, const QString &name)
{
    if (name.isEmpty())
        return window_errors::badRequest(u"a channel needs a name"_s);
    const auto it = m_channelOwners.constFind(name);
    if (it != m_channelOwners.cend() && it.value() != owner) {
        Log::warning(kMultiWindowLogTag, u"channel "_s + name + u" is taken by window "_s + it.value());
        return MethodResult::error(window_errors::kChannelTaken.toString(),
                                   u"channel "_s + name + u" is taken by another window"_s);
    }
    m_channelOwners.insert(name, owner);
    return MethodResult::success();
}

// Releasing a name that is free or held by another window changes nothing and still succeeds, so
// repeating a release does no harm.
MethodResult MultiWindowServer::releaseChannel(const QString &owner, const QString &name)
{
    if (m_channelOwners.value(name) == owner)
        m_channelOwners.remove(name);
    return MethodResult::success();
}

QCoro::Task<MethodResult> MultiWindowServer::forward(QString target, QString op, QVariantMap body)
{
    // The shared pointer keeps the entry and its latch alive during the wait, even if the window
    // is removed from m_windows.
    const std::shared_ptr<WindowEntry> entry = find(target);
    if (!entry)
        co_return unknownWindow(target);
    // A window still starting gets the call once it has joined.
    if (!entry->joined.isFired())
        co_await qCoro(&entry->joined, &SignalLatch::fired);
    // The latch also fires when a window ends before joining, and the connection may have closed
    // since, so the state is checked after the wait.
    if (entry->ended || !entry->connection || !entry->connection->isOpen())
        co_return windowUnavailable(target);
    co_return co_await entry->connection->request(std::move(op), std::move(body));
}

QCoro::Task<MethodResult> MultiWindowServer::routeControl(QString target, WindowAction action)
{
    // The main window lives in this process, so the action is applied directly without a frame.
    if (target == kMainWindowId)
        co_return controlOwnWindow(action);
    QVariantMap body {{u"action"_s, actionName(action)}};
    co_return co_await forward(std::move(target), u"control"_s, std::move(body));
}

// `from` travels in the frame to another window; a call answered here passes on just the method
// and its arguments.
QCoro::Task<MethodResult> MultiWindowServer::routeInvoke(QString from, QString target, QString method,
                                                         QVariant arguments)
{
    if (target == kMainWindowId) {
        MethodCall call {std::move(method), std::move(arguments)};
        co_return co_await answerWindowMethod(std::move(call));
    }
    QVariantMap body {{u"method"_s, method}, {u"arguments"_s, arguments}, {u"from"_s, from}};
    co_return co_await forward(std::move(target), u"invoke"_s, std::move(body));
}

QCoro::Task<MethodResult> MultiWindowServer::routeChannel(QString from, QString name, QString method,
                                                          QVariant arguments)
{
    // An unclaimed name gives an empty owner. So does the name of a window whose process ended,
    // because processEnded() removed its claims.
    const QString owner = m_channelOwners.value(name);
    if (owner.isEmpty())
        co_return MethodResult::error(window_errors::kNoChannelReceiver.toString(),
                                      u"no receiver for channel "_s + name);
    if (owner == kMainWindowId) {
        MethodCall call {std::move(method), std::move(arguments)};
        co_return co_await answerChannel(std::move(name), std::move(call));
    }
    QVariantMap body {{u"name"_s, name}, {u"method"_s, method}, {u"arguments"_s, arguments}, {u"from"_s, from}};
    co_return co_await forward(owner, u"channel"_s, std::move(body));
}

// Answers one request of a joined window. Fields that an operation needs but the body lacks arrive
// as empty strings or an invalid variant. Windows reach each other through here: when "1" invokes
// a method of "2", the request comes in on one connection and leaves on the other.
QCoro::Task<MethodResult> MultiWindowServer::answerPeer(QString from, QString op, QVariantMap body)
{
    // Operands of a co_await are built apart: GCC 12 destroys temporaries in them twice.
    QString target = body.value(u"windowId"_s).toString();
    QString name = body.value(u"name"_s).toString();
    QString method = body.value(u"method"_s).toString();
    QVariant arguments = body.value(u"arguments"_s);
    if (op == u"windows"_s)
        co_return MethodResult::success(encodeWindows(windowList()));
    if (op == u"create"_s) {
        // A missing "shown" reads as false, so the window starts hidden.
        const WindowVisibility visibility
            = body.value(u"shown"_s).toBool() ? WindowVisibility::Shown : WindowVisibility::Hidden;
        QString windowArguments = arguments.toString();
        const LayerResult<QString> created = co_await createWindow(std::move(windowArguments), visibility);
        if (!created) {
            const MethodError error = created.error();
            co_return MethodResult::error(error.code, error.message, error.details);
        }
        co_return MethodResult::success(created.value());
    }
    if (op == u"control"_s) {
        // Turned back into the enum here, so an unknown name is refused before any window is
        // looked up.
        const std::optional<WindowAction> action = actionFromName(body.value(u"action"_s).toString());
        if (!action)
            co_return window_errors::badRequest(u"unknown window action"_s);
        co_return co_await routeControl(std::move(target), *action);
    }
    if (op == u"invoke"_s)
        co_return co_await routeInvoke(std::move(from), std::move(target), std::move(method), std::move(arguments));
    // Records ownership and nothing more: the handler stays in the window's own process, and
    // routeChannel() forwards calls to it there.
    if (op == u"registerChannel"_s)
        co_return claimChannel(from, name);
    if (op == u"unregisterChannel"_s)
        co_return releaseChannel(from, name);
    if (op == u"invokeChannel"_s)
        co_return co_await routeChannel(std::move(from), std::move(name), std::move(method), std::move(arguments));
    // An unknown operation still gets a reply, so the peer's request does not stay pending.
    co_return window_errors::badRequest(u"unknown request "_s + op);
}

} // namespace nolk
