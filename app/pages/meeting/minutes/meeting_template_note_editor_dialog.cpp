#include "app/pages/meeting/minutes/meeting_template_note_editor_dialog.h"

#include "app/generated/l10n/l10n.h"
#include "app/models/rich_text_editor_state.h"
#include "app/pages/meeting/minutes/editor/meeting_minutes_editor_dialog.h"
#include "app/pages/meeting/minutes/editor/meeting_minutes_editor_header.h"
#include "app/pages/meeting/minutes/editor/meeting_minutes_find_bar.h"
#include "app/pages/meeting/minutes/editor/meeting_minutes_find_controller.h"
#include "app/pages/meeting/minutes/editor/meeting_minutes_merged_undo_redo.h"
#include "app/services/meeting/minutes/meeting_minutes_editor_bridge.h"
#include "app/services/meeting/minutes/meeting_minutes_editor_table_interaction.h"
#include "app/theme/nolk_theme_context.h"
#include "app/widgets/base/nolk_dialogs.h"
#include "app/widgets/base/nolk_toast.h"
#include "app/widgets/business/meeting_minutes_editor_section_editor.h"
#include "app/widgets/business/meeting_minutes_editor_theme.h"
#include "runtime/async/spawn.h"

#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QVBoxLayout>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

constexpr QStringView kTemplateNoteEditorTag = u"MeetingTemplateNoteEditorDialog";

} // namespace

