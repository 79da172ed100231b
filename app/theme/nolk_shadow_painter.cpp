#include "app/theme/nolk_shadow_painter.h"

#include <QtCore/QCache>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QPixmap>
#include <QtWidgets/QStyle>
#include <QtWidgets/qdrawutil.h>

#include <cmath>

namespace nolk {

namespace {

// Three box blurs approximate a Gaussian with sigma = blur / 2.
void boxBlur(QImage &image, int radius)
{
    if (radius < 1)
        return;
    const int w = image.width();
    const int h = image.height();
    std::vector<quint32> line(static_cast<size_t>(std::max(w, h)));
    const auto pass = [&](bool horizontal) {
        const int outer = horizontal ? h : w;
        const int len = horizontal ? w : h;
        for (int o = 0; o < outer; ++o) {
            const auto px = [&](int i) -> quint32 & {
                return horizontal ? reinterpret_cast<quint32 *>(image.scanLine(o))[i]
                                  : reinterpret_cast<quint32 *>(image.scanLine(i))[o];
            };
            for (int i = 0; i < len; ++i)
                line[static_cast<size_t>(i)] = px(i);
            int sum[4] = {0, 0, 0, 0};
            const int window = radius * 2 + 1;
            const auto add = [&](int i, int sign) {
                if (i < 0 || i >= len)
                    return;
                const quint32 v = line[static_cast<size_t>(i)];
                for (int c = 0; c < 4; ++c)
                    sum[c] += sign * static_cast<int>((v >> (c * 8)) & 0xff);
            };
            for (int i = -radius; i <= radius; ++i)
                add(i, 1);
            for (int i = 0; i < len; ++i) {
                quint32 out = 0;
                for (int c = 0; c < 4; ++c)
                    out |= static_cast<quint32>(std::clamp(sum[c] / window, 0, 255)) << (c * 8);
                px(i) = out;
                add(i - radius, -1);
                add(i + radius + 1, 1);
            }
        }
    };
    for (int k = 0; k < 3; ++k) {
        pass(true);
        pass(false);
    }
}

struct Piece {
    QPixmap pixmap;
    int margin = 0; // pad + corner radius
    int pad = 0;
};

QCache<QString, Piece> &pieces()
{
    static QCache<QString, Piece> cache(4 * 1024 * 1024);
    return cache;
}

const Piece *pieceFor(const NolkShadow &shadow, int radius)
{
    const int blur = static_cast<int>(std::ceil(shadow.blurRadius));
    const QString key = QString::number(radius) + QLatin1Char('/') + QString::number(blur) + QLatin1Char('/')
        + QString::number(shadow.color.rgba(), 16);
    if (Piece *hit = pieces().object(key))
        return hit;
    const int pad = blur + 1;
    // A few pixels of flat middle so the edge slices have something to stretch.
    const int core = radius * 2 + 4;
    const int size = core + pad * 2;
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(shadow.color);
        p.drawRoundedRect(QRectF(pad, pad, core, core), radius, radius);
    }
    // sigma = blur / 2; three box passes of radius ~sigma come close to the Gaussian.
    boxBlur(image, static_cast<int>(std::lround(shadow.blurRadius / 2.0)));
    auto *piece = new Piece {QPixmap::fromImage(image), pad + radius + 1, pad};
    const int cost = size * size * 4;
    pieces().insert(key, piece, cost);
    return pieces().object(key);
}

} // namespace

qreal NolkShadowPainter::extent(const NolkShadowList &shadows)
{
    qreal reach = 0;
    for (const NolkShadow &s : shadows)
        reach = std::max(reach, s.blurRadius + 1 + std::max(std::abs(s.offset.x()), std::abs(s.offset.y())));
    return reach;
}

void NolkShadowPainter::paint(QPainter &painter, const QRectF &box, qreal radius, const NolkShadowList &shadows)
{
    if (box.isEmpty())
        return;
    const int r = static_cast<int>(std::lround(std::clamp<qreal>(radius, 0, std::min(box.width(), box.height()) / 2)));
    for (const NolkShadow &shadow : shadows) {
        if (shadow.color.alpha() == 0)
            continue;
        const Piece *piece = pieceFor(shadow, std::min(r, 64));
        if (!piece)
            continue;
        const QRect target
            = box.translated(shadow.offset).adjusted(-piece->pad, -piece->pad, piece->pad, piece->pad).toAlignedRect();
        const int m = piece->margin;
        const QMargins margins(m, m, m, m);
        if (target.width() < 2 * m || target.height() < 2 * m) {
            painter.drawPixmap(target, piece->pixmap);
            continue;
        }
        qDrawBorderPixmap(&painter, target, margins, piece->pixmap, piece->pixmap.rect(), margins, QTileRules());
    }
}

} // namespace nolk
