/*
 * Shows short messages near the top of a window or of a mounted host area, and tracks those on
 * screen for the whole process. showNolkToast picks an overlay, ends earlier timed toasts if the
 * new one is timed, lists the toast and inserts it; the overlay adds a shadow and keeps both
 * placed. Time-out, action, returned function, sweep and destruction of the widget all end in
 * dismissShown, which acts once per toast. Hosts replace their overlay when the shared epoch
 * number rises, which happens when the last toast goes outside a sweep and after all are dismissed
 * at once.
 */
#include "app/widgets/base/overlays/nolk_toast.h"

#include "app/theme/nolk_shadow_painter.h"
#include "app/theme/nolk_theme_context.h"
#include "app/widgets/base/nolk_icon.h"
#include "app/widgets/base/nolk_surface.h"
#include "app/widgets/base/nolk_text.h"
#include "app/widgets/base/nolk_text_style_painter.h"
#include "runtime/clock/timer.h"
#include "runtime/ui/overlay_layer.h"

#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QHBoxLayout>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

using namespace Qt::StringLiterals;

namespace nolk {

namespace {

// One toast on screen, as the process-wide list sees it.
struct ActiveNolkToast {
    // Holds the toast's ShownToast alive for as long as the entry is listed.
    std::function<void()> dismiss;
    // True for a toast with a duration above zero; the next timed toast sweeps it away, while an
    // untimed one stays.
    bool timed = false;
};

// Engine singletons, never destroyed (see docs/architecture.md).
std::vector<std::shared_ptr<ActiveNolkToast>> &activeNolkToasts()
{
    static auto *const list = new std::vector<std::shared_ptr<ActiveNolkToast>>;
    return *list;
}

// While set, dismissShown leaves the epoch alone, so its dismissals do not swap overlays in the
// middle of a sweep.
bool g_dismissingAll = false;

struct HostRegistry {
    QList<NolkToastOverlayHost *> mounted;
    int epoch = 0;
};

HostRegistry &hosts()
{
    static auto *const registry = new HostRegistry;
    return *registry;
}

// Clears the sweep flag however the sweep ends.
struct SweepScope {
    SweepScope() { g_dismissingAll = true; }
    ~SweepScope() { g_dismissingAll = false; }
    SweepScope(const SweepScope &) = delete;
    SweepScope &operator=(const SweepScope &) = delete;
};

void sweep(bool timedOnly)
{
    // Each dismissal erases from the live list, so the loop walks a copy. The copy also keeps the
    // entries alive, and a toast added by a callback during the sweep is not in it, so this loop
    // leaves it alone.
    const std::vector<std::shared_ptr<ActiveNolkToast>> copy = activeNolkToasts();
    SweepScope scope;
    for (const auto &toast : copy) {
        if (!timedOnly || toast->timed)
            toast->dismiss();
    }
}

// The state of one shown toast.
struct ShownToast {
    QString message;
    NolkToastOptions options;
    bool dismissed = false;
    std::unique_ptr<Timer> durationTimer;
    QPointer<NolkToast> entry;
    QPointer<NolkToastOverlay> overlay;
    // Weak, because the listed entry's closure owns this state; a strong pointer back would keep
    // both alive for good.
    std::weak_ptr<ActiveNolkToast> active;
};

void dropTimer(std::unique_ptr<Timer> &timer)
{
    if (!timer)
        return;
    timer->stop();
    // Later: the timer may be the one whose time-out is running now.
    timer.release()->deleteLater();
}

void dismissShown(const std::shared_ptr<ShownToast> &state)
{
    if (state->dismissed)
        return;
    // Set before anything else: the destroyed handler from showNolkToast also leads here, and it
    // must find the flag set if removing the widget deletes it.
    state->dismissed = true;
    dropTimer(state->durationTimer);
    auto &list = activeNolkToasts();
    // Off the list before onDismissed runs, so the callback and the test for an empty list below
    // do not count this toast.
    if (const std::shared_ptr<ActiveNolkToast> active = state->active.lock())
        std::erase(list, active);
    if (state->overlay && state->entry)
        state->overlay->remove(state->entry);
    if (QWidget *window = state->overlay ? state->overlay->window() : nullptr)
        window->update();
    if (const std::function<void()> onDismissed = state->options.onDismissed)
        onDismissed();
    // Tested after the callback: if onDismissed has shown another toast the list is not empty, and
    // the overlay that toast sits in must not be replaced.
    if (!g_dismissingAll && activeNolkToasts().empty())
        NolkToastOverlayHost::bumpEpoch();
}

// A visible host wins even when it is in another window than `context`; only without one is
// `context` used, and the result is null when that is null too.
NolkToastOverlay *targetOverlay(QWidget *context)
{
    if (NolkToastOverlay *overlay = NolkToastOverlayHost::currentOverlay())
        return overlay;
    return NolkToastOverlay::rootOf(context);
}

// Paints a toast's floating shadow from behind it; takes no input.
class ToastShadow final : public QWidget {
public:
    explicit ToastShadow(NolkToast *toast)
        : m_toast(toast)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
        setObjectName(u"nolk-toast-shadow"_s);
    }
    qreal reach() const { return m_toast ? std::ceil(NolkShadowPainter::extent(nolkEffects(m_toast).floating)) : 0; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        if (!m_toast)
            return;
        QPainter painter(this);
        const qreal r = reach();
        NolkShadowPainter::paint(painter, QRectF(r, r, width() - 2 * r, height() - 2 * r), m_toast->radius(),
                                 nolkEffects(m_toast).floating);
    }

private:
    QPointer<NolkToast> m_toast;
};

} // namespace

