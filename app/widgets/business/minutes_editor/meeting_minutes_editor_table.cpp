/*
 * Gives the tables of a rich text editor their look, their drawn grid and their editing chrome:
 * outlines, a row and a column handle, and a menu for one row or column. Edits and width changes
 * are gathered into one queued pass that sets the formats, keeps the glyphs and then writes
 * measured sizes back into the document, at once after a full pass and delayed after typing. The
 * pass ends by placing the chrome, which also follows the selection and the interaction
 * controller. That controller holds the active table, line and menu state: a handle click changes
 * it, and its change signal refreshes the chrome. A toolbar popover inserts new tables.
 */
#include "app/widgets/business/minutes_editor/meeting_minutes_editor_table.h"

#include "app/generated/l10n/l10n.h"
#include "app/models/rich_text/rich_text_editor_state.h"
#include "app/services/meeting/minutes/meeting_minutes_editor_codec.h"
#include "app/services/meeting/minutes/meeting_minutes_editor_table_interaction.h"
#include "app/services/meeting/minutes/meeting_minutes_editor_table_log.h"
#include "app/services/meeting/minutes/meeting_minutes_table_commands.h"
#include "app/theme/nolk_shadow_painter.h"
#include "app/theme/nolk_theme_context.h"
#include "app/widgets/base/nolk_icon.h"
#include "app/widgets/base/overlays/nolk_popover.h"
#include "app/widgets/business/minutes_editor/meeting_minutes_editor_debug_log.h"
#include "app/widgets/business/minutes_editor/rich_text_editor_widget.h"
#include "runtime/clock/timer.h"
#include "runtime/ui/overlay_layer.h"

#include <QtCore/QScopeGuard>
#include <QtGui/QAbstractTextDocumentLayout>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QRegion>
#include <QtGui/QTextBlock>
#include <QtGui/QTextCursor>
#include <QtGui/QTextDocument>
#include <QtGui/QTextLayout>
#include <QtGui/QTextTable>
#include <QtWidgets/QApplication>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QVBoxLayout>

#include <cmath>

using namespace Qt::StringLiterals;

namespace nolk {

namespace {

qreal inlineTightOf(const QWidget *context)
{
    return nolkSpace(context).inlineTight();
}

qreal cellPaddingOf(const QWidget *context)
{
    return nolkSpace(context).stackRelated();
}

// 12 + 2 x inlineTight: the room kept beside and above a table for the handles.
qreal gutterOf(const QWidget *context)
{
    // The same sum as a handle's thickness, before rounding: with an inlineTight of 4 both are 20,
    // so a handle fills the gutter's depth.
    return 12 + 2 * inlineTightOf(context);
}

// The grid is drawn over the cells rather than by Qt: Qt's collapsed
// borders look at the neighbouring cells of every cell edge each time a
// table is laid out or painted, most of a keystroke's time in a cell. The
// cells keep the room those borders took (half a line inside each cell, a
// line and its half outside the first row and column), so that the text
// stays where it was.
constexpr qreal kGridWidth = MeetingMinutesTableStyle::borderWidth;
constexpr qreal kGridOutside = 2 * kGridWidth;

// The padding handed to Qt, half a grid line more than the cell's own. Code that measures from a
// format must take that half off again, as tableLayout() does.
qreal qtCellPaddingOf(const QWidget *context)
{
    return cellPaddingOf(context) + kGridWidth / 2;
}

// The table's right margin, short of the gutter by what the grid adds to the
// columns' widths: the table fits its frame, and Qt lays its cells out once
// for their widths instead of again with wrapping anywhere.
qreal rightMarginOf(const QWidget *context)
{
    // Held at zero, so that a narrow gutter never gives a negative margin.
    return std::max(qreal(0), gutterOf(context) - 4 * kGridWidth);
}

// After typing stops: the stored row heights only record the layout, and
// writing them lays the whole table out again.
constexpr std::chrono::milliseconds kCorrectionDelay {400};

// These words are part of the menu's object name, which openMenu() compares, as well as of the log
// lines.
QString axisName(RichTextTableAxis axis)
{
    return axis == RichTextTableAxis::row ? u"row"_s : u"column"_s;
}

// An absent attribute arrives as an invalid QVariant and takes the fallback, as do text that is no
// number, NaN and infinity. Stored sizes therefore cannot carry a NaN into the layout sums.
qreal numberOr(const QVariant &value, qreal fallback)
{
    bool ok = false;
    const qreal number = value.toDouble(&ok);
    return ok && std::isfinite(number) ? number : fallback;
}

QTextBlock firstBlockOf(const QTextTableCell &cell)
{
    return RichTextDocument::cellFirstBlock(cell);
}

// A block's laid-out height with its margins. Qt's blockBoundingRect of a
// block in a table searches the table for its cell, too slow for each cell.
qreal laidOutHeight(const QTextBlock &block)
{
    const QTextLayout *layout = block.layout();
    // A block that is not laid out yet counts as nothing high, margins included.
    if (!layout || layout->lineCount() == 0)
        return 0;
    const QTextBlockFormat format = block.blockFormat();
    return layout->boundingRect().height() + format.topMargin() + format.bottomMargin();
}

// The height of what a cell holds: its blocks, top to bottom.
qreal cellContentHeight(const QTextTableCell &cell, const QTextDocument *document)
{
    qreal height = 0;
    // The cell's last block ends the walk. QTextBlock::next() knows nothing of cells and would go
    // on into the next one.
    const QTextBlock last = document->findBlock(cell.lastPosition());
    for (QTextBlock block = firstBlockOf(cell); block.isValid(); block = block.next()) {
        height += laidOutHeight(block);
        if (block == last)
            break;
    }
    return height;
}

// Qt lays every cell of a table out again at each change in it and drops
// their shaped glyphs each time; a cell painted after that would be shaped
// once more. Its glyphs are kept from the layout to the paint instead.
void keepCellsShaped(const RichTextTableBands &table)
{
    // The table needs at least one band here. The walk goes by document position from the first
    // band's start to the last one's end, so it takes in the blocks of all cells.
    const QTextDocument *document = table.bands.first()->document();
    const int last = table.lastPosition();
    for (QTextBlock block = document->findBlock(table.firstPosition()); block.isValid() && block.position() <= last;
         block = block.next()) {
        if (QTextLayout *layout = block.layout())
            layout->setCacheEnabled(true);
    }
}

// The header flags the way the codec reads them: the table's own, else the older cell colours.
std::pair<bool, bool> headerFlags(const QTextTable *table)
{
    // The codec reads nodes, not Qt tables, so a throwaway table node is built with the table's
    // attributes and only the cell at 0, 0. The result is the row flag first, then the column
    // flag; applyLook() unpacks it in that order.
    RichTextNode node;
    node.type = RichTextNodeType::table;
    node.attributes = RichTextDocument::tableAttributes(table);
    RichTextNode first;
    first.type = RichTextNodeType::tableCell;
    first.attributes = RichTextDocument::cellAttributes(table->cellAt(0, 0));
    first.attributes.insert(u"rowPosition"_s, 0);
    first.attributes.insert(u"colPosition"_s, 0);
    node.children.append(first);
    return {MeetingMinutesEditorCodec::headerRowEnabled(node), MeetingMinutesEditorCodec::headerColumnEnabled(node)};
}

// The menu panel's one shadow: black at 12 %, 4 down, blurred 16.
NolkShadowList menuShadow()
{
    // An alpha of 31 out of 255 is the 12 %. The list must keep at least this one entry, as
    // menuShadowRoom() reads its first.
    return {{QColor(0, 0, 0, 31), QPointF(0, 4), 16, 0}};
}

// The room around the panel its shadow is painted in.
QMargins menuShadowRoom()
{
    const NolkShadowList shadow = menuShadow();
    // The reach is the same on the left and right, while the shadow's offset takes 4 from the top
    // and adds it below: a reach of 16 would give 16, 12, 16 and 20. The constructor, openAt() and
    // panelRect() all count with this room, so it must be the same at each call.
    const int reach = int(std::ceil(NolkShadowPainter::extent(shadow)));
    const int down = int(std::ceil(shadow.first().offset.y()));
    return {reach, std::max(0, reach - down), reach, reach + down};
}

// One item of the line menu: its icon and label in a row at least 44 high.
class MenuItem final : public QAbstractButton {
public:
    // Whether the item is selected is fixed here, with the menu built anew for each opening, so
    // the button is not checkable. WA_Hover brings the repaint when the pointer enters or leaves,
    // which the fill in paintEvent() depends on.
    MenuItem(const QString &label, const QString &icon, bool destructive, bool selected, QWidget *parent)
        : QAbstractButton(parent)
        , m_icon(icon)
        , m_destructive(destructive)
        , m_selected(selected)
    {
        setText(label);
        setAccessibleName(label);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        setMinimumHeight(int(kMeetingMinutesTableMenuItemHeight));
        setAttribute(Qt::WA_Hover);
        setCheckable(false);
    }

