/*
 * Shows pictures in a dark widget laid over a window, one page per picture on a horizontal strip.
 * showList builds the preview as a child of the window, fades it in and waits until it closes or
 * is destroyed, while coroutines give each page a picture, an SVG renderer or a failure. Drags and
 * the snap animation move m_strip, from which layoutPages places the pages; after construction
 * m_currentIndex changes only in settle, when the strip comes to rest on another page. m_closing
 * marks the start of the end: closed() goes out once, and the widget deletes itself when its
 * fade-out is over.
 */
#include "app/widgets/media/nolk_image_preview.h"

#include "app/common/text/text_values.h"
#include "app/generated/l10n/l10n.h"
#include "app/services/media/media_url_cache_keys.h"
#include "app/theme/design_style/nolk_style_resolver.h"
#include "app/theme/nolk_theme_context.h"
#include "app/widgets/base/nolk_icon.h"
#include "app/widgets/base/nolk_pressable.h"
#include "app/widgets/base/nolk_surface.h"
#include "app/widgets/media/nolk_style_media.h"
#include "runtime/async/signal_latch.h"
#include "runtime/async/spawn.h"
#include "runtime/clock/clock.h"
#include "runtime/clock/timer.h"
#include "runtime/log/log.h"
#include "runtime/ui/desktop_appearance.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QVariantAnimation>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtGui/QWheelEvent>
#include <QtSvg/QSvgRenderer>
#include <QtWidgets/QGraphicsOpacityEffect>

#include <qcoro/qcorosignal.h>

#include <cmath>

using namespace Qt::StringLiterals;

