/*
 * Hosts one section's rich text editor at the full height of its content, so that the page around
 * it does the scrolling. mountEditor builds the editor widget, its table views and its connections
 * for the current state, and runs again for each new state, while the footer, the table controller
 * and the height timer stay. Edits, layout changes, resizes and restyling only start the timer;
 * its timeout measures the text and adjusts the height until the value settles. The state is used
 * but never deleted here.
 */
#include "app/widgets/business/minutes_editor/meeting_minutes_editor_section_editor.h"

#include "app/models/rich_text/rich_text_block_types.h"
#include "app/models/rich_text/rich_text_editor_state.h"
#include "app/services/meeting/minutes/meeting_minutes_block_commands.h"
#include "app/services/meeting/minutes/meeting_minutes_clipboard_commands.h"
#include "app/services/meeting/minutes/meeting_minutes_editor_table_interaction.h"
#include "app/theme/nolk_theme_context.h"
#include "app/widgets/business/minutes_editor/meeting_minutes_editor_debug_log.h"
#include "app/widgets/business/minutes_editor/meeting_minutes_editor_table.h"
#include "app/widgets/business/minutes_editor/rich_text_editor_widget.h"
#include "runtime/clock/timer.h"

#include <QtGui/QAbstractTextDocumentLayout>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QTextDocument>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QVBoxLayout>

#include <cmath>
#include <utility>

using namespace Qt::StringLiterals;

namespace nolk {

namespace {

constexpr std::chrono::milliseconds kHeightDelay {16};
// An edit asks for passes with 8 down to 0 remaining, at least nine in all or about 144 ms at 16
// ms each, even if the height holds still.
constexpr int kForcedPassesAfterEdit = 8;
// At 16 ms apart, 24 failures in a row are about 0.4 seconds of waiting for a measurable editor
// before the estimate is used.
constexpr int kFailuresBeforeEstimate = 24;
// The dialog's page width the estimate lays text out in.
constexpr qreal kEstimatePageWidth = 760;

// The strip below the editor: a click puts the caret on the last line.
class SectionFooter final : public QWidget {
public:
    explicit SectionFooter(std::function<void()> onPress, QWidget *parent)
        : QWidget(parent)
        , m_onPress(std::move(onPress))
    {
        setFixedHeight(MeetingMinutesSectionEditor::kFooterHeight);
        setCursor(Qt::IBeamCursor);
    }

protected:
    void mousePressEvent(QMouseEvent *event) override
    {
        event->accept();
        m_onPress();
    }

private:
    std::function<void()> m_onPress;
};

bool hasRichText(const QString &type)
{
    const RichTextBlockType *row = richTextBlockType(type);
    return row ? row->holdsText : richTextIsTextBlockType(type);
}

} // namespace

MeetingMinutesSectionEditor::MeetingMinutesSectionEditor(RichTextEditorState *state, QWidget *parent)
    : QWidget(parent)
    , m_state(state)
    , m_tableController(new MeetingMinutesTableInteractionController(this))
    , m_footer(new SectionFooter([this] { focusLastLine(); }, this))
    , m_heightTimer(new Timer(this))
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(int(std::ceil(m_sectionHeight)));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_footer);
    m_heightTimer->setSingleShot(true);
    connect(m_heightTimer, &Timer::timeout, this, [this] { updateHeight(m_pendingForcedPasses); });
    m_style = meetingMinutesEditorStyle(this);
    MeetingMinutesEditorErrorLogger::install();
    // Comes last: it inserts into the layout, starts the height timer and syncs the table
    // controller, which must all exist by then.
    mountEditor();
}

MeetingMinutesSectionEditor::~MeetingMinutesSectionEditor()
{
    // The state may already be gone (its owner outlives nothing here): only the chrome is dropped.
    m_tableController->reset();
    // The editor must go while this object's eventFilter is still whole, not later with the other
    // children in the QWidget destructor.
    releaseEditor();
    MeetingMinutesEditorErrorLogger::uninstall();
}

