#pragma once

#include "app/pages/meeting/minutes/editor/meeting_minutes_editor_chrome.h"

#include <QtWidgets/QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace nolk {

// True when the backend took the text; false keeps the dialog open, the
// callback having said why.
using MeetingTemplateNoteSave = std::function<QCoro::Task<bool>(QString markdown)>;

// The editor of one template note: its markdown in one section editor under
// the minutes editor's title bar and toolbar, with one undo history. Save
// hands the text on and closes with true once it was taken (at once when
// nothing changed); close asks first when the editor writes other markdown
// than it did for the note as opened. Once shown, the keyboard is in the note.
class MeetingTemplateNoteEditorDialog final : public QWidget {
    Q_OBJECT
public:
    MeetingTemplateNoteEditorDialog(NolkDialogRoute &route, const QString &markdown, const QString &meetingTitle,
                                    MeetingTemplateNoteSave onSave, QWidget *parent = nullptr);
    ~MeetingTemplateNoteEditorDialog() override;

    bool edited() const { return m_edited; }
    bool saving() const { return m_chrome->saving(); }
    bool confirmingDiscard() const { return m_chrome->confirmingDiscard(); }
    RichTextEditorState *editorState() const { return m_editorState.get(); }
    MeetingMinutesSectionEditor *editor() const { return m_editor; }
    MeetingMinutesEditorTitleBar *titleBar() const { return m_chrome->titleBar(); }
    MeetingMinutesEditorHeader *header() const { return m_chrome->header(); }
    MeetingMinutesMergedUndoRedo *mergedUndo() const { return m_chrome->mergedUndo(); }
    MeetingMinutesFindScope *findScope() const { return m_chrome->findScope(); }
    QWidget *discardOverlay() const { return m_chrome->discardOverlay(); }

    QString _currentMarkdown() const;
    void _markEditorEdited();
    [[nodiscard]] QCoro::Task<> _handleSave();
    void _handleClose();
    void _discardAndClose();

    QSize sizeHint() const override { return MeetingMinutesEditorChrome::kSize; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void releaseEditorTableState();

    MeetingTemplateNoteSave m_onSave;
    std::unique_ptr<RichTextEditorState> m_editorState;
    // The editor's own writing of the note as opened, the baseline of every
    // change: the writer need not give the server's text back character for
    // character (blank lines, list markers, spaces), and an untouched note is
    // not edited.
    const QString m_writtenAtOpen;
    MeetingMinutesEditorFocus *m_focus;
    MeetingMinutesSectionEditor *m_editor = nullptr;
    bool m_edited = false;
    bool m_shownOnce = false;
    // Last, so that it goes first.
    std::unique_ptr<MeetingMinutesEditorChrome> m_chrome;
};

// Opens the note editor (980 wide, at most 0.92 of the window high; a press
// outside does not close it): true after a save, false after a close.
[[nodiscard]] QCoro::Task<std::optional<bool>> showMeetingTemplateNoteEditorDialog(QWidget *context, QString markdown,
                                                                                   MeetingTemplateNoteSave onSave,
                                                                                   QString meetingTitle);

} // namespace nolk