    QSize sizeHint() const override
    {
        const QFont font = labelFont();
        const qreal padding = nolkSpace(this).stackRelated();
        // Padding, a 16 wide icon, padding, the label, padding. With a padding of 8 and a label
        // 100 wide that is 140, and paintEvent() comes back to the same 100: 140 less the icon's
        // right edge at 24 less twice 8.
        const int width = int(std::ceil(padding * 2 + 16 + padding + QFontMetricsF(font).horizontalAdvance(text())));
        return {width, int(kMeetingMinutesTableMenuItemHeight)};
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const NolkColors colors = nolkColors(this);
        // The danger colour goes before the selected one.
        const QColor color = m_destructive ? colors.statusDanger
            : m_selected                   ? colors.actionAccent
                                           : colors.textPrimary;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The first and last items' fills keep to the panel's rounded corners.
        if (const auto *menu = qobject_cast<const MeetingMinutesTableActionMenu *>(parentWidget())) {
            // The panel is given in the menu's coordinates; moving it by the item's negative
            // position brings it into the item's own, where the painter clips.
            QPainterPath panel;
            const qreal radius = nolkShape(this).controlDefault();
            panel.addRoundedRect(QRectF(menu->panelRect()).translated(-pos()), radius, radius);
            painter.setClipPath(panel);
        }
        // The selected fill stays under the pointer and with the keyboard focus: hover and focus
        // only show on items that are not selected.
        if (m_selected)
            painter.fillRect(rect(), colors.backgroundSelection);
        else if (underMouse() || hasFocus())
            painter.fillRect(rect(), colors.backgroundSubtle);
        const qreal padding = nolkSpace(this).stackRelated();
        const QRectF icon(padding, (height() - 16) / 2.0, 16, 16);
        NolkIcon::paint(painter, icon, m_icon, color, false);
        painter.setPen(color);
        painter.setFont(labelFont());
        const QRectF label(icon.right() + padding, 0, width() - icon.right() - 2 * padding, height());
        painter.drawText(label, Qt::AlignLeft | Qt::AlignVCenter, text());
    }

    void keyPressEvent(QKeyEvent *event) override
    {
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            // The click runs the action and dismisses the menu, so nothing of the item is used
            // after it.
            click();
            return;
        }
        QAbstractButton::keyPressEvent(event);
    }

private:
    // Both sizeHint() and paintEvent() take the font from here. If they differed, the heavier
    // weight of a selected item could be cut off in a width measured for the lighter one.
    QFont labelFont() const
    {
        QFont font = nolkText(this).labelMedium.font();
        font.setWeight(m_selected ? QFont::DemiBold : QFont::Medium);
        return font;
    }

    QString m_icon;
    bool m_destructive;
    bool m_selected;
};

} // namespace

// The handle takes no focus, so that a click on it leaves the keyboard in the editor;
// updateChrome() hides the handles once the controller says the editor has lost it. No layout
// sizes the handle, and the views only move it, so its size is set here, after the axis it depends
// on.
MeetingMinutesTableHandleButton::MeetingMinutesTableHandleButton(RichTextTableAxis axis, QWidget *parent)
    : QAbstractButton(parent)
    , m_axis(axis)
{
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
    setText(S::of(this).meetingMinutesTableMenu());
    setAccessibleName(text());
    setObjectName(axis == RichTextTableAxis::row ? u"minutes-table-row-handle"_s : u"minutes-table-column-handle"_s);
    resize(sizeHint());
}

void MeetingMinutesTableHandleButton::setActive(bool active)
{
    // updateChrome() sets this at each caret move; an unchanged value costs no repaint.
    if (m_active == active)
        return;
    m_active = active;
    update();
}

// The button is larger than the pill it shows by inlineTight on each side, to be easier to hit.
// With an inlineTight of 4 a column handle is 32 by 20 and a row handle 20 by 32.
QSize MeetingMinutesTableHandleButton::sizeHint() const
{
    const qreal t = inlineTightOf(this);
    const int length = int(std::round(2 * t + 24));
    const int thickness = int(std::round(2 * t + 12));
    return m_axis == RichTextTableAxis::column ? QSize(length, thickness) : QSize(thickness, length);
}

void MeetingMinutesTableHandleButton::paintEvent(QPaintEvent *)
{
    const NolkColors colors = nolkColors(this);
    const qreal radius = nolkShape(this).detail();
    const bool column = m_axis == RichTextTableAxis::column;
    const QSizeF pillSize = column ? QSizeF(24, 12) : QSizeF(12, 24);
    // Centred in the button: in a column handle of 32 by 20 the 24 by 12 pill starts at 4, 4.
    const QRectF pill(QPointF((width() - pillSize.width()) / 2, (height() - pillSize.height()) / 2), pillSize);
    const QSizeF gripSize = column ? QSizeF(13.44, 1) : QSizeF(1, 13.44);
    const QRectF grip(pill.center() - QPointF(gripSize.width() / 2, gripSize.height() / 2), gripSize);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_active ? colors.actionAccent : colors.textSecondary);
    painter.drawRoundedRect(pill, radius, radius);
    painter.setBrush(colors.backgroundElevated);
    painter.drawRoundedRect(grip, radius / 2, radius / 2);
}

