/*
 * Asks the file manager over D-Bus to select a file and falls back to opening its folder when the
 * bus is not connected or the call fails. The one-argument overload only supplies the session bus.
 */
#include "app/services/core/desktop_file_manager_reveal.h"

#include <QtCore/QFileInfo>
#include <QtCore/QUrl>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusPendingCallWatcher>
#include <QtGui/QDesktopServices>

#include <qcoro/qcorosignal.h>

#include <memory>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

// Upper limit for the bus reply; a timeout counts as an error and leads to the folder fallback.
constexpr int kCallTimeoutMs = 5000;

} // namespace

QCoro::Task<bool> DesktopFileManagerReveal::reveal(QString path)
{
    co_return co_await reveal(path, QDBusConnection::sessionBus());
}

QCoro::Task<bool> DesktopFileManagerReveal::reveal(QString path, QDBusConnection bus)
{
    const QFileInfo info(path);
    // Absolute, because the file manager does not share this process's working directory.
    const QUrl file = QUrl::fromLocalFile(info.absoluteFilePath());
    if (bus.isConnected()) {
        QDBusMessage call
            = QDBusMessage::createMethodCall(u"org.freedesktop.FileManager1"_s, u"/org/freedesktop/FileManager1"_s,
                                             u"org.freedesktop.FileManager1"_s, u"ShowItems"_s);
        // The file travels as an argument, never through a shell.
        call << QStringList {file.toString()} << QString();
        auto watcher = std::make_unique<QDBusPendingCallWatcher>(bus.asyncCall(call, kCallTimeoutMs));
        if (!watcher->isFinished())
            co_await qCoro(watcher.get(), &QDBusPendingCallWatcher::finished);
        if (!watcher->isError())
            co_return true;
    }
    // True here means the folder request was accepted, not that the file is selected.
    co_return QDesktopServices::openUrl(QUrl::fromLocalFile(info.absolutePath()));
}

} // namespace nolk