// The list holds find, table deletion, the merged undo when given, list indentation and then the
// standard shortcuts. It passes through meetingMinutesClipboardCommands as a whole, so a shortcut
// added here must be appended before that call.
QList<RichTextCommandShortcut>
MeetingMinutesSectionEditor::commandShortcuts(std::function<void()> openFind,
                                              const std::optional<QList<RichTextCommandShortcut>> &mergedUndo)
{
    QList<RichTextCommandShortcut> shortcuts {
        {u"minutes-find-replace"_s,
         {QKeySequence(Qt::CTRL | Qt::Key_F)},
         [openFind = std::move(openFind)](RichTextEditorState &) {
             if (openFind)
                 openFind();
             return true;
         }},
    };
    shortcuts += meetingMinutesTableDeleteCommands();
    if (mergedUndo)
        shortcuts += *mergedUndo;
    shortcuts += MeetingMinutesBlockCommands::markdownListIndentCommands();
    for (const RichTextCommandShortcut &shortcut : RichTextEditorWidget::standardCommandShortcuts()) {
        const bool history = shortcut.key == u"undo" || shortcut.key == u"redo";
        const bool indentation = shortcut.key == u"indent" || shortcut.key == u"outdent";
        // The standard indent and outdent are always left out, since the list indentation commands
        // above stand in for them. The standard undo and redo go only when merged ones were
        // passed: with nullopt they stay, while an empty list drops them and adds nothing.
        if (indentation || (history && mergedUndo))
            continue;
        shortcuts.append(shortcut);
    }
    return meetingMinutesClipboardCommands(shortcuts);
}

void MeetingMinutesSectionEditor::setEditorState(RichTextEditorState *state)
{
    if (state == m_state)
        return;
    m_state = state;
    // Starts the new content from the minimum, so the old content's height does not linger until
    // the first measurement.
    setSectionHeight(kMinHeight);
    mountEditor();
}

void MeetingMinutesSectionEditor::setMergedUndoShortcuts(QList<RichTextCommandShortcut> shortcuts)
{
    m_mergedUndo = std::move(shortcuts);
    refreshShortcuts();
}

void MeetingMinutesSectionEditor::setFindOpener(std::function<void()> openFind)
{
    m_openFind = std::move(openFind);
    refreshShortcuts();
}

void MeetingMinutesSectionEditor::setSectionName(const QString &name)
{
    m_sectionName = name;
    setAccessibleName(name);
    m_editor->setAccessibleName(name);
}

void MeetingMinutesSectionEditor::mountEditor()
{
    // This connection hangs on the section, not on the editor, so deleting the editor would not
    // end it and the old state would go on emitting changed().
    disconnect(m_transactions);
    releaseEditor();
    m_editor = new RichTextEditorWidget(m_state, this);
    m_editor->setObjectName(u"minutes-section-editor"_s);
    m_editor->setFrameShape(QFrame::NoFrame);
    m_editor->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_editor->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_editor->setAccessibleName(m_sectionName);
    // Every paste and copy speaks minutes markdown, as the keyboard's commands do.
    m_editor->setClipboardCodec({meetingMinutesPasteText, meetingMinutesSelectionMarkdown});
    m_editor->installEventFilter(this);
    m_editor->viewport()->installEventFilter(this);
    static_cast<QVBoxLayout *>(layout())->insertWidget(0, m_editor, 1);
    setFocusProxy(m_editor);
    // Runs before the new table views exist, which is why restyle() checks for them.
    restyle();
    refreshShortcuts();
    m_transactions
        = connect(m_state, &RichTextEditorState::transactionEvent, this,
                  [this](RichTextTransactionTime, const RichTextTransaction &, const RichTextApplyOptions &options) {
                      // What enters neither history (hints, layout corrections) is no edit.
                      if (options.recordUndo || options.recordRedo)
                          Q_EMIT changed();
                      scheduleHeightUpdate(kForcedPassesAfterEdit);
                  });
    connect(m_editor->document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
            [this] { scheduleHeightUpdate(); });
    m_tableViews = new MeetingMinutesTableViews(m_editor, m_tableController);
    // With the editor as context the connection ends when the editor is deleted, and the captured
    // state rejects a call from a state that has since been replaced.
    connect(m_state, &RichTextEditorState::selectionChanged, m_editor, [this, state = m_state] {
        if (state == m_state)
            m_tableController->syncFromEditor(*state);
    });
    m_tableController->syncFromEditor(*m_state);
    // After the first frame a section starts without table chrome.
    QMetaObject::invokeMethod(
        m_editor,
        [this] {
            // Runs from the event loop and is dropped if the editor is deleted first. The focus is
            // reported again after the reset because an editor that already has it gets no further
            // FocusIn.
            clearTableEditingChrome(*m_state);
            m_tableController->reset();
            if (m_editor->hasFocus())
                m_tableController->setEditorHasFocus(true);
        },
        Qt::QueuedConnection);
    scheduleHeightUpdate();
}

