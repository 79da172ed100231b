/*
 * Downloads, keeps and paints connector brand icons. An icon widget given a URL asks the shared
 * store for the picture, paints the fallback icon meanwhile and repaints once the answer is in;
 * the framed mark owns such a widget and only sizes and centres it. The store shares pictures
 * between widgets by trimmed URL, while a counter in each widget ties an answer to the URL it was
 * asked for. A change of URL therefore has to go through startLoad().
 */
#include "app/widgets/business/connectors/connector_brand_mark.h"

#include "app/services/media/media_image_loader.h"
#include "app/theme/nolk_theme_context.h"
#include "app/utils/open_external_url.h"
#include "app/widgets/base/nolk_icon.h"
#include "app/widgets/base/nolk_widget_metrics.h"
#include "runtime/async/spawn.h"
#include "runtime/log/log.h"

#include <QtCore/QHash>
#include <QtCore/QPointer>
#include <QtCore/QUrl>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtSvg/QSvgRenderer>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

constexpr QStringView kConnectorBrandIconTag = u"ConnectorBrandIcon";

} // namespace

struct ConnectorBrandIconStore::State {
    QHash<QString, ConnectorBrandPicture> pictures;
};

ConnectorBrandIconStore &ConnectorBrandIconStore::instance()
{
    // Allocated once and not deleted, so no static destructor takes it away at exit from a load
    // that still uses it.
    static ConnectorBrandIconStore *const store = new ConnectorBrandIconStore;
    return *store;
}

ConnectorBrandIconStore::State &ConnectorBrandIconStore::state()
{
    if (!m_state)
        m_state = new State;
    return *m_state;
}

void ConnectorBrandIconStore::clear()
{
    state().pictures.clear();
}

QCoro::Task<ConnectorBrandPicture> ConnectorBrandIconStore::load(QString url)
{
    const QString trimmed = url.trimmed();
    // A hit returns before the first co_await, so the iterator is not held across a suspension in
    // which the hash could change.
    if (const auto kept = state().pictures.constFind(trimmed); kept != state().pictures.constEnd())
        co_return *kept;
    // An icon URL comes from the catalogue: only over TLS (or from this machine), and small.
    if (!isHttpsOrLoopbackUrl(QUrl(trimmed, QUrl::StrictMode))) {
        Log::warning(kConnectorBrandIconTag, u"refused an icon that is not an https URL"_s);
        co_return ConnectorBrandPicture {};
    }
    QCoro::Task<MediaDownloadResult> downloading = downloadMediaBytes(trimmed, kMaxIconBytes);
    const MediaDownloadResult body = co_await std::move(downloading);
    ConnectorBrandPicture picture;
    // An empty body counts as a failure too: the caller gets an empty picture, which the widget
    // shows as the fallback.
    if (body.error != MediaImageError::none || body.bytes.isEmpty()) {
        Log::info(kConnectorBrandIconTag, u"icon download failed"_s);
        co_return picture;
    }
    // The URL alone picks the format, not the bytes. The renderer here only checks the document;
    // the bytes themselves are kept, so that each widget can render them at its own size.
    if (ConnectorBrandIcon::isSvgUrl(trimmed)) {
        const QSvgRenderer renderer(body.bytes);
        if (renderer.isValid())
            picture.svg = body.bytes;
    } else {
        QCoro::Task<MediaImageResult> decoding = decodeMediaImageBytes(body.bytes, kMaxIconPixels);
        const MediaImageResult decoded = co_await std::move(decoding);
        if (decoded.ok())
            picture.image = decoded.image;
    }
    // Failures are not kept: the next view tries again.
    if (!picture.isEmpty())
        state().pictures.insert(trimmed, picture);
    co_return picture;
}

ConnectorBrandIcon::ConnectorBrandIcon(const QString &url, qreal size, QWidget *parent)
    : QWidget(parent)
    , m_url(url.trimmed())
    , m_size(size)
{
    setObjectName(u"connector-brand-icon"_s);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFixedSize(nolkPx(size), nolkPx(size));
    startLoad();
}

ConnectorBrandIcon::~ConnectorBrandIcon() = default;

bool ConnectorBrandIcon::isSvgUrl(const QString &url)
{
    // Only the path counts: "icon.SVG?v=2" has the path "icon.SVG" and matches once lowered. Text
    // that does not parse as a URL is tested whole.
    const QUrl parsed(url.trimmed());
    const QString path = parsed.isValid() ? parsed.path() : url.trimmed();
    return path.toLower().endsWith(u".svg"_s);
}

void ConnectorBrandIcon::setUrl(const QString &url)
{
    const QString trimmed = url.trimmed();
    if (trimmed == m_url)
        return;
    m_url = trimmed;
    startLoad();
    update();
}

