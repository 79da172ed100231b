#include "app/widgets/business/markdown/chat_markdown_table.h"

#include "app/generated/l10n/l10n.h"
#include "app/theme/nolk_theme_context.h"
#include "app/widgets/base/nolk_button.h"
#include "app/widgets/base/nolk_surface.h"
#include "app/widgets/business/markdown/chat_markdown.h"
#include "runtime/ui/selection_area.h"

#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtGui/QTextBlock>
#include <QtGui/QTextDocument>
#include <QtGui/QTextLayout>
#include <QtWidgets/QApplication>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>

#include <algorithm>
#include <cmath>
#include <vector>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

constexpr int kTableLine = 1;
// The rows a table shown whole adds an event-loop turn.
constexpr int kRowsPerTurn = 100;

Qt::Alignment cellAlignment(ChatMarkdownBlock::Align align)
{
    switch (align) {
    case ChatMarkdownBlock::Align::center: return Qt::AlignHCenter;
    case ChatMarkdownBlock::Align::right: return Qt::AlignRight;
    default: return Qt::AlignLeft;
    }
}

} // namespace

NolkTextStyle chatMarkdownTableCellStyle(const QWidget *context)
{
    NolkTextStyle style = nolkText(context).bodySmall.withColor(nolkColors(context).textSecondary).withWeight(400);
    style.height = 1.6;
    return style;
}

void applyChatMarkdownTableConfig(NolkMarkdownConfig &config, const QWidget *context)
{
    const MeetingMinutesM08EditorTokens tokens = MeetingMinutesM08EditorTokens::of(context);
    const NolkTextStyle cell = chatMarkdownTableCellStyle(context);
    config.table.border = tokens.colors.borderDefault;
    config.table.headerBackground = tokens.colors.backgroundSubtle;
    config.table.headerText = cell.withColor(tokens.colors.textPrimary).withWeight(600);
    config.table.bodyText = cell;
    config.table.cellPadding = NolkSpaceMetrics(tokens.foundation).stackRelated();
    config.table.chromeBackground = tokens.colors.backgroundElevated;
    config.table.chromeRadius = 6;
}

QColor chatMarkdownTableScrollbarThumbColor(const QWidget *context)
{
    const NolkTheme *theme = NolkThemeScope::of(context);
    const bool dark = theme && theme->brightness() == Brightness::Dark;
    QColor color = theme ? theme->colorScheme().onSurface : QColor(Qt::black);
    color.setAlphaF(dark ? 0.3 : 0.1);
    return color;
}

ChatMarkdownTableChrome::ChatMarkdownTableChrome(const ChatMarkdownBlock &table, const NolkMarkdownConfig &config,
                                                 QWidget *parent)
    : QWidget(parent)
    , m_style(config.table)
    , m_table(table)
    , m_config(config)
    , m_headRows(table.headRows)
    , m_columns(chromeColumns(table))
{
    setObjectName(u"chat-markdown-table"_s);
    for (int r = 0; r < std::min(rowLimit(), tableRowCount()); ++r)
        addRow(table, r, config);
    place();
}

void ChatMarkdownTableChrome::showAll()
{
    if (m_showsAll)
        return;
    m_showsAll = true;
    addShownRows(true);
}

void ChatMarkdownTableChrome::addShownRows(bool shown)
{
    // A long table is made a hundred rows a turn, so that the window
    // keeps answering while the rest comes.
    const int limit = std::min(rowLimit(), tableRowCount());
    const qsizetype from = m_cells.size();
    const qsizetype until = m_showsAll ? std::min<qsizetype>(limit, from + kRowsPerTurn) : limit;
    for (qsizetype r = from; r < until; ++r)
        addRow(m_table, int(r), m_config);
    if (m_cells.size() > from)
        place(from);
    // Shown once placed: a widget shown before it has a size is sized to its hint first.
    for (qsizetype r = from; shown && r < m_cells.size(); ++r) {
        for (SelectableText *cell : std::as_const(m_cells[r]))
            cell->show();
    }
    if (m_cells.size() < limit && !m_addPending) {
        m_addPending = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                m_addPending = false;
                addShownRows(true);
            },
            Qt::QueuedConnection);
    }
    Q_EMIT rowsShown();
}

int ChatMarkdownTableChrome::chromeColumns(const ChatMarkdownBlock &table)
{
    int columns = table.columns;
    for (const QList<ChatMarkdownRuns> &row : table.rows)
        columns = std::max(columns, int(row.size()));
    return columns;
}

