/*
 * Lays a draggable badge and a drop-down panel over the app's content, to switch the backend
 * environment and open two developer pages. The overlay owns the state: sync shows or hides the
 * badge whenever the unlock or the auth state changes, and a badge press toggles the panel. A
 * press on a panel row comes back through a callback to select, which starts the switchTo
 * coroutine, or to push, which hands a page to the navigator. The current environment is read from
 * the auth service each time, and m_switching bars a second switch while one runs.
 */
#include "app/pages/dev/nolk_env_overlay.h"

#include "app/common/environment/app_constant.h"
#include "app/common/environment/nolk_dev_tools_unlock.h"
#include "app/generated/l10n/l10n.h"
#include "app/pages/dev/design_system/design_system_page.h"
#include "app/pages/dev/feature_test_page.h"
#include "app/providers/app_providers.h"
#include "app/providers/auth_state_provider.h"
#include "app/services/auth/auth_service.h"
#include "app/theme/nolk_theme_context.h"
#include "app/widgets/base/nolk_icon.h"
#include "app/widgets/base/nolk_surface.h"
#include "app/widgets/base/nolk_text.h"
#include "app/widgets/base/overlays/nolk_toast.h"
#include "runtime/async/guard.h"
#include "runtime/async/spawn.h"
#include "runtime/log/log.h"
#include "runtime/ui/navigator.h"

#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QVBoxLayout>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

constexpr QStringView kNolkEnvOverlayTag = u"NolkEnvOverlay";
// The panel is fixed to this width, and placePanel works out its height from the same number, so
// both uses must stay in step.
constexpr int kPanelWidth = 300;
constexpr int kPanelGap = 8;

QString marketLabel()
{
    // This build serves the overseas market only.
    return S::current().devMarketOverseas();
}

} // namespace

std::pair<QString, QString> devEnvironmentTexts(const AppEnvironment &environment)
{
    const S &s = S::current();
    switch (environment.id()) {
    case AppEnvironment::Id::pro: return {s.authEnvironmentPro(), s.authEnvironmentProDescription()};
    case AppEnvironment::Id::canal: return {s.authEnvironmentCanal(), s.authEnvironmentCanalDescription()};
    case AppEnvironment::Id::pre: return {s.authEnvironmentPre(), s.authEnvironmentPreDescription()};
    // dev leaves the switch for the return below, which also gives the function a result for an id
    // outside the listed cases.
    case AppEnvironment::Id::dev: break;
    }
    return {s.authEnvironmentDev(), s.authEnvironmentDevDescription()};
}

namespace {

// One row of the panel: a leading mark, a title over a subtitle, a trailing mark.
class PanelRow final : public NolkPressable {
public:
    // The layout takes over leading and trailing as children of the row. trailing may be null, as
    // it is for environment rows; leading may not.
    PanelRow(QWidget *leading, const QString &title, const QString &subtitle, QWidget *trailing, QWidget *parent)
        : NolkPressable(parent)
    {
        setIsButton(true);
        setSemanticLabel(title);
        setFocusPolicy(Qt::StrongFocus);
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(8, 6, 8, 6);
        row->setSpacing(10);
        row->addWidget(leading, 0, Qt::AlignVCenter);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(2);
        texts->addWidget(new NolkText(title, NolkTextVariant::body, NolkTextTone::primary, NolkTextWeight::semibold));
        auto *sub = new NolkText(subtitle, NolkTextVariant::caption, NolkTextTone::secondary, NolkTextWeight::regular);
        // One line with an ellipsis keeps a long description from making its row taller than the
        // others.
        sub->setMaxLines(1);
        sub->setEllipsis(true);
        texts->addWidget(sub);
        row->addLayout(texts, 1);
        if (trailing)
            row->addWidget(trailing, 0, Qt::AlignVCenter);
    }

protected:
    void paintControl(QPainter &painter, bool hovered, bool pressed) override
    {
        // Set before anything is drawn, so that a row waiting for a running switch has its
        // highlight and focus ring dimmed as well.
        painter.setOpacity(usable() ? 1.0 : 0.42);
        if (hovered || pressed) {
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(Qt::NoPen);
            painter.setBrush(nolk(this).backgroundSubtle);
            painter.drawRoundedRect(QRectF(rect()), 8, 8);
        }
        paintFocusRing(painter, QRectF(rect()).adjusted(1, 1, -1, -1), 8);
    }
};

// The ring of an environment row, with a dot for the current one.
class EnvironmentRing final : public QWidget {
public:
    EnvironmentRing(bool current, QWidget *parent = nullptr)
        : QWidget(parent)
        , m_current(current)
    {
        setFixedSize(16, 16);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const NolkColors colors = nolk(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(m_current ? colors.actionAccent : colors.textTertiary, 1.5));
        painter.setBrush(Qt::NoBrush);
        // The inset is half the pen width of 1.5, so the whole stroke falls inside the 16 by 16
        // widget and is not cut off at its edges.
        painter.drawEllipse(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75));
        if (m_current) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(colors.actionAccent);
            // 8 wide from offset 4, the dot leaves 4 on each side of the 16 and so sits in the
            // centre.
            painter.drawEllipse(QRectF(4, 4, 8, 8));
        }
    }

