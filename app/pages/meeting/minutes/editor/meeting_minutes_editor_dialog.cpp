/*
 * Edits the overview, the main topics and the tasks of a minutes document and hands the result to
 * a save callback. The two texts live in editor states and are turned into markdown for m_document
 * when the dialog saves or needs to know whether it changed, while task changes are committed at
 * once. m_baseline keeps the document as it came, and comparing with it tells a real edit from
 * none. Short texts are read in the constructor; long ones arrive later through loadSection(). The
 * chrome decides when to save, ask or close and calls back in here for the content.
 */
#include "app/pages/meeting/minutes/editor/meeting_minutes_editor_dialog.h"

#include "app/generated/l10n/l10n.h"
#include "app/models/rich_text/rich_text_document_loader.h"
#include "app/models/rich_text/rich_text_editor_state.h"
#include "app/pages/meeting/minutes/editor/meeting_minutes_editor_header.h"
#include "app/pages/meeting/minutes/editor/meeting_minutes_find_bar.h"
#include "app/pages/meeting/minutes/editor/meeting_minutes_merged_undo_redo.h"
#include "app/pages/meeting/minutes/editor/meeting_minutes_task_editor.h"
#include "app/services/meeting/minutes/meeting_minutes_block_commands.h"
#include "app/services/meeting/minutes/meeting_minutes_editor_codec.h"
#include "app/widgets/base/nolk_text.h"
#include "app/widgets/base/overlays/nolk_dialogs.h"
#include "app/widgets/business/minutes_editor/meeting_minutes_editor_section_editor.h"
#include "app/widgets/business/minutes_editor/meeting_minutes_editor_theme.h"
#include "app/widgets/business/minutes_editor/rich_text_editor_widget.h"
#include "runtime/async/spawn.h"
#include "runtime/clock/timer.h"
#include "runtime/memory/freed_pages.h"

#include <QtConcurrent/QtConcurrentRun>
#include <QtCore/QFutureWatcher>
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
// With 32 to 40 ms between tries, 24 attempts last about 0.77 to 0.96 seconds. After that the
// dialog scrolls to wherever the section is.
constexpr int kSectionScrollAttempts = 24;

// Minutes at least this long are read off the UI thread and written into
// their editor a part a turn, the editor showing that it loads meanwhile;
// shorter ones are read at once (a few milliseconds).
constexpr qsizetype kReadInTurnsFrom = 65536;

// Text of 65535 characters is read here and comes back complete. From 65536 on the state comes
// back empty and marked as loading, which is the mark that loadSection() goes by.
std::unique_ptr<RichTextEditorState> sectionState(const QString &markdown)
{
    if (markdown.size() < kReadInTurnsFrom)
        return MeetingMinutesEditorCodec::createEditorStateFromMarkdown(markdown);
    auto state = std::make_unique<RichTextEditorState>();
    state->setLoading(true);
    return state;
}

// Without a save callback nothing is stored and the dialog stays open.
QCoro::Task<bool> notSaved()
{
    co_return false;
}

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
    // The section editors are made without a parent; the block becomes their owner here.
    content->setParent(block);
    column->addWidget(content);
    return block;
}

// Compares row by row, so the same tasks in another order count as a change. Differences outside
// the four fields below do not.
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

