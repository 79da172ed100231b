/*
 * Lays out and paints styled text, keeping recent layouts so that a repeated measure or paint need
 * not shape the glyphs again. Measuring goes through entryFor, which finds or builds a layout, and
 * sizeOf turns its lines into a rounded-up size. Drawing takes one of two paths: one-line text is
 * painted straight from font metrics, while wrapped text uses the same cached entries.
 * NolkTextPainter runs both through a cache that lives for a single call.
 */
#include "app/widgets/base/nolk_text_style_painter.h"

#include <QtGui/QFontMetricsF>
#include <QtGui/QPaintDevice>
#include <QtGui/QPainter>
#include <QtGui/QTextLayout>
#include <QtWidgets/QStyle>

#include <algorithm>
#include <cmath>

namespace nolk {

// Out of the anonymous namespace: the cache's entries, which have linkage, hold one.
struct NolkTextLaidLines {
    // These lines point into the QTextLayout that made them, so they can be used only while that
    // layout lives.
    QList<QTextLine> lines;
    qreal lineHeight = 0;
    qreal width = 0;
};

namespace {

// The height of a line of the style in its font.
qreal lineHeightOf(const NolkTextStyle &style, const QFont &font)
{
    // With both values set, height is a multiplier: 1.5 at font size 14 gives 21. Otherwise the
    // font's own height is used.
    return style.height && style.fontSize ? *style.height * *style.fontSize : QFontMetricsF(font).height();
}

void layOut(QTextLayout &layout, const NolkTextStyle &style, qreal maxWidth, int maxLines, NolkTextLaidLines &out)
{
    out.lineHeight = lineHeightOf(style, layout.font());
    QTextOption option;
    option.setWrapMode(maxWidth > 0 ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    qreal y = 0;
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        // Without wrapping the line still needs a width; this one is far wider than ordinary text,
        // and the natural width is what gets measured.
        line.setLineWidth(maxWidth > 0 ? maxWidth : 1e6);
        // Centre the glyphs in the role's line height.
        line.setPosition(QPointF(0, y + (out.lineHeight - line.height()) / 2));
        y += out.lineHeight;
        out.width = std::max(out.width, line.naturalTextWidth());
        out.lines.append(line);
    }
    layout.endLayout();
    // Only the list is cut; the layout keeps the remaining lines. drawLines notices the cut
    // because the last kept line ends before the text does.
    if (maxLines > 0 && out.lines.size() > maxLines)
        out.lines.resize(maxLines);
}

// A text layout breaks lines only at the Unicode line separator; a catalogue's
// "\n" would otherwise join its two sentences. One for one, so indices hold.
QString withLineSeparators(QString text)
{
    text.replace(u'\n', QChar::LineSeparator);
    return text;
}

// Counts at least one line, so the height never falls below one line. Rounding up keeps fractions
// from being clipped: two lines of 20.3 give 41.
QSizeF sizeOf(const NolkTextLaidLines &laid)
{
    const int lines = std::max<int>(1, static_cast<int>(laid.lines.size()));
    return QSizeF(std::ceil(laid.width), std::ceil(lines * laid.lineHeight));
}

// A maxLines of 0 means one line when eliding, but unlimited wrapped lines when not.
bool drawsOneLine(int maxLines, bool elide)
{
    return maxLines == 1 || (elide && maxLines <= 1);
}

// The one-line form: the text cut with an ellipsis where asked, in a line of the role's height.
void drawOneLine(QPainter &painter, const QRectF &rect, const QString &text, qreal lineHeight,
                 const QFontMetricsF &metrics, Qt::Alignment align, bool elide)
{
    const QString shown = elide ? metrics.elidedText(text, Qt::ElideRight, rect.width()) : text;
    // The band may be taller than the rect: a 20 high line centred in a 16 high rect starts 2
    // above its top.
    QRectF line(rect.left(), rect.top(), rect.width(), lineHeight);
    if (align & Qt::AlignVCenter)
        line.moveTop(rect.top() + (rect.height() - lineHeight) / 2);
    else if (align & Qt::AlignBottom)
        line.moveBottom(rect.bottom());
    painter.drawText(line, static_cast<int>((align & Qt::AlignHorizontal_Mask) | Qt::AlignVCenter) | Qt::TextSingleLine,
                     shown);
}

void drawLines(QPainter &painter, const QRectF &rect, const QString &text, const NolkTextLaidLines &laid,
               const QFontMetricsF &metrics, Qt::Alignment align, bool elide)
{
    const qreal total = laid.lines.size() * laid.lineHeight;
    qreal top = rect.top();
    if (align & Qt::AlignVCenter)
        top += (rect.height() - total) / 2;
    else if (align & Qt::AlignBottom)
        top += rect.height() - total;
    // Only an explicit right-to-left painter mirrors the alignment; an automatic direction counts
    // as left-to-right.
    const bool rtl = painter.layoutDirection() == Qt::RightToLeft;
    const Qt::Alignment h
        = QStyle::visualAlignment(rtl ? Qt::RightToLeft : Qt::LeftToRight, align & Qt::AlignHorizontal_Mask);
    for (int i = 0; i < laid.lines.size(); ++i) {
        const QTextLine &line = laid.lines[i];
        qreal x = rect.left();
        if (h & Qt::AlignHCenter)
            x += (rect.width() - line.naturalTextWidth()) / 2;
        else if (h & Qt::AlignRight)
            x += rect.width() - line.naturalTextWidth();
        const bool last = i == laid.lines.size() - 1;
        // Text remains past the last kept line: if that line starts at 40 and holds 18 characters
        // of 75, everything from 40 on is elided into its place.
        if (elide && last && line.textStart() + line.textLength() < text.size()) {
            const QString rest = text.mid(line.textStart());
            const QString shown = metrics.elidedText(rest, Qt::ElideRight, rect.width());
            // drawText takes a baseline here, hence the ascent; line.y() already includes the
            // centring offset.
            painter.drawText(QPointF(rect.left(), top + line.y() + line.ascent()), shown);
        } else {
            // The draw adds the line's own position, so its x is taken off first, while its y is
            // left in to step down from the top.
            line.draw(&painter, QPointF(x - line.x(), top));
        }
    }
}

} // namespace

// Owns the layout together with the lines that point into it, so both go at once. A maxWidth of -1
// stands for unwrapped text.
struct NolkTextLayoutCache::Entry {
    qreal maxWidth = -1;
    int maxLines = 0;
    std::unique_ptr<QTextLayout> layout;
    NolkTextLaidLines laid;
};

// Defined below Entry because destroying the owned entries needs the complete type.
NolkTextLayoutCache::NolkTextLayoutCache() = default;
NolkTextLayoutCache::~NolkTextLayoutCache() = default;

// Entries share one text, style, font and pixel ratio, and differ only in width and line limit.
// The returned reference holds until a later call clears or evicts that entry.
const NolkTextLayoutCache::Entry &NolkTextLayoutCache::entryFor(const QString &text, const NolkTextStyle &style,
                                                                qreal devicePixelRatio, qreal maxWidth, int maxLines)
{
    constexpr size_t kKept = 4;
    // The colour is only drawn; everything else may move a glyph.
    NolkTextStyle shape = style;
    shape.color.reset();
    const QFont font = style.font();
    if (text != m_text || shape != m_style || font != m_font || devicePixelRatio != m_devicePixelRatio) {
        m_entries.clear();
        m_text = text;
        m_style = std::move(shape);
        m_font = font;
        m_devicePixelRatio = devicePixelRatio;
    }
    // Folds every unwrapped width into one key, so 0 and -5 find the same entry.
    if (maxWidth <= 0)
        maxWidth = -1;
    for (size_t i = 0; i < m_entries.size(); ++i) {
        if (m_entries[i]->maxWidth == maxWidth && m_entries[i]->maxLines == maxLines) {
            // Moves the hit to the front and keeps the order of the rest: a hit on c turns a, b,
            // c, d into c, a, b, d.
            std::rotate(m_entries.begin(), m_entries.begin() + ptrdiff_t(i), m_entries.begin() + ptrdiff_t(i) + 1);
            return *m_entries.front();
        }
    }
    auto entry = std::make_unique<Entry>();
    entry->maxWidth = maxWidth;
    entry->maxLines = maxLines;
    entry->layout = std::make_unique<QTextLayout>(withLineSeparators(text), font);
    // Keep the shaped glyphs for the paints to come.
    entry->layout->setCacheEnabled(true);
    layOut(*entry->layout, style, maxWidth, maxLines, entry->laid);
    ++m_layoutsMade;
    // The back holds the entry unused for longest, since hits and new entries go to the front.
    if (m_entries.size() == kKept)
        m_entries.pop_back();
    m_entries.insert(m_entries.begin(), std::move(entry));
    return *m_entries.front();
}

QSizeF NolkTextLayoutCache::measure(const QString &text, const NolkTextStyle &style, qreal devicePixelRatio,
                                    qreal maxWidth, int maxLines)
{
    return sizeOf(entryFor(text, style, devicePixelRatio, maxWidth, maxLines).laid);
}

void NolkTextLayoutCache::draw(QPainter &painter, const QRectF &rect, const QString &text, const NolkTextStyle &style,
                               const QColor &color, Qt::Alignment align, int maxLines, bool elide)
{
    if (text.isEmpty())
        return;
    const QFont font = style.font();
    painter.save();
    painter.setFont(font);
    painter.setPen(color);
    const QFontMetricsF metrics(font);
    if (drawsOneLine(maxLines, elide)) {
        drawOneLine(painter, rect, text, lineHeightOf(style, font), metrics, align, elide);
    } else {
        // The ratio is part of the cache key, so measuring with a different one makes this paint
        // lay the text out again.
        const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
        drawLines(painter, rect, text, entryFor(text, style, ratio, rect.width(), maxLines).laid, metrics, align,
                  elide);
    }
    painter.restore();
}

// A cache of one use: the text is laid out once, as a label with a cache would.
QSizeF NolkTextPainter::measure(const QString &text, const NolkTextStyle &style, qreal maxWidth, int maxLines)
{
    return NolkTextLayoutCache().measure(text, style, 1.0, maxWidth, maxLines);
}

void NolkTextPainter::draw(QPainter &painter, const QRectF &rect, const QString &text, const NolkTextStyle &style,
                           const QColor &color, Qt::Alignment align, int maxLines, bool elide)
{
    NolkTextLayoutCache().draw(painter, rect, text, style, color, align, maxLines, elide);
}

} // namespace nolk
