#include "app/pages/meeting/minutes/editor/meeting_minutes_editor_dialog.h"

#include "app/generated/l10n/l10n.h"
#include "app/models/rich_text_editor_state.h"
#include "app/pages/meeting/minutes/editor/meeting_minutes_editor_header.h"
#include "app/pages/meeting/minutes/editor/meeting_minutes_find_bar.h"
#include "app/pages/meeting/minutes/editor/meeting_minutes_merged_undo_redo.h"
#include "app/pages/meeting/minutes/editor/meeting_minutes_task_editor.h"
#include "app/services/meeting/minutes/meeting_minutes_editor_bridge.h"
#include "app/theme/nolk_theme_context.h"
#include "app/widgets/base/nolk_desktop_dialog.h"
#include "app/widgets/base/nolk_dialogs.h"
#include "app/widgets/base/nolk_text.h"
#include "app/widgets/base/nolk_toast.h"
#include "app/widgets/business/meeting_minutes_editor_section_editor.h"
#include "app/widgets/business/meeting_minutes_editor_theme.h"
#include "app/widgets/business/rich_text_editor_widget.h"
#include "runtime/async/spawn.h"
#include "runtime/clock/timer.h"

#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QVBoxLayout>

#include <cmath>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

constexpr QStringView kMinutesEditorDialogTag = u"MeetingMinutesEditorDialog";
constexpr std::chrono::milliseconds kSectionScrollSettleDelay {180};
constexpr std::chrono::milliseconds kSectionScrollRetryDelay {32};
constexpr std::chrono::milliseconds kSectionScrollStableDelay {40};
constexpr int kSectionScrollAttempts = 24;

// A section's fixed title over its content.
QWidget *minutesLockedSection(const QString &title, QWidget *content, QWidget *parent)
{
    auto *block = new QWidget(parent);
    auto *column = new QVBoxLayout(block);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(int(MeetingMinutesEditorChromeMetrics::sectionTitleGapOf(block)));
    auto *label
        = new NolkText(title, NolkTextVariant::titleSmall, NolkTextTone::primary, NolkTextWeight::semibold, block);
    label->setObjectName(u"minutes-editor-locked-title"_s);
    label->setHeading(true);
    column->addWidget(label);
    content->setParent(block);
    column->addWidget(content);
    return block;
}

bool sameEditorTaskTexts(const QList<MeetingMinutesEditableTask> &a, const QList<MeetingMinutesEditableTask> &b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        const MeetingMinutesEditableTask &x = a.at(i);
        const MeetingMinutesEditableTask &y = b.at(i);
        // Completion counts: a ticked task is a change the close must ask about.
        if (x.event != y.event || x.assignee != y.assignee || x.datetime != y.datetime || x.completed != y.completed)
            return false;
    }
    return true;
}

} // namespace

MeetingMinutesDiscardOverlay::MeetingMinutesDiscardOverlay(std::function<void()> onContinue,
                                                           std::function<void()> onDiscard, QWidget *parent)
    : QWidget(parent)
    , m_onContinue(onContinue)
{
    setObjectName(u"minutes-discard-overlay"_s);
    setAttribute(Qt::WA_NoMousePropagation);
    const S s = S::current();
    NolkDesktopDialogPanelParams params;
    params.title = new NolkDesktopDialogPanelTitle(s.meetingMinutesEditUnsavedTitle());
    params.message = s.meetingMinutesEditUnsavedMessage();
    params.onClose = onContinue;
    params.primaryAction = NolkDesktopDialogAction {.label = s.meetingMinutesExitWithoutSave(),
                                                    .onPressed = std::move(onDiscard),
                                                    .variant = NolkButtonVariant::danger,
                                                    .key = u"minutes-discard-confirm"_s};
    params.secondaryAction = NolkDesktopDialogAction {.label = s.meetingMinutesContinueEditing(),
                                                      .onPressed = std::move(onContinue),
                                                      .variant = NolkButtonVariant::secondary,
                                                      .key = u"minutes-discard-continue"_s};
    auto *panel = new NolkDesktopDialogPanel(std::move(params), this);
    auto *layout = new QVBoxLayout(this);
    const int margin = int(nolkSpace(this).pageGutter());
    layout->setContentsMargins(margin, margin, margin, margin);
    layout->addWidget(panel, 0, Qt::AlignCenter);
    setGeometry(parent->rect());
    parent->installEventFilter(this);
    raise();
    show();
    panel->setFocus(Qt::OtherFocusReason);
    if (QWidget *next = panel->findChild<QWidget *>(u"minutes-discard-continue"_s))
        next->setFocus(Qt::OtherFocusReason);
}

