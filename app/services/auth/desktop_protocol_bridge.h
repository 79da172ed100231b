#pragma once

#include <QtCore/QObject>
#include <QtCore/QUrl>

namespace nolk {

// The one receiver of custom-scheme URLs the host forwards on "nolk.desktop/protocol";
// each is republished to every current listener (a URL nobody listens to is lost).
class DesktopProtocolBridge final : public QObject {
    Q_OBJECT
public:
    static DesktopProtocolBridge &instance();

    // Installs the channel handler once; later calls do nothing.
    void ensureBound();
    bool isBound() const { return m_bound; }
    // Removes the handler, so that the next ensureBound() installs it anew.
    static void resetForTesting();

Q_SIGNALS:
    void urlOpened(const QUrl &url);

private:
    DesktopProtocolBridge() = default;
    bool m_bound = false;
};

} // namespace nolk
