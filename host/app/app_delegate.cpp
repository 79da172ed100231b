/*
 * Decides how the process ends and what a second launch does to one already running. Quit events
 * caught by the application-wide filter become a question: requestQuit() starts decideQuit(),
 * which awaits applicationShouldTerminate() and calls exit() only on consent. For launches,
 * setUp() first tries to hand this one to a running main process over a local socket; if none
 * takes it, this process listens there and answers later launches through
 * applicationShouldHandleReopen(). The coroutines hold QPointers, since the delegate, a socket or
 * the child process may be deleted while they are suspended.
 */
#include "host/app/app_delegate.h"

#include "host/meeting/meeting_multi_process_controller.h"
#include "runtime/async/signal_latch.h"
#include "runtime/async/sleep.h"
#include "runtime/async/spawn.h"
#include "runtime/clock/clock.h"
#include "runtime/log/log.h"
#include "runtime/ui/window_manager.h"
#include "runtime/windows/local_socket_security.h"
#include "runtime/windows/multi_window_layer.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QEvent>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QPointer>
#include <QtCore/QProcess>
#include <QtGui/QGuiApplication>
#include <QtNetwork/QLocalServer>
#include <QtNetwork/QLocalSocket>

#include <qcoro/qcorosignal.h>

#include <chrono>
#include <memory>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

constexpr auto kAppDelegateTag = u"AppDelegate";
constexpr auto kMeetingDockTag = u"MeetingDock";
// A running main process answers a second launch at once; these only stop a hung one.
constexpr int kReopenConnectBoundMs = 3000;
// Bounds each wait on its own, not the whole exchange: the write may take up to 10 s, and so may
// each wait for more of the answer.
constexpr int kReopenAnswerBoundMs = 10000;
// Limits the request and the answer line alike; "reopen" with its newline takes 7 bytes.
constexpr qsizetype kReopenRequestMaxBytes = 64;

// Text that is not a JSON object parses to an empty object, and a missing key reads as an empty
// string, so both give false.
bool isRecordWindowArguments(const QString &arguments)
{
    const QJsonObject object = QJsonDocument::fromJson(arguments.toUtf8()).object();
    return object.value(u"businessId"_s).toString() == u"meeting_record"_s;
}

QCoro::Task<> answerReopen(QPointer<AppDelegate> delegate, QPointer<QLocalSocket> socket)
{
    if (!delegate)
        co_return;
    // The result is dropped because either outcome, record window or main window, counts as the
    // launch being taken. The answer goes out only after the reopening is done, so the launching
    // process waits that long.
    static_cast<void>(co_await delegate->applicationShouldHandleReopen());
    if (socket) {
        socket->write("ok\n");
        // Closes only after the pending "ok" is written, where abort() would discard it.
        socket->disconnectFromServer();
    }
}

QCoro::Task<> decideQuit(QPointer<AppDelegate> delegate)
{
    if (!delegate)
        co_return;
    QCoro::Task<bool> ask = delegate->applicationShouldTerminate();
    const std::optional<bool> terminate
        = co_await withTimeout(std::move(ask), std::chrono::milliseconds(AppDelegate::kQuitAnswerBoundMs));
    // An empty optional means the bound ran out, which counts as a refusal: after 30 s without an
    // answer the program stays up, and a later quit asks afresh.
    if (!terminate) {
        Log::warning(kAppDelegateTag, u"quit: no answer in time; the program keeps running"_s);
        co_return;
    }
    if (*terminate) {
        Log::info(kAppDelegateTag, u"quit: the application agreed"_s);
        // exit(): the quit asked already must not be asked again.
        QCoreApplication::exit(0);
    } else {
        Log::info(kAppDelegateTag, u"quit: refused by the application"_s);
    }
}

} // namespace

AppDelegate::AppDelegate(MultiWindowLayer *layer, QObject *parent)
    : QObject(parent)
    , m_layer(layer)
    , m_mainEngine(!layer || layer->isMainEngine())
{
}

