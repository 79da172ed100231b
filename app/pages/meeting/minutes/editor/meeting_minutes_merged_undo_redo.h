#pragma once

#include "app/models/rich_text/rich_text_commands.h"

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QPointer>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

class QWidget;

namespace nolk {

class RichTextEditorState;
struct RichTextHistoryItem;
class Timer;

// One undo and redo history over the minutes dialog's two section editors:
// undo takes back the newest recorded edit in whichever editor it was made,
// redo re-applies the newest undone one, an edit of both (a replace-all) is
// one step, and stepping an editor gives it the keyboard. A sealed edit is
// recorded 60 ms after its editor's last change; any new edit clears all redo.
class MeetingMinutesMergedUndoRedo final : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kSealDelay {60};
    static constexpr int kMaxCompoundGroups = 40;

    // The same editor may be given twice (a dialog of one editor).
    MeetingMinutesMergedUndoRedo(RichTextEditorState *overviewEditor, QWidget *overviewFocus,
                                 RichTextEditorState *topicsEditor, QWidget *topicsFocus, QObject *parent = nullptr);
    ~MeetingMinutesMergedUndoRedo() override;

    void undo();
    void redo();
    bool canUndo() const;
    bool canRedo() const;
    // Runs `action` and records what it did in the listed editors as one step.
    [[nodiscard]] QCoro::Task<> compoundEdit(QList<RichTextEditorState *> editors,
                                             std::function<QCoro::Task<>()> action);
    // "merged-undo" on Ctrl+Z, "merged-redo" on Ctrl+Y and Ctrl+Shift+Z; both always take the key.
    QList<RichTextCommandShortcut> commandShortcutEvents();
    // What stepping one editor does to the other: its selection goes (the
    // dialog adds its table state) and it loses the keyboard.
    void setReleaseEditor(std::function<void(RichTextEditorState *)> release) { m_release = std::move(release); }

    // Read by tests.
    const QList<RichTextEditorState *> &undoOrder() const { return m_undoOrder; }
    const QList<RichTextEditorState *> &redoOrder() const { return m_redoOrder; }
    qsizetype compoundUndoGroupCount() const { return qsizetype(m_undoGroups.size()); }

Q_SIGNALS:
    void changed();

private:
    struct Editor {
        QPointer<RichTextEditorState> state;
        QPointer<QWidget> focus;
        std::shared_ptr<RichTextHistoryItem> recorded;
        Timer *sealTimer = nullptr;
    };
    using Group = std::pair<std::shared_ptr<RichTextHistoryItem>, QList<RichTextEditorState *>>;

    Editor *editorOf(RichTextEditorState *state);
    RichTextEditorState *other(RichTextEditorState *state) const;
    RichTextEditorState *pickEditorForUndo();
    RichTextEditorState *pickEditorForRedo();
    void onTransaction(RichTextEditorState *state, bool recordUndo, bool recordRedo);
    void scheduleSealRecord(RichTextEditorState *state);
    void tryRecordSealed(RichTextEditorState *state);
    void syncRecordedRefs(RichTextEditorState *state);
    void clearGlobalRedo();
    void releaseInactiveEditor(RichTextEditorState *active);
    void focusActiveEditor(RichTextEditorState *active);
    static QList<RichTextEditorState *> takeGroup(std::vector<Group> &groups,
                                                  const std::shared_ptr<RichTextHistoryItem> &key);

    Editor m_overview;
    Editor m_topics;
    QList<RichTextEditorState *> m_undoOrder;
    QList<RichTextEditorState *> m_redoOrder;
    RichTextEditorState *m_lastEdited = nullptr;
    bool m_applyingRedo = false;
    // Insertion-ordered: the oldest group goes first.
    std::vector<Group> m_undoGroups;
    std::vector<Group> m_redoGroups;
    std::function<void(RichTextEditorState *)> m_release;
    QList<QMetaObject::Connection> m_subscriptions;
};

} // namespace nolk
