/*
 * Paints blurred box shadows from small cached images instead of blurring at every paint. For each
 * visible shadow, paint() asks pieceFor() for a blurred rounded square, then drawNinePatch()
 * stretches its edges and middle over the shadow's rectangle while the corners keep their size.
 * Boxes too small for that get the whole image scaled down. The cache is shared by all painters
 * and has no lock, so painting must stay on one thread.
 */
#include "app/theme/nolk_shadow_painter.h"

#include <QtCore/QCache>
#include <QtCore/QVarLengthArray>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QPixmap>
#include <QtWidgets/QStyle>

#include <array>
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
    // Each row or column is copied here first, because the results are written back in place while
    // the sliding window still needs the original values behind it.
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
            // Pixels beyond the ends add nothing, yet the divisor stays the full window, so the
            // shadow fades towards the border. With radius 4 the window is 9, and a lone value of
            // 255 becomes 28.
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
            // The sums slide: after each pixel, one value leaves on the left and one enters on the
            // right, so the cost per pixel does not grow with the radius.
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

// The pad is the space left around the shape for the blur. The margin is the size of a corner that
// must not be stretched.
struct Piece {
    QPixmap pixmap;
    int margin = 0; // pad + corner radius
    int pad = 0;
};

// Costs are counted in bytes, so the limit is 4 MiB of pixels. An insert may evict older pieces,
// so a pointer from pieceFor() is good only until its next call.
QCache<QString, Piece> &pieces()
{
    static QCache<QString, Piece> cache(4 * 1024 * 1024);
    return cache;
}

const Piece *pieceFor(const NolkShadow &shadow, int radius)
{
    const int blur = static_cast<int>(std::ceil(shadow.blurRadius));
    // The offset is not part of the key because paint() moves the target instead, so shadows that
    // differ only in offset share one image.
    const QString key = QString::number(radius) + QLatin1Char('/') + QString::number(blur) + QLatin1Char('/')
        + QString::number(shadow.color.rgba(), 16);
    if (Piece *hit = pieces().object(key))
        return hit;
    const int pad = blur + 1;
    // A few pixels of flat middle so the edge slices have something to stretch.
    const int core = radius * 2 + 4;
    // With radius 8 and blur 12, the pad is 13, the core 20 and the size 46. The margin is then
    // 22, which leaves 2 pixels in the middle to stretch.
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
    // The cache deletes a piece at once if its cost is over the whole limit, which happens above
    // 1024 pixels a side. Looking it up again gives null then, where returning the local pointer
    // would dangle.
    return pieces().object(key);
}

