/*
 * Presents the painted transcript rows to assistive technology as a list whose items carry text, a
 * selection and a caret. The list object creates a row object when its index is first asked for,
 * registers it with QAccessible and keeps its id. A row object holds just the column and an index,
 * and reads the model, the row offsets and the live selection anew on each call. Selections and
 * scrolls asked of a row go back through the column's own methods, so they take the same path as
 * the keyboard. The free functions at the end send change events and return at once while no
 * assistive client is active.
 */
#include "app/pages/meeting/record/transcript/meeting_desktop_transcript_accessible.h"

#include "app/generated/l10n/l10n.h"
#include "app/pages/meeting/record/transcript/meeting_desktop_selection_toolbar.h"
#include "app/pages/meeting/record/transcript/meeting_desktop_transcript_column.h"
#include "app/pages/meeting/record/transcript/meeting_desktop_transcript_line.h"
#include "app/services/meeting/recording/meeting_transcript_model.h"

#include <QtCore/QHash>
#include <QtCore/QPointer>
#include <QtGui/QAccessible>
#include <QtGui/QTextLayout>
#include <QtWidgets/QAccessibleWidget>
#include <QtWidgets/QScrollBar>

namespace nolk {

// One painted row as an item of the column's list, with its words as text
// whose selection is the column's (completed segments only can select).
class MeetingDesktopTranscriptRowAccessible final : public QAccessibleInterface, public QAccessibleTextInterface {
public:
    MeetingDesktopTranscriptRowAccessible(MeetingDesktopTranscriptColumn *column, int row)
        : m_column(column)
        , m_row(row)
    {
    }

    // The column is held by a QPointer, so a row object that outlives it turns invalid instead of
    // dangling. An index past the end, after rows were removed, is invalid as well.
    bool isValid() const override { return m_column && m_row >= 0 && m_row < m_column->m_model->rowCount(); }
    // A painted row has no QObject. The column's indexOfChild relies on this null to tell rows
    // from widgets.
    QObject *object() const override { return nullptr; }
    QWindow *window() const override { return m_column ? m_column->window()->windowHandle() : nullptr; }
    QAccessibleInterface *parent() const override { return QAccessible::queryAccessibleInterface(m_column.data()); }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }
    QAccessibleInterface *focusChild() const override { return nullptr; }
    QString text(QAccessible::Text t) const override
    {
        // Name and Value give the same line with speaker, start time and words, while the text
        // interface offers the words alone, so its offsets do not count the speaker or time.
        if (!isValid() || (t != QAccessible::Name && t != QAccessible::Value))
            return {};
        return m_column->accessibleRowText(m_row);
    }
    void setText(QAccessible::Text, const QString &) override { }
    QRect rect() const override
    {
        if (!isValid())
            return {};
        // The row's place without laying it out: a reader only asks where it is.
        const int top = m_column->rowTop(m_row) - m_column->scrollOffset();
        // This is an estimate until the row has been laid out, so the rectangle of a far row may
        // change later.
        const int height = m_column->rowHeight(m_row);
        const QPoint origin = m_column->viewport()->mapToGlobal(QPoint(0, top));
        return QRect(origin, QSize(m_column->viewport()->width(), height));
    }
    QAccessible::Role role() const override { return QAccessible::ListItem; }
    void *interface_cast(QAccessible::InterfaceType type) override
    {
        // Clients reach the selection and caret functions through this cast; other interface types
        // are answered with null.
        return type == QAccessible::TextInterface ? static_cast<QAccessibleTextInterface *>(this) : nullptr;
    }

