/*
 * Stacks a child widget, an offline banner and a toast host in one parent. A change of the
 * connectivity monitor or of the suppress provider ends in syncBanner(), which decides whether the
 * banner should show and starts a slide towards 1 or 0. Each step of that slide stores its value
 * in m_progress and calls placeBanner(), which turns the one number into position, opacity and
 * visibility. A resize goes straight to placeBanner(), so the banner follows the window even in
 * the middle of a slide.
 */
#include "app/widgets/composite/nolk_connectivity_overlay.h"

#include "app/generated/l10n/l10n.h"
#include "app/providers/connectivity_providers.h"
#include "app/theme/nolk_theme_context.h"
#include "app/widgets/base/nolk_icon.h"
#include "app/widgets/base/nolk_pressable.h"
#include "app/widgets/base/nolk_surface.h"
#include "app/widgets/base/overlays/nolk_toast.h"

#include <QtCore/QVariantAnimation>
#include <QtGui/QPainter>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QGraphicsOpacityEffect>

using namespace Qt::StringLiterals;

namespace nolk {

namespace {

constexpr qreal kOfflineBannerIconEdge = 14;

// A banner control: a child drawn at 0.68 while pressed.
class OfflineBannerControl final : public NolkPressable {
public:
    // With an empty `icon` the label is measured and drawn; with an icon the label takes no part
    // in size or painting, so the caller also has to pass it on as the semantic label.
    OfflineBannerControl(QString label, QString icon, QWidget *parent = nullptr)
        : NolkPressable(parent)
        , m_text(std::move(label))
        , m_icon(std::move(icon))
    {
        setIsButton(true);
    }
    QSize sizeHint() const override
    {
        if (!m_icon.isEmpty()) {
            const int edge = int(nolkIconSize(this).inlineSize());
            return {edge, edge};
        }
        // Measured with the font that paintControl() draws with, so both must keep using
        // labelFont(). The 2 extra pixels leave one spare on each side of the centred text: a 40
        // wide label asks for 42.
        return QFontMetrics(labelFont()).size(0, m_text) + QSize(2, 0);
    }

protected:
    void paintControl(QPainter &painter, bool, bool pressed) override
    {
        const QColor foreground = NolkToneColors::resolve(nolkColors(this), NolkTone::warning).foreground;
        // Set before the branch, so that icon and text dim alike.
        painter.setOpacity(pressed ? 0.68 : 1.0);
        if (!m_icon.isEmpty()) {
            NolkIcon::paint(painter, rect(), m_icon, foreground, false);
            return;
        }
        painter.setFont(labelFont());
        painter.setPen(foreground);
        painter.drawText(rect(), Qt::AlignCenter, m_text);
    }

private:
    // The theme's own families, as for every text: a banner measured before
    // it joins the window would otherwise take the desktop's default font.
    QFont labelFont() const
    {
        return nolkVariantStyle(nolkType(this), NolkTextVariant::label)
            .withWeight(nolkFontWeightOf(NolkTextWeight::semibold))
            .font();
    }
    QString m_text;
    QString m_icon;
};

} // namespace

NolkConnectivityOfflineBanner::NolkConnectivityOfflineBanner(QString message, QString retryLabel, QString closeLabel,
                                                             std::function<void()> onRetry,
                                                             std::function<void()> onDismiss, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(u"connectivity_offline_banner"_s);
    const NolkFoundation foundation = nolkFoundation(this);
    const QColor foreground = NolkToneColors::resolve(nolkColors(this), NolkTone::warning).foreground;
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(int(foundation.spaceInsetControl), int(foundation.shapeDetail),
                            int(foundation.spaceInsetControl), int(foundation.shapeDetail));
    row->setSpacing(int(foundation.shapeDetail));
    auto *icon = new NolkIcon(NolkIcons::warning);
    icon->setIconSize(kOfflineBannerIconEdge);
    icon->setColor(foreground);
    row->addWidget(icon);
    auto *text
        = new NolkText(std::move(message), NolkTextVariant::label, NolkTextTone::warning, NolkTextWeight::regular);
    text->setColor(foreground);
    text->setObjectName(u"connectivity_offline_message"_s);
    // The message alone has a stretch, so it takes the spare width and pushes retry and close to
    // the far end of the row.
    row->addWidget(text, 1);
    auto *retry = new OfflineBannerControl(retryLabel, {});
    retry->setObjectName(u"connectivity_offline_retry"_s);
    retry->setSemanticLabel(retryLabel);
    retry->setOnPressed(std::move(onRetry));
    row->addWidget(retry);
    auto *close = new OfflineBannerControl(closeLabel, NolkIcons::close);
    close->setObjectName(u"connectivity_offline_close"_s);
    close->setSemanticLabel(closeLabel);
    close->setOnPressed(std::move(onDismiss));
    row->addWidget(close);
    m_retry = retry;
    m_close = close;
    // Read back from the text widget, because `message` was moved into it above.
    setAccessibleName(text->text());
}

void NolkConnectivityOfflineBanner::paintEvent(QPaintEvent *)
{
    const NolkToneColors tone = NolkToneColors::resolve(nolkColors(this), NolkTone::warning);
    nolkPaintRoundedBox(this, tone.background, tone.border, nolkShape(this).containerCard());
}

// A null `child` is replaced by an empty widget, so resizeEvent() can use m_child without a check.
// With the banner disabled, m_monitor, m_banner and m_slide stay null, and the methods that need
// them test m_banner first.
NolkConnectivityOverlay::NolkConnectivityOverlay(ProviderContainer &container, QWidget *child,
                                                 bool disableOfflineBanner, std::function<void()> onBackOnline,
                                                 QWidget *parent)
    : QWidget(parent)
    , m_container(container)
    , m_child(child ? child : new QWidget)
    , m_disableBanner(disableOfflineBanner)
    , m_onBackOnline(std::move(onBackOnline))
{
    setObjectName(u"nolk-connectivity-overlay"_s);
    m_child->setParent(this);
    if (!m_disableBanner) {
        m_monitor = m_container.read(connectivityMonitorProvider);
        if (m_monitor) {
            // The current status is the baseline for the first change: a start offline followed by
            // online counts as coming back, which it would not from the default `unknown`.
            m_lastStatus = m_monitor->status();
            m_monitorConnection
                = connect(m_monitor.get(), &ConnectivityMonitor::changed, this, [this] { onMonitorChanged(); });
        }
        // The values passed in are ignored, since syncBanner() reads the provider again together
        // with the monitor.
        m_suppressSubscription = m_container.listen(suppressGlobalOfflineBannerProvider,
                                                    [this](const bool &, const bool &) { syncBanner(); });
        const S s = S::of(this);
        // The two button callbacks hold the monitor weakly, so they do not prolong its life.
        // Without a monitor lock() gives null and a click does nothing.
        const std::weak_ptr<ConnectivityMonitor> monitor = m_monitor;
        m_banner = new NolkConnectivityOfflineBanner(
            s.connectivityOfflineBanner(), s.connectivityRetry(), s.commonClose(),
            [monitor] {
                if (const auto alive = monitor.lock())
                    alive->refresh();
            },
            [monitor] {
                if (const auto alive = monitor.lock())
                    alive->dismissOfflineBanner();
            },
            this);
        auto *fade = new QGraphicsOpacityEffect(m_banner);
        // Opacity 0 and click-through match m_bannerShown = false and m_progress = 0. syncBanner()
        // changes the mouse attribute only when the wanted state flips, so the start has to agree
        // with them.
        fade->setOpacity(0);
        m_banner->setGraphicsEffect(fade);
        m_banner->setAttribute(Qt::WA_TransparentForMouseEvents, true);
        m_slide = new QVariantAnimation(this);
        m_slide->setDuration(kSlideMs);
        m_slide->setEasingCurve(QEasingCurve::OutCubic);
        connect(m_slide, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
            m_progress = value.toReal();
            placeBanner();
        });
    }
    // Made with or without a banner, and before syncBanner(), because placeBanner() raises it.
    m_toasts = new NolkToastOverlayHost(this);
    syncBanner();
}