// The nine pieces of `pixmap`, its corners kept and its edges and middle
// stretched over `target`, as one set of fragments the way Qt's border
// pixmap does it, so the pixels are the same; the middle is left out when
// it falls inside `covered`.
void drawNinePatch(QPainter &painter, const QRect &target, int margin, const QPixmap &pixmap, const QRectF &covered)
{
    const QRect source = pixmap.rect();
    const int sourceCenter = source.width() - 2 * margin;
    const int sourceMiddle = source.height() - 2 * margin;
    // The far edge is left plus width because QRect::right() is one less. A target 100 wide at 0
    // with margin 22 gives 0, 22, 78 and 100.
    const int xs[4] = {target.left(), target.left() + margin, target.left() + target.width() - margin,
                       target.left() + target.width()};
    const int ys[4] = {target.top(), target.top() + margin, target.top() + target.height() - margin,
                       target.top() + target.height()};
    const int sourceXs[3] = {source.left(), source.left() + margin, source.left() + margin + sourceCenter};
    const int sourceYs[3] = {source.top(), source.top() + margin, source.top() + margin + sourceMiddle};
    const int sourceWidths[3] = {margin, sourceCenter, margin};
    const int sourceHeights[3] = {margin, sourceMiddle, margin};
    QVarLengthArray<QPainter::PixmapFragment, 9> fragments;
    // Corners, then the top and bottom edges, the left and right ones, and the middle.
    const std::array<std::pair<int, int>, 9> order {
        {{0, 0}, {2, 0}, {0, 2}, {2, 2}, {1, 0}, {1, 2}, {0, 1}, {2, 1}, {1, 1}}};
    for (const auto &[column, row] : order) {
        // A target exactly two margins wide or high has no middle strip; skipping it also avoids
        // empty fragments.
        if (xs[column + 1] - xs[column] <= 0 || ys[row + 1] - ys[row] <= 0 || sourceWidths[column] <= 0
            || sourceHeights[row] <= 0)
            continue;
        // An empty default rectangle contains nothing, so the middle is then drawn. Partial cover
        // does not count either: the whole middle must lie inside.
        if (column == 1 && row == 1 && covered.contains(QRectF(QPointF(xs[1], ys[1]), QPointF(xs[2], ys[2]))))
            continue;
        QPainter::PixmapFragment fragment;
        // A fragment is placed by its centre, not its corner, and scaled around it. Corners get a
        // scale of 1; in the 100-wide example the 2-pixel middle gets 56 / 2 = 28.
        fragment.x = 0.5 * (xs[column + 1] + xs[column]);
        fragment.y = 0.5 * (ys[row + 1] + ys[row]);
        fragment.sourceLeft = sourceXs[column];
        fragment.sourceTop = sourceYs[row];
        fragment.width = sourceWidths[column];
        fragment.height = sourceHeights[row];
        fragment.scaleX = qreal(xs[column + 1] - xs[column]) / fragment.width;
        fragment.scaleY = qreal(ys[row + 1] - ys[row]) / fragment.height;
        fragment.rotation = 0;
        fragment.opacity = 1;
        fragments.append(fragment);
    }
    if (fragments.isEmpty())
        return;
    // Antialiased under a transform, neighbouring fragments would leave seams between them.
    const bool antialiased = painter.testRenderHint(QPainter::Antialiasing);
    const bool plain = antialiased && painter.combinedTransform().type() != QTransform::TxNone;
    if (plain)
        painter.setRenderHint(QPainter::Antialiasing, false);
    painter.drawPixmapFragments(fragments.data(), int(fragments.size()), pixmap);
    // The caller's painter gets its hint back.
    if (plain)
        painter.setRenderHint(QPainter::Antialiasing, true);
}

} // namespace

// One distance for all four sides, taking the larger offset axis: blur 12 with offset (0, 4) gives
// 12 + 1 + 4 = 17. An empty list gives 0.
qreal NolkShadowPainter::extent(const NolkShadowList &shadows)
{
    qreal reach = 0;
    for (const NolkShadow &s : shadows)
        reach = std::max(reach, s.blurRadius + 1 + std::max(std::abs(s.offset.x()), std::abs(s.offset.y())));
    return reach;
}

void NolkShadowPainter::paint(QPainter &painter, const QRectF &box, qreal radius, const NolkShadowList &shadows,
                              const QRectF &covered)
{
    if (box.isEmpty())
        return;
    // A radius over half the shorter side is cut down to it, so a very large radius gives a pill.
    const int r = static_cast<int>(std::lround(std::clamp<qreal>(radius, 0, std::min(box.width(), box.height()) / 2)));
    for (const NolkShadow &shadow : shadows) {
        if (shadow.color.alpha() == 0)
            continue;
        // The cap at 64 bounds the unblurred core of a cached image to 132 pixels a side.
        const Piece *piece = pieceFor(shadow, std::min(r, 64));
        if (!piece)
            continue;
        // Growing by the pad lines the shape inside the image up with the box. Rounding outwards
        // to whole pixels keeps the edges from being cut.
        const QRect target
            = box.translated(shadow.offset).adjusted(-piece->pad, -piece->pad, piece->pad, piece->pad).toAlignedRect();
        const int m = piece->margin;
        // Corners would overlap here. A 10 by 10 box with radius 5 and blur 12 has margin 19 and a
        // target of 36, less than 38, so the whole image is scaled to fit.
        if (target.width() < 2 * m || target.height() < 2 * m) {
            painter.drawPixmap(target, piece->pixmap);
            continue;
        }
        drawNinePatch(painter, target, m, piece->pixmap, covered);
    }
}

} // namespace nolk