MeetingTemplateNoteEditorDialog::MeetingTemplateNoteEditorDialog(NolkDialogRoute &route, QString markdown,
                                                                 const QString &meetingTitle,
                                                                 MeetingTemplateNoteSave onSave, QWidget *parent)
    : QWidget(parent)
    , m_route(&route)
    , m_baselineMarkdown(std::move(markdown))
    , m_onSave(std::move(onSave))
    , m_editorState(MeetingMinutesEditorBridge::createEditorStateFromMarkdown(m_baselineMarkdown))
    , m_focus(new MeetingMinutesEditorFocus(MeetingMinutesSectionId::topics, this))
{
    setObjectName(u"template-note-editor-dialog"_s);
    const S s = S::current();
    m_editor = new MeetingMinutesSectionEditor(m_editorState.get());
    m_editor->setObjectName(u"template-note"_s);
    m_editor->setSectionName(s.meetingMinutesEditNamed(meetingTitle));
    m_editor->editor()->setFocusPolicy(Qt::StrongFocus);
    // One editor, given as both of the merged history's.
    m_mergedUndo = new MeetingMinutesMergedUndoRedo(m_editorState.get(), m_editor, m_editorState.get(), m_editor, this);
    m_editor->setMergedUndoShortcuts(m_mergedUndo->commandShortcutEvents());

    m_titleBar = new MeetingMinutesEditorTitleBar(
        s.meetingMinutesEditNamed(meetingTitle),
        [self = QPointer<MeetingTemplateNoteEditorDialog>(this)] {
            if (self)
                spawn(kTemplateNoteEditorTag, u"save template note"_s, self->_handleSave());
        },
        [this] { _handleClose(); }, this);
    MeetingMinutesEditorHeader::Actions actions;
    actions.undo = [this] {
        m_mergedUndo->undo();
        _markEditorEdited();
    };
    actions.redo = [this] {
        m_mergedUndo->redo();
        _markEditorEdited();
    };
    actions.body = [this] { runOnEditor(&MeetingMinutesEditorBridge::setBody); };
    actions.heading1 = [this] { runOnEditor(&MeetingMinutesEditorBridge::setHeading1); };
    actions.heading2 = [this] { runOnEditor(&MeetingMinutesEditorBridge::setHeading2); };
    actions.outdent = [this] { runOnEditor(&MeetingMinutesEditorBridge::outdent); };
    actions.indent = [this] { runOnEditor(&MeetingMinutesEditorBridge::indent); };
    actions.bulletList = [this] { runOnEditor(&MeetingMinutesEditorBridge::setBulletList); };
    actions.orderedList = [this] { runOnEditor(&MeetingMinutesEditorBridge::setOrderedList); };
    m_header = new MeetingMinutesEditorHeader(m_editorState.get(), m_editorState.get(), m_mergedUndo, m_focus,
                                              std::move(actions), this);

    auto *body = new QWidget;
    body->setObjectName(u"template-note-editor-body"_s);
    body->setMaximumWidth(kBodyMaxWidth);
    auto *column = new QVBoxLayout(body);
    const int inset = int(MeetingMinutesEditorChromeMetrics::toolbarInsetOf(this));
    column->setContentsMargins(inset, 0, inset, 0);
    column->addWidget(m_editor);
    column->addStretch(1);
    auto *page = new QWidget;
    auto *pageLayout = new QVBoxLayout(page);
    const int gap = int(MeetingMinutesEditorChromeMetrics::sectionGapOf(this));
    pageLayout->setContentsMargins(0, gap, 0, gap);
    auto *centred = new QHBoxLayout;
    centred->addStretch(1);
    centred->addWidget(body, 100);
    centred->addStretch(1);
    pageLayout->addLayout(centred);
    pageLayout->addStretch(1);
    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(u"template-note-editor-scroll"_s);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setWidget(page);
    m_scroll->viewport()->setAutoFillBackground(false);
    page->setAutoFillBackground(false);

    m_findBarSlot = new QWidget(this);
    m_findBarSlot->setObjectName(u"template-note-editor-find-slot"_s);
    auto *slotLayout = new QVBoxLayout(m_findBarSlot);
    slotLayout->setContentsMargins(0, 0, 0, 0);
    m_findBarSlot->hide();

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addWidget(m_titleBar);
    outer->addWidget(m_header);
    outer->addWidget(m_findBarSlot);
    outer->addWidget(m_scroll, 1);

    m_find = new MeetingMinutesFindScope(
        this, m_findBarSlot, {{m_editorState.get(), [this]() -> QTextEdit * { return m_editor->editor(); }}},
        m_mergedUndo);
    const auto openFind = [this] { m_find->controller()->open(); };
    m_header->setFindOpener(openFind);
    m_editor->setFindOpener(openFind);

    connect(m_editor, &MeetingMinutesSectionEditor::focused, this,
            [this] { m_focus->setSection(MeetingMinutesSectionId::topics); });
    connect(m_editor, &MeetingMinutesSectionEditor::changed, this, &MeetingTemplateNoteEditorDialog::_markEditorEdited);
    route.installEventFilter(this);
    applyChrome();
    m_editor->editor()->setFocus(Qt::OtherFocusReason);
}

MeetingTemplateNoteEditorDialog::~MeetingTemplateNoteEditorDialog()
{
    releaseEditorTableState();
    // Find goes first: it watches the editor.
    delete m_find;
    // The views go before the state they show.
    delete m_header;
    delete m_scroll;
    delete m_mergedUndo;
}

QSize MeetingTemplateNoteEditorDialog::sizeHint() const
{
    return {kWidth, kMaxHeight};
}

bool MeetingTemplateNoteEditorDialog::eventFilter(QObject *watched, QEvent *event)
{
    // The route's Escape would end the dialog without the close's question.
    if (watched == m_route && event->type() == QEvent::KeyPress
        && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
        if (!m_confirmingDiscard && !m_saving)
            _handleClose();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void MeetingTemplateNoteEditorDialog::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), nolkColors(this).backgroundSurface);
}

void MeetingTemplateNoteEditorDialog::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (m_discardOverlay)
        m_discardOverlay->setGeometry(rect());
}

QString MeetingTemplateNoteEditorDialog::_currentMarkdown() const
{
    return MeetingMinutesEditorBridge::markdownFromEditorState(*m_editorState);
}

