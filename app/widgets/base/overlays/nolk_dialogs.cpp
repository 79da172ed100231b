/*
 * Shows modal dialogs as entries in a window's overlay layer and lets coroutines wait for how they
 * end. `present` builds a route, puts the caller's content in it and returns an awaiter; route and
 * awaiter share one outcome object, so the result outlives the widget. Pops, barrier presses,
 * Escape, a hidden window and the destructor all end in `finish`, which records the first ending,
 * queues the waiting coroutine and takes the route out of its layer. The show functions differ in
 * the limits, the frame kind and the content they pass to `present`. A process-wide list of weak
 * pointers lets `dismissAllNolkDialogs` reach the routes that are still open.
 */
#include "app/widgets/base/overlays/nolk_dialogs.h"

#include "app/generated/l10n/l10n.h"
#include "app/services/core/protocol_agreement.h"
#include "app/theme/nolk_theme_context.h"
#include "app/widgets/base/desktop_key_sound.h"
#include "app/widgets/base/nolk_widget_metrics.h"
#include "runtime/ui/overlay_layer.h"

#include <QtCore/QCoreApplication>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QTextDocument>
#include <QtWidgets/QApplication>
#include <QtWidgets/QTextBrowser>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace nolk {

namespace {

// Entries are weak, so a destroyed route turns into null here instead of dangling. Readers have to
// check for null, as `openRoutes` does.
QList<QPointer<NolkDialogRoute>> &routes()
{
    // Allocated once and never freed, so the list stays usable while other statics are destroyed
    // at exit.
    static auto *const list = new QList<QPointer<NolkDialogRoute>>;
    return *list;
}

} // namespace

// The opener is read from the window's focus before any content exists; read later, it could be a
// control of the dialog itself.
NolkDialogRoute::NolkDialogRoute(QWidget *window, Setup setup)
    : m_setup(setup)
    , m_window(window)
    , m_opener(window ? window->focusWidget() : nullptr)
    , m_outcome(std::make_shared<NolkDialogOutcome>())
{
    setObjectName(u"nolk-dialog-route"_s);
    setAttribute(Qt::WA_NoSystemBackground);
    // The route must be able to hold the keyboard itself: with no focusable content, `present`
    // focuses it so that Escape still reaches `keyPressEvent`.
    setFocusPolicy(Qt::StrongFocus);
    if (window)
        window->installEventFilter(this);
    // Null entries of destroyed routes are swept here, whenever a new route registers, which keeps
    // the list from growing.
    routes().removeAll(QPointer<NolkDialogRoute>());
    routes().append(this);
}

// Passing false for `removeEntry` skips the focus return and the removal, since the widget is
// already being destroyed. A coroutine still waiting is resumed with no result; after an earlier
// ending the call does nothing.
NolkDialogRoute::~NolkDialogRoute()
{
    // The window or its layer went with the dialog still open.
    finish(std::nullopt, false);
}

// The awaiter takes its share of the outcome before the builder runs, so a builder that pops at
// once still delivers its result. The builder is called at most once, inside this call.
NolkDialogAwaiter NolkDialogRoute::present(QWidget *context, const std::function<QWidget *(NolkDialogRoute &)> &build,
                                           Setup setup)
{
    OverlayLayer *layer = OverlayLayer::of(context);
    if (!layer || !layer->window()) {
        // An outcome that is already done makes `await_ready` true, so the caller goes on without
        // suspending and gets no result.
        auto outcome = std::make_shared<NolkDialogOutcome>();
        outcome->done = true;
        return NolkDialogAwaiter(outcome);
    }
    auto *route = new NolkDialogRoute(layer->window(), setup);
    NolkDialogAwaiter awaiter(route->m_outcome);
    // The route is not a child of `context`, so the reading direction has to be copied over.
    route->setLayoutDirection(context->layoutDirection());
    layer->insertFilling(route);
    if (QWidget *content = build ? build(*route) : nullptr)
        route->setContent(content);
    // The builder may have ended the dialog already.
    if (!route->m_outcome->done) {
        // `setContent` only places the content in the route; its first size and position come from
        // here.
        route->layoutContent();
        // Content that took the keyboard when shown (a field to type in) keeps it.
        QWidget *focused = route->window()->focusWidget();
        // Focus left on the page beneath would send keys there, past the dialog.
        if (!focused || !route->isAncestorOf(focused))
            route->setFocus(Qt::OtherFocusReason);
    }
    return awaiter;
}

