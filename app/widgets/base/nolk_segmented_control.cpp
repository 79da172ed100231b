/*
 * Draws a row of segments over a shared background and reports the index of the one that was
 * picked. setItems builds or reuses the segments, marks the selected one and gives each an action
 * that calls onChanged with its index. A click changes no selection here: the owner answers by
 * passing in a new one. The size decides padding, height and text style, and the row's metrics
 * have to agree with the segments' own.
 */
#include "app/widgets/base/nolk_segmented_control.h"

#include "app/theme/nolk_shadow_painter.h"
#include "app/theme/nolk_theme_context.h"
#include "app/widgets/base/nolk_icon.h"
#include "app/widgets/base/nolk_text.h"
#include "app/widgets/base/nolk_text_style_painter.h"

#include <QtGui/QPainter>
#include <QtWidgets/QHBoxLayout>

#include <cmath>

namespace nolk {

NolkSegment::NolkSegment(QString label, QString leadingIcon, NolkSegmentedSize size, QWidget *parent)
    : NolkPressable(parent)
    , m_label(std::move(label))
    , m_leading(std::move(leadingIcon))
    , m_size(size)
{
    setSemanticLabel(m_label);
    setSelectedState(false);
    // Each segment is a stop of the tab chain; Space or Return picks it.
    setFocusPolicy(Qt::StrongFocus);
    // Standard segments ignore their label widths, so the equal stretch set in setItems splits the
    // row evenly; the other sizes keep the width from sizeHint.
    setSizePolicy(size == NolkSegmentedSize::standard ? QSizePolicy::Ignored : QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void NolkSegment::setLabel(const QString &label)
{
    setSemanticLabel(label);
    if (label == m_label)
        return;
    m_label = label;
    updateGeometry();
    update();
}

void NolkSegment::setSelected(bool selected)
{
    m_selected = selected;
    setSelectedState(selected);
    update();
}

// For compact and auth this is the control's height less the row's top and bottom margins, so it
// must follow applyMetrics. For auth with an inlineTight of 3 that is 38 - 6 = 32. The standard
// height is fixed, and the row adds its margins around it.
qreal NolkSegment::segmentHeight() const
{
    const NolkSpaceMetrics space = nolkSpace(this);
    switch (m_size) {
    case NolkSegmentedSize::compact: return nolkGeometry(this).controlCompact() - 2 * (space.inlineTight() + 1);
    case NolkSegmentedSize::auth: return 38 - 2 * space.inlineTight();
    case NolkSegmentedSize::standard: break;
    }
    return 36;
}

QColor NolkSegment::currentFill() const
{
    const NolkColors c = nolk(this);
    return m_selected ? c.backgroundSurface : c.backgroundTransparent;
}

qreal NolkSegment::currentOpacity() const
{
    return nolkStateOpacity(!isInteractive(), pressed(), false);
}

namespace {

NolkTextStyle segmentStyle(const QWidget *w, NolkSegmentedSize size, bool selected)
{
    const NolkTextVariant variant
        = size == NolkSegmentedSize::standard ? NolkTextVariant::body : NolkTextVariant::caption;
    return nolkVariantStyle(nolkType(w), variant).withWeight(selected ? 600 : 400);
}

} // namespace

QSize NolkSegment::sizeHint() const
{
    const NolkSpaceMetrics space = nolkSpace(this);
    const qreal pad = m_size == NolkSegmentedSize::compact ? space.insetControl() + 1 : space.stackRelated();
    // Measured with the selected weight of 600 in either state, so picking a segment does not
    // change its width and shift its neighbours.
    qreal width = NolkTextPainter::measure(m_label, segmentStyle(this, m_size, true)).width() + 2 * pad;
    if (!m_leading.isEmpty())
        width += nolkIconSize(this).inlineSize() + space.stackRelated();
    return QSize(static_cast<int>(std::ceil(width)), static_cast<int>(std::ceil(segmentHeight())));
}

QSize NolkSegment::minimumSizeHint() const
{
    return QSize(24, static_cast<int>(std::ceil(segmentHeight())));
}

void NolkSegment::paintControl(QPainter &painter, bool, bool)
{
    const NolkColors c = nolk(this);
    const NolkSpaceMetrics space = nolkSpace(this);
    painter.setOpacity(currentOpacity());
    const bool compact = m_size == NolkSegmentedSize::compact;
    const qreal radius
        = compact ? nolkShape(this).controlDefault() - space.stackRelated() : nolkShape(this).controlDefault();
    const QRectF box(rect());
    const qreal r = std::min(radius, box.height() / 2);
    if (m_selected && m_size != NolkSegmentedSize::standard)
        NolkShadowPainter::paint(painter, box, r, nolkEffects(this).card);
    painter.setPen(Qt::NoPen);
    painter.setBrush(currentFill());
    painter.drawRoundedRect(box, r, r);
    // The ring sets its own opacity and restores the painter, so the label below is still dimmed
    // with the segment.
    paintFocusRing(painter, box, r);

    const NolkTextStyle style = segmentStyle(this, m_size, m_selected);
    const NolkTextTone tone
        = (!m_selected && m_size != NolkSegmentedSize::standard) ? NolkTextTone::secondary : NolkTextTone::primary;
    const QColor fg = nolkToneColor(c, tone);
    const qreal pad = compact ? space.insetControl() + 1 : space.stackRelated();
    const qreal icon = m_leading.isEmpty() ? 0 : nolkIconSize(this).inlineSize();
    const qreal gap = icon > 0 ? space.stackRelated() : 0;
    const qreal available = std::max<qreal>(0, width() - 2 * pad - icon - gap);
    // The text gets its measured width plus 1, capped at the room left. Icon, gap and text are
    // then centred as one group: at width 100 with padding 8, icon 16, gap 8 and text 39, 60 is
    // available, the text takes 40, the icon starts at 18 and the text at 42.
    const qreal textWidth = std::min(NolkTextPainter::measure(m_label, style).width() + 1, available);
    qreal x = (width() - (icon + gap + textWidth)) / 2;
    if (icon > 0) {
        NolkIcon::paint(painter, QRectF(x, (height() - icon) / 2, icon, icon), m_leading, fg,
                        nolkMirrorsHere(this, m_leading));
        x += icon + gap;
    }
    NolkTextPainter::draw(painter, QRectF(x, 0, textWidth, height()), m_label, style, fg,
                          Qt::AlignHCenter | Qt::AlignVCenter, 1, true);
}

NolkSegmentedControlBase::NolkSegmentedControlBase(NolkSegmentedSize size, QWidget *parent)
    : QWidget(parent)
    , m_size(size)
    , m_row(new QHBoxLayout(this))
{
    setSizePolicy(size == NolkSegmentedSize::standard ? QSizePolicy::Expanding : QSizePolicy::Fixed,
                  QSizePolicy::Fixed);
    applyMetrics();
}

void NolkSegmentedControlBase::setItems(const QList<Item> &items, int selectedIndex, std::function<void(int)> onChanged)
{
    // With an unchanged count the segments are kept, which preserves the keyboard focus. Otherwise
    // they are deleted at once, and Qt's layout drops a widget that is destroyed.
    if (m_segments.size() != items.size()) {
        qDeleteAll(m_segments);
        m_segments.clear();
        for (int i = 0; i < items.size(); ++i) {
            auto *segment = new NolkSegment(items.at(i).label, items.at(i).leadingIcon, m_size, this);
            m_row->addWidget(segment, m_size == NolkSegmentedSize::standard ? 1 : 0);
            m_segments.append(segment);
        }
    }
    // The segments share one callback, which must be callable. Each action holds a reference to
    // it, and NolkPressable copies the action before running it, so the callback outlives a
    // setItems call made from inside it.
    auto shared = std::make_shared<std::function<void(int)>>(std::move(onChanged));
    for (int i = 0; i < items.size(); ++i) {
        NolkSegment *segment = m_segments.at(i);
        segment->setLabel(items.at(i).label);
        // An index matching no item, such as the -1 the typed control passes for a value outside
        // its options, leaves the row without a selection.
        segment->setSelected(i == selectedIndex);
        segment->setUsable(items.at(i).enabled);
        segment->setOnPressed([shared, i] { (*shared)(i); });
    }
    updateGeometry();
}

void NolkSegmentedControlBase::applyMetrics()
{
    const NolkSpaceMetrics space = nolkSpace(this);
    const int pad
        = static_cast<int>(m_size == NolkSegmentedSize::compact ? space.inlineTight() + 1 : space.inlineTight());
    m_row->setContentsMargins(pad, pad, pad, pad);
    m_row->setSpacing(m_size == NolkSegmentedSize::compact ? 0 : static_cast<int>(space.inlineTight()));
    // Auth is fixed both ways and compact in height; the standard size gets its height from the
    // segments and margins.
    if (m_size == NolkSegmentedSize::auth)
        setFixedSize(306, 38);
    else if (m_size == NolkSegmentedSize::compact)
        setFixedHeight(static_cast<int>(nolkGeometry(this).controlCompact()));
}

bool NolkSegmentedControlBase::event(QEvent *event)
{
    // The margins and heights were computed from the earlier theme, so they have to be set again.
    if (nolkIsThemeEvent(event))
        applyMetrics();
    return QWidget::event(event);
}

QSize NolkSegmentedControlBase::sizeHint() const
{
    if (m_size == NolkSegmentedSize::auth)
        return {306, 38};
    return QWidget::sizeHint();
}

void NolkSegmentedControlBase::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const NolkSpaceMetrics space = nolkSpace(this);
    const qreal radius = m_size == NolkSegmentedSize::compact ? nolkShape(this).controlDefault() - space.inlineTight()
                                                              : nolkShape(this).controlDefault();
    // Qt paints a parent before its children, so this background lies under the segments.
    painter.setPen(Qt::NoPen);
    painter.setBrush(nolk(this).backgroundSubtle);
    painter.drawRoundedRect(QRectF(rect()), radius, radius);
}

} // namespace nolk