// ---- NolkToast

NolkToast::NolkToast(Params params, QWidget *parent)
    : QWidget(parent)
    , m_params(std::move(params))
{
    nolkInstallAccessibility();
    setObjectName(u"nolk-toast"_s);
    setAttribute(Qt::WA_NoSystemBackground);
    auto *row = new QHBoxLayout(this);
    if (!m_params.iconAsset.isEmpty()) {
        m_icon = new NolkIcon(m_params.iconAsset);
        row->addWidget(m_icon, 0, Qt::AlignVCenter);
    }
    m_message = new NolkText(m_params.message, NolkTextVariant::body, NolkTextTone::primary, NolkTextWeight::semibold);
    m_message->setMaxLines(1);
    m_message->setEllipsis(true);
    m_message->setDecoration(false, false);
    m_message->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    row->addWidget(m_message, 1, Qt::AlignVCenter);
    // Label and handler are both needed for an action. The row's stretch goes to the message, so a
    // long text is cut with an ellipsis while the action keeps its fixed size.
    if (!m_params.actionLabel.isEmpty() && m_params.onAction) {
        m_action = new NolkToastAction(m_params.actionLabel, actionColor(), m_params.onAction);
        row->addWidget(m_action, 0, Qt::AlignVCenter);
    }
    applyMetrics();
}

// Without a tone the toast inverts the usual colours: the primary text colour becomes the fill,
// and foregroundColor() returns the inverse text colour.
QColor NolkToast::fillColor() const
{
    const NolkColors c = nolk(this);
    return m_params.tone ? NolkToneColors::resolve(c, *m_params.tone).background : c.textPrimary;
}

QColor NolkToast::foregroundColor() const
{
    const NolkColors c = nolk(this);
    return m_params.tone ? NolkToneColors::resolve(c, *m_params.tone).foreground : c.textInverse;
}

std::optional<QColor> NolkToast::borderColor() const
{
    if (!m_params.tone)
        return std::nullopt;
    return NolkToneColors::resolve(nolk(this), *m_params.tone).border;
}

QColor NolkToast::actionColor() const
{
    return m_params.tone ? foregroundColor() : nolk(this).actionAccent;
}

qreal NolkToast::radius() const
{
    return nolkShape(this).controlDefault();
}

NolkSemantics NolkToast::semantics() const
{
    NolkSemantics s;
    s.role = QAccessible::AlertMessage;
    s.label = m_params.message;
    s.liveRegion = true;
    return s;
}

// Runs at construction and again on each theme event, so sizes and colours taken from the theme
// belong here. The top and bottom margins are zero: the minimum height set here gives the toast
// its height.
void NolkToast::applyMetrics()
{
    const NolkSpaceMetrics space = nolkSpace(this);
    const int h = static_cast<int>(space.insetCard());
    layout()->setContentsMargins(h, 0, h, 0);
    layout()->setSpacing(static_cast<int>(space.insetControl()));
    setMinimumHeight(static_cast<int>(nolkGeometry(this).minimumTarget()));
    const QColor fg = foregroundColor();
    if (m_icon) {
        m_icon->setIconSize(nolkIconSize(this).control());
        m_icon->setColor(fg);
    }
    m_message->setColor(fg);
    if (m_action)
        m_action->setColor(actionColor());
}