// An ended route can still exist until its deletion is carried out, so the done flag is checked as
// well as the pointer.
QList<NolkDialogRoute *> NolkDialogRoute::openRoutes()
{
    QList<NolkDialogRoute *> open;
    for (const QPointer<NolkDialogRoute> &route : std::as_const(routes())) {
        if (route && !route->m_outcome->done)
            open.append(route);
    }
    return open;
}

// `m_content` stays the builder's widget while `m_frame` is the box that gets positioned. They
// differ for the surface frame, where the content is wrapped, and are the same widget otherwise.
// `layoutContent` relies on this: it looks for panel types in `m_content` but sizes `m_frame`.
void NolkDialogRoute::setContent(QWidget *content)
{
    m_content = content;
    if (m_setup.frame == Frame::surface) {
        auto *surface = new NolkSurface(NolkSurfaceVariant::elevated, content);
        surface->setObjectName(u"nolk-dialog-surface"_s);
        surface->setFillRole(&NolkColors::backgroundCanvas);
        surface->setShadowRole(&NolkEffects::overlay);
        surface->setPadding(QMargins());
        surface->setClip(true);
        m_frame = surface;
    } else {
        m_frame = content;
    }
    m_frame->setParent(this);
    m_frame->installEventFilter(this);
    // `setParent` hides a widget, so it has to be shown again explicitly.
    m_frame->show();
}

// In a route 800 high with a page gutter of 24, the full window frame offers 800, the padded one
// 800 - 48 = 752, and the surface one with factor 0.85 offers 680. The padded value stops at 0
// when the window is lower than both gutters.
qreal NolkDialogRoute::offeredHeight() const
{
    if (m_setup.frame == Frame::fullWindow)
        return height();
    if (m_setup.frame == Frame::padded)
        return std::max<qreal>(0, height() - 2 * nolkSpace(this).pageGutter());
    return height() * m_setup.maxHeightFactor;
}

QRect NolkDialogRoute::contentGeometry() const
{
    return m_frame ? m_frame->geometry() : QRect();
}

void NolkDialogRoute::layoutContent()
{
    // Setting limits or geometry below can lead back here; such a nested call is dropped.
    if (!m_frame || m_layingOut)
        return;
    if (m_setup.frame == Frame::fullWindow) {
        m_frame->setGeometry(rect());
        return;
    }
    m_layingOut = true;
    const qreal offered = offeredHeight();
    const qreal gutter = m_setup.frame == Frame::padded ? nolkSpace(this).pageGutter() : 0;
    // With a route 700 wide, a gutter of 24 and a limit of 800, the content is offered 652.
    const qreal offeredWidth = std::min<qreal>(m_setup.maxWidth, std::max<qreal>(0, width() - 2 * gutter));
    // The panels must know their limits before the size hints are read below, because the limits
    // shape those hints.
    if (auto *panel = qobject_cast<NolkDesktopDialogPanel *>(m_content.data())) {
        panel->setOfferedWidth(offeredWidth);
        panel->setOfferedHeight(offered);
    } else if (auto *workspace = qobject_cast<NolkDesktopWorkspaceDialogPanel *>(m_content.data())) {
        workspace->setOfferedHeight(std::min(offered, height() * m_setup.maxHeightFactor));
    }
    const int maxWidth = nolkPx(offeredWidth);
    // `offeredHeight` leaves the factor out for the padded frame, so it is applied here. At 800
    // high with a gutter of 24, factor 0.85 gives min(752, 680) = 680 and factor 1 gives 752.
    const int maxHeight
        = nolkPx(m_setup.frame == Frame::padded ? std::min(offered, height() * m_setup.maxHeightFactor) : offered);
    const QSize hint = m_frame->sizeHint().expandedTo(m_frame->minimumSizeHint());
    // The lower bound is cut to `maxWidth` too, which keeps the bounds of `std::clamp` in order: a
    // minimum width of 600 in an offer of 500 gives 500.
    const int w = std::clamp(hint.width(), std::min(m_frame->minimumWidth(), maxWidth),
                             std::min(m_frame->maximumWidth(), maxWidth));
    // Wrapping content gets its height from the width just chosen, as the hint's height may belong
    // to another width.
    const int natural = m_frame->hasHeightForWidth() ? m_frame->heightForWidth(w) : hint.height();
    const int h = std::clamp(natural, 0, std::min(m_frame->maximumHeight(), maxHeight));
    m_frame->setGeometry(QRect((width() - w) / 2, (height() - h) / 2, w, h));
    m_layingOut = false;
}

