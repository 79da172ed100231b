/*
 * Puts one short notice at the bottom of a window, with an optional action, and takes it away
 * after a time-out, on the action or on request. showNolkSnackBar finds or makes a slot object
 * that is a child of the window, builds the bar and hands it over; the slot puts bar and shadow
 * into the window's overlay layer and places them again when the window resizes. A shown bar gets
 * a generation number, and the hide paths pass that number back, so a late request for a replaced
 * bar does nothing.
 */
#include "app/widgets/base/overlays/nolk_snack_bar.h"

#include "app/theme/nolk_shadow_painter.h"
#include "app/theme/nolk_theme_context.h"
#include "app/widgets/base/nolk_text.h"
#include "app/widgets/base/overlays/nolk_toast.h"
#include "runtime/clock/timer.h"
#include "runtime/ui/overlay_layer.h"

#include <QtCore/QPointer>
#include <QtGui/QPainter>
#include <QtWidgets/QHBoxLayout>

#include <cmath>
#include <memory>

using namespace Qt::StringLiterals;

namespace nolk {

namespace {

// The result may refer to `fallback`, which is filled only when the widget has no theme, so it
// must be read or copied while the caller's `fallback` still lives.
const NolkSnackBarTheme &snackTheme(const QWidget *widget, NolkSnackBarTheme &fallback)
{
    if (const NolkTheme *theme = NolkThemeScope::of(widget))
        return theme->components().snackBar;
    fallback = NolkTheme::build(Brightness::Light, NolkThemeStyle::classic).components().snackBar;
    return fallback;
}

class SnackShadow final : public QWidget {
public:
    explicit SnackShadow(NolkSnackBar *bar)
        : m_bar(bar)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setObjectName(u"nolk-snack-bar-shadow"_s);
    }
    qreal reach() const { return m_bar ? std::ceil(NolkShadowPainter::extent(nolkEffects(m_bar).floating)) : 0; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        if (!m_bar)
            return;
        QPainter painter(this);
        const qreal r = reach();
        // The widget is larger than the bar by reach() on each side: with a reach of 20 and a bar
        // of 300 by 48 it is 340 by 88, and the inner rectangle is again 300 by 48 at (20, 20).
        NolkShadowPainter::paint(painter, QRectF(r, r, width() - 2 * r, height() - 2 * r), m_bar->radius(),
                                 nolkEffects(m_bar).floating);
    }

private:
    QPointer<NolkSnackBar> m_bar;
};

// The one snack bar of a window and its timer.
class SnackBarSlot final : public QObject {
public:
    explicit SnackBarSlot(QWidget *window)
        : QObject(window)
        , m_window(window)
    {
        setObjectName(u"nolk-snack-bar-slot"_s);
        window->installEventFilter(this);
    }

    static SnackBarSlot *of(const QWidget *context, bool create)
    {
        if (!context)
            return nullptr;
        QWidget *window = context->window();
        // The class has no meta-object of its own, so the object name alone tells the slot from
        // the window's other children; it must match the name set in the constructor.
        if (auto *slot = window->findChild<SnackBarSlot *>(u"nolk-snack-bar-slot"_s, Qt::FindDirectChildrenOnly))
            return slot;
        return create ? new SnackBarSlot(window) : nullptr;
    }

    NolkSnackBar *current() const { return m_bar; }

    quint64 show(NolkSnackBar *bar, std::chrono::milliseconds duration)
    {
        hide(m_generation);
        OverlayLayer *layer = OverlayLayer::of(m_window);
        if (!layer)
            return 0;
        auto *shadow = new SnackShadow(bar);
        layer->insert(shadow);
        layer->insert(bar);
        m_bar = bar;
        m_shadow = shadow;
        ++m_generation;
        place();
        if (duration > std::chrono::milliseconds::zero()) {
            m_timer = std::make_unique<Timer>();
            m_timer->setSingleShot(true);
            connect(m_timer.get(), &Timer::timeout, this, [this, generation = m_generation] { hide(generation); });
            m_timer->start(duration);
        }
        return m_generation;
    }

    // Hides the bar of `generation` when it is still the one shown.
    void hide(quint64 generation)
    {
        // If bar 1 was replaced by bar 2, a hide(1) from bar 1's action or returned function stops
        // here and leaves bar 2 alone.
        if (generation != m_generation || !m_bar)
            return;
        if (m_timer) {
            m_timer->stop();
            // Deleted later because this may run inside the timer's own time-out signal.
            m_timer.release()->deleteLater();
        }
        if (OverlayLayer *layer = OverlayLayer::of(m_window)) {
            layer->remove(m_bar);
            if (m_shadow)
                layer->remove(m_shadow);
        }
        // The generation is not advanced here, so the cleared pointer is what makes a second hide
        // of the same bar return early.
        m_bar = nullptr;
        m_shadow = nullptr;
    }
    quint64 generation() const { return m_generation; }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Resize)
            place();
        return false;
    }