void ChatMarkdownTableChrome::fillCell(SelectableText *cell, const ChatMarkdownBlock &table, int row, int column,
                                       const NolkMarkdownConfig &config) const
{
    const ChatMarkdownRuns runs = column < table.rows[row].size() ? table.rows[row][column] : ChatMarkdownRuns();
    fillChatMarkdownText(cell, runs, row < m_headRows ? m_style.headerText : m_style.bodyText, config,
                         column < table.align.size() ? cellAlignment(table.align[column]) : Qt::AlignLeft);
}

void ChatMarkdownTableChrome::addRow(const ChatMarkdownBlock &table, int row, const NolkMarkdownConfig &config)
{
    QList<SelectableText *> cells;
    for (int c = 0; c < m_columns; ++c) {
        auto *cell = new SelectableText(this);
        cell->setObjectName(u"chat-markdown-table-cell"_s);
        cell->setWraps(false);
        cell->setSelectionColors(config.selectionBackground, config.selectionForeground);
        fillCell(cell, table, row, c, config);
        if (row >= kFirstRows) {
            for (QTextBlock block = cell->document()->begin(); block.isValid(); block = block.next())
                block.layout()->setCacheEnabled(false);
        }
        cells.append(cell);
    }
    m_cells.append(cells);
}

void ChatMarkdownTableChrome::place(qsizetype fromRow)
{
    // The chrome places its cells itself rather than through a grid of
    // padded boxes: a reply's table made three widgets and two layouts a
    // cell, which a row scrolled into view built and measured anew.
    const int padding = int(m_style.cellPadding);
    std::vector<QSize> &hints = m_hints;
    hints.resize(size_t(m_cells.size()) * size_t(m_columns));
    for (qsizetype r = std::max<qsizetype>(0, fromRow); r < m_cells.size(); ++r) {
        for (int c = 0; c < m_columns; ++c)
            hints[size_t(r) * size_t(m_columns) + size_t(c)] = m_cells[r][c]->sizeHint();
    }
    m_columnLefts.assign(size_t(m_columns) + 1, 0);
    m_rowTops.assign(size_t(m_cells.size()) + 1, 0);
    std::vector<int> widths(size_t(m_columns), 0);
    std::vector<int> heights(size_t(m_cells.size()), 0);
    for (qsizetype r = 0; r < m_cells.size(); ++r) {
        for (int c = 0; c < m_columns; ++c) {
            const QSize hint = hints[size_t(r) * size_t(m_columns) + size_t(c)];
            widths[size_t(c)] = std::max(widths[size_t(c)], hint.width() + 2 * padding);
            heights[size_t(r)] = std::max(heights[size_t(r)], hint.height() + 2 * padding);
        }
    }
    // A line between neighbours; the border is drawn over the outer cells' edges.
    for (int c = 0; c < m_columns; ++c)
        m_columnLefts[size_t(c) + 1] = m_columnLefts[size_t(c)] + widths[size_t(c)] + kTableLine;
    for (size_t r = 0; r < heights.size(); ++r)
        m_rowTops[r + 1] = m_rowTops[r] + heights[r] + kTableLine;
    for (qsizetype r = 0; r < m_cells.size(); ++r) {
        for (int c = 0; c < m_columns; ++c) {
            const QSize hint = hints[size_t(r) * size_t(m_columns) + size_t(c)];
            const QRect place(columnX(c) + padding, m_rowTops[size_t(r)] + padding, hint.width(), hint.height());
            if (m_cells[r][c]->geometry() != place)
                m_cells[r][c]->setGeometry(place);
        }
    }
    const QSize size = sizeHint();
    if (this->size() != size)
        resize(size);
    updateGeometry();
}

int ChatMarkdownTableChrome::columnX(int column) const
{
    if (layoutDirection() != Qt::RightToLeft)
        return m_columnLefts[size_t(column)];
    const int total = m_columnLefts.back() - kTableLine;
    return total - (m_columnLefts[size_t(column) + 1] - kTableLine);
}

bool ChatMarkdownTableChrome::event(QEvent *event)
{
    // A direction change comes to event(), not to changeEvent().
    if (event->type() == QEvent::LayoutDirectionChange && !m_columnLefts.empty()) {
        place();
        update();
    }
    return QWidget::event(event);
}

