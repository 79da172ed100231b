/*
 * Chooses the window layer for this process and supplies the behaviour that its server and client
 * forms share. startForEngine() builds a client when the environment carries a bootstrap and a
 * server otherwise, then keeps the result as the process-wide current layer. Calls addressed to
 * this engine come in through the protected answer methods, which pick the probe, the window
 * handler or a channel handler. Requests for another window go out through the virtual methods
 * that the subclass routes. A start latch lets a subclass keep incoming calls waiting between
 * holdWindowCallsUntilStarted() and releaseWindowCalls().
 */
#include "runtime/windows/multi_window_layer.h"

#include "runtime/async/guard.h"
#include "runtime/async/signal_latch.h"
#include "runtime/log/log.h"
#include "runtime/windows/engine_window.h"
#include "runtime/windows/multi_window_client.h"
#include "runtime/windows/multi_window_log_tag.h"
#include "runtime/windows/multi_window_server.h"
#include "runtime/windows/window_process_launcher.h"

#include <QtCore/QLocale>

#include <qcoro/qcorosignal.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QVariantList>
#include <QtCore/QVariantMap>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

// Does not own the layer: the application object is its parent. The layer's destructor resets the
// pointer.
MultiWindowLayer *g_current = nullptr;
// A plain pointer that does not follow the window's lifetime, so it has to be reset before the
// window is destroyed.
EngineWindow *g_defaultEngineWindow = nullptr;

// Receiver installed by the probe's "registerChannel". For receiver "2", method "hi" and argument
// 5 it answers {receiver: "2", method: "hi", arguments: 5}, which shows the caller which engine
// took the call.
QCoro::Task<MethodResult> echoCall(QString receiver, MethodCall call)
{
    co_return MethodResult::success(QVariantMap {
        {u"receiver"_s, receiver},
        {u"method"_s, call.method},
        {u"arguments"_s, call.arguments},
    });
}

} // namespace

MultiWindowLayer *MultiWindowLayer::current()
{
    return g_current;
}

EngineWindow *EngineWindow::processDefault()
{
    return g_defaultEngineWindow;
}

void EngineWindow::setProcessDefault(EngineWindow *window)
{
    g_defaultEngineWindow = window;
}

// A repeated call returns the layer already made. Both forms are children of the application
// object, so that object must exist first.
MultiWindowLayer *MultiWindowLayer::startForEngine()
{
    if (g_current)
        return g_current;
    if (std::optional<WindowBootstrap> bootstrap = WindowBootstrap::takeFromEnvironment()) {
        auto *client = new MultiWindowClient(std::move(*bootstrap), QCoreApplication::instance());
        client->connectToServer();
        // Set after connectToServer() returns, so current() is still null while that call runs.
        g_current = client;
    } else {
        auto *server = new MultiWindowServer(QCoreApplication::instance());
        // Without a socket the main window still runs; creating windows then fails with a value.
        server->listen();
        g_current = server;
    }
    return g_current;
}

MultiWindowLayer::MultiWindowLayer(QObject *parent)
    : QObject(parent)
{
}

MultiWindowLayer::~MultiWindowLayer()
{
    // A layer built directly, not through startForEngine(), must not clear the pointer to the
    // current one.
    if (g_current == this)
        g_current = nullptr;
}

// Holding twice keeps the first latch, because coroutines may already be waiting on it.
void MultiWindowLayer::holdWindowCallsUntilStarted()
{
    if (!m_startLatch)
        m_startLatch = new SignalLatch(this);
}

void MultiWindowLayer::releaseWindowCalls()
{
    // The cast gives null when nothing is held, so a release without a hold does nothing.
    if (auto *latch = qobject_cast<SignalLatch *>(m_startLatch)) {
        // Cleared before firing: code resumed by fire() then finds no latch and passes straight
        // through. Deletion is deferred because fire() may still be running the latch's own
        // signal.
        m_startLatch = nullptr;
        latch->fire();
        latch->deleteLater();
    }
}

QCoro::Task<> MultiWindowLayer::awaitWindowCallsReleased()
{
    QPointer<SignalLatch> latch = qobject_cast<SignalLatch *>(m_startLatch);
    if (!latch || latch->isFired())
        co_return;
    co_await qCoro(latch.data(), &SignalLatch::fired);
}

// Not a coroutine itself: it hands on the task of controlWindow(), so the subclass decides where
// the action runs. The three methods below work the same way.
QCoro::Task<MethodResult> MultiWindowLayer::showWindow(QString windowId)
{
    return controlWindow(std::move(windowId), WindowAction::Show);
}

QCoro::Task<MethodResult> MultiWindowLayer::hideWindow(QString windowId)
{
    return controlWindow(std::move(windowId), WindowAction::Hide);
}

QCoro::Task<MethodResult> MultiWindowLayer::focusWindow(QString windowId)
{
    return controlWindow(std::move(windowId), WindowAction::Focus);
}

QCoro::Task<MethodResult> MultiWindowLayer::closeWindow(QString windowId)
{
    return controlWindow(std::move(windowId), WindowAction::Close);
}

void MultiWindowLayer::setChannelHandler(const QString &name, Handler handler)
{
    m_channelHandlers.insert(name, std::move(handler));
}

QCoro::Task<MethodResult> MultiWindowLayer::answerWindowMethod(MethodCall call)
{
    if (call.method == kProbeMethod)
        co_return co_await answerProbe(std::move(call.arguments));
    // A copy: the handler may replace itself while it runs.
    const Handler handler = m_windowHandler;
    if (!handler)
        co_return MethodResult::notImplemented();
    co_return co_await handler(std::move(call));
}