// Builds the items for one line of one table; axis and index do not change afterwards, so another
// line takes another menu. The state must not be null: the item actions keep a reference to it,
// and runAction() looks at m_state before it calls one.
MeetingMinutesTableActionMenu::MeetingMinutesTableActionMenu(RichTextEditorState *state, const QString &tableId,
                                                             RichTextTableAxis axis, int index, Actions actions,
                                                             QWidget *parent)
    : QWidget(parent)
    , m_state(state)
    , m_tableId(tableId)
    , m_axis(axis)
    , m_index(index)
    , m_actions(std::move(actions))
{
    const bool rows = axis == RichTextTableAxis::row;
    // openMenu() builds the same string to tell whether this line's menu is already open, so both
    // must change together. Row 2 of a table with the id t1 gives nolk-table-menu-t1-row-2.
    setObjectName(u"nolk-table-menu-"_s + tableId + u'-' + axisName(axis) + u'-' + QString::number(index));
    setAccessibleName(S::of(this).meetingMinutesTableMenu());
    setAttribute(Qt::WA_TranslucentBackground);
    const QMargins room = menuShadowRoom();
    // The two widths are the panel's; the widget is wider by the shadow's room on both sides.
    setMinimumWidth(int(kMeetingMinutesTableMenuMinimumWidth) + room.left() + room.right());
    setMaximumWidth(int(kMeetingMinutesTableMenuWidth) + room.left() + room.right());
    auto *layout = new QVBoxLayout(this);
    // One pixel more than the shadow's room leaves the panel's border free of the items' fills.
    layout->setContentsMargins(room + QMargins(1, 1, 1, 1));
    // paintEvent() draws the separator lines into this one pixel gap.
    layout->setSpacing(1);
    const S &s = S::of(this);
    // Adds one item to the layout. The name is also what runAction() goes by to know a deletion,
    // so deleteRow and deleteColumn must stay spelled alike in both places.
    const auto add = [&](const QString &name, const QString &label, const QString &icon, bool destructive,
                         bool selected, std::function<void()> action) {
        auto *item = new MenuItem(label, u"assets/icons/nolk/"_s + icon, destructive, selected, this);
        item->setObjectName(name);
        connect(item, &QAbstractButton::clicked, this, [this, name, label, action = std::move(action)] {
            MeetingMinutesEditorTableLog::tableAction(u"menu item tap: "_s + label);
            runAction(name, action);
        });
        layout->addWidget(item);
    };
    // Looked up once, for the header flags only. If the id finds no table, the header item shows
    // as off.
    const auto table = [this]() -> std::optional<RichTextNode> {
        const std::optional<RichTextPath> path = m_state ? m_state->document().tablePath(m_tableId) : std::nullopt;
        return path ? m_state->document().nodeAt(*path) : std::nullopt;
    }();
    RichTextEditorState &editor = *state;
    // Only the first row or column can be a header, so other lines do not get this item. When the
    // header is on, the item is shown as selected and its label offers to remove it.
    if (index == 0) {
        const bool on = table
            && (rows ? MeetingMinutesEditorCodec::headerRowEnabled(*table)
                     : MeetingMinutesEditorCodec::headerColumnEnabled(*table));
        if (rows)
            add(u"toggleHeaderRow"_s, on ? s.meetingMinutesTableRemoveHeaderRow() : s.meetingMinutesTableHeaderRow(),
                u"table-header-row.svg"_s, false, on,
                [&editor, tableId] { MeetingMinutesTableCommands::toggleHeaderRowForTable(editor, tableId); });
        else
            add(u"toggleHeaderColumn"_s,
                on ? s.meetingMinutesTableRemoveHeaderColumn() : s.meetingMinutesTableHeaderColumn(),
                u"table-header-column.svg"_s, false, on,
                [&editor, tableId] { MeetingMinutesTableCommands::toggleHeaderColumnForTable(editor, tableId); });
    }
    if (rows) {
        add(u"insertRowAbove"_s, s.meetingMinutesTableInsertAbove(), u"send-up.svg"_s, false, false,
            [&editor, tableId, index] { MeetingMinutesTableCommands::insertRowAt(editor, tableId, index); });
        // Inserting below row 2 is inserting at 3, which pushes the old row 3 down; inserting
        // above it is inserting at 2 itself.
        add(u"insertRowBelow"_s, s.meetingMinutesTableInsertBelow(), u"send-down.svg"_s, false, false,
            [&editor, tableId, index] { MeetingMinutesTableCommands::insertRowAt(editor, tableId, index + 1); });
    } else {
        add(u"insertColumnLeft"_s, s.meetingMinutesTableInsertLeft(), u"send-left.svg"_s, false, false,
            [&editor, tableId, index] { MeetingMinutesTableCommands::insertColumnAt(editor, tableId, index); });
        add(u"insertColumnRight"_s, s.meetingMinutesTableInsertRight(), u"send-right.svg"_s, false, false,
            [&editor, tableId, index] { MeetingMinutesTableCommands::insertColumnAt(editor, tableId, index + 1); });
    }
    add(u"clearTableLine"_s, s.meetingMinutesTableClearContents(), u"clear-contents.svg"_s, false, false,
        [&editor, tableId, index, axis] { MeetingMinutesTableCommands::clearTableLine(editor, tableId, index, axis); });
    if (rows)
        add(u"deleteRow"_s, s.meetingMinutesTableDeleteRow(), u"trash.svg"_s, true, false,
            [&editor, tableId, index] { MeetingMinutesTableCommands::deleteRowAt(editor, tableId, index); });
    else
        add(u"deleteColumn"_s, s.meetingMinutesTableDeleteColumn(), u"trash.svg"_s, true, false,
            [&editor, tableId, index] { MeetingMinutesTableCommands::deleteColumnAt(editor, tableId, index); });
}

MeetingMinutesTableActionMenu::~MeetingMinutesTableActionMenu()
{
    removeBarrier();
}

// Called from dismiss(), discard() and the destructor, in whatever order they come; clearing the
// pointer makes the later calls do nothing.
void MeetingMinutesTableActionMenu::removeBarrier()
{
    if (m_layer && m_barrier)
        m_layer->remove(m_barrier);
    m_barrier = nullptr;
}

void MeetingMinutesTableActionMenu::returnFocus()
{
    // The keyboard goes back to where it was when the menu opened, if the menu has it.
    QWidget *focus = QApplication::focusWidget();
    // Focus that has already gone to a widget outside the menu stays there, for instance when the
    // user has clicked into another field.
    if (m_returnFocus && (!focus || focus == this || isAncestorOf(focus)))
        m_returnFocus->setFocus(Qt::PopupFocusReason);
}

// The buttons in the order they were added, which is their order from top to bottom. openAt()
// takes the first for the focus, and paintEvent() draws a line above each of the others.
QList<QAbstractButton *> MeetingMinutesTableActionMenu::items() const
{
    return findChildren<QAbstractButton *>(Qt::FindDirectChildrenOnly);
}

// Position, anchor and viewport are global coordinates. The menu is shown through the window's
// overlay layer, which also holds the barrier that catches presses elsewhere.
void MeetingMinutesTableActionMenu::openAt(const QPointF &position, const QRectF &anchor, const QRectF &viewport,
                                           qreal gap)
{
    // Sized first, since no layout outside the menu does it.
    adjustSize();
    const QPointF at = resolveMeetingMinutesTableMenuGlobalPosition(m_axis, position, anchor, viewport, gap,
                                                                    meetingMinutesTableMenuHeight(m_index));
    m_layer = parentWidget() ? OverlayLayer::of(parentWidget()) : nullptr;
    // Without a layer or its window there is neither a barrier nor a shown menu. discard() later
    // finds the menu in no layer and deletes it itself.
    if (!m_layer || !m_layer->window()) {
        MeetingMinutesEditorTableLog::tableAction(u"menu overlay unavailable table="_s + m_tableId);
        return;
    }
    MeetingMinutesEditorTableLog::tableAction(u"menu overlay insert table="_s + m_tableId + u' ' + axisName(m_axis)
                                              + u'@' + QString::number(m_index));
    // Kept before the first item takes the focus below; later it would be the menu's own item, and
    // there would be nowhere to return to.
    m_returnFocus = QApplication::focusWidget();
    // Over the whole window, a press anywhere but on the menu closes it.
    m_barrier = m_layer->insertBarrier(BarrierMode::Block, [this] { dismiss(); });
    m_layer->insert(this);
    // The panel, not its shadow, goes there.
    const QMargins room = menuShadowRoom();
    // With a room of 16 on the left and 12 above, a panel wanted at 100, 200 in the window puts
    // the widget at 84, 188.
    move(m_layer->window()->mapFromGlobal(at.toPoint()) - QPoint(room.left(), room.top()));
    if (!items().isEmpty())
        items().first()->setFocus(Qt::PopupFocusReason);
}

