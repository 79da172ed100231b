/*
 * Answers "hide" calls from a method channel and the host's own hide() with one coroutine,
 * hideMainWindow. Both share a State whose flag is set while a window is still leaving full
 * screen, so a request arriving meanwhile succeeds at once and does nothing.
 */
#include "host/app/main_window_channel.h"

#include "app/common/channels/channel_names.h"
#include "runtime/async/spawn.h"
#include "runtime/channels/method_channel.h"
#include "runtime/log/log.h"
#include "runtime/ui/window_manager.h"

#include <QtCore/QEvent>
#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

constexpr auto kMainWindowChannelTag = u"MainWindowChannel";

} // namespace

struct MainWindowChannel::State {
    bool hiding = false;
};

// Takes the shared_ptr by value: the coroutine's frame then keeps the flag alive across the wait,
// even if the channel object is destroyed meanwhile.
QCoro::Task<MethodResult> hideMainWindow(std::shared_ptr<MainWindowChannel::State> state)
{
    if (state->hiding)
        co_return MethodResult::success();
    QPointer<QWidget> window = WindowManager::instance().window();
    // A window that is gone has nothing to hide; the call still succeeds.
    if (!window)
        co_return MethodResult::success();
    if (window->isFullScreen()) {
        // Leave full screen first; the window hides once the change has gone through.
        state->hiding = true;
        // Clears the full-screen bit alone, so a maximized state is kept.
        window->setWindowState(window->windowState() & ~Qt::WindowFullScreen);
        co_await WindowManager::nextTurn();
        state->hiding = false;
        // The window may have been destroyed during the wait, which turns the QPointer null.
        if (!window)
            co_return MethodResult::success();
    }
    window->hide();
    Log::debug(kMainWindowChannelTag, u"main window hidden"_s);
    co_return MethodResult::success();
}

MainWindowChannel::MainWindowChannel(BinaryMessenger &messenger)
    : m_state(std::make_shared<State>())
    , m_channel(std::make_unique<MethodChannel>(kMainWindowChannel.toString(), messenger))
{
    m_channel->setMethodCallHandler([state = m_state](MethodCall call) -> QCoro::Task<MethodResult> {
        if (call.method == u"hide"_s)
            return hideMainWindow(state);
        return []() -> QCoro::Task<MethodResult> { co_return MethodResult::notImplemented(); }();
    });
}

MainWindowChannel::~MainWindowChannel() = default;

bool MainWindowChannel::isHiding() const
{
    return m_state->hiding;
}

void MainWindowChannel::hide()
{
    // The state is passed as an argument, not captured: captures live in the lambda object, which
    // is gone when the coroutine resumes.
    spawn(kMainWindowChannelTag, u"hide"_s, [](std::shared_ptr<State> state) -> QCoro::Task<> {
        static_cast<void>(co_await hideMainWindow(std::move(state)));
    }(m_state));
}

} // namespace nolk
