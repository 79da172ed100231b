/*
 * Builds the two rows above the minutes editor: a title bar with its save and close buttons, and a
 * toolbar acting on the section that has the focus. Signals from the two editor states and the
 * undo history are gathered into one refresh per event loop turn, while a focus change refreshes
 * at once. refresh() is where the toolbar's whole state is worked out again from the focused
 * editor, the enabled flag, the find opener and the history. Controls are switched off by taking
 * their callback away, and the buttons' painting follows the same active flag.
 */
#include "app/pages/meeting/minutes/editor/meeting_minutes_editor_header.h"

#include "app/generated/l10n/l10n.h"
#include "app/models/rich_text/rich_text_editor_state.h"
#include "app/pages/meeting/minutes/editor/meeting_minutes_merged_undo_redo.h"
#include "app/services/meeting/minutes/meeting_minutes_block_commands.h"
#include "app/services/meeting/minutes/meeting_minutes_table_commands.h"
#include "app/theme/nolk_theme_context.h"
#include "app/widgets/base/nolk_button.h"
#include "app/widgets/base/nolk_icon.h"
#include "app/widgets/base/nolk_text.h"
#include "app/widgets/base/nolk_text_style_painter.h"
#include "app/widgets/base/overlays/nolk_popover.h"
#include "app/widgets/business/minutes_editor/meeting_minutes_editor_table.h"
#include "app/widgets/business/minutes_editor/meeting_minutes_editor_theme.h"

#include <QtCore/QTimer>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QHBoxLayout>

#include <cmath>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

constexpr qreal kToolbarInactiveOpacity = 0.42;
constexpr qreal kToolbarPressedOpacity = 0.68;
constexpr int kStyleMenuWidth = 156;
constexpr std::chrono::milliseconds kStyleMenuHoverOpenDelay {80};
constexpr std::chrono::milliseconds kStyleMenuHoverCloseDelay {160};
constexpr int kToolbarSeparatorHeight = 24;

// Inactive wins over pressed: a control that is both gets 0.42, not 0.68.
qreal toolbarFaceOpacity(bool active, bool pressed)
{
    return !active ? kToolbarInactiveOpacity : pressed ? kToolbarPressedOpacity : 1.0;
}

// Fills the rounded hover background, for active controls only. The caller sets the painter's
// opacity first, so the fill fades with the rest of the face. When it does fill, antialiasing
// stays on for what the caller draws next.
void paintToolbarFace(QPainter &painter, const QWidget *widget, bool active, bool hovered)
{
    if (!active || !hovered)
        return;
    QPainterPath path;
    const qreal radius = nolkShape(widget).controlDefault();
    path.addRoundedRect(QRectF(widget->rect()), radius, radius);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(path, nolkColors(widget).backgroundSubtle);
}

QWidget *toolbarSeparator(QWidget *parent)
{
    auto *line = new QWidget(parent);
    line->setObjectName(u"minutes-editor-toolbar-separator"_s);
    line->setFixedSize(1, kToolbarSeparatorHeight);
    // Without this a plain QWidget child does not fill itself from its palette, and the line's
    // Window colour would not show.
    line->setAutoFillBackground(true);
    QPalette palette = line->palette();
    palette.setColor(QPalette::Window, nolkColors(parent).borderDefault);
    line->setPalette(palette);
    return line;
}

} // namespace

// No level, 0 and anything outside 1 to 6 give the body label: nullopt becomes 0 and falls to the
// default, as a 7 would.
QString meetingMinutesParagraphStyleMenuLabel(std::optional<int> headingLevel)
{
    const S s = S::current();
    switch (headingLevel.value_or(0)) {
    case 1: return s.meetingMinutesStyleHeading1();
    case 2: return s.meetingMinutesStyleHeading2();
    case 3: return s.meetingMinutesStyleHeading3();
    case 4: return s.meetingMinutesStyleHeading4();
    case 5: return s.meetingMinutesStyleHeading5();
    case 6: return s.meetingMinutesStyleHeading6();
    default: return s.meetingMinutesStyleBody();
    }
}