HostEngineRole AppDelegate::engineRole() const
{
    // Depends on isMeetingProcess, which setUp() sets after construction, so the role is settled
    // only once setUp() has returned.
    if (!m_mainEngine)
        return HostEngineRole::secondaryWindow;
    return isMeetingProcess ? HostEngineRole::meetingProcess : HostEngineRole::mainWindow;
}

AppDelegate::~AppDelegate()
{
    if (m_reopenServer) {
        // Read before close(), which clears the server's name; the path is still needed to remove
        // the socket file.
        const QString path = m_reopenServer->fullServerName();
        m_reopenServer->close();
        QLocalServer::removeServer(path);
    }
}

AppDelegate *AppDelegate::setUp(MultiWindowLayer *layer)
{
    auto *delegate = new AppDelegate(layer, QCoreApplication::instance());
    // Secondary engines, and a delegate without a layer, stop here: they keep the default flags,
    // do not listen and do not filter quit events.
    if (!layer || !layer->isMainEngine())
        return delegate;
    delegate->isMeetingProcess = MeetingMultiProcessController::shared().shouldSkipNativeSplashForMeetingLaunch();
    delegate->keepRunningAfterLastWindowClosed = !delegate->isMeetingProcess;
    // The main process outlives its windows; a meeting process asks to end with its last.
    QGuiApplication::setQuitOnLastWindowClosed(!delegate->keepRunningAfterLastWindowClosed);
    if (!delegate->isMeetingProcess) {
        // Must come before listenForReopen(), which removes whatever socket lies at the path. In
        // the other order a launch would cut a running main process off from its own socket.
        if (reopenRunningMainProcess()) {
            delete delegate;
            return nullptr;
        }
        delegate->listenForReopen();
    }
    // quit() may be refused; exit() (SIGTERM) is not asked.
    QCoreApplication::instance()->installEventFilter(delegate);
    return delegate;
}