QSize ChatMarkdownTableChrome::sizeHint() const
{
    if (m_columnLefts.size() < 2 || m_rowTops.size() < 2)
        return {0, 0};
    return {m_columnLefts.back() - kTableLine, m_rowTops.back() - kTableLine};
}

bool ChatMarkdownTableChrome::grow(const ChatMarkdownBlock &built, const ChatMarkdownBlock &table,
                                   const NolkMarkdownConfig &config)
{
    if (table.headRows != m_headRows || chromeColumns(table) != m_columns || table.align != built.align
        || table.rows.size() < built.rows.size() || m_cells.size() > built.rows.size())
        return false;
    qsizetype firstChanged = m_cells.size();
    for (int r = 0; r < m_cells.size(); ++r) {
        if (table.rows[r] == built.rows[r])
            continue;
        firstChanged = std::min<qsizetype>(firstChanged, r);
        for (int c = 0; c < m_columns; ++c) {
            const ChatMarkdownRuns empty;
            const ChatMarkdownRuns &was = c < built.rows[r].size() ? built.rows[r][c] : empty;
            const ChatMarkdownRuns &now = c < table.rows[r].size() ? table.rows[r][c] : empty;
            if (was != now)
                fillCell(m_cells[r][c], table, r, c, config);
        }
    }
    m_table = table;
    m_config = config;
    if (firstChanged < m_cells.size())
        place(firstChanged);
    // The chrome is shown by now: its new cells are not shown with it.
    addShownRows(true);
    return true;
}

SelectableText *ChatMarkdownTableChrome::cellAt(int row, int column) const
{
    if (row < 0 || row >= m_cells.size() || column < 0 || column >= m_cells[row].size())
        return nullptr;
    return m_cells[row][column];
}

void ChatMarkdownTableChrome::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // Frames from cached corners rather than a rounded clip: the head's band
    // is a frame of its colour cut at the head's bottom, and the lines stay
    // inside the border, where the box is straight.
    nolkPaintRoundedBox(painter, rect(), m_style.chromeBackground, m_style.border, m_style.chromeRadius);
    if (m_headRows > 0 && m_headRows < qsizetype(m_rowTops.size())) {
        const int bottom = m_rowTops[size_t(m_headRows)] - kTableLine;
        painter.save();
        painter.setClipRect(QRect(0, 0, width(), bottom));
        nolkPaintRoundedBox(painter, rect(), m_style.headerBackground, m_style.border, m_style.chromeRadius);
        painter.restore();
    }
    // Lines between rows and between columns; the border draws the outside.
    const auto lineX = [this](size_t c) {
        return layoutDirection() == Qt::RightToLeft ? m_columnLefts.back() - kTableLine - m_columnLefts[c]
                                                    : m_columnLefts[c] - kTableLine;
    };
    painter.setClipRect(rect().adjusted(1, 1, -1, -1));
    for (size_t r = 1; r + 1 < m_rowTops.size(); ++r)
        painter.fillRect(QRect(0, m_rowTops[r] - kTableLine, width(), kTableLine), m_style.border);
    for (size_t c = 1; c + 1 < m_columnLefts.size() && !m_cells.isEmpty(); ++c)
        painter.fillRect(QRect(lineX(c), 0, kTableLine, height()), m_style.border);
}

ChatMarkdownTableScrollbar::ChatMarkdownTableScrollbar(QScrollBar *controller, QWidget *parent)
    : QWidget(parent)
    , m_controller(controller)
{
    setObjectName(u"chat_markdown_table_scrollbar"_s);
    setAccessibleName(u"chat_markdown_table_scrollbar"_s);
    setCursor(Qt::ArrowCursor);
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(controller, &QScrollBar::valueChanged, this, qOverload<>(&QWidget::update));
    connect(controller, &QScrollBar::rangeChanged, this, qOverload<>(&QWidget::update));
}

int ChatMarkdownTableScrollbar::barHeight(const QWidget *context)
{
    const NolkSpaceMetrics space = nolkSpace(context);
    return int(space.inlineTight() + space.insetControl());
}

QSize ChatMarkdownTableScrollbar::sizeHint() const
{
    return QSize(0, barHeight(this));
}

