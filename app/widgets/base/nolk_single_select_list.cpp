/*
 * Draws a column of radio-style rows and handles moving among them. setItems() gives each row its
 * state and a press handler that reports the row's index. The list does not move the mark on a
 * press: the mark changes when setItems() is called again with another index, so the caller stays
 * in charge of the value. Arrow keys that a row leaves unused reach keyPressEvent(), which moves
 * the focus but does not select.
 */
#include "app/widgets/base/nolk_single_select_list.h"

#include "app/theme/nolk_theme_context.h"
#include "app/widgets/base/nolk_checkbox.h"
#include "app/widgets/base/nolk_text.h"
#include "app/widgets/base/nolk_text_style_painter.h"

#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QVBoxLayout>

#include <cmath>

namespace nolk {

NolkSingleSelectRow::NolkSingleSelectRow(QString label, bool first, QWidget *parent)
    : NolkPressable(parent)
    , m_label(std::move(label))
    , m_first(first)
{
    setSemanticLabel(m_label);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setFocusPolicy(Qt::StrongFocus);
}

void NolkSingleSelectRow::setState(bool selected, bool disabled)
{
    m_selected = selected;
    m_disabled = disabled;
    setSelectedState(selected);
    update();
}

QColor NolkSingleSelectRow::currentFill() const
{
    const NolkColors c = nolk(this);
    return m_selected ? c.actionAccentSoft : c.backgroundTransparent;
}

qreal NolkSingleSelectRow::currentOpacity() const
{
    return nolkStateOpacity(m_disabled, pressed(), hovered());
}

QSize NolkSingleSelectRow::sizeHint() const
{
    const NolkSpaceMetrics space = nolkSpace(this);
    const NolkTextStyle style = nolkType(this).bodyDefault;
    const QSizeF text = NolkTextPainter::measure(m_label, style);
    // Padding, mark, gap, label, padding: the inset counts three times. With inset 12, mark 16 and
    // a label of 80 the width is 24 + 16 + 12 + 80 = 132.
    const qreal w = 2 * space.insetControl() + NolkSelectionMark::edgeFor(this, NolkSelectionMarkSize::compact)
        + space.insetControl() + text.width();
    // Short text still gets the minimum target height; taller text grows the row instead of being
    // cut.
    const qreal h = std::max(nolkGeometry(this).minimumTarget(), text.height() + 2 * space.inlineTight());
    return QSize(static_cast<int>(std::ceil(w)), static_cast<int>(std::ceil(h)));
}

void NolkSingleSelectRow::paintControl(QPainter &painter, bool, bool)
{
    const NolkColors c = nolk(this);
    const NolkSpaceMetrics space = nolkSpace(this);
    // Each row but the first draws the line that parts it from the row above. It comes before the
    // opacity is set, so it looks the same whatever the row's state.
    if (!m_first) {
        painter.fillRect(QRectF(0, 0, width(), 1), c.borderDefault);
    }
    painter.setOpacity(currentOpacity());
    // Starts below the one-pixel line, which a selected row's fill would otherwise tint.
    painter.fillRect(QRectF(0, m_first ? 0 : 1, width(), height() - (m_first ? 0 : 1)), currentFill());
    const qreal edge = NolkSelectionMark::edgeFor(this, NolkSelectionMarkSize::compact);
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    const qreal pad = space.insetControl();
    // In a row 200 wide with inset 12 and mark 16, the mark starts at 12, or at 172 from right to
    // left.
    const QRectF mark(rtl ? width() - pad - edge : pad, (height() - edge) / 2, edge, edge);
    // The extra dimming of a disabled mark multiplies the row's opacity; restoring the painter
    // keeps it off the label.
    painter.save();
    if (m_disabled)
        painter.setOpacity(painter.opacity() * 0.42);
    NolkSelectionMark::paint(painter, mark, this, NolkSelectionMarkKind::single, m_selected,
                             NolkSelectionMarkSize::compact);
    painter.restore();
    // With the same numbers the label runs from 40 to 188, or from 12 to 160 from right to left,
    // which leaves the gap of 12 on the side of the mark.
    const qreal textLeft = rtl ? pad : pad + edge + space.insetControl();
    const QRectF text(textLeft, 0, width() - 2 * pad - edge - space.insetControl(), height());
    const NolkTextStyle style = nolkType(this).bodyDefault.withWeight(m_selected ? 500 : 400);
    NolkTextPainter::draw(painter, text, m_label, style, m_disabled ? c.textDisabled : c.textPrimary,
                          Qt::AlignLeading | Qt::AlignVCenter, 1, true);
    // Drawn last, so the fill does not cover the ring.
    paintFocusRing(painter, QRectF(rect()), 0);
}

NolkSingleSelectListBase::NolkSingleSelectListBase(QString semanticLabel, QWidget *parent)
    : QWidget(parent)
    , m_semanticLabel(std::move(semanticLabel))
    , m_column(new QVBoxLayout(this))
{
    nolkInstallAccessibility();
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(0);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void NolkSingleSelectListBase::setItems(const QList<Item> &items, int selectedIndex,
                                        std::function<void(int)> onSelected)
{
    if (m_rows.size() != items.size()) {
        qDeleteAll(m_rows);
        m_rows.clear();
        for (int i = 0; i < items.size(); ++i) {
            auto *row = new NolkSingleSelectRow(items.at(i).label, i == 0, this);
            m_column->addWidget(row);
            m_rows.append(row);
        }
    }
    // All handlers share one copy of the callback, which lives as long as some row holds it. The
    // callback must not be empty, as calling an empty std::function throws.
    auto shared = std::make_shared<std::function<void(int)>>(std::move(onSelected));
    for (int i = 0; i < items.size(); ++i) {
        NolkSingleSelectRow *row = m_rows.at(i);
        // An index of -1 matches no row and leaves the list without a selection.
        row->setState(i == selectedIndex, items.at(i).disabled);
        // A disabled row gets an empty handler, which also clears one left from an earlier call.
        row->setOnPressed(items.at(i).disabled ? std::function<void()>()
                                               : std::function<void()>([shared, i] { (*shared)(i); }));
    }
}

bool NolkSingleSelectListBase::moveFocus(int step)
{
    // If the focus is on something other than a row, the cast or the search fails, the index is -1
    // and the key goes on to the parent.
    const int at = static_cast<int>(m_rows.indexOf(qobject_cast<NolkSingleSelectRow *>(focusWidget())));
    if (at < 0)
        return false;
    // Up and Down walk the rows that can be chosen, as in a radio group; the ends stop.
    for (int i = at + step; i >= 0 && i < m_rows.size(); i += step) {
        if (m_rows.at(i)->isInteractive()) {
            m_rows.at(i)->setFocus(Qt::TabFocusReason);
            return true;
        }
    }
    // True even when no row was found, so the key is used up and the focus stays. With rows 0 to 2
    // and row 2 not interactive, Down on row 1 tries 2, runs off the end and leaves row 1 focused.
    return true;
}

void NolkSingleSelectListBase::keyPressEvent(QKeyEvent *event)
{
    // Arrow keys from the keypad carry the keypad modifier and count as plain; with Shift, Ctrl or
    // Alt the key is passed on.
    const bool plain = (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    if (plain && (event->key() == Qt::Key_Up || event->key() == Qt::Key_Down)
        && moveFocus(event->key() == Qt::Key_Down ? 1 : -1)) {
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

NolkSemantics NolkSingleSelectListBase::semantics() const
{
    NolkSemantics s;
    s.role = QAccessible::List;
    s.label = m_semanticLabel;
    return s;
}

} // namespace nolk