bool MeetingMinutesDiscardOverlay::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        setGeometry(parentWidget()->rect());
    return QWidget::eventFilter(watched, event);
}

void MeetingMinutesDiscardOverlay::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        if (m_onContinue)
            m_onContinue();
        return;
    }
    QWidget::keyPressEvent(event);
}

void MeetingMinutesDiscardOverlay::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), nolkColors(this).backgroundScrim);
}

MeetingMinutesEditorDialog::MeetingMinutesEditorDialog(NolkDialogRoute &route, MeetingMinutesEditableDocument document,
                                                       MeetingMinutesSectionId initialSection,
                                                       const QString &meetingTitle, MeetingMinutesEditorSave save,
                                                       QWidget *parent)
    : QWidget(parent)
    , m_route(&route)
    , m_save(std::move(save))
    , m_baseline(document.deepClone())
    , m_document(document.deepClone())
    , m_initialSection(initialSection)
    , m_overviewState(MeetingMinutesEditorBridge::createEditorStateFromMarkdown(document.overviewMarkdown()))
    , m_topicsState(MeetingMinutesEditorBridge::createEditorStateFromMarkdown(document.topicsMarkdown()))
    , m_focus(new MeetingMinutesEditorFocus(initialSection, this))
{
    setObjectName(u"minutes-editor-dialog"_s);
    m_overviewWritten = MeetingMinutesEditorBridge::markdownFromEditorState(*m_overviewState);
    m_topicsWritten = MeetingMinutesEditorBridge::markdownFromEditorState(*m_topicsState);
    const S s = S::current();
    m_overviewEditor = new MeetingMinutesSectionEditor(m_overviewState.get());
    m_overviewEditor->setObjectName(u"minutes-overview"_s);
    m_overviewEditor->setSectionName(s.meetingOverview());
    m_topicsEditor = new MeetingMinutesSectionEditor(m_topicsState.get());
    m_topicsEditor->setObjectName(u"minutes-topics"_s);
    m_topicsEditor->setSectionName(s.meetingMainTopics());
    m_mergedUndo = new MeetingMinutesMergedUndoRedo(m_overviewState.get(), m_overviewEditor, m_topicsState.get(),
                                                    m_topicsEditor, this);
    m_mergedUndo->setReleaseEditor([this](RichTextEditorState *state) { releaseEditor(state); });
    m_overviewEditor->setMergedUndoShortcuts(m_mergedUndo->commandShortcutEvents());
    m_topicsEditor->setMergedUndoShortcuts(m_mergedUndo->commandShortcutEvents());

    m_titleBar = new MeetingMinutesEditorTitleBar(
        s.meetingMinutesEditNamed(meetingTitle),
        [self = QPointer<MeetingMinutesEditorDialog>(this)] {
            if (self)
                spawn(kMinutesEditorDialogTag, u"save minutes"_s, self->_handleSave());
        },
        [this] { _handleClose(); }, this);
    MeetingMinutesEditorHeader::Actions actions;
    actions.undo = [this] { _undo(); };
    actions.redo = [this] { _redo(); };
    actions.body = [this] { runOnActiveEditor(&MeetingMinutesEditorBridge::setBody); };
    actions.heading1 = [this] { runOnActiveEditor(&MeetingMinutesEditorBridge::setHeading1); };
    actions.heading2 = [this] { runOnActiveEditor(&MeetingMinutesEditorBridge::setHeading2); };
    actions.outdent = [this] { runOnActiveEditor(&MeetingMinutesEditorBridge::outdent); };
    actions.indent = [this] { runOnActiveEditor(&MeetingMinutesEditorBridge::indent); };
    actions.bulletList = [this] { runOnActiveEditor(&MeetingMinutesEditorBridge::setBulletList); };
    actions.orderedList = [this] { runOnActiveEditor(&MeetingMinutesEditorBridge::setOrderedList); };
    m_header = new MeetingMinutesEditorHeader(m_overviewState.get(), m_topicsState.get(), m_mergedUndo, m_focus,
                                              std::move(actions), this);

    m_taskEditor = new MeetingMinutesTaskEditor(
        m_document.tasks(),
        [this](QList<MeetingMinutesEditableTask> tasks) { _commit(m_document.copyWith({.tasks = std::move(tasks)})); },
        [this] { m_focus->setSection(MeetingMinutesSectionId::tasks); });

    auto *body = new QWidget;
    body->setObjectName(u"minutes-editor-body"_s);
    body->setMaximumWidth(kBodyMaxWidth);
    auto *column = new QVBoxLayout(body);
    const int inset = int(MeetingMinutesEditorChromeMetrics::toolbarInsetOf(this));
    column->setContentsMargins(inset, 0, inset, 0);
    column->setSpacing(int(MeetingMinutesEditorChromeMetrics::sectionGapOf(this)));
    m_sections[0] = minutesLockedSection(s.meetingOverview(), m_overviewEditor, body);
    m_sections[1] = minutesLockedSection(s.meetingMainTopics(), m_topicsEditor, body);
    m_sections[2] = minutesLockedSection(s.meetingActionItems(), m_taskEditor, body);
    for (QWidget *section : m_sections)
        column->addWidget(section);
    column->addStretch(1);

    auto *page = new QWidget;
    auto *pageLayout = new QVBoxLayout(page);
    const int gap = int(MeetingMinutesEditorChromeMetrics::sectionGapOf(this));
    pageLayout->setContentsMargins(0, gap, 0, gap);
    // The body takes the width up to its maximum, centred.
    auto *centred = new QHBoxLayout;
    centred->addStretch(1);
    centred->addWidget(body, 100);
    centred->addStretch(1);
    pageLayout->addLayout(centred);
    pageLayout->addStretch(1);
    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(u"minutes-editor-scroll"_s);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setWidget(page);
    m_scroll->viewport()->setAutoFillBackground(false);
    page->setAutoFillBackground(false);

    m_findBarSlot = new QWidget(this);
    m_findBarSlot->setObjectName(u"minutes-editor-find-slot"_s);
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
        this, m_findBarSlot,
        {{m_overviewState.get(), [this]() -> QTextEdit * { return m_overviewEditor->editor(); }},
         {m_topicsState.get(), [this]() -> QTextEdit * { return m_topicsEditor->editor(); }}},
        m_mergedUndo);
    const auto openFind = [this] { m_find->controller()->open(); };
    m_header->setFindOpener(openFind);
    m_overviewEditor->setFindOpener(openFind);
    m_topicsEditor->setFindOpener(openFind);
    connect(m_taskEditor, &MeetingMinutesTaskEditor::rowsChanged, this, [this] { syncTaskFindFields(); });
    syncTaskFindFields();

    const auto onFocused = [this](MeetingMinutesSectionId section) {
        RichTextEditorState *other
            = section == MeetingMinutesSectionId::overview ? m_topicsState.get() : m_overviewState.get();
        MeetingMinutesSectionEditor *otherEditor
            = section == MeetingMinutesSectionId::overview ? m_topicsEditor : m_overviewEditor;
        releaseEditor(other);
        if (otherEditor->editor()->hasFocus())
            otherEditor->editor()->clearFocus();
        m_focus->setSection(section);
    };
    connect(m_overviewEditor, &MeetingMinutesSectionEditor::focused, this,
            [onFocused] { onFocused(MeetingMinutesSectionId::overview); });
    connect(m_topicsEditor, &MeetingMinutesSectionEditor::focused, this,
            [onFocused] { onFocused(MeetingMinutesSectionId::topics); });
    // Only the user's edits count (those the history records): the layout's
    // corrections of a table just opened are no change.
    for (RichTextEditorState *state : {m_overviewState.get(), m_topicsState.get()})
        connect(state, &RichTextEditorState::transactionEvent, this,
                [this](RichTextTransactionTime, const RichTextTransaction &, const RichTextApplyOptions &options) {
                    if (options.recordUndo || options.recordRedo)
                        _markEditorEdited();
                });

    route.installEventFilter(this);
    applyChrome();
    const QPointer<MeetingMinutesEditorDialog> self(this);
    Timer::singleShot(kSectionScrollSettleDelay, this, [self] {
        if (self)
            self->scrollToSectionWhenStable(0, 0, std::nullopt);
    });
}