// The baseline and the working document are separate deep clones, so an edit to one cannot reach
// the other. `document` itself is not moved from, because the states and the loadSection() calls
// at the end still read it.
MeetingMinutesEditorDialog::MeetingMinutesEditorDialog(NolkDialogRoute &route, MeetingMinutesEditableDocument document,
                                                       MeetingMinutesSectionId initialSection,
                                                       const QString &meetingTitle, MeetingMinutesEditorSave save,
                                                       QWidget *parent)
    : QWidget(parent)
    , m_save(std::move(save))
    , m_baseline(document.deepClone())
    , m_document(document.deepClone())
    , m_initialSection(initialSection)
    , m_overviewState(sectionState(document.overviewMarkdown()))
    , m_topicsState(sectionState(document.topicsMarkdown()))
    , m_focus(new MeetingMinutesEditorFocus(initialSection, this))
{
    setObjectName(u"minutes-editor-dialog"_s);
    // The first transaction in either editor has both texts written as they were opened, before it
    // changes anything. Written later, the copy would already hold the edit, and the edit would go
    // unnoticed.
    for (RichTextEditorState *state : {m_overviewState.get(), m_topicsState.get()}) {
        connect(state, &RichTextEditorState::transactionEvent, this, [this](RichTextTransactionTime time) {
            if (time == RichTextTransactionTime::before)
                writeAsOpened();
        });
    }
    // Writes the same copies once the event loop runs, if no transaction came first. Whichever is
    // later finds them there and leaves them.
    QMetaObject::invokeMethod(this, &MeetingMinutesEditorDialog::writeAsOpened, Qt::QueuedConnection);
    const S s = S::current();
    m_overviewEditor = new MeetingMinutesSectionEditor(m_overviewState.get());
    m_overviewEditor->setObjectName(u"minutes-overview"_s);
    m_overviewEditor->setSectionName(s.meetingOverview());
    m_topicsEditor = new MeetingMinutesSectionEditor(m_topicsState.get());
    m_topicsEditor->setObjectName(u"minutes-topics"_s);
    m_topicsEditor->setSectionName(s.meetingMainTopics());
    // Each change of the tasks replaces the task list in m_document and leaves the rest as it is,
    // so saving has no tasks to collect.
    m_taskEditor = new MeetingMinutesTaskEditor(
        m_document.tasks(),
        [this](QList<MeetingMinutesEditableTask> tasks) { _commit(m_document.copyWith({.tasks = std::move(tasks)})); },
        [this] { m_focus->setSection(MeetingMinutesSectionId::tasks); });

    QVBoxLayout *column = MeetingMinutesEditorChrome::bodyColumn(this);
    QWidget *body = column->parentWidget();
    column->setSpacing(int(MeetingMinutesEditorChromeMetrics::sectionGapOf(this)));
    // sectionBlock() uses the section's id as the index into this array, so the order here has to
    // match the ids' values.
    m_sections[0] = minutesLockedSection(s.meetingOverview(), m_overviewEditor, body);
    m_sections[1] = minutesLockedSection(s.meetingMainTopics(), m_topicsEditor, body);
    m_sections[2] = minutesLockedSection(s.meetingActionItems(), m_taskEditor, body);
    for (QWidget *section : m_sections)
        column->addWidget(section);
    column->addStretch(1);

    // The tasks are not among the chrome's sections, so the toolbar's commands pass them by; find
    // gets their fields through syncTaskFindFields().
    m_chrome = std::make_unique<MeetingMinutesEditorChrome>(
        *this, route, u"minutes-editor"_s, meetingTitle,
        QList<MeetingMinutesEditorChrome::Section> {
            {MeetingMinutesSectionId::overview, m_overviewState.get(), m_overviewEditor},
            {MeetingMinutesSectionId::topics, m_topicsState.get(), m_topicsEditor}},
        m_focus, column);
    // A signal's handler cannot await, so the save is spawned as a task of its own.
    connect(m_chrome.get(), &MeetingMinutesEditorChrome::saveRequested, this,
            [this] { spawn(kMinutesEditorDialogTag, u"save minutes"_s, _handleSave()); });
    connect(m_chrome.get(), &MeetingMinutesEditorChrome::closeRequested, this,
            &MeetingMinutesEditorDialog::_handleClose);
    connect(m_chrome.get(), &MeetingMinutesEditorChrome::edited, this, &MeetingMinutesEditorDialog::_markEditorEdited);
    // Gives the history the same way to drop an editor's selection that the focus handling uses.
    m_chrome->mergedUndo()->setReleaseEditor([this](RichTextEditorState *state) { releaseEditor(state); });
    connect(m_taskEditor, &MeetingMinutesTaskEditor::rowsChanged, this, [this] { syncTaskFindFields(); });
    // The rows made in the task editor's constructor came before the connection, so they are
    // entered by hand once.
    syncTaskFindFields();

    // Keeps the selection in one text editor at a time. When the overview takes the focus, the
    // topics lose their selection and their focus, and then the overview becomes the section the
    // toolbar works on.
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
    for (auto [state, flag] :
         {std::pair(m_overviewState.get(), &m_overviewChanged), std::pair(m_topicsState.get(), &m_topicsChanged)}) {
        // Points at a member, m_overviewChanged or m_topicsChanged, so each state's handler sets
        // the flag of its own section.
        bool *const changed = flag;
        connect(
            state, &RichTextEditorState::transactionEvent, this,
            [this, changed](RichTextTransactionTime, const RichTextTransaction &, const RichTextApplyOptions &options) {
                // Recording for either direction is enough. The flag decides for a section loaded
                // in turns, which has no copy as opened to compare with.
                if (options.recordUndo || options.recordRedo) {
                    *changed = true;
                    _markEditorEdited();
                }
            });
    }

    // Marks a long section as read in turns right away, before the loader's first transaction and
    // the queued writeAsOpened(). Otherwise the still empty state would be taken for the text as
    // opened.
    loadSection(m_overviewState.get(), m_overviewEditor, document.overviewMarkdown());
    loadSection(m_topicsState.get(), m_topicsEditor, document.topicsMarkdown());

    const QPointer<MeetingMinutesEditorDialog> self(this);
    // The first look at the layout comes after 180 ms; from then on the function schedules its own
    // retries.
    Timer::singleShot(kSectionScrollSettleDelay, this, [self] {
        if (self)
            self->scrollToSectionWhenStable(0, 0, std::nullopt);
    });
}