// Runs one item: the owner is told first, then the command changes the document, then a deletion
// is reported, and last the menu goes. The order matters to the controller, which must know of the
// interaction before the edit moves the caret.
void MeetingMinutesTableActionMenu::runAction(const QString &name, const std::function<void()> &action)
{
    MeetingMinutesEditorTableLog::tableAction(u"menu start "_s + name + u" table="_s + m_tableId + u' '
                                              + axisName(m_axis) + u'@' + QString::number(m_index));
    if (m_actions.onInteractionStart)
        m_actions.onInteractionStart();
    MeetingMinutesEditorDebugLog::runGuarded(u"table menu "_s + name, [&] {
        if (!m_state)
            return;
        action();
        // A deletion can take away the line the controller points to: after row 2 of three rows
        // goes, only 0 and 1 are left. It is reported before the dismissal so that the chrome does
        // not work with the old index.
        if ((name == u"deleteRow" || name == u"deleteColumn") && m_actions.onAfterDelete)
            m_actions.onAfterDelete();
        MeetingMinutesEditorTableLog::tableAction(u"menu done "_s + name);
    });
    // Outside the guarded step, so that the menu also closes when the state is gone and the step
    // returned early.
    dismiss();
}

// The user's way out of the menu, and the one that tells the owner. It runs once: hide() below
// leads through hideEvent() back in here, where the flag ends it.
void MeetingMinutesTableActionMenu::dismiss()
{
    if (m_dismissed)
        return;
    m_dismissed = true;
    MeetingMinutesEditorTableLog::tableAction(u"menu dismiss"_s);
    // Before hide(), while the menu still has the focus. Hiding a focused widget makes Qt pass the
    // focus on by itself, and returnFocus() would then find it elsewhere and leave it there.
    returnFocus();
    removeBarrier();
    hide();
    // Last, because the owner may answer by discarding this menu.
    if (m_actions.onDismiss)
        m_actions.onDismiss();
}

// The owner's way of removing the menu, without a call to onDismiss. The views use it when the
// chrome no longer wants a menu or wants one for another line.
void MeetingMinutesTableActionMenu::discard()
{
    // Set before anything hides the menu, so that hideEvent() does not take the removal for a
    // dismissal and call the owner back.
    m_discarded = true;
    returnFocus();
    removeBarrier();
    // A menu in the layer is handed to the layer for removal; only one outside it deletes itself,
    // and then later, as a call from one of its own items may still be running.
    if (m_layer && m_layer->contains(this)) {
        m_layer->remove(this);
        return;
    }
    hide();
    deleteLater();
}

// Keys that the focused item does not use come up to the menu from it.
void MeetingMinutesTableActionMenu::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Escape: dismiss(); return;
    case Qt::Key_Down: focusNextChild(); return;
    case Qt::Key_Up: focusPreviousChild(); return;
    default: QWidget::keyPressEvent(event);
    }
}

void MeetingMinutesTableActionMenu::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // Hidden with its window: that is a dismissal too.
    if (!m_discarded)
        dismiss();
}

// The visible panel in the menu's coordinates: the widget without its shadow's room. MenuItem
// clips its fill to it.
QRect MeetingMinutesTableActionMenu::panelRect() const
{
    return rect().marginsRemoved(menuShadowRoom());
}

void MeetingMinutesTableActionMenu::paintEvent(QPaintEvent *)
{
    const NolkColors colors = nolkColors(this);
    const qreal radius = nolkShape(this).controlDefault();
    const QRectF panel = panelRect();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    NolkShadowPainter::paint(painter, panel, radius, menuShadow());
    painter.setPen(QPen(colors.borderDefault, 1));
    painter.setBrush(colors.backgroundElevated);
    // Moved in by half a pixel, so that the one pixel pen covers whole pixels instead of blurring
    // over two.
    painter.drawRoundedRect(panel.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    const QList<QAbstractButton *> buttons = items();
    // Starts at the second item, as a line belongs between two. If the first item covers 13 to 56,
    // the next one starts at 58 and the line is drawn at 57, one pixel short of the panel's border
    // at each end.
    for (qsizetype i = 1; i < buttons.size(); ++i)
        painter.fillRect(QRectF(panel.left() + 1, buttons[i]->y() - 1, panel.width() - 2, 1), colors.borderDefault);
}

// Wraps the trigger in a popover with the single action of inserting a table. Minimum and maximum
// width are the same, which fixes the panel at 156 wide. The short opening delay keeps a pointer
// that only passes over from opening it, and the longer closing one gives it time to reach the
// panel.
MeetingMinutesTableToolbarButton::MeetingMinutesTableToolbarButton(QWidget *trigger, QWidget *parent)
    : QWidget(parent)
    , m_trigger(trigger)
    , m_popover(new NolkPopover(trigger, this))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_popover);
    m_popover->setPlacement(NolkPopoverPlacement::bottomEnd);
    m_popover->setMinWidth(156);
    m_popover->setMaxWidth(156);
    m_popover->setOpenOnClick(true);
    m_popover->setOpenOnHover(true);
    m_popover->setHoverOpenDelay(std::chrono::milliseconds(80));
    m_popover->setHoverCloseDelay(std::chrono::milliseconds(160));
    m_popover->setSemanticLabel(S::of(this).meetingMinutesTableMenu());
    refresh();
}

// Follows another editor, or none when the state is null. The old connection is cut first, so that
// the former editor's caret no longer refreshes this button.
void MeetingMinutesTableToolbarButton::setEditorState(RichTextEditorState *state)
{
    disconnect(m_selection);
    m_state = state;
    // Whether a table can be inserted is asked again at each change of the selection.
    if (state)
        m_selection = connect(state, &RichTextEditorState::selectionChanged, this, [this] { refresh(); });
    refresh();
}

void MeetingMinutesTableToolbarButton::setToolsEnabled(bool enabled)
{
    m_enabled = enabled;
    refresh();
}

bool MeetingMinutesTableToolbarButton::canInsert() const
{
    return m_state && MeetingMinutesTableCommands::canInsertTable(*m_state);
}

void MeetingMinutesTableToolbarButton::refresh()
{
    // With an editor the trigger needs both the enabled flag and a place that takes a table;
    // without one the flag alone decides.
    m_trigger->setEnabled(m_enabled && (!m_state || canInsert()));
    NolkPopoverAction action;
    action.label = S::of(this).meetingMinutesTableInit();
    action.enabled = insertActionEnabled();
    action.onSelected = [this] { insertTable(); };
    m_popover->setActions({action});
}

// Inserts a table while the editor is told to keep its focus, since the choice is made in a
// popover outside it. Does nothing without a state or while the tools are off.
void MeetingMinutesTableToolbarButton::insertTable()
{
    // Guarded, because the state is used again in the scope guard and in the queued call, and may
    // be gone by then.
    QPointer<RichTextEditorState> state = m_state;
    if (!state || !m_enabled)
        return;
    state->raiseKeepFocus();
    // Lowered however the steps end.
    const auto lower = qScopeGuard([state] {
        if (state)
            state->lowerKeepFocus();
    });
    MeetingMinutesTableCommands::insertTable(*state);
    // Queued, so that the keyboard comes back after the popover has finished with the click that
    // led here. The call is dropped if this widget goes first.
    QMetaObject::invokeMethod(
        this,
        [state] {
            if (state)
                state->reenableKeyboard();
        },
        Qt::QueuedConnection);
    if (m_onChanged)
        m_onChanged();
}

