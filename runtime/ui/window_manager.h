#pragma once

#include "runtime/windows/engine_window.h"

#include <QtCore/QObject>
#include <QtCore/QPointF>
#include <QtCore/QPointer>
#include <QtCore/QRectF>
#include <QtCore/QSizeF>
#include <QtCore/QString>
#include <QtGui/QColor>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class QWidget;

namespace nolk {

// What a window is given when it is ready to show. Sizes are logical points.
struct WindowOptions {
    std::optional<QSizeF> size;
    std::optional<QSizeF> minimumSize;
    // Absent: no limit.
    std::optional<QSizeF> maximumSize;
    bool center = false;
    std::optional<QString> title;
    std::optional<QColor> backgroundColor;
};

// The engine's own top-level window. Every operation answers false, with a
// log line, when the engine has no window. Where the platform refuses
// (Wayland: positioning, raising) the call does nothing and still succeeds.
class WindowManager final : public QObject, public EngineWindow {
    Q_OBJECT
public:
    static WindowManager &instance();

    explicit WindowManager(QObject *parent = nullptr);
    ~WindowManager() override;

    // The engine's window, created hidden on first use when none was attached.
    QWidget *ensureInitialized();
    // Manages `window` (not owned) from now on; null lets it go.
    void attach(QWidget *window);
    QWidget *window() const { return m_window; }

    // On the next turn of the loop, when whatever builds the window this turn
    // is done: leaves full screen, maximised and minimised states, applies the
    // options and runs `onReady` in the same turn. False without a window.
    [[nodiscard]] QCoro::Task<bool> waitUntilReadyToShow(WindowOptions options, std::function<void()> onReady = {});
    bool applyOptions(const WindowOptions &options);

    std::optional<QSizeF> size() const;
    bool setSize(QSizeF size);
    bool setMinimumSize(QSizeF size);
    bool setMaximumSize(std::optional<QSizeF> size);
    // Centres the window's frame in the work area of its screen.
    bool center();
    bool setTitle(const QString &title);
    bool setBackgroundColor(const QColor &color);

    bool show();
    bool hide();
    bool focus();
    bool raise();
    bool isVisible() const;
    bool isMinimized() const;
    bool restore();

    // The outer frame, title bar included.
    std::optional<QRectF> bounds() const;
    bool setBounds(QRectF bounds);
    std::optional<QPointF> position() const;
    bool setPosition(QPointF position);

    // While on, the close button (and close()) only emits closeRequested().
    bool setPreventClose(bool prevent);
    bool isPreventClose() const { return m_preventClose; }
    bool close();

    bool setFrameless(bool frameless);
    bool setTransparent(bool transparent);
    bool setShadow(bool shadow);
    bool setAlwaysOnTop(bool alwaysOnTop);

    // The window layer's view of this window.
    bool hasWindow() const override { return m_window; }
    bool isWindowVisible() const override { return isVisible(); }
    void applyWindowAction(WindowAction action) override;
    QVariantList describeTopLevels() const override;

    // Resumes on the next turn of the event loop, once what this turn builds is done.
    [[nodiscard]] static QCoro::Task<> nextTurn();

    // Where the frame's top-left goes so that a frame of `frame` sits in the middle of `area`.
    static QPointF centeredTopLeft(const QRectF &area, const QSizeF &frame);

Q_SIGNALS:
    void closeRequested();
    void windowAttached(QWidget *window);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *require(QStringView operation) const;
    bool setWindowFlagKeepingVisibility(Qt::WindowType flag, bool on);

    QPointer<QWidget> m_window;
    bool m_preventClose = false;
};

} // namespace nolk
