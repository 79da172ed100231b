#pragma once

#include <QtCore/QString>

#include <qcoro/qcorotask.h>

class QDBusConnection;

namespace nolk {

// Shows a file in the user's file manager: selected, through the desktop's
// org.freedesktop.FileManager1 interface, else by opening its folder.
class DesktopFileManagerReveal final {
public:
    [[nodiscard]] static QCoro::Task<bool> reveal(QString path);
    [[nodiscard]] static QCoro::Task<bool> reveal(QString path, QDBusConnection bus);
};

} // namespace nolk