// Draws the outlines over the editor's text; the pointer goes through it.
class MeetingMinutesTableViews::ChromeOverlay final : public QWidget {
public:
    ChromeOverlay(MeetingMinutesTableViews *views, QWidget *parent)
        : QWidget(parent)
        , m_views(views)
    {
        // Without this the overlay, which covers the whole viewport, would take the clicks meant
        // for the text and the caret.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
    }

protected:
    void paintEvent(QPaintEvent *event) override
    {
        QPainter painter(this);
        // The grid goes first, without antialiasing, so that its lines stay sharp and the outlines
        // lie on top of it.
        m_views->paintGrids(painter, event->rect());
        const QRectF cell = m_views->selectionOutline();
        const QRectF whole = m_views->wholeTableOutline();
        if (cell.isEmpty() && whole.isEmpty())
            return;
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setBrush(Qt::NoBrush);
        // The pen is 2 wide and centred on its path, so the outlines below are moved in by 1 to
        // keep the stroke inside their rectangles.
        painter.setPen(QPen(nolkColors(this).actionAccent, 2));
        if (!whole.isEmpty())
            painter.drawRoundedRect(whole.adjusted(1, 1, -1, -1), 6, 6);
        if (!cell.isEmpty()) {
            const qreal radius = nolkShape(this).detail() / 2;
            painter.drawRoundedRect(cell.adjusted(1, 1, -1, -1), radius, radius);
        }
    }

private:
    MeetingMinutesTableViews *m_views;
};

// Lives as a child of the editor, with the overlay and both handles as children of its viewport.
// They are created in the order updateChrome() expects them to be stacked: overlay, row handle,
// column handle.
MeetingMinutesTableViews::MeetingMinutesTableViews(RichTextEditorWidget *editor,
                                                   MeetingMinutesTableInteractionController *controller)
    : QObject(editor)
    , m_editor(editor)
    , m_viewport(editor->viewport())
    , m_controller(controller)
    , m_overlay(new ChromeOverlay(this, editor->viewport()))
    , m_rowHandle(new MeetingMinutesTableHandleButton(RichTextTableAxis::row, editor->viewport()))
    , m_columnHandle(new MeetingMinutesTableHandleButton(RichTextTableAxis::column, editor->viewport()))
    , m_correctionTimer(new Timer(this))
{
    m_correctionTimer->setSingleShot(true);
    connect(m_correctionTimer, &Timer::timeout, this, [this] {
        // Taken out before the correction runs, so that tables marked meanwhile wait for the next
        // timeout. Only ids are kept through the delay, and the tables are looked up afresh, since
        // edits may have replaced them.
        const QSet<QString> pending = std::exchange(m_pendingCorrections, {});
        QList<RichTextDocument::TopLevelTable> tables = m_editor->state()->document().topLevelTables();
        tables.removeIf(
            [&pending](const auto &entry) { return !pending.contains(RichTextDocument::tableId(entry.table)); });
        correctLayout(tables);
    });
    m_overlay->setGeometry(editor->viewport()->rect());
    // The grid is drawn over the whole viewport, whatever the chrome shows.
    m_viewport->installEventFilter(this);
    m_rowHandle->hide();
    m_columnHandle->hide();
    // Shared by both handles: tells the controller to select the row or column the caret is in.
    // Nothing is drawn here; updateChrome() follows from the controller's changed signal.
    const auto pick = [this](RichTextTableAxis axis) {
        if (!m_controller)
            return;
        const QString id = m_controller->activeTableId();
        MeetingMinutesTableHandleButton *handle = axis == RichTextTableAxis::row ? m_rowHandle : m_columnHandle;
        MeetingMinutesEditorDebugLog::tableHandle(u"pointerDown axis="_s + axisName(axis) + u" active="_s
                                                  + (handle->isActive() ? u"true"_s : u"false"_s));
        MeetingMinutesEditorDebugLog::runGuarded(u"table handle onPress axis="_s + axisName(axis), [&] {
            if (axis == RichTextTableAxis::row)
                m_controller->selectRow(*m_editor->state(), id, m_controller->rowIndex().value_or(0));
            else
                m_controller->selectColumn(*m_editor->state(), id, m_controller->columnIndex().value_or(0));
        });
    };
    connect(m_rowHandle, &QAbstractButton::clicked, this, [pick] { pick(RichTextTableAxis::row); });
    connect(m_columnHandle, &QAbstractButton::clicked, this, [pick] { pick(RichTextTableAxis::column); });
    connect(controller, &MeetingMinutesTableInteractionController::changed, this, [this] { updateChrome(); });
    RichTextEditorState *state = editor->state();
    connect(state, &RichTextEditorState::selectionChanged, this, [this] { updateChrome(); });
    connect(state, &RichTextEditorState::transactionEvent, this,
            [this](RichTextTransactionTime time, const RichTextTransaction &transaction) {
                // Only the applied transaction counts, as the tables are looked up in the document
                // it leaves behind.
                if (time == RichTextTransactionTime::after)
                    markChanged(transaction);
            });
    // A new width lays every table out anew.
    connect(editor->document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this, [this] {
        // The signal also comes when only the height changes, as with each new line of text.
        // Comparing with the width of the last pass keeps those from restyling all tables.
        if (m_editor->viewport()->width() != m_syncedWidth)
            scheduleSync();
    });
    scheduleSync();
}

// Sorts an edit into what the next pass has to redo: everything, single tables, or single tables
// with their look. Text and attribute changes stay within their top-level block; other kinds can
// move or replace tables.
void MeetingMinutesTableViews::markChanged(const RichTextTransaction &transaction)
{
    using Kind = RichTextOperation::Kind;
    const RichTextDocument &document = m_editor->state()->document();
    for (const RichTextOperation &operation : transaction.operations) {
        const bool text = operation.kind == Kind::insertText || operation.kind == Kind::deleteText
            || operation.kind == Kind::updateAttributes;
        // Blocks in and out move the tables: all of them are looked at again.
        if (!text || operation.path.isEmpty()) {
            scheduleSync();
            return;
        }
        // A path starts with the index of the top-level block. Text typed at 3, 5, 0 belongs to
        // block 3, and if that is a table its id is marked; blocks without a table id are passed
        // over.
        const QString id = document.tableIdAt({operation.path.first()});
        if (id.isEmpty())
            continue;
        m_changedTables.insert(id);
        // The table's own attributes carry its header flags: its look is drawn again.
        if (operation.kind == Kind::updateAttributes && operation.path.size() == 1)
            m_restyledTables.insert(id);
    }
    if (!m_changedTables.isEmpty())
        scheduleSync(false);
}

// The menu is created with the editor as its parent and then goes into the overlay layer, so it
// does not go with this object by itself.
MeetingMinutesTableViews::~MeetingMinutesTableViews()
{
    closeMenuView();
}

// Only looks on: the base class returns false, and the viewport still gets its event.
bool MeetingMinutesTableViews::eventFilter(QObject *watched, QEvent *event)
{
    // Only the viewport kept at the start is compared: events reach the filter while the editor goes.
    if (event->type() == QEvent::Resize && watched == m_viewport)
        m_overlay->setGeometry(m_viewport->rect());
    return QObject::eventFilter(watched, event);
}

// Gathers the requests of one turn of the event loop into one pass. A wish for all tables is kept:
// a request for the changed ones, followed by one for all, gives a full pass, and so does the
// other order.
void MeetingMinutesTableViews::scheduleSync(bool allTables)
{
    m_syncAll = m_syncAll || allTables;
    if (m_syncScheduled)
        return;
    m_syncScheduled = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Lowered before the pass, so that a request made during it queues another one instead
            // of being lost.
            m_syncScheduled = false;
            syncNow();
        },
        Qt::QueuedConnection);
}