MeetingMinutesEditorDialog::~MeetingMinutesEditorDialog()
{
    releaseEditorTableState();
    // Find goes first: it watches the editors and the task fields.
    delete m_find;
    // The views go before the states they show.
    delete m_header;
    delete m_scroll;
    delete m_mergedUndo;
}

QSize MeetingMinutesEditorDialog::sizeHint() const
{
    // The route limits the height to 0.92 of the window: 680 on any window taller than about 739.
    return {kWidth, kMaxHeight};
}

bool MeetingMinutesEditorDialog::eventFilter(QObject *watched, QEvent *event)
{
    // The route's Escape would end the dialog without the close's question.
    if (watched == m_route && event->type() == QEvent::KeyPress
        && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
        if (!m_discardPromptVisible && !m_saving)
            _handleClose();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void MeetingMinutesEditorDialog::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), nolkColors(this).backgroundSurface);
}

void MeetingMinutesEditorDialog::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (m_discardOverlay)
        m_discardOverlay->setGeometry(rect());
}

MeetingMinutesSectionId MeetingMinutesEditorDialog::focusedSection() const
{
    return m_focus->section();
}

QWidget *MeetingMinutesEditorDialog::sectionBlock(MeetingMinutesSectionId section) const
{
    return m_sections[int(section)];
}

