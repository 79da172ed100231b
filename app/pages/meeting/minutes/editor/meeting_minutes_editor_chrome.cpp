/*
 * Builds the frame around a minutes editor's sections and runs its saving and closing. Presses on
 * the title bar and Escape become signals; the dialog answers them with save() or requestClose(),
 * and both paths end in close(), which pops the route once. m_saving and m_confirmingDiscard
 * decide what answers meanwhile, and apply() carries them to the title bar, the toolbar and find.
 * While the user is asked about unsaved changes, an overlay lies over the dialog.
 */
#include "app/pages/meeting/minutes/editor/meeting_minutes_editor_chrome.h"

#include "app/generated/l10n/l10n.h"
#include "app/pages/meeting/minutes/editor/meeting_minutes_editor_header.h"
#include "app/pages/meeting/minutes/editor/meeting_minutes_find_bar.h"
#include "app/pages/meeting/minutes/editor/meeting_minutes_merged_undo_redo.h"
#include "app/services/meeting/minutes/meeting_minutes_block_commands.h"
#include "app/theme/nolk_theme_context.h"
#include "app/widgets/base/overlays/nolk_desktop_dialog.h"
#include "app/widgets/base/overlays/nolk_dialogs.h"
#include "app/widgets/base/overlays/nolk_toast.h"
#include "app/widgets/business/minutes_editor/meeting_minutes_editor_section_editor.h"
#include "app/widgets/business/minutes_editor/meeting_minutes_editor_theme.h"

#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QVBoxLayout>

using namespace Qt::StringLiterals;

namespace nolk {

// `parent` must not be null: its size is read and its events are watched. onContinue serves three
// ways back, namely Escape, the panel's close and the secondary button, so it is copied twice
// before the last use moves it.
MeetingMinutesDiscardOverlay::MeetingMinutesDiscardOverlay(std::function<void()> onContinue,
                                                           std::function<void()> onDiscard, QWidget *parent)
    : QWidget(parent)
    , m_onContinue(onContinue)
{
    setObjectName(u"minutes-discard-overlay"_s);
    // Mouse events that the prompt leaves unhandled end here and do not reach the dialog under it.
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
    // The overlay is in no layout of the parent, so it is sized by hand, here and again in
    // eventFilter() when the parent is resized.
    setGeometry(parent->rect());
    parent->installEventFilter(this);
    raise();
    show();
    // The panel takes the focus first, in case no button of that name is found. Otherwise the
    // keyboard starts on the choice that keeps the changes.
    panel->setFocus(Qt::OtherFocusReason);
    if (QWidget *next = panel->findChild<QWidget *>(u"minutes-discard-continue"_s))
        next->setFocus(Qt::OtherFocusReason);
}

bool MeetingMinutesDiscardOverlay::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        setGeometry(parentWidget()->rect());
    // The resize is only observed; the parent still handles it.
    return QWidget::eventFilter(watched, event);
}

void MeetingMinutesDiscardOverlay::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        // Accepted so that the key does not travel on to the parent widgets.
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

QVBoxLayout *MeetingMinutesEditorChrome::bodyColumn(const QWidget *dialog)
{
    // The body has no parent yet. Callers reach it through the column's parentWidget(), and the
    // chrome's constructor puts it into the scrolled page.
    auto *body = new QWidget;
    body->setMaximumWidth(kBodyMaxWidth);
    auto *column = new QVBoxLayout(body);
    const int inset = int(MeetingMinutesEditorChromeMetrics::toolbarInsetOf(dialog));
    column->setContentsMargins(inset, 0, inset, 0);
    return column;
}

NolkDialogOptions MeetingMinutesEditorChrome::dialogOptions()
{
    NolkDialogOptions options;
    options.barrierDismissible = false;
    options.width = kWidth;
    options.maxHeightFactor = kMaxHeightFactor;
    return options;
}