NolkConnectivityOverlay::~NolkConnectivityOverlay()
{
    // Without a monitor the handle is empty and disconnect() just returns false.
    disconnect(m_monitorConnection);
}

void NolkConnectivityOverlay::onMonitorChanged()
{
    const NetworkConnectivityStatus next = m_monitor->status();
    const NetworkConnectivityStatus previous = m_lastStatus;
    // Stored before the callback runs, so a further change raised from inside it is compared with
    // the new status. Only the status directly before counts: offline to online runs the callback,
    // offline to unknown to online does not.
    m_lastStatus = next;
    if (previous == NetworkConnectivityStatus::offline && next == NetworkConnectivityStatus::online && m_onBackOnline)
        m_onBackOnline();
    syncBanner();
}

void NolkConnectivityOverlay::syncBanner()
{
    if (!m_banner)
        return;
    const bool suppressed = m_container.read(suppressGlobalOfflineBannerProvider);
    // A missing monitor gives false before its status is asked for. Offline but dismissed, or
    // offline but suppressed, also gives false.
    const bool show = m_monitor && !suppressed && m_monitor->status() == NetworkConnectivityStatus::offline
        && !m_monitor->offlineBannerDismissed();
    // The wish is unchanged, so a running slide is left alone instead of being started again.
    if (show == m_bannerShown) {
        placeBanner();
        return;
    }
    m_bannerShown = show;
    // Hidden, it lets every click through at once.
    m_banner->setAttribute(Qt::WA_TransparentForMouseEvents, !show);
    // Starts from where the banner is now, so a change midway turns round without a jump: hidden
    // again at 0.4, it runs from 0.4 to 0, still over the full kSlideMs.
    m_slide->stop();
    m_slide->setStartValue(m_progress);
    m_slide->setEndValue(show ? 1.0 : 0.0);
    m_slide->start();
}

