/*
 * Gives window operations and named channels a thin front over the engine's multi-window layer.
 * The static functions produce controllers from window definitions; a controller then addresses
 * its window by the id in its definition, while a channel is addressed by name. The layer is
 * looked up again in each call instead of being stored, and a missing layer is reported as an
 * error result, except in setWindowMethodHandler, which returns nothing.
 */
#include "app/services/window/nolk_desktop_window_controller.h"

#include "runtime/windows/multi_window_layer.h"

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

// The one error for an engine without the layer, shared so that callers see the same code from the
// factories and the methods.
MethodError noLayer()
{
    return MethodError {window_errors::kWindowUnavailable.toString(), u"this engine has no multi-window layer"_s, {}};
}

} // namespace

QCoro::Task<LayerResult<NolkDesktopWindowController>> NolkDesktopWindowController::fromCurrentEngine()
{
    using Result = LayerResult<NolkDesktopWindowController>;
    MultiWindowLayer *layer = MultiWindowLayer::current();
    if (!layer)
        co_return Result::failure(noLayer());
    const LayerResult<WindowDefinition> self = co_await layer->currentWindow();
    if (!self)
        co_return Result::failure(self.error());
    co_return Result::success(NolkDesktopWindowController(self.value()));
}

// `arguments` is taken by value, so it lives in the coroutine frame across the await.
QCoro::Task<LayerResult<NolkDesktopWindowController>> NolkDesktopWindowController::create(QString arguments)
{
    using Result = LayerResult<NolkDesktopWindowController>;
    MultiWindowLayer *layer = MultiWindowLayer::current();
    if (!layer)
        co_return Result::failure(noLayer());
    // The window starts hidden, so it appears only once show() is called. `arguments` is passed
    // without a move because the definition below needs it again.
    const LayerResult<QString> created = co_await layer->createWindow(arguments, WindowVisibility::Hidden);
    if (!created)
        co_return Result::failure(created.error());
    // The layer returns just the new id; the definition is put together here from that id and the
    // arguments sent.
    co_return Result::success(NolkDesktopWindowController({created.value(), arguments}));
}

// One failure fails the whole call: there is no partial list. With no windows the result is a
// success with an empty list.
QCoro::Task<LayerResult<QList<NolkDesktopWindowController>>> NolkDesktopWindowController::getAll()
{
    using Result = LayerResult<QList<NolkDesktopWindowController>>;
    MultiWindowLayer *layer = MultiWindowLayer::current();
    if (!layer)
        co_return Result::failure(noLayer());
    const LayerResult<QList<WindowDefinition>> windows = co_await layer->windows();
    if (!windows)
        co_return Result::failure(windows.error());
    QList<NolkDesktopWindowController> controllers;
    for (const WindowDefinition &definition : windows.value())
        controllers.append(NolkDesktopWindowController(definition));
    co_return Result::success(controllers);
}

QCoro::Task<MethodResult> NolkDesktopWindowController::show() const
{
    MultiWindowLayer *layer = MultiWindowLayer::current();
    if (!layer)
        co_return MethodResult::error(noLayer().code, noLayer().message);
    // The id is copied before the await, and nothing reads this controller after that. The copy
    // can be moved on, while the const member stays as it is.
    QString id = m_definition.windowId;
    co_return co_await layer->showWindow(std::move(id));
}

QCoro::Task<MethodResult> NolkDesktopWindowController::hide() const
{
    MultiWindowLayer *layer = MultiWindowLayer::current();
    if (!layer)
        co_return MethodResult::error(noLayer().code, noLayer().message);
    QString id = m_definition.windowId;
    co_return co_await layer->hideWindow(std::move(id));
}

QCoro::Task<MethodResult> NolkDesktopWindowController::invokeMethod(QString method, QVariant arguments) const
{
    MultiWindowLayer *layer = MultiWindowLayer::current();
    if (!layer)
        co_return MethodResult::error(noLayer().code, noLayer().message);
    QString id = m_definition.windowId;
    // The method's own parameters can be moved, since they are not used again; only the id needed
    // a copy.
    co_return co_await layer->invokeMethod(std::move(id), std::move(method), std::move(arguments));
}

// The handler goes to the current engine's layer and not to the window in m_definition. Without a
// layer it is dropped silently, as there is no result to carry an error.
void NolkDesktopWindowController::setWindowMethodHandler(Handler handler) const
{
    if (MultiWindowLayer *layer = MultiWindowLayer::current())
        layer->setWindowMethodHandler(std::move(handler));
}

// Registration is asynchronous and can fail, so the handler should be counted on only after the
// awaited result is a success.
QCoro::Task<MethodResult> NolkDesktopWindowChannel::setMethodCallHandler(Handler handler) const
{
    MultiWindowLayer *layer = MultiWindowLayer::current();
    if (!layer)
        co_return MethodResult::error(noLayer().code, noLayer().message);
    QString name = m_name;
    co_return co_await layer->registerChannel(std::move(name), std::move(handler));
}

// Calls whatever is registered under the channel's name, so no window id is needed here.
QCoro::Task<MethodResult> NolkDesktopWindowChannel::invokeMethod(QString method, QVariant arguments) const
{
    MultiWindowLayer *layer = MultiWindowLayer::current();
    if (!layer)
        co_return MethodResult::error(noLayer().code, noLayer().message);
    QString name = m_name;
    co_return co_await layer->invokeChannel(std::move(name), std::move(method), std::move(arguments));
}

} // namespace nolk