MeetingMinutesEditorTitleBar::MeetingMinutesEditorTitleBar(const QString &title, std::function<void()> onSave,
                                                           std::function<void()> onClose, QWidget *parent)
    : QWidget(parent)
    , m_title(new NolkText(title, NolkTextVariant::titleSmall, NolkTextTone::primary, NolkTextWeight::semibold, this))
    , m_save(new NolkButton(S::current().meetingMinutesEditDone(), this))
    , m_close(new NolkIconButton(NolkIcons::close, S::current().meetingMinutesEditClose(), this))
    , m_onSave(std::move(onSave))
    , m_onClose(std::move(onClose))
{
    m_title->setMaxLines(1);
    m_title->setEllipsis(true);
    // Ignored lets the layout shrink the title below its text width, so a long meeting title ends
    // in an ellipsis rather than widening the bar or squeezing the buttons.
    m_title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_save->setObjectName(u"minutes-editor-save"_s);
    m_save->setVariant(NolkButtonVariant::primary);
    m_save->setSize(NolkControlSize::xs);
    m_close->setObjectName(u"minutes-editor-exit"_s);
    m_close->setSize(NolkControlSize::xs);
    m_close->setToolTip(S::current().meetingMinutesEditClose());
    const qreal inset = MeetingMinutesEditorChromeMetrics::toolbarInsetOf(this);
    auto *row = new QHBoxLayout(this);
    // The extra pixel at the bottom keeps the buttons off the rule that paintEvent draws in the
    // last row.
    row->setContentsMargins(int(inset), int(nolkSpace(this).stackRelated()), int(inset),
                            int(nolkSpace(this).stackRelated()) + 1);
    row->setSpacing(int(nolkSpace(this).stackRelated()));
    row->addWidget(m_title, 1);
    row->addWidget(m_save, 0, Qt::AlignVCenter);
    row->addWidget(m_close, 0, Qt::AlignVCenter);
    // Attaches the callbacks for the first time; until this call neither button has an action.
    setState(false, true);
}

// Both buttons answer only when enabled and not saving. The callbacks stay in m_onSave and
// m_onClose and the buttons get copies, so an empty function switches a button off and a later
// call can bring its action back. With saving true and enabled true, the save button shows its
// loading state and neither button acts.
void MeetingMinutesEditorTitleBar::setState(bool saving, bool enabled)
{
    m_save->setLoading(saving);
    const bool usable = enabled && !saving;
    m_save->setOnPressed(usable ? m_onSave : std::function<void()>());
    m_close->setOnPressed(usable ? m_onClose : std::function<void()>());
}

void MeetingMinutesEditorTitleBar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(QRect(0, height() - 1, width(), 1), nolkColors(this).borderDefault);
}

MeetingMinutesEditorToolbarButton::MeetingMinutesEditorToolbarButton(QString icon, const QString &tooltip,
                                                                     std::function<void()> onPressed, QWidget *parent)
    : NolkPressable(parent)
    , m_icon(std::move(icon))
    , m_action(std::move(onPressed))
{
    setSemanticLabel(tooltip);
    setToolTip(tooltip);
    setIsButton(true);
    setClickCursor(Qt::PointingHandCursor);
    // Tab reaches the button but a click does not move the keyboard focus to it, so the caret can
    // stay in the section the command is for.
    setFocusPolicy(Qt::TabFocus);
    // Comes last because it hands m_action to the pressable; the constructor sets no action before
    // this.
    setActive(true);
}

// m_action is kept while the button is inactive, so switching it on again needs no new callback.
void MeetingMinutesEditorToolbarButton::setActive(bool active)
{
    m_active = active;
    setOnPressed(active ? m_action : std::function<void()>());
    update();
}

QSize MeetingMinutesEditorToolbarButton::sizeHint() const
{
    const int side = int(MeetingMinutesEditorChromeMetrics::controlSizeOf(this));
    return {side, side};
}