// Defaulted here, where the types behind the unique pointers are complete.
MeetingMinutesEditorDialog::~MeetingMinutesEditorDialog() = default;

MeetingMinutesSectionId MeetingMinutesEditorDialog::focusedSection() const
{
    return m_focus->section();
}

QWidget *MeetingMinutesEditorDialog::sectionBlock(MeetingMinutesSectionId section) const
{
    return m_sections[int(section)];
}

// Leaves a state without a selection alone, so that no needless change is announced.
void MeetingMinutesEditorDialog::releaseEditor(RichTextEditorState *state)
{
    if (state && state->selection())
        state->setSelection(std::nullopt);
}

void MeetingMinutesEditorDialog::_commit(const MeetingMinutesEditableDocument &document)
{
    m_document = document;
    // Compared afresh, not just set: a task ticked and unticked again is no edit. The texts in
    // m_document may be older than the editors here, which is why _handleClose() syncs them before
    // it accepts a false.
    m_edited = !_documentsEqual(m_baseline, m_document);
}

// Fills each copy at most once. What is kept is the editor's own output and not the stored
// markdown, so that _syncMarkdownFromEditors() compares two texts by the same writer. Sections
// read in turns are left out and go by their changed flag.
void MeetingMinutesEditorDialog::writeAsOpened()
{
    if (!m_overviewWritten && !m_overviewInTurns)
        m_overviewWritten = MeetingMinutesEditorCodec::markdownFromEditorState(*m_overviewState);
    if (!m_topicsWritten && !m_topicsInTurns)
        m_topicsWritten = MeetingMinutesEditorCodec::markdownFromEditorState(*m_topicsState);
}

bool MeetingMinutesEditorDialog::loading() const
{
    return m_overviewState->isLoading() || m_topicsState->isLoading();
}

// Carries a long text in: a worker decodes the markdown, a loader then writes the nodes into the
// state, and at its end the codec finishes the state and the editor opens for typing. A section
// that was read in the constructor returns at once.
void MeetingMinutesEditorDialog::loadSection(RichTextEditorState *state, MeetingMinutesSectionEditor *section,
                                             const QString &markdown)
{
    if (!state->isLoading())
        return;
    (state == m_overviewState.get() ? m_overviewInTurns : m_topicsInTurns) = true;
    RichTextEditorWidget *editor = section->editor();
    // Read-only and saying so until the whole text is in: nothing typed meanwhile is lost.
    editor->setReadOnly(true);
    editor->setPlaceholderText(S::current().commonContentLoading());
    // A child of the dialog: when the dialog goes, the watcher goes too, and the handler below is
    // not called for it.
    auto *reading = new QFutureWatcher<MeetingMinutesDecodedMarkdown>(this);
    connect(reading, &QFutureWatcherBase::finished, this, [this, reading, state, editor] {
        // Moves the result out of the future, so it can be taken just this once.
        MeetingMinutesDecodedMarkdown decoded = reading->future().takeResult();
        reading->deleteLater();
        // The read's own pages, freed on its worker, go back before the document grows.
        giveFreedPagesBack();
        auto *loader = new RichTextDocumentLoader(state, std::move(decoded.nodes), std::move(decoded.longTexts), this);
        connect(loader, &RichTextDocumentLoader::finished, this,
                [loader, state, editor, hints = std::move(decoded.tableHints)] {
                    loader->deleteLater();
                    MeetingMinutesEditorCodec::finishEditorState(*state, hints);
                    // And what is left of its nodes, once all are written.
                    giveFreedPagesBack();
                    // The state counts as loading until the codec has finished it, and read-only
                    // is lifted after that, so that no typing falls in between.
                    state->setLoading(false);
                    editor->setPlaceholderText({});
                    editor->setReadOnly(false);
                    // The caret the section took while its text was not in yet.
                    if (editor->hasFocus())
                        MeetingMinutesBlockCommands::focusAtDocumentStart(*state);
                });
        loader->start();
    });
    // Set after the connection, so that a quick finish is not missed. The worker gets its own copy
    // of the markdown and needs nothing of the dialog.
    reading->setFuture(QtConcurrent::run(&MeetingMinutesEditorCodec::decodeForEditor, markdown));
}