QRectF ChatMarkdownTableScrollbar::thumbRect() const
{
    const qreal extent = m_controller->maximum();
    if (extent <= 0)
        return {};
    const NolkSpaceMetrics space = nolkSpace(this);
    const qreal w = width();
    const qreal viewport = m_controller->pageStep();
    const qreal thumb = std::clamp(viewport / (viewport + extent) * w, std::min(space.regionDefault(), w), w);
    const qreal travel = w - thumb;
    const qreal along = travel > 0 ? m_controller->value() / extent * travel : 0;
    // Under right to left a table starts at its right edge, and so does the thumb.
    const qreal left = layoutDirection() == Qt::RightToLeft ? travel - along : along;
    const qreal top = space.inlineTight();
    const qreal barHeight = space.insetControl();
    const qreal thumbHeight = space.stackRelated();
    return QRectF(left, top + (barHeight - thumbHeight) / 2, thumb, thumbHeight);
}

void ChatMarkdownTableScrollbar::paintEvent(QPaintEvent *)
{
    const QRectF thumb = thumbRect();
    if (thumb.isEmpty())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal radius = std::min(nolkShape(this).statusPill(), thumb.height() / 2);
    painter.setPen(Qt::NoPen);
    painter.setBrush(chatMarkdownTableScrollbarThumbColor(this));
    painter.drawRoundedRect(thumb, radius, radius);
}

void ChatMarkdownTableScrollbar::mousePressEvent(QMouseEvent *event)
{
    const qreal extent = m_controller->maximum();
    m_dragX = event->position().x();
    if (extent > 0 && width() > 0) {
        const qreal at = std::clamp(m_dragX / width(), 0.0, 1.0);
        m_controller->setValue(int(std::lround((layoutDirection() == Qt::RightToLeft ? 1.0 - at : at) * extent)));
    }
    event->accept();
}

void ChatMarkdownTableScrollbar::mouseMoveEvent(QMouseEvent *event)
{
    const qreal extent = m_controller->maximum();
    const qreal travel = width() - thumbRect().width();
    const qreal moved = event->position().x() - m_dragX;
    const qreal dx = layoutDirection() == Qt::RightToLeft ? -moved : moved;
    m_dragX = event->position().x();
    if (travel > 0 && extent > 0) {
        const qreal next = std::clamp(m_controller->value() + dx / travel * extent, 0.0, extent);
        m_controller->setValue(int(std::lround(next)));
    }
    event->accept();
}

void ChatMarkdownTableScrollbar::keyPressEvent(QKeyEvent *event)
{
    // The arrows move the thumb the way they point, on either side's start.
    const int step = std::max(1, m_controller->pageStep() / 8) * (layoutDirection() == Qt::RightToLeft ? -1 : 1);
    if (event->key() == Qt::Key_Left)
        m_controller->setValue(m_controller->value() - step);
    else if (event->key() == Qt::Key_Right)
        m_controller->setValue(m_controller->value() + step);
    else
        QWidget::keyPressEvent(event);
}

ChatMarkdownTableView::ChatMarkdownTableView(const ChatMarkdownBlock &table, const NolkMarkdownConfig &config,
                                             QWidget *parent)
    : QWidget(parent)
    , m_chrome(new ChatMarkdownTableChrome(table, config, this))
{
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    connect(m_chrome, &ChatMarkdownTableChrome::rowsShown, this, [this] {
        syncShowAll();
        placeChrome();
        updateGeometry();
    });
    syncShowAll();
}

void ChatMarkdownTableView::syncShowAll()
{
    const int hidden = m_chrome->showsAll() ? 0 : m_chrome->tableRowCount() - m_chrome->rowCount();
    if (hidden <= 0) {
        if (m_showAll) {
            // The keyboard stays in the table rather than going to the next control.
            const bool hadFocus = m_showAll->hasFocus();
            delete m_showAll;
            m_showAll = nullptr;
            if (hadFocus)
                setFocus(Qt::OtherFocusReason);
        }
        return;
    }
    if (!m_showAll) {
        m_showAll = new NolkButton(QString(), this);
        m_showAll->setObjectName(u"chat_markdown_table_show_all"_s);
        m_showAll->setVariant(NolkButtonVariant::secondary);
        m_showAll->setSize(NolkControlSize::xs);
        m_showAll->setTextVariant(NolkTextVariant::caption);
        m_showAll->setFocusPolicy(Qt::StrongFocus);
        m_showAll->setOnPressed([this] { m_chrome->showAll(); });
        if (isVisible())
            m_showAll->show();
    }
    const QString label = S::of(this).chatMarkdownTableShowAll(m_chrome->tableRowCount() - m_chrome->headRowCount());
    if (m_showAll->accessibleName() != label) {
        m_showAll->setLabel(label);
        m_showAll->setAccessibleName(label);
        m_showAll->resize(m_showAll->sizeHint());
    }
}