void MeetingMinutesEditorToolbarButton::paintControl(QPainter &painter, bool hovered, bool pressed)
{
    // Opacity is set before anything is drawn, so it dims the hover background and the icon alike.
    // An inactive button is thus both in the tertiary colour and at 0.42.
    painter.setOpacity(toolbarFaceOpacity(m_active, pressed));
    paintToolbarFace(painter, this, m_active, hovered);
    const NolkColors colors = nolkColors(this);
    const QColor color = !m_active ? colors.textTertiary : hovered ? colors.textPrimary : colors.textSecondary;
    const qreal icon = MeetingMinutesEditorChromeMetrics::iconSizeOf(this);
    NolkIcon::paint(painter, QRectF((width() - icon) / 2, (height() - icon) / 2, icon, icon), m_icon, color,
                    nolkMirrorsHere(this, m_icon));
}

MeetingMinutesEditorStyleTrigger::MeetingMinutesEditorStyleTrigger(QWidget *parent)
    : NolkPressable(parent)
{
    setIsButton(true);
    setClickCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setActive(true);
}

// refresh() calls this each time, mostly with the label already shown, so an equal label returns
// before any relayout. A new one needs updateGeometry() as well as update(), because sizeHint()
// depends on the text width.
void MeetingMinutesEditorStyleTrigger::setLabel(const QString &label)
{
    if (label == m_label)
        return;
    m_label = label;
    setSemanticLabel(label);
    updateGeometry();
    update();
}

void MeetingMinutesEditorStyleTrigger::setActive(bool active)
{
    m_active = active;
    // The popover around the trigger opens the menu; the tap itself does nothing.
    setOnPressed(active ? std::function<void()>([] {}) : std::function<void()>());
    update();
}

// The width is 10 before the text, the text, a tight gap, the chevron and 8 after it, rounded up
// so that the label is not cut. With a text of 41.3, a gap of 4 and an icon of 14 that is 77.3, so
// 78. paintControl takes the same parts off the width again; change the two together.
QSize MeetingMinutesEditorStyleTrigger::sizeHint() const
{
    NolkTextStyle style = nolkType(this).controlLabel.withWeight(500);
    const QSizeF text = NolkTextPainter::measure(m_label, style, -1, 1);
    const qreal icon = MeetingMinutesEditorChromeMetrics::iconSizeOf(this);
    return {int(std::ceil(10 + text.width() + nolkSpace(this).inlineTight() + icon + 8)),
            int(MeetingMinutesEditorChromeMetrics::controlSizeOf(this))};
}

void MeetingMinutesEditorStyleTrigger::paintControl(QPainter &painter, bool hovered, bool pressed)
{
    painter.setOpacity(toolbarFaceOpacity(m_active, pressed));
    paintToolbarFace(painter, this, m_active, hovered);
    const NolkColors colors = nolkColors(this);
    const NolkTextStyle style = nolkType(this).controlLabel.withWeight(500);
    const qreal icon = MeetingMinutesEditorChromeMetrics::iconSizeOf(this);
    // What is left for the label after the parts sizeHint() added: at a width of 78, with an icon
    // of 14 and a gap of 4, 42 remain for a text of 41.3. If the layout gives less, the text
    // rectangle shrinks and the chevron keeps its place at the right.
    const QRectF text(10, 0, width() - 10 - 8 - icon - nolkSpace(this).inlineTight(), height());
    NolkTextPainter::draw(painter, text, m_label, style, m_active ? colors.textPrimary : colors.textTertiary,
                          Qt::AlignLeft | Qt::AlignVCenter, 1, true);
    NolkIcon::paint(painter, QRectF(width() - 8 - icon, (height() - icon) / 2, icon, icon),
                    u"assets/icons/nolk/chevron-down.svg"_s, m_active ? colors.textSecondary : colors.textTertiary,
                    false);
}