// The pass itself: looks, then glyph caching, then stored sizes, then the chrome, each measuring
// what the step before has laid out. The flag keeps a nested call from starting a second pass
// inside the first.
void MeetingMinutesTableViews::syncNow()
{
    if (m_syncing)
        return;
    m_syncing = true;
    // The marks are taken over at the start; what gets marked while the pass runs stays for the
    // next one.
    const bool all = std::exchange(m_syncAll, false);
    const QSet<QString> changed = std::exchange(m_changedTables, {});
    const QSet<QString> restyled = std::exchange(m_restyledTables, {});
    // Noted before the formats are set, since setting them can change the document's size, and
    // that must not look like a new viewport width.
    m_syncedWidth = m_editor->viewport()->width();
    const qreal available = m_syncedWidth - 2 * m_editor->document()->documentMargin();
    QList<RichTextDocument::TopLevelTable> tables = m_editor->state()->document().topLevelTables();
    if (!all)
        tables.removeIf(
            [&changed](const auto &entry) { return !changed.contains(RichTextDocument::tableId(entry.table)); });
    // Text typed into a table changes its heights, not its look. Every format
    // set lays its table out again: the looks are set in one edit, laid out once.
    QTextCursor looks(m_editor->document());
    looks.beginEditBlock();
    // A table whose text alone changed is in the list for its heights but is skipped here.
    for (const RichTextDocument::TopLevelTable &entry : tables) {
        if (all || restyled.contains(RichTextDocument::tableId(entry.table)))
            applyLook(entry.bands, MeetingMinutesTableWidths::of(available, entry.bands.columns(), gutterOf(m_editor)));
    }
    // Before the loop below: the layout that closing the edit brings would drop the glyphs again.
    looks.endEditBlock();
    for (const RichTextDocument::TopLevelTable &entry : std::as_const(tables))
        keepCellsShaped(entry.bands);
    if (all) {
        // A full pass measures all tables right away, so corrections still waiting are covered by
        // it.
        m_pendingCorrections.clear();
        m_correctionTimer->stop();
        correctLayout(tables);
    } else {
        for (const RichTextDocument::TopLevelTable &entry : std::as_const(tables))
            m_pendingCorrections.insert(RichTextDocument::tableId(entry.table));
        // Started again by each pass for typed text, which puts the correction off until a pause.
        m_correctionTimer->start(kCorrectionDelay);
    }
    m_syncing = false;
    updateChrome();
}

// Brings the formats of a table and its cells to the theme and the given width. It writes only
// what differs, so a second call with nothing changed sets no format.
void MeetingMinutesTableViews::applyLook(const RichTextTableBands &table, const MeetingMinutesTableWidths &widths)
{
    const NolkColors colors = nolkColors(m_editor);
    const qreal gutter = gutterOf(m_editor);
    for (QTextTable *band : table.bands) {
        QTextTableFormat format = band->format();
        // Without a usable target width the constraints the band already has are kept.
        QList<QTextLength> columns = format.columnWidthConstraints();
        if (std::isfinite(widths.target) && widths.target > 0) {
            // A column's width holds the grid line on its right.
            const QTextLength width(QTextLength::FixedLength,
                                    widths.columnWidth + MeetingMinutesTableStyle::borderWidth);
            // A column 100 wide with a grid line of 1 is given 101; tableLayout() takes the line
            // off again.
            columns = QList<QTextLength>(band->columns(), width);
        }
        // The bands stand edge to edge: the room above and below is the table's.
        const qreal top = band == table.bands.first() ? gutter + kGridOutside : 0;
        const qreal bottom = band == table.bands.last() ? kGridOutside : 0;
        // Compared field by field: the constraints' list compares unequal as a
        // format property, and every format set lays the table out again.
        const qreal padding = qtCellPaddingOf(m_editor);
        const bool same = format.border() == 0 && format.borderBrush() == QBrush(colors.borderDefault)
            && !format.borderCollapse() && format.cellSpacing() == 0 && format.cellPadding() == padding
            && format.leftMargin() == gutter + kGridOutside && format.rightMargin() == rightMarginOf(m_editor)
            && format.topMargin() == top && format.bottomMargin() == bottom
            && format.columnWidthConstraints() == columns;
        if (same)
            continue;
        // A border of 0 is also how paintGrids() knows that the band is its to draw.
        format.setBorder(0);
        // The grid's colour, read when it is drawn.
        format.setBorderBrush(colors.borderDefault);
        format.setBorderCollapse(false);
        format.setCellSpacing(0);
        format.setCellPadding(padding);
        format.setLeftMargin(gutter + kGridOutside);
        format.setRightMargin(rightMarginOf(m_editor));
        format.setTopMargin(top);
        format.setBottomMargin(bottom);
        format.setColumnWidthConstraints(columns);
        band->setFormat(format);
    }
    // Read from the first band, which holds the table's first row and so the cell at 0, 0.
    const auto [headerRow, headerColumn] = headerFlags(table.bands.first());
    for (int r = 0; r < table.rows(); ++r) {
        for (int c = 0; c < table.columns(); ++c) {
            QTextTableCell cell = table.cellAt(r, c);
            QTextTableCellFormat cellFormat = RichTextDocument::cellFormat(cell);
            // With both flags on, the corner cell is a header by either and is coloured once.
            const bool header = (headerRow && r == 0) || (headerColumn && c == 0);
            const QBrush wanted = header ? QBrush(colors.backgroundSubtle) : QBrush(Qt::NoBrush);
            if (cellFormat.background() == wanted)
                continue;
            // Clearing, rather than setting an empty brush, leaves no property behind, and the
            // comparison above then finds the cell unchanged on the next pass.
            if (header)
                cellFormat.setBackground(wanted);
            else
                cellFormat.clearBackground();
            cell.setFormat(cellFormat);
        }
    }
}

// Compares the sizes stored in the document with the laid-out ones and writes back those that are
// off. All tables share one transaction. It must come after the looks are applied, as it measures
// their layout.
void MeetingMinutesTableViews::correctLayout(const QList<RichTextDocument::TopLevelTable> &tables)
{
    RichTextEditorState &state = *m_editor->state();
    const qreal available = m_editor->viewport()->width() - 2 * m_editor->document()->documentMargin();
    const qreal padding = cellPaddingOf(m_editor);
    RichTextTransaction transaction;
    for (const RichTextDocument::TopLevelTable &entry : tables) {
        const RichTextTableBands &table = entry.bands;
        const int rows = table.rows();
        const int columns = table.columns();
        const QVariantMap attributes = RichTextDocument::tableLayout(entry.table);
        const MeetingMinutesTableWidths widths = MeetingMinutesTableWidths::of(available, columns, gutterOf(m_editor));
        // A table's cells are its direct children, row after row: with 3 columns, row 2, column 1
        // is child 7.
        const auto cellPath = [&](int r, int c) { return RichTextPath {entry.index, r * columns + c}; };
        if (std::isfinite(widths.target) && widths.target > 0 && columns > 0) {
            const qreal fallback
                = numberOr(attributes.value(u"colDefaultWidth"_s), MeetingMinutesTableStyle::defaultColumnWidth);
            bool off = false;
            // Only the first row is compared, up to the first width that is off. If there is one,
            // the loop below writes the width to the cells of all rows, so that they stay alike.
            for (int c = 0; c < columns && !off; ++c)
                off = meetingMinutesTableLayoutIsOff(
                    numberOr(RichTextDocument::cellLayout(table.cellAt(0, c)).value(u"width"_s), fallback),
                    widths.columnWidth);
            for (int r = 0; off && r < rows; ++r) {
                for (int c = 0; c < columns; ++c)
                    transaction.updateNode(cellPath(r, c), {{u"width"_s, widths.columnWidth}});
            }
        }
        const qreal defaultHeight
            = numberOr(attributes.value(u"rowDefaultHeight"_s), MeetingMinutesTableStyle::defaultRowHeight);
        // Starts with the lines between the rows: 3 rows have 2. With a line of 1 and rows of 40,
        // 40 and 60 the total comes to 142.
        qreal total = MeetingMinutesTableStyle::borderWidth * std::max(0, rows - 1);
        bool heightsChanged = false;
        for (int r = 0; r < rows; ++r) {
            QList<qreal> heights;
            for (int c = 0; c < columns; ++c)
                heights.append(laidOutHeight(firstBlockOf(table.cellAt(r, c))));
            const qreal wanted = meetingMinutesTableRowHeight(heights, padding);
            // The first cell speaks for its row, as a height is written to all cells of a row
            // together.
            const qreal stored
                = numberOr(RichTextDocument::cellLayout(table.cellAt(r, 0)).value(u"height"_s), defaultHeight);
            total += wanted;
            if (!meetingMinutesTableLayoutIsOff(stored, wanted))
                continue;
            heightsChanged = true;
            for (int c = 0; c < columns; ++c)
                transaction.updateNode(cellPath(r, c), {{u"height"_s, wanted}});
        }
        // The total counts rows that were right as well, but it is written only when a row's
        // height changed.
        if (heightsChanged)
            transaction.updateNode({entry.index}, {{u"colsHeight"_s, total}});
    }
    // When all stored sizes agree, nothing is applied, so a correction does not bring on the next
    // without end.
    if (transaction.isEmpty())
        return;
    // Like the import's hints: in neither history, and no edit.
    state.apply(transaction, {.recordUndo = false, .recordRedo = false}, false);
}

