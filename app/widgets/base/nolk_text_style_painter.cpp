#include "app/widgets/base/nolk_text_style_painter.h"

#include <QtGui/QFontMetricsF>
#include <QtGui/QPainter>
#include <QtGui/QTextLayout>
#include <QtWidgets/QStyle>

#include <cmath>

namespace nolk {

namespace {

struct Laid {
    QList<QTextLine> lines;
    qreal lineHeight = 0;
    qreal width = 0;
};

void layOut(QTextLayout &layout, const NolkTextStyle &style, qreal maxWidth, int maxLines, Laid &out)
{
    const QFontMetricsF metrics(layout.font());
    out.lineHeight = style.height && style.fontSize ? *style.height * *style.fontSize : metrics.height();
    QTextOption option;
    option.setWrapMode(maxWidth > 0 ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    qreal y = 0;
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(maxWidth > 0 ? maxWidth : 1e6);
        // Centre the glyphs in the role's line height.
        line.setPosition(QPointF(0, y + (out.lineHeight - line.height()) / 2));
        y += out.lineHeight;
        out.width = std::max(out.width, line.naturalTextWidth());
        out.lines.append(line);
    }
    layout.endLayout();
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

} // namespace

QSizeF NolkTextPainter::measure(const QString &text, const NolkTextStyle &style, qreal maxWidth, int maxLines)
{
    QTextLayout layout(withLineSeparators(text), style.font());
    Laid laid;
    layOut(layout, style, maxWidth, maxLines, laid);
    const int lines = std::max<int>(1, static_cast<int>(laid.lines.size()));
    return QSizeF(std::ceil(laid.width), std::ceil(lines * laid.lineHeight));
}

void NolkTextPainter::draw(QPainter &painter, const QRectF &rect, const QString &text, const NolkTextStyle &style,
                           const QColor &color, Qt::Alignment align, int maxLines, bool elide)
{
    if (text.isEmpty())
        return;
    const QFont font = style.font();
    painter.save();
    painter.setFont(font);
    painter.setPen(color);
    const QFontMetricsF metrics(font);
    const qreal lineHeight = style.height && style.fontSize ? *style.height * *style.fontSize : metrics.height();
    if (maxLines == 1 || (elide && maxLines <= 1)) {
        const QString shown = elide ? metrics.elidedText(text, Qt::ElideRight, rect.width()) : text;
        QRectF line(rect.left(), rect.top(), rect.width(), lineHeight);
        if (align & Qt::AlignVCenter)
            line.moveTop(rect.top() + (rect.height() - lineHeight) / 2);
        else if (align & Qt::AlignBottom)
            line.moveBottom(rect.bottom());
        painter.drawText(
            line, static_cast<int>((align & Qt::AlignHorizontal_Mask) | Qt::AlignVCenter) | Qt::TextSingleLine, shown);
        painter.restore();
        return;
    }
    QTextLayout layout(withLineSeparators(text), font);
    Laid laid;
    layOut(layout, style, rect.width(), maxLines, laid);
    const qreal total = laid.lines.size() * laid.lineHeight;
    qreal top = rect.top();
    if (align & Qt::AlignVCenter)
        top += (rect.height() - total) / 2;
    else if (align & Qt::AlignBottom)
        top += rect.height() - total;
    for (int i = 0; i < laid.lines.size(); ++i) {
        QTextLine &line = laid.lines[i];
        qreal x = rect.left();
        const bool rtl = painter.layoutDirection() == Qt::RightToLeft;
        const Qt::Alignment h
            = QStyle::visualAlignment(rtl ? Qt::RightToLeft : Qt::LeftToRight, align & Qt::AlignHorizontal_Mask);
        if (h & Qt::AlignHCenter)
            x += (rect.width() - line.naturalTextWidth()) / 2;
        else if (h & Qt::AlignRight)
            x += rect.width() - line.naturalTextWidth();
        const bool last = i == laid.lines.size() - 1;
        if (elide && last && line.textStart() + line.textLength() < text.size()) {
            const QString rest = text.mid(line.textStart());
            const QString shown = metrics.elidedText(rest, Qt::ElideRight, rect.width());
            painter.drawText(QPointF(rect.left(), top + line.y() + line.ascent()), shown);
        } else {
            line.draw(&painter, QPointF(x - line.x(), top));
        }
    }
    painter.restore();
}

} // namespace nolk
