#pragma once

#include "app/models/rich_text/rich_text_document.h"
#include "app/models/rich_text/rich_text_node.h"
#include "app/services/meeting/minutes/meeting_minutes_editor_table_geometry.h"

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QSet>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QWidget>

#include <functional>

class QPainter;
class QTextTable;

namespace nolk {

class NolkPopover;
class OverlayLayer;
class MeetingMinutesTableInteractionController;
class RichTextEditorState;
class RichTextEditorWidget;
class RichTextTransaction;
class Timer;

// A row or column handle: a small pill that picks its line and opens the
// line's menu. It never takes the keyboard, so the editor keeps it.
class MeetingMinutesTableHandleButton final : public QAbstractButton {
    Q_OBJECT
public:
    MeetingMinutesTableHandleButton(RichTextTableAxis axis, QWidget *parent);

    RichTextTableAxis axis() const { return m_axis; }
    void setActive(bool active);
    bool isActive() const { return m_active; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    RichTextTableAxis m_axis;
    bool m_active = false;
};

// The menu of a picked row or column: the header switch (first line only),
// insert before and after, clear and delete, in its window's overlay layer.
// It closes on any click outside it, on Escape and after any action, and
// gives the keyboard back to where it was.
class MeetingMinutesTableActionMenu final : public QWidget {
    Q_OBJECT
public:
    struct Actions {
        std::function<void()> onInteractionStart;
        std::function<void()> onAfterDelete;
        std::function<void()> onDismiss;
    };

    MeetingMinutesTableActionMenu(RichTextEditorState *state, const QString &tableId, RichTextTableAxis axis, int index,
                                  Actions actions, QWidget *parent);
    ~MeetingMinutesTableActionMenu() override;

    // Opens at `position` (global), flipped above `anchor` and kept inside `viewport`.
    void openAt(const QPointF &position, const QRectF &anchor, const QRectF &viewport, qreal gap);
    QList<QAbstractButton *> items() const;
    // The rounded panel inside the room its shadow takes, in the menu's coordinates.
    QRect panelRect() const;
    // Closes the menu once; later calls do nothing.
    void dismiss();
    // Gone because the controller's menu closed or the chrome went: no dismissal.
    void discard();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void runAction(const QString &name, const std::function<void()> &action);
    void removeBarrier();
    void returnFocus();

    QPointer<RichTextEditorState> m_state;
    QPointer<OverlayLayer> m_layer;
    QPointer<QWidget> m_barrier;
    QPointer<QWidget> m_returnFocus;
    QString m_tableId;
    RichTextTableAxis m_axis;
    int m_index;
    Actions m_actions;
    bool m_dismissed = false;
    bool m_discarded = false;
};

// The toolbar's table menu: the toolbar's trigger, labelled "Table", opens
// a popover whose one action inserts a table at the caret of the active
// editor. The trigger is on while the tools are and the caret may take a
// table (or no editor is active); the action only when it may.
class MeetingMinutesTableToolbarButton final : public QWidget {
    Q_OBJECT
public:
    MeetingMinutesTableToolbarButton(QWidget *trigger, QWidget *parent = nullptr);

    void setEditorState(RichTextEditorState *state);
    void setToolsEnabled(bool enabled);
    // After a table went in, so that the toolbar redraws.
    void setOnChanged(std::function<void()> onChanged) { m_onChanged = std::move(onChanged); }
    NolkPopover *popover() const { return m_popover; }
    QWidget *trigger() const { return m_trigger; }
    bool canInsert() const;
    // Whether the popover's "Insert table" is on.
    bool insertActionEnabled() const { return m_enabled && canInsert(); }
    // The action: the editor keeps the keyboard while the popover has the
    // pointer, and takes typing into the new table after this turn.
    void insertTable();

private:
    void refresh();

    QWidget *m_trigger;
    NolkPopover *m_popover;
    QPointer<RichTextEditorState> m_state;
    QMetaObject::Connection m_selection;
    std::function<void()> m_onChanged;
    bool m_enabled = true;
};

// A section editor's tables: their minutes look (the handles' gutter, equal
// columns, shaded header cells) laid onto Qt's tables, the stored column
// widths and row heights kept in step with the layout, and the editing
// chrome of the active table (the outline of the caret's cell or of the
// picked line, the handles and the line menu, or the whole-table outline).
class MeetingMinutesTableViews final : public QObject {
    Q_OBJECT
public:
    MeetingMinutesTableViews(RichTextEditorWidget *editor, MeetingMinutesTableInteractionController *controller);
    ~MeetingMinutesTableViews() override;

    // After this turn of the event loop (once the layout is done): every
    // table, or only those a transaction changed since the last pass.
    void scheduleSync(bool allTables = true);
    void syncNow();

    MeetingMinutesTableHandleButton *rowHandle() const { return m_rowHandle; }
    MeetingMinutesTableHandleButton *columnHandle() const { return m_columnHandle; }
    MeetingMinutesTableActionMenu *menu() const { return m_menu; }
    // What the chrome draws, in the editor viewport's coordinates; empty when nothing.
    QRectF selectionOutline() const { return m_selectionOutline; }
    QRectF wholeTableOutline() const { return m_wholeTableOutline; }
    // The table at a top-level index as laid out, in table coordinates.
    struct TableLayout {
        QPointF origin; // the table's top-left in the viewport
        QList<qreal> rowHeights;
        qreal columnWidth = 0;
        qreal tableWidth = 0;
        int columns = 0;
    };
    std::optional<TableLayout> tableLayout(const RichTextTableBands &table) const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    class ChromeOverlay;

    void applyLook(const RichTextTableBands &table, const MeetingMinutesTableWidths &widths);
    // The tables' grid lines where they cross `dirty`, in the viewport's coordinates.
    void paintGrids(QPainter &painter, const QRect &dirty) const;
    void markChanged(const RichTextTransaction &transaction);
    void correctLayout(const QList<RichTextDocument::TopLevelTable> &tables);
    void updateChrome();
    void openMenu(QTextTable *table, const TableLayout &layout, const MeetingMinutesTableLayoutMetrics &metrics);
    void closeMenuView();

    RichTextEditorWidget *m_editor;
    QWidget *m_viewport;
    QPointer<MeetingMinutesTableInteractionController> m_controller;
    ChromeOverlay *m_overlay;
    MeetingMinutesTableHandleButton *m_rowHandle;
    MeetingMinutesTableHandleButton *m_columnHandle;
    QPointer<MeetingMinutesTableActionMenu> m_menu;
    QRectF m_selectionOutline;
    QRectF m_wholeTableOutline;
    QSet<QString> m_changedTables;
    QSet<QString> m_restyledTables;
    // The tables whose stored row heights are checked once typing stops.
    QSet<QString> m_pendingCorrections;
    Timer *m_correctionTimer;
    int m_syncedWidth = -1;
    bool m_syncAll = false;
    bool m_syncScheduled = false;
    bool m_syncing = false;
};

} // namespace nolk
