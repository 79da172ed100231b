/*
 * Draws one action item with its completion box, and supplies the label and text styles that go
 * with them. A row is built from its own copy of a task and keeps that state for life: a press
 * only reports the task through the callback, and neither the box nor the row flips itself. A
 * changed task therefore needs a new row. After construction the task text is filled in again only
 * to follow the theme.
 */
#include "app/widgets/business/meeting_todo_row.h"

#include "app/generated/l10n/l10n.h"
#include "app/services/meeting/minutes/meeting_minutes_task_due_at.h"
#include "app/theme/nolk_theme_context.h"
#include "app/widgets/base/nolk_icon.h"
#include "app/widgets/base/nolk_text.h"
#include "app/widgets/business/markdown/chat_markdown.h"
#include "runtime/ui/selection_area.h"

#include <QtCore/QEvent>
#include <QtCore/QLocale>
#include <QtGui/QPainter>
#include <QtWidgets/QBoxLayout>

using namespace Qt::StringLiterals;

namespace nolk {

// The label names what a press will do, not the current state: a completed task gets the wording
// for marking it incomplete.
QString meetingMinutesTaskCheckboxLabel(bool completed)
{
    const S s = S::current();
    return completed ? s.meetingMarkIncomplete() : s.meetingMarkComplete();
}

NolkTextStyle meetingMinutesTaskEventStyle(const QWidget *context, bool completed)
{
    const NolkColors colors = nolkColors(context);
    return nolkType(context).supportingCaption.withColor(completed ? colors.textPrimary : colors.textSecondary);
}

NolkTextStyle meetingMinutesTaskMetaStyle(const QWidget *context)
{
    return nolkType(context).supportingCaption.withColor(nolkColors(context).textTertiary);
}

MeetingMinutesTaskCheckbox::MeetingMinutesTaskCheckbox(bool checked, bool enabled, std::function<void()> onPressed,
                                                       const QString &semanticLabel, QWidget *parent)
    : NolkPressable(parent)
    , m_checked(checked)
    , m_check(new NolkIcon(NolkIcons::check, this))
{
    setOnPressed(std::move(onPressed));
    setUsable(enabled);
    setSemanticLabel(semanticLabel);
    setCheckedState(checked);
    setClickCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    // The icon lies over the middle of the box; without this the mouse would hit the icon there
    // and not the control.
    m_check->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_check->setColorRole(&NolkColors::textInverse);
    m_check->setIconSize(nolkSpace(this).insetControl());
    m_check->setVisible(checked);
    setFixedSize(sizeHint());
}

QSize MeetingMinutesTaskCheckbox::sizeHint() const
{
    const int edge = int(NolkIconMetrics(nolkFoundation(this)).inlineSize());
    return {edge, edge};
}

void MeetingMinutesTaskCheckbox::resizeEvent(QResizeEvent *event)
{
    const QSize icon = m_check->sizeHint();
    m_check->setGeometry((width() - icon.width()) / 2, (height() - icon.height()) / 2, icon.width(), icon.height());
    NolkPressable::resizeEvent(event);
}

void MeetingMinutesTaskCheckbox::paintControl(QPainter &painter, bool hovered, bool)
{
    const NolkColors colors = nolkColors(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Half a pixel in on each side, the 1-pixel pen stays inside the widget: a box 16 wide is
    // outlined from 0.5 to 15.5, so the stroke covers 0 to 16.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    // The checked state wins over hover, so a completed box keeps its border under the mouse.
    const QColor border = m_checked ? colors.actionAccent : hovered ? colors.textSecondary : colors.borderStrong;
    painter.setPen(QPen(border, 1));
    painter.setBrush(m_checked ? colors.actionAccent : colors.backgroundSurface);
    painter.drawEllipse(box);
    if (!usable())
        return;
    paintFocusRing(painter, box, box.height() / 2);
}

MeetingTodoRow::MeetingTodoRow(MeetingTodoItem task, bool pending, bool showDivider,
                               std::function<void(const MeetingTodoItem &)> onToggle, QWidget *parent)
    : QWidget(parent)
    , m_task(std::move(task))
    , m_showDivider(showDivider)
{
    // Reads m_task, since the parameter has already been moved from.
    setObjectName(u"meeting-todo-row-"_s + m_task.id);
    const NolkSpaceMetrics space = nolkSpace(this);
    auto *row = new QHBoxLayout(this);
    // The pixel kept free at the bottom is where paintEvent draws the divider. The minimum height
    // below grows by the same pixel, so rows with and without a divider leave their contents equal
    // room.
    row->setContentsMargins(int(space.insetControl()), 0, int(space.insetControl()), showDivider ? 1 : 0);
    row->setSpacing(int(space.stackRelated()));
    m_checkbox = new MeetingMinutesTaskCheckbox(
        m_task.completed, !pending,
        [this, onToggle = std::move(onToggle)] {
            // The callback gets the task as it was when the row was built, so its completed flag
            // still holds the state before the press.
            if (onToggle)
                onToggle(m_task);
        },
        meetingMinutesTaskCheckboxLabel(m_task.completed), this);
    m_checkbox->setObjectName(u"meeting-todo-check-"_s + m_task.id);
    row->addWidget(m_checkbox, 0, Qt::AlignVCenter);

    m_event = new SelectableText(this);
    m_event->setObjectName(u"meeting-todo-event"_s);
    fillEvent();
    row->addWidget(m_event, 1, Qt::AlignVCenter);

    const QString due = MeetingMinutesTaskDueAt::formatDetailDisplay(m_task.datetime, QLocale().name());
    // Both parts make three labels with the dot between them, one part makes a single label, and
    // neither makes no meta widget at all, leaving m_assignee and m_due null.
    if (!m_task.assignee.isEmpty() || !due.isEmpty()) {
        auto *meta = new QWidget(this);
        auto *line = new QHBoxLayout(meta);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(0);
        const auto metaText = [meta](const QString &text) {
            auto *label
                = new NolkText(text, NolkTextVariant::caption, NolkTextTone::tertiary, NolkTextWeight::regular, meta);
            label->setMaxLines(1);
            label->setEllipsis(true);
            return label;
        };
        if (!m_task.assignee.isEmpty()) {
            m_assignee = metaText(m_task.assignee);
            m_assignee->setObjectName(u"meeting-todo-assignee"_s);
            // Caps a long name, which then ends in an ellipsis, so that it cannot squeeze the task
            // text beside it.
            m_assignee->setMaximumWidth(88);
            line->addWidget(m_assignee);
        }
        if (!m_task.assignee.isEmpty() && !due.isEmpty())
            line->addWidget(metaText(u" · "_s));
        if (!due.isEmpty()) {
            m_due = metaText(due);
            m_due->setObjectName(u"meeting-todo-due"_s);
            line->addWidget(m_due);
        }
        row->addWidget(meta, 0, Qt::AlignVCenter);
    }
    setMinimumHeight(int(nolkGeometry(this).minimumTarget()) + (showDivider ? 1 : 0));
}

void MeetingTodoRow::fillEvent()
{
    // Remembered so that event() can tell on Show whether the colours came from another theme, as
    // when a row is built before it is placed in its window.
    m_filledTheme = NolkThemeScope::of(this);
    const NolkMarkdownConfig config = ChatMarkdown::config(this);
    m_event->setSelectionColors(config.selectionBackground, config.selectionForeground);
    fillChatMarkdownText(m_event, {ChatMarkdownRun {.text = m_task.event}},
                         meetingMinutesTaskEventStyle(this, m_task.completed), config);
}

bool MeetingTodoRow::event(QEvent *event)
{
    // The task's colour follows the theme of the window it is shown in.
    if (nolkIsThemeEvent(event) || (event->type() == QEvent::Show && NolkThemeScope::of(this) != m_filledTheme))
        fillEvent();
    return QWidget::event(event);
}

void MeetingTodoRow::paintEvent(QPaintEvent *)
{
    if (!m_showDivider)
        return;
    QPainter painter(this);
    painter.fillRect(QRect(0, height() - 1, width(), 1), nolkColors(this).borderDefault);
}

} // namespace nolk