namespace nolk {

namespace {

constexpr auto kImagePreviewTag = u"ImagePreview";
// A drag past this part of the width turns the page.
constexpr qreal kImagePreviewPageTurnShare = 0.2;
// The product 183.6 is cut to an alpha of 183, so the picture still shows faintly behind the
// counter and the button.
const QColor kImagePreviewChrome = QColor(0, 0, 0, int(0.72 * 255));
const QString kImagePreviewAlbumIcon = u"assets/icons/nolk/album.svg"_s;

// Takes the style from the app's current colors but fixes the brightness to dark.
NolkColors imagePreviewPalette(const QWidget *widget)
{
    return NolkStyleResolver::resolve(Brightness::Dark, nolkColors(widget).style);
}

QColor imagePreviewAlpha(QColor color, qreal alpha)
{
    color.setAlphaF(float(alpha));
    return color;
}

// Without a fraction this draws a spinner, else an arc that fills clockwise from the top. Qt
// counts arc angles in sixteenths of a degree, counterclockwise when positive, hence the start at
// 90 * 16 and the minus sign: a fraction of 0.25 spans -1440, a quarter turn.
void imagePreviewPaintProgress(QPainter &painter, const QRectF &box, const QColor &color, qreal stroke,
                               std::optional<qreal> fraction)
{
    if (!fraction) {
        NolkSpinner::paint(painter, box, color, NolkSpinner::currentTurn());
        return;
    }
    QPen pen(color, stroke);
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // The ring is inset by a full stroke because the pen is centred on the arc and would otherwise
    // draw outside the box.
    const QRectF ring = box.adjusted(stroke, stroke, -stroke, -stroke);
    painter.drawArc(ring, 90 * 16, -int(std::clamp(*fraction, 0.0, 1.0) * 360 * 16));
}

// The counter over the picture.
class ImagePreviewCounter final : public QWidget {
public:
    explicit ImagePreviewCounter(QWidget *parent)
        : QWidget(parent)
    {
        setObjectName(u"image-preview-counter"_s);
        // Presses on the counter go to the widget beneath it, so it does not block a drag.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    // The size depends on the text, so the widget resizes itself here; its place in the bar is up
    // to layoutTopBar, which must run afterwards.
    void setText(const QString &text)
    {
        m_text = text;
        updateGeometry();
        adjustSize();
        update();
    }
    const QString &text() const { return m_text; }
    QFont counterFont() const
    {
        QFont font = this->font();
        font.setPixelSize(int(std::lround(nolkType(this).supportingCaption.fontSize.value_or(12))));
        font.setWeight(QFont::DemiBold);
        return font;
    }
    QSize sizeHint() const override
    {
        const QFontMetricsF metrics(counterFont());
        const NolkSpaceMetrics space = nolkSpace(this);
        // The line height is 1.2 times the font size: the fallback size of 12 gives 14.4 before
        // the padding above and below.
        const qreal height = nolkType(this).supportingCaption.fontSize.value_or(12) * 1.2;
        return QSizeF(metrics.horizontalAdvance(m_text) + 2 * space.stackRelated(), height + 2 * space.inlineTight())
            .toSize();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        nolkPaintRoundedBox(this, kImagePreviewChrome, std::nullopt, nolkShape(this).containerCard());
        QPainter painter(this);
        painter.setFont(counterFont());
        painter.setPen(Qt::white);
        painter.drawText(rect(), Qt::AlignCenter, m_text);
    }

private:
    QString m_text;
};

// Only the look and size are defined here; the constructor of ImagePreview connects the press to
// closePreview.
class ImagePreviewCloseButton final : public NolkPressable {
public:
    explicit ImagePreviewCloseButton(QWidget *parent)
        : NolkPressable(parent)
    {
        setObjectName(u"image-preview-close"_s);
        setSemanticLabel(S::of(this).commonClose());
    }
    QSize sizeHint() const override
    {
        // The padding added on both sides is taken off again in paintControl, which leaves the
        // icon exactly its prominent size.
        const qreal edge = nolkIconSize(this).prominent() + 2 * nolkSpace(this).stackRelated();
        return QSizeF(edge, edge).toSize();
    }

protected:
    void paintControl(QPainter &painter, bool, bool pressed) override
    {
        painter.setOpacity(pressed ? 0.68 : 1.0);
        nolkPaintRoundedBox(this, kImagePreviewChrome, std::nullopt, nolkShape(this).statusPill());
        const qreal pad = nolkSpace(this).stackRelated();
        NolkIcon::paint(painter, QRectF(rect()).adjusted(pad, pad, -pad, -pad), NolkIcons::close, QColor(Qt::white),
                        false);
    }
};

} // namespace

bool ImagePreviewItem::isSvg() const
{
    return isSvgMediaSource(fileName, mimeType, localPath, url);
}

// The smaller of the two ratios keeps both sides inside: 1600 x 1200 in 800 x 800 gives min(0.5,
// 0.67) = 0.5. An empty size, as before the first layout, gives 1 instead of a division by zero.
qreal imagePreviewContainedScale(const QSizeF &content, const QSizeF &viewport)
{
    if (content.isEmpty() || viewport.isEmpty())
        return 1;
    return std::min(viewport.width() / content.width(), viewport.height() / content.height());
}

// The larger ratio leaves no side uncovered: 1600 x 1200 in 800 x 800 gives max(0.5, 0.67) = 0.67.
qreal imagePreviewCoveredScale(const QSizeF &content, const QSizeF &viewport)
{
    if (content.isEmpty() || viewport.isEmpty())
        return 1;
    return std::max(viewport.width() / content.width(), viewport.height() / content.height());
}

// For 1600 x 1200 in 800 x 800 the initial scale is 0.5, the minimum 0.4 and the maximum 2. A 400
// x 300 picture in 800 x 600 would fit at 2 but starts at 1. The minimum cannot exceed the
// maximum, since fit is at most the contained scale and that is at most the covered one; the
// std::clamp calls on these limits rely on it.
ImagePreviewScales imagePreviewRasterScales(const QSizeF &pixels, const QSizeF &viewport)
{
    const qreal fit = std::min(imagePreviewContainedScale(pixels, viewport), 1.0);
    return {0.8 * fit, imagePreviewCoveredScale(pixels, viewport) * 3.0, fit};
}

ImagePreviewScales imagePreviewSvgScales(const QSizeF &viewport)
{
    const QSizeF box(ImagePreviewPage::kSvgBoxEdge, ImagePreviewPage::kSvgBoxEdge);
    // Unlike a raster picture, an SVG is not capped at 1, as enlarging it costs no sharpness. A
    // 1600 x 1000 viewport gives 1.25 at first, 1 at least and 6 at most.
    const qreal contained = imagePreviewContainedScale(box, viewport);
    return {contained * 0.8, imagePreviewCoveredScale(box, viewport) * 3.0, contained};
}

// The viewport fits itself at exactly 1, so the result is a minimum and initial scale of 1 and a
// maximum of 3.
ImagePreviewScales imagePreviewPlaceholderScales(const QSizeF &viewport)
{
    const qreal contained = imagePreviewContainedScale(viewport, viewport);
    return {contained, imagePreviewCoveredScale(viewport, viewport) * 3.0, contained};
}

// ---- ImagePreviewPage

ImagePreviewPage::ImagePreviewPage(ImagePreviewItem item, int index, QWidget *parent)
    : QWidget(parent)
    , m_item(std::move(item))
    , m_index(index)
{
    setObjectName(u"image-preview-page-"_s + QString::number(index));
}

ImagePreviewPage::~ImagePreviewPage() = default;

// The index keeps the tags of two pages with the same source apart. The URL wins over the local
// path: page 2 with the URL a.png gives preview_2_a.png.
QString ImagePreviewPage::heroTag() const
{
    const QString source = m_item.url ? *m_item.url : m_item.localPath.value_or(QString());
    return u"preview_"_s + QString::number(m_index) + u'_' + source;
}

// The size at scale 1, which contentRect and clampPan multiply by m_scale. A page without content
// counts as large as itself, so at scale 1 it has no room to pan.
QSizeF ImagePreviewPage::contentSize() const
{
    switch (m_content) {
    case Content::picture: return m_picture.size();
    case Content::svg: return QSizeF(kSvgBoxEdge, kSvgBoxEdge);
    case Content::pending:
    case Content::failed: break;
    }
    return size();
}

std::optional<QSize> ImagePreviewPage::pixelSize() const
{
    if (m_content != Content::picture)
        return std::nullopt;
    return m_picture.size();
}

// The cases must match those of contentSize, because the limits hold for the extent it reports.
ImagePreviewScales ImagePreviewPage::scales() const
{
    switch (m_content) {
    case Content::picture: return imagePreviewRasterScales(m_picture.size(), size());
    case Content::svg: return imagePreviewSvgScales(size());
    case Content::pending:
    case Content::failed: break;
    }
    return imagePreviewPlaceholderScales(size());
}

// m_pan is the distance of the content's centre from the page's centre, in page pixels and not
// scaled, so a pan of zero means centred at any zoom.
QRectF ImagePreviewPage::contentRect() const
{
    const QSizeF extent = contentSize() * m_scale;
    const QPointF centre = QRectF(rect()).center() + m_pan;
    return QRectF(centre - QPointF(extent.width() / 2, extent.height() / 2), extent);
}

// Keeps the pan as far as the new extent allows. The scale then counts as chosen by the user, so a
// resize no longer fits the content anew.
void ImagePreviewPage::setScale(qreal scale)
{
    const ImagePreviewScales limits = scales();
    m_scale = std::clamp(scale, limits.minimum, limits.maximum);
    m_userZoomed = true;
    clampPan();
    update();
}

void ImagePreviewPage::zoomBy(qreal factor, std::optional<QPointF> anchor)
{
    const ImagePreviewScales limits = scales();
    const qreal next = std::clamp(m_scale * factor, limits.minimum, limits.maximum);
    // At a limit nothing changes, and m_userZoomed keeps its value, so an untouched page still
    // refits on resize.
    if (qFuzzyCompare(next, m_scale))
        return;
    // The point under the anchor stays where it is.
    const QPointF point = anchor.value_or(QRectF(rect()).center());
    const QPointF centre = QRectF(rect()).center() + m_pan;
    const QPointF relative = (point - centre) / m_scale;
    // Solves for the pan that puts the same content point back under the anchor. In an 800 x 600
    // page at scale 1 and no pan, doubling about (600, 300) gives relative (200, 0) and a pan of
    // 600 - 400 - 400 = -200; the point is then drawn at 200 + 400 = 600 again.
    m_pan = point - relative * next - QRectF(rect()).center();
    m_scale = next;
    m_userZoomed = true;
    // Must follow the new m_scale, which sets the room to pan. Near an edge the clamp wins over
    // the anchor, and the point under it may shift.
    clampPan();
    update();
}

// Returns to the fitted, centred state and lets later resizes refit the page. The setters that
// change the content end with it, since both the limits and the extent depend on the content.
void ImagePreviewPage::resetZoom()
{
    m_scale = scales().initial;
    m_pan = {};
    m_userZoomed = false;
    update();
}

bool ImagePreviewPage::isZoomedIn() const
{
    // The small margin keeps rounding in the scale from counting as a zoom, which would make a
    // drag pan instead of turning the page.
    return m_scale > scales().initial + 1e-6;
}

bool ImagePreviewPage::panBy(const QPointF &delta)
{
    const QPointF before = m_pan;
    m_pan += delta;
    clampPan();
    update();
    // The comparison comes after the clamp, so a push against an edge that moves nothing reports
    // false.
    return m_pan != before;
}

// The content may move by half of what sticks out: 1600 pixels in an 800 pixel page allow 400
// either way. Content smaller than the page has no room and is put back to the centre on that
// axis.
void ImagePreviewPage::clampPan()
{
    const QSizeF extent = contentSize() * m_scale;
    const qreal roomX = std::max(0.0, (extent.width() - width()) / 2);
    const qreal roomY = std::max(0.0, (extent.height() - height()) / 2);
    m_pan.setX(std::clamp(m_pan.x(), -roomX, roomX));
    m_pan.setY(std::clamp(m_pan.y(), -roomY, roomY));
}

void ImagePreviewPage::setPicture(QImage picture)
{
    m_picture = std::move(picture);
    m_content = Content::picture;
    m_progress.reset();
    // Comes last because scales() reads m_content and the picture size; it also asks for the
    // repaint.
    resetZoom();
}

void ImagePreviewPage::setSvg(std::unique_ptr<QSvgRenderer> svg)
{
    m_svg = std::move(svg);
    m_content = Content::svg;
    resetZoom();
}

void ImagePreviewPage::setFailed()
{
    m_content = Content::failed;
    // Drops the pixels of any earlier picture, which the failed page does not draw.
    m_picture = QImage();
    m_progress.reset();
    resetZoom();
}

void ImagePreviewPage::setProgress(qint64 received, qint64 total)
{
    m_progress = std::pair {received, total};
    update();
}

// A page the user has not zoomed is fitted to the new size. A zoomed one keeps its scale, but goes
// through setScale because both the limits and the pan room change with the page size.
void ImagePreviewPage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (!m_userZoomed)
        resetZoom();
    else
        setScale(m_scale);
}

void ImagePreviewPage::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const NolkColors dark = imagePreviewPalette(this);
    const QColor foreground = dark.textPrimary;
    const NolkSpaceMetrics space = nolkSpace(this);
    const qreal region = space.regionDefault();
    const QRectF centred(QRectF(rect()).center() - QPointF(region / 2, region / 2), QSizeF(region, region));
    switch (m_content) {
    case Content::pending: {
        std::optional<qreal> fraction;
        // A total of zero or less means the length is unknown, which leaves the fraction empty and
        // shows the spinner. With 50 of 200 bytes the ring is a quarter full.
        if (m_progress && m_progress->second > 0)
            fraction = qreal(m_progress->first) / m_progress->second;
        imagePreviewPaintProgress(painter, centred, imagePreviewAlpha(foreground, 0.7), 2.5, fraction);
        return;
    }
    case Content::picture: painter.drawImage(contentRect(), m_picture); return;
    case Content::svg: {
        const QRectF box = contentRect();
        // The padding scales with the zoom like the box, so the drawing grows evenly about the
        // anchor; a fixed padding would change its share of the box at each step.
        const qreal pad = space.sectionSpacious() * m_scale;
        const QRectF inner = box.adjusted(pad, pad, -pad, -pad);
        m_svg->render(&painter, nolkMediaFitRect(m_svg->defaultSize(), inner, NolkMediaFit::contain));
        return;
    }
    case Content::failed: {
        const qreal gap = space.insetControl();
        QFont font = painter.font();
        font.setPixelSize(int(std::lround(nolkType(this).bodyDefault.fontSize.value_or(14))));
        painter.setFont(font);
        const QString text = S::of(this).imageLoadFailed();
        const qreal textHeight = QFontMetricsF(font).height();
        // Centres icon, gap and text as one block: with a height of 600, a region of 40, a gap of
        // 10 and a text height of 20 the icon starts at 300 - 35 = 265. Scale and pan do not apply
        // to this page.
        const qreal top = height() / 2.0 - (region + gap + textHeight) / 2;
        NolkIcon::paint(painter, QRectF(width() / 2.0 - region / 2, top, region, region), kImagePreviewAlbumIcon,
                        imagePreviewAlpha(foreground, 0.38), false);
        painter.setPen(imagePreviewAlpha(foreground, 0.6));
        painter.drawText(QRectF(0, top + region + gap, width(), textHeight), Qt::AlignHCenter | Qt::AlignTop, text);
        return;
    }
    }
}

