#pragma once

#include "app/markdown/chat_markdown_document.h"
#include "app/widgets/business/markdown/meeting_minutes_m08_markdown_styles.h"

#include <QtWidgets/QWidget>

#include <vector>

class QScrollArea;
class QScrollBar;

namespace nolk {

class NolkButton;
class SelectableText;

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
class ChatMarkdownTableChrome final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kFirstRows = 100;

    ChatMarkdownTableChrome(const ChatMarkdownBlock &table, const NolkMarkdownConfig &config,
                            QWidget *parent = nullptr);
    // The cell's text, row by row (head first); empty cells fill short rows.
    SelectableText *cellAt(int row, int column) const;
    // The rows shown, and all the table has.
    int rowCount() const { return int(m_cells.size()); }
    int tableRowCount() const { return int(m_table.rows.size()); }
    int columnCount() const { return m_columns; }
    int headRowCount() const { return m_headRows; }
    // Shows every row, a hundred an event-loop turn.
    void showAll();
    bool showsAll() const { return m_showsAll; }
    // Brings the chrome built for `built` up to `table` in place when the
    // table only grew (rows added, cells changed): false when its shape
    // changed, and it is then left as it was.
    bool grow(const ChatMarkdownBlock &built, const ChatMarkdownBlock &table, const NolkMarkdownConfig &config);
    // Columns as wide as their widest cell, rows as tall as their tallest, with their padding.
    QSize sizeHint() const override;

Q_SIGNALS:
    // Rows were added, or all the table's rows show now.
    void rowsShown();

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    static int chromeColumns(const ChatMarkdownBlock &table);
    // Places the cells, measuring those of rows from `fromRow` on again.
    // The x of column `column`'s left edge: columns run from the right under right to left.
    int columnX(int column) const;
    void place(qsizetype fromRow = 0);
    void addRow(const ChatMarkdownBlock &table, int row, const NolkMarkdownConfig &config);
    void fillCell(SelectableText *cell, const ChatMarkdownBlock &table, int row, int column,
                  const NolkMarkdownConfig &config) const;
    // Adds the rows still to show, up to the limit, for a turn's worth of time.
    void addShownRows(bool shown);
    int rowLimit() const { return m_showsAll ? int(m_table.rows.size()) : kFirstRows; }

    NolkMarkdownConfig::Table m_style;
    // What the rows not made yet are made from.
    ChatMarkdownBlock m_table;
    NolkMarkdownConfig m_config;
    bool m_showsAll = false;
    bool m_addPending = false;
    int m_headRows = 0;
    int m_columns = 0;
    QList<QList<SelectableText *>> m_cells;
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