    // QAccessibleTextInterface
    void selection(int selectionIndex, int *startOffset, int *endOffset) const override
    {
        // A row has at most one selection, so index 0 is the one that can exist. Another index, or
        // a row that does not hold the column's selection, yields 0 and 0.
        const std::optional<MeetingTranscriptTextSelection> range = selectionIndex == 0 ? liveRange() : std::nullopt;
        *startOffset = range && range->isValid() ? range->start : 0;
        *endOffset = range && range->isValid() ? range->end : 0;
    }
    int selectionCount() const override
    {
        const std::optional<MeetingTranscriptTextSelection> range = liveRange();
        return range && range->isValid() ? 1 : 0;
    }
    // There is room for a single selection, so adding one replaces what was there.
    void addSelection(int startOffset, int endOffset) override { setSelection(0, startOffset, endOffset); }
    void removeSelection(int selectionIndex) override
    {
        // Collapses the selection at its caret and so keeps the caret's place: 4 to 9 with the
        // caret at 9 becomes 9 to 9.
        if (selectionIndex == 0 && selectionCount() == 1)
            select(cursorPosition(), cursorPosition());
    }
    void setSelection(int selectionIndex, int startOffset, int endOffset) override
    {
        if (selectionIndex == 0)
            select(startOffset, endOffset);
    }
    // The caret is the extent, the end that moves, so a selection dragged back from 9 to 4 reports
    // 4. The liveRange check comes first because m_live may be unset or belong to another row.
    int cursorPosition() const override { return liveRange() ? m_column->m_live->extent : 0; }
    void setCursorPosition(int position) override { select(position, position); }
    QString text(int startOffset, int endOffset) const override
    {
        const QString all = rowText();
        // Both offsets are clamped and the end cannot fall before the start: with 10 characters, 8
        // to 20 gives the last two, and 6 to 3 gives an empty string.
        const int start = std::clamp(startOffset, 0, int(all.size()));
        return all.mid(start, std::clamp(endOffset, start, int(all.size())) - start);
    }
    int characterCount() const override { return int(rowText().size()); }
    QRect characterRect(int offset) const override
    {
        // Only rows near the viewport have a layout; the others are not worth laying out for this.
        const MeetingDesktopTranscriptRowLayout *layout = cheapLayout();
        // The offset just past the last character is a caret place without a character, so it has
        // no box.
        if (!layout || !layout->body || offset < 0 || offset >= characterCount())
            return {};
        const QTextLine line = layout->body->lineForTextPosition(offset);
        if (!line.isValid())
            return {};
        // In right-to-left text the next cursor place lies to the left, hence the minimum and the
        // absolute width below: 40 and 32 give a box at 32 that is 8 wide.
        const qreal x1 = line.cursorToX(offset);
        const qreal x2 = line.cursorToX(offset + 1);
        const QRectF box(layout->bodyOrigin.x() + std::min(x1, x2),
                         layout->bodyOrigin.y() + line.lineNumber() * layout->lineHeight, std::abs(x2 - x1),
                         layout->lineHeight);
        const int top = m_column->rowTop(m_row) - m_column->scrollOffset();
        return box.translated(0, top).toAlignedRect().translated(m_column->viewport()->mapToGlobal(QPoint(0, 0)));
    }
    int offsetAtPoint(const QPoint &point) const override
    {
        const MeetingDesktopTranscriptRowLayout *layout = cheapLayout();
        if (!layout || !layout->body)
            return -1;
        // The reverse of characterRect: from the screen to the viewport, then to the row by taking
        // off the row's place on screen.
        const QPointF local = m_column->viewport()->mapFromGlobal(QPointF(point))
            - QPointF(0, m_column->rowTop(m_row) - m_column->scrollOffset());
        if (!layout->bodyRect().contains(local))
            return -1;
        return layout->positionAt(local);
    }
    void scrollToSubstring(int, int) override
    {
        // The offsets are not used; the row as a whole is brought into view.
        if (isValid())
            m_column->ensureRowVisible(m_row);
    }
    QString attributes(int, int *startOffset, int *endOffset) const override
    {
        *startOffset = 0;
        *endOffset = characterCount();
        return {};
    }
    QAccessible::State state() const override
    {
        QAccessible::State s;
        if (!isValid())
            return s;
        s.focusable = true;
        s.selectable = true;
        // Focused needs the column's own keyboard focus as well, while selected follows the focus
        // row alone and so remains when focus moves to the toolbar.
        s.focused = m_column->hasFocus() && m_column->m_focusRow == m_row;
        s.selected = m_column->m_focusRow == m_row;
        const QRect box = rect();
        const QRect view(m_column->viewport()->mapToGlobal(QPoint(0, 0)), m_column->viewport()->size());
        s.offscreen = !box.intersects(view);
        s.invisible = !m_column->isVisible();
        s.readOnly = true;
        // The same rule as in select(), which ignores requests for a row that is not selectable.
        s.selectableText = m_column->isSelectableRow(m_row);
        return s;
    }
    int row() const { return m_row; }

private:
    MeetingSegmentPtr segment() const
    {
        // Null stands for a stale index as well as for a notice row, so callers need one check for
        // both.
        if (!isValid())
            return nullptr;
        const MeetingTranscriptListItem item = m_column->m_model->itemAt(m_row);
        const MeetingSegmentPtr *found = std::get_if<MeetingSegmentPtr>(&item);
        return found ? *found : nullptr;
    }
    QString rowText() const
    {
        if (!isValid())
            return {};
        const MeetingTranscriptListItem item = m_column->m_model->itemAt(m_row);
        // The text offsets count in this string. It has to stay the displayText that the column
        // copies from and clamps its selection to.
        if (const MeetingSegmentPtr *found = std::get_if<MeetingSegmentPtr>(&item))
            return (*found)->displayText();
        return std::get<TranscriptFooterNotice>(item).text;
    }
    // The column's selection when it lies in this row.
    std::optional<MeetingTranscriptTextSelection> liveRange() const
    {
        const MeetingSegmentPtr s = segment();
        return s && m_column->m_live && m_column->m_live->segmentId == s->segmentId
            ? m_column->liveSelectionFor(s->segmentId)
            : std::nullopt;
    }
    void select(int start, int end)
    {
        const MeetingSegmentPtr s = segment();
        if (!s || !m_column->isSelectableRow(m_row))
            return;
        const int length = int(s->displayText().size());
        // The focus row moves first, so that later caret keys carry on in the row the reader
        // selected in.
        m_column->setFocusRow(m_row);
        m_column->setLiveSelection(
            MeetingDesktopTranscriptColumn::LiveSelection {s->segmentId,
                                                           m_column->m_selection->clearCounter(s->segmentId),
                                                           std::clamp(start, 0, length), std::clamp(end, 0, length)},
            MeetingTranscriptSelectionCause::keyboard);
    }
    const MeetingDesktopTranscriptRowLayout *cheapLayout() const
    {
        const MeetingSegmentPtr s = segment();
        if (!s)
            return nullptr;
        // Looks a layout up and does not build one, since building would also change row heights
        // during a mere query. The pointer is good until the column drops that layout.
        const auto found = m_column->m_layouts.find(s->segmentId);
        return found == m_column->m_layouts.end() ? nullptr : found->second.get();
    }

