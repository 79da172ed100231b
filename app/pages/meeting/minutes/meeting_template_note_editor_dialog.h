#pragma once

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class QScrollArea;

namespace nolk {

class MeetingMinutesEditorFocus;
class MeetingMinutesEditorHeader;
class MeetingMinutesEditorTitleBar;
class MeetingMinutesFindScope;
class MeetingMinutesMergedUndoRedo;
class MeetingMinutesSectionEditor;
class NolkDialogRoute;
class RichTextEditorState;

// True when the backend took the text; false keeps the dialog open, the
// callback having said why.
using MeetingTemplateNoteSave = std::function<QCoro::Task<bool>(QString markdown)>;

// The editor of one template note: its markdown in one section editor under
// the minutes editor's title bar and toolbar, with one undo history. Save
// hands the text on and closes with true once it was taken (at once when
// nothing changed); close asks first when the text differs from the note's.
class MeetingTemplateNoteEditorDialog final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 980;
    static constexpr int kMaxHeight = 680;
    static constexpr qreal kMaxHeightFactor = 0.92;
    static constexpr int kBodyMaxWidth = 760;

    MeetingTemplateNoteEditorDialog(NolkDialogRoute &route, QString markdown, const QString &meetingTitle,
                                    MeetingTemplateNoteSave onSave, QWidget *parent = nullptr);
    ~MeetingTemplateNoteEditorDialog() override;

    bool edited() const { return m_edited; }
    bool saving() const { return m_saving; }
    bool confirmingDiscard() const { return m_confirmingDiscard; }
    RichTextEditorState *editorState() const { return m_editorState.get(); }
    MeetingMinutesSectionEditor *editor() const { return m_editor; }
    MeetingMinutesEditorTitleBar *titleBar() const { return m_titleBar; }
    MeetingMinutesEditorHeader *header() const { return m_header; }
    MeetingMinutesMergedUndoRedo *mergedUndo() const { return m_mergedUndo; }
    MeetingMinutesFindScope *findScope() const { return m_find; }
    QWidget *discardOverlay() const { return m_discardOverlay; }

    QString _currentMarkdown() const;
    void _markEditorEdited();
    [[nodiscard]] QCoro::Task<> _handleSave();
    void _handleClose();
    void _continueEditing();
    void _discardAndClose();

    QSize sizeHint() const override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void runOnEditor(void (*operation)(RichTextEditorState &));
    void applyChrome();
    void releaseEditorTableState();
    void close(bool saved);

    QPointer<NolkDialogRoute> m_route;
    const QString m_baselineMarkdown;
    MeetingTemplateNoteSave m_onSave;
    std::unique_ptr<RichTextEditorState> m_editorState;
    MeetingMinutesEditorFocus *m_focus;
    MeetingMinutesSectionEditor *m_editor = nullptr;
    MeetingMinutesMergedUndoRedo *m_mergedUndo = nullptr;
    MeetingMinutesEditorTitleBar *m_titleBar = nullptr;
    MeetingMinutesEditorHeader *m_header = nullptr;
    QScrollArea *m_scroll = nullptr;
    QWidget *m_findBarSlot = nullptr;
    MeetingMinutesFindScope *m_find = nullptr;
    QPointer<QWidget> m_discardOverlay;
    bool m_edited = false;
    bool m_saving = false;
    bool m_confirmingDiscard = false;
    bool m_closed = false;
};

// Opens the note editor (980 wide, at most 0.92 of the window high; a press
// outside does not close it): true after a save, false after a close.
[[nodiscard]] QCoro::Task<std::optional<bool>> showMeetingTemplateNoteEditorDialog(QWidget *context, QString markdown,
                                                                                   MeetingTemplateNoteSave onSave,
                                                                                   QString meetingTitle);

} // namespace nolk
