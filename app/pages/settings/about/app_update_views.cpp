/*
 * Presents app updates in three forms: a barrier that blocks the window for a forced release, a
 * dismissible dialog for an optional one, and a small button that announces an update. The gate
 * wraps the application content, starts checks on its first show, on a timer and on sign-in, and
 * watches the update state. Each change runs through sync(), which raises, refills or removes the
 * barrier. Both ways of opening an update show a busy state by rebuilding their panel, wait for
 * the launcher, and then test a guarded pointer before touching any widget.
 */
#include "app/pages/settings/about/app_update_views.h"

#include "app/generated/l10n/l10n.h"
#include "app/providers/auth_state_provider.h"
#include "app/providers/settings/app_update_providers.h"
#include "app/services/update/app_update_controller.h"
#include "app/services/update/app_update_launcher.h"
#include "app/theme/nolk_theme_context.h"
#include "app/widgets/base/nolk_icon.h"
#include "app/widgets/base/nolk_text.h"
#include "app/widgets/base/nolk_widget_metrics.h"
#include "app/widgets/base/overlays/nolk_desktop_dialog.h"
#include "app/widgets/base/overlays/nolk_dialogs.h"
#include "app/widgets/base/overlays/nolk_toast.h"
#include "runtime/async/spawn.h"
#include "runtime/clock/timer.h"

#include <QtCore/QEvent>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QVBoxLayout>

#include <memory>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

constexpr QStringView kAppUpdateGateTag = u"AppUpdateGate";
constexpr qreal kUpdateButtonEdge = 36;
constexpr qreal kPressedOpacity = 0.68;

// The failure line under the description of the forced dialog.
QWidget *appUpdateFailureText(const QWidget *context)
{
    auto *text = new NolkText(S::of(context).appUpdateOpenFailed(), NolkTextVariant::body, NolkTextTone::danger,
                              NolkTextWeight::regular);
    text->setObjectName(u"app-update-open-failed"_s);
    return text;
}

} // namespace

// The default replaces only a title that is missing; one that is present is shown as it is. The
// description below works the same way.
QString appUpdateTitleOf(const QWidget *context, const AppUpdateRelease &release)
{
    return release.title.value_or(S::of(context).appUpdateDefaultTitle());
}

QString appUpdateDescriptionOf(const QWidget *context, const AppUpdateRelease &release)
{
    return release.description.value_or(S::of(context).appUpdateDefaultDescription());
}

// Barrier.

AppUpdateBarrier::AppUpdateBarrier(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(u"app-update-barrier"_s);
    // Mouse events stop at the barrier and are not passed on to the gate underneath.
    setAttribute(Qt::WA_NoMousePropagation);
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(S::of(this).appUpdateActionLabel());
}

NolkDesktopDialogPanel *AppUpdateBarrier::panel() const
{
    return m_panel;
}

// Takes ownership of the panel and deletes the previous one first, so the panel already held must
// not be passed in again. Null just clears the barrier.
void AppUpdateBarrier::setPanel(NolkDesktopDialogPanel *panel)
{
    delete m_panel.data();
    m_panel = panel;
    if (!panel)
        return;
    panel->setParent(this);
    // Placed before it is shown, so the panel does not appear at a default position first.
    placePanel();
    panel->show();
    // With the proxy set, giving the focus to the barrier lands on the action button.
    // buildBarrier() relies on this.
    if (NolkButton *action = panel->primaryButton())
        setFocusProxy(action);
}

void AppUpdateBarrier::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), nolk(this).backgroundScrim);
}

void AppUpdateBarrier::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placePanel();
}

// Centres the panel in the barrier less a gutter on each side and shrinks it to fit. In 800 by 600
// with a gutter of 24 the room is 752 by 552; a panel of 400 by 300 then sits at x = 399 - 200 =
// 199 and y = 299 - 150 = 149, since QRect::center() rounds down here.
void AppUpdateBarrier::placePanel()
{
    if (!m_panel)
        return;
    const int gutter = nolkPx(nolkSpace(this).pageGutter());
    const QRect room = rect().adjusted(gutter, gutter, -gutter, -gutter);
    // The offered size goes in before the hints are read, so that the panel can take it into
    // account in its answer.
    m_panel->setOfferedWidth(room.width());
    m_panel->setOfferedHeight(room.height());
    const QSize hint = m_panel->sizeHint();
    const int width = std::min(room.width(), nolkPx(m_panel->panelWidth()));
    // Text wraps, so where the panel supports it the height is asked for the final width and not
    // taken from the general hint.
    const int height
        = std::min(room.height(), m_panel->hasHeightForWidth() ? m_panel->heightForWidth(width) : hint.height());
    m_panel->setGeometry(QRect(room.center().x() - width / 2, room.center().y() - height / 2, width, height));
}