MeetingMinutesEditorChrome::MeetingMinutesEditorChrome(QWidget &dialog, NolkDialogRoute &route, const QString &name,
                                                       const QString &meetingTitle, QList<Section> sections,
                                                       MeetingMinutesEditorFocus *focus, QVBoxLayout *column)
    : m_dialog(&dialog)
    , m_route(&route)
    , m_sections(std::move(sections))
    , m_focus(focus)
{
    // There must be at least one section. The history and the toolbar get the first and the last,
    // so of three sections the middle one would be in find and the commands but not in the shared
    // undo.
    const Section first = m_sections.constFirst();
    const Section second = m_sections.constLast();
    m_mergedUndo = new MeetingMinutesMergedUndoRedo(first.state, first.editor, second.state, second.editor, &dialog);
    for (const Section &section : m_sections)
        section.editor->setMergedUndoShortcuts(m_mergedUndo->commandShortcutEvents());
    m_titleBar = new MeetingMinutesEditorTitleBar(
        S::current().meetingMinutesEditNamed(meetingTitle), [this] { Q_EMIT saveRequested(); },
        [this] { Q_EMIT closeRequested(); }, &dialog);
    MeetingMinutesEditorHeader::Actions actions;
    // The history changes the text before edited() goes out, so that listeners read the new state.
    actions.undo = [this] {
        m_mergedUndo->undo();
        Q_EMIT edited();
    };
    actions.redo = [this] {
        m_mergedUndo->redo();
        Q_EMIT edited();
    };
    // Binds an operation to a toolbar action. The section is looked up when the button is pressed,
    // not here, so the action follows the focus.
    const auto command
        = [this](void (*operation)(RichTextEditorState &)) { return [this, operation] { runCommand(operation); }; };
    actions.body = command(&MeetingMinutesBlockCommands::setBody);
    actions.heading1 = command(&MeetingMinutesBlockCommands::setHeading1);
    actions.heading2 = command(&MeetingMinutesBlockCommands::setHeading2);
    actions.outdent = command(&MeetingMinutesBlockCommands::outdent);
    actions.indent = command(&MeetingMinutesBlockCommands::indent);
    actions.bulletList = command(&MeetingMinutesBlockCommands::setBulletList);
    actions.orderedList = command(&MeetingMinutesBlockCommands::setOrderedList);
    m_header
        = new MeetingMinutesEditorHeader(first.state, second.state, m_mergedUndo, focus, std::move(actions), &dialog);

    QWidget *body = column->parentWidget();
    body->setObjectName(name + u"-body"_s);
    auto *page = new QWidget;
    auto *pageLayout = new QVBoxLayout(page);
    const int gap = int(MeetingMinutesEditorChromeMetrics::sectionGapOf(&dialog));
    pageLayout->setContentsMargins(0, gap, 0, gap);
    // The body takes the width up to its maximum, centred.
    auto *centred = new QHBoxLayout;
    // In a page 980 wide the body stops at its maximum of 760 and the two stretches share the
    // other 220, 110 each. In a narrow page the factor of 100 leaves them almost nothing.
    centred->addStretch(1);
    centred->addWidget(body, 100);
    centred->addStretch(1);
    pageLayout->addLayout(centred);
    pageLayout->addStretch(1);
    m_scroll = new QScrollArea(&dialog);
    m_scroll->setObjectName(name + u"-scroll"_s);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setWidget(page);
    // setWidget() turns the page's background filling on, so this has to come after it. With both
    // fillings off, the surface painted in eventFilter() shows through.
    m_scroll->viewport()->setAutoFillBackground(false);
    page->setAutoFillBackground(false);

    m_findBarSlot = new QWidget(&dialog);
    m_findBarSlot->setObjectName(name + u"-find-slot"_s);
    auto *slotLayout = new QVBoxLayout(m_findBarSlot);
    slotLayout->setContentsMargins(0, 0, 0, 0);
    // Hidden, the slot takes no room between the toolbar and the body.
    m_findBarSlot->hide();

    auto *outer = new QVBoxLayout(&dialog);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addWidget(m_titleBar);
    outer->addWidget(m_header);
    outer->addWidget(m_findBarSlot);
    // The one entry with a stretch, so extra height goes to the text and the bars keep theirs.
    outer->addWidget(m_scroll, 1);

    QList<MinutesFindEditor> findEditors;
    for (const Section &section : m_sections)
        findEditors.append({section.state, [editor = section.editor]() -> QTextEdit * { return editor->editor(); }});
    m_find = new MeetingMinutesFindScope(&dialog, m_findBarSlot, std::move(findEditors), m_mergedUndo);
    const auto openFind = [this] { m_find->controller()->open(); };
    m_header->setFindOpener(openFind);
    for (const Section &section : m_sections)
        section.editor->setFindOpener(openFind);

    route.installEventFilter(this);
    dialog.installEventFilter(this);
    // Reaches the title bar, the toolbar and find, so it can run only now that they exist.
    apply();
}

MeetingMinutesEditorChrome::~MeetingMinutesEditorChrome()
{
    // Find goes first: it watches the editors and their fields.
    delete m_find;
    // The views go before the states they show.
    delete m_header;
    // Takes the page and the body along, with whatever the dialog put into it, the section editors
    // included.
    delete m_scroll;
    // The toolbar was given this history, so it goes after the toolbar.
    delete m_mergedUndo;
}