// ---- ImagePreview

ImagePreview::ImagePreview(QList<ImagePreviewItem> items, int initialIndex, QWidget *parent)
    : QWidget(parent)
    , m_snap(new QVariantAnimation(this))
    , m_fade(new QGraphicsOpacityEffect(this))
    , m_fadeTimer(new Timer(this))
{
    setObjectName(u"image-preview"_s);
    setFocusPolicy(Qt::StrongFocus);
    // Promises Qt that paintEvent fills the whole rectangle, so no background is erased first; the
    // fill there must stay complete.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // There must be at least one page: the clamps on the index need a valid range, and
    // currentPage() is used without a null check.
    if (items.isEmpty())
        items.append(ImagePreviewItem {});
    m_currentIndex = std::clamp(initialIndex, 0, int(items.size()) - 1);
    m_strip = m_currentIndex;
    for (int i = 0; i < items.size(); ++i) {
        m_pages.append(new ImagePreviewPage(items.at(i), i, this));
        // m_resolving runs parallel to m_pages, one flag per page under the same index.
        m_resolving.append(false);
    }
    m_topBar = new QWidget(this);
    m_topBar->setObjectName(u"image-preview-top-bar"_s);
    m_topBar->setAttribute(Qt::WA_TransparentForMouseEvents, false);
    auto *counter = new ImagePreviewCounter(m_topBar);
    m_counter = counter;
    counter->setVisible(m_pages.size() > 1);
    counter->setText(counterText());
    auto *close = new ImagePreviewCloseButton(m_topBar);
    close->setOnPressed([this] { closePreview(); });
    m_close = close;
    m_snap->setDuration(kSnapMs);
    m_snap->setEasingCurve(QEasingCurve::OutCubic);
    connect(m_snap, &QVariantAnimation::valueChanged, this,
            [this](const QVariant &value) { setStrip(value.toReal()); });
    // stop() does not emit finished, so a snap interrupted by a press or a new target never
    // settles on its old one. Rounding turns the final position into a page index.
    connect(m_snap, &QVariantAnimation::finished, this, [this] { settle(int(std::lround(m_strip))); });
    // The effect renders the whole preview off screen: on only while fading.
    m_fade->setEnabled(false);
    setGraphicsEffect(m_fade);
    m_fadeTimer->setInterval(kFadeFrameInterval);
    connect(m_fadeTimer, &Timer::timeout, this, &ImagePreview::stepFade);
    // Has to come after m_topBar is created, since layoutPages raises it above the pages.
    layoutPages();
    const QPointer<ImagePreview> self(this);
    // The coroutine gets a QPointer instead of this, because a load can still be waiting when the
    // preview is deleted.
    spawn(kImagePreviewTag, u"resolveAll"_s, resolveAll(self));
}