private:
    void place()
    {
        if (!m_bar || !m_window)
            return;
        const int inset = static_cast<int>(nolkSpace(m_bar).insetCard());
        const int width = std::max(0, m_window->width() - 2 * inset);
        // Qt would grow the bar to its minimum height anyway, so y is worked out from that height:
        // in a window 600 high with an inset of 16, a hint of 40 and a minimum of 48 give y = 536.
        const int height = std::max(m_bar->sizeHint().height(), m_bar->minimumHeight());
        m_bar->setGeometry(inset, m_window->height() - inset - height, width, height);
        if (auto *shadow = static_cast<SnackShadow *>(m_shadow.data())) {
            const int r = static_cast<int>(shadow->reach());
            shadow->setGeometry(m_bar->geometry().adjusted(-r, -r, r, r));
        }
    }

    QPointer<QWidget> m_window;
    QPointer<NolkSnackBar> m_bar;
    QPointer<QWidget> m_shadow;
    std::unique_ptr<Timer> m_timer;
    // Raised before use, so the first bar is 1 and 0 stands for no bar.
    quint64 m_generation = 0;
};

} // namespace

NolkSnackBar::NolkSnackBar(QString message, QString actionLabel, std::function<void()> onAction, QWidget *parent)
    : QWidget(parent)
    , m_text(std::move(message))
    , m_message(new NolkText(m_text, NolkTextVariant::label, NolkTextTone::inverse, NolkTextWeight::regular))
{
    nolkInstallAccessibility();
    setObjectName(u"nolk-snack-bar"_s);
    setAttribute(Qt::WA_NoSystemBackground);
    m_message->setMaxLines(2);
    m_message->setEllipsis(true);
    auto *row = new QHBoxLayout(this);
    row->addWidget(m_message, 1, Qt::AlignVCenter);
    // Both parts are needed: a label without a handler, or a handler without a label, gives no
    // action widget.
    if (!actionLabel.isEmpty() && onAction) {
        m_action = new NolkToastAction(std::move(actionLabel), QColor(), std::move(onAction));
        row->addWidget(m_action, 0, Qt::AlignVCenter);
    }
    applyMetrics();
}

QColor NolkSnackBar::fillColor() const
{
    NolkSnackBarTheme fallback;
    return snackTheme(this, fallback).background;
}

QColor NolkSnackBar::actionColor() const
{
    NolkSnackBarTheme fallback;
    return snackTheme(this, fallback).actionText;
}

qreal NolkSnackBar::radius() const
{
    NolkSnackBarTheme fallback;
    return snackTheme(this, fallback).radius;
}

NolkSemantics NolkSnackBar::semantics() const
{
    NolkSemantics s;
    s.role = QAccessible::AlertMessage;
    s.label = m_text;
    s.liveRegion = true;
    return s;
}

void NolkSnackBar::applyMetrics()
{
    NolkSnackBarTheme fallback;
    const NolkSnackBarTheme &theme = snackTheme(this, fallback);
    const NolkSpaceMetrics space = nolkSpace(this);
    const int h = static_cast<int>(space.insetCard());
    const int v = static_cast<int>(space.stackRelated());
    layout()->setContentsMargins(h, v, h, v);
    layout()->setSpacing(static_cast<int>(space.insetControl()));
    setMinimumHeight(static_cast<int>(nolkGeometry(this).minimumTarget()));
    // Without a theme colour the text keeps the inverse tone it was built with.
    if (theme.contentStyle.color)
        m_message->setColor(*theme.contentStyle.color);
    if (m_action)
        m_action->setColor(theme.actionText);
}

bool NolkSnackBar::event(QEvent *event)
{
    if (nolkIsThemeEvent(event))
        applyMetrics();
    if (event->type() == QEvent::Show)
        nolkAnnounceLiveRegion(this);
    return QWidget::event(event);
}

void NolkSnackBar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Capped at half the height: a radius of 40 on a bar 48 high is drawn as 24.
    const qreal r = std::min(radius(), height() / 2.0);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fillColor());
    painter.drawRoundedRect(QRectF(rect()), r, r);
}

std::function<void()> showNolkSnackBar(QWidget *context, const QString &message, NolkSnackBarOptions options)
{
    SnackBarSlot *slot = SnackBarSlot::of(context, true);
    if (!slot)
        return [] {};
    // Shared because the action's closure must exist before show() can return the number; both
    // closures read it only when called.
    auto generation = std::make_shared<quint64>(0);
    const QPointer<SnackBarSlot> guard(slot);
    std::function<void()> onAction;
    // Wrapping an empty handler would give a function that tests as set, and the bar would show an
    // action that has nothing to call.
    if (options.onAction) {
        onAction = [guard, generation, action = options.onAction] {
            if (guard)
                guard->hide(*generation);
            action();
        };
    }
    auto *bar = new NolkSnackBar(message, options.actionLabel, std::move(onAction));
    *generation = slot->show(bar, options.duration);
    return [guard, generation] {
        if (guard)
            guard->hide(*generation);
    };
}

void hideCurrentNolkSnackBar(QWidget *context)
{
    // Looks without creating, so a window that never showed a bar gets no slot.
    if (SnackBarSlot *slot = SnackBarSlot::of(context, false))
        slot->hide(slot->generation());
}

NolkSnackBar *currentNolkSnackBar(const QWidget *context)
{
    SnackBarSlot *slot = SnackBarSlot::of(context, false);
    return slot ? slot->current() : nullptr;
}

} // namespace nolk