// Creates the controls, lays them out, connects the signals and only then refreshes. That order
// matters: refresh() uses the buttons, the style menu and the table button without checking them.
// Both editor states are connected, whichever section has the focus.
MeetingMinutesEditorHeader::MeetingMinutesEditorHeader(RichTextEditorState *overviewEditor,
                                                       RichTextEditorState *topicsEditor,
                                                       MeetingMinutesMergedUndoRedo *undoRedo,
                                                       MeetingMinutesEditorFocus *focus, Actions actions,
                                                       QWidget *parent)
    : QWidget(parent)
    , m_overview(overviewEditor)
    , m_topics(topicsEditor)
    , m_undoRedo(undoRedo)
    , m_focus(focus)
    , m_actions(std::move(actions))
    , m_trailing(new QHBoxLayout)
{
    const S s = S::current();
    // Wraps a copy of an action so that one left empty does nothing when pressed; calling an empty
    // std::function would throw. Such a button can still look active, since refresh() does not
    // look at whether its action is set.
    const auto run = [](const std::function<void()> &action) {
        return [action] {
            if (action)
                action();
        };
    };
    m_undo = new MeetingMinutesEditorToolbarButton(u"assets/icons/nolk/editor-undo.svg"_s, s.meetingMinutesUndo(),
                                                   run(m_actions.undo), this);
    m_undo->setObjectName(u"minutes-editor-undo"_s);
    m_redo = new MeetingMinutesEditorToolbarButton(u"assets/icons/nolk/editor-redo.svg"_s, s.meetingMinutesRedo(),
                                                   run(m_actions.redo), this);
    m_redo->setObjectName(u"minutes-editor-redo"_s);
    // Reads m_openFind when pressed rather than copying it now, because setFindOpener() can supply
    // or replace it after construction.
    m_find = new MeetingMinutesEditorToolbarButton(u"assets/icons/nolk/search.svg"_s, s.minutesFindEntry(), [this] {
        if (m_openFind)
            m_openFind();
    });
    // The constructor call above passes no parent, so the header takes the button here.
    m_find->setParent(this);
    m_find->setObjectName(u"minutes-editor-find"_s);
    m_style = new MeetingMinutesEditorStyleTrigger(this);
    m_styleMenu = new NolkPopover(m_style, this);
    m_styleMenu->setPlacement(NolkPopoverPlacement::bottomEnd);
    // Equal minimum and maximum fix the menu's width, whatever the length of its labels.
    m_styleMenu->setMinWidth(kStyleMenuWidth);
    m_styleMenu->setMaxWidth(kStyleMenuWidth);
    m_styleMenu->setOpenOnClick(true);
    m_styleMenu->setOpenOnHover(true);
    m_styleMenu->setHoverOpenDelay(kStyleMenuHoverOpenDelay);
    m_styleMenu->setHoverCloseDelay(kStyleMenuHoverCloseDelay);
    m_styleMenu->setSemanticLabel(s.meetingMinutesStyleBody());
    m_outdent = new MeetingMinutesEditorToolbarButton(u"assets/icons/nolk/editor-outdent.svg"_s,
                                                      s.meetingMinutesOutdent(), run(m_actions.outdent), this);
    m_indent = new MeetingMinutesEditorToolbarButton(u"assets/icons/nolk/editor-indent.svg"_s, s.meetingMinutesIndent(),
                                                     run(m_actions.indent), this);
    m_bullet = new MeetingMinutesEditorToolbarButton(u"assets/icons/nolk/editor-bullet-list.svg"_s,
                                                     s.meetingMinutesBulletList(), run(m_actions.bulletList), this);
    m_ordered = new MeetingMinutesEditorToolbarButton(u"assets/icons/nolk/editor-ordered-list.svg"_s,
                                                      s.meetingMinutesOrderedList(), run(m_actions.orderedList), this);

    const qreal inset = MeetingMinutesEditorChromeMetrics::toolbarInsetOf(this);
    const int gap = int(nolkSpace(this).inlineTight());
    const int separatorGap = int(MeetingMinutesEditorChromeMetrics::toolbarGapOf(this));
    setFixedHeight(int(MeetingMinutesEditorChromeMetrics::toolbarHeightOf(this)));
    auto *row = new QHBoxLayout(this);
    // The bottom pixel is left free for the rule drawn in paintEvent.
    row->setContentsMargins(int(inset), 0, int(inset), 1);
    // No automatic spacing: group() and divide() put in each gap themselves, which lets the gaps
    // within a group differ from those around a separator.
    row->setSpacing(0);
    // Puts the gap between neighbours only, none before the first: three children get two gaps,
    // one child none.
    const auto group = [row, gap](std::initializer_list<QWidget *> children) {
        bool first = true;
        for (QWidget *child : children) {
            if (!first)
                row->addSpacing(gap);
            row->addWidget(child, 0, Qt::AlignVCenter);
            first = false;
        }
    };
    // A separator takes its own pixel and a gap on both sides: with a gap of 8 that is 17 pixels.
    const auto divide = [this, row, separatorGap] {
        row->addSpacing(separatorGap);
        row->addWidget(toolbarSeparator(this), 0, Qt::AlignVCenter);
        row->addSpacing(separatorGap);
    };
    group({m_undo, m_redo, m_find});
    divide();
    // The popover goes into the row, not m_style, since it wraps the trigger.
    group({m_styleMenu});
    divide();
    group({m_outdent, m_indent});
    divide();
    group({m_bullet, m_ordered});
    divide();
    m_tableTrigger = new MeetingMinutesEditorStyleTrigger;
    m_tableTrigger->setLabel(s.meetingMinutesTableMenu());
    m_table = new MeetingMinutesTableToolbarButton(m_tableTrigger, this);
    m_table->popover()->setSemanticLabel(s.meetingMinutesTableMenu());
    // Refreshes at once after a table change, as it can move the selection into or out of a table
    // and so change which format controls are on.
    m_table->setOnChanged([this] { refresh(); });
    row->addWidget(m_table, 0, Qt::AlignVCenter);
    m_trailing->setContentsMargins(0, 0, 0, 0);
    m_trailing->setSpacing(gap);
    // The trailing layout is still empty here; widgets put in it later stand right after the table
    // button, and the stretch behind it keeps the whole row to the leading side.
    row->addLayout(m_trailing);
    row->addStretch(1);

    // When one section stands for both editors the same state is connected twice. Each signal then
    // calls scheduleRefresh() twice, and its flag drops the second call.
    for (RichTextEditorState *editor : {overviewEditor, topicsEditor}) {
        connect(editor, &RichTextEditorState::selectionChanged, this, &MeetingMinutesEditorHeader::scheduleRefresh);
        connect(editor, &RichTextEditorState::transactionEvent, this, &MeetingMinutesEditorHeader::scheduleRefresh);
    }
    // Every keystroke notifies: the toolbar follows once per turn of the loop.
    connect(undoRedo, &MeetingMinutesMergedUndoRedo::changed, this, &MeetingMinutesEditorHeader::scheduleRefresh);
    connect(focus, &MeetingMinutesEditorFocus::changed, this, &MeetingMinutesEditorHeader::refresh);
    refresh();
}