    QPointer<MeetingDesktopTranscriptColumn> m_column;
    // An index, not a segment id: it names another row once rows are inserted, removed or moved
    // above it.
    int m_row;
};

// The list itself. Its children are the rows, then the toolbar and the scroll bar while these are
// visible: with 5 rows and both shown they are children 5 and 6, and with the toolbar hidden the
// scroll bar becomes 5.
class MeetingDesktopTranscriptColumnAccessible final : public QAccessibleWidget {
public:
    explicit MeetingDesktopTranscriptColumnAccessible(MeetingDesktopTranscriptColumn *column)
        : QAccessibleWidget(column, QAccessible::List)
    {
    }
    // Row interfaces have no QObject whose end would remove them from QAccessible, so they are
    // deleted here.
    ~MeetingDesktopTranscriptColumnAccessible() override { dropRows(); }

    MeetingDesktopTranscriptColumn *column() const { return static_cast<MeetingDesktopTranscriptColumn *>(widget()); }

    int childCount() const override
    {
        // The painted rows, then the toolbar and the scroll bar when shown.
        return column()->m_model->rowCount() + int(extraChildren().size());
    }
    QAccessibleInterface *child(int index) const override
    {
        const int rows = column()->m_model->rowCount();
        if (index < 0)
            return nullptr;
        if (index >= rows) {
            const QList<QWidget *> extras = extraChildren();
            return index - rows < extras.size() ? QAccessible::queryAccessibleInterface(extras.at(index - rows))
                                                : nullptr;
        }
        // A known index is answered with the interface made earlier, so repeated queries meet the
        // same object.
        if (const auto found = m_rows.constFind(index); found != m_rows.cend())
            return QAccessible::accessibleInterface(*found);
        auto *row = new MeetingDesktopTranscriptRowAccessible(column(), index);
        // Registering hands the row object to QAccessible, which frees it when dropRows deletes
        // its id.
        m_rows.insert(index, QAccessible::registerAccessibleInterface(row));
        return row;
    }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        if (!child)
            return -1;
        // Being a list item without an object marks a painted row, which is what makes the cast
        // below right.
        if (child->role() == QAccessible::ListItem && !child->object())
            return static_cast<const MeetingDesktopTranscriptRowAccessible *>(child)->row();
        const int extra = int(extraChildren().indexOf(qobject_cast<QWidget *>(child->object())));
        return extra < 0 ? -1 : column()->m_model->rowCount() + extra;
    }
    QAccessibleInterface *childAt(int x, int y) const override
    {
        MeetingDesktopTranscriptColumn *c = column();
        // The toolbar and the scroll bar lie over the rows, so they are tested before them.
        for (QWidget *extra : extraChildren())
            if (QRect(extra->mapToGlobal(QPoint(0, 0)), extra->size()).contains(x, y))
                return QAccessible::queryAccessibleInterface(extra);
        const QPoint local = c->viewport()->mapFromGlobal(QPoint(x, y));
        if (!c->viewport()->rect().contains(local) || c->m_model->rowCount() == 0)
            return nullptr;
        return child(c->rowAtContentY(c->scrollOffset() + local.y()));
    }
    QAccessibleInterface *focusChild() const override
    {
        MeetingDesktopTranscriptColumn *c = column();
        // The toolbar is a real widget with focus of its own; the focus row counts while the
        // column itself has the focus.
        if (c->m_toolbar->hasFocus())
            return QAccessible::queryAccessibleInterface(c->m_toolbar);
        return c->hasFocus() && c->m_focusRow >= 0 ? child(c->m_focusRow) : nullptr;
    }
    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name)
            return S::of(column()).meetingTabTranscript();
        return QAccessibleWidget::text(t);
    }

    void dropRows()
    {
        // The ids go from m_rows together with the objects, or child() would look up interfaces
        // that no longer exist.
        for (const QAccessible::Id id : std::as_const(m_rows))
            QAccessible::deleteAccessibleInterface(id);
        m_rows.clear();
    }

