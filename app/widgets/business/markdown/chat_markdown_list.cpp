/*
 * Builds the widgets for markdown lists and paints each item's marker. The list view stacks the
 * views of its children; an item view copies the marker's kind, number, depth and measures from
 * the block and config, then keeps a left margin free for paintEvent to draw in. leadingNestedList
 * decides whether the marker sits beside the blocks or above them, and both the constructor and
 * grow rely on it, because it also fixes which child gets the first view.
 */
#include "app/widgets/business/markdown/chat_markdown_list.h"

#include "app/widgets/business/markdown/chat_markdown.h"

#include <QtGui/QPaintEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <tuple>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

bool isNestedList(const ChatMarkdownBlock &block)
{
    return block.kind == ChatMarkdownBlock::Kind::list;
}

// Children before the nested list that hold nothing but white space.
bool leadingBlocksAreBlank(const ChatMarkdownBlock &item, size_t nested)
{
    // With nested at 0 the loop does not run, so an item that opens directly with a list counts as
    // blank before it.
    for (size_t i = 0; i < nested; ++i) {
        const ChatMarkdownBlock &child = item.children[i];
        if (child.kind != ChatMarkdownBlock::Kind::paragraph)
            return false;
        for (const ChatMarkdownRunView run : child.runs) {
            // Only text runs can be blank; a run of another kind counts as content whatever its
            // text holds.
            if (run.kind != ChatMarkdownRun::Kind::text || !run.text.trimmed().isEmpty())
                return false;
        }
    }
    return true;
}

} // namespace

// A task wins over a number, and checked matters only for tasks. The line height is font size
// times height factor: the fallbacks 16 and 1.2 give 19.2. The values are copied, so painting does
// not need the block or config again.
ChatMarkdownListItemView::ChatMarkdownListItemView(const ChatMarkdownBlock &item, const NolkMarkdownConfig &config,
                                                   QWidget *parent)
    : QWidget(parent)
    , m_kind(item.task          ? (item.checked ? MarkerKind::taskDone : MarkerKind::taskOpen)
                 : item.ordered ? MarkerKind::number
                                : MarkerKind::bullet)
    , m_number(item.number)
    , m_depth(item.level)
    , m_style(config.paragraph)
    , m_color(item.task ? config.checkbox.color : config.paragraph.color.value_or(QColor(Qt::black)))
    , m_line(config.paragraph.fontSize.value_or(16) * config.paragraph.height.value_or(1.2))
    , m_boxSize(config.checkbox.size)
    , m_markerWidth(int(config.list.marginLeft))
{
    setObjectName(u"chat-markdown-list-item"_s);
    // The number is read out with the item, as it is shown beside its text.
    if (m_kind == MarkerKind::number)
        setAccessibleName(QString::number(m_number) + u'.');
    const std::optional<size_t> nested = leadingNestedList(item);
    m_markerOnOwnLine = nested.has_value();
    // The marker is painted in the item's margin rather than made a widget
    // beside a box of the blocks: a reply's list made four widgets an item,
    // each polished by the application's style sheet as its row is built.
    const int marginBottom = int(config.list.marginBottom);
    auto *blocks = new QVBoxLayout(this);
    // The left margin is the marker's column. With the marker on its own line the blocks also
    // start below it; otherwise they start at the top, level with it.
    blocks->setContentsMargins(m_markerWidth, m_markerOnOwnLine ? markerHeight() : 0, 0, marginBottom);
    blocks->setSpacing(0);
    for (size_t i = nested.value_or(0); i < item.children.size(); ++i)
        blocks->addWidget(buildChatMarkdownBlockView(item.children[i], config, this));
    // Beside its blocks the marker still needs its line.
    setMinimumHeight(markerHeight() + marginBottom);
}

int ChatMarkdownListItemView::markerHeight() const
{
    const bool task = m_kind == MarkerKind::taskOpen || m_kind == MarkerKind::taskDone;
    // Rounded up so that the marker is not cut off: a line of 19.2 takes 20 pixels, and a task box
    // of 24 beside that line takes 24.
    return int(std::ceil(task ? std::max(m_boxSize, m_line) : m_line));
}

QRect ChatMarkdownListItemView::markerRect() const
{
    return QRect(0, 0, m_markerWidth, markerHeight());
}

