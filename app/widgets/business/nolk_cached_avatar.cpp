/*
 * Shows a picture from a URL cropped into a circle, or the caller's placeholder in the same
 * circle. A new URL goes to startLoad(), which takes the picture from the loader's cache at once
 * or spawns a coroutine that fetches it. The coroutine writes its result back only if the widget
 * still exists and the generation counter has not moved on. Painting depends only on the stored
 * picture, the URL and the failure flag.
 */
#include "app/widgets/business/nolk_cached_avatar.h"

#include "app/services/media/media_image_loader.h"
#include "app/theme/nolk_theme_context.h"
#include "app/widgets/base/nolk_widget_metrics.h"
#include "runtime/async/spawn.h"

#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QLayout>

namespace nolk {

namespace {
constexpr auto kCachedAvatarTag = u"NolkCachedAvatar";
} // namespace

NolkCachedAvatar::NolkCachedAvatar(const QString &url, qreal size, QWidget *placeholder, QWidget *parent)
    : QWidget(parent)
    , m_displayUrl(url.trimmed())
    , m_size(size)
    , m_placeholder(placeholder)
{
    setFixedSize(nolkPx(size), nolkPx(size));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    if (m_placeholder) {
        m_placeholder->setParent(this);
        // Kept hidden because paintEvent() renders it into an image; shown as a child it would
        // paint itself unclipped over the circle.
        m_placeholder->hide();
        m_placeholder->setFixedSize(nolkPx(size), nolkPx(size));
    }
    startLoad();
}

NolkCachedAvatar::~NolkCachedAvatar() = default;

QSize NolkCachedAvatar::sizeHint() const
{
    return {nolkPx(m_size), nolkPx(m_size)};
}

void NolkCachedAvatar::setUrl(const QString &url)
{
    const QString trimmed = url.trimmed();
    if (trimmed == m_displayUrl)
        return;
    m_displayUrl = trimmed;
    startLoad();
    update();
}

void NolkCachedAvatar::startLoad()
{
    // Raised even when the URL is empty or cached, so that a load still under way finds itself
    // outdated.
    ++m_generation;
    m_loading = false;
    if (m_displayUrl.isEmpty()) {
        m_picture = QImage();
        m_failed = false;
        return;
    }
    if (const std::optional<QImage> cached = MediaImageLoader::instance().cached(m_displayUrl)) {
        m_picture = *cached;
        m_failed = false;
        return;
    }
    // The old picture stays until the new one is decoded.
    m_loading = true;
    spawn(kCachedAvatarTag, QStringLiteral("loadPicture"),
          loadPicture(QPointer<NolkCachedAvatar>(this), m_displayUrl, m_generation));
}

QCoro::Task<> NolkCachedAvatar::loadPicture(QPointer<NolkCachedAvatar> self, QString url, int generation)
{
    QCoro::Task<MediaImageResult> loading = MediaImageLoader::instance().load(url);
    const MediaImageResult result = co_await std::move(loading);
    // The widget may be gone or have another URL after the wait. If A was started as generation 1
    // and B as 2, a late A finds 1 against 2 and is dropped.
    if (!self || self->m_generation != generation)
        co_return;
    self->m_loading = false;
    if (result.ok()) {
        self->m_picture = result.image;
        self->m_failed = false;
    } else {
        // A failure also drops the older picture, which belongs to another URL.
        self->m_picture = QImage();
        self->m_failed = true;
    }
    self->update();
}

bool NolkCachedAvatar::event(QEvent *event)
{
    if (nolkIsThemeEvent(event) || event->type() == QEvent::LayoutDirectionChange)
        update();
    return QWidget::event(event);
}

void NolkCachedAvatar::paintEvent(QPaintEvent *)
{
    const QRectF box(0, 0, m_size, m_size);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath circle;
    circle.addEllipse(box);
    painter.setClipPath(circle);
    if (!m_picture.isNull() && !showsPlaceholder()) {
        // Cropped to fill the square; a small avatar needs no more than bilinear filtering.
        const QSizeF source = m_picture.size();
        const qreal side = std::min(source.width(), source.height());
        // The largest centred square: a 400 by 300 picture gives a side of 300 and a crop that
        // starts at 50, 0.
        const QRectF crop((source.width() - side) / 2.0, (source.height() - side) / 2.0, side, side);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(box, m_picture, crop);
        return;
    }
    // With neither a picture nor a reason for the placeholder, as during a first load, the circle
    // stays empty.
    if (!showsPlaceholder() || !m_placeholder)
        return;
    // Drawn through an image so that the circle clips it like the picture.
    const qreal dpr = devicePixelRatioF();
    // Sized in device pixels to stay sharp: 40 at a ratio of 2 makes an image of 80, drawn back
    // into a box of 40.
    QImage face((box.size() * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
    face.setDevicePixelRatio(dpr);
    face.fill(Qt::transparent);
    // The placeholder is never shown, so its layout is activated by hand to give its children
    // their places before they are rendered.
    if (QLayout *layout = m_placeholder->layout())
        layout->activate();
    m_placeholder->render(&face, QPoint(), QRegion(), QWidget::DrawChildren);
    painter.drawImage(box, face);
}

} // namespace nolk
