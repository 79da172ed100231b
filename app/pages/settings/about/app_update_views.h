#pragma once

#include "app/services/update/app_update_repository.h"
#include "app/widgets/base/nolk_pressable.h"
#include "runtime/state/provider_container.h"

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <qcoro/qcorotask.h>

#include <chrono>

namespace nolk {

class NolkDesktopDialogPanel;
class Timer;

// The dialog's title and body of a release: its own, else the defaults.
QString appUpdateTitleOf(const QWidget *context, const AppUpdateRelease &release);
QString appUpdateDescriptionOf(const QWidget *context, const AppUpdateRelease &release);

// The barrier over the window while a forced update is pending: it takes
// every click and key, keeps the keyboard on its one action and is named
// for a screen reader. Keyed "app-update-barrier".
class AppUpdateBarrier final : public QWidget {
    Q_OBJECT
public:
    explicit AppUpdateBarrier(QWidget *parent = nullptr);
    void setPanel(NolkDesktopDialogPanel *panel);
    NolkDesktopDialogPanel *panel() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool focusNextPrevChild(bool next) override;

private:
    void placePanel();

    QPointer<NolkDesktopDialogPanel> m_panel;
};

// Wraps the main window's content. Checks for an update after its first
// frame, on every sign-in and hourly while signed in; while a forced update
// is pending it lays the barrier over the content, which stays drawn but
// takes no input.
class AppUpdateGate final : public QWidget {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kCheckInterval {std::chrono::seconds(3600)};

    AppUpdateGate(ProviderContainer &container, QWidget *child, QWidget *parent = nullptr);
    ~AppUpdateGate() override;

    // Whether a forced update holds the window, in the container's state.
    static bool blocksWindow(ProviderContainer &container);

    QWidget *child() const { return m_child; }
    AppUpdateBarrier *barrier() const { return m_barrier; }
    bool opening() const { return m_opening; }
    bool openFailed() const { return m_openFailed; }

    void _checkIfSignedIn();
    [[nodiscard]] QCoro::Task<> _openUpdate(AppUpdateRelease release);

protected:
    bool event(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    [[nodiscard]] static QCoro::Task<> openIn(QPointer<AppUpdateGate> self, AppUpdateRelease release);
    void sync();
    void buildBarrier(const AppUpdateRelease &release);

    ProviderContainer &m_container;
    QPointer<QWidget> m_child;
    QPointer<AppUpdateBarrier> m_barrier;
    Timer *m_timer = nullptr;
    ProviderSubscription m_updateSubscription;
    ProviderSubscription m_authSubscription;
    bool m_started = false;
    bool m_opening = false;
    bool m_openFailed = false;
};

// Offers an optional update in a dismissible dialog; completes when it closes.
[[nodiscard]] QCoro::Task<> showOptionalAppUpdateDialog(QWidget *context, AppUpdateRelease release);

// The shell's 36 x 36 announcement of an optional update.
class AppUpdateAvailableButton final : public NolkPressable {
    Q_OBJECT
public:
    explicit AppUpdateAvailableButton(std::function<void()> onPressed, QWidget *parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintControl(QPainter &painter, bool hovered, bool pressed) override;
    bool event(QEvent *event) override;

private:
    void applyTexts();
};

} // namespace nolk
