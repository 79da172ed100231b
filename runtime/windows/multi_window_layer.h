#pragma once

#include "runtime/channels/cbor_codec.h"
#include "runtime/windows/window_types.h"

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QVariant>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace nolk {

class EngineWindow;

// The windows of one session, one engine (process) each. The main window's
// process serves the layer (MultiWindowServer); every window it starts joins
// it (MultiWindowClient). Both answer the same calls, so code never asks
// which one it runs in. Calls between engines copy their values through the
// channel codec; every failure comes back as a value.
//
// Every engine answers the method kProbeMethod itself, before its own
// handler: the layer's self-check, which the tests and diagnostics use on
// windows that have no code of their own yet. Its map argument's "action":
//   "ping"            → {windowId, arguments, processId, visible, locale} of that engine;
//   "invoke"          → that engine calls {windowId, method, arguments} and answers the reply;
//   "registerChannel" → that engine takes channel {name} with a receiver that
//                       answers {receiver, method, arguments}, or answers the refusal;
//   "invokeChannel"   → that engine calls channel {name, method, arguments}.
//   "topLevels"       → [{objectName, title, visible, texts}] of that engine's
//                       top-level widgets, texts being their labels' texts.
class MultiWindowLayer : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<QCoro::Task<MethodResult>(MethodCall call)>;

    static constexpr QStringView kMainWindowId = u"0";
    static constexpr QStringView kProbeMethod = u"multi_window/probe";

    // The layer of this engine; null before startForEngine().
    static MultiWindowLayer *current();
    // Joins the layer that started this process, or serves a new one when the
    // user started it. Once per process, before the first window.
    static MultiWindowLayer *startForEngine();

    explicit MultiWindowLayer(QObject *parent = nullptr);
    ~MultiWindowLayer() override;

    virtual bool isMainEngine() const = 0;
    virtual QString windowId() const = 0;
    // Whether the creator asked for this engine's window to show at launch.
    virtual WindowVisibility launchVisibility() const = 0;

    // This engine's own id and argument string.
    [[nodiscard]] virtual QCoro::Task<LayerResult<WindowDefinition>> currentWindow() = 0;
    // Starts a window in an engine of its own; its id.
    [[nodiscard]] virtual QCoro::Task<LayerResult<QString>>
    createWindow(QString arguments, WindowVisibility visibility = WindowVisibility::Hidden) = 0;
    // Every window of the session, the main one first, then in order of creation.
    [[nodiscard]] virtual QCoro::Task<LayerResult<QList<WindowDefinition>>> windows() = 0;
    [[nodiscard]] virtual QCoro::Task<MethodResult> controlWindow(QString windowId, WindowAction action) = 0;
    [[nodiscard]] QCoro::Task<MethodResult> showWindow(QString windowId);
    [[nodiscard]] QCoro::Task<MethodResult> hideWindow(QString windowId);
    [[nodiscard]] QCoro::Task<MethodResult> focusWindow(QString windowId);
    [[nodiscard]] QCoro::Task<MethodResult> closeWindow(QString windowId);

    // Calls the window method handler of that window's engine.
    [[nodiscard]] virtual QCoro::Task<MethodResult> invokeMethod(QString windowId, QString method,
                                                                 QVariant arguments = {})
        = 0;
    // Answers calls addressed to this engine's window; empty clears it.
    void setWindowMethodHandler(Handler handler) { m_windowHandler = std::move(handler); }

    // One-way named channels: one engine receives, any engine calls. A name
    // another engine holds is refused ("channel_taken"); registering again
    // in the same engine replaces the handler.
    [[nodiscard]] virtual QCoro::Task<MethodResult> registerChannel(QString name, Handler handler) = 0;
    [[nodiscard]] virtual QCoro::Task<MethodResult> unregisterChannel(QString name) = 0;
    [[nodiscard]] virtual QCoro::Task<MethodResult> invokeChannel(QString name, QString method, QVariant arguments = {})
        = 0;

    // While the engine starts, calls and show/hide/close requests addressed to
    // its window wait, so that none arrives before its bootstrap is in place.
    void holdWindowCallsUntilStarted();
    void releaseWindowCalls();

    // The window the layer's show, hide, focus and close act on in this
    // engine; null uses the process's default.
    void setEngineWindow(EngineWindow *window) { m_engineWindow = window; }

Q_SIGNALS:
    // The session's windows after a window came or went.
    void windowsChanged(const QList<nolk::WindowDefinition> &windows);
    // A joined engine lost the main process (its socket closed).
    void connectionLost();

protected:
    // Resumes once held window calls are released (at once when none are held).
    [[nodiscard]] QCoro::Task<> awaitWindowCallsReleased();
    // A call addressed to this engine's window: the probe, else the handler.
    [[nodiscard]] QCoro::Task<MethodResult> answerWindowMethod(MethodCall call);
    [[nodiscard]] QCoro::Task<MethodResult> answerChannel(QString name, MethodCall call);
    MethodResult controlOwnWindow(WindowAction action);

    bool hasChannelHandler(const QString &name) const { return m_channelHandlers.contains(name); }
    void setChannelHandler(const QString &name, Handler handler);
    void removeChannelHandler(const QString &name) { m_channelHandlers.remove(name); }

    static QVariantList encodeWindows(const QList<WindowDefinition> &windows);
    static QList<WindowDefinition> decodeWindows(const QVariant &value);
    static QString actionName(WindowAction action);
    static std::optional<WindowAction> actionFromName(const QString &name);

private:
    [[nodiscard]] QCoro::Task<MethodResult> answerProbe(QVariant arguments);
    EngineWindow *engineWindow() const;

    Handler m_windowHandler;
    QHash<QString, Handler> m_channelHandlers;
    EngineWindow *m_engineWindow = nullptr;
    QObject *m_startLatch = nullptr; // a SignalLatch while calls are held
};

} // namespace nolk