ImagePreview::~ImagePreview()
{
    // A window that goes takes its preview along: whoever waits is released.
    if (!m_closing) {
        // The flag is shared with closePreview, so closed() is not sent a second time after a
        // normal close.
        m_closing = true;
        Q_EMIT closed();
    }
}

QString ImagePreview::counterText() const
{
    if (m_pages.size() <= 1)
        return {};
    return QString::number(m_currentIndex + 1) + u" / "_s + QString::number(m_pages.size());
}

bool ImagePreview::isSnapping() const
{
    return m_snap->state() == QAbstractAnimation::Running;
}

// Moves the pages only. m_currentIndex stays on the old page until settle, and keys, wheel and
// release compute their targets from it.
void ImagePreview::setStrip(qreal position)
{
    m_strip = position;
    layoutPages();
}

// Each page sits its distance from m_strip times the width away: at 1.25 and a width of 800, page
// 1 is at -200 and page 2 at 600. Pages a full width or more away, like page 0 here, are hidden.
void ImagePreview::layoutPages()
{
    for (int i = 0; i < m_pages.size(); ++i) {
        ImagePreviewPage *page = m_pages.at(i);
        const qreal x = (i - m_strip) * width();
        page->setGeometry(int(std::lround(x)), 0, width(), height());
        page->setVisible(std::abs(i - m_strip) < 1.0);
    }
    m_topBar->raise();
}