void MeetingMinutesEditorDialog::_syncMarkdownFromEditors()
{
    // The writer's form of stored markdown is not always the stored text (a
    // table's separator, its hints): an editor that writes what it did when
    // opened has not changed, and its section keeps the text it came with.
    const auto sectionMarkdown = [](const RichTextEditorState &state, const std::optional<QString> &asOpened,
                                    bool inTurns, bool changed, const QString &stored) {
        // There is no copy as opened to compare with, so the user's recorded edits decide. Typing
        // a letter and deleting it again still counts as a change here.
        if (inTurns)
            return changed ? MeetingMinutesEditorCodec::markdownFromEditorState(state) : stored;
        // No copy yet means that no transaction has run in the editors either, since the first one
        // makes the copies. The stored text still holds.
        if (!asOpened)
            return stored;
        const QString written = MeetingMinutesEditorCodec::markdownFromEditorState(state);
        // A letter typed and deleted again gives the same output as at the opening, and the stored
        // text is kept to the character.
        return written == *asOpened ? stored : written;
    };
    // The stored texts come from m_baseline and not from m_document, which may hold an edit from a
    // save that was refused. The tasks are not touched, as _commit() has already put them in.
    m_document = m_document.copyWith({
        .overviewMarkdown = sectionMarkdown(*m_overviewState, m_overviewWritten, m_overviewInTurns, m_overviewChanged,
                                            m_baseline.overviewMarkdown()),
        .topicsMarkdown = sectionMarkdown(*m_topicsState, m_topicsWritten, m_topicsInTurns, m_topicsChanged,
                                          m_baseline.topicsMarkdown()),
    });
    m_edited = !_documentsEqual(m_baseline, m_document);
}

bool MeetingMinutesEditorDialog::_documentsEqual(const MeetingMinutesEditableDocument &a,
                                                 const MeetingMinutesEditableDocument &b)
{
    // The texts must match exactly; a different space counts as a change.
    return a.overviewMarkdown() == b.overviewMarkdown() && a.topicsMarkdown() == b.topicsMarkdown()
        && sameEditorTaskTexts(a.tasks(), b.tasks());
}