void MeetingTemplateNoteEditorDialog::_markEditorEdited()
{
    m_edited = _currentMarkdown() != m_baselineMarkdown;
}

void MeetingTemplateNoteEditorDialog::runOnEditor(void (*operation)(RichTextEditorState &))
{
    operation(*m_editorState);
    _markEditorEdited();
    m_editor->editor()->setFocus(Qt::OtherFocusReason);
}

void MeetingTemplateNoteEditorDialog::applyChrome()
{
    m_titleBar->setState(m_saving, !m_confirmingDiscard);
    m_header->setHeaderEnabled(!m_confirmingDiscard && !m_saving);
    if (m_find)
        m_find->controller()->setEnabled(!m_confirmingDiscard && !m_saving);
}

void MeetingTemplateNoteEditorDialog::releaseEditorTableState()
{
    // No table handle or menu outlives the dialog.
    if (m_editorState)
        clearTableEditingChrome(*m_editorState);
}

QCoro::Task<> MeetingTemplateNoteEditorDialog::_handleSave()
{
    if (m_saving || m_closed)
        co_return;
    const QString markdown = _currentMarkdown();
    if (markdown == m_baselineMarkdown || !m_onSave) {
        releaseEditorTableState();
        close(true);
        co_return;
    }
    m_saving = true;
    applyChrome();
    const QPointer<MeetingTemplateNoteEditorDialog> self(this);
    QCoro::Task<bool> saving = m_onSave(markdown);
    const bool saved = co_await std::move(saving);
    if (!self || m_closed)
        co_return;
    m_saving = false;
    if (saved) {
        showNolkToast(m_route ? static_cast<QWidget *>(m_route) : this, S::of(this).meetingMinutesEditSaved());
        releaseEditorTableState();
        close(true);
        co_return;
    }
    applyChrome();
}

void MeetingTemplateNoteEditorDialog::_handleClose()
{
    if (m_saving || m_confirmingDiscard || m_closed)
        return;
    _markEditorEdited();
    if (!m_edited) {
        releaseEditorTableState();
        close(false);
        return;
    }
    m_confirmingDiscard = true;
    applyChrome();
    m_discardOverlay
        = new MeetingMinutesDiscardOverlay([this] { _continueEditing(); }, [this] { _discardAndClose(); }, this);
}

void MeetingTemplateNoteEditorDialog::_continueEditing()
{
    m_confirmingDiscard = false;
    if (m_discardOverlay) {
        m_discardOverlay->hide();
        m_discardOverlay->deleteLater();
    }
    applyChrome();
}

void MeetingTemplateNoteEditorDialog::_discardAndClose()
{
    releaseEditorTableState();
    close(false);
}

void MeetingTemplateNoteEditorDialog::close(bool saved)
{
    if (m_closed)
        return;
    m_closed = true;
    if (m_route)
        m_route->popWith(saved);
}

QCoro::Task<std::optional<bool>> showMeetingTemplateNoteEditorDialog(QWidget *context, QString markdown,
                                                                     MeetingTemplateNoteSave onSave,
                                                                     QString meetingTitle)
{
    NolkDialogOptions options;
    options.barrierDismissible = false;
    options.width = MeetingTemplateNoteEditorDialog::kWidth;
    options.maxHeightFactor = MeetingTemplateNoteEditorDialog::kMaxHeightFactor;
    QCoro::Task<std::optional<bool>> shown = showNolkDialog<bool>(
        context,
        [markdown = std::move(markdown), onSave = std::move(onSave),
         meetingTitle = std::move(meetingTitle)](NolkDialogRoute &route) -> QWidget * {
            return new MeetingTemplateNoteEditorDialog(route, markdown, meetingTitle, onSave);
        },
        options);
    const std::optional<bool> result = co_await std::move(shown);
    co_return result.value_or(false);
}

} // namespace nolk