private:
    bool m_current;
};

NolkIcon *panelIcon(const QString &asset, bool accent)
{
    auto *icon = new NolkIcon(asset);
    icon->setIconSize(16);
    if (accent)
        icon->setColorRole(&NolkColors::actionAccent);
    return icon;
}

} // namespace

NolkEnvPanel::NolkEnvPanel(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(u"nolk-env-panel"_s);
    setFixedWidth(kPanelWidth);
    nolkSetAccessibleRole(this, QAccessible::Pane);
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(12, 12, 12, 12);
    m_column->setSpacing(4);
}

// Recreates the whole content for the given state. It may be called while one of the rows is still
// handling its own press: select starts switchTo, which calls setSwitching and so lands here
// before the press handler has returned.
void NolkEnvPanel::rebuild(const AppEnvironment &current, bool switching)
{
    while (QLayoutItem *item = m_column->takeAt(0)) {
        if (QWidget *widget = item->widget()) {
            // The old row may be the one whose handler is running, so it is deleted later, from
            // the event loop. Until then it is hidden, and its name is cleared so that row() can't
            // find it in place of its successor.
            widget->hide();
            widget->setObjectName(QString());
            widget->deleteLater();
        }
        delete item;
    }
    const S &s = S::current();
    auto *heading
        = new NolkText(s.devEnvPanelTitle(), NolkTextVariant::body, NolkTextTone::primary, NolkTextWeight::semibold);
    heading->setHeading(true);
    m_column->addWidget(heading);
    for (const AppEnvironment &environment : AppEnvironment::values()) {
        const auto [label, description] = devEnvironmentTexts(environment);
        auto *row = new PanelRow(new EnvironmentRing(environment == current), label, description, nullptr, this);
        row->setObjectName(u"nolk-env-row-"_s + environment.name());
        row->setSelectedState(environment == current);
        // One switch at a time: the choices wait for the running one.
        row->setUsable(!switching);
        // The environment is captured by value, since the handler outlives the loop. onSelect is
        // tested at press time, so it may be set after the rows are built.
        row->setOnPressed([this, environment] {
            if (onSelect)
                onSelect(environment);
        });
        m_column->addWidget(row);
    }
    auto *note
        = new NolkText(s.devEnvPanelNote(), NolkTextVariant::caption, NolkTextTone::tertiary, NolkTextWeight::regular);
    m_column->addWidget(note);
    m_column->addWidget(new NolkDivider(Qt::Horizontal));
    const auto chevron = [] { return panelIcon(u"assets/icons/nolk/chevron-right.svg"_s, false); };
    auto *design = new PanelRow(panelIcon(u"assets/icons/nolk/model-grid.svg"_s, true), s.devDesignSystemTitle(),
                                s.devDesignSystemSubtitle(), chevron(), this);
    design->setObjectName(u"nolk-env-row-design-system"_s);
    design->setOnPressed([this] {
        if (onDesignSystem)
            onDesignSystem();
    });
    m_column->addWidget(design);
    auto *tests = new PanelRow(panelIcon(u"assets/icons/nolk/sliders.svg"_s, true), s.devFeatureTestTitle(),
                               s.devFeatureTestSubtitle(), chevron(), this);
    tests->setObjectName(u"nolk-env-row-feature-test"_s);
    tests->setOnPressed([this] {
        if (onFeatureTest)
            onFeatureTest();
    });
    m_column->addWidget(tests);
}