bool AppDelegate::eventFilter(QObject *watched, QEvent *event)
{
    // Ignoring the event and returning true stops the quit here. The process ends later, if at
    // all, when decideQuit() calls exit(), which sends no Quit event and so does not come back
    // through this filter.
    if (watched == QCoreApplication::instance() && event->type() == QEvent::Quit) {
        event->ignore();
        requestQuit();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

QCoro::Task<bool> AppDelegate::applicationShouldTerminate()
{
    if (isMeetingProcess) {
        // A meeting process ends by its window's close, never through a quit.
        WindowManager::instance().close();
        co_return false;
    }
    if (!keepRunningAfterLastWindowClosed)
        co_return true;
    MeetingMultiProcessController &controller = MeetingMultiProcessController::shared();
    if (!controller.channel) {
        Log::info(kAppDelegateTag, u"quit: no multi-process channel yet; refused"_s);
        co_return false;
    }
    const QPointer<AppDelegate> guard(this);
    const bool blocking = co_await controller.askAppBeforeMainQuit();
    if (!guard)
        co_return false;
    // The controller reports whether something blocks the quit, the opposite of what callers of
    // this method expect.
    co_return !blocking;
}

void AppDelegate::requestQuit()
{
    // Quits arriving while a question is open are dropped, so pressing Ctrl+Q twice asks once. The
    // flag is cleared after either answer or the timeout.
    if (m_quitPending)
        return;
    m_quitPending = true;
    const QPointer<AppDelegate> guard(this);
    // The pointer is passed as a parameter rather than captured: a coroutine copies its parameters
    // into its frame, while captures live in the lambda object, which is gone once this statement
    // ends.
    spawn(kAppDelegateTag, u"quit"_s, [](QPointer<AppDelegate> delegate) -> QCoro::Task<> {
        co_await decideQuit(delegate);
        if (delegate)
            delegate->m_quitPending = false;
    }(guard));
}

QCoro::Task<> AppDelegate::applicationWillTerminateWithSession()
{
    // Only a main process that outlives its windows goes on; a secondary engine or a meeting
    // process has no child to wait for here.
    if (!m_mainEngine || isMeetingProcess || !keepRunningAfterLastWindowClosed)
        co_return;
    MeetingMultiProcessController &controller = MeetingMultiProcessController::shared();
    const QPointer<QProcess> child = controller.meetingSubprocess;
    if (!controller.hasMeetingSubprocess())
        co_return;
    const QPointer<AppDelegate> guard(this);
    // Fired by the child's end and by its object going, so the wait never outlives it.
    auto ended = std::make_unique<SignalLatch>();
    // Connected before the question is sent, so an end that comes while the answer is awaited is
    // still recorded in the latch.
    connect(child, &QProcess::finished, ended.get(), &SignalLatch::fire);
    connect(child, &QObject::destroyed, ended.get(), &SignalLatch::fire);
    const std::chrono::milliseconds bound(kMeetingSaveBoundMs);
    const std::chrono::milliseconds startedAt = Clock::current().monotonic();
    Log::info(kAppDelegateTag,
              u"session ends: asking the meeting process "_s + QString::number(child->processId())
                  + u" to save; waiting at most "_s + QString::number(bound.count()) + u" ms"_s);
    // The application's quit question is the save request: it asks the
    // recording to stop and save. Its answer cannot keep an ending session.
    QCoro::Task<bool> ask = controller.askAppBeforeMainQuit();
    static_cast<void>(co_await withTimeout(std::move(ask), bound));
    if (!guard)
        co_return;
    // The question and the wait share one bound. If the answer took 4000 ms of the 10000, 6000
    // remain for the child to end; if it took all of them, the wait below is skipped.
    const std::chrono::milliseconds left = bound - (Clock::current().monotonic() - startedAt);
    // The latch is checked first because co_await waits for the next emission; a child that ended
    // during the question would otherwise hold this until the timer fires.
    if (!ended->isFired() && child && child->state() != QProcess::NotRunning && left.count() > 0) {
        // One latch for the child's end and the bound: nothing is left waiting once the bound is reached.
        Timer giveUp;
        giveUp.setSingleShot(true);
        connect(&giveUp, &Timer::timeout, ended.get(), &SignalLatch::fire);
        giveUp.start(left);
        co_await qCoro(ended.get(), &SignalLatch::fired);
        if (!guard)
            co_return;
    }
    if (!child || child->state() == QProcess::NotRunning)
        Log::info(kAppDelegateTag, u"session ends: the meeting process has ended"_s);
    else
        Log::warning(kAppDelegateTag,
                     u"session ends: the meeting process did not end in time; it ends with the program"_s);
}

// Tries the record windows in turn, and the first that is visible and takes focus ends the search.
// The guard is checked after each suspension, before m_layer is used again.
QCoro::Task<bool> AppDelegate::applicationShouldHandleReopen()
{
    const QPointer<AppDelegate> guard(this);
    if (m_layer) {
        const LayerResult<QList<WindowDefinition>> windows = co_await m_layer->windows();
        if (!guard)
            co_return true;
        if (windows) {
            for (const WindowDefinition &window : windows.value()) {
                if (window.windowId == MultiWindowLayer::kMainWindowId || !isRecordWindowArguments(window.arguments))
                    continue;
                QString probe = MultiWindowLayer::kProbeMethod.toString();
                QVariant ping = QVariantMap {{u"action"_s, u"ping"_s}};
                const MethodResult state
                    = co_await m_layer->invokeMethod(window.windowId, std::move(probe), std::move(ping));
                if (!guard)
                    co_return true;
                // A window that fails to answer the ping, or answers without a true "visible", is
                // passed over and the next one is tried.
                if (!state.isSuccess() || !state.value().toMap().value(u"visible"_s).toBool())
                    continue;
                QString id = window.windowId;
                const MethodResult focused = co_await m_layer->focusWindow(std::move(id));
                if (!guard)
                    co_return true;
                if (focused.isSuccess()) {
                    Log::info(kMeetingDockTag, u"reopened recording window number="_s + window.windowId);
                    co_return false;
                }
            }
        }
    }
    WindowManager &manager = WindowManager::instance();
    // Only a window that exists and is hidden is shown; the result is true either way, as no
    // record window came forward.
    if (manager.window() && !manager.isVisible()) {
        manager.show();
        manager.raise();
        manager.focus();
        Log::info(kAppDelegateTag, u"reopen: main window shown"_s);
    }
    co_return true;
}

QString AppDelegate::reopenSocketPath() const
{
    return m_reopenServer ? m_reopenServer->fullServerName() : QString();
}

bool AppDelegate::listenForReopen()
{
    // A repeated call keeps the running server and its socket.
    if (m_reopenServer)
        return true;
    const QString folder = LocalSocketSecurity::privateSocketFolder();
    if (folder.isEmpty())
        return false;
    const QString path = folder + u'/' + kReopenSocketName;
    // Reached only when no running main process answered there: what is left is stale.
    QLocalServer::removeServer(path);
    auto *server = new QLocalServer(this);
    // Set before listen(), because the access rights are applied when the socket is created.
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(path)) {
        Log::error(kAppDelegateTag, u"cannot hear second launches on "_s + path + u": "_s + server->errorString());
        delete server;
        return false;
    }
    m_reopenServer = server;
    connect(server, &QLocalServer::newConnection, this, &AppDelegate::acceptReopenConnections);
    Log::info(kAppDelegateTag, u"hearing second launches on "_s + path);
    return true;
}

void AppDelegate::acceptReopenConnections()
{
    // One newConnection signal may stand for several waiting clients, so the queue is emptied each
    // time.
    while (QLocalSocket *socket = m_reopenServer->nextPendingConnection()) {
        socket->setParent(this);
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        // Checked before the readyRead handler is connected, so nothing another user sends is read
        // as a request.
        if (!LocalSocketSecurity::peerIsSameUser(socket->socketDescriptor())) {
            Log::warning(kAppDelegateTag, u"second launch from another user refused"_s);
            socket->abort();
            continue;
        }
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            // A request may arrive in pieces: after "reo" the handler returns and waits, and "pen"
            // with a newline completes it. Without a newline, more than 64 waiting bytes end the
            // connection.
            if (!socket->canReadLine()) {
                if (socket->bytesAvailable() > kReopenRequestMaxBytes)
                    socket->abort();
                return;
            }
            const QByteArray line = socket->readLine(kReopenRequestMaxBytes).trimmed();
            if (line != kReopenRequest.toLatin1()) {
                socket->abort();
                return;
            }
            Log::info(kAppDelegateTag, u"second launch: reopening"_s);
            spawn(kAppDelegateTag, u"reopen"_s,
                  answerReopen(QPointer<AppDelegate>(this), QPointer<QLocalSocket>(socket)));
        });
    }
}