void NolkDialogRoute::pop(QVariant result)
{
    finish(std::move(result), true);
}

void NolkDialogRoute::dismiss()
{
    finish(std::nullopt, true);
}

// The done flag is set before anything else happens, so a second ending, including the one from
// the destructor, returns at once and cannot replace the result.
void NolkDialogRoute::finish(std::optional<QVariant> result, bool removeEntry)
{
    if (m_outcome->done)
        return;
    m_outcome->done = true;
    m_outcome->result = std::move(result);
    // Once ended, the route no longer needs to hear that the window hides.
    if (m_window)
        m_window->removeEventFilter(this);
    // The handle is taken out of the outcome so it is resumed once. The queued call is bound to
    // the application object and not to the route, so it still runs after the route is deleted.
    // With no waiter yet, a later `co_await` finds the outcome done and does not suspend.
    if (const std::coroutine_handle<> waiter = std::exchange(m_outcome->waiter, {})) {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [waiter] { waiter.resume(); }, Qt::QueuedConnection);
    }
    if (!removeEntry)
        return;
    // As a modal dialog does: the control that opened it has the keyboard again.
    if (m_opener && m_opener->isVisible() && m_opener->isEnabled() && !isAncestorOf(m_opener))
        m_opener->setFocus(Qt::OtherFocusReason);
    // This can run inside the route's own mouse or key handler, so without a layer entry the
    // deletion is deferred.
    if (OverlayLayer *layer = OverlayLayer::of(this); layer && layer->contains(this))
        layer->remove(this);
    else
        deleteLater();
}

void NolkDialogRoute::paintEvent(QPaintEvent *)
{
    if (!m_setup.scrim)
        return;
    QPainter painter(this);
    painter.fillRect(rect(), nolk(this).backgroundScrim);
}

void NolkDialogRoute::mousePressEvent(QMouseEvent *event)
{
    // Accepted before the checks, so a press on the scrim does not travel on to the parent even
    // when the barrier does not dismiss.
    event->accept();
    // Presses inside the dialog that its content did not take are no barrier taps.
    if (m_frame && m_frame->geometry().contains(event->position().toPoint()))
        return;
    if (m_setup.barrierDismissible)
        dismiss();
}

void NolkDialogRoute::keyPressEvent(QKeyEvent *event)
{
    // With the barrier off, Escape falls through and is swallowed like other keys.
    if (event->key() == Qt::Key_Escape && m_setup.barrierDismissible) {
        dismiss();
        return;
    }
    // Keys stop at the dialog: the page beneath is not reachable while it is open.
    event->accept();
}

// Qt passes Tab handling up from the focused child to its ancestors; this override ends that climb
// at the route. It returns true even with nothing to focus, so the search does not go on to the
// page.
bool NolkDialogRoute::focusNextPrevChild(bool next)
{
    QList<QWidget *> chain;
    for (QWidget *w = nextInFocusChain(); w && w != this; w = w->nextInFocusChain()) {
        if (isAncestorOf(w) && w->isVisibleTo(this) && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus))
            chain.append(w);
    }
    if (chain.isEmpty())
        return true;
    const qsizetype n = chain.size();
    const qsizetype at = chain.indexOf(QApplication::focusWidget());
    // Wraps at both ends: with three controls, Tab on index 2 gives (2 + 1) % 3 = 0 and Backtab on
    // index 0 gives (0 + 2) % 3 = 2. When the route itself has the focus, `at` is -1 and the walk
    // starts at the first or last control.
    const qsizetype to = at < 0 ? (next ? 0 : n - 1) : (at + (next ? 1 : n - 1)) % n;
    chain.at(to)->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

bool NolkDialogRoute::event(QEvent *event)
{
    switch (event->type()) {
    case QEvent::Resize:
    case QEvent::LayoutDirectionChange: layoutContent(); break;
    default:
        // The page gutter comes from the theme, so a theme change can alter the content's limits.
        if (nolkIsThemeEvent(event))
            layoutContent();
        break;
    }
    return QWidget::event(event);
}

bool NolkDialogRoute::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_window) {
        // Closing the window hides it (a minimised window's hide is spontaneous).
        if (event->type() == QEvent::Hide && !event->spontaneous())
            dismiss();
        return false;
    }
    // The filter sees the request before the frame has handled it. Queuing lets the frame update
    // its layout first, so the hints read later are current.
    if (watched == m_frame && event->type() == QEvent::LayoutRequest)
        QMetaObject::invokeMethod(this, &NolkDialogRoute::layoutContent, Qt::QueuedConnection);
    return false;
}