// A click on the barrier dismisses nothing.
void AppUpdateBarrier::mousePressEvent(QMouseEvent *event)
{
    event->accept();
}

void AppUpdateBarrier::mouseReleaseEvent(QMouseEvent *event)
{
    event->accept();
}

// Escape and every other key stop here.
void AppUpdateBarrier::keyPressEvent(QKeyEvent *event)
{
    // Keys that a child of the barrier leaves unhandled travel up through its parents and would go
    // on to the gate if they were not accepted.
    event->accept();
}

// The keyboard stays on the barrier's action.
bool AppUpdateBarrier::focusNextPrevChild(bool)
{
    // By default Qt hands a Tab press in a child up to its parents, so it arrives here too.
    // Returning true even without a button keeps the focus from moving on to the content.
    if (m_panel && m_panel->primaryButton())
        m_panel->primaryButton()->setFocus(Qt::TabFocusReason);
    return true;
}

// Gate.

AppUpdateGate::AppUpdateGate(ProviderContainer &container, QWidget *child, QWidget *parent)
    : QWidget(parent)
    , m_container(container)
    , m_child(child)
    , m_timer(new Timer(this))
{
    setObjectName(u"app-update-gate"_s);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (child)
        layout->addWidget(child);
    // Only the interval is set here; the timer is started after the first show.
    m_timer->setInterval(kCheckInterval);
    connect(m_timer, &Timer::timeout, this, [this] { _checkIfSignedIn(); });
    m_updateSubscription = m_container.listen(appUpdateControllerProvider,
                                              [this](const AppUpdateState &, const AppUpdateState &) { sync(); });
    m_authSubscription
        = m_container.listen(authStateProvider, [this](const AuthState &previous, const AuthState &next) {
              // Only the change to signed in counts, so further updates while signed in start no
              // check. A user already signed in at construction is covered by the check on first
              // show.
              if (next.status == AuthStatus::signedIn && previous.status != AuthStatus::signedIn)
                  _checkIfSignedIn();
          });
    // A forced release may be known already, and the listener reports only later changes.
    sync();
}

AppUpdateGate::~AppUpdateGate() = default;

// Uses the same test as sync(), so callers can ask without having a gate at hand.
bool AppUpdateGate::blocksWindow(ProviderContainer &container)
{
    return appUpdateForcedRelease(container.read(appUpdateControllerProvider)).has_value();
}

void AppUpdateGate::_checkIfSignedIn()
{
    if (m_container.read(authStateProvider).status != AuthStatus::signedIn)
        return;
    // The controller is passed as an argument because arguments are kept in the coroutine frame.
    // The lambda is a temporary, and a capture would be gone once the coroutine resumes.
    if (AppUpdateController *controller = m_container.notifier(appUpdateControllerProvider))
        spawn(kAppUpdateGateTag, u"update check"_s, [](AppUpdateController *c) -> QCoro::Task<> {
            QCoro::Task<AppUpdateCheckResult> checking = c->checkForUpdate();
            co_await std::move(checking);
        }(controller));
}

// The first check and the hourly timer start once the gate has been shown.
bool AppUpdateGate::event(QEvent *event)
{
    // The flag lets later shows pass, so hiding and showing the gate again starts neither a second
    // check nor a second timer start.
    if (event->type() == QEvent::Show && !m_started) {
        m_started = true;
        const QPointer<AppUpdateGate> self(this);
        QMetaObject::invokeMethod(
            this,
            [self] {
                if (!self)
                    return;
                self->_checkIfSignedIn();
                // The timer also runs while nobody is signed in; those ticks end early in
                // _checkIfSignedIn().
                self->m_timer->start();
            },
            Qt::QueuedConnection);
    } else if (event->type() == QEvent::LanguageChange) {
        // Rebuilds an open barrier, whose texts were translated when its panel was made.
        sync();
    }
    return QWidget::event(event);
}

void AppUpdateGate::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The barrier lies over the layout and not in it, so it has to follow the size by hand. Its
    // own resize then places the panel again.
    if (m_barrier)
        m_barrier->setGeometry(rect());
}

