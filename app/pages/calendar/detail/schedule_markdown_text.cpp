#include "app/pages/calendar/detail/schedule_markdown_text.h"

#include "app/theme/nolk_theme_context.h"

#include <QtGui/QPainter>
#include <QtGui/QResizeEvent>
#include <QtGui/QTextLayout>

#include <cmath>

using namespace Qt::StringLiterals;

namespace nolk {

ScheduleMarkdownText::ScheduleMarkdownText(QString text, NolkTextVariant variant, std::optional<NolkTextWeight> weight,
                                           QWidget *parent)
    : QWidget(parent)
    , m_text(std::move(text))
    , m_blocks(parseScheduleMarkdown(m_text))
    , m_variant(variant)
    , m_weight(weight)
{
    nolkInstallAccessibility();
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void ScheduleMarkdownText::setLineHeight(qreal factor)
{
    m_lineHeight = factor;
    updateGeometry();
    update();
}

void ScheduleMarkdownText::setBlockGap(qreal gap)
{
    m_blockGap = gap;
    updateGeometry();
    update();
}

void ScheduleMarkdownText::setTextTone(NolkTextTone tone)
{
    m_tone = tone;
    update();
}

NolkTextStyle ScheduleMarkdownText::paragraphStyle() const
{
    NolkTextStyle style = nolkVariantStyle(nolkType(this), m_variant);
    style.height = m_lineHeight;
    style.color = nolkToneColor(nolk(this), m_tone);
    return style;
}

QString ScheduleMarkdownText::plainText() const
{
    QStringList lines;
    for (const ScheduleMarkdownBlock &block : m_blocks) {
        QString line;
        for (const ScheduleMarkdownRun &run : block)
            line += run.text;
        lines.append(line);
    }
    return lines.join(u'\n');
}

qreal ScheduleMarkdownText::layOut(qreal width, QPainter *painter) const
{
    const NolkTextStyle style = paragraphStyle();
    const QFont font = style.font();
    const qreal fontSize = style.fontSize.value_or(QFontInfo(font).pointSizeF());
    const qreal lineHeight = std::max(fontSize * m_lineHeight, QFontMetricsF(font).height());
    QFont strong = font;
    strong.setWeight(QFont::Weight(nolkFontWeightOf(m_weight.value_or(NolkTextWeight::semibold))));
    qreal y = 0;
    bool first = true;
    for (const ScheduleMarkdownBlock &block : m_blocks) {
        if (!first)
            y += m_blockGap;
        first = false;
        QString text;
        QList<QTextLayout::FormatRange> formats;
        for (const ScheduleMarkdownRun &run : block) {
            QString piece = run.text;
            piece.replace(u'\n', QChar::LineSeparator);
            if (run.strong || run.emphasis) {
                QTextCharFormat format;
                if (run.strong)
                    format.setFont(strong, QTextCharFormat::FontPropertiesSpecifiedOnly);
                format.setFontItalic(run.emphasis);
                if (run.strong)
                    format.setFontWeight(strong.weight());
                formats.append(QTextLayout::FormatRange {int(text.size()), int(piece.size()), format});
            }
            text += piece;
        }
        QTextLayout layout(text, font, const_cast<ScheduleMarkdownText *>(this));
        layout.setFormats(formats);
        QTextOption option(layoutDirection() == Qt::RightToLeft ? Qt::AlignRight : Qt::AlignLeft);
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        option.setTextDirection(layoutDirection());
        layout.setTextOption(option);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(width);
            // Centre the line's glyphs in the taller line box.
            line.setPosition(QPointF(0, y + (lineHeight - line.height()) / 2));
            y += lineHeight;
        }
        layout.endLayout();
        if (painter) {
            painter->setPen(*style.color);
            layout.draw(painter, QPointF(0, 0));
        }
    }
    return y;
}

QSize ScheduleMarkdownText::sizeHint() const
{
    const int width = testAttribute(Qt::WA_Resized) && this->width() > 0 ? this->width() : 320;
    return QSize(width, heightForWidth(width));
}

QSize ScheduleMarkdownText::minimumSizeHint() const
{
    return QSize(40, heightForWidth(40));
}

int ScheduleMarkdownText::heightForWidth(int width) const
{
    return int(std::ceil(layOut(std::max(width, 1), nullptr)));
}

NolkSemantics ScheduleMarkdownText::semantics() const
{
    NolkSemantics s;
    s.role = QAccessible::StaticText;
    s.label = plainText();
    return s;
}

void ScheduleMarkdownText::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    layOut(width(), &painter);
}

void ScheduleMarkdownText::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (event->size().width() != event->oldSize().width())
        updateGeometry();
}

} // namespace nolk