void NolkConnectivityOverlay::placeBanner()
{
    if (!m_banner)
        return;
    // On the way in m_bannerShown is already true at progress 0, so this is passed from the first
    // step; on the way out it is reached only at the end.
    if (!m_bannerShown && m_progress <= 0) {
        // Out of sight and not sliding in: it is measured once it starts to
        // show, so that a start online shapes none of its texts (their bold
        // face alone cost the login page's first frame 0.6 MiB).
        m_banner->setVisible(false);
        m_toasts->raise();
        return;
    }
    const NolkSpaceMetrics space = nolkSpace(this);
    const int width = std::min(kBannerWidth, this->width());
    const int height = m_banner->sizeHint().height();
    const int right = int(space.insetCard());
    const int x = layoutDirection() == Qt::RightToLeft ? right : this->width() - right - width;
    // The banner starts half its height above its place: with a height of 40 it is 20 px up at
    // progress 0, 10 px at 0.5 and in place at 1.
    const qreal y = space.insetControl() - (1 - m_progress) * height / 2.0;
    m_banner->setGeometry(x, int(std::lround(y)), width, height);
    // The fade is quicker than the slide.
    const qreal fade = std::clamp(m_progress * qreal(kSlideMs) / kFadeMs, 0.0, 1.0);
    // On the way in 0.5 gives 0.5 * 220 / 180, about 0.61, and full opacity comes at about 0.82;
    // on the way out opacity equals progress. The cast relies on the effect set in the
    // constructor.
    static_cast<QGraphicsOpacityEffect *>(m_banner->graphicsEffect())->setOpacity(m_bannerShown ? fade : m_progress);
    m_banner->setVisible(m_progress > 0);
    // The toasts are raised last, so that they stay above the banner.
    m_banner->raise();
    m_toasts->raise();
}

void NolkConnectivityOverlay::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // No layout manages the child; this is where it gets its size.
    m_child->setGeometry(rect());
    placeBanner();
}

} // namespace nolk
