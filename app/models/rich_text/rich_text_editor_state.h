#pragma once

#include "app/models/rich_text/rich_text_document.h"
#include "app/models/rich_text/rich_text_node.h"

#include <QtCore/QObject>

#include <chrono>
#include <memory>
#include <optional>

namespace nolk {

class Timer;

// One change of the document. Paths are read against the document as the
// operations before it in the same transaction left it. What an operation
// removes or replaces is filled in when it is applied, so an applied
// operation knows its inverse.
// The cells a selection from one cell of a table to another covers, as Qt
// selects cells: rows `top` to `bottom`, columns `left` to `right`.
struct RichTextCellRectangle {
    RichTextPath table;
    int columns = 1;
    int top = 0;
    int bottom = 0;
    int left = 0;
    int right = 0;
    RichTextPath cellAt(int row, int column) const { return RichTextPath(table) << row * columns + column; }
};
std::optional<RichTextCellRectangle> richTextCellRectangle(const RichTextDocument &document,
                                                           const RichTextSelection &selection);

struct RichTextOperation {
    enum class Kind {
        insertNodes,
        deleteNodes,
        updateAttributes,
        insertText,
        deleteText,
        insertTableLine,
        deleteTableLine,
        splitNode, // at `offset`, the new node's type and attributes in `nodes`
        joinNodes // the node after `path` into it: `nodes` and `offset` filled in once applied
    };

    Kind kind = Kind::insertText;
    RichTextPath path;
    QList<RichTextNode> nodes; // inserted, or deleted once applied
    int count = 0; // nodes to delete
    QVariantMap attributes; // the change (an invalid value removes a key), or all of them
    bool replaceAttributes = false;
    QVariantMap previousAttributes; // once applied
    int offset = 0;
    RichTextDelta delta; // inserted, or deleted once applied
    int length = 0; // text to delete
    RichTextTableAxis axis = RichTextTableAxis::row; // a table line's, at `offset`, its cells in `nodes`

    RichTextOperation inverted() const;
};

struct RichTextApplyOptions {
    bool recordUndo = true;
    bool recordRedo = false;

    friend bool operator==(const RichTextApplyOptions &, const RichTextApplyOptions &) = default;
};

class RichTextTransaction {
public:
    QList<RichTextOperation> operations;
    std::optional<RichTextSelection> selectionBefore; // set when applied
    std::optional<RichTextSelection> selectionAfter;

    void insertNode(const RichTextPath &path, const RichTextNode &node) { insertNodes(path, {node}); }
    void insertNodes(const RichTextPath &path, const QList<RichTextNode> &nodes);
    void deleteNode(const RichTextPath &path) { deleteNodes(path, 1); }
    void deleteNodes(const RichTextPath &path, int count);
    void updateNode(const RichTextPath &path, const QVariantMap &attributes);
    void insertText(const RichTextPath &path, int offset, const QString &text, const QVariantMap &attributes = {});
    void insertDelta(const RichTextPath &path, int offset, const RichTextDelta &delta);
    void deleteText(const RichTextPath &path, int offset, int length);
    void replaceText(const RichTextPath &path, int offset, int length, const QString &text,
                     const QVariantMap &attributes = {});
    // A row or column of the table at `path` that becomes line `index`.
    void insertTableLine(const RichTextPath &path, RichTextTableAxis axis, int index,
                         const QList<RichTextNode> &cells = {});
    void deleteTableLine(const RichTextPath &path, RichTextTableAxis axis, int index);
    // A long node cut in two, or joined with the next, where its text stands (see RichTextDocument).
    void splitNode(const RichTextPath &path, int offset, const RichTextNode &next);
    void joinNodes(const RichTextPath &path);

    bool isEmpty() const { return operations.isEmpty(); }
    // The operations that take this one back, in reverse order (of an applied transaction).
    RichTextTransaction inverted() const;
};

// A step of the undo or redo history: the applied operations of one or more
// transactions. A sealed item takes no further changes.
struct RichTextHistoryItem {
    QList<RichTextOperation> operations;
    std::optional<RichTextSelection> selectionBefore;
    std::optional<RichTextSelection> selectionAfter;
    bool sealed = false;
};

// An editor's undo and redo steps; only the editor's state pushes and takes them.
class RichTextUndoManager final {
public:
    using Step = std::shared_ptr<RichTextHistoryItem>;