bool MeetingMinutesEditorChrome::eventFilter(QObject *watched, QEvent *event)
{
    // The route's Escape would end the dialog without the close's question.
    // (The type goes first: the comparison casts, and a route being
    // destroyed is no route any more.)
    if (event->type() == QEvent::KeyPress && watched == m_route
        && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
        // While a save runs or the question is open, Escape is swallowed without a signal, so it
        // can neither end the dialog nor ask twice.
        if (!m_confirmingDiscard && !m_saving)
            Q_EMIT closeRequested();
        return true;
    }
    // The dialog's surface, under everything it holds.
    if (event->type() == QEvent::Paint && watched == m_dialog) {
        // The filter runs before the dialog's own painting, and the event is passed on below, so
        // the surface ends up underneath.
        QPainter painter(m_dialog);
        painter.fillRect(m_dialog->rect(), nolkColors(m_dialog).backgroundSurface);
    }
    return QObject::eventFilter(watched, event);
}

void MeetingMinutesEditorChrome::apply()
{
    const bool enabled = !m_confirmingDiscard && !m_saving;
    // The title bar gets the two states apart because it shows a running save differently; the
    // toolbar and find only need to know whether to answer.
    m_titleBar->setState(m_saving, !m_confirmingDiscard);
    m_header->setHeaderEnabled(enabled);
    m_find->controller()->setEnabled(enabled);
}

// With the focus in a section that is not in the list, such as the tasks of the minutes editor,
// nothing matches: no command runs and edited() is not emitted.
void MeetingMinutesEditorChrome::runCommand(void (*command)(RichTextEditorState &))
{
    for (const Section &section : m_sections) {
        if (section.id != m_focus->section())
            continue;
        command(*section.state);
        Q_EMIT edited();
        section.editor->editor()->setFocus(Qt::OtherFocusReason);
        return;
    }
}

void MeetingMinutesEditorChrome::setSaving(bool saving)
{
    m_saving = saving;
    apply();
}

// m_discardOverlay holds one prompt, so ask only when none is open, as requestClose() makes sure.
// The state changes before the prompt appears, so what lies behind it is already disabled.
void MeetingMinutesEditorChrome::askToDiscard(std::function<void()> onDiscard)
{
    m_confirmingDiscard = true;
    apply();
    m_discardOverlay = new MeetingMinutesDiscardOverlay([this] { continueEditing(); }, std::move(onDiscard), m_dialog);
}

void MeetingMinutesEditorChrome::continueEditing()
{
    m_confirmingDiscard = false;
    if (m_discardOverlay) {
        // Hidden at once but deleted later, because this can be called from the overlay's own key
        // or button handler, which still has to return.
        m_discardOverlay->hide();
        m_discardOverlay->deleteLater();
    }
    apply();
}

void MeetingMinutesEditorChrome::closeSaved()
{
    m_saving = false;
    // The toast goes over the route when there is one, and before close(), which may take the
    // dialog away.
    showNolkToast(m_route ? static_cast<QWidget *>(m_route) : m_dialog, S::of(m_dialog).meetingMinutesEditSaved());
    close(true);
}

void MeetingMinutesEditorChrome::close(bool saved)
{
    if (m_closed)
        return;
    // Set before popWith(), so that a call coming back in from the closing finds the dialog closed
    // and does not pop a second time.
    m_closed = true;
    if (m_route)
        m_route->popWith(saved);
}

// `store` is taken by value and so lives in the coroutine's frame, with what it captured, for as
// long as the save is awaited.
QCoro::Task<> MeetingMinutesEditorChrome::save(std::function<QCoro::Task<bool>()> store)
{
    if (m_saving || m_closed)
        co_return;
    if (!store) {
        if (m_beforeClose)
            m_beforeClose();
        close(true);
        co_return;
    }
    // Comes before store(), so a second press on Done is turned away from the moment the store
    // starts.
    setSaving(true);
    const QPointer<MeetingMinutesEditorChrome> self(this);
    QCoro::Task<bool> saving = store();
    const bool saved = co_await std::move(saving);
    // The dialog may have gone or closed during the wait. `self` must be tested first, since
    // without it m_closed is no longer there to read.
    if (!self || m_closed)
        co_return;
    if (saved) {
        if (m_beforeClose)
            m_beforeClose();
        closeSaved();
        co_return;
    }
    // The save was refused: the editor answers again with its text untouched, and Done can be
    // tried once more.
    setSaving(false);
}

void MeetingMinutesEditorChrome::requestClose(const std::function<bool()> &edited)
{
    if (m_saving || m_confirmingDiscard || m_closed)
        return;
    // `edited` is called here and not kept, and it may do work of its own: the minutes editor
    // writes its markdown in it.
    if (edited()) {
        askToDiscard([this] { discard(); });
        return;
    }
    discard();
}

void MeetingMinutesEditorChrome::discard()
{
    if (m_beforeClose)
        m_beforeClose();
    close(false);
}

} // namespace nolk