// Right-to-left layout swaps the two ends. With a width of 800, a pad of 8, a counter of 50 and a
// button of 40, the counter is at 8 and the button at 752; mirrored they are at 742 and 8.
void ImagePreview::layoutTopBar()
{
    const int pad = int(std::lround(nolkSpace(this).stackRelated()));
    const QSize closeSize = m_close->sizeHint();
    const QSize counterSize = m_counter->sizeHint();
    const int barHeight = std::max(closeSize.height(), counterSize.height()) + 2 * pad;
    m_topBar->setGeometry(0, 0, width(), barHeight);
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    const int counterX = rtl ? width() - pad - counterSize.width() : pad;
    const int closeX = rtl ? pad : width() - pad - closeSize.width();
    m_counter->setGeometry(counterX, (barHeight - counterSize.height()) / 2, counterSize.width(), counterSize.height());
    m_close->setGeometry(closeX, pad, closeSize.width(), closeSize.height());
}

void ImagePreview::goToPage(int index)
{
    snapTo(std::clamp(index, 0, pageCount() - 1));
}

// Stopping first leaves the strip where it is, so a new snap starts from the visible position
// without a jump.
void ImagePreview::snapTo(int index)
{
    m_snap->stop();
    // qFuzzyCompare is of no use against zero, and page 0 is a valid target, so both sides are
    // shifted by one. A strip already in place settles at once, without an animation.
    if (qFuzzyCompare(m_strip + 1, index + 1.0)) {
        settle(index);
        return;
    }
    m_snap->setStartValue(m_strip);
    m_snap->setEndValue(qreal(index));
    m_snap->start();
}