// Off disables every control, find included; the style label still follows the focused editor.
void MeetingMinutesEditorHeader::setHeaderEnabled(bool enabled)
{
    m_enabled = enabled;
    refresh();
}

// An empty function turns the find button off, so the refresh is needed for it to follow.
void MeetingMinutesEditorHeader::setFindOpener(std::function<void()> openFind)
{
    m_openFind = std::move(openFind);
    refresh();
}

// The editor state the commands' availability is judged by. It is null without a focus object and
// while the task rows have the focus, and null switches off everything but find.
RichTextEditorState *MeetingMinutesEditorHeader::activeEditor() const
{
    if (!m_focus)
        return nullptr;
    switch (m_focus->section()) {
    case MeetingMinutesSectionId::overview: return m_overview;
    case MeetingMinutesSectionId::topics: return m_topics;
    case MeetingMinutesSectionId::tasks: return nullptr;
    }
    return nullptr;
}

void MeetingMinutesEditorHeader::scheduleRefresh()
{
    // A burst of selection changes and transactions redraws the toolbar once.
    if (m_refreshScheduled)
        return;
    m_refreshScheduled = true;
    // The header is the timer's context, so a pending refresh is dropped if the header is
    // destroyed first.
    QTimer::singleShot(0, this, [this] {
        // Cleared before refresh(), so that a change signalled during the refresh schedules
        // another one instead of being lost.
        m_refreshScheduled = false;
        refresh();
    });
}

