#pragma once

#include "app/markdown/chat_markdown_document.h"
#include "app/models/meeting/meeting_minutes_table_data.h"
#include "app/theme/design_style/nolk_colors.h"
#include "app/theme/design_style/nolk_theme_types.h"

#include <QtCore/QList>
#include <QtGui/QColor>
#include <QtWidgets/QWidget>

#include <optional>

namespace nolk {

class NolkTheme;
class SelectableText;

// The inline spans of one table cell: "**b**" and "__b__" bold, "*i*" and
// "_i_" italic, a text between backticks monospace, "<br>" a line break.
ChatMarkdownRuns meetingMinutesTableCellRuns(const QString &text);

// The table surface's border, drawn over the cells.
class MeetingMinutesTableFrame final : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *event) override;
};

// The framed surface around a table's cells: an optional background under
// them, corners of radius 6 and a 1-pixel border in the divider colour over
// them.
class MeetingMinutesTableSurface final : public QWidget {
    Q_OBJECT
public:
    // The background is a colour role of the theme, read when painting.
    MeetingMinutesTableSurface(QWidget *child, std::optional<QColor NolkColors::*> background,
                               QWidget *parent = nullptr);

    QWidget *child() const { return m_child; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool event(QEvent *event) override;

private:
    QWidget *m_child;
    MeetingMinutesTableFrame *m_frame;
    std::optional<QColor NolkColors::*> m_background;
};

// One minutes table, read-only: columns share the width by weight (9 : 20 : 8
// for three columns, evenly otherwise), a row is as tall as its tallest
// cell, header cells are shaded and semibold, every cell's text selectable.
// The first column leads: at the right under right to left.
class MeetingMinutesTable final : public QWidget {
    Q_OBJECT
public:
    explicit MeetingMinutesTable(MeetingMinutesTableData table, QWidget *parent = nullptr);

    const MeetingMinutesTableData &table() const { return m_table; }
    // Column weights for a column count.
    static QList<int> columnWeights(int columnCount);
    SelectableText *cellAt(int row, int column) const;
    bool isHeaderCell(int row, int column) const;
    int rowCount() const { return int(m_cells.size()); }
    int columnCount() const { return m_columns; }
    // Laid-out column widths at a width.
    QList<int> columnWidths(int width) const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool event(QEvent *event) override;

private:
    void fill();
    QList<int> rowHeights(const QList<int> &widths) const;
    // Each column's left edge, for columns of `widths` that fill the width.
    QList<int> columnLefts(const QList<int> &widths) const;
    void place();

    MeetingMinutesTableData m_table;
    int m_columns = 0;
    int m_padding = 8;
    QColor m_headerBackground, m_divider;
    QList<QList<SelectableText *>> m_cells;
    const NolkTheme *m_filledTheme = nullptr;
};

} // namespace nolk
