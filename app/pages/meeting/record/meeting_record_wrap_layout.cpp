/*
 * Places items in runs that wrap at the available width. One routine, arrange, serves both
 * measuring and placing, so the height reported for a width is the height the runs then take.
 * Items that report themselves empty, such as hidden widgets, take neither room nor spacing.
 */
#include "app/pages/meeting/record/meeting_record_wrap_layout.h"

#include <QtWidgets/QWidget>

#include <algorithm>

namespace nolk {

MeetingRecordWrapLayout::MeetingRecordWrapLayout(int spacing, int runSpacing, QWidget *parent)
    : QLayout(parent)
    , m_spacing(spacing)
    , m_runSpacing(runSpacing)
{
    setContentsMargins(0, 0, 0, 0);
}

// The layout owns its items, and takeAt returns null once the list is empty, which ends the loop.
// The widgets behind the items belong to their parent and are not deleted here.
MeetingRecordWrapLayout::~MeetingRecordWrapLayout()
{
    while (QLayoutItem *item = takeAt(0))
        delete item;
}

void MeetingRecordWrapLayout::addItem(QLayoutItem *item)
{
    m_items.append(item);
}

QLayoutItem *MeetingRecordWrapLayout::takeAt(int index)
{
    if (index < 0 || index >= m_items.size())
        return nullptr;
    return m_items.takeAt(index);
}

// Measures everything on a single run: widths 50 and 30 with spacing 8 give 88.
QSize MeetingRecordWrapLayout::sizeHint() const
{
    int width = 0;
    int height = 0;
    for (QLayoutItem *item : m_items) {
        if (item->isEmpty())
            continue;
        const QSize hint = item->sizeHint();
        width += hint.width() + (width > 0 ? m_spacing : 0);
        height = std::max(height, hint.height());
    }
    return {width, height};
}

// The widest and the tallest minimum are enough, since wrapping can give each item its own run.
QSize MeetingRecordWrapLayout::minimumSize() const
{
    QSize size;
    for (QLayoutItem *item : m_items)
        if (!item->isEmpty())
            size = size.expandedTo(item->minimumSize());
    return size;
}

void MeetingRecordWrapLayout::setGeometry(const QRect &rect)
{
    QLayout::setGeometry(rect);
    arrange(rect, true);
}

// Returns the total height and moves items only when apply is set. With width 100, spacing 8, run
// spacing 6 and three items of 40 by 20, two fit (88), the third would reach 136 and wraps, and
// the result is 20 + 6 + 20 = 46.
int MeetingRecordWrapLayout::arrange(const QRect &rect, bool apply) const
{
    struct Placed {
        QLayoutItem *item;
        QSize size;
        int x;
    };
    const bool rtl = parentWidget() && parentWidget()->layoutDirection() == Qt::RightToLeft;
    int y = rect.y();
    QList<Placed> run;
    int runHeight = 0;
    int x = 0;
    const auto flush = [&] {
        if (apply) {
            const int lead = m_centred ? std::max(0, (rect.width() - x) / 2) : 0;
            for (const Placed &p : run) {
                const int top = y + (runHeight - p.size.height()) / 2;
                const int at = lead + p.x;
                // QRect::right() is one less than x + width, hence the + 1: in a rect from 0 of
                // width 100, a first item 40 wide lands at 60.
                const int left = rtl ? rect.right() + 1 - at - p.size.width() : rect.x() + at;
                p.item->setGeometry(QRect(left, top, p.size.width(), p.size.height()));
            }
        }
        y += runHeight;
        run.clear();
        runHeight = 0;
        x = 0;
    };
    for (QLayoutItem *item : m_items) {
        if (item->isEmpty())
            continue;
        QSize size = item->sizeHint();
        size.setWidth(std::min(size.width(), std::max(1, rect.width())));
        // A run takes its first item without this test, so an item as wide as the row never leaves
        // an empty run above it.
        if (!run.isEmpty() && x + m_spacing + size.width() > rect.width()) {
            flush();
            y += m_runSpacing;
        }
        if (!run.isEmpty())
            x += m_spacing;
        run.append({item, size, x});
        x += size.width();
        runHeight = std::max(runHeight, size.height());
    }
    if (!run.isEmpty())
        flush();
    return y - rect.y();
}

} // namespace nolk
