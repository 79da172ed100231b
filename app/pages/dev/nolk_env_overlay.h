#pragma once

#include "app/common/environment/app_environment.h"
#include "app/widgets/base/nolk_pressable.h"
#include "runtime/state/provider_container.h"

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <utility>

class QVBoxLayout;

namespace nolk {

class Navigator;
class ProviderContainer;

// An environment's label and its description, as the panel shows them.
std::pair<QString, QString> devEnvironmentTexts(const AppEnvironment &environment);

// The badge's panel: the environments, the design system and the feature tests.
class NolkEnvPanel final : public QWidget {
    Q_OBJECT
public:
    explicit NolkEnvPanel(QWidget *parent = nullptr);
    void rebuild(const AppEnvironment &current, bool switching);
    // The row of an environment, of "design-system" or of "feature-test".
    NolkPressable *row(const QString &name) const;

    std::function<void(AppEnvironment)> onSelect;
    std::function<void()> onDesignSystem;
    std::function<void()> onFeatureTest;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QVBoxLayout *m_column;
};

// The badge of developer mode: the environment and the market, dragged
// anywhere (also out of the window; arrow keys move it while focused), a
// click opens or closes its panel.
class NolkEnvBadge final : public NolkPressable {
    Q_OBJECT
public:
    static constexpr QPoint kStart {20, 56};
    static constexpr int kArrowStep = 10;

    explicit NolkEnvBadge(QWidget *parent = nullptr);
    void setEnvironment(const AppEnvironment &environment);
    QString environmentText() const { return m_environment; }
    // Moves by a drag: the click it ends in does not toggle.
    std::function<void(QPoint)> onMoved;
    QSize sizeHint() const override;

protected:
    void paintControl(QPainter &painter, bool hovered, bool pressed) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    QString m_environment;
    std::optional<QPoint> m_dragOriginPointer;
    std::optional<QPoint> m_dragOriginPosition;
    bool m_dragged = false;
};

// Wraps the main window's content: the content alone while developer mode
// is off, the badge above it once it is on. The panel switches the
// environment, one switch at a time, and opens the developer pages on the
// navigator `navigator` gives.
class NolkEnvOverlay final : public QWidget {
    Q_OBJECT
public:
    NolkEnvOverlay(ProviderContainer &container, QWidget *child, std::function<Navigator *()> navigator,
                   QWidget *parent = nullptr);

    NolkEnvBadge *badge() const { return m_badge; }
    NolkEnvPanel *panel() const { return m_panel; }
    bool panelOpen() const;
    void togglePanel();
    void closePanel();
    // What the panel's rows do (tests press them the same way).
    void select(const AppEnvironment &environment);
    void openDesignSystem();
    void openFeatureTest();
    bool switching() const { return m_switching; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void sync();
    void placePanel();
    AppEnvironment currentEnvironment() const;
    [[nodiscard]] QCoro::Task<> switchTo(AppEnvironment environment);
    void setSwitching(bool switching);
    void push(const QString &name, QWidget *page);

    ProviderContainer &m_container;
    QPointer<QWidget> m_child;
    std::function<Navigator *()> m_navigator;
    NolkEnvBadge *m_badge;
    NolkEnvPanel *m_panel = nullptr;
    bool m_switching = false;
    QMetaObject::Connection m_unlock;
    ProviderSubscription m_auth;
};

} // namespace nolk