void ConnectorBrandIcon::setIconSize(qreal size)
{
    if (qFuzzyCompare(size, m_size))
        return;
    m_size = size;
    setFixedSize(nolkPx(size), nolkPx(size));
    update();
}

QSize ConnectorBrandIcon::sizeHint() const
{
    return {nolkPx(m_size), nolkPx(m_size)};
}

void ConnectorBrandIcon::startLoad()
{
    // Raised before the empty check, so that clearing the URL also discards an answer still on its
    // way.
    ++m_generation;
    m_picture = {};
    // Set before the spawn because QCoro tasks start at once: a kept picture can be delivered
    // before loadPicture() hands back its task.
    m_loading = !m_url.isEmpty();
    if (!m_loading)
        return;
    spawn(kConnectorBrandIconTag, u"loadPicture"_s,
          loadPicture(QPointer<ConnectorBrandIcon>(this), m_url, m_generation));
}

QCoro::Task<> ConnectorBrandIcon::loadPicture(QPointer<ConnectorBrandIcon> self, QString url, int generation)
{
    QCoro::Task<ConnectorBrandPicture> loading = ConnectorBrandIconStore::instance().load(std::move(url));
    const ConnectorBrandPicture picture = co_await std::move(loading);
    // After the wait the widget can be gone or show another URL. When A, asked for with 1, is
    // replaced by B with 2, A's answer is dropped here, though the store still keeps its picture.
    if (!self || self->m_generation != generation)
        co_return;
    self->m_loading = false;
    self->m_picture = picture;
    self->update();
}

bool ConnectorBrandIcon::event(QEvent *event)
{
    if (nolkIsThemeEvent(event))
        update();
    return QWidget::event(event);
}

void ConnectorBrandIcon::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF box(0, 0, width(), height());
    if (!m_picture.svg.isEmpty()) {
        QSvgRenderer renderer(m_picture.svg);
        renderer.setAspectRatioMode(Qt::KeepAspectRatio);
        renderer.render(&painter, box);
        return;
    }
    if (!m_picture.image.isNull()) {
        const qreal radius = nolkShape(this).controlDefault();
        QPainterPath clip;
        clip.addRoundedRect(box, radius, radius);
        painter.setClipPath(clip);
        // Covers the box by overflowing it: a 200 x 100 picture in a 16 x 16 box becomes 32 x 16
        // at x = -8, and the clip cuts 8 off either side.
        const QSizeF covered = QSizeF(m_picture.image.size()).scaled(box.size(), Qt::KeepAspectRatioByExpanding);
        const QRectF target((box.width() - covered.width()) / 2, (box.height() - covered.height()) / 2, covered.width(),
                            covered.height());
        painter.drawImage(target, m_picture.image);
        return;
    }
    const qreal edge = box.width() * kFallbackScale;
    const QRectF fallback((box.width() - edge) / 2, (box.height() - edge) / 2, edge, edge);
    NolkIcon::paint(painter, fallback, kFallbackAsset, nolk(this).textTertiary, false);
}

ConnectorBrandMark::ConnectorBrandMark(const QString &iconUrl, qreal size, QWidget *parent)
    : QWidget(parent)
    , m_size(size)
    , m_icon(new ConnectorBrandIcon(iconUrl, 0, this))
{
    setObjectName(u"connector-brand-mark"_s);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFixedSize(nolkPx(size), nolkPx(size));
    // The icon was created with size 0; this call gives it its real size and place.
    placeIcon();
}

void ConnectorBrandMark::setIconUrl(const QString &iconUrl)
{
    m_icon->setUrl(iconUrl);
}

QSize ConnectorBrandMark::sizeHint() const
{
    return {nolkPx(m_size), nolkPx(m_size)};
}

void ConnectorBrandMark::placeIcon()
{
    // Taken from the theme and not from m_size, so a theme event has to run this again, while a
    // resize only moves the icon to the new centre.
    const qreal edge = nolkGeometry(this).controlCompact() - nolkSpace(this).inlineTight();
    m_icon->setIconSize(edge);
    m_icon->move(int((width() - m_icon->width()) / 2), int((height() - m_icon->height()) / 2));
}

bool ConnectorBrandMark::event(QEvent *event)
{
    if (nolkIsThemeEvent(event)) {
        placeIcon();
        update();
    }
    return QWidget::event(event);
}

void ConnectorBrandMark::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeIcon();
}

void ConnectorBrandMark::paintEvent(QPaintEvent *)
{
    const NolkColors colors = nolk(this);
    const qreal radius = nolkShape(this).containerCard();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(colors.borderDefault, 1));
    painter.setBrush(colors.backgroundSurface);
    // The 1 px pen is centred on the outline. Inset by half a pixel, a 32 wide box is drawn from
    // 0.5 to 31.5 and the border stays whole inside the widget.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
}

} // namespace nolk