void ImagePreview::settle(int index)
{
    // Done even when the page stays the same, so the strip ends on a whole number.
    setStrip(index);
    if (index == m_currentIndex)
        return;
    // The page being left must be fetched before m_currentIndex changes, since currentPage() goes
    // by it.
    if (ImagePreviewPage *previous = currentPage())
        previous->resetZoom();
    m_currentIndex = index;
    static_cast<ImagePreviewCounter *>(m_counter)->setText(counterText());
    // The new text may have another width, for example going from 9 to 10, so the bar is laid out
    // again.
    layoutTopBar();
    Q_EMIT currentIndexChanged(index);
    // Loads the page now on view without waiting for its turn in resolveAll; resolvePage returns
    // early if it is already loading.
    if (!currentPage()->hasProvider())
        spawn(kImagePreviewTag, u"resolvePage"_s, resolvePage(QPointer<ImagePreview>(this), index));
}

void ImagePreview::closePreview()
{
    if (m_closing)
        return;
    // Set before the signal, so a slot that calls closePreview again returns at once.
    m_closing = true;
    m_snap->stop();
    m_dragFrom.reset();
    // Clicks during the fade-out already reach the window underneath.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // Sent before the fade starts, so showList's caller goes on while the preview is still fading.
    Q_EMIT closed();
    startFade(0, kFadeOutDuration);
}

void ImagePreview::fadeIn()
{
    if (m_closing)
        return;
    // startFade begins at the current opacity, which is 1 in a new preview, so it has to be set to
    // 0 first.
    setFadeOpacity(0);
    startFade(1, kFadeInDuration);
}

bool ImagePreview::isFading() const
{
    return m_fadeTimer->isActive();
}

void ImagePreview::startFade(qreal to, std::chrono::milliseconds duration)
{
    // Starting from the present opacity avoids a jump when closing interrupts the fade-in: at 0.5
    // the fade-out runs from 0.5 to 0, over its full duration.
    m_fadeFrom = m_fadeOpacity;
    m_fadeTo = to;
    m_fadeDuration = duration;
    m_fadeStartedAt = Clock::current().monotonic();
    if (DesktopAppearance::instance().reducedMotion()) {
        // A duration of zero makes stepFade take t as 1, so the end state, including the deletion
        // after a close, is reached in this one call.
        m_fadeDuration = std::chrono::milliseconds(0);
        stepFade();
        return;
    }
    m_fadeTimer->start(kFadeFrameInterval);
}

// The opacity follows the elapsed time and not the number of ticks, so late frames do not lengthen
// the fade. 50 ms into a 200 ms fade-out from 1, t is 0.25 and the opacity 0.75.
void ImagePreview::stepFade()
{
    const auto elapsed = Clock::current().monotonic() - m_fadeStartedAt;
    const qreal t = m_fadeDuration.count() <= 0
        ? 1.0
        : std::clamp(qreal(elapsed.count()) / qreal(m_fadeDuration.count()), qreal(0), qreal(1));
    setFadeOpacity(m_fadeFrom + (m_fadeTo - m_fadeFrom) * t);
    if (t < 1) {
        // The last frame lands on the end of the fade, not a frame after it.
        const auto left = m_fadeDuration - elapsed;
        // With 10 ms left the timer waits 10 ms instead of the usual 16.
        m_fadeTimer->start(std::min(kFadeFrameInterval, std::chrono::duration_cast<std::chrono::milliseconds>(left)));
        return;
    }
    m_fadeTimer->stop();
    if (m_closing) {
        hide();
        // The deletion is deferred because this can run inside the timer's signal or, under
        // reduced motion, inside closePreview.
        deleteLater();
    }
}

void ImagePreview::setFadeOpacity(qreal opacity)
{
    m_fadeOpacity = opacity;
    m_fade->setOpacity(opacity);
    m_fade->setEnabled(opacity < 1);
}

// self is tested on each round, as the preview may be deleted during a wait. Pages that settle has
// already loaded or started are skipped by resolvePage.
QCoro::Task<> ImagePreview::resolveAll(QPointer<ImagePreview> self)
{
    // One page after the other, in order.
    for (int index = 0; self && index < self->pageCount(); ++index) {
        QCoro::Task<> page = resolvePage(self, index);
        co_await std::move(page);
    }
}