void ChatMarkdownListItemView::paintEvent(QPaintEvent *event)
{
    // Repaints that touch only the blocks, such as text growing at the end, skip the marker.
    if (!event->rect().intersects(markerRect()))
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    switch (m_kind) {
    case MarkerKind::number:
        painter.setFont(m_style.font());
        painter.setPen(m_color);
        // Right-aligned, so the full stops of 9 and 10 line up, with 4 pixels left before the
        // blocks. The box is one text line high, which centres the number on the first line.
        painter.drawText(QRectF(0, 0, m_markerWidth - 4, m_line), Qt::AlignRight | Qt::AlignVCenter,
                         QString::number(m_number) + u'.');
        break;
    case MarkerKind::bullet: {
        // Filled at the top level, hollow one deeper, squares below that.
        const qreal size = 5;
        // The dot is centred on the line: with a line of 19.2 it runs from 7.1 to 12.1, around
        // 9.6.
        const QRectF dot(0, m_line / 2 - 1.5 - size / 2 + 1.5, size, size);
        painter.setPen(m_depth == 2 ? QPen(m_color, 1) : Qt::NoPen);
        painter.setBrush(m_depth == 2 ? QBrush(Qt::NoBrush) : QBrush(m_color));
        if (m_depth >= 3)
            painter.drawRect(dot);
        else
            painter.drawEllipse(m_depth == 2 ? dot.adjusted(0.5, 0.5, -0.5, -0.5) : dot);
        break;
    }
    case MarkerKind::taskOpen:
    case MarkerKind::taskDone: {
        const qreal s = m_boxSize;
        // The box takes the middle three quarters of the marker's size and is centred when the
        // text line is taller. A size of 24 on a line of 19.2 gives an offset of 3 each way and a
        // side of 18.
        const QRectF box(s * 0.125, (std::max(s, m_line) - s) / 2 + s * 0.125, s * 0.75, s * 0.75);
        if (m_kind == MarkerKind::taskOpen) {
            painter.setPen(QPen(m_color, s / 9));
            painter.setBrush(Qt::NoBrush);
            // The inset is half the pen's width, so the stroke's outer edge falls on the box and
            // an open task is as large as a done one.
            painter.drawRoundedRect(box.adjusted(s / 18, s / 18, -s / 18, -s / 18), s / 12, s / 12);
        } else {
            painter.setPen(Qt::NoPen);
            painter.setBrush(m_color);
            painter.drawRoundedRect(box, s / 12, s / 12);
            QPainterPath check;
            // The tick's points are shares of the box: with a side of 18 it runs from (3.6, 9.36)
            // down to (7.56, 13.32) and up to (14.4, 5.4).
            check.moveTo(box.left() + box.width() * 0.2, box.top() + box.height() * 0.52);
            check.lineTo(box.left() + box.width() * 0.42, box.top() + box.height() * 0.74);
            check.lineTo(box.left() + box.width() * 0.8, box.top() + box.height() * 0.3);
            painter.setPen(QPen(palette().color(QPalette::Base), s / 9, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
            painter.setBrush(Qt::NoBrush);
            painter.drawPath(check);
        }
        break;
    }
    }
}

// Where the nested list stands when the item begins with one (blank text
// before it is dropped): the marker then gets a line of its own.
std::optional<size_t> ChatMarkdownListItemView::leadingNestedList(const ChatMarkdownBlock &item)
{
    // Only the first nested list counts. A blank paragraph followed by a list gives 1; a paragraph
    // with words followed by a list gives none, and the marker stays beside the words.
    const auto nested = std::find_if(item.children.begin(), item.children.end(), isNestedList);
    const size_t index = size_t(nested - item.children.begin());
    if (nested == item.children.end() || !leadingBlocksAreBlank(item, index))
        return std::nullopt;
    return index;
}

bool ChatMarkdownListItemView::grow(const ChatMarkdownBlock &built, const ChatMarkdownBlock &item,
                                    const NolkMarkdownConfig &config)
{
    const auto marker = [](const ChatMarkdownBlock &block) {
        return std::tuple(block.task, block.checked, block.ordered, block.number, block.level);
    };
    const std::optional<size_t> nested = leadingNestedList(built);
    // The order matters: the child views are touched only after the marker and its place have
    // proved equal. The index passed on is the first child that was given a view, since the
    // constructor skips the blank blocks before a leading list.
    return marker(built) == marker(item) && nested == leadingNestedList(item)
        && updateChatMarkdownChildViews(this, built.children, item.children, nested.value_or(0), config);
}

QWidget *buildChatMarkdownListView(const ChatMarkdownBlock &list, const NolkMarkdownConfig &config, QWidget *parent)
{
    auto *view = new QWidget(parent);
    view->setObjectName(list.ordered ? u"chat-markdown-ordered-list"_s : u"chat-markdown-list"_s);
    auto *layout = new QVBoxLayout(view);
    layout->setContentsMargins(0, 0, 0, 0);
    // No spacing here, as ChatMarkdownListItemView carries the list's bottom margin in its own
    // contents margins.
    layout->setSpacing(0);
    for (const ChatMarkdownBlock &child : list.children)
        layout->addWidget(buildChatMarkdownBlockView(child, config, view));
    return view;
}

} // namespace nolk