// Draws the lines of the bands that touch the dirty rectangle. Positions are read from Qt's layout
// in document coordinates and moved by the scroll bars' values into the viewport's, where the
// overlay paints.
void MeetingMinutesTableViews::paintGrids(QPainter &painter, const QRect &dirty) const
{
    QAbstractTextDocumentLayout *layout = m_editor->document()->documentLayout();
    const QPoint scroll(m_editor->horizontalScrollBar()->value(), m_editor->verticalScrollBar()->value());
    const int line = int(kGridWidth);
    QList<QTextTable *> bands;
    for (const RichTextDocument::TopLevelTable &entry : m_editor->state()->document().topLevelTables())
        bands.append(entry.bands.bands);
    // Each band draws its own grid; where bands meet, their lines fall on the same pixels.
    for (QTextTable *table : std::as_const(bands)) {
        const QTextTableFormat format = table->format();
        // A table Qt still draws itself (before its look is applied) keeps its own borders.
        if (format.border() != 0 || table->rows() < 1 || table->columns() < 1)
            continue;
        // Qt gives a table's frame the first cell's text origin; it draws the
        // table from the frame's top-left rounded to the pixel.
        const QRectF frame = layout->frameBoundingRect(table);
        const qreal padding = format.cellPadding();
        const QPointF topLeft = frame.topLeft() - QPointF(format.leftMargin() + padding, format.topMargin() + padding);
        const QPoint origin = topLeft.toPoint() - scroll;
        const QRect box(origin, frame.size().toSize());
        // Widened by one line on each side, because the outer lines lie just outside the box.
        if (!box.adjusted(-line, -line, line, line).intersects(dirty))
            continue;
        const auto cellText
            = [&](int r, int c) { return layout->blockBoundingRect(firstBlockOf(table->cellAt(r, c))); };
        // Left edges of the columns, taken from the first row's text less the padding, and the
        // right edge last: n columns give n + 1 lines. Text at 54 in a table at 20 with a padding
        // of 8 gives 26.
        QList<int> xs;
        for (int c = 0; c < table->columns(); ++c)
            xs.append(qRound(cellText(0, c).left() - topLeft.x() - padding));
        xs.append(qRound(frame.width() - format.rightMargin()));
        QList<int> ys;
        for (int r = 0; r < table->rows(); ++r)
            ys.append(qRound(cellText(r, 0).top() - topLeft.y() - padding));
        ys.append(qRound(frame.height() - format.bottomMargin()));
        // Each line on the last pixel before a cell, the outer ones around the table.
        const QColor color = format.borderBrush().color();
        // From the first line to the last, both included. With edges at 0 and 80 and a line of 1
        // the height is 81, from -1 to 79, so the corners close.
        const int height = ys.last() - ys.first() + line;
        const int width = xs.last() - xs.first() + line;
        for (int x : std::as_const(xs))
            painter.fillRect(QRect(origin.x() + x - line, origin.y() + ys.first() - line, line, height), color);
        for (int y : std::as_const(ys))
            painter.fillRect(QRect(origin.x() + xs.first() - line, origin.y() + y - line, width, line), color);
    }
}

// Measures a table for the chrome, in viewport coordinates: where its first cell starts, its row
// heights and its column width. A table without bands, rows or columns gives nothing. Column count
// and widths come from the first band, rows from all of them.
std::optional<MeetingMinutesTableViews::TableLayout>
MeetingMinutesTableViews::tableLayout(const RichTextTableBands &bands) const
{
    if (bands.bands.isEmpty() || bands.rows() < 1 || bands.columns() < 1)
        return std::nullopt;
    const QTextTable *table = bands.bands.first();
    QAbstractTextDocumentLayout *layout = m_editor->document()->documentLayout();
    // The cell's own padding, without the half grid line Qt adds to it.
    const qreal padding = table->format().cellPadding() - kGridWidth / 2;
    const qreal border = MeetingMinutesTableStyle::borderWidth;
    const QPointF scroll(m_editor->horizontalScrollBar()->value(), m_editor->verticalScrollBar()->value());
    TableLayout out;
    out.columns = table->columns();
    const QRectF first = layout->blockBoundingRect(firstBlockOf(table->cellAt(0, 0)));
    // The text's corner less the padding is the corner of the cell.
    out.origin = QPointF(first.left() - padding, first.top() - padding) - scroll;
    // A row is as tall as its tallest cell and the padding around it.
    for (int r = 0; r < bands.rows(); ++r) {
        qreal tallest = 0;
        for (int c = 0; c < table->columns(); ++c)
            tallest = std::max(tallest, cellContentHeight(bands.cellAt(r, c), m_editor->document()));
        // A tallest cell of 24 with a padding of 8 makes a row of 40.
        out.rowHeights.append(tallest + 2 * padding);
    }
    const QList<QTextLength> widths = table->format().columnWidthConstraints();
    if (!widths.isEmpty()) {
        out.columnWidth = widths.first().rawValue() - border;
    } else {
        const QRectF last = layout->blockBoundingRect(firstBlockOf(table->cellAt(0, out.columns - 1)));
        // Without constraints the width comes from the distance between the first and last
        // columns' text: at 10 and 212 in 3 columns that is 202 / 2, less a line of 1, so 100. A
        // single column has no distance and takes its text width with the padding.
        out.columnWidth
            = out.columns > 1 ? (last.left() - first.left()) / (out.columns - 1) - border : first.width() + 2 * padding;
    }
    out.tableWidth = out.columnWidth * out.columns + border * (out.columns - 1);
    return out;
}