int ChatMarkdownTableView::showAllHeight() const
{
    return m_showAll ? int(nolkSpace(this).stackRelated()) + m_showAll->sizeHint().height() : 0;
}

void ChatMarkdownTableView::makeScroller()
{
    // A table that fits its column, as most do, sits in the view itself: a
    // scroll area brings a viewport and two hidden bars, each polished by
    // the application's style sheet as a reply's row is built.
    QWidget *focused = QApplication::focusWidget();
    const bool hadFocus = focused && m_chrome->isAncestorOf(focused);
    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(u"chat_markdown_table_scroll"_s);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setWidgetResizable(false);
    m_scroll->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_scroll->setWidget(m_chrome);
    // The scroll area fills its widget's background; the chrome's corners are round.
    m_chrome->setAutoFillBackground(false);
    m_scrollbar = new ChatMarkdownTableScrollbar(m_scroll->horizontalScrollBar(), this);
    m_scrollbar->hide();
    connect(m_scroll->horizontalScrollBar(), &QScrollBar::rangeChanged, this, &ChatMarkdownTableView::syncOverflow);
    m_scroll->show();
    // A new parent takes the keyboard focus from a cell: it stays where it was.
    if (hadFocus)
        focused->setFocus(Qt::OtherFocusReason);
}

void ChatMarkdownTableView::placeChrome()
{
    const int tableHeight = m_chrome->sizeHint().height();
    const bool mirrored = layoutDirection() == Qt::RightToLeft;
    if (m_showAll) {
        const int bar = m_overflow ? ChatMarkdownTableScrollbar::barHeight(this) : 0;
        m_showAll->move(mirrored ? width() - m_showAll->width() : 0,
                        tableHeight + bar + int(nolkSpace(this).stackRelated()));
    }
    if (!m_scroll) {
        // A table that fits starts at the column's leading edge.
        if (m_chrome->parentWidget() == this)
            m_chrome->move(mirrored ? std::max(0, width() - m_chrome->width()) : 0, 0);
        // A row is made narrow and laid out, even painted, before it shows:
        // what the table needs is told by the width it is shown at.
        if (!m_shown || m_chrome->sizeHint().width() <= width())
            return;
        makeScroller();
    }
    m_scroll->setGeometry(0, 0, width(), tableHeight);
    m_scrollbar->setGeometry(0, tableHeight, width(), m_scrollbar->sizeHint().height());
    syncOverflow();
}

bool ChatMarkdownTableView::grow(const ChatMarkdownBlock &built, const ChatMarkdownBlock &table,
                                 const NolkMarkdownConfig &config)
{
    if (!m_chrome->grow(built, table, config))
        return false;
    // In its scroll area the chrome does not pass its new size on.
    placeChrome();
    updateGeometry();
    return true;
}

int ChatMarkdownTableView::heightForWidth(int width) const
{
    const QSize table = m_chrome->sizeHint();
    const bool overflow = table.width() - width > 0;
    return table.height() + (overflow ? ChatMarkdownTableScrollbar::barHeight(this) : 0) + showAllHeight();
}

QSize ChatMarkdownTableView::sizeHint() const
{
    // No width of its own: the table scrolls inside the column it is given.
    return QSize(0, heightForWidth(width()));
}

QSize ChatMarkdownTableView::minimumSizeHint() const
{
    return QSize(0, m_chrome->sizeHint().height() + showAllHeight());
}

bool ChatMarkdownTableView::event(QEvent *event)
{
    if (event->type() == QEvent::LayoutDirectionChange)
        placeChrome();
    return QWidget::event(event);
}

void ChatMarkdownTableView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeChrome();
}

void ChatMarkdownTableView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_shown = true;
    placeChrome();
}

void ChatMarkdownTableView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    m_shown = false;
}

void ChatMarkdownTableView::syncOverflow()
{
    const bool overflow = m_scroll && m_scroll->horizontalScrollBar()->maximum() > 0;
    if (overflow == m_overflow)
        return;
    m_overflow = overflow;
    m_scrollbar->setVisible(overflow);
    placeChrome();
    updateGeometry();
}

} // namespace nolk
