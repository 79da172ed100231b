#pragma once

#include "runtime/windows/multi_window_layer.h"

#include <QtCore/QByteArray>
#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QString>

#include <chrono>
#include <memory>

class QLocalServer;
class QProcess;

namespace nolk {

class MultiWindowConnection;

// The layer in the main window's process: it starts window processes, keeps
// the list of windows and carries every call between engines. Its socket
// sits in a private folder; it admits only peers of the same user that show
// the session's token as their first frame, each for a window it started.
class MultiWindowServer final : public MultiWindowLayer {
    Q_OBJECT
public:
    // A connection that has not shown the token by then is dropped.
    static constexpr std::chrono::milliseconds kGreetingTimeout {5000};

    explicit MultiWindowServer(QObject *parent = nullptr);
    // Ends the window processes it started, as the application's quit does:
    // their engines belong to this session.
    ~MultiWindowServer() override;

    // False, with a log line, when no private socket can be made.
    bool listen();
    bool isListening() const;
    QString serverName() const;
    // The program window processes run; the running program unless set.
    void setProgram(QString program) { m_program = std::move(program); }

    bool isMainEngine() const override { return true; }
    QString windowId() const override { return kMainWindowId.toString(); }
    WindowVisibility launchVisibility() const override { return WindowVisibility::Shown; }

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
    struct WindowEntry;

    // Ends the window processes it started and removes its socket; at quit and at the end.
    void endSession();
    void acceptConnections();
    void greet(MultiWindowConnection *connection, const QVariantMap &frame);
    static bool peerIsWindowProcess(MultiWindowConnection *connection, const WindowEntry &entry);
    void refuse(MultiWindowConnection *connection, const QString &reason);
    void windowDisconnected(const std::shared_ptr<WindowEntry> &entry);
    void processEnded(const std::shared_ptr<WindowEntry> &entry);
    std::shared_ptr<WindowEntry> find(const QString &windowId) const;
    QList<WindowDefinition> windowList() const;
    void announceWindows();

    [[nodiscard]] QCoro::Task<MethodResult> answerPeer(QString from, QString op, QVariantMap body);
    [[nodiscard]] QCoro::Task<MethodResult> forward(QString target, QString op, QVariantMap body);
    [[nodiscard]] QCoro::Task<MethodResult> routeControl(QString target, WindowAction action);
    [[nodiscard]] QCoro::Task<MethodResult> routeInvoke(QString from, QString target, QString method,
                                                        QVariant arguments);
    [[nodiscard]] QCoro::Task<MethodResult> routeChannel(QString from, QString name, QString method,
                                                         QVariant arguments);
    MethodResult claimChannel(const QString &owner, const QString &name);
    MethodResult releaseChannel(const QString &owner, const QString &name);

    QLocalServer *m_server = nullptr;
    QByteArray m_token;
    QString m_program;
    qint64 m_nextWindowNumber = 1;
    QList<std::shared_ptr<WindowEntry>> m_windows;
    QHash<QString, QString> m_channelOwners;
    QList<WindowDefinition> m_announced;
};

} // namespace nolk
