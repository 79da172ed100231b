#pragma once

#include "runtime/windows/multi_window_layer.h"
#include "runtime/windows/window_process_launcher.h"

#include <QtCore/QString>

#include <memory>

namespace nolk {

class MultiWindowConnection;
class SignalLatch;

// The layer in a window process: it joins the main process's layer with the
// session token it was handed, then passes every call through it. Calls made
// before it has joined wait for the join; when the main process goes, they
// fail with "connection_lost" and connectionLost() is emitted once.
class MultiWindowClient final : public MultiWindowLayer {
    Q_OBJECT
public:
    explicit MultiWindowClient(WindowBootstrap bootstrap, QObject *parent = nullptr);
    ~MultiWindowClient() override;

    void connectToServer();
    bool isJoined() const { return m_joined; }

    bool isMainEngine() const override { return false; }
    QString windowId() const override { return m_bootstrap.windowId; }
    WindowVisibility launchVisibility() const override { return m_bootstrap.visibility; }

    [[nodiscard]] QCoro::Task<LayerResult<WindowDefinition>> currentWindow() override;
    [[nodiscard]] QCoro::Task<LayerResult<QString>>
    createWindow(QString arguments, WindowVisibility visibility = WindowVisibility::Hidden) override;
    [[nodiscard]] QCoro::Task<LayerResult<QList<WindowDefinition>>> windows() override;
    [[nodiscard]] QCoro::Task<MethodResult> controlWindow(QString windowId, WindowAction action) override;
    [[nodiscard]] QCoro::Task<MethodResult> invokeMethod(QString windowId, QString method,
                                                         QVariant arguments = {}) override;
    [[nodiscard]] QCoro::Task<MethodResult> registerChannel(QString name, Handler handler) override;
    [[nodiscard]] QCoro::Task<MethodResult> unregisterChannel(QString name) override;
    [[nodiscard]] QCoro::Task<MethodResult> invokeChannel(QString name, QString method,
                                                          QVariant arguments = {}) override;

private:
    [[nodiscard]] QCoro::Task<bool> awaitJoin();
    [[nodiscard]] QCoro::Task<MethodResult> call(QString op, QVariantMap body);
    [[nodiscard]] QCoro::Task<MethodResult> answerServer(QString op, QVariantMap body);
    void receiveFrame(const QVariantMap &frame);
    void lose();

    WindowBootstrap m_bootstrap;
    QString m_arguments;
    MultiWindowConnection *m_connection = nullptr;
    // Shared so that a waiter outlives this object safely.
    std::shared_ptr<SignalLatch> m_settled;
    bool m_joined = false;
    bool m_lost = false;
};

} // namespace nolk