QCoro::Task<MethodResult> MultiWindowLayer::answerChannel(QString name, MethodCall call)
{
    // value() copies the handler, so it may unregister or replace itself while it runs. An unknown
    // name gives an empty handler and ends in the error below.
    const Handler handler = m_channelHandlers.value(name);
    if (!handler)
        co_return MethodResult::error(window_errors::kNoChannelReceiver.toString(),
                                      u"no receiver for channel "_s + name);
    co_return co_await handler(std::move(call));
}

EngineWindow *MultiWindowLayer::engineWindow() const
{
    // Looked up on each use, so a window set later takes effect with the next call.
    return m_engineWindow ? m_engineWindow : EngineWindow::processDefault();
}

MethodResult MultiWindowLayer::controlOwnWindow(WindowAction action)
{
    EngineWindow *window = engineWindow();
    // Covers both a missing EngineWindow and one that has no window yet. Success below means the
    // action was handed over, not that its effect was checked.
    if (!window || !window->hasWindow())
        return MethodResult::error(window_errors::kNoWindow.toString(), u"this engine has no window"_s);
    window->applyWindowAction(action);
    return MethodResult::success();
}

QCoro::Task<MethodResult> MultiWindowLayer::answerProbe(QVariant arguments)
{
    // Arguments that are not a map turn into an empty one, so the action is empty and the probe
    // ends in the bad request at the bottom.
    const QVariantMap map = arguments.toMap();
    const QString action = map.value(u"action"_s).toString();
    if (action == u"ping"_s) {
        // The layer can be destroyed while currentWindow() is pending, and engineWindow() reads a
        // member afterwards.
        const Guard guard(this);
        const LayerResult<WindowDefinition> self = co_await currentWindow();
        if (!guard)
            co_return MethodResult::error(window_errors::kWindowUnavailable.toString(), u"engine gone"_s);
        if (!self)
            co_return MethodResult::error(self.error().code, self.error().message, self.error().details);
        const EngineWindow *window = engineWindow();
        co_return MethodResult::success(QVariantMap {
            {u"windowId"_s, self.value().windowId},
            {u"arguments"_s, self.value().arguments},
            {u"processId"_s, QCoreApplication::applicationPid()},
            {u"visible"_s, window && window->isWindowVisible()},
            {u"locale"_s, QLocale().name()},
        });
    }
    if (action == u"topLevels"_s) {
        const EngineWindow *window = engineWindow();
        // An engine without a window answers an empty list, not an error.
        co_return MethodResult::success(window ? window->describeTopLevels() : QVariantList());
    }
    // Operands of a co_await are built apart: GCC 12 destroys temporaries in them twice.
    QString target = map.value(u"windowId"_s).toString();
    QString name = map.value(u"name"_s).toString();
    QString method = map.value(u"method"_s).toString();
    QVariant callArguments = map.value(u"arguments"_s);
    if (action == u"invoke"_s)
        co_return co_await invokeMethod(std::move(target), std::move(method), std::move(callArguments));
    if (action == u"registerChannel"_s) {
        // The id is captured by value, so the stored echo handler needs no pointer back to this
        // layer.
        const QString receiver = windowId();
        Handler echo = [receiver](MethodCall call) { return echoCall(receiver, std::move(call)); };
        co_return co_await registerChannel(std::move(name), std::move(echo));
    }
    if (action == u"invokeChannel"_s)
        co_return co_await invokeChannel(std::move(name), std::move(method), std::move(callArguments));
    Log::warning(kMultiWindowLogTag, u"probe with unknown action "_s + action);
    co_return window_errors::badRequest(u"unknown probe action "_s + action);
}

QVariantList MultiWindowLayer::encodeWindows(const QList<WindowDefinition> &windows)
{
    QVariantList list;
    list.reserve(windows.size());
    for (const WindowDefinition &window : windows)
        list.append(QVariantMap {{u"windowId"_s, window.windowId}, {u"arguments"_s, window.arguments}});
    return list;
}

// Tolerant counterpart of encodeWindows(): a value that is not a list gives no windows, and a
// missing key gives an empty string. Order is kept.
QList<WindowDefinition> MultiWindowLayer::decodeWindows(const QVariant &value)
{
    QList<WindowDefinition> windows;
    const QVariantList list = value.toList();
    for (const QVariant &item : list) {
        const QVariantMap map = item.toMap();
        windows.append({map.value(u"windowId"_s).toString(), map.value(u"arguments"_s).toString()});
    }
    return windows;
}

QString MultiWindowLayer::actionName(WindowAction action)
{
    switch (action) {
    case WindowAction::Show: return u"show"_s;
    case WindowAction::Hide: return u"hide"_s;
    case WindowAction::Focus: return u"focus"_s;
    case WindowAction::Close: return u"close"_s;
    }
    return {};
}

// Searches through actionName(), so the spellings live in one place. "focus" fails against "show"
// and "hide", then matches; "Focus" gives nullopt because case counts. A new action must be added
// to this list as well as to the switch.
std::optional<WindowAction> MultiWindowLayer::actionFromName(const QString &name)
{
    for (const WindowAction action :
         {WindowAction::Show, WindowAction::Hide, WindowAction::Focus, WindowAction::Close}) {
        if (actionName(action) == name)
            return action;
    }
    return std::nullopt;
}

} // namespace nolk