// Takes the name of an environment, or "design-system" or "feature-test". Returns null before the
// first rebuild, as the rows don't exist until then.
NolkPressable *NolkEnvPanel::row(const QString &name) const
{
    return findChild<NolkPressable *>(u"nolk-env-row-"_s + name);
}

void NolkEnvPanel::paintEvent(QPaintEvent *)
{
    const NolkColors colors = nolk(this);
    nolkPaintRoundedBox(this, colors.backgroundElevated, colors.borderDefault, 12);
}

NolkEnvBadge::NolkEnvBadge(QWidget *parent)
    : NolkPressable(parent)
{
    setObjectName(u"nolk-env-badge"_s);
    setIsButton(true);
    setFocusPolicy(Qt::StrongFocus);
    setClickCursor(Qt::SizeAllCursor);
}

// The badge is in no layout, so it has to resize itself when its text changes. placePanel uses the
// badge's height, which is why sync calls this first.
void NolkEnvBadge::setEnvironment(const AppEnvironment &environment)
{
    m_environment = environment.name().toUpper();
    setSemanticLabel(S::current().devEnvBadge() + u", "_s + m_environment + u", "_s + marketLabel());
    updateGeometry();
    adjustSize();
    update();
}

// Has to agree with paintControl, which draws with the same fonts and margins. The height is
// int(22 + 13.2) + 16 = 51: 8 above, 22 for the name, 13 for the market and 8 below. The width is
// that of the wider text plus 12 on each side.
QSize NolkEnvBadge::sizeHint() const
{
    QFont name = font();
    name.setPixelSize(20);
    name.setWeight(QFont::Black);
    QFont market = font();
    market.setPixelSize(11);
    market.setWeight(QFont::DemiBold);
    const int width = std::max(QFontMetrics(name).horizontalAdvance(m_environment),
                               QFontMetrics(market).horizontalAdvance(marketLabel()));
    return {width + 24, int(20 * 1.1 + 11 * 1.2) + 16};
}

void NolkEnvBadge::paintControl(QPainter &painter, bool, bool)
{
    const NolkColors colors = nolk(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colors.actionAccent);
    painter.drawRoundedRect(QRectF(rect()), 10, 10);
    QFont name = painter.font();
    name.setPixelSize(20);
    name.setWeight(QFont::Black);
    painter.setFont(name);
    painter.setPen(colors.textInverse);
    const int nameHeight = int(20 * 1.1);
    painter.drawText(QRect(12, 8, width() - 24, nameHeight), Qt::AlignLeft | Qt::AlignVCenter, m_environment);
    QFont market = name;
    market.setPixelSize(11);
    market.setWeight(QFont::DemiBold);
    painter.setFont(market);
    // Fades the market line against the name; it is set back to 1 below so that the focus ring is
    // drawn at full strength.
    painter.setOpacity(0.75);
    painter.drawText(QRect(12, 8 + nameHeight, width() - 24, int(11 * 1.2)), Qt::AlignLeft | Qt::AlignVCenter,
                     marketLabel());
    painter.setOpacity(1);
    paintFocusRing(painter, QRectF(rect()).adjusted(1, 1, -1, -1), 10);
}

// Records where the pointer and the badge were, so that each move is computed from the start of
// the drag and rounding or skipped events can't add up. The base class still sees the press, since
// it may yet turn out to be a click.
void NolkEnvBadge::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        m_dragOriginPointer = event->globalPosition().toPoint();
        m_dragOriginPosition = pos();
        m_dragged = false;
    }
    NolkPressable::mousePressEvent(event);
}