// Brings find's fields in line with the task rows. A field whose row is still shown stays
// registered as the same object, one whose row has gone is taken out, and a new row gets a new
// field. It needs m_chrome, so the constructor calls it after the chrome is made.
void MeetingMinutesEditorDialog::syncTaskFindFields()
{
    MeetingMinutesFindController *find = m_chrome->findScope()->controller();
    QList<std::shared_ptr<MinutesFindTextField>> kept;
    // One copy of the rows: the start of one copy and the end of another are two lists.
    const QList<MeetingMinutesTaskEditRow *> rows = m_taskEditor->rows();
    for (const std::shared_ptr<MinutesFindTextField> &field : std::as_const(m_taskFindFields)) {
        // A field that has lost its text widget counts as gone.
        const bool shown = field->edit && std::any_of(rows.cbegin(), rows.cend(), [&](MeetingMinutesTaskEditRow *row) {
                               return row->eventField() == field->edit;
                           });
        if (shown)
            kept.append(field);
        else
            find->unregisterField(field);
    }
    m_taskFindFields = kept;
    for (MeetingMinutesTaskEditRow *row : m_taskEditor->rows()) {
        // Looks in `kept`, the fields that survived, and not in m_taskFindFields, which grows
        // during this loop.
        const bool known
            = std::any_of(kept.begin(), kept.end(), [row](const auto &f) { return f->edit == row->eventField(); });
        if (known)
            continue;
        auto field = std::make_shared<MinutesFindTextField>();
        field->edit = row->eventField();
        const QPointer<MeetingMinutesTaskEditRow> guard(row);
        // A replacement goes through the row, so that the task's event changes and not just the
        // shown text. Find may hold the field longer than the row lives, hence the guard.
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
    // The chrome calls this after it has turned away a second save and entered its saving state.
    // The sync has to come before m_save, which gets m_document as it then stands. A result of
    // false keeps the dialog open.
    return m_chrome->save([this] {
        _syncMarkdownFromEditors();
        return m_save ? m_save(m_document) : notSaved();
    });
}

void MeetingMinutesEditorDialog::_handleClose()
{
    m_chrome->requestClose([this] {
        // A known edit is enough to ask, so the markdown is not written for it. A false may be out
        // of date and is checked against the editors first.
        if (!m_edited)
            _syncMarkdownFromEditors();
        return m_edited;
    });
}

void MeetingMinutesEditorDialog::_continueEditing()
{
    m_chrome->continueEditing();
}

void MeetingMinutesEditorDialog::_discardAndClose()
{
    m_chrome->discard();
}

// Waits until the layout has settled before it scrolls, as a section's place still moves while
// those above it grow. The overview needs no such wait and is taken as soon as it is visible.
// Another section must show the same corner three times: the first look gives a count of 0, the
// next two 1 and 2. With 40 ms between looks, that is 80 ms after the first at the earliest.
void MeetingMinutesEditorDialog::scrollToSectionWhenStable(int attempt, int stableCount, std::optional<QPoint> previous)
{
    QWidget *target = sectionBlock(m_initialSection);
    const QPointer<MeetingMinutesEditorDialog> self(this);
    const auto retry = [self](std::chrono::milliseconds delay, int next, int stable, std::optional<QPoint> corner) {
        // The dialog may close between two tries; the pointer is tested when the timer fires.
        Timer::singleShot(delay, self, [self, next, stable, corner] {
            if (self)
                self->scrollToSectionWhenStable(next, stable, corner);
        });
    };
    const auto scrollAndFocus = [this, target] {
        QScrollArea *scroll = m_chrome->scrollArea();
        // The section's place is taken within the scrolled page, so it does not depend on how far
        // the page is scrolled now. The scroll bar limits the value to its range.
        scroll->verticalScrollBar()->setValue(target->mapTo(scroll->widget(), QPoint(0, 0)).y());
        focusSection(m_initialSection);
    };
    // The way out for a layout that never settles: scrolling to a place that may still shift is
    // better than not scrolling.
    if (attempt >= kSectionScrollAttempts) {
        scrollAndFocus();
        return;
    }
    // Nothing to measure yet. The attempt is counted, but the stable count and the last corner are
    // passed on unchanged.
    if (!target->isVisible() || target->size().isEmpty()) {
        retry(kSectionScrollRetryDelay, attempt + 1, stableCount, previous);
        return;
    }
    // Taken on the screen, so a dialog that is itself still moving counts as unsettled too.
    const QPoint corner = target->mapToGlobal(QPoint(0, 0));
    // With whole pixels, a distance under 1 means the very same corner. A shift of one pixel
    // starts the count again at 0.
    const int stable = previous && (corner - *previous).manhattanLength() < 1 ? stableCount + 1 : 0;
    if (m_initialSection != MeetingMinutesSectionId::overview && stable < 2) {
        retry(kSectionScrollStableDelay, attempt + 1, stable, corner);
        return;
    }
    scrollAndFocus();
}

// Selects the section for the keyboard and the toolbar. The other editor gives up its selection
// and focus first, so that two editors never show one at the same time.
void MeetingMinutesEditorDialog::focusSection(MeetingMinutesSectionId section)
{
    switch (section) {
    case MeetingMinutesSectionId::tasks:
        releaseEditor(m_overviewState.get());
        releaseEditor(m_topicsState.get());
        for (MeetingMinutesSectionEditor *editor : {m_overviewEditor, m_topicsEditor})
            if (editor->editor()->hasFocus())
                editor->editor()->clearFocus();
        // The tasks become the current section, but no row takes the keyboard.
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
        // In a section still loading this puts the caret into an empty text; loadSection() does it
        // again at the end if the editor has the focus.
        MeetingMinutesBlockCommands::focusAtDocumentStart(*state);
        // Set here as well as in the focus handler, since a widget in an inactive window does not
        // get its focus at once.
        m_focus->setSection(section);
        break;
    }
    }
}

// The arguments are taken by value because the coroutine goes on after the caller's statement has
// ended. True means that a save was taken.
QCoro::Task<std::optional<bool>> showMeetingMinutesEditorDialog(QWidget *context,
                                                                MeetingMinutesEditableDocument document,
                                                                MeetingMinutesEditorSave save,
                                                                MeetingMinutesSectionId section, QString meetingTitle)
{
    QCoro::Task<std::optional<bool>> shown = showNolkDialog<bool>(
        context,
        [document = std::move(document), save = std::move(save), section,
         meetingTitle = std::move(meetingTitle)](NolkDialogRoute &route) -> QWidget * {
            // The builder's captures are constant, so the dialog gets copies and the builder keeps
            // its own.
            return new MeetingMinutesEditorDialog(route, document, section, meetingTitle, save);
        },
        MeetingMinutesEditorChrome::dialogOptions());
    const std::optional<bool> result = co_await std::move(shown);
    // The optional returned is never empty: a dialog that ended without an answer gives false, the
    // same as one closed without saving.
    co_return result.value_or(false);
}

} // namespace nolk