bool NolkToast::event(QEvent *event)
{
    if (nolkIsThemeEvent(event))
        applyMetrics();
    if (event->type() == QEvent::Show)
        nolkAnnounceLiveRegion(this);
    return QWidget::event(event);
}

void NolkToast::paintEvent(QPaintEvent *)
{
    nolkPaintRoundedBox(this, fillColor(), borderColor(), radius());
}

// ---- NolkToastAction

NolkToastAction::NolkToastAction(QString label, QColor color, std::function<void()> onPressed, QWidget *parent)
    : NolkPressable(parent)
    , m_label(std::move(label))
    , m_color(std::move(color))
{
    setObjectName(u"nolk-toast-action"_s);
    // The label is painted rather than held in a child widget, so assistive tools get it from
    // here.
    setSemanticLabel(m_label);
    setIsButton(true);
    setClickCursor(Qt::PointingHandCursor);
    setOnPressed(std::move(onPressed));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void NolkToastAction::setColor(const QColor &color)
{
    m_color = color;
    update();
}

NolkTextStyle NolkToastAction::labelStyle() const
{
    return nolkVariantStyle(nolkType(this), NolkTextVariant::label)
        .withWeight(nolkFontWeightOf(NolkTextWeight::semibold));
}

QSize NolkToastAction::sizeHint() const
{
    const QSizeF size = NolkTextPainter::measure(m_label, labelStyle(), -1, 1);
    // Rounded up, with one more pixel of width: a text of 40.3 by 16.2 gives 42 by 17.
    return QSize(static_cast<int>(std::ceil(size.width())) + 1, static_cast<int>(std::ceil(size.height())));
}

void NolkToastAction::paintControl(QPainter &painter, bool, bool pressed)
{
    painter.setOpacity(pressed ? 0.68 : 1.0);
    NolkTextPainter::draw(painter, QRectF(rect()), m_label, labelStyle(), m_color, Qt::AlignCenter, 1, true);
}

// ---- NolkToastOverlay

NolkToastOverlay::NolkToastOverlay(QWidget *area, QObject *parent)
    : QObject(parent)
    , m_area(area)
{
    // The area is watched from the start; its window is looked up at each insert(), since the area
    // may not be in its final window yet.
    if (m_area)
        m_area->installEventFilter(this);
}

QWidget *NolkToastOverlay::window() const
{
    return m_area ? m_area->window() : nullptr;
}

void NolkToastOverlay::watchWindow()
{
    QWidget *current = window();
    if (current == m_window)
        return;
    if (m_window)
        m_window->removeEventFilter(this);
    m_window = current;
    if (m_window && m_window != m_area)
        m_window->installEventFilter(this);
}

NolkToastOverlay::~NolkToastOverlay()
{
    // Entries whose removal was missed go with the overlay.
    const QList<Entry> left = m_entries;
    // Never makes a layer: the window may be going too.
    OverlayLayer *layer
        = m_window ? m_window->findChild<OverlayLayer *>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
    for (const Entry &entry : left) {
        if (!layer)
            break;
        if (entry.toast)
            layer->remove(entry.toast);
        if (entry.shadow)
            layer->remove(entry.shadow);
    }
}

NolkToastOverlay *NolkToastOverlay::rootOf(QWidget *context)
{
    if (!context)
        return nullptr;
    QWidget *window = context->window();
    // nolkToastsOnScreen() looks for the same name, so the two must be changed together.
    const QString name = u"nolk-toast-root-overlay"_s;
    if (auto *overlay = window->findChild<NolkToastOverlay *>(name, Qt::FindDirectChildrenOnly))
        return overlay;
    auto *overlay = new NolkToastOverlay(window, window);
    overlay->setObjectName(name);
    return overlay;
}

void NolkToastOverlay::insert(NolkToast *toast)
{
    watchWindow();
    OverlayLayer *layer = m_window ? OverlayLayer::of(m_window) : nullptr;
    if (!layer || !toast)
        return;
    auto *shadow = new ToastShadow(toast);
    // The shadow first, so the layer keeps it right under its toast.
    layer->insert(shadow);
    layer->insert(toast);
    m_entries.append({toast, shadow});
    place(m_entries.last());
}

void NolkToastOverlay::remove(NolkToast *toast)
{
    for (qsizetype i = 0; i < m_entries.size(); ++i) {
        if (m_entries[i].toast != toast)
            continue;
        // The entry leaves the list before the layer touches its widgets, so code run by that
        // removal no longer finds it here.
        const Entry entry = m_entries.takeAt(i);
        if (OverlayLayer *layer = m_window ? OverlayLayer::of(m_window) : nullptr) {
            layer->remove(entry.toast);
            if (entry.shadow)
                layer->remove(entry.shadow);
        }
        return;
    }
}

bool NolkToastOverlay::contains(const NolkToast *toast) const
{
    // An entry's toast can read as null, as toasts() allows for, so a null argument is ruled out
    // before it could match one.
    return toast
        && std::any_of(m_entries.begin(), m_entries.end(), [toast](const Entry &e) { return e.toast == toast; });
}

QList<NolkToast *> NolkToastOverlay::toasts() const
{
    QList<NolkToast *> list;
    for (const Entry &entry : m_entries) {
        if (entry.toast)
            list.append(entry.toast);
    }
    return list;
}

void NolkToastOverlay::place(const Entry &entry)
{
    NolkToast *toast = entry.toast;
    if (!toast || !m_window)
        return;
    QRect band = m_window->rect();
    // The band is the area in window coordinates. An area of 400 by 300 at (100, 50), with an
    // inset of 16 and a hint 500 wide, gives a width of 368 and x = 100 + (400 - 368) / 2 = 116.
    if (m_area && m_area != m_window)
        band = QRect(m_area->mapTo(m_window, QPoint(0, 0)), m_area->size());
    const NolkSpaceMetrics space = nolkSpace(toast);
    const int inset = static_cast<int>(space.insetCard());
    const int maxWidth = std::max(0, band.width() - 2 * inset);
    const QSize hint = toast->sizeHint();
    const int width = std::min(hint.width(), maxWidth);
    const int height = std::max(hint.height(), toast->minimumHeight());
    const int x = band.left() + (band.width() - width) / 2;
    const int y = band.top() + static_cast<int>(space.pageGutter());
    toast->setGeometry(x, y, width, height);
    if (auto *shadow = static_cast<ToastShadow *>(entry.shadow.data())) {
        const int r = static_cast<int>(shadow->reach());
        shadow->setGeometry(toast->geometry().adjusted(-r, -r, r, r));
    }
}

void NolkToastOverlay::placeAll()
{
    for (const Entry &entry : std::as_const(m_entries))
        place(entry);
}

bool NolkToastOverlay::eventFilter(QObject *, QEvent *event)
{
    switch (event->type()) {
    case QEvent::Resize:
    // Moves count too, as the band follows the area's position in its window.
    case QEvent::Move:
    case QEvent::LayoutRequest: placeAll(); break;
    default: break;
    }
    return false;
}

// ---- NolkToastOverlayHost

NolkToastOverlayHost::NolkToastOverlayHost(QWidget *parent)
    : QWidget(parent)
    , m_seenEpoch(hosts().epoch)
{
    setObjectName(u"nolk-toast-overlay-host"_s);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    hosts().mounted.append(this);
    if (parent)
        parent->installEventFilter(this);
    fillParent();
    // With no overlay yet this builds the first one although the epoch is unchanged; that is not a
    // reset, so the count goes back to 0.
    onEpoch();
    m_resets = 0;
}

NolkToastOverlayHost::~NolkToastOverlayHost()
{
    // Off the registry before the overlay is deleted, so callbacks run by that deletion cannot be
    // given this host's overlay.
    hosts().mounted.removeAll(this);
    delete m_overlay.data();
}

NolkToastOverlay *NolkToastOverlayHost::currentOverlay()
{
    const QList<NolkToastOverlayHost *> &mounted = hosts().mounted;
    // The most recently mounted visible host wins; a hidden one is passed over, so its overlay
    // gets no new toasts.
    for (auto it = mounted.crbegin(); it != mounted.crend(); ++it) {
        NolkToastOverlayHost *host = *it;
        if (host->m_overlay && host->isVisible())
            return host->m_overlay;
    }
    return nullptr;
}

void NolkToastOverlayHost::bumpEpoch()
{
    ++hosts().epoch;
    // A copy, since replacing an overlay can run callbacks that mount another host. Such a host
    // starts with the current epoch and needs no call.
    const QList<NolkToastOverlayHost *> mounted = hosts().mounted;
    for (NolkToastOverlayHost *host : mounted)
        host->onEpoch();
}

int NolkToastOverlayHost::epoch()
{
    return hosts().epoch;
}

void NolkToastOverlayHost::onEpoch()
{
    if (m_overlay && hosts().epoch == m_seenEpoch)
        return;
    m_seenEpoch = hosts().epoch;
    // A fresh overlay: whatever the old one still held goes with it.
    delete m_overlay.data();
    m_overlay = new NolkToastOverlay(this, this);
    ++m_resets;
}

void NolkToastOverlayHost::fillParent()
{
    if (QWidget *p = parentWidget())
        setGeometry(p->rect());
}

bool NolkToastOverlayHost::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        fillParent();
    return false;
}

