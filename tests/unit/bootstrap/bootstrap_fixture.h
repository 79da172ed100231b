#pragma once

#include "app/app/app_bootstrap_services.h"
#include "runtime/windows/multi_window_layer.h"

#include <QtCore/QStringList>

namespace nolk::test {

// The start-up's hooks (stand-ins and real calls alike), recording every
// call in order; each one succeeds unless a test says otherwise.
struct RecordingServices {
    QStringList calls;
    std::optional<MeetingRecordWindowArguments> recordArguments;
    std::optional<MeetingSyncPromptWindowArguments> syncArguments;
    QString controllerWindowId;
    std::optional<MeetingLaunchConfig> launch;

    // Installs the recording hooks over the defaults.
    void install();
};

// The engine's multi-window layer, served by this test process until the case ends.
void ensureMainEngineLayer();

// A window layer that refuses every channel, as when another window holds it.
class RefusingWindowLayer final : public MultiWindowLayer {
public:
    bool isMainEngine() const override { return true; }
    QString windowId() const override { return kMainWindowId.toString(); }
    WindowVisibility launchVisibility() const override { return WindowVisibility::Shown; }
    [[nodiscard]] QCoro::Task<LayerResult<WindowDefinition>> currentWindow() override;
    [[nodiscard]] QCoro::Task<LayerResult<QString>> createWindow(QString, WindowVisibility) override;
    [[nodiscard]] QCoro::Task<LayerResult<QList<WindowDefinition>>> windows() override;
    [[nodiscard]] QCoro::Task<MethodResult> controlWindow(QString, WindowAction) override;
    [[nodiscard]] QCoro::Task<MethodResult> invokeMethod(QString, QString, QVariant) override;
    [[nodiscard]] QCoro::Task<MethodResult> registerChannel(QString, Handler) override;
    [[nodiscard]] QCoro::Task<MethodResult> unregisterChannel(QString) override;
    [[nodiscard]] QCoro::Task<MethodResult> invokeChannel(QString, QString, QVariant) override;
};

} // namespace nolk::test
