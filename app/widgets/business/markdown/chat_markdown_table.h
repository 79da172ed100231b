#pragma once

#include "app/markdown/chat_markdown_document.h"
#include "app/widgets/business/markdown/meeting_minutes_m08_markdown_styles.h"
#include "runtime/ui/selection_area.h"

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <map>
#include <memory>
#include <utility>
#include <vector>

class QScrollArea;
class QTextLayout;
class QScrollBar;

namespace nolk {

class NolkButton;

// The cell text style: the small body style in the secondary text colour,
// line height 1.6, weight 400.
NolkTextStyle chatMarkdownTableCellStyle(const QWidget *context);
// The table's look in the config: inner lines, head row and cells.
void applyChatMarkdownTableConfig(NolkMarkdownConfig &config, const QWidget *context);
// The thumb: the on-surface colour at 0.3 in dark, 0.1 in light.
QColor chatMarkdownTableScrollbarThumbColor(const QWidget *context);

// The framed table: columns as wide as their widest cell, lines between rows
// and columns, the head row on the subtle background, a rounded border. A
// table of more than kFirstRows rows shows its first ones until showAll.
// Rows past the first ones are measured, not made: the chrome draws those
// in view itself and forgets them far from it, and makes a row's cells
// only as the pointer comes onto it (or it holds what a cell of text alone
// can show), so a table shown whole costs little more than its text.
class ChatMarkdownTableChrome final : public SelectionContainer {
    Q_OBJECT
public:
    static constexpr int kFirstRows = 100;

    ChatMarkdownTableChrome(const ChatMarkdownBlock &table, const NolkMarkdownConfig &config,
                            QWidget *parent = nullptr);
    ~ChatMarkdownTableChrome() override;
    // The cell's text, row by row (head first); empty cells fill short rows.
    // Null for a row past the first ones that is not near the view.
    SelectableText *cellAt(int row, int column) const;
    // The rows laid out, and all the table has.
    int rowCount() const { return m_laidOut; }
    int tableRowCount() const { return int(m_table.rows.size()); }
    int columnCount() const { return m_columns; }
    int headRowCount() const { return m_headRows; }
    // The rows past the first ones that have their cells made now.
    int madeLaterRowCount() const { return int(m_made.size()); }
    // The rows past the first ones that are drawn by the chrome now.
    int paintedRowCount() const { return int(m_painted.size()); }
    // Where row `row` starts and ends in the chrome.
    std::pair<int, int> rowSpan(int row) const;
    // Shows every row, laid out over event-loop turns.
    void showAll();
    bool showsAll() const { return m_showsAll; }
    // Brings the chrome built for `built` up to `table` in place when the
    // table only grew (rows added, cells changed): false when its shape
    // changed, and it is then left as it was.
    bool grow(const ChatMarkdownBlock &built, const ChatMarkdownBlock &table, const NolkMarkdownConfig &config);
    // Columns as wide as their widest cell, rows as tall as their tallest, with their padding.
    QSize sizeHint() const override;
    // The cells' selected texts, with the drawn rows the selection runs across whole.
    QString joinSelected(const QStringList &contents, bool throughEnd) const override;
    // A keyboard selection leaving a cell for a drawn row makes that row's cells first.
    void aboutToLeave(SelectableText *from, bool forward) override;

Q_SIGNALS:
    // Rows were added, or all the table's rows show now.
    void rowsShown();

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    // A later row as the chrome draws it: each cell's lines, laid out as its
    // cell would lay them out, from the cell's top left.
    struct PaintedBlock {
        std::unique_ptr<QTextLayout> layout;
        QPointF origin;
    };
    struct PaintedCell {
        int column = 0;
        std::vector<PaintedBlock> blocks;
    };
    static int chromeColumns(const ChatMarkdownBlock &table);
    // The x of column `column`'s left edge: columns run from the right under right to left.
    int columnX(int column) const;
    // Places the cells, measuring those of the first rows from `fromRow` on again.
    void place(qsizetype fromRow = 0);
    void placeRow(const QList<SelectableText *> &cells, int row);
    void addRow(const ChatMarkdownBlock &table, int row, const NolkMarkdownConfig &config);
    SelectableText *newCell();
    void fillCell(SelectableText *cell, const ChatMarkdownBlock &table, int row, int column,
                  const NolkMarkdownConfig &config) const;
    // Measures a later row's cells into m_hints, with one cell kept for it.
    void measureRow(int row);
    // Adds the rows still to show, up to the limit, for a turn's worth of time.
    void addShownRows(bool shown);
    int rowLimit() const { return m_showsAll ? int(m_table.rows.size()) : kFirstRows; }
    // The part of the chrome its ancestors leave on screen.
    QRect visibleRect() const;
    // Forgets the later rows drawn or made far from the view; makes the
    // cells of those in view that need them.
    void syncLaterRows();
    int rowAt(int y) const;
    void makeLaterRow(int row);
    void releaseLaterRow(int row);
    std::vector<PaintedCell> paintedRow(int row);
    QString copyText(int row, int column) const;
    // The first and last rows a selection covers, to the last row when it
    // runs through the table's end (throughEnd, unless it ends in the
    // chrome); -1 for both without one.
    std::pair<int, int> selectedRows(bool throughEnd) const;
    // Whether the last cell made is selected through its end.
    bool lastCellSelectedThrough() const;
    // Watches the ancestors whose moves scroll the chrome.
    void watchAncestors();

