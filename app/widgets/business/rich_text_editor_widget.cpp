/*
 * Puts Qt's text editor over the state's document and turns key presses, input method commits,
 * pastes and menu actions into calls on the state or on RichTextCommands, so Qt itself does not
 * edit the text. Those commands are given the state and not the Qt cursor, so cursor and state
 * selection are mirrored in both directions, with m_syncing stopping the echo. Before an
 * insertion, fillGapAtCursor sees to it that the caret stands where the state has a position.
 * Events that change no text, such as caret movement, go on to QTextEdit.
 */
#include "app/widgets/business/rich_text_editor_widget.h"

#include "app/models/rich_text_commands.h"
#include "app/models/rich_text_editor_state.h"

#include <QtCore/QMimeData>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtGui/QInputMethodEvent>
#include <QtGui/QKeyEvent>
#include <QtGui/QTextBlock>
#include <QtGui/QTextDocument>
#include <QtWidgets/QMenu>

using namespace Qt::StringLiterals;

namespace nolk {

RichTextEditorWidget::RichTextEditorWidget(RichTextEditorState *state, QWidget *parent)
    : QTextEdit(parent)
    , m_state(state)
{
    // The document stays the state's, since QTextEdit does not take it over. Slots and event
    // handlers use m_state unchecked, so the state has to outlive this widget.
    setDocument(m_state->document().textDocument());
    // The flag belongs to the document, so it has to be set after setDocument; set before, it
    // would land on the default document being replaced.
    setUndoRedoEnabled(false);
    // A drop would move text behind the transactions' back.
    setAcceptDrops(false);
    setAcceptRichText(false);
    connect(this, &QTextEdit::cursorPositionChanged, this, &RichTextEditorWidget::syncStateFromCursor);
    connect(this, &QTextEdit::selectionChanged, this, &RichTextEditorWidget::syncStateFromCursor);
    connect(m_state, &RichTextEditorState::selectionChanged, this, &RichTextEditorWidget::syncCursorFromState);
    // The signals report later changes only, so the selection the state already holds is fetched
    // once here.
    syncCursorFromState();
}

RichTextEditorWidget::~RichTextEditorWidget() = default;

void RichTextEditorWidget::syncStateFromCursor()
{
    // setSelection and setTextCursor can each signal the other direction. The flag, shared by both
    // slots, makes the nested call return at once instead of looping.
    if (m_syncing)
        return;
    const QTextCursor cursor = textCursor();
    // The anchor becomes the start and the caret the end, unsorted, so a backward selection keeps
    // its direction: anchor 9 and caret 4 give a start at 9 and an end at 4.
    const auto anchor = m_state->document().positionAt(cursor.anchor());
    const auto position = m_state->document().positionAt(cursor.position());
    // A cursor end without a state position leaves the state's last selection as it was; a
    // half-mapped range is not stored.
    if (!anchor || !position)
        return;
    m_syncing = true;
    m_state->setSelection(RichTextSelection {*anchor, *position}, RichTextSelectionReason::uiEvent);
    m_syncing = false;
}

void RichTextEditorWidget::syncCursorFromState()
{
    if (m_syncing)
        return;
    const std::optional<RichTextSelection> selection = m_state->selection();
    if (!selection)
        return;
    const int anchor = m_state->document().documentPosition(selection->start);
    const int position = m_state->document().documentPosition(selection->end);
    // A negative result means that the end has no place in the document, and then the Qt cursor
    // stays where it is.
    if (anchor < 0 || position < 0)
        return;
    m_syncing = true;
    QTextCursor cursor(document());
    // The first call collapses the cursor onto the anchor, the second drags the caret away from
    // it, which restores the direction too.
    cursor.setPosition(anchor);
    cursor.setPosition(position, QTextCursor::KeepAnchor);
    setTextCursor(cursor);
    m_syncing = false;
}

// Returns true if the key was an edit and has been handled here. The tests run from top to bottom
// and the first match wins, so their order matters.
bool RichTextEditorWidget::editKey(QKeyEvent *event)
{
    using C = QKeySequence;
    if (event->matches(C::Undo)) {
        m_state->undo();
        return true;
    }
    if (event->matches(C::Redo)) {
        m_state->redo();
        return true;
    }
    if (event->matches(C::Paste)) {
        paste(QGuiApplication::clipboard()->text());
        return true;
    }
    if (event->matches(C::Cut)) {
        // Copying comes first, because the deletion would leave nothing selected to copy.
        copy();
        RichTextCommands::deleteSelectedText(*m_state);
        return true;
    }
    // Has to precede the next test: Shift+Return also reports Key_Return, and would otherwise
    // start a new paragraph instead of a soft break.
    if (event->matches(C::InsertLineSeparator)) {
        RichTextCommands::insertSoftBreak(*m_state);
        return true;
    }
    if (event->matches(C::InsertParagraphSeparator) || event->key() == Qt::Key_Return
        || event->key() == Qt::Key_Enter) {
        RichTextCommands::insertNewline(*m_state);
        return true;
    }
    if (event->key() == Qt::Key_Backspace) {
        RichTextCommands::deleteBackward(*m_state);
        return true;
    }
    if (event->matches(C::Delete)) {
        RichTextCommands::deleteForward(*m_state);
        return true;
    }
    if (event->matches(C::DeleteStartOfWord) || event->matches(C::DeleteEndOfWord) || event->matches(C::DeleteEndOfLine)
        || event->matches(C::DeleteCompleteLine)) {
        // The word or line is selected the way Qt moves, then deleted as one step.
        QTextCursor cursor = textCursor();
        if (!cursor.hasSelection()) {
            const auto move = event->matches(C::DeleteStartOfWord) ? QTextCursor::PreviousWord
                : event->matches(C::DeleteEndOfWord)               ? QTextCursor::NextWord
                : event->matches(C::DeleteEndOfLine)               ? QTextCursor::EndOfBlock
                                                                   : QTextCursor::StartOfBlock;
            // For a complete line the anchor is first put at the block's end and the caret then
            // goes back to its start, so the selection spans the block's text but not the break
            // after it.
            if (event->matches(C::DeleteCompleteLine))
                cursor.movePosition(QTextCursor::EndOfBlock);
            cursor.movePosition(move, QTextCursor::KeepAnchor);
            // Setting the cursor fires the cursor signals, which pass the new range to the state
            // before the deletion below reads it.
            setTextCursor(cursor);
        }
        RichTextCommands::deleteSelectedText(*m_state);
        return true;
    }
    const QString text = event->text();
    const bool command = event->modifiers() & (Qt::ControlModifier | Qt::MetaModifier);
    // Control characters are not printable, so Escape falls through to Qt; Tab is one as well and
    // has to be let in by name. Ctrl and Meta combinations do not count as typing.
    if (!command && !text.isEmpty() && (text.at(0).isPrint() || text == u"\t")) {
        RichTextCommands::insertText(*m_state, text);
        return true;
    }
    return false;
}

void RichTextEditorWidget::keyPressEvent(QKeyEvent *event)
{
    const QKeySequence pressed(event->keyCombination());
    for (const RichTextCommandShortcut &shortcut : std::as_const(m_shortcuts)) {
        // A shortcut whose run returns false has declined, so the search goes on and the key can
        // still reach the built-in edits below.
        if (shortcut.keys.contains(pressed) && shortcut.run(*m_state)) {
            event->accept();
            return;
        }
    }
    // Has to come before editKey, which inserts at the state's selection. Arrow keys carry no
    // text, so merely moving the caret fills nothing.
    if (!event->text().isEmpty() || event->matches(QKeySequence::Paste))
        fillGapAtCursor();
    if (editKey(event)) {
        event->accept();
        // QTextEdit's own key handling, which would scroll to the caret, is skipped for these
        // keys.
        ensureCursorVisible();
        return;
    }
    // What is left moves the caret or the selection, or copies.
    QTextEdit::keyPressEvent(event);
}

// A gap is a document position the state has no position for. With the caret there,
// syncStateFromCursor keeps the older selection, and text would go in at that place instead of at
// the caret.
void RichTextEditorWidget::fillGapAtCursor()
{
    if (!m_state->document().positionAt(textCursor().position()))
        RichTextCommands::fillGapAt(*m_state, textCursor().position());
}

void RichTextEditorWidget::inputMethodEvent(QInputMethodEvent *event)
{
    if (!event->commitString().isEmpty() || !event->preeditString().isEmpty())
        fillGapAtCursor();
    const bool commits = !event->commitString().isEmpty() || event->replacementLength() > 0;
    const bool composes = !event->preeditString().isEmpty();
    // A selection is replaced as soon as composing starts, not only on commit, so the composition
    // is drawn where its text will go.
    if ((commits || composes) && textCursor().hasSelection())
        RichTextCommands::deleteSelectedText(*m_state);
    if (commits) {
        if (event->replacementLength() > 0) {
            QTextCursor cursor = textCursor();
            // The start is relative to the caret: with the caret at 10, a start of -2 and a length
            // of 2 select 8 to 10, which the committed text then replaces.
            const int start = cursor.position() + event->replacementStart();
            cursor.setPosition(start);
            cursor.setPosition(start + event->replacementLength(), QTextCursor::KeepAnchor);
            setTextCursor(cursor);
            RichTextCommands::deleteSelectedText(*m_state);
        }
        RichTextCommands::insertText(*m_state, event->commitString());
    }
    // The composition itself is only drawn: Qt keeps it in the layout, not in the text.
    QInputMethodEvent preedit(event->preeditString(), event->attributes());
    // The copy carries no commit string, since Qt would insert that into the document a second
    // time. An empty preedit is passed on too, because that is what clears a finished composition.
    QTextEdit::inputMethodEvent(&preedit);
    event->accept();
}

bool RichTextEditorWidget::canInsertFromMimeData(const QMimeData *source) const
{
    return source->hasText();
}

void RichTextEditorWidget::insertFromMimeData(const QMimeData *source)
{
    if (source->hasText())
        paste(source->text());
}

QMimeData *RichTextEditorWidget::createMimeDataFromSelection() const
{
    auto *data = new QMimeData;
    QString text = textCursor().selectedText();
    // Qt separates blocks with U+2029 and lines within a block with U+2028. Both become plain
    // newlines, so two paragraphs "one" and "two" are copied as "one\ntwo".
    text.replace(QChar(0x2029), u'\n');
    text.replace(QChar(0x2028), u'\n');
    data->setText(text);
    return data;
}

QMenu *RichTextEditorWidget::createEditorContextMenu(const QPoint &position)
{
    QMenu *menu = createStandardContextMenu(position);
    const bool hasSelection = textCursor().hasSelection();
    // Qt names its standard actions, and they are found by those names; one missing from this menu
    // is skipped. The old connections are cut first, or Qt's own edit would run next to the
    // transaction. Enabled states are taken once, as the menu is built.
    const auto route = [menu](const QString &name, bool enabled, auto &&run) {
        QAction *action = menu->findChild<QAction *>(name);
        if (!action)
            return;
        action->disconnect();
        action->setEnabled(enabled);
        connect(action, &QAction::triggered, menu, std::forward<decltype(run)>(run));
    };
    route(u"edit-undo"_s, m_state->undoManager().canUndo(), [this] { m_state->undo(); });
    route(u"edit-redo"_s, m_state->undoManager().canRedo(), [this] { m_state->redo(); });
    route(u"edit-cut"_s, hasSelection, [this] {
        copy();
        RichTextCommands::deleteSelectedText(*m_state);
    });
    route(u"edit-delete"_s, hasSelection, [this] { RichTextCommands::deleteSelectedText(*m_state); });
    route(u"edit-paste"_s, !QGuiApplication::clipboard()->text().isEmpty(),
          [this] { paste(QGuiApplication::clipboard()->text()); });
    return menu;
}

void RichTextEditorWidget::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu *menu = createEditorContextMenu(event->pos());
    // popup returns at once while the menu stays open, so the menu has to delete itself on
    // closing.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

void RichTextEditorWidget::paste(const QString &text)
{
    if (text.isEmpty())
        return;
    // Done after the test for empty text, so an empty clipboard leaves the document untouched.
    fillGapAtCursor();
    if (m_pasteDecoder) {
        RichTextCommands::pasteNodes(*m_state, m_pasteDecoder(text));
        return;
    }
    RichTextCommands::insertText(*m_state, text);
}

} // namespace nolk