// Fills one page, from its local file or its URL. The index must be that of an existing page.
// After each wait self has to be tested before it is used again.
QCoro::Task<> ImagePreview::resolvePage(QPointer<ImagePreview> self, int index)
{
    if (!self || self->m_resolving.value(index) || self->page(index)->hasProvider())
        co_return;
    // Set before the first wait, so a second call for this page that comes in meanwhile returns
    // early.
    self->m_resolving[index] = true;
    // A copy, because the page and its item can be gone while a load is waiting.
    const ImagePreviewItem item = self->page(index)->item();
    const QString local = trimmedOrEmpty(item.localPath);
    const QString url = trimmedOrEmpty(item.url);
    const qint64 maxPixels = MediaImageLoader::instance().limits().maxPixels;
    if (item.isSvg()) {
        // A URL that isOssImageProcessUrl accepts is not used for an SVG; the page then depends on
        // its local file alone.
        const QString network = url.isEmpty() || isOssImageProcessUrl(url) ? QString() : url;
        auto renderer = std::make_unique<QSvgRenderer>();
        bool drawn = false;
        if (!local.isEmpty()) {
            QCoro::Task<QByteArray> read = readMediaSvgFile(local);
            const QByteArray bytes = co_await std::move(read);
            drawn = !bytes.isEmpty() && renderer->load(bytes);
        }
        // The network is tried only when the file gave nothing that loads, and not for a preview
        // that is already gone.
        if (self && !drawn && !network.isEmpty()) {
            QCoro::Task<MediaDownloadResult> download = downloadMediaBytes(network, kMediaSvgMaxBytes);
            const MediaDownloadResult body = co_await std::move(download);
            // Starts with a new renderer, so nothing from a failed load of the local file is
            // carried over.
            renderer = std::make_unique<QSvgRenderer>();
            drawn = !body.bytes.isEmpty() && renderer->load(body.bytes);
        }
        if (!self)
            co_return;
        self->m_resolving[index] = false;
        if (drawn && renderer->isValid())
            self->page(index)->setSvg(std::move(renderer));
        else
            self->page(index)->setFailed();
        co_return;
    }
    // The result starts as empty, so a page with neither a file nor a URL fails without a warning
    // in the log.
    MediaImageResult result {{}, MediaImageError::empty};
    // An existing file decides the result alone; the URL is used only when the path is empty or
    // the file is absent.
    if (!local.isEmpty() && QFileInfo::exists(local)) {
        QCoro::Task<MediaImageResult> decode = decodeMediaImageFile(local, maxPixels);
        result = co_await std::move(decode);
    } else if (!url.isEmpty()) {
        // From the chat image cache's disk copy, else downloaded with progress and kept there.
        const QPointer<ImagePreviewPage> page(self->page(index));
        // The callback holds its own QPointer to the page, since progress may arrive after the
        // page is deleted.
        const MediaProgress progress = [page](qint64 received, qint64 total) {
            if (page)
                page->setProgress(received, total);
        };
        QCoro::Task<MediaImageResult> load = MediaImageLoader::instance().load(url, progress);
        result = co_await std::move(load);
    }
    if (!self)
        co_return;
    self->m_resolving[index] = false;
    if (result.ok()) {
        self->page(index)->setPicture(result.image);
    } else {
        if (result.error != MediaImageError::empty)
            Log::warning(kImagePreviewTag, u"page "_s + QString::number(index) + u" shows the fallback"_s);
        self->page(index)->setFailed();
    }
}

bool ImagePreview::event(QEvent *event)
{
    // A new theme can change the spacing and font sizes and a new direction swaps the ends of the
    // bar, neither of which needs to cause a resize.
    if (event->type() == QEvent::LayoutDirectionChange || nolkIsThemeEvent(event))
        layoutTopBar();
    return QWidget::event(event);
}

// The preview is not in a layout, so it follows the window's size through the filter that showList
// installs. The event is passed on to the window.
bool ImagePreview::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_window && event->type() == QEvent::Resize)
        setGeometry(m_window->rect());
    return QWidget::eventFilter(watched, event);
}

void ImagePreview::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutPages();
    layoutTopBar();
}

void ImagePreview::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), imagePreviewPalette(this).backgroundCanvas);
}

void ImagePreview::keyPressEvent(QKeyEvent *event)
{
    if (m_closing)
        return;
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    switch (event->key()) {
    case Qt::Key_Escape: closePreview(); return;
    // goToPage clamps the index, so an arrow at either end of the list stays on the same page.
    case Qt::Key_Left: goToPage(m_currentIndex + (rtl ? 1 : -1)); return;
    case Qt::Key_Right: goToPage(m_currentIndex + (rtl ? -1 : 1)); return;
    case Qt::Key_Plus:
    case Qt::Key_Equal: currentPage()->zoomBy(kKeyZoomFactor); return;
    case Qt::Key_Minus:
    case Qt::Key_Underscore: currentPage()->zoomBy(1 / kKeyZoomFactor); return;
    case Qt::Key_0: currentPage()->resetZoom(); return;
    default: QWidget::keyPressEvent(event);
    }
}