    NolkMarkdownConfig::Table m_style;
    // What the rows not made yet are made from.
    ChatMarkdownBlock m_table;
    NolkMarkdownConfig m_config;
    bool m_showsAll = false;
    bool m_addPending = false;
    bool m_syncing = false;
    int m_headRows = 0;
    int m_columns = 0;
    int m_laidOut = 0;
    // The first rows' cells, made with the chrome.
    QList<QList<SelectableText *>> m_cells;
    // The later rows with their cells made, by row, and cells given back for reuse.
    std::map<int, QList<SelectableText *>> m_made;
    // The later rows drawn by the chrome, by row.
    std::map<int, std::vector<PaintedCell>> m_painted;
    // The later rows with a cell that only a cell of text can show (a formula, an image).
    std::vector<bool> m_needsCells;
    QList<SelectableText *> m_spare;
    SelectableText *m_measure = nullptr;
    QList<QPointer<QWidget>> m_watched;
    // Where each column and row starts, and one past the last.
    std::vector<int> m_columnLefts;
    std::vector<int> m_rowTops;
    // Each cell's size hint, row by row.
    std::vector<QSize> m_hints;
};

// The slim bar below an overflowing table; dragging or tapping it scrolls.
class ChatMarkdownTableScrollbar final : public QWidget {
    Q_OBJECT
public:
    explicit ChatMarkdownTableScrollbar(QScrollBar *controller, QWidget *parent = nullptr);
    // The bar's height in the theme of `context`.
    static int barHeight(const QWidget *context);
    QRectF thumbRect() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    QScrollBar *m_controller;
    qreal m_dragX = 0;
};

// A table exactly as wide as the text column, scrolling sideways inside it;
// it never widens a parent that sizes itself to its content.
class ChatMarkdownTableView final : public QWidget {
    Q_OBJECT
public:
    ChatMarkdownTableView(const ChatMarkdownBlock &table, const NolkMarkdownConfig &config, QWidget *parent = nullptr);

    ChatMarkdownTableChrome *chrome() const { return m_chrome; }
    // The sideways scroller and its bar, made the first time the table is
    // wider than its column: null until then.
    QScrollArea *scrollArea() const { return m_scroll; }
    ChatMarkdownTableScrollbar *scrollbar() const { return m_scrollbar; }
    bool overflows() const { return m_overflow; }
    // The control under a table with rows not shown, which shows them all: null until needed.
    NolkButton *showAllButton() const { return m_showAll; }
    // See ChatMarkdownTableChrome::grow.
    bool grow(const ChatMarkdownBlock &built, const ChatMarkdownBlock &table, const NolkMarkdownConfig &config);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void placeChrome();
    void makeScroller();
    void syncOverflow();
    void syncShowAll();
    int showAllHeight() const;

    ChatMarkdownTableChrome *m_chrome;
    NolkButton *m_showAll = nullptr;
    QScrollArea *m_scroll = nullptr;
    ChatMarkdownTableScrollbar *m_scrollbar = nullptr;
    bool m_overflow = false;
    // Between its show and hide events: a hidden widget painted is laid out as if shown.
    bool m_shown = false;
};

} // namespace nolk
