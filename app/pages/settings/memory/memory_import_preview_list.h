#pragma once

#include "app/services/settings/memory_import_models.h"
#include "app/utils/row_height_offsets.h"

#include <QtCore/QSet>
#include <QtCore/QString>
#include <QtCore/QTimer>
#include <QtWidgets/QWidget>

#include <array>
#include <functional>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

class QScrollArea;

namespace nolk {

struct NolkTextStyle;

// The preview's proposed memories of one filter as one painted list: a check
// mark, the title and the description (warning-coloured when sensitive) per
// row. A row that is not enabled (a duplicate) is dimmed, reacts to nothing
// and takes no focus. A filter switch repaints the rows in view and touches
// no widget per row: rows are measured when they come into view and the rest
// a few at a time while the loop is idle, so a thousand rows switch within a
// frame.
//
// Keyboard: Up and Down (Home, End) move between the enabled rows, Space and
// Enter toggle, Tab leaves the list. Each row is a check box on the
// accessibility bus. Keyed "memory-import-list".
class MemoryImportPreviewList final : public QWidget {
    Q_OBJECT
public:
    struct Row {
        QString id;
        QString title;
        QString description;
        MemoryImportFilter filter = MemoryImportFilter::added;
        bool sensitive = false;
        bool enabled = true;
    };

    explicit MemoryImportPreviewList(QWidget *parent = nullptr);
    ~MemoryImportPreviewList() override;

    void setRows(QList<Row> rows);
    void setFilter(MemoryImportFilter filter);
    MemoryImportFilter filter() const { return m_filter; }
    // The chosen rows' ids; the rows in view are repainted when one changes.
    void setSelectedIds(const QSet<QString> &ids);
    // Called with a row's id when the pointer or the keyboard toggles it.
    void setOnToggle(std::function<void(const QString &)> onToggle);

    // The rows of the current filter, as shown.
    int shownCount() const { return int(m_shown.size()); }
    const Row &shownRow(int index) const { return m_rows.at(qsizetype(m_shown.at(size_t(index)))); }
    bool isShownSelected(int index) const { return m_selected.contains(shownRow(index).id); }
    QString accessibleRowName(int index) const;
    // In the list's coordinates, from the heights known now.
    QRect rowRect(int index) const;
    // Where a row's check mark is painted (its leading side).
    QRectF markRect(int index) const;
    qreal contentOpacity(int index) const;
    QColor descriptionColor(int index) const;
    // The row the keyboard is on; -1 when none.
    int currentRow() const { return m_current; }
    // Toggles an enabled row as a click does.
    void toggleRow(int index);
    // How many shown rows are measured at the current width (the others are estimated).
    int measuredCount() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    bool event(QEvent *event) override;

private:
    friend class MemoryImportPreviewListAccessible;
    friend class MemoryImportPreviewRowAccessible;
    struct RowTexts;
    struct Metrics;

    const Metrics &metrics() const;
    NolkTextStyle titleStyle() const;
    NolkTextStyle descriptionStyle(bool sensitive) const;
    // A row's height at a width: measured when known, else estimated from its length.
    int knownHeight(int rowIndex, int width) const;
    int estimateHeight(int rowIndex, int width) const;
    int measureHeight(int rowIndex, int width) const;
    // Lays the shown rows out at a width from what is known of their heights.
    void layoutAt(int width) const;
    // Measures the shown row exactly at the current width; what its height grew by.
    int measureShown(int index) const;
    void scheduleIdleMeasure();
    void idleMeasure();
    void dropMeasures();
    RowTexts &textsFor(int rowIndex);
    void pruneTexts(int firstPainted, int lastPainted);
    int shownAt(QPoint point) const;
    void setCurrent(int index, bool reveal);
    int nextEnabled(int from, int step) const;
    void ensureCurrentVisible();
    QScrollArea *enclosingScrollArea() const;
    // Moves the page by what rows above the view grew, so that the view stays still.
    void keepViewStill(int grownAbove);
    void syncFocusPolicy();
    void syncCursor(QPoint point);
    void rowsChanged();

    QList<Row> m_rows;
    // Indices into m_rows of the rows of the current filter.
    std::vector<int> m_shown;
    MemoryImportFilter m_filter = MemoryImportFilter::added;
    QSet<QString> m_selected;
    std::function<void(const QString &)> m_onToggle;

    // Per row: the last two widths it was measured at, with their heights.
    mutable std::vector<std::array<std::pair<int, int>, 2>> m_measured;
    // Per row, for estimates: the title's and the description's advance on one line.
    mutable std::vector<std::pair<qreal, qreal>> m_advances;
    mutable RowHeightOffsets m_offsets;
    mutable int m_layoutWidth = -1;
    mutable std::unique_ptr<Metrics> m_metrics;
    // The layouts of the rows last painted; the others are not kept.
    std::unordered_map<int, std::unique_ptr<RowTexts>> m_texts;
    QTimer m_idleMeasure;
    int m_idleFrom = 0;
    bool m_geometryPending = false;

    int m_current = -1;
    int m_pressed = -1;
    bool m_focusFromKeyboard = false;
};

// Registers the list's accessibility once per process.
void memoryImportInstallPreviewListAccessibility();

} // namespace nolk