void MeetingMinutesSectionEditor::releaseEditor()
{
    // Deleting a focused editor still sends it events: none may reach the filter.
    RichTextEditorWidget *editor = std::exchange(m_editor, nullptr);
    // Cleared along with the editor, so that restyle() does not reach views made for a deleted
    // one.
    m_tableViews = nullptr;
    if (!editor)
        return;
    editor->removeEventFilter(this);
    editor->viewport()->removeEventFilter(this);
    delete editor;
}

void MeetingMinutesSectionEditor::restyle()
{
    if (!m_editor)
        return;
    m_style = meetingMinutesEditorStyle(this);
    applyMeetingMinutesEditorStyle(*m_editor, m_style);
    m_editor->setBlockBuilders(meetingMinutesBlockBuilders(m_style));
    // The tables' colours follow the theme.
    if (m_tableViews)
        m_tableViews->scheduleSync();
    scheduleHeightUpdate();
}

void MeetingMinutesSectionEditor::refreshShortcuts()
{
    m_editor->setCommandShortcuts(commandShortcuts(m_openFind, m_mergedUndo));
}

void MeetingMinutesSectionEditor::focusLastLine()
{
    if (!m_editor->hasFocus())
        m_editor->setFocus(Qt::MouseFocusReason);
    const RichTextDocument &document = m_state->document();
    const int count = document.childCount({});
    // An empty document is caught first, so the index count - 1 is never -1. With three blocks
    // whose last holds no text, a paragraph is inserted at index 3 and the caret goes to its
    // offset 0.
    if (count == 0 || !hasRichText(document.nodeTypeAt({count - 1}))) {
        RichTextTransaction transaction;
        transaction.insertNode({count}, RichTextNode::textBlock(RichTextNodeType::paragraph));
        transaction.selectionAfter = RichTextSelection::collapsed({count}, 0);
        m_state->apply(transaction);
        return;
    }
    m_state->setSelection(RichTextSelection::collapsed({count - 1}, document.textLength({count - 1})),
                          RichTextSelectionReason::uiEvent);
}

bool MeetingMinutesSectionEditor::event(QEvent *event)
{
    if (nolkIsThemeEvent(event) || event->type() == QEvent::Polish)
        restyle();
    return QWidget::event(event);
}

