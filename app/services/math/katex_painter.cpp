/*
 * Draws a finished formula layout with QPainter, turning ems into pixels only at paint time, so
 * one layout serves different sizes. Background boxes go down first, then glyph runs, fallback
 * text, rules and paths. Fonts come from two tables that live across calls: one holds each face as
 * opened from its file, the other holds copies set to the sizes painted. Neither table has a lock,
 * so calls must stay on one thread.
 */
#include "app/services/math/katex_painter.h"

#include "app/services/math/katex_layout.h"

#include <QtCore/QHash>
#include <QtGui/QFont>
#include <QtGui/QGlyphRun>
#include <QtGui/QPainter>
#include <QtGui/QRawFont>

#include <cmath>

namespace nolk {
namespace {

// The fonts as opened, on the painting thread (the UI's).
const QRawFont &katexBaseFont(KatexFont font)
{
    static auto *const loaded = new QHash<int, QRawFont>;
    // A font that did not open is stored too, so a missing file is tried once and stays invalid
    // from then on.
    auto base = loaded->constFind(int(font));
    if (base == loaded->constEnd())
        base = loaded->insert(int(font), QRawFont(katexFontFile(font), 100));
    return *base;
}

// The fonts at the sizes painted.
const QRawFont &katexPaintFont(KatexFont font, qreal pixelSize)
{
    static auto *const sized = new QHash<quint64, QRawFont>;
    // The face fills the high 32 bits and the size, in 64ths of a pixel, the low ones: 24.2 px
    // becomes 1549. Sizes that round alike share the font made for the first.
    const quint64 key = (quint64(font) << 32) | quint64(std::lround(pixelSize * 64));
    auto it = sized->constFind(key);
    if (it != sized->constEnd())
        return *it;
    // A copy, so that setting the size leaves the base font as opened.
    QRawFont raw = katexBaseFont(font);
    if (raw.isValid())
        raw.setPixelSize(pixelSize);
    // Clearing, or an insert that grows the table, ends references returned earlier: a caller must
    // finish with one font before asking for the next.
    if (sized->size() > 256)
        sized->clear();
    return *sized->insert(key, raw);
}

} // namespace

void openKatexPaintFont(KatexFont font)
{
    katexBaseFont(font);
}

void paintKatexFormula(QPainter &painter, const KatexFormulaLayout &layout, QPointF origin, qreal pxPerEm,
                       const QColor &color)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    auto colourOf = [&](const std::optional<QColor> &own) { return own.value_or(color); };
    for (const KatexFormulaLayout::Rule &rule : layout.rules) {
        if (!rule.background)
            continue;
        const QRectF r(origin + rule.rect.topLeft() * pxPerEm, rule.rect.size() * pxPerEm);
        painter.fillRect(r, colourOf(rule.color));
    }
    for (const KatexFormulaLayout::Glyphs &run : layout.glyphs) {
        const QRawFont &font = katexPaintFont(run.font, run.size * pxPerEm);
        // A run without its font is left out; the rest of the formula is still drawn.
        if (!font.isValid())
            continue;
        // Relative to origin, which drawGlyphRun adds itself.
        QList<QPointF> positions;
        positions.reserve(run.positions.size());
        for (const QPointF &p : run.positions)
            positions.append(p * pxPerEm);
        QGlyphRun glyphs;
        glyphs.setRawFont(font);
        glyphs.setGlyphIndexes(run.glyphs);
        glyphs.setPositions(positions);
        painter.setPen(colourOf(run.color));
        painter.drawGlyphRun(origin, glyphs);
    }
    for (const KatexFormulaLayout::Text &text : layout.texts) {
        QFont font = painter.font();
        // QFont needs a positive pixel size, and tiny text would round to 0.
        font.setPixelSize(std::max(1, int(std::lround(text.size * pxPerEm))));
        font.setBold(text.bold);
        font.setItalic(text.italic);
        painter.setFont(font);
        painter.setPen(colourOf(text.color));
        painter.drawText(origin + text.origin * pxPerEm, text.text);
    }
    for (const KatexFormulaLayout::Rule &rule : layout.rules) {
        if (rule.background)
            continue;
        QRectF r(origin + rule.rect.topLeft() * pxPerEm, rule.rect.size() * pxPerEm);
        // A line is at least one pixel, as KaTeX's style sheet asks, and sits
        // on whole pixels so that a thin bar stays crisp instead of two grey rows.
        if (rule.line && r.width() >= r.height()) {
            // A 0.8 px bar centred at y 12.3 becomes 1 px thick with its top at round(11.8) = 12,
            // filling exactly row 12.
            const qreal thickness = std::max<qreal>(1, std::round(r.height()));
            const qreal top = std::round(r.center().y() - thickness / 2);
            r = QRectF(r.left(), top, r.width(), thickness);
        } else if (rule.line) {
            const qreal thickness = std::max<qreal>(1, std::round(r.width()));
            const qreal left = std::round(r.center().x() - thickness / 2);
            r = QRectF(left, r.top(), thickness, r.height());
        }
        painter.fillRect(r, colourOf(rule.color));
    }
    for (const KatexFormulaLayout::Path &path : layout.paths) {
        QTransform toPixels;
        // Translating before scaling makes points scale first and move afterwards, so origin stays
        // in pixels.
        toPixels.translate(origin.x(), origin.y());
        toPixels.scale(pxPerEm, pxPerEm);
        const QPainterPath shape = toPixels.map(path.path);
        const QRectF clip = toPixels.mapRect(path.clip);
        painter.save();
        // Intersecting keeps the caller's own clip in force, and the inner save and restore
        // confine this one to a single path.
        if (!clip.contains(shape.boundingRect()))
            painter.setClipRect(clip, Qt::IntersectClip);
        if (path.strokeWidth > 0) {
            // The shape is already in pixels, so the pen's width has to be scaled separately.
            painter.setPen(QPen(colourOf(path.color), path.strokeWidth * pxPerEm));
            painter.setBrush(Qt::NoBrush);
            painter.drawPath(shape);
        } else {
            painter.setPen(Qt::NoPen);
            painter.setBrush(colourOf(path.color));
            painter.drawPath(shape);
        }
        painter.restore();
    }
    painter.restore();
}

} // namespace nolk
