#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <memory>
#include <vector>

class QTcpServer;

namespace nolk::test {

// A proxy on loopback that opens tunnels: HTTP CONNECT or SOCKS5, with or
// without a user and password (Basic for CONNECT, RFC 1929 for SOCKS5).
// Whatever host a tunnel names, it leads to one loopback port, so that a
// test can name a host that Qt's proxy query does not take for the loopback.
class TunnelProxyServer final : public QObject {
public:
    enum class Kind { connect, socks5 };

    // Empty `user`: any client is let through.
    explicit TunnelProxyServer(Kind kind, QString user = {}, QString password = {});
    ~TunnelProxyServer() override;

    bool listen();
    quint16 port() const;
    void setTargetPort(quint16 port) { m_targetPort = port; }

    // "host:port" of every tunnel opened, as the client named it.
    const QStringList &tunnels() const { return m_tunnels; }
    // Requests refused for missing or wrong credentials (CONNECT answers 407).
    int refusals() const { return m_refusals; }

private:
    struct Client;
    void accept();
    void read(Client *client);
    void readConnect(Client *client);
    void readSocks(Client *client);
    void openTunnel(Client *client, const QString &host, quint16 port);

    Kind m_kind;
    QString m_user;
    QString m_password;
    QTcpServer *m_server;
    quint16 m_targetPort = 0;
    std::vector<std::unique_ptr<Client>> m_clients;
    QStringList m_tunnels;
    int m_refusals = 0;
};

} // namespace nolk::test