private:
    QList<QWidget *> extraChildren() const
    {
        QList<QWidget *> extras;
        MeetingDesktopTranscriptColumn *c = column();
        if (c->m_toolbar->isVisible())
            extras.append(c->m_toolbar);
        if (c->m_bar->isVisible())
            extras.append(c->m_bar);
        return extras;
    }

    // Mutable because child() is const and fills it on demand.
    mutable QHash<int, QAccessible::Id> m_rows;
};

namespace {
QAccessibleInterface *meetingTranscriptAccessibleFactory(const QString &, QObject *object)
{
    if (auto *column = qobject_cast<MeetingDesktopTranscriptColumn *>(object))
        return new MeetingDesktopTranscriptColumnAccessible(column);
    // Null lets QAccessible go on to its other factories.
    return nullptr;
}
} // namespace

void meetingInstallTranscriptAccessibility()
{
    // The static initializer runs once in the process, however many columns are built.
    static const bool installed = [] {
        QAccessible::installFactory(&meetingTranscriptAccessibleFactory);
        return true;
    }();
    (void)installed;
}

void meetingTranscriptAccessibleRowsChanged(MeetingDesktopTranscriptColumn *column)
{
    if (!QAccessible::isActive())
        return;
    // The old row objects go before the event, so a client that reacts to the reorder is given new
    // ones.
    if (auto *iface
        = dynamic_cast<MeetingDesktopTranscriptColumnAccessible *>(QAccessible::queryAccessibleInterface(column)))
        iface->dropRows();
    QAccessibleEvent event(column, QAccessible::ObjectReorder);
    QAccessible::updateAccessibility(&event);
}

void meetingTranscriptAccessibleSelectionChanged(MeetingDesktopTranscriptColumn *column, int row, int start, int end,
                                                 int cursor)
{
    if (!QAccessible::isActive())
        return;
    QAccessibleTextSelectionEvent selection(column, start, end);
    // The event is raised on the column and names the row by child index, as the row has no
    // QObject to raise it on.
    selection.setChild(row);
    QAccessible::updateAccessibility(&selection);
    // A range does not tell which end holds the caret: 4 to 9 selected backwards has it at 4. So
    // the caret gets an event of its own.
    QAccessibleTextCursorEvent caret(column, cursor);
    caret.setChild(row);
    QAccessible::updateAccessibility(&caret);
}

void meetingTranscriptAccessibleFocusRow(MeetingDesktopTranscriptColumn *column, int row)
{
    if (!QAccessible::isActive())
        return;
    QAccessibleEvent event(column, QAccessible::Focus);
    event.setChild(row);
    QAccessible::updateAccessibility(&event);
}

} // namespace nolk