bool MeetingMinutesSectionEditor::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_editor && event->type() == QEvent::FocusIn) {
        m_tableController->setEditorHasFocus(true);
        m_tableController->syncFromEditor(*m_state);
        Q_EMIT focused();
    }
    // A table's line menu takes the keyboard while it is open: the section keeps its chrome.
    if (watched == m_editor && event->type() == QEvent::FocusOut
        && static_cast<QFocusEvent *>(event)->reason() != Qt::PopupFocusReason)
        m_tableController->setEditorHasFocus(false);
    if (watched == m_editor && event->type() == QEvent::Resize)
        scheduleHeightUpdate();
    // Tab and Shift+Tab indent here: with Ctrl they move the keyboard out, as in Qt's other text editors.
    if (watched == m_editor && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeypadModifier;
        const bool tab = key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab;
        // Combinations with Alt or Meta are not taken. Shift+Tab usually arrives as Key_Backtab,
        // so both that key and Key_Tab with Shift count as backwards.
        if (tab && (modifiers & Qt::ControlModifier) && !(modifiers & (Qt::AltModifier | Qt::MetaModifier))) {
            const bool back = key->key() == Qt::Key_Backtab || (modifiers & Qt::ShiftModifier);
            focusNextPrevChild(!back);
            return true;
        }
    }
    // The section never scrolls: the wheel goes on to the dialog's page.
    if (m_editor && watched == m_editor->viewport() && event->type() == QEvent::Wheel) {
        // Both steps are needed: returning true keeps the viewport from scrolling, and the ignored
        // flag lets Qt offer the wheel to the parent widgets.
        event->ignore();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void MeetingMinutesSectionEditor::scheduleHeightUpdate(int remainingForcedPasses)
{
    // Keeps the larger count while a pass is waiting: if 5 are still due and a resize asks for 0,
    // the 5 stay.
    m_pendingForcedPasses = std::max(m_heightTimer->isActive() ? m_pendingForcedPasses : 0, remainingForcedPasses);
    m_heightTimer->start(kHeightDelay);
}

std::optional<qreal> MeetingMinutesSectionEditor::measuredHeight() const
{
    // A hidden editor or one without width has no layout worth measuring; nullopt makes
    // updateHeight try again.
    if (!m_editor->isVisible() || m_editor->viewport()->width() <= 0)
        return std::nullopt;
    // The footer's bottom as it sits under the text, plus a little room.
    const qreal content = m_editor->document()->documentLayout()->documentSize().height();
    const qreal footerBottom = content + kFooterHeight;
    if (!std::isfinite(footerBottom) || footerBottom <= 0)
        return std::nullopt;
    return footerBottom + 8;
}

// Each pass measures, applies and decides whether to run again. It stops only when the height held
// still, no forced pass remains, and either the measurement succeeded or the estimate has taken
// over.
void MeetingMinutesSectionEditor::updateHeight(int remainingForcedPasses)
{
    const std::optional<qreal> measured = measuredHeight();
    m_failedMeasurements = measured ? 0 : m_failedMeasurements + 1;
    qreal target = m_sectionHeight;
    if (measured) {
        target = std::max(*measured, kMinHeight);
    } else if (m_failedMeasurements >= kFailuresBeforeEstimate) {
        // The toolbar inset comes off both sides of the page: an inset of 20 would leave 760 - 40
        // = 720 for the text.
        const qreal contentWidth = kEstimatePageWidth - 2 * MeetingMinutesEditorChromeMetrics::toolbarInsetOf(this);
        target = std::max(MeetingMinutesBlockCommands::estimateSectionHeight(*m_state, contentWidth), kMinHeight);
    }
    // Differences of up to half a pixel are left alone, so that tiny variations cannot keep the
    // passes going.
    const bool changes = std::abs(target - m_sectionHeight) > 0.5;
    if (changes)
        setSectionHeight(target);
    // The content's top stays in view: the page around it scrolls instead.
    m_editor->verticalScrollBar()->setValue(0);
    const bool settled = measured || m_failedMeasurements >= kFailuresBeforeEstimate;
    if (!changes && remainingForcedPasses <= 0 && settled)
        return;
    scheduleHeightUpdate(std::max(remainingForcedPasses - 1, 0));
}

void MeetingMinutesSectionEditor::setSectionHeight(qreal height)
{
    m_sectionHeight = height;
    // Rounded up so that no fraction of the content is cut off: 200.2 becomes 201. The signal
    // carries the unrounded value.
    setFixedHeight(int(std::ceil(height)));
    Q_EMIT sectionHeightChanged(height);
}

} // namespace nolk