void ImagePreview::wheelEvent(QWheelEvent *event)
{
    if (m_closing)
        return;
    const QPoint delta = event->angleDelta();
    const bool horizontal = std::abs(delta.x()) > std::abs(delta.y()) || event->modifiers() & Qt::ShiftModifier;
    if (horizontal) {
        // With Shift a plain wheel may report only a vertical delta, so y stands in when x is
        // zero. A delta of (0, -120) gives step 1, the next page.
        const int step = (delta.x() != 0 ? delta.x() : delta.y()) < 0 ? 1 : -1;
        // Wheel events come in quick succession; ignoring them during a snap lets one swipe turn a
        // page at a time.
        if (!isSnapping())
            goToPage(m_currentIndex + step);
        event->accept();
        return;
    }
    if (delta.y() == 0)
        return;
    // One notch (120) zooms by 1.25; trackpads send smaller steps.
    const qreal factor = std::pow(kKeyZoomFactor, delta.y() / 120.0);
    ImagePreviewPage *page = currentPage();
    // The event is in preview coordinates while zoomBy expects those of the page.
    page->zoomBy(factor, page->mapFromParent(event->position()));
    event->accept();
}

void ImagePreview::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // Catches a running snap in place, and the drag goes on from that strip position.
    m_snap->stop();
    m_dragFrom = event->position();
    m_dragStrip = m_strip;
    // Decided once at the press, so a drag does not switch between panning and paging halfway.
    m_dragPans = currentPage()->isZoomedIn();
    event->accept();
}

void ImagePreview::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_dragFrom)
        return;
    const QPointF delta = event->position() - *m_dragFrom;
    if (m_dragPans) {
        currentPage()->panBy(delta);
        // Panning adds up small moves, so the start point advances each time. Paging below
        // measures from the press point instead, which keeps the damping at the ends from being
        // applied to an already damped position.
        m_dragFrom = event->position();
        return;
    }
    if (width() <= 0)
        return;
    // Past the ends the strip gives a little (bouncing), then snaps back.
    qreal position = m_dragStrip - delta.x() / width();
    const qreal last = pageCount() - 1;
    // Only the part beyond the end is divided by three: with a width of 800, pulling page 0 to the
    // right by 240 gives -0.3, shown as -0.1. With a last index of 2, 2.3 becomes 2.1.
    if (position < 0)
        position /= 3;
    else if (position > last)
        position = last + (position - last) / 3;
    setStrip(position);
}

void ImagePreview::mouseReleaseEvent(QMouseEvent *event)
{
    if (!m_dragFrom)
        return;
    m_dragFrom.reset();
    if (m_dragPans)
        return;
    // Measured from the current page, so from page 1 a strip at 1.25 goes on to page 2 and one at
    // 1.15 snaps back to 1. A target beyond the ends is clamped by goToPage.
    const qreal moved = m_strip - m_currentIndex;
    int target = m_currentIndex;
    if (moved > kImagePreviewPageTurnShare)
        target = m_currentIndex + 1;
    else if (moved < -kImagePreviewPageTurnShare)
        target = m_currentIndex - 1;
    goToPage(target);
    event->accept();
}

ImagePreview *ImagePreview::openOver(const QWidget *window)
{
    if (!window)
        return nullptr;
    // Direct children are enough, since showList makes the window itself the parent. A preview
    // that is closing may still be among them while it fades, and is passed over.
    const QList<ImagePreview *> open = window->findChildren<ImagePreview *>(Qt::FindDirectChildrenOnly);
    for (ImagePreview *preview : open) {
        if (!preview->m_closing)
            return preview;
    }
    return nullptr;
}

QCoro::Task<> ImagePreview::show(QWidget *context, QString url, std::optional<QString> fileName,
                                 std::optional<QString> localPath, std::optional<QString> mimeType)
{
    QList<ImagePreviewItem> items {ImagePreviewItem {url, localPath, mimeType, fileName, 0}};
    return showList(context, std::move(items), 0);
}

QCoro::Task<> ImagePreview::showList(QWidget *context, QList<ImagePreviewItem> items, int initialIndex)
{
    QWidget *window = context ? context->window() : nullptr;
    // Without a window or pictures the task completes at once and nothing is shown.
    if (!window || items.isEmpty())
        co_return;
    // The window owns the preview as its child, so it is deleted with the window if it has not
    // deleted itself after closing.
    auto *preview = new ImagePreview(std::move(items), initialIndex, window);
    preview->m_window = window;
    window->installEventFilter(preview);
    preview->setGeometry(window->rect());
    // The qualified name is needed because the static show of this class hides the one of QWidget.
    preview->QWidget::show();
    preview->raise();
    // Keys go to the focused widget, so the arrows, zoom keys and Escape work without a click
    // first.
    preview->setFocus(Qt::OtherFocusReason);
    preview->fadeIn();
    // The window going away under the preview ends it too.
    SignalLatch ended;
    QObject::connect(preview, &ImagePreview::closed, &ended, &SignalLatch::fire);
    QObject::connect(preview, &QObject::destroyed, &ended, &SignalLatch::fire);
    // The latch lives in the coroutine's frame, which keeps it alive for as long as this wait
    // lasts.
    co_await qCoro(&ended, &SignalLatch::fired);
}

} // namespace nolk