    bool canUndo() const { return !m_undoStack.isEmpty(); }
    bool canRedo() const { return !m_redoStack.isEmpty(); }
    qsizetype undoSteps() const { return m_undoStack.size(); }
    qsizetype redoSteps() const { return m_redoStack.size(); }
    // The step an undo or a redo would take next: null when there is none.
    Step nextUndo() const { return canUndo() ? m_undoStack.last() : nullptr; }
    Step nextRedo() const { return canRedo() ? m_redoStack.last() : nullptr; }
    // Seals the newest undo step, if any: the next change starts another.
    void seal();
    void clearRedo() { m_redoStack.clear(); }
    void clear();

private:
    friend class RichTextEditorState;

    QList<Step> m_undoStack;
    QList<Step> m_redoStack;
};

enum class RichTextTransactionTime { before, after };
enum class RichTextSelectionReason { uiEvent, transaction, programmatic };

// An editor's document, selection and history. Every change goes through
// apply(), which reports it before and after on the transaction stream.
class RichTextEditorState final : public QObject {
    Q_OBJECT
public:
    // Changes less than this apart join one undo step; then the step is sealed.
    static constexpr std::chrono::milliseconds kHistorySealDelay {50};

    explicit RichTextEditorState(const QList<RichTextNode> &nodes = {}, QObject *parent = nullptr);
    ~RichTextEditorState() override;

    RichTextDocument &document() { return m_document; }
    const RichTextDocument &document() const { return m_document; }
    RichTextUndoManager &undoManager() { return m_undo; }

    std::optional<RichTextSelection> selection() const { return m_selection; }
    void setSelection(const std::optional<RichTextSelection> &selection,
                      RichTextSelectionReason reason = RichTextSelectionReason::programmatic);
    RichTextSelectionReason selectionReason() const { return m_selectionReason; }
    // The nodes from the selection's start to its end in document order,
    // nested ones included, with their paths.
    QList<std::pair<RichTextPath, RichTextNode>> nodesInSelection(const RichTextSelection &selection) const;
    // Copies of what the selection holds, each node once (its selected
    // descendants travel inside it), the first and the last text block cut
    // to the selection. From one cell to another of a table it is that
    // table's rectangle of cells between them, each cell whole, its first
    // row the rectangle's top one.
    QList<RichTextNode> selectedNodes(const RichTextSelection &selection) const;

    // While a document is still being written into the state (a long one
    // over several turns), no edit of the user's applies: what is typed then
    // would land in a document that is not yet whole, and its history would
    // undo the writing. Only changes that enter no history go through.
    void setLoading(bool loading);
    bool isLoading() const { return m_loading; }

    // Applies the operations as one edit; answers false when none applied.
    bool apply(RichTextTransaction transaction, RichTextApplyOptions options = {}, bool withUpdateSelection = true);
    void undo();
    void redo();

    // While raised, the editor's view keeps the keyboard although a menu or
    // popover over it takes the pointer; each raise is lowered once.
    void raiseKeepFocus() { ++m_keepFocus; }
    void lowerKeepFocus() { m_keepFocus = std::max(0, m_keepFocus - 1); }
    bool keepsFocus() const { return m_keepFocus > 0; }
    // Gives the keyboard back to the editor's view (after a menu took it).
    void reenableKeyboard() { Q_EMIT keyboardReenableRequested(); }

Q_SIGNALS:
    void transactionEvent(nolk::RichTextTransactionTime time, const nolk::RichTextTransaction &transaction,
                          const nolk::RichTextApplyOptions &options);
    void selectionChanged();
    void keyboardReenableRequested();
    void loadingChanged(bool loading);

private:
    bool applyOperation(RichTextOperation &operation);
    void record(const RichTextTransaction &applied);

    RichTextDocument m_document;
    RichTextUndoManager m_undo;
    std::optional<RichTextSelection> m_selection;
    RichTextSelectionReason m_selectionReason = RichTextSelectionReason::programmatic;
    Timer *m_sealTimer;
    bool m_replayingRedo = false;
    bool m_applying = false;
    bool m_loading = false;
    int m_keepFocus = 0;
};

} // namespace nolk