// False means "carry on as the main process", whatever the cause: no private folder, nobody
// listening, another user's socket, or no answer in time. setUp() then starts its own server.
bool AppDelegate::reopenRunningMainProcess()
{
    const QString folder = LocalSocketSecurity::privateSocketFolder();
    if (folder.isEmpty())
        return false;
    // Before the event loop runs and before any window exists: a short blocking exchange.
    QLocalSocket socket;
    socket.connectToServer(folder + u'/' + kReopenSocketName);
    if (!socket.waitForConnected(kReopenConnectBoundMs))
        return false;
    if (!LocalSocketSecurity::peerIsSameUser(socket.socketDescriptor())) {
        Log::warning(kAppDelegateTag, u"the socket of the running process belongs to another user"_s);
        return false;
    }
    socket.write(kReopenRequest.toLatin1() + '\n');
    if (!socket.waitForBytesWritten(kReopenAnswerBoundMs))
        return false;
    // The answer may also come in pieces; a wait that times out or sees the connection close ends
    // the attempt.
    while (!socket.canReadLine()) {
        if (!socket.waitForReadyRead(kReopenAnswerBoundMs))
            return false;
    }
    const bool taken = socket.readLine(kReopenRequestMaxBytes).trimmed() == "ok";
    if (taken)
        Log::info(kAppDelegateTag, u"the running main process took this launch"_s);
    return taken;
}

} // namespace nolk