RichTextEditorState *MeetingMinutesEditorDialog::activeEditorState() const
{
    switch (m_focus->section()) {
    case MeetingMinutesSectionId::overview: return m_overviewState.get();
    case MeetingMinutesSectionId::topics: return m_topicsState.get();
    case MeetingMinutesSectionId::tasks: return nullptr;
    }
    return nullptr;
}

void MeetingMinutesEditorDialog::runOnActiveEditor(void (*command)(RichTextEditorState &))
{
    RichTextEditorState *active = activeEditorState();
    if (!active)
        return;
    command(*active);
    _markEditorEdited();
    MeetingMinutesSectionEditor *editor = active == m_overviewState.get() ? m_overviewEditor : m_topicsEditor;
    editor->editor()->setFocus(Qt::OtherFocusReason);
}

void MeetingMinutesEditorDialog::_undo()
{
    m_mergedUndo->undo();
    _markEditorEdited();
}

void MeetingMinutesEditorDialog::_redo()
{
    m_mergedUndo->redo();
    _markEditorEdited();
}

void MeetingMinutesEditorDialog::releaseEditor(RichTextEditorState *state)
{
    if (state && state->selection())
        state->setSelection(std::nullopt);
}

void MeetingMinutesEditorDialog::releaseEditorTableState()
{
    // The table chrome of the section editors is cleared where its views live.
}

void MeetingMinutesEditorDialog::_commit(const MeetingMinutesEditableDocument &document)
{
    m_document = document;
    m_edited = !_documentsEqual(m_baseline, m_document);
}

