/*
 * Draws parsed markdown as wrapped, read-only text whose height follows its width. The constructor
 * parses the text once; the first request for a height or a paint then lays the blocks out at that
 * width, and the result is kept in a small cache that later requests share. Size hints,
 * heightForWidth and painting all go through laidOut, so the measured height matches what is
 * drawn. The cache is keyed by width alone, so a change to style, tone, font or direction has to
 * drop it before the next use.
 */
#include "app/pages/calendar/detail/schedule_markdown_text.h"

#include "app/theme/nolk_theme_context.h"

#include <QtGui/QPainter>
#include <QtGui/QResizeEvent>
#include <QtGui/QTextLayout>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace nolk {

// The parser reads m_text, not the moved-from parameter, so m_text must stay declared before
// m_blocks.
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
    dropLayouts();
    updateGeometry();
    update();
}

void ScheduleMarkdownText::setBlockGap(qreal gap)
{
    m_blockGap = gap;
    dropLayouts();
    updateGeometry();
    update();
}

// The colour is stored with the layouts, so they are dropped here too, but a tone moves no line
// and the geometry stands.
void ScheduleMarkdownText::setTextTone(NolkTextTone tone)
{
    m_tone = tone;
    dropLayouts();
    update();
}

// Always sets a colour; laidOut dereferences it without a check.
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

struct ScheduleMarkdownText::Laid {
    qreal width = 0;
    qreal height = 0;
    QColor color;
    std::vector<std::unique_ptr<QTextLayout>> layouts;
};

// Defined here because destroying the cached unique_ptrs needs the complete Laid type, which the
// header only declares.
ScheduleMarkdownText::~ScheduleMarkdownText() = default;

void ScheduleMarkdownText::dropLayouts()
{
    m_laid.clear();
}

// The reference stays good while other entries move, since each Laid is held by pointer, but ends
// once the entry is evicted or dropLayouts runs.
const ScheduleMarkdownText::Laid &ScheduleMarkdownText::laidOut(qreal width) const
{
    for (size_t i = 0; i < m_laid.size(); ++i) {
        if (m_laid[i]->width == width) {
            // Moves entry i to the front and shifts the ones before it back by one, so the last
            // entry is the least recently used.
            std::rotate(m_laid.begin(), m_laid.begin() + ptrdiff_t(i), m_laid.begin() + ptrdiff_t(i) + 1);
            return *m_laid.front();
        }
    }
    constexpr size_t kKept = 4;
    auto laid = std::make_unique<Laid>();
    laid->width = width;
    const NolkTextStyle style = paragraphStyle();
    laid->color = *style.color;
    const QFont font = style.font();
    const qreal fontSize = style.fontSize.value_or(QFontInfo(font).pointSizeF());
    // The line box never gets smaller than the font's own height: size 14 with factor 1.6 gives
    // 22.4, but factor 1 with a font 17 high gives 17.
    const qreal lineHeight = std::max(fontSize * m_lineHeight, QFontMetricsF(font).height());
    QFont strong = font;
    strong.setWeight(QFont::Weight(nolkFontWeightOf(m_weight.value_or(NolkTextWeight::semibold))));
    qreal y = 0;
    bool first = true;
    for (const ScheduleMarkdownBlock &block : m_blocks) {
        // The gap goes only between blocks, so the total height has none at either end.
        if (!first)
            y += m_blockGap;
        first = false;
        QString text;
        QList<QTextLayout::FormatRange> formats;
        for (const ScheduleMarkdownRun &run : block) {
            QString piece = run.text;
            // QTextLayout breaks lines at a line separator, not at "\n". The swap is one character
            // for one, so range lengths still hold.
            piece.replace(u'\n', QChar::LineSeparator);
            if (run.strong || run.emphasis) {
                QTextCharFormat format;
                if (run.strong) {
                    format.setFont(strong, QTextCharFormat::FontPropertiesSpecifiedOnly);
                    format.setFontWeight(strong.weight());
                }
                // Set after setFont so that the strong font cannot override the run's italic.
                format.setFontItalic(run.emphasis);
                // The text gathered so far ends where this run starts, so the range must be added
                // before the piece is appended.
                formats.append(QTextLayout::FormatRange {int(text.size()), int(piece.size()), format});
            }
            text += piece;
        }
        auto layout = std::make_unique<QTextLayout>(text, font, const_cast<ScheduleMarkdownText *>(this));
        layout->setFormats(formats);
        QTextOption option(layoutDirection() == Qt::RightToLeft ? Qt::AlignRight : Qt::AlignLeft);
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        option.setTextDirection(layoutDirection());
        layout->setTextOption(option);
        layout->beginLayout();
        for (QTextLine line = layout->createLine(); line.isValid(); line = layout->createLine()) {
            line.setLineWidth(width);
            // Centre the line's glyphs in the taller line box.
            line.setPosition(QPointF(0, y + (lineHeight - line.height()) / 2));
            // Advances by the box, not the glyph height: with a 22.4 box and 17 high glyphs, the
            // lines sit at 2.7 and 25.1.
            y += lineHeight;
        }
        layout->endLayout();
        laid->layouts.push_back(std::move(layout));
    }
    laid->height = y;
    if (m_laid.size() == kKept)
        m_laid.pop_back();
    m_laid.insert(m_laid.begin(), std::move(laid));
    return *m_laid.front();
}

bool ScheduleMarkdownText::event(QEvent *event)
{
    // A new theme or font may change every line.
    if (nolkIsThemeEvent(event) || event->type() == QEvent::FontChange
        || event->type() == QEvent::LayoutDirectionChange) {
        dropLayouts();
        updateGeometry();
    }
    return QWidget::event(event);
}

QSize ScheduleMarkdownText::sizeHint() const
{
    // Until the widget has been given a size, its width is only Qt's default, so 320 stands in for
    // it.
    const int width = testAttribute(Qt::WA_Resized) && this->width() > 0 ? this->width() : 320;
    return QSize(width, heightForWidth(width));
}

QSize ScheduleMarkdownText::minimumSizeHint() const
{
    return QSize(40, heightForWidth(40));
}

int ScheduleMarkdownText::heightForWidth(int width) const
{
    // Rounds up so the last line is not cut, 44.8 becoming 45, and lays out at no less than 1 for
    // a zero or negative width.
    return int(std::ceil(laidOut(std::max(width, 1)).height));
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
    const Laid &laid = laidOut(width());
    painter.setPen(laid.color);
    // Line positions already include each block's offset from the top, so all layouts draw from
    // the same origin.
    for (const std::unique_ptr<QTextLayout> &layout : laid.layouts)
        layout->draw(&painter, QPointF(0, 0));
}

void ScheduleMarkdownText::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The size hint depends on the current width, so parent layouts must ask again; a change of
    // height alone alters nothing.
    if (event->size().width() != event->oldSize().width())
        updateGeometry();
}

} // namespace nolk
