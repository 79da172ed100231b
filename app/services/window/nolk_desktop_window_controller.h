#pragma once

#include "runtime/channels/cbor_codec.h"
#include "runtime/windows/window_types.h"

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QVariant>

#include <qcoro/qcorotask.h>

#include <functional>

namespace nolk {

// A handle on one window of the session (this engine's or another's).
class NolkDesktopWindowController final {
public:
    using Handler = std::function<QCoro::Task<MethodResult>(MethodCall call)>;

    explicit NolkDesktopWindowController(WindowDefinition definition)
        : m_definition(std::move(definition))
    {
    }

    // This engine's window; fails when the layer has no definition for it.
    [[nodiscard]] static QCoro::Task<LayerResult<NolkDesktopWindowController>> fromCurrentEngine();
    // A new window in an engine of its own, hidden until its bootstrap shows it.
    [[nodiscard]] static QCoro::Task<LayerResult<NolkDesktopWindowController>> create(QString arguments);
    [[nodiscard]] static QCoro::Task<LayerResult<QList<NolkDesktopWindowController>>> getAll();

    QString windowId() const { return m_definition.windowId; }
    QString arguments() const { return m_definition.arguments; }

    [[nodiscard]] QCoro::Task<MethodResult> show() const;
    [[nodiscard]] QCoro::Task<MethodResult> hide() const;
    [[nodiscard]] QCoro::Task<MethodResult> invokeMethod(QString method, QVariant arguments = {}) const;
    // Answers calls addressed to this engine's window; empty clears it.
    void setWindowMethodHandler(Handler handler) const;

private:
    WindowDefinition m_definition;
};

// A named one-way channel between engines: one engine receives, any calls.
class NolkDesktopWindowChannel final {
public:
    using Handler = NolkDesktopWindowController::Handler;

    static NolkDesktopWindowChannel unidirectional(QString name) { return NolkDesktopWindowChannel(std::move(name)); }

    const QString &name() const { return m_name; }

    // Takes the name for this engine; refused ("channel_taken") when another holds it.
    [[nodiscard]] QCoro::Task<MethodResult> setMethodCallHandler(Handler handler) const;
    [[nodiscard]] QCoro::Task<MethodResult> invokeMethod(QString method, QVariant arguments = {}) const;

private:
    explicit NolkDesktopWindowChannel(QString name)
        : m_name(std::move(name))
    {
    }
    QString m_name;
};

} // namespace nolk
