/*
 * Joins a window process to the main process over one local socket, sends window and channel calls
 * there and answers the requests that come back. connectToServer() opens the socket and says hello
 * with the session token; the welcome frame sets m_joined, starts the request exchange and fires
 * m_settled. lose() fires the same latch, so waiting calls wake whether the join works or fails.
 * call() is the common path outwards: it waits in awaitJoin() and then sends a request. Actions
 * and method calls aimed at this window's own id are handled here without the socket.
 */
#include "runtime/windows/multi_window_client.h"

#include "runtime/async/guard.h"
#include "runtime/async/signal_latch.h"
#include "runtime/log/log.h"
#include "runtime/windows/multi_window_connection.h"
#include "runtime/windows/multi_window_log_tag.h"

#include <QtCore/QVariantMap>
#include <QtNetwork/QLocalSocket>

#include <qcoro/qcorosignal.h>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

MethodResult lostResult()
{
    return MethodResult::error(window_errors::kConnectionLost.toString(), u"the main window's process is gone"_s);
}

MethodError lostError()
{
    return {window_errors::kConnectionLost.toString(), u"the main window's process is gone"_s, {}};
}

// Meant for results that are not a success. One that is not an error either still has to become an
// error for the caller, so it is reported as a bad request.
MethodError errorOf(const MethodResult &result)
{
    if (result.isError())
        return result.error();
    return {window_errors::kBadRequest.toString(), u"the layer did not answer"_s, {}};
}

} // namespace

MultiWindowClient::MultiWindowClient(WindowBootstrap bootstrap, QObject *parent)
    : MultiWindowLayer(parent)
    , m_bootstrap(std::move(bootstrap))
    , m_settled(std::make_shared<SignalLatch>())
{
}

MultiWindowClient::~MultiWindowClient()
{
    // Set before the latch fires, so that a waiter resumed by it reads the join as failed.
    m_lost = true;
    m_settled->fire();
}

void MultiWindowClient::connectToServer()
{
    // The connection is not cleared after a loss, so a later call does not reconnect.
    if (m_connection)
        return;
    auto *socket = new QLocalSocket;
    m_connection = new MultiWindowConnection(socket, this);
    // The main process is the one that started us; its frames may be large.
    m_connection->setFrameLimit(MultiWindowConnection::kFrameLimit);
    m_connection->setRequestHandler(
        [this](QString op, QVariantMap body) { return answerServer(std::move(op), std::move(body)); });
    connect(m_connection, &MultiWindowConnection::frameReceived, this, &MultiWindowClient::receiveFrame);
    connect(m_connection, &MultiWindowConnection::closed, this, &MultiWindowClient::lose);
    // Connected before connectToServer() is called, because a local socket can connect within that
    // call and the hello would then never be sent.
    connect(socket, &QLocalSocket::connected, this, [this] {
        m_connection->sendFrame({
            {u"kind"_s, u"hello"_s},
            {u"token"_s, m_bootstrap.token},
            {u"windowId"_s, m_bootstrap.windowId},
        });
    });
    socket->connectToServer(m_bootstrap.serverName);
}

void MultiWindowClient::receiveFrame(const QVariantMap &frame)
{
    const QString kind = frame.value(u"kind"_s).toString();
    if (kind == u"welcome"_s && !m_joined) {
        m_arguments = frame.value(u"arguments"_s).toString();
        m_joined = true;
        // Must come before the latch fires: a waiter may send its request at once, and the reply
        // is matched to it only while the exchange is on.
        m_connection->startExchange();
        Log::info(kMultiWindowLogTag, u"window "_s + m_bootstrap.windowId + u" joined the layer"_s);
        m_settled->fire();
        return;
    }
    // Only logged here; waiting calls are released by lose() when the connection ends.
    if (kind == u"refused"_s && !m_joined) {
        Log::warning(kMultiWindowLogTag,
                     u"the main window's process refused the join: "_s + frame.value(u"message"_s).toString());
        return;
    }
    if (kind == u"event"_s && frame.value(u"op"_s).toString() == u"windowsChanged"_s) {
        Q_EMIT windowsChanged(decodeWindows(frame.value(u"body"_s).toMap().value(u"windows"_s)));
        return;
    }
}

void MultiWindowClient::lose()
{
    if (m_lost)
        return;
    // Marks the loss before the waiters wake. m_joined keeps its value and tells a lost connection
    // from a join that never happened.
    m_lost = true;
    Log::warning(kMultiWindowLogTag,
                 m_joined ? u"lost the main window's process"_s : u"could not join the main window's process"_s);
    m_settled->fire();
    Q_EMIT connectionLost();
}

QCoro::Task<bool> MultiWindowClient::awaitJoin()
{
    const std::shared_ptr<SignalLatch> settled = m_settled;
    const Guard guard(this);
    // A latch that has already fired does not signal this waiter again, so waiting on it would
    // never end.
    if (!settled->isFired())
        co_await qCoro(settled.get(), &SignalLatch::fired);
    // The guard comes first, so that the members are not read once this object is gone.
    co_return guard &&m_joined && !m_lost;
}