// Places outlines, handles and menu from the current selection and controller state. It can be
// called at any time and works everything out anew; if nothing moved, it ends without a repaint.
// The metrics decide: with them the handles are placed, without them handles and menu go.
void MeetingMinutesTableViews::updateChrome()
{
    const QRectF oldSelection = m_selectionOutline;
    const QRectF oldWhole = m_wholeTableOutline;
    m_selectionOutline = {};
    m_wholeTableOutline = {};
    RichTextEditorState &state = *m_editor->state();
    const bool focused = m_controller && m_controller->editorHasFocus() && !m_editor->isReadOnly();
    std::optional<TableLayout> layout;
    std::optional<MeetingMinutesTableLayoutMetrics> metrics;
    RichTextTableBands active;
    const std::optional<RichTextSelection> selection = state.selection();
    // A block selection on the table node itself, as opposed to a caret or a selected line inside
    // it.
    const bool wholeTable = selection && selection->type == RichTextSelectionType::block
        && state.document().nodeTypeAt(selection->start.path) == RichTextNodeType::table;
    if (focused && wholeTable) {
        for (const auto &entry : state.document().topLevelTables()) {
            if (RichTextPath {entry.index} != selection->start.path)
                continue;
            if (const auto whole = tableLayout(entry.bands)) {
                // A line above the first row and one below each: two rows of 40 with lines of 1
                // give 83. The metrics stay empty on this path, so the handles and the menu are
                // put away below.
                qreal height = MeetingMinutesTableStyle::borderWidth;
                for (qreal h : whole->rowHeights)
                    height += h + MeetingMinutesTableStyle::borderWidth;
                m_wholeTableOutline = QRectF(whole->origin, QSizeF(whole->tableWidth, height));
            }
        }
    } else if (focused && !m_controller->activeTableId().isEmpty()) {
        const QString id = m_controller->activeTableId();
        for (const auto &entry : state.document().topLevelTables()) {
            if (RichTextDocument::tableId(entry.table) == id)
                active = entry.bands;
        }
        const bool shows = m_controller->rowIndex() && m_controller->columnIndex();
        // An open menu keeps the chrome in place even when the controller has no row and column.
        if (!active.bands.isEmpty() && (shows || m_controller->menuOpen())) {
            layout = tableLayout(active);
            if (layout)
                metrics = MeetingMinutesTableLayoutMetrics::compute(layout->rowHeights, layout->columns, *m_controller,
                                                                    MeetingMinutesTableStyle::borderWidth,
                                                                    layout->columnWidth, layout->tableWidth);
            if (!metrics)
                MeetingMinutesEditorTableLog::tableInteraction(
                    u"chrome metrics null table="_s + id + u" inside="_s + (shows ? u"true"_s : u"false"_s)
                    + u" mode="_s + QString::number(int(m_controller->selectionMode())) + u" menu="_s
                    + (m_controller->menuOpen() ? u"true"_s : u"false"_s));
        }
    }
    const qreal gutter = gutterOf(m_editor);
    const qreal t = inlineTightOf(m_editor);
    if (metrics) {
        const QString id = m_controller->activeTableId();
        m_selectionOutline = metrics->selectionRect.translated(layout->origin);
        // The chrome's own origin lies one gutter to the left of and above the table, and the
        // handle positions are counted from there.
        const QPointF chrome = layout->origin - QPointF(gutter, gutter);
        m_columnHandle->move((chrome + meetingMinutesColumnHandleOrigin(t, *metrics, gutter)).toPoint());
        m_rowHandle->move((chrome + meetingMinutesRowHandleOrigin(t, *metrics, gutter)).toPoint());
        m_columnHandle->setActive(m_controller->isColumnHandleActive(id));
        m_rowHandle->setActive(m_controller->isRowHandleActive(id));
        m_columnHandle->setVisible(m_controller->shouldShowColumnHandle(id));
        m_rowHandle->setVisible(m_controller->shouldShowRowHandle(id));
        // The menu belongs to a whole row or column, so a cell selection closes it.
        const bool menu
            = m_controller->menuOpen() && m_controller->selectionMode() != MeetingMinutesTableSelectionMode::cell;
        if (menu)
            openMenu(active.bands.first(), *layout, *metrics);
        else
            closeMenuView();
    } else {
        m_rowHandle->hide();
        m_columnHandle->hide();
        closeMenuView();
    }
    m_overlay->setGeometry(m_editor->viewport()->rect());
    // Raising the overlay, like repainting it, repaints all of the editor
    // that shows under it: at every caret move or keystroke that would be
    // the whole visible section. It is raised only when something came on
    // top, and repainted only where an outline went or came: the grid under
    // text that moved is repainted with the editor's own update there.
    const QObjectList &stack = m_viewport->children();
    // The size is tested first, so that the positions counted from the end exist.
    const bool onTop = stack.size() >= 3 && stack.at(stack.size() - 3) == m_overlay
        && stack.at(stack.size() - 2) == m_rowHandle && stack.last() == m_columnHandle;
    if (!onTop) {
        // Raised one after another in the order tested above, which leaves the handles over the
        // overlay.
        m_overlay->raise();
        m_rowHandle->raise();
        m_columnHandle->raise();
    }
    if (!onTop) {
        m_overlay->update();
        return;
    }
    if (oldSelection == m_selectionOutline && oldWhole == m_wholeTableOutline)
        return;
    // Both the old and the new places, so that an outline that moved is also wiped where it was.
    // The 2 pixels around them take in the soft edges of the antialiased strokes.
    QRegion dirty;
    for (const QRectF &outline : {oldSelection, oldWhole, m_selectionOutline, m_wholeTableOutline}) {
        if (!outline.isEmpty())
            dirty += outline.toAlignedRect().adjusted(-2, -2, 2, 2);
    }
    m_overlay->update(dirty);
}

// Shows the menu for the selected line. updateChrome() calls it each time the menu should be open,
// so an open menu for the same line is left alone; for another line the old one is discarded
// first.
void MeetingMinutesTableViews::openMenu(QTextTable *table, const TableLayout &layout,
                                        const MeetingMinutesTableLayoutMetrics &metrics)
{
    const MeetingMinutesTableSelectionMode mode = m_controller->selectionMode();
    // Cell mode does not get here, so what is not a row is a column.
    const RichTextTableAxis axis
        = mode == MeetingMinutesTableSelectionMode::row ? RichTextTableAxis::row : RichTextTableAxis::column;
    const int index
        = (axis == RichTextTableAxis::row ? m_controller->rowIndex() : m_controller->columnIndex()).value_or(0);
    const QString id = RichTextDocument::tableId(table);
    const QString key = u"nolk-table-menu-"_s + id + u'-' + axisName(axis) + u'-' + QString::number(index);
    if (m_menu && m_menu->objectName() == key)
        return;
    closeMenuView();
    // The callbacks sit in the menu and may be called when the controller or the state is gone,
    // hence the guarded pointers.
    QPointer<MeetingMinutesTableInteractionController> controller = m_controller;
    QPointer<RichTextEditorState> state = m_editor->state();
    MeetingMinutesTableActionMenu::Actions actions;
    actions.onInteractionStart = [controller] {
        if (controller)
            controller->beginHandleInteraction();
    };
    actions.onAfterDelete = [controller, state, id] {
        if (controller && state)
            controller->reconcileWithTable(*state, id);
    };
    // Only the controller is told. The view itself goes when updateChrome() next finds menuOpen()
    // false.
    actions.onDismiss = [controller] {
        if (controller)
            controller->closeMenu();
    };
    // Stored before openAt(), which moves the focus: a chrome update set off by that finds this
    // menu under its name and does not build a second one.
    m_menu = new MeetingMinutesTableActionMenu(m_editor->state(), id, axis, index, std::move(actions), m_editor);
    const qreal gap = inlineTightOf(m_editor);
    QWidget *viewport = m_editor->viewport();
    const QPointF offset = meetingMinutesTableMenuOffset(metrics, mode, gap);
    const QPointF global = viewport->mapToGlobal(layout.origin + offset);
    const QRectF anchorLocal = metrics.selectionRect.translated(layout.origin);
    // Both corners are mapped, as openAt() wants global coordinates while the metrics count from
    // the table's origin.
    const QRectF anchor(viewport->mapToGlobal(anchorLocal.topLeft()), viewport->mapToGlobal(anchorLocal.bottomRight()));
    QWidget *window = m_editor->window();
    // The window's rectangle, not the monitor's: the menu lives in the window's overlay layer and
    // cannot reach beyond it.
    const QRectF screen(window->mapToGlobal(QPointF(0, 0)), QSizeF(window->size()));
    m_menu->openAt(global, anchor, meetingMinutesTableMenuViewport(screen), gap);
}

void MeetingMinutesTableViews::closeMenuView()
{
    if (!m_menu)
        return;
    MeetingMinutesTableActionMenu *menu = m_menu;
    // Cleared before the discard, which gives the focus back and can so lead to another chrome
    // update; that one then finds no menu to close.
    m_menu = nullptr;
    MeetingMinutesEditorTableLog::tableAction(u"menu overlay remove"_s);
    menu->discard();
}

} // namespace nolk
