/*
 * Runs the editor for one template note: the markdown becomes an editor state, a section editor
 * edits that state, and a chrome object supplies the title bar, saving, closing and the question
 * before discarding. Edit signals lead to a fresh comparison with the markdown written at opening,
 * and the same comparison decides whether a save has anything to send and whether a close has to
 * ask. The show function at the end wraps the dialog in a route and hands its result to the
 * caller.
 */
#include "app/pages/meeting/minutes/meeting_template_note_editor_dialog.h"

#include "app/generated/l10n/l10n.h"
#include "app/models/rich_text/rich_text_editor_state.h"
#include "app/pages/meeting/minutes/editor/meeting_minutes_editor_header.h"
#include "app/services/meeting/minutes/meeting_minutes_block_commands.h"
#include "app/services/meeting/minutes/meeting_minutes_editor_codec.h"
#include "app/services/meeting/minutes/meeting_minutes_editor_table_interaction.h"
#include "app/widgets/base/overlays/nolk_dialogs.h"
#include "app/widgets/business/minutes_editor/meeting_minutes_editor_section_editor.h"
#include "runtime/async/spawn.h"

#include <QtWidgets/QVBoxLayout>

#include <utility>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

constexpr QStringView kTemplateNoteEditorTag = u"MeetingTemplateNoteEditorDialog";

} // namespace

// m_editorState has to be declared before m_writtenAtOpen, since members are set up in declaration
// order and the second is written from the first.
MeetingTemplateNoteEditorDialog::MeetingTemplateNoteEditorDialog(NolkDialogRoute &route, const QString &markdown,
                                                                 const QString &meetingTitle,
                                                                 MeetingTemplateNoteSave onSave, QWidget *parent)
    : QWidget(parent)
    , m_onSave(std::move(onSave))
    , m_editorState(MeetingMinutesEditorCodec::createEditorStateFromMarkdown(markdown))
    , m_writtenAtOpen(MeetingMinutesEditorCodec::markdownFromEditorState(*m_editorState))
    , m_focus(new MeetingMinutesEditorFocus(MeetingMinutesSectionId::topics, this))
{
    setObjectName(u"template-note-editor-dialog"_s);
    const S s = S::current();
    m_editor = new MeetingMinutesSectionEditor(m_editorState.get());
    m_editor->setObjectName(u"template-note"_s);
    m_editor->setSectionName(s.meetingMinutesEditNamed(meetingTitle));
    m_editor->editor()->setFocusPolicy(Qt::StrongFocus);

    QVBoxLayout *column = MeetingMinutesEditorChrome::bodyColumn(this);
    column->addWidget(m_editor);
    column->addStretch(1);

    // One editor, given as both of the toolbar's and of the merged history's.
    m_chrome = std::make_unique<MeetingMinutesEditorChrome>(
        *this, route, u"template-note-editor"_s, meetingTitle,
        QList<MeetingMinutesEditorChrome::Section> {{MeetingMinutesSectionId::topics, m_editorState.get(), m_editor}},
        m_focus, column);
    // Runs before the chrome closes the dialog, while the editor state still exists; the
    // destructor repeats it for a dialog destroyed another way.
    m_chrome->setBeforeClose([this] { releaseEditorTableState(); });
    // A signal handler cannot await, so the save is spawned as a task of its own under a tag and a
    // name.
    connect(m_chrome.get(), &MeetingMinutesEditorChrome::saveRequested, this,
            [this] { spawn(kTemplateNoteEditorTag, u"save template note"_s, _handleSave()); });
    connect(m_chrome.get(), &MeetingMinutesEditorChrome::closeRequested, this,
            &MeetingTemplateNoteEditorDialog::_handleClose);
    connect(m_chrome.get(), &MeetingMinutesEditorChrome::edited, this,
            &MeetingTemplateNoteEditorDialog::_markEditorEdited);
    connect(m_editor, &MeetingMinutesSectionEditor::focused, this,
            [this] { m_focus->setSection(MeetingMinutesSectionId::topics); });
    connect(m_editor, &MeetingMinutesSectionEditor::changed, this, &MeetingTemplateNoteEditorDialog::_markEditorEdited);
}

MeetingTemplateNoteEditorDialog::~MeetingTemplateNoteEditorDialog()
{
    releaseEditorTableState();
}

QString MeetingTemplateNoteEditorDialog::_currentMarkdown() const
{
    return MeetingMinutesEditorCodec::markdownFromEditorState(*m_editorState);
}

// Compares texts rather than setting a flag, so typing a letter and undoing it leaves the dialog
// unedited again. Each call writes the whole document as markdown.
void MeetingTemplateNoteEditorDialog::_markEditorEdited()
{
    m_edited = _currentMarkdown() != m_writtenAtOpen;
}

void MeetingTemplateNoteEditorDialog::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Not before: a focus taken before the route holds the dialog is lost.
    if (std::exchange(m_shownOnce, true))
        return;
    // Reached on the first show only, so a later show leaves the caret where the user had it.
    m_editor->editor()->setFocus(Qt::OtherFocusReason);
    MeetingMinutesBlockCommands::focusAtDocumentStart(*m_editorState);
}

void MeetingTemplateNoteEditorDialog::releaseEditorTableState()
{
    // No table handle or menu outlives the dialog.
    if (m_editorState)
        clearTableEditingChrome(*m_editorState);
}

QCoro::Task<> MeetingTemplateNoteEditorDialog::_handleSave()
{
    // The text is taken once, here, and moved into the callback, so what is compared is also what
    // is sent.
    QString markdown = _currentMarkdown();
    // With nothing to send the chrome gets an empty callback and onSave is not called.
    if (markdown == m_writtenAtOpen || !m_onSave)
        return m_chrome->save({});
    return m_chrome->save([this, markdown = std::move(markdown)] { return m_onSave(markdown); });
}

void MeetingTemplateNoteEditorDialog::_handleClose()
{
    // Checked again when the chrome asks, so the answer does not hang on an edit signal having
    // arrived.
    m_chrome->requestClose([this] {
        _markEditorEdited();
        return m_edited;
    });
}

void MeetingTemplateNoteEditorDialog::_discardAndClose()
{
    m_chrome->discard();
}

QCoro::Task<std::optional<bool>> showMeetingTemplateNoteEditorDialog(QWidget *context, QString markdown,
                                                                     MeetingTemplateNoteSave onSave,
                                                                     QString meetingTitle)
{
    QCoro::Task<std::optional<bool>> shown = showNolkDialog<bool>(
        context,
        [markdown = std::move(markdown), onSave = std::move(onSave),
         meetingTitle = std::move(meetingTitle)](NolkDialogRoute &route) -> QWidget * {
            return new MeetingTemplateNoteEditorDialog(route, markdown, meetingTitle, onSave);
        },
        MeetingMinutesEditorChrome::dialogOptions());
    // A dialog closed without a result gives no value, which is turned into false, so the returned
    // optional is always filled.
    const std::optional<bool> result = co_await std::move(shown);
    co_return result.value_or(false);
}

} // namespace nolk
