#pragma once

#include "app/models/meeting/meeting_minutes_section_id.h"
#include "app/pages/meeting/minutes/editor/meeting_minutes_editor_chrome.h"
#include "app/services/meeting/minutes/meeting_minutes_editable_document.h"

#include <QtWidgets/QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace nolk {

struct MinutesFindTextField;
class MeetingMinutesTaskEditor;

// True when the change is stored (or there was nothing to store); false
// keeps the dialog open, the callback having said why.
using MeetingMinutesEditorSave = std::function<QCoro::Task<bool>(MeetingMinutesEditableDocument)>;

// The one place where a meeting's minutes are edited: the overview and the
// topics in two section editors, the action items as task rows, one toolbar
// and one undo history over them. Done saves through the callback and
// closes with true; the close button closes with false, first asking when
// something changed.
class MeetingMinutesEditorDialog final : public QWidget {
    Q_OBJECT
public:
    MeetingMinutesEditorDialog(NolkDialogRoute &route, MeetingMinutesEditableDocument document,
                               MeetingMinutesSectionId initialSection, const QString &meetingTitle,
                               MeetingMinutesEditorSave save, QWidget *parent = nullptr);
    ~MeetingMinutesEditorDialog() override;

    const MeetingMinutesEditableDocument &document() const { return m_document; }
    bool edited() const { return m_edited; }
    bool saving() const { return m_chrome->saving(); }
    bool discardPromptVisible() const { return m_chrome->confirmingDiscard(); }
    MeetingMinutesSectionId focusedSection() const;
    // While a long section is still read and written into its editor.
    bool loading() const;

    RichTextEditorState *overviewEditorState() const { return m_overviewState.get(); }
    RichTextEditorState *topicsEditorState() const { return m_topicsState.get(); }
    MeetingMinutesSectionEditor *overviewEditor() const { return m_overviewEditor; }
    MeetingMinutesSectionEditor *topicsEditor() const { return m_topicsEditor; }
    MeetingMinutesTaskEditor *taskEditor() const { return m_taskEditor; }
    MeetingMinutesEditorTitleBar *titleBar() const { return m_chrome->titleBar(); }
    MeetingMinutesEditorHeader *header() const { return m_chrome->header(); }
    MeetingMinutesMergedUndoRedo *mergedUndo() const { return m_chrome->mergedUndo(); }
    QScrollArea *scrollArea() const { return m_chrome->scrollArea(); }
    // The block of a section (its title and content), for scrolling to it.
    QWidget *sectionBlock(MeetingMinutesSectionId section) const;
    QWidget *discardOverlay() const { return m_chrome->discardOverlay(); }
    QWidget *findBarSlot() const { return m_chrome->findBarSlot(); }
    MeetingMinutesFindScope *findScope() const { return m_chrome->findScope(); }

    [[nodiscard]] QCoro::Task<> _handleSave();
    void _handleClose();
    void _continueEditing();
    void _discardAndClose();
    void _commit(const MeetingMinutesEditableDocument &document);
    void _markEditorEdited() { m_edited = true; }
    void _syncMarkdownFromEditors();
    // The markdown strings and the tasks' text and completion.
    static bool _documentsEqual(const MeetingMinutesEditableDocument &a, const MeetingMinutesEditableDocument &b);

    QSize sizeHint() const override { return MeetingMinutesEditorChrome::kSize; }

private:
    void releaseEditor(RichTextEditorState *state);
    void focusSection(MeetingMinutesSectionId section);
    // The task texts that find and replace search, one per task row.
    void syncTaskFindFields();
    void scrollToSectionWhenStable(int attempt, int stableCount, std::optional<QPoint> previous);

    MeetingMinutesEditorSave m_save;
    const MeetingMinutesEditableDocument m_baseline;
    MeetingMinutesEditableDocument m_document;
    MeetingMinutesSectionId m_initialSection;
    std::unique_ptr<RichTextEditorState> m_overviewState;
    std::unique_ptr<RichTextEditorState> m_topicsState;
    // What the writer gives for each editor as opened: while an editor still
    // writes that, its section keeps the markdown it came with. Written in a
    // turn after the open, or before the first change when that comes first
    // (a long line's writing would lengthen the open's turn); none while the
    // editor has not changed.
    std::optional<QString> m_overviewWritten;
    std::optional<QString> m_topicsWritten;
    // A long section (read in turns) writes nothing as opened: it keeps the
    // markdown it came with until the user's first edit of it, so no copy of
    // its text is read back while it loads.
    bool m_overviewInTurns = false;
    bool m_topicsInTurns = false;
    bool m_overviewChanged = false;
    bool m_topicsChanged = false;
    void writeAsOpened();
    // A section's long markdown read off the UI thread, then written into its state a part a turn.
    void loadSection(RichTextEditorState *state, MeetingMinutesSectionEditor *section, const QString &markdown);
    MeetingMinutesEditorFocus *m_focus;
    MeetingMinutesSectionEditor *m_overviewEditor = nullptr;
    MeetingMinutesSectionEditor *m_topicsEditor = nullptr;
    QList<std::shared_ptr<MinutesFindTextField>> m_taskFindFields;
    MeetingMinutesTaskEditor *m_taskEditor = nullptr;
    QWidget *m_sections[3] = {nullptr, nullptr, nullptr};
    bool m_edited = false;
    // Last, so that it goes first.
    std::unique_ptr<MeetingMinutesEditorChrome> m_chrome;
};

// Opens the minutes editor on a section; true after a save, false after a
// close (unchanged, or changes discarded). The barrier never closes it.
[[nodiscard]] QCoro::Task<std::optional<bool>>
showMeetingMinutesEditorDialog(QWidget *context, MeetingMinutesEditableDocument document, MeetingMinutesEditorSave save,
                               MeetingMinutesSectionId section, QString meetingTitle);

} // namespace nolk