void NolkEnvBadge::mouseMoveEvent(QMouseEvent *event)
{
    if (m_dragOriginPointer && m_dragOriginPosition) {
        // Global coordinates are needed because the badge moves under the pointer, which would
        // shift local ones with every step.
        const QPoint delta = event->globalPosition().toPoint() - *m_dragOriginPointer;
        // Small jitters still count as a click: a shift of (1, 1) has length 2 and is ignored,
        // while (2, 1) reaches 3 and starts the drag. Once started, the drag goes on even if the
        // pointer returns to its origin.
        if (m_dragged || delta.manhattanLength() >= 3) {
            // Not clamped: the badge may leave the window.
            m_dragged = true;
            move(*m_dragOriginPosition + delta);
            if (onMoved)
                onMoved(pos());
        }
    }
    NolkPressable::mouseMoveEvent(event);
}

void NolkEnvBadge::mouseReleaseEvent(QMouseEvent *event)
{
    // Kept before the reset, because the branch below still needs to know whether this press
    // became a drag.
    const bool dragged = m_dragged;
    m_dragOriginPointer.reset();
    m_dragOriginPosition.reset();
    m_dragged = false;
    if (dragged) {
        // A drag is no click.
        cancelPress();
        event->accept();
        return;
    }
    NolkPressable::mouseReleaseEvent(event);
}

// Arrow keys move the badge by kArrowStep and report it through onMoved, as a drag does, so an
// open panel follows. Other keys go to the base class.
void NolkEnvBadge::keyPressEvent(QKeyEvent *event)
{
    QPoint step;
    switch (event->key()) {
    case Qt::Key_Left: step = {-kArrowStep, 0}; break;
    case Qt::Key_Right: step = {kArrowStep, 0}; break;
    case Qt::Key_Up: step = {0, -kArrowStep}; break;
    case Qt::Key_Down: step = {0, kArrowStep}; break;
    default: NolkPressable::keyPressEvent(event); return;
    }
    move(pos() + step);
    if (onMoved)
        onMoved(pos());
    event->accept();
}

// The child fills the layout, while the badge and panel are plain children outside it and float
// above. A null child is replaced by an empty widget. Both floating widgets must exist before the
// final sync, which uses them. The navigator is passed as a function and asked for at each push,
// so it need not exist yet.
NolkEnvOverlay::NolkEnvOverlay(ProviderContainer &container, QWidget *child, std::function<Navigator *()> navigator,
                               QWidget *parent)
    : QWidget(parent)
    , m_container(container)
    , m_child(child ? child : new QWidget)
    , m_navigator(std::move(navigator))
{
    setObjectName(u"nolk-env-overlay"_s);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_child);
    m_badge = new NolkEnvBadge(this);
    m_badge->move(NolkEnvBadge::kStart);
    m_badge->setOnPressed([this] { togglePanel(); });
    m_badge->onMoved = [this](QPoint) { placePanel(); };
    m_panel = new NolkEnvPanel(this);
    m_panel->onSelect = [this](AppEnvironment environment) { select(environment); };
    m_panel->onDesignSystem = [this] { openDesignSystem(); };
    m_panel->onFeatureTest = [this] { openFeatureTest(); };
    m_panel->hide();
    m_unlock = connect(&NolkDevToolsUnlock::listenable(), &NolkDevToolsUnlock::changed, this, [this] { sync(); });
    m_auth = m_container.listen(authStateProvider, [this](const AuthState &, const AuthState &) { sync(); });
    sync();
}

// Falls back to pro when there is no auth service.
AppEnvironment NolkEnvOverlay::currentEnvironment() const
{
    const std::shared_ptr<AuthService> auth = m_container.read(authServiceProvider);
    return auth ? auth->api().environment : AppEnvironment::pro;
}

// Brings badge and panel in line with the present state; safe to repeat. When switching is not
// allowed, it also closes a panel left open. A hidden panel isn't rebuilt here, since togglePanel
// does that before showing it.
void NolkEnvOverlay::sync()
{
    const bool shown = AppConstant::allowEnvironmentSwitch();
    m_badge->setVisible(shown);
    if (!shown) {
        m_panel->hide();
        return;
    }
    m_badge->setEnvironment(currentEnvironment());
    m_badge->raise();
    if (m_panel->isVisible())
        m_panel->rebuild(currentEnvironment(), m_switching);
    placePanel();
}