// ---- showNolkToast

std::function<void()> showNolkToast(QWidget *context, const QString &message, NolkToastOptions options)
{
    NolkToastOverlay *overlay = targetOverlay(context);
    if (!overlay)
        return [] {};
    const bool timed = options.duration > std::chrono::milliseconds::zero();
    if (timed) {
        sweep(true);
        // The sweep ran onDismissed callbacks, which can mount, show or hide hosts, so the target
        // is chosen again.
        if (NolkToastOverlay *again = targetOverlay(context))
            overlay = again;
    }

    auto state = std::make_shared<ShownToast>();
    state->message = message;
    // From here on `options` is moved from; the code below reads state->options.
    state->options = std::move(options);
    state->overlay = overlay;
    std::function<void()> dismiss = [state] { dismissShown(state); };
    auto active = std::make_shared<ActiveNolkToast>();
    active->dismiss = dismiss;
    active->timed = timed;
    state->active = active;

    NolkToast::Params params;
    params.message = message;
    params.tone = state->options.tone;
    params.iconAsset = state->options.iconAsset;
    params.actionLabel = state->options.actionLabel;
    if (state->options.onAction) {
        const std::weak_ptr<ShownToast> weak = state;
        params.onAction = [weak] {
            const std::shared_ptr<ShownToast> s = weak.lock();
            if (!s || s->dismissed)
                return;
            const std::function<void()> onAction = s->options.onAction;
            // Dismissed before the action runs, so the action can show a new toast or ask what is
            // on screen without meeting this one. Only locals are used after this call.
            dismissShown(s);
            onAction();
        };
    }
    auto *toast = new NolkToast(std::move(params));
    state->entry = toast;
    // A toast that goes with its window has gone away too.
    QObject::connect(toast, &QObject::destroyed, [weak = std::weak_ptr<ShownToast>(state)] {
        if (const std::shared_ptr<ShownToast> s = weak.lock()) {
            // With no entry, dismissShown skips taking the widget out and still stops the timer,
            // unlists the toast and calls onDismissed.
            s->entry = nullptr;
            dismissShown(s);
        }
    });
    // Listed before insertion, so a dismissal at any moment from here on finds the entry. After
    // the return the list is its only lasting owner.
    activeNolkToasts().push_back(active);
    overlay->insert(toast);

    if (timed) {
        state->durationTimer = std::make_unique<Timer>();
        state->durationTimer->setSingleShot(true);
        // The state owns the timer, so a strong capture would make the two keep each other alive.
        QObject::connect(state->durationTimer.get(), &Timer::timeout, [weak = std::weak_ptr<ShownToast>(state)] {
            // Widgets paint outside timer callbacks, so the toast can go at once.
            if (const std::shared_ptr<ShownToast> s = weak.lock())
                dismissShown(s);
        });
        state->durationTimer->start(state->options.duration);
    }
    return dismiss;
}

void dismissAllNolkToasts()
{
    sweep(false);
    // The sweep held back the bump, so it is made here, even when no toast was up.
    NolkToastOverlayHost::bumpEpoch();
}

QList<NolkToast *> nolkToastsOnScreen()
{
    QList<NolkToast *> list;
    // The list holds only dismiss functions; the overlays know the widgets.
    QList<NolkToastOverlay *> overlays;
    // Hidden hosts are included, unlike in currentOverlay(), as toasts shown before a host was
    // hidden can still be in its overlay.
    for (NolkToastOverlayHost *host : std::as_const(hosts().mounted)) {
        if (host->overlay())
            overlays.append(host->overlay());
    }
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (auto *root
            = window->findChild<NolkToastOverlay *>(u"nolk-toast-root-overlay"_s, Qt::FindDirectChildrenOnly))
            overlays.append(root);
    }
    for (NolkToastOverlay *overlay : std::as_const(overlays))
        list += overlay->toasts();
    return list;
}

} // namespace nolk