QCoro::Task<MethodResult> MultiWindowClient::call(QString op, QVariantMap body)
{
    const Guard guard(this);
    if (!co_await awaitJoin() || !guard)
        co_return lostResult();
    co_return co_await m_connection->request(std::move(op), std::move(body));
}

QCoro::Task<MethodResult> MultiWindowClient::answerServer(QString op, QVariantMap body)
{
    // Operands of a co_await are built apart: GCC 12 destroys temporaries in them twice.
    MethodCall call {body.value(u"method"_s).toString(), body.value(u"arguments"_s)};
    // Calls for the window itself are held until the base layer releases them; channel calls go
    // straight on. The guard is needed because the engine may go during that wait.
    if (op == u"invoke"_s || op == u"control"_s) {
        const Guard guard(this);
        co_await awaitWindowCallsReleased();
        if (!guard)
            co_return MethodResult::error(window_errors::kWindowUnavailable.toString(), u"engine gone"_s);
    }
    if (op == u"invoke"_s)
        co_return co_await answerWindowMethod(std::move(call));
    if (op == u"channel"_s) {
        QString name = body.value(u"name"_s).toString();
        co_return co_await answerChannel(std::move(name), std::move(call));
    }
    if (op == u"control"_s) {
        const std::optional<WindowAction> action = actionFromName(body.value(u"action"_s).toString());
        // An unknown action name falls through to the bad request below.
        if (action)
            co_return controlOwnWindow(*action);
    }
    co_return MethodResult::error(window_errors::kBadRequest.toString(), u"unknown request "_s + op);
}

// Answered without a request, yet it needs the join, because the arguments arrive with the welcome
// frame.
QCoro::Task<LayerResult<WindowDefinition>> MultiWindowClient::currentWindow()
{
    using Result = LayerResult<WindowDefinition>;
    const Guard guard(this);
    if (!co_await awaitJoin() || !guard)
        co_return Result::failure(lostError());
    co_return Result::success({m_bootstrap.windowId, m_arguments});
}

QCoro::Task<LayerResult<QString>> MultiWindowClient::createWindow(QString arguments, WindowVisibility visibility)
{
    QVariantMap body {{u"arguments"_s, arguments}, {u"shown"_s, visibility == WindowVisibility::Shown}};
    const MethodResult result = co_await call(u"create"_s, std::move(body));
    if (!result.isSuccess())
        co_return LayerResult<QString>::failure(errorOf(result));
    co_return LayerResult<QString>::success(result.value().toString());
}

QCoro::Task<LayerResult<QList<WindowDefinition>>> MultiWindowClient::windows()
{
    const MethodResult result = co_await call(u"windows"_s, QVariantMap());
    if (!result.isSuccess())
        co_return LayerResult<QList<WindowDefinition>>::failure(errorOf(result));
    co_return LayerResult<QList<WindowDefinition>>::success(decodeWindows(result.value()));
}

QCoro::Task<MethodResult> MultiWindowClient::controlWindow(QString windowId, WindowAction action)
{
    // Handled here, so it works before the join and after the connection is lost.
    if (windowId == m_bootstrap.windowId)
        co_return controlOwnWindow(action);
    QVariantMap body {{u"windowId"_s, windowId}, {u"action"_s, actionName(action)}};
    co_return co_await call(u"control"_s, std::move(body));
}

QCoro::Task<MethodResult> MultiWindowClient::invokeMethod(QString windowId, QString method, QVariant arguments)
{
    if (windowId == m_bootstrap.windowId) {
        MethodCall call {std::move(method), std::move(arguments)};
        co_return co_await answerWindowMethod(std::move(call));
    }
    QVariantMap body {{u"windowId"_s, windowId}, {u"method"_s, method}, {u"arguments"_s, arguments}};
    co_return co_await call(u"invoke"_s, std::move(body));
}

QCoro::Task<MethodResult> MultiWindowClient::registerChannel(QString name, Handler handler)
{
    const Guard guard(this);
    // In place before the claim, so a call routed here right after it finds its receiver.
    const bool held = hasChannelHandler(name);
    setChannelHandler(name, std::move(handler));
    QVariantMap body {{u"name"_s, name}};
    const MethodResult result = co_await call(u"registerChannel"_s, std::move(body));
    // Undoes the early entry when the claim fails, but only if the name had no handler before. A
    // first registration that is refused is removed; when a name already held is registered again
    // and refused, the new handler stays.
    if (guard && !result.isSuccess() && !held)
        removeChannelHandler(name);
    co_return result;
}

QCoro::Task<MethodResult> MultiWindowClient::unregisterChannel(QString name)
{
    // Removed before the request, so calls arriving during the wait no longer reach the handler. A
    // failed request does not put it back.
    removeChannelHandler(name);
    QVariantMap body {{u"name"_s, name}};
    co_return co_await call(u"unregisterChannel"_s, std::move(body));
}

QCoro::Task<MethodResult> MultiWindowClient::invokeChannel(QString name, QString method, QVariant arguments)
{
    // Goes through the main process even when this process holds the channel's handler.
    QVariantMap body {{u"name"_s, name}, {u"method"_s, method}, {u"arguments"_s, arguments}};
    co_return co_await call(u"invokeChannel"_s, std::move(body));
}

} // namespace nolk
