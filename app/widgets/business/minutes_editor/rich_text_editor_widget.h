#pragma once

#include "app/models/rich_text/rich_text_commands.h"
#include "app/models/rich_text/rich_text_node.h"

#include <QtCore/QPointer>
#include <QtGui/QTextBlock>
#include <QtGui/QTextDocument>
#include <QtWidgets/QTextEdit>

#include <functional>
#include <memory>
#include <optional>

namespace nolk {

class RichTextEditorState;

// Where a block is drawn, for what its builder paints beside or over Qt's
// layout of its text (list markers, check boxes, quote bars, rules).
struct RichTextBlockPaint {
    QString type;
    QVariantMap attributes;
    int depth = 0;
    QRectF block; // the block's box, in the viewport's coordinates
    QRectF firstLine; // its first line of text
    QRectF marker; // the indent step before the text
    QFont font;
    QColor color;
    QTextBlock textBlock; // for what the block's neighbours decide (a list's numbering)
};

// Paints the blocks of one node type; the editor asks the builder of each
// visible block's type.
class RichTextBlockBuilder {
public:
    virtual ~RichTextBlockBuilder() = default;
    virtual QString type() const = 0;
    virtual void paint(QPainter &painter, const RichTextBlockPaint &block) const = 0;
};

using RichTextBlockBuilders = QList<std::shared_ptr<const RichTextBlockBuilder>>;

using RichTextBlockPainter = std::function<void(QPainter &painter, const RichTextBlockPaint &block)>;
std::shared_ptr<const RichTextBlockBuilder> richTextBlockBuilder(const QString &type, RichTextBlockPainter paint);
// `builders` with the builder of `replacement`'s type replaced, when it has one.
void richTextReplaceBlockBuilder(RichTextBlockBuilders &builders,
                                 const std::shared_ptr<const RichTextBlockBuilder> &replacement);

// The block editor's view: Qt's text editor over the state's QTextDocument,
// so that the caret, selection, input methods, clipboard and accessibility
// are Qt's, while every change goes through the state as a transaction
// (Qt's own undo stack is off). Keys the commands answer come first.
class RichTextEditorWidget final : public QTextEdit {
    Q_OBJECT
public:
    // Turns pasted text into nodes; without one, lines become paragraphs.
    using PasteDecoder = std::function<QList<RichTextNode>(const QString &text)>;
    // What every paste of plain text does (keys, the context menu, a drop)
    // and what every copy, cut or drag of the selection carries as text, so
    // that no gesture goes round them; nothing from copy leaves Qt's text.
    struct ClipboardCodec {
        std::function<void(RichTextEditorState &state, const QString &text)> paste;
        std::function<std::optional<QString>(const RichTextEditorState &state)> copy;
    };

    explicit RichTextEditorWidget(RichTextEditorState *state, QWidget *parent = nullptr);
    // Bullets, numbers, check boxes, quote bars and rules.
    static RichTextBlockBuilders standardBlockBuilders();
    // Undo ("undo") and redo ("redo") of the state's own history; an editor starts with them.
    static QList<RichTextCommandShortcut> standardCommandShortcuts();
    ~RichTextEditorWidget() override;

    RichTextEditorState *state() const { return m_state; }
    // False while a long paragraph is still being shown piece by piece.
    bool showsAllText() const { return !m_heldDocument; }
    void setCommandShortcuts(QList<RichTextCommandShortcut> shortcuts) { m_shortcuts = std::move(shortcuts); }
    const QList<RichTextCommandShortcut> &commandShortcuts() const { return m_shortcuts; }
    void setPasteDecoder(PasteDecoder decoder) { m_pasteDecoder = std::move(decoder); }
    // Ahead of the paste decoder.
    void setClipboardCodec(ClipboardCodec codec) { m_clipboardCodec = std::move(codec); }
    void setBlockBuilders(RichTextBlockBuilders builders);
    // Qt's context menu (its own texts), its editing actions going through transactions.
    QMenu *createEditorContextMenu(const QPoint &position);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void inputMethodEvent(QInputMethodEvent *event) override;
    bool canInsertFromMimeData(const QMimeData *source) const override;
    void insertFromMimeData(const QMimeData *source) override;
    QMimeData *createMimeDataFromSelection() const override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    // Paragraphs longer than this (and a long paragraph's pieces) wait for
    // the editor to show before they are laid out, then show a few pieces
    // each turn, about this many characters, so that no turn lays out a long
    // line whole (some 20 ms of Qt's layout of formatted text).
    static constexpr int kLongBlockLength = 16384;
    static constexpr int kShownPerTurn = 16384;
    static bool isHeldBack(const QTextBlock &block);
    void holdNewPieces();
    void holdLongBlocks();
    // Shows held blocks of up to about `budget` characters; false while some are left.
    bool releaseLongBlocks(int budget);
    void showHeldPieces();
    // The last document position that may show above `bottom` (document coordinates).
    int lastVisiblePosition(qreal bottom) const;
    void keepCaretBlockShaped();
    // Qt's cell selection marks an empty cell by its block's end; a band's
    // part of one cell is no cell selection, so that mark is painted here:
    // the cells without a background of their own, or those with one.
    void paintEmptyCellsSelected(const QRect &area, bool filled);
    void updateEmptyCells();
    // A caret that came to the block between two bands of a table goes on
    // into the band it was heading for, as it would move inside one table.
    void stepOverBandSeam();
    // Qt selects cells only inside one of its tables: a selection from a
    // cell into another band of its table is held here as the rectangle of
    // cells, Qt's caret at the cell it ends in, and the rectangle painted
    // band by band. One that leaves the table covers all of its bands, as it
    // would cover one Qt table. False when Qt's own selection does.
    bool selectAcrossBands(int anchor, int position);
    bool selectsAcrossBands() const;
    void clearSelectionAcrossBands();
    // The selection's anchor as the state reads it.
    int selectionAnchor() const;
    // After Qt extended a selection by keys or the mouse from `anchor` to the caret.
    void extendSelection(int anchor, int position, bool wasAcross);
    // The selected text with Qt's separators, a rectangle across bands as Qt gives one table's.
    QString selectionText() const;
    // The document position under a viewport point, the mouse selecting from `anchor`.
    int hitPosition(QPointF point, int anchor) const;
    void copySelection();
    bool hasSelection() const { return textCursor().hasSelection() || selectsAcrossBands(); }
    void syncStateFromCursor();
    void syncCursorFromState();
    bool editKey(QKeyEvent *event);
    void paste(const QString &text);
    void fillGapAtCursor();

    RichTextEditorState *m_state;
    QList<RichTextCommandShortcut> m_shortcuts;
    PasteDecoder m_pasteDecoder;
    ClipboardCodec m_clipboardCodec;
    RichTextBlockBuilders m_builders;
    bool m_syncing = false;
    int m_lastCaret = 0;
    bool m_movingVertically = false;
    bool m_movingHorizontally = false;
    // A selection across bands: the state's anchor, and Qt's cursor as set for it.
    int m_acrossAnchor = -1;
    QList<int> m_acrossEmptyCells; // the empty cells that are a band's whole part
    int m_acrossCursorAnchor = -1;
    int m_acrossCursorPosition = -1;
    int m_dragAnchor = -1;
    QPointer<QTextDocument> m_heldDocument; // while it holds long paragraphs back
    QTextCursor m_heldFrom; // at the first block still held
};

} // namespace nolk