// Safe to call repeatedly in the sense that it compares the state with what is on screen: no
// release removes the barrier, a first one creates it, and a further call only refills it.
void AppUpdateGate::sync()
{
    const std::optional<AppUpdateRelease> forced
        = appUpdateForcedRelease(m_container.read(appUpdateControllerProvider));
    if (!forced) {
        if (m_barrier) {
            // The panel is a child of the barrier and goes with it. The content is enabled again
            // only here, matching the disabling below.
            delete m_barrier.data();
            if (m_child)
                m_child->setEnabled(true);
        }
        return;
    }
    if (!m_barrier) {
        // What was open over the content would stand above the barrier.
        dismissAllNolkDialogs();
        m_barrier = new AppUpdateBarrier(this);
        m_barrier->setGeometry(rect());
        m_barrier->show();
        m_barrier->raise();
        if (m_child)
            m_child->setEnabled(false);
    }
    buildBarrier(*forced);
}

// Needs an existing barrier. The whole panel is made anew from m_opening, m_openFailed and the
// release, so a change to either flag shows only after another sync().
void AppUpdateGate::buildBarrier(const AppUpdateRelease &release)
{
    // Has to be read before setPanel() deletes the old panel along with a focused button.
    const bool hadFocus = m_barrier->isAncestorOf(focusWidget()) || m_barrier->hasFocus();
    const QPointer<AppUpdateGate> self(this);
    NolkDesktopDialogPanelParams params;
    params.title = new NolkDesktopDialogPanelTitle(appUpdateTitleOf(this, release));
    params.message = appUpdateDescriptionOf(this, release);
    if (m_openFailed)
        params.body = appUpdateFailureText(this);
    params.primaryAction = NolkDesktopDialogAction {
        .label = S::of(this).appUpdateNow(),
        .onPressed =
            [self, release] {
                if (self)
                    spawn(kAppUpdateGateTag, u"opening the update"_s, self->_openUpdate(release));
            },
        .loading = m_opening,
        .key = u"app-update-now"_s,
    };
    params.fitContent = true;
    auto *panel = new NolkDesktopDialogPanel(std::move(params));
    panel->setAccessibleName(appUpdateTitleOf(this, release));
    m_barrier->setAccessibleName(S::of(this).appUpdateActionLabel());
    m_barrier->setPanel(panel);
    // Takes the focus if the barrier had it, if nothing in the window has it, or if it lies
    // outside the barrier.
    if (hadFocus || !window()->focusWidget() || !m_barrier->isAncestorOf(window()->focusWidget()))
        m_barrier->setFocus(Qt::OtherFocusReason);
}

QCoro::Task<> AppUpdateGate::_openUpdate(AppUpdateRelease release)
{
    return openIn(QPointer<AppUpdateGate>(this), std::move(release));
}

// The release is held by value, since sync() replaces the panel whose action carried the earlier
// copy. A second press while one opening runs is ignored.
QCoro::Task<> AppUpdateGate::openIn(QPointer<AppUpdateGate> self, AppUpdateRelease release)
{
    if (!self || self->m_opening)
        co_return;
    self->m_opening = true;
    self->m_openFailed = false;
    // Shows the loading button and removes an earlier failure line before the wait begins.
    self->sync();
    QCoro::Task<bool> opening = AppUpdateLauncher::open(std::move(release));
    const bool opened = co_await std::move(opening);
    if (!self)
        co_return;
    self->m_opening = false;
    // A failed opening adds the failure line and frees the button. A successful one does not lift
    // the barrier: that happens only when the state no longer holds a forced release.
    self->m_openFailed = !opened;
    self->sync();
}

// Optional dialog.