// An explicit width wins over the width class: width 500 together with the wide class gives 500.
qreal nolkDialogContentWidth(const NolkDialogOptions &options)
{
    if (options.width)
        return *options.width;
    if (options.dialogWidth)
        return resolveNolkDialogPanelLayout(*options.dialogWidth).width;
    return 800;
}

namespace {

// The awaiter is held by value in the coroutine frame, which keeps the outcome alive while
// waiting. The keyboard sync also runs when no dialog could be opened.
QCoro::Task<std::optional<QVariant>> awaitDialog(NolkDialogAwaiter awaiter)
{
    std::optional<QVariant> result = co_await awaiter;
    // Keys held while the dialog was open must not stay logically pressed.
    DesktopKeyboardFocus::scheduleKeyboardStateSync();
    co_return result;
}

} // namespace

// `present` runs within this call, so the dialog is already open when the task is returned.
QCoro::Task<std::optional<QVariant>> showNolkDialogVariant(QWidget *context, NolkDialogBuilder builder,
                                                           NolkDialogOptions options)
{
    NolkDialogRoute::Setup setup;
    setup.barrierDismissible = options.barrierDismissible;
    setup.maxWidth = nolkDialogContentWidth(options);
    setup.maxHeightFactor = options.maxHeightFactor;
    setup.frame = NolkDialogRoute::Frame::surface;
    return awaitDialog(NolkDialogRoute::present(context, builder, setup));
}

// Options are taken by value because the coroutine outlives the call. The task starts eagerly, so
// the dialog is shown and focused before the first suspension.
QCoro::Task<std::optional<bool>> showNolkConfirmationDialog(QWidget *context, NolkConfirmationDialogOptions options)
{
    NolkDialogRoute::Setup setup;
    setup.barrierDismissible = options.barrierDismissible;
    const qreal classWidth = resolveNolkDialogPanelLayout(options.width).width;
    // The caller can narrow the class width but not widen it: for a class 560 wide, 400 gives 400
    // and 900 gives 560.
    setup.maxWidth = std::min(options.maxWidth.value_or(classWidth), classWidth);
    setup.maxHeightFactor = 1;
    setup.frame = NolkDialogRoute::Frame::padded;
    // Carries the panel out of the builder, which `present` receives as a copy inside a
    // `std::function`. It stays null when nothing was opened.
    const auto shownPanel = std::make_shared<QPointer<NolkDesktopDialogPanel>>();
    const NolkDialogBuilder build = [options, shownPanel](NolkDialogRoute &route) -> QWidget * {
        // The callbacks live in the panel's buttons and hold the route weakly, so a late call
        // after the route is gone does nothing.
        const QPointer<NolkDialogRoute> guard(&route);
        NolkDesktopDialogPanelParams params;
        params.title = new NolkDesktopDialogPanelTitle(options.title);
        params.message = options.message;
        params.onClose = [guard] {
            if (guard)
                guard->popWith(false);
        };
        params.closeLabel = options.closeLabel;
        params.width = options.width;
        params.fitContent = options.fitContent;
        params.contentSpacingCompact = options.contentSpacingCompact;
        params.secondaryAction = NolkDesktopDialogAction {
            .label = options.cancelLabel.value_or(S::of(&route).commonCancel()),
            .onPressed =
                [guard] {
                    if (guard)
                        guard->popWith(false);
                },
            .variant = NolkButtonVariant::secondary,
            .key = u"nolk-confirmation-cancel"_s,
        };
        params.primaryAction = NolkDesktopDialogAction {
            .label = options.confirmLabel,
            .onPressed =
                [guard] {
                    if (guard)
                        guard->popWith(true);
                },
            .variant = options.confirmVariant,
            .key = u"nolk-confirmation-confirm"_s,
        };
        auto *panel = new NolkDesktopDialogPanel(std::move(params));
        *shownPanel = panel;
        return panel;
    };
    NolkDialogAwaiter awaiter = NolkDialogRoute::present(context, build, setup);
    // The keyboard starts on a button, so Enter answers at once: on confirm, or
    // on cancel when confirming destroys something and Enter must not do it by accident.
    if (const QPointer<NolkDesktopDialogPanel> panel = *shownPanel) {
        NolkButton *first
            = options.confirmVariant == NolkButtonVariant::danger ? panel->secondaryButton() : panel->primaryButton();
        if (first)
            first->setFocus(Qt::OtherFocusReason);
    }
    QCoro::Task<std::optional<QVariant>> shown = awaitDialog(std::move(awaiter));
    const std::optional<QVariant> result = co_await std::move(shown);
    co_return nolkDialogResultAs<bool>(result);
}

