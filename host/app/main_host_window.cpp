#include "host/app/main_host_window.h"

#include "host/app/main_window_channel.h"
#include "runtime/log/log.h"
#include "runtime/ui/screen_facility.h"
#include "runtime/ui/window_manager.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QEvent>
#include <QtGui/QKeySequence>
#include <QtGui/QShortcut>
#include <QtWidgets/QWidget>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

constexpr auto kMainHostWindowTag = u"MainHostWindow";

} // namespace

QColor MainHostWindow::lightCanvasColor()
{
    return QColor::fromRgbF(244 / 255.0F, 244 / 255.0F, 244 / 255.0F, 1.0F);
}

MainHostWindow::MainHostWindow(bool hidesOnClose, MainWindowChannel *hider, QObject *parent)
    : QObject(parent)
    , m_hidesOnClose(hidesOnClose)
    , m_hider(hider)
{
}

MainHostWindow *MainHostWindow::setUp(HostEngineRole role, MainWindowChannel *hider, QObject *parent)
{
    WindowManager &manager = WindowManager::instance();
    if (role == HostEngineRole::secondaryWindow) {
        // The window layer makes a secondary engine's window; it gets the light canvas when it comes.
        auto *host = new MainHostWindow(false, nullptr, parent);
        host->m_paintsCanvas = true;
        host->watch(manager.window());
        connect(&manager, &WindowManager::windowAttached, host, &MainHostWindow::watch);
        return host;
    }
    QWidget *window = manager.ensureInitialized();
    auto *host = new MainHostWindow(role == HostEngineRole::mainWindow, hider, parent);
    if (role == HostEngineRole::meetingProcess)
        applyMeetingGeometry(window);
    host->watch(window);
    connect(&manager, &WindowManager::windowAttached, host, &MainHostWindow::watch);
    return host;
}

QRectF MainHostWindow::centeredFrame(QSizeF frameSize, std::optional<QRectF> visibleFrame)
{
    const QRectF area = visibleFrame.value_or(kVisibleFrameWithoutScreen);
    const qreal x = area.center().x() - frameSize.width() * 0.5;
    const qreal y = area.center().y() - 0.5 * frameSize.height();
    return QRectF(x, y, frameSize.width(), frameSize.height());
}

void MainHostWindow::applyMeetingGeometry(QWidget *window)
{
    WindowManager &manager = WindowManager::instance();
    if (!window || manager.window() != window)
        return;
    manager.setBackgroundColor(lightCanvasColor());
    // The frame the window manager adds is known only once it is mapped: none before.
    const QSize margins = window->frameGeometry().size() - window->size();
    const QSizeF frame = kMeetingContentSize + QSizeF(margins);
    const std::optional<ScreenArea> screen = ScreenFacility::primary();
    const QRectF placed
        = centeredFrame(frame, screen ? std::optional<QRectF>(screen->workArea) : std::optional<QRectF>());
    manager.setMinimumSize(kMeetingMinimumSize);
    manager.setSize(kMeetingContentSize);
    manager.setPosition(placed.topLeft());
}

void MainHostWindow::watch(QWidget *window)
{
    if (m_window == window)
        return;
    if (m_window)
        m_window->removeEventFilter(this);
    m_window = window;
    if (window && m_paintsCanvas && WindowManager::instance().window() == window)
        WindowManager::instance().setBackgroundColor(lightCanvasColor());
    // Installed after the window manager's own filter, so this one sees a close first.
    if (window && m_hidesOnClose)
        window->installEventFilter(this);
    // With no menu bar, Ctrl+Q is the only quit a user has; it asks like any other quit.
    if (window && m_hidesOnClose && !window->findChild<QShortcut *>(u"main-window-quit-shortcut"_s)) {
        auto *quit = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q), window);
        quit->setObjectName(u"main-window-quit-shortcut"_s);
        connect(quit, &QShortcut::activated, QCoreApplication::instance(),
                [] { QCoreApplication::postEvent(QCoreApplication::instance(), new QEvent(QEvent::Quit)); });
    }
}

bool MainHostWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_window && event->type() == QEvent::Close && m_hidesOnClose) {
        // The main window lives as long as the program: a close only hides it.
        event->ignore();
        if (m_hider)
            m_hider->hide();
        else
            m_window->hide();
        Log::info(kMainHostWindowTag, u"close: main window hidden"_s);
        return true;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace nolk