namespace {

// Shared by the successive panels of one dialog, so the busy flag survives each rebuild.
struct OptionalDialogState {
    bool opening = false;
};

// Declared ahead because the functions form a circle: the panel's action opens the update, which
// rebuilds the panel.
QWidget *buildOptionalDialog(NolkDialogRoute &route, const AppUpdateRelease &release,
                             const std::shared_ptr<OptionalDialogState> &state);

// The old panel is deleted before the arguments are read again, so they must not refer into it;
// openOptionalUpdate() passes its own copies. The route's content has to be the holder with its
// layout.
void rebuildOptionalDialog(QPointer<NolkDialogRoute> route, const AppUpdateRelease &release,
                           const std::shared_ptr<OptionalDialogState> &state)
{
    if (!route || !route->content())
        return;
    QWidget *holder = route->content();
    QLayout *layout = holder->layout();
    // takeAt() hands over the layout item but does not delete its widget, so both are deleted.
    while (QLayoutItem *item = layout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    layout->addWidget(buildOptionalDialog(*route, release, state));
}

QCoro::Task<> openOptionalUpdate(QPointer<NolkDialogRoute> route, AppUpdateRelease release,
                                 std::shared_ptr<OptionalDialogState> state)
{
    if (state->opening)
        co_return;
    state->opening = true;
    rebuildOptionalDialog(route, release, state);
    // The release is not moved here, because a failure needs it again to rebuild the panel.
    QCoro::Task<bool> opening = AppUpdateLauncher::open(release);
    const bool opened = co_await std::move(opening);
    // The dialog can be closed during the wait, and then there is nothing left to update.
    if (!route)
        co_return;
    // The flag stays set on success, so no second opening can start while the dialog closes.
    if (opened) {
        route->dismiss();
        co_return;
    }
    state->opening = false;
    rebuildOptionalDialog(route, release, state);
    showNolkToast(route, S::of(route).appUpdateOpenFailed(), {.tone = NolkTone::danger});
}

QWidget *buildOptionalDialog(NolkDialogRoute &route, const AppUpdateRelease &release,
                             const std::shared_ptr<OptionalDialogState> &state)
{
    const QPointer<NolkDialogRoute> guard(&route);
    NolkDesktopDialogPanelParams params;
    params.title = new NolkDesktopDialogPanelTitle(appUpdateTitleOf(&route, release));
    params.message = appUpdateDescriptionOf(&route, release);
    params.onClose = [guard] {
        if (guard)
            guard->dismiss();
    };
    params.closeLabel = S::of(&route).commonCloseDialog();
    params.primaryAction = NolkDesktopDialogAction {
        .label = S::of(&route).appUpdateNow(),
        .onPressed =
            [guard, release, state] {
                spawn(kAppUpdateGateTag, u"opening the optional update"_s, openOptionalUpdate(guard, release, state));
            },
        .loading = state->opening,
        .key = u"app-update-now"_s,
    };
    params.fitContent = true;
    auto *panel = new NolkDesktopDialogPanel(std::move(params));
    panel->setObjectName(u"app-update-optional-dialog"_s);
    panel->setAccessibleName(appUpdateTitleOf(&route, release));
    return panel;
}

} // namespace

// Finishes when the dialog closes, whether it was dismissed or the update was opened. The builder
// captures the release and the state by value, so it does not depend on this frame.
QCoro::Task<> showOptionalAppUpdateDialog(QWidget *context, AppUpdateRelease release)
{
    auto state = std::make_shared<OptionalDialogState>();
    NolkDialogOptions options;
    options.barrierDismissible = true;
    options.dialogWidth = NolkDesktopDialogWidth::standard;
    QCoro::Task<std::optional<QVariant>> shown = showNolkDialogVariant(
        context,
        [release, state](NolkDialogRoute &route) -> QWidget * {
            // A holder, so that the busy state can rebuild the panel in place.
            auto *holder = new QWidget;
            auto *layout = new QVBoxLayout(holder);
            layout->setContentsMargins(0, 0, 0, 0);
            layout->addWidget(buildOptionalDialog(route, release, state));
            return holder;
        },
        options);
    co_await std::move(shown);
}

// Update-available button.

AppUpdateAvailableButton::AppUpdateAvailableButton(std::function<void()> onPressed, QWidget *parent)
    : NolkPressable(parent)
{
    setObjectName(u"app-update-available-button"_s);
    setFocusPolicy(Qt::StrongFocus);
    setOnPressed(std::move(onPressed));
    setFixedSize(nolkPx(kUpdateButtonEdge), nolkPx(kUpdateButtonEdge));
    applyTexts();
}

QSize AppUpdateAvailableButton::sizeHint() const
{
    return {nolkPx(kUpdateButtonEdge), nolkPx(kUpdateButtonEdge)};
}

// Keeps the spoken label and the tooltip the same, at construction and after a language change.
void AppUpdateAvailableButton::applyTexts()
{
    const QString label = S::of(this).appUpdateAvailable();
    setSemanticLabel(label);
    setToolTip(label);
}

void AppUpdateAvailableButton::paintControl(QPainter &painter, bool hovered, bool pressed)
{
    const NolkColors colors = nolk(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Set before any drawing, so a press dims the hover shape and the icon alike.
    painter.setOpacity(pressed ? kPressedOpacity : 1.0);
    const qreal radius = nolkShape(this).statusPill();
    const QRectF box = QRectF(rect());
    if (hovered) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(colors.backgroundSubtle);
        painter.drawRoundedRect(box, radius, radius);
    }
    const qreal e = nolkIconSize(this).control();
    // An icon of 20 in a box of 36 starts at 18 - 10 = 8 on both axes. The focus ring comes last,
    // so it lies on top.
    NolkIcon::paint(painter, QRectF(box.center().x() - e / 2, box.center().y() - e / 2, e, e),
                    u"assets/icons/nolk/upgrade-available.svg"_s, colors.textSecondary, false);
    paintFocusRing(painter, box, radius);
}

bool AppUpdateAvailableButton::event(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange)
        applyTexts();
    return NolkPressable::event(event);
}

} // namespace nolk