QCoro::Task<std::optional<QVariant>> showNolkWorkspaceDialogVariant(QWidget *context, NolkDialogBuilder builder)
{
    NolkDialogRoute::Setup setup;
    setup.barrierDismissible = true;
    setup.maxWidth = resolveNolkDialogPanelLayout(NolkDesktopDialogWidth::wide).width;
    setup.maxHeightFactor = 0.85;
    setup.frame = NolkDialogRoute::Frame::padded;
    return awaitDialog(NolkDialogRoute::present(context, builder, setup));
}

QCoro::Task<std::optional<QVariant>> showNolkFullWindowDialogVariant(QWidget *context, NolkDialogBuilder builder)
{
    // The width and height limits keep their defaults because `layoutContent` returns before
    // reading them for this frame. The content covers the whole route, so no press counts as a
    // barrier press and the dismissible flag governs Escape.
    NolkDialogRoute::Setup setup;
    setup.barrierDismissible = true;
    setup.frame = NolkDialogRoute::Frame::fullWindow;
    return awaitDialog(NolkDialogRoute::present(context, builder, setup));
}

// The view is returned without a parent, so the caller has to place it. Font and text colour are
// read from `themeSource` during this call.
QTextBrowser *createNolkMarkdownView(QWidget *themeSource, const QString &markdown)
{
    auto *view = new QTextBrowser;
    view->setFrameShape(QFrame::NoFrame);
    view->setOpenLinks(false);
    view->document()->setDocumentMargin(0);
    view->setFont(nolkType(themeSource).bodyLarge.font());
    QPalette palette = view->palette();
    palette.setColor(QPalette::Text, nolk(themeSource).textPrimary);
    // Both the transparent base and the unfilled viewport are needed for the surface behind to
    // show through.
    palette.setColor(QPalette::Base, Qt::transparent);
    view->setPalette(palette);
    view->viewport()->setAutoFillBackground(false);
    view->setMarkdown(markdown);
    return view;
}

QCoro::Task<> showProtocolMarkdownDialog(QWidget *context)
{
    NolkDialogRoute::Setup setup;
    setup.maxWidth = resolveNolkDialogPanelLayout(NolkDesktopDialogWidth::standard).width;
    setup.maxHeightFactor = 1;
    setup.frame = NolkDialogRoute::Frame::padded;
    const NolkDialogBuilder build = [](NolkDialogRoute &route) -> QWidget * {
        const QPointer<NolkDialogRoute> guard(&route);
        // The close control and the confirm button share this callback, so both end the dialog
        // without a result; the task carries none.
        const auto close = [guard] {
            if (guard)
                guard->dismiss();
        };
        QTextBrowser *markdown = createNolkMarkdownView(&route, S::of(&route).commonSampleAgreementBody());
        markdown->setObjectName(u"nolk-protocol-markdown"_s);
        markdown->setFixedHeight(320);
        // The view is also the connection's context object, so the connection goes with it and the
        // captured pointer cannot outlive it.
        QObject::connect(markdown, &QTextBrowser::anchorClicked, markdown,
                         [markdown](const QUrl &url) { handleProtocolMarkdownLinkTap(markdown, url.toString()); });
        NolkDesktopDialogPanelParams params;
        params.title = new NolkDesktopDialogPanelTitle(S::of(&route).commonSampleAgreementTitle());
        params.onClose = close;
        params.body = markdown;
        params.width = NolkDesktopDialogWidth::standard;
        params.primaryAction = NolkDesktopDialogAction {
            .label = S::of(&route).commonConfirm(),
            .onPressed = close,
            .key = u"nolk-protocol-confirm"_s,
        };
        return new NolkDesktopDialogPanel(std::move(params));
    };
    QCoro::Task<std::optional<QVariant>> shown = awaitDialog(NolkDialogRoute::present(context, build, setup));
    co_await std::move(shown);
}

void dismissAllNolkDialogs()
{
    // Works on a snapshot. Waiters are resumed through queued calls, so no awaiting caller runs
    // inside the loop.
    const QList<NolkDialogRoute *> open = NolkDialogRoute::openRoutes();
    for (NolkDialogRoute *route : open)
        route->dismiss();
}

} // namespace nolk
