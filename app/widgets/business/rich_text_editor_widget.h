#pragma once

#include "app/models/rich_text_commands.h"
#include "app/models/rich_text_node.h"

#include <QtWidgets/QTextEdit>

#include <functional>

namespace nolk {

class RichTextEditorState;

// The block editor's view: Qt's text editor over the state's QTextDocument,
// so that the caret, selection, input methods, clipboard and accessibility
// are Qt's, while every change goes through the state as a transaction
// (Qt's own undo stack is off). Keys the commands answer come first.
class RichTextEditorWidget final : public QTextEdit {
    Q_OBJECT
public:
    // Turns pasted text into nodes; without one, lines become paragraphs.
    using PasteDecoder = std::function<QList<RichTextNode>(const QString &text)>;

    explicit RichTextEditorWidget(RichTextEditorState *state, QWidget *parent = nullptr);
    ~RichTextEditorWidget() override;

    RichTextEditorState *state() const { return m_state; }
    void setCommandShortcuts(QList<RichTextCommandShortcut> shortcuts) { m_shortcuts = std::move(shortcuts); }
    void setPasteDecoder(PasteDecoder decoder) { m_pasteDecoder = std::move(decoder); }
    // Qt's context menu (its own texts), its editing actions going through transactions.
    QMenu *createEditorContextMenu(const QPoint &position);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void inputMethodEvent(QInputMethodEvent *event) override;
    bool canInsertFromMimeData(const QMimeData *source) const override;
    void insertFromMimeData(const QMimeData *source) override;
    QMimeData *createMimeDataFromSelection() const override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    void syncStateFromCursor();
    void syncCursorFromState();
    bool editKey(QKeyEvent *event);
    void paste(const QString &text);
    void fillGapAtCursor();

    RichTextEditorState *m_state;
    QList<RichTextCommandShortcut> m_shortcuts;
    PasteDecoder m_pasteDecoder;
    bool m_syncing = false;
};

} // namespace nolk