// Works out each control's state afresh, keeping nothing from the previous call, so it may be
// called at any time once the constructor has made the controls.
void MeetingMinutesEditorHeader::refresh()
{
    RichTextEditorState *active = activeEditor();
    // True only with a non-null editor; the dereferences of active further down rely on this.
    const bool editorSection = active && m_enabled;
    std::optional<int> level;
    if (active) {
        const MeetingMinutesEditorLineStyle style = MeetingMinutesBlockCommands::detectParagraphStyleForMenu(*active);
        // Turns the style into a level from 1 to 6, and needs the heading enumerators to be
        // consecutive: heading1 gives 0 + 1 = 1, heading2 gives 2. Other styles leave level empty,
        // which reads as body.
        if (style >= MeetingMinutesEditorLineStyle::heading1 && style <= MeetingMinutesEditorLineStyle::heading6)
            level = int(style) - int(MeetingMinutesEditorLineStyle::heading1) + 1;
    }
    const bool inTable = active && MeetingMinutesTableCommands::isInTable(*active);
    // Paragraph styles and lists are off inside a table. Indent and outdent do not use this flag:
    // they ask the block commands instead.
    const bool formatEnabled = editorSection && !inTable;
    // Undo and redo also need a focused text section: with the focus in the tasks they are off
    // even when the history has steps.
    m_undo->setActive(editorSection && m_undoRedo && m_undoRedo->canUndo());
    m_redo->setActive(editorSection && m_undoRedo && m_undoRedo->canRedo());
    m_find->setActive(m_enabled && static_cast<bool>(m_openFind));
    // Set even when the trigger is inactive, so the level at the caret stays visible, also in a
    // table. The label can name headings 3 to 6, though the menu below offers only body and the
    // first two.
    m_style->setLabel(meetingMinutesParagraphStyleMenuLabel(level));
    m_style->setActive(formatEnabled);
    const S s = S::current();
    const auto entry = [formatEnabled](const QString &label, const std::function<void()> &action) {
        NolkPopoverAction item;
        item.label = label;
        item.enabled = formatEnabled;
        item.onSelected = [action] {
            if (action)
                action();
        };
        return item;
    };
    // Rebuilt on each refresh; when formatting is off the list is empty, so the menu has nothing
    // to choose.
    m_styleMenu->setActions(formatEnabled
                                ? QList<NolkPopoverAction> {entry(s.meetingMinutesStyleBody(), m_actions.body),
                                                            entry(s.meetingMinutesStyleHeading1(), m_actions.heading1),
                                                            entry(s.meetingMinutesStyleHeading2(), m_actions.heading2)}
                                : QList<NolkPopoverAction> {});
    // The && stops at a false editorSection, so a null active is not dereferenced here or in the
    // next line.
    m_outdent->setActive(editorSection && MeetingMinutesBlockCommands::canOutdent(*active));
    m_indent->setActive(editorSection && MeetingMinutesBlockCommands::canIndent(*active));
    m_bullet->setActive(formatEnabled);
    m_ordered->setActive(formatEnabled);
    // The table button gets the current editor, possibly null, and its enabled state before
    // canInsert() is asked below, so the trigger does not follow the section focused before.
    m_table->setEditorState(active);
    m_table->setToolsEnabled(editorSection);
    m_tableTrigger->setActive(editorSection && m_table->canInsert());
}

void MeetingMinutesEditorHeader::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const NolkColors colors = nolkColors(this);
    // The background goes first; filled after the rule, it would cover it.
    painter.fillRect(rect(), colors.backgroundSurface);
    painter.fillRect(QRect(0, height() - 1, width(), 1), colors.borderDefault);
}

} // namespace nolk
