#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QByteArrayView>
#include <QtCore/QString>

namespace nolk {

// What keeps the windows' local socket private to the user's own session.
class LocalSocketSecurity final {
public:
    // A folder of mode 0700 for the engine's sockets: under XDG_RUNTIME_DIR,
    // else under the application data folder. Empty when neither can be made private.
    static QString privateSocketFolder();

    // True when the process at the other end of a connected Unix socket runs as this user.
    static bool peerIsSameUser(qintptr socketDescriptor);
    // The id of that process; 0 when the system does not say.
    static qint64 peerProcessId(qintptr socketDescriptor);

    // A fresh random secret for one session, as hex text.
    static QByteArray newSessionToken();

    // Takes the same time whatever the presented bytes, for a given expected length.
    static bool tokensEqual(QByteArrayView expected, QByteArrayView presented);
};

} // namespace nolk