void MeetingMinutesEditorDialog::_syncMarkdownFromEditors()
{
    // The writer's form of stored markdown is not always the stored text (a
    // table's separator, its hints): an editor that writes what it did when
    // opened has not changed, and its section keeps the text it came with.
    const QString overview = MeetingMinutesEditorBridge::markdownFromEditorState(*m_overviewState);
    const QString topics = MeetingMinutesEditorBridge::markdownFromEditorState(*m_topicsState);
    m_document = m_document.copyWith({
        .overviewMarkdown = overview == m_overviewWritten ? m_baseline.overviewMarkdown() : overview,
        .topicsMarkdown = topics == m_topicsWritten ? m_baseline.topicsMarkdown() : topics,
    });
    m_edited = !_documentsEqual(m_baseline, m_document);
}

bool MeetingMinutesEditorDialog::_documentsEqual(const MeetingMinutesEditableDocument &a,
                                                 const MeetingMinutesEditableDocument &b)
{
    return a.overviewMarkdown() == b.overviewMarkdown() && a.topicsMarkdown() == b.topicsMarkdown()
        && sameEditorTaskTexts(a.tasks(), b.tasks());
}

void MeetingMinutesEditorDialog::applyChrome()
{
    const bool enabled = !m_discardPromptVisible && !m_saving;
    m_titleBar->setState(m_saving, !m_discardPromptVisible);
    m_header->setHeaderEnabled(enabled);
    if (m_find)
        m_find->controller()->setEnabled(enabled);
}

void MeetingMinutesEditorDialog::syncTaskFindFields()
{
    MeetingMinutesFindController *find = m_find->controller();
    QList<std::shared_ptr<MinutesFindTextField>> kept;
    for (const std::shared_ptr<MinutesFindTextField> &field : std::as_const(m_taskFindFields)) {
        const bool shown = field->edit
            && std::any_of(m_taskEditor->rows().begin(), m_taskEditor->rows().end(),
                           [&](MeetingMinutesTaskEditRow *row) { return row->eventField() == field->edit; });
        if (shown)
            kept.append(field);
        else
            find->unregisterField(field);
    }
    m_taskFindFields = kept;
    for (MeetingMinutesTaskEditRow *row : m_taskEditor->rows()) {
        const bool known
            = std::any_of(kept.begin(), kept.end(), [row](const auto &f) { return f->edit == row->eventField(); });
        if (known)
            continue;
        auto field = std::make_shared<MinutesFindTextField>();
        field->edit = row->eventField();
        const QPointer<MeetingMinutesTaskEditRow> guard(row);
        field->onReplaced = [guard](const QString &text) {
            if (guard)
                guard->replaceEvent(text);
        };
        m_taskFindFields.append(field);
        find->registerField(field);
    }
}

