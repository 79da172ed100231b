#pragma once

#include "app/models/rich_text/rich_text_commands.h"
#include "app/widgets/business/minutes_editor/meeting_minutes_editor_theme.h"

#include <QtWidgets/QWidget>

#include <functional>
#include <optional>

namespace nolk {

class MeetingMinutesTableInteractionController;
class MeetingMinutesTableViews;
class RichTextEditorState;
class RichTextEditorWidget;
class Timer;

// One minutes section (overview, topics, a template note) as a block editor
// that takes the height of its content, at least 120, so that the dialog
// around it scrolls and the section never does. A click on the strip below
// the last line puts the caret at the section's end. Tab indents, so
// Ctrl+Tab and Ctrl+Shift+Tab take the keyboard to the next or previous control.
class MeetingMinutesSectionEditor final : public QWidget {
    Q_OBJECT
public:
    static constexpr qreal kMinHeight = 120;
    static constexpr int kFooterHeight = 12;

    explicit MeetingMinutesSectionEditor(RichTextEditorState *state, QWidget *parent = nullptr);
    ~MeetingMinutesSectionEditor() override;

    // The section's keyboard commands, tried in this order: the markdown
    // copy and pastes (Ctrl+C, Ctrl+V, Ctrl+Shift+V), find (Ctrl+F,
    // taken even where nothing opens), Backspace and Delete beside a table,
    // the merged undo and redo, Tab and
    // Shift+Tab list indentation, then the editor's own commands without
    // its undo, redo, indent and outdent. Without a merged undo the editor
    // keeps its own undo and redo.
    static QList<RichTextCommandShortcut>
    commandShortcuts(std::function<void()> openFind,
                     const std::optional<QList<RichTextCommandShortcut>> &mergedUndo = std::nullopt);

    // Another section state: a new editor over it, from the minimum height.
    void setEditorState(RichTextEditorState *state);
    RichTextEditorState *editorState() const { return m_state; }
    void setMergedUndoShortcuts(QList<RichTextCommandShortcut> shortcuts);
    // What Ctrl+F opens: the find bar of the dialog around the section.
    void setFindOpener(std::function<void()> openFind);
    // The section's name as a screen reader says it.
    void setSectionName(const QString &name);

    RichTextEditorWidget *editor() const { return m_editor; }
    // Which table shows its editing chrome, and the tables' views.
    MeetingMinutesTableInteractionController *tableController() const { return m_tableController; }
    MeetingMinutesTableViews *tableViews() const { return m_tableViews; }
    QWidget *footer() const { return m_footer; }
    qreal sectionHeight() const { return m_sectionHeight; }
    const MeetingMinutesEditorStyle &editorStyle() const { return m_style; }

    // The caret after the last block's text; after a table, a divider or in
    // an empty document, a new empty paragraph at the end takes it.
    void focusLastLine();

Q_SIGNALS:
    // After every edit of the section's editor, before and after it applies:
    // a transaction recorded for undo or redo. Table layout corrections and
    // import hints, which enter neither history, are no edits.
    void changed();
    void focused();
    void sectionHeightChanged(qreal height);

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void mountEditor();
    void releaseEditor();
    void restyle();
    void refreshShortcuts();
    void scheduleHeightUpdate(int remainingForcedPasses = 0);
    void updateHeight(int remainingForcedPasses);
    std::optional<qreal> measuredHeight() const;
    void setSectionHeight(qreal height);

    RichTextEditorState *m_state;
    RichTextEditorWidget *m_editor = nullptr;
    MeetingMinutesTableInteractionController *m_tableController;
    MeetingMinutesTableViews *m_tableViews = nullptr;
    QWidget *m_footer;
    Timer *m_heightTimer;
    MeetingMinutesEditorStyle m_style;
    std::optional<QList<RichTextCommandShortcut>> m_mergedUndo;
    std::function<void()> m_openFind;
    QString m_sectionName;
    QMetaObject::Connection m_transactions;
    qreal m_sectionHeight = kMinHeight;
    int m_pendingForcedPasses = 0;
    int m_failedMeasurements = 0;
};

} // namespace nolk