bool NolkEnvOverlay::panelOpen() const
{
    return m_panel->isVisible();
}

void NolkEnvOverlay::togglePanel()
{
    if (panelOpen()) {
        closePanel();
        return;
    }
    // Rebuilt on each opening, because sync and setSwitching skip a hidden panel and its rows may
    // be out of date.
    m_panel->rebuild(currentEnvironment(), m_switching);
    m_panel->show();
    m_panel->raise();
    placePanel();
}

void NolkEnvOverlay::closePanel()
{
    m_panel->hide();
}

void NolkEnvOverlay::placePanel()
{
    // The note wraps: the panel is as high as its width needs.
    QLayout *column = m_panel->layout();
    // The panel is in no layout of the overlay, so its size has to be set by hand. Content that
    // wraps needs the height for this exact width, which the plain size hint need not give.
    m_panel->resize(kPanelWidth,
                    column->hasHeightForWidth() ? column->totalHeightForWidth(kPanelWidth)
                                                : m_panel->sizeHint().height());
    // Hangs the panel under the badge's left edge: with the badge at (20, 40) and 51 high, the
    // panel goes to (20, 40 + 51 + 8) = (20, 99).
    m_panel->move(m_badge->pos() + QPoint(0, m_badge->height() + kPanelGap));
}

void NolkEnvOverlay::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The panel is raised last, so it lies above the badge where the two overlap.
    m_badge->raise();
    m_panel->raise();
}

// Choosing the current environment just closes the panel, even during a switch. Any other choice
// is dropped while a switch runs, whatever the rows allow.
void NolkEnvOverlay::select(const AppEnvironment &environment)
{
    if (environment == currentEnvironment()) {
        closePanel();
        return;
    }
    if (m_switching)
        return;
    // switchTo runs up to its first suspension within this call, so m_switching is already set
    // when select returns and a second press finds it.
    spawn(kNolkEnvOverlayTag, u"switchEnvironment"_s, switchTo(environment));
}

void NolkEnvOverlay::setSwitching(bool switching)
{
    m_switching = switching;
    if (m_panel->isVisible())
        m_panel->rebuild(currentEnvironment(), m_switching);
}

// Takes the environment by value, because the caller's reference may be gone by the time the
// coroutine resumes.
QCoro::Task<> NolkEnvOverlay::switchTo(AppEnvironment environment)
{
    // The overlay may be destroyed during the await. The guard tells, and after it fails no member
    // may be touched.
    const Guard guard(this);
    setSwitching(true);
    AuthStateNotifier *notifier = m_container.notifier(authStateProvider);
    if (notifier) {
        QCoro::Task<> switching = notifier->switchEnvironment(environment);
        co_await std::move(switching);
    }
    if (!guard)
        co_return;
    setSwitching(false);
    // Success is judged by reading the environment again, not by a result of the call. A null
    // notifier therefore ends in the failure toast as well, since nothing has changed.
    if (currentEnvironment() == environment) {
        // Closed before sync, which then has just the badge to update and no panel to rebuild.
        closePanel();
        sync();
        co_return;
    }
    // The switch did not take: the panel stays open for another try.
    Log::debug(kNolkEnvOverlayTag, u"NolkEnvOverlay switch env failed: to "_s + environment.name());
    showNolkToast(this, S::current().devEnvSwitchFailed(), NolkToastOptions {.tone = NolkTone::danger});
}

// Takes charge of the page: it goes to the navigator or, when there is none, is deleted here, as
// the callers create it before knowing. The panel closes in either case.
void NolkEnvOverlay::push(const QString &name, QWidget *page)
{
    closePanel();
    Navigator *navigator = m_navigator ? m_navigator() : nullptr;
    if (!navigator) {
        delete page;
        return;
    }
    navigator->push(name, page);
}

void NolkEnvOverlay::openDesignSystem()
{
    push(u"/dev/design-system"_s, new DesignSystemPage);
}

void NolkEnvOverlay::openFeatureTest()
{
    // The page gets a pointer to the overlay's container, which the overlay itself holds by
    // reference, so the container has to outlive both.
    push(u"/dev/feature-test"_s, new FeatureTestPage(&m_container));
}

} // namespace nolk