QCoro::Task<> MeetingMinutesEditorDialog::_handleSave()
{
    if (m_saving || m_closed)
        co_return;
    _syncMarkdownFromEditors();
    m_saving = true;
    applyChrome();
    const QPointer<MeetingMinutesEditorDialog> self(this);
    bool saved = false;
    if (m_save) {
        QCoro::Task<bool> saving = m_save(m_document);
        saved = co_await std::move(saving);
    }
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

void MeetingMinutesEditorDialog::_handleClose()
{
    if (m_saving || m_discardPromptVisible || m_closed)
        return;
    if (!m_edited) {
        _syncMarkdownFromEditors();
        if (!m_edited) {
            releaseEditorTableState();
            close(false);
            return;
        }
    }
    m_discardPromptVisible = true;
    applyChrome();
    m_discardOverlay
        = new MeetingMinutesDiscardOverlay([this] { _continueEditing(); }, [this] { _discardAndClose(); }, this);
}

void MeetingMinutesEditorDialog::_continueEditing()
{
    m_discardPromptVisible = false;
    if (m_discardOverlay) {
        m_discardOverlay->hide();
        m_discardOverlay->deleteLater();
    }
    applyChrome();
}

void MeetingMinutesEditorDialog::_discardAndClose()
{
    releaseEditorTableState();
    close(false);
}

void MeetingMinutesEditorDialog::close(bool saved)
{
    if (m_closed)
        return;
    m_closed = true;
    if (m_route)
        m_route->popWith(saved);
}

void MeetingMinutesEditorDialog::scrollToSectionWhenStable(int attempt, int stableCount, std::optional<QPoint> previous)
{
    QWidget *target = sectionBlock(m_initialSection);
    const QPointer<MeetingMinutesEditorDialog> self(this);
    const auto retry = [self](std::chrono::milliseconds delay, int next, int stable, std::optional<QPoint> corner) {
        Timer::singleShot(delay, self, [self, next, stable, corner] {
            if (self)
                self->scrollToSectionWhenStable(next, stable, corner);
        });
    };
    const auto scrollAndFocus = [this, target] {
        m_scroll->verticalScrollBar()->setValue(target->mapTo(m_scroll->widget(), QPoint(0, 0)).y());
        focusSection(m_initialSection);
    };
    if (attempt >= kSectionScrollAttempts) {
        scrollAndFocus();
        return;
    }
    if (!target->isVisible() || target->size().isEmpty()) {
        retry(kSectionScrollRetryDelay, attempt + 1, stableCount, previous);
        return;
    }
    const QPoint corner = target->mapToGlobal(QPoint(0, 0));
    const int stable = previous && (corner - *previous).manhattanLength() < 1 ? stableCount + 1 : 0;
    if (m_initialSection != MeetingMinutesSectionId::overview && stable < 2) {
        retry(kSectionScrollStableDelay, attempt + 1, stable, corner);
        return;
    }
    scrollAndFocus();
}

void MeetingMinutesEditorDialog::focusSection(MeetingMinutesSectionId section)
{
    switch (section) {
    case MeetingMinutesSectionId::tasks:
        releaseEditor(m_overviewState.get());
        releaseEditor(m_topicsState.get());
        for (MeetingMinutesSectionEditor *editor : {m_overviewEditor, m_topicsEditor})
            if (editor->editor()->hasFocus())
                editor->editor()->clearFocus();
        m_focus->setSection(MeetingMinutesSectionId::tasks);
        break;
    case MeetingMinutesSectionId::overview:
    case MeetingMinutesSectionId::topics: {
        const bool overview = section == MeetingMinutesSectionId::overview;
        RichTextEditorState *state = overview ? m_overviewState.get() : m_topicsState.get();
        MeetingMinutesSectionEditor *editor = overview ? m_overviewEditor : m_topicsEditor;
        MeetingMinutesSectionEditor *other = overview ? m_topicsEditor : m_overviewEditor;
        releaseEditor(overview ? m_topicsState.get() : m_overviewState.get());
        if (other->editor()->hasFocus())
            other->editor()->clearFocus();
        editor->editor()->setFocus(Qt::OtherFocusReason);
        MeetingMinutesEditorBridge::focusAtDocumentStart(*state);
        m_focus->setSection(section);
        break;
    }
    }
}

QCoro::Task<std::optional<bool>> showMeetingMinutesEditorDialog(QWidget *context,
                                                                MeetingMinutesEditableDocument document,
                                                                MeetingMinutesEditorSave save,
                                                                MeetingMinutesSectionId section, QString meetingTitle)
{
    NolkDialogOptions options;
    options.barrierDismissible = false;
    options.width = MeetingMinutesEditorDialog::kWidth;
    options.maxHeightFactor = MeetingMinutesEditorDialog::kMaxHeightFactor;
    QCoro::Task<std::optional<bool>> shown = showNolkDialog<bool>(
        context,
        [document = std::move(document), save = std::move(save), section,
         meetingTitle = std::move(meetingTitle)](NolkDialogRoute &route) -> QWidget * {
            return new MeetingMinutesEditorDialog(route, document, section, meetingTitle, save);
        },
        options);
    const std::optional<bool> result = co_await std::move(shown);
    co_return result.value_or(false);
}

} // namespace nolk
