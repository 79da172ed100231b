#include "tests/unit/bootstrap/bootstrap_fixture.h"

#include "runtime/testing/test_hooks.h"

#include <QtCore/QPointer>

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

// The value is a parameter, so it is copied into the coroutine and outlives the caller.
QCoro::Task<bool> answer(bool value)
{
    co_return value;
}

MethodError refused()
{
    return MethodError {u"channel_taken"_s, u"another window holds it"_s, {}};
}

} // namespace

void ensureMainEngineLayer()
{
    // Starts nothing when a layer exists, so repeated calls are harmless. The guarded pointer
    // below turns null if the layer is deleted earlier, and deleting null does nothing.
    if (MultiWindowLayer::current())
        return;
    MultiWindowLayer *layer = MultiWindowLayer::startForEngine();
    // Its socket lives in this case's runtime folder: the layer goes with the case.
    TestHooks::onReset([layer = QPointer<MultiWindowLayer>(layer)] { delete layer.data(); });
}

// The replacements keep this object's address, so it must not move and must outlive them.
void RecordingServices::install()
{
    AppBootstrapServices &s = AppBootstrapServices::replaceForTesting();
    // The name is noted when the step is called, not when its task is awaited, so the list shows
    // call order.
    const auto step = [this](QString name) {
        return [this, name] {
            calls.append(name);
            return answer(true);
        };
    };
    s.meetingRecordExitBridgeRegisterMainWindow = step(u"MeetingRecordExitBridge.registerMainWindow"_s);
    s.meetingSyncPromptSubWindowRun
        = [this](MeetingSyncPromptWindowArguments arguments, NolkDesktopWindowController controller) {
              calls.append(u"MeetingSyncPromptSubWindow.run"_s);
              syncArguments = arguments;
              controllerWindowId = controller.windowId();
              return answer(true);
          };
    s.meetingRecordSubWindowBootstrapRun
        = [this](MeetingRecordWindowArguments arguments, NolkDesktopWindowController controller) {
              calls.append(u"MeetingRecordSubWindowBootstrap.run"_s);
              recordArguments = arguments;
              controllerWindowId = controller.windowId();
              return answer(true);
          };
    s.tryClaimMeetingSubprocess = [this]() -> QCoro::Task<std::optional<MeetingLaunchConfig>> {
        calls.append(u"MeetingMultiProcessEntry.tryClaimMeetingSubprocess"_s);
        // This inner coroutine captures nothing and takes launch as a parameter: captures would
        // die with the temporary lambda, while parameters live in the coroutine.
        return [](std::optional<MeetingLaunchConfig> value) -> QCoro::Task<std::optional<MeetingLaunchConfig>> {
            co_return value;
        }(launch);
    };
    s.meetingRecordProcessBootstrapRun = [this](MeetingRecordWindowArguments arguments) {
        calls.append(u"MeetingRecordProcessBootstrap.run"_s);
        recordArguments = arguments;
        return answer(true);
    };
    s.calendarDateFormattingEnsureInitialized = step(u"CalendarDateFormattingInit.ensureInitialized"_s);
    // This step has no task to answer with; noting the call is all it does.
    s.desktopProtocolBridgeEnsureBound = [this] { calls.append(u"DesktopProtocolBridge.ensureBound"_s); };
}

// Reporting the main window's id lets the caller get as far as registering before it is refused.
QCoro::Task<LayerResult<WindowDefinition>> RefusingWindowLayer::currentWindow()
{
    co_return LayerResult<WindowDefinition>::success(WindowDefinition {kMainWindowId.toString(), QString()});
}

QCoro::Task<LayerResult<QString>> RefusingWindowLayer::createWindow(QString, WindowVisibility)
{
    co_return LayerResult<QString>::failure(refused());
}

QCoro::Task<LayerResult<QList<WindowDefinition>>> RefusingWindowLayer::windows()
{
    co_return LayerResult<QList<WindowDefinition>>::success({});
}

QCoro::Task<MethodResult> RefusingWindowLayer::controlWindow(QString, WindowAction)
{
    co_return MethodResult::notImplemented();
}

QCoro::Task<MethodResult> RefusingWindowLayer::invokeMethod(QString, QString, QVariant)
{
    co_return MethodResult::notImplemented();
}

// Uses the same error as createWindow, so both refusals look alike to the caller.
QCoro::Task<MethodResult> RefusingWindowLayer::registerChannel(QString, Handler)
{
    const MethodError error = refused();
    co_return MethodResult::error(error.code, error.message);
}

// Succeeds, so undoing a registration adds no second error to the refusal.
QCoro::Task<MethodResult> RefusingWindowLayer::unregisterChannel(QString)
{
    co_return MethodResult::success();
}

QCoro::Task<MethodResult> RefusingWindowLayer::invokeChannel(QString, QString, QVariant)
{
    co_return MethodResult::notImplemented();
}

} // namespace nolk::test
