/*
 * Edits a list of meeting tasks as rows of inline fields, with a link below that adds one. A
 * change made in a row updates the row's copy of its task, reaches the editor through the row's
 * callbacks, is stored at the row's position and goes out as the whole list. Tasks from outside
 * travel the other way, through setTasks(), and are written into the fields silently, so they are
 * not reported back. Row i stands for task i, so whatever adds, removes or replaces entries must
 * keep the two lists in step.
 */
#include "app/pages/meeting/minutes/editor/meeting_minutes_task_editor.h"

#include "app/generated/l10n/l10n.h"
#include "app/services/meeting/minutes/meeting_minutes_task_due_at.h"
#include "app/theme/nolk_theme_context.h"
#include "app/widgets/base/nolk_icon.h"
#include "app/widgets/base/nolk_text_style_painter.h"
#include "app/widgets/business/meeting_todo_row.h"
#include "runtime/clock/clock.h"
#include "runtime/clock/timer.h"

#include <QtGui/QPainter>
#include <QtWidgets/QCalendarWidget>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <memory>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

constexpr qreal kTaskPressedOpacity = 0.68;
constexpr qreal kFaintDeleteOpacity = 0.35;
constexpr qreal kTaskDeleteIconSize = 18;
constexpr int kTaskAddLabelSize = 13;
constexpr std::chrono::milliseconds kTaskDeleteFade {120};
constexpr std::chrono::milliseconds kTaskDeleteFadeFrame {16};

// A style without a colour leaves the palette's text colour as it was.
void applyTaskTextStyle(QWidget *widget, const NolkTextStyle &style)
{
    widget->setFont(style.font());
    QPalette palette = widget->palette();
    if (style.color)
        palette.setColor(QPalette::Text, *style.color);
    widget->setPalette(palette);
}

// The trash can at the row's end.
class MinutesTaskDeleteButton final : public NolkPressable {
public:
    MinutesTaskDeleteButton(const QString &label, std::function<void()> onPressed, QWidget *parent)
        : NolkPressable(parent)
    {
        setOnPressed(std::move(onPressed));
        setSemanticLabel(label);
        setIsButton(true);
        setClickCursor(Qt::PointingHandCursor);
        // 18 + 4 makes the button 22 by 22, so the centred icon keeps 2 pixels on each side.
        setFixedSize(int(kTaskDeleteIconSize) + 4, int(kTaskDeleteIconSize) + 4);
    }
    // Written by the row's fade, which then asks for a repaint. A press multiplies it: 0.35 * 0.68
    // is about 0.24 while faint, and 0.68 when fully shown.
    qreal restingOpacity = kFaintDeleteOpacity;

protected:
    void paintControl(QPainter &painter, bool hovered, bool pressed) override
    {
        const NolkColors colors = nolkColors(this);
        painter.setOpacity(restingOpacity * (pressed ? kTaskPressedOpacity : 1.0));
        const QRectF box((width() - kTaskDeleteIconSize) / 2, (height() - kTaskDeleteIconSize) / 2, kTaskDeleteIconSize,
                         kTaskDeleteIconSize);
        NolkIcon::paint(painter, box, u"assets/icons/nolk/trash.svg"_s,
                        hovered ? colors.statusDanger : colors.textTertiary, false);
    }
};

// The add-task link under the list.
class MinutesTaskAddButton final : public NolkPressable {
public:
    MinutesTaskAddButton(QString label, std::function<void()> onPressed, QWidget *parent)
        : NolkPressable(parent)
        , m_label(std::move(label))
    {
        setObjectName(u"minutes-add-task"_s);
        setOnPressed(std::move(onPressed));
        setSemanticLabel(m_label);
        setIsButton(true);
        setClickCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
    }
    // The measured size is rounded up before the slack is added, so that a fraction of a pixel
    // does not cut the text: 40.3 by 15.6 asks for 43 by 20.
    QSize sizeHint() const override
    {
        const QSizeF size = NolkTextPainter::measure(m_label, style());
        return {int(std::ceil(size.width())) + 2, int(std::ceil(size.height())) + 4};
    }

protected:
    void paintControl(QPainter &painter, bool hovered, bool pressed) override
    {
        NolkTextStyle text = style();
        text.underline = hovered;
        painter.setOpacity(pressed ? kTaskPressedOpacity : 1.0);
        NolkTextPainter::draw(painter, rect(), m_label, text, nolkColors(this).actionAccent);
    }

private:
    // Built from the theme on each call, so that measuring and painting use the same font and
    // neither holds on to an old theme.
    NolkTextStyle style() const
    {
        NolkTextStyle text = nolkType(this).bodyDefault;
        text.fontSize = kTaskAddLabelSize;
        text.fontWeight = 500;
        text.height = 1.2;
        return text;
    }
    QString m_label;
};

} // namespace

MeetingMinutesBorderlessTaskField::MeetingMinutesBorderlessTaskField(QWidget *parent)
    : QLineEdit(parent)
{
    setFrame(false);
    setTextMargins(0, 0, 0, 0);
    setAttribute(Qt::WA_MacShowFocusRect, false);
    setStyleSheet(u"QLineEdit { background: transparent; border: none; padding: 0; }"_s);
}

void MeetingMinutesBorderlessTaskField::setTextStyle(const NolkTextStyle &style, const NolkTextStyle &hintStyle)
{
    applyTaskTextStyle(this, style);
    // Read again after applyTaskTextStyle(), which has just changed it; a copy taken earlier would
    // bring back the former text colour.
    QPalette palette = this->palette();
    if (hintStyle.color)
        palette.setColor(QPalette::PlaceholderText, *hintStyle.color);
    setPalette(palette);
}

// Equal text is left alone because setText() moves the caret to the end and clears the field's
// undo history, which would disturb typing whenever the user's own change comes back from the
// host. The blocker holds back textChanged; setText() does not emit textEdited in the first place.
void MeetingMinutesBorderlessTaskField::setTextFromOutside(const QString &text)
{
    if (text == this->text())
        return;
    const QSignalBlocker blocker(this);
    setText(text);
}

// Runs for focus gained by any route, Tab and setFocus() included, not just for a tap.
void MeetingMinutesBorderlessTaskField::focusInEvent(QFocusEvent *event)
{
    QLineEdit::focusInEvent(event);
    if (m_onTap)
        m_onTap();
}

MeetingMinutesTaskDueDateInline::MeetingMinutesTaskDueDateInline(QString dueText, std::function<void(QString)> onPicked,
                                                                 std::function<void()> onOpen, QWidget *parent)
    : NolkPressable(parent)
    , m_due(std::move(dueText))
    , m_onPicked(std::move(onPicked))
    , m_onOpen(std::move(onOpen))
{
    setSemanticLabel(S::current().meetingMinutesPickDueDate());
    setIsButton(true);
    setClickCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setOnPressed([this] { openPicker(); });
}

// Text that is empty or only spaces counts as no date and gives the prompt. sizeHint() and
// paintControl() both ask here, so the room requested fits what is drawn.
QString MeetingMinutesTaskDueDateInline::label() const
{
    if (m_due.trimmed().isEmpty())
        return S::of(this).meetingMinutesPickDueDate();
    return MeetingMinutesTaskDueAt::formatDetailDisplay(m_due, locale().name());
}

void MeetingMinutesTaskDueDateInline::setDueText(const QString &text)
{
    if (text == m_due)
        return;
    m_due = text;
    // The label's width changes with the date, so the layout has to ask for the size again; a
    // repaint alone would keep the old width.
    updateGeometry();
    update();
}

QSize MeetingMinutesTaskDueDateInline::sizeHint() const
{
    const QSizeF size = NolkTextPainter::measure(label(), meetingMinutesTaskMetaStyle(this), -1, 1);
    return {int(std::ceil(size.width())) + 2, int(std::ceil(size.height())) + 4};
}

void MeetingMinutesTaskDueDateInline::paintControl(QPainter &painter, bool hovered, bool pressed)
{
    NolkTextStyle style = meetingMinutesTaskMetaStyle(this);
    style.underline = hovered;
    const QColor color = m_due.trimmed().isEmpty() ? nolkColors(this).textTertiary : style.color.value_or(QColor());
    painter.setOpacity(pressed ? kTaskPressedOpacity : 1.0);
    NolkTextPainter::draw(painter, rect(), label(), style, color, Qt::AlignLeft | Qt::AlignVCenter, 1, true);
}

// A picked date does not change m_due here: it goes to m_onPicked, and the row hands it back
// through setDueText(). The popup deletes itself once closed, so the returned pointer must not be
// kept beyond that.
QWidget *MeetingMinutesTaskDueDateInline::openPicker()
{
    if (m_onOpen)
        m_onOpen();
    auto *popup = new QWidget(this, Qt::Popup);
    popup->setObjectName(u"minutes-task-due-date-picker"_s);
    popup->setAttribute(Qt::WA_DeleteOnClose);
    auto *layout = new QVBoxLayout(popup);
    layout->setContentsMargins(4, 4, 4, 4);
    auto *calendar = new QCalendarWidget(popup);
    calendar->setGridVisible(false);
    calendar->setSelectedDate(MeetingMinutesTaskDueAt::parseInitial(m_due).date());
    layout->addWidget(calendar);
    // The handlers check this pointer after closing the popup, before they reach for the callback.
    // With WA_DeleteOnClose the popup is deleted later, from the event loop, so a handler can
    // finish after close().
    const QPointer<MeetingMinutesTaskDueDateInline> self(this);
    connect(calendar, &QCalendarWidget::clicked, popup, [self, popup](QDate date) {
        popup->close();
        if (self && self->m_onPicked)
            self->m_onPicked(date.toString(u"yyyy-MM-dd"_s));
    });
    // QCalendarWidget emits clicked for a mouse click, but activated for Return, Enter or a double
    // click; without this connection the keyboard could not pick a date.
    connect(calendar, &QCalendarWidget::activated, popup, [self, popup](QDate date) {
        popup->close();
        if (self && self->m_onPicked)
            self->m_onPicked(date.toString(u"yyyy-MM-dd"_s));
    });
    popup->adjustSize();
    popup->move(mapToGlobal(QPoint(0, height())));
    popup->show();
    calendar->setFocus(Qt::PopupFocusReason);
    return popup;
}

MeetingMinutesTaskEditRow::MeetingMinutesTaskEditRow(MeetingMinutesEditableTask task, bool showDivider,
                                                     Callbacks callbacks, QWidget *parent)
    : QWidget(parent)
    , m_task(std::move(task))
    , m_showDivider(showDivider)
    , m_callbacks(std::move(callbacks))
    , m_event(new MeetingMinutesBorderlessTaskField(this))
    , m_assignee(new MeetingMinutesBorderlessTaskField(this))
    , m_due(new MeetingMinutesTaskDueDateInline(
          m_task.datetime, [this](QString date) { report(m_task.copyWith({.datetime = std::move(date)})); },
          [this] {
              if (m_callbacks.onInteract)
                  m_callbacks.onInteract();
          },
          this))
    , m_delete(new MinutesTaskDeleteButton(
          S::current().commonDelete(),
          [this] {
              if (m_callbacks.onDelete)
                  m_callbacks.onDelete();
          },
          this))
    , m_fade(new Timer(this))
{
    m_fade->setInterval(kTaskDeleteFadeFrame);
    connect(m_fade, &Timer::timeout, this, &MeetingMinutesTaskEditRow::stepDeleteFade);
    setObjectName(u"minutes-task-"_s + m_task.id);
    setAttribute(Qt::WA_Hover);
    const S s = S::current();
    const NolkSpaceMetrics space = nolkSpace(this);
    auto *row = new QHBoxLayout(this);
    // One pixel stays free at the bottom for the divider, which paintEvent() draws on the row
    // itself and a child widget would cover.
    row->setContentsMargins(int(space.insetControl()), 0, int(space.insetControl()), m_showDivider ? 1 : 0);
    row->setSpacing(0);
    // On this first call there is no old box whose place could be taken, so the new one is added
    // to the layout by hand.
    rebuildCheckbox();
    row->addWidget(m_checkbox, 0, Qt::AlignVCenter);
    row->addSpacing(int(space.stackRelated()));

    // Long texts show from their start until the field is entered.
    m_event->setText(m_task.event);
    m_event->setCursorPosition(0);
    m_event->setPlaceholderText(s.meetingMinutesTaskEvent());
    m_event->setAccessibleName(s.meetingMinutesTaskEvent());
    row->addWidget(m_event, 1, Qt::AlignVCenter);
    row->addSpacing(int(space.insetControl()));

    m_assignee->setText(m_task.assignee);
    m_assignee->setCursorPosition(0);
    m_assignee->setPlaceholderText(s.meetingMinutesTaskAssigneePlaceholder());
    m_assignee->setAccessibleName(s.meetingMinutesTaskAssigneePlaceholder());
    m_assignee->setMaxLength(kAssigneeMaxLength);
    m_assignee->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    row->addWidget(m_assignee, 0, Qt::AlignVCenter);

    auto *dot = new QLabel(u" · "_s, this);
    dot->setObjectName(u"minutes-task-separator"_s);
    row->addWidget(dot, 0, Qt::AlignVCenter);
    row->addWidget(m_due, 0, Qt::AlignVCenter);
    row->addSpacing(int(space.inlineTight()));
    row->addWidget(m_delete, 0, Qt::AlignVCenter);
    setMinimumHeight(int(nolkGeometry(this).minimumTarget()) + (m_showDivider ? 1 : 0));

    const auto interact = [this] {
        if (m_callbacks.onInteract)
            m_callbacks.onInteract();
    };
    m_event->setOnTap(interact);
    m_assignee->setOnTap(interact);
    // textEdited reports the user's typing only, so text written by setTask() or replaceEvent()
    // does not come back through here.
    connect(m_event, &QLineEdit::textEdited, this,
            [this](const QString &text) { report(m_task.copyWith({.event = text})); });
    // A typed name replaces the id as well, so that the id of an earlier assignee does not stay
    // behind with a different name.
    connect(m_assignee, &QLineEdit::textEdited, this,
            [this](const QString &text) { report(m_task.copyWith({.assignee = text, .assigneeId = text})); });
    // Comes last because it looks up the separator by its object name and styles the fields, all
    // of which must exist by now.
    restyle();
}

// The box gets its state and its label when it is built, so a change of completion needs a new
// one. This can run inside the old box's own press callback, by way of report(), hence
// deleteLater() and not delete.
void MeetingMinutesTaskEditRow::rebuildCheckbox()
{
    auto *old = m_checkbox;
    m_checkbox = new MeetingMinutesTaskCheckbox(
        m_task.completed, true, [this] { report(m_task.copyWith({.completed = !m_task.completed})); },
        meetingMinutesTaskCheckboxLabel(m_task.completed), this);
    m_checkbox->setFocusPolicy(Qt::StrongFocus);
    if (old) {
        // replaceWidget() hands back the old layout item, which the caller owns and must delete;
        // the widget it held is released separately.
        delete layout()->replaceWidget(old, m_checkbox);
        old->deleteLater();
    }
}

// The way out for a change made in the row. Completion is compared before m_task is overwritten,
// and m_task is current before the callback runs, since the callback may lead straight back into
// setTask().
void MeetingMinutesTaskEditRow::report(const MeetingMinutesEditableTask &task)
{
    const bool completionChanged = task.completed != m_task.completed;
    m_task = task;
    if (completionChanged) {
        rebuildCheckbox();
        restyle();
    }
    // The text fields already show what was typed, but the due date's label changes only when
    // told.
    m_due->setDueText(m_task.datetime);
    if (m_callbacks.onChanged)
        m_callbacks.onChanged(m_task);
}

// The way in for a task from outside. It does not call onChanged, so a host that feeds each
// published list back does not start a loop.
void MeetingMinutesTaskEditRow::setTask(const MeetingMinutesEditableTask &task)
{
    const bool completionChanged = task.completed != m_task.completed;
    m_task = task;
    m_event->setTextFromOutside(task.event);
    m_assignee->setTextFromOutside(task.assignee);
    m_due->setDueText(task.datetime);
    if (completionChanged) {
        rebuildCheckbox();
        restyle();
    }
}

void MeetingMinutesTaskEditRow::replaceEvent(const QString &text)
{
    // This emits nothing, so report() has to carry the new text to the editor.
    m_event->setTextFromOutside(text);
    report(m_task.copyWith({.event = text}));
}

void MeetingMinutesTaskEditRow::setShowDivider(bool show)
{
    if (show == m_showDivider)
        return;
    m_showDivider = show;
    QMargins margins = layout()->contentsMargins();
    margins.setBottom(show ? 1 : 0);
    layout()->setContentsMargins(margins);
    update();
}

// Needed again whenever completion changes, since the event text's style depends on it, and on
// theme events, since fonts, colours and the gutter come from the theme.
void MeetingMinutesTaskEditRow::restyle()
{
    const NolkTextStyle meta = meetingMinutesTaskMetaStyle(this);
    m_event->setTextStyle(meetingMinutesTaskEventStyle(this, m_task.completed), meta);
    m_assignee->setTextStyle(meta, meta);
    if (auto *dot = findChild<QLabel *>(u"minutes-task-separator"_s)) {
        dot->setFont(meta.font());
        QPalette palette = dot->palette();
        palette.setColor(QPalette::WindowText, meta.color.value_or(palette.color(QPalette::WindowText)));
        dot->setPalette(palette);
    }
    // As wide as its hint on one line and a gutter each side, at least 88.
    const QSizeF hint = NolkTextPainter::measure(S::of(this).meetingMinutesTaskAssigneePlaceholder(), meta, -1, 1);
    // With a gutter of 16, a hint 60 wide gives 60 + 32 = 92, while one 40 wide gives 72 and is
    // raised to 88.
    m_assignee->setFixedWidth(
        int(std::ceil(std::max(kAssigneeMinWidth, hint.width() + 2 * nolkSpace(this).pageGutter()))));
}

bool MeetingMinutesTaskEditRow::event(QEvent *event)
{
    if (nolkIsThemeEvent(event))
        restyle();
    return QWidget::event(event);
}

void MeetingMinutesTaskEditRow::enterEvent(QEnterEvent *event)
{
    m_hovered = true;
    fadeDeleteTo(1.0);
    QWidget::enterEvent(event);
}

void MeetingMinutesTaskEditRow::leaveEvent(QEvent *event)
{
    m_hovered = false;
    fadeDeleteTo(kFaintDeleteOpacity);
    QWidget::leaveEvent(event);
}

// The button's class is local to this source, so the member is cast back to it. The constructor
// puts no other type there, and the cast depends on that.
qreal MeetingMinutesTaskEditRow::deleteOpacity() const
{
    return static_cast<const MinutesTaskDeleteButton *>(m_delete)->restingOpacity;
}

// Starts from the opacity shown now, not from the end of the previous fade: leaving the row
// halfway through its fade in goes from 0.675 down to 0.35 without a jump. A fade takes the full
// 120 ms whatever the distance.
void MeetingMinutesTaskEditRow::fadeDeleteTo(qreal target)
{
    m_fadeFrom = deleteOpacity();
    m_fadeTo = target;
    m_fadeStart = Clock::current().monotonic();
    m_fade->start();
}

// Progress follows the clock and not the number of ticks, so late ticks do not stretch the fade.
// At 60 ms t is 0.5, and a fade from 0.35 to 1 stands at 0.675. Ticks of 16 ms first pass the end
// at 128 ms, where the clamp holds t at 1 so the opacity does not overshoot, and the timer stops.
void MeetingMinutesTaskEditRow::stepDeleteFade()
{
    const qreal t
        = std::clamp(qreal((Clock::current().monotonic() - m_fadeStart).count()) / kTaskDeleteFade.count(), 0.0, 1.0);
    static_cast<MinutesTaskDeleteButton *>(m_delete)->restingOpacity = m_fadeFrom + (m_fadeTo - m_fadeFrom) * t;
    m_delete->update();
    if (t >= 1.0)
        m_fade->stop();
}

void MeetingMinutesTaskEditRow::paintEvent(QPaintEvent *)
{
    if (!m_showDivider)
        return;
    QPainter painter(this);
    painter.fillRect(QRect(0, height() - 1, width(), 1), nolkColors(this).borderDefault);
}

MeetingMinutesTaskEditor::MeetingMinutesTaskEditor(QList<MeetingMinutesEditableTask> tasks,
                                                   std::function<void(QList<MeetingMinutesEditableTask>)> onChanged,
                                                   std::function<void()> onFocusTasks, QWidget *parent)
    : QWidget(parent)
    , m_tasks(std::move(tasks))
    , m_onChanged(std::move(onChanged))
    , m_onFocusTasks(std::move(onFocusTasks))
    , m_rowsLayout(new QVBoxLayout)
    , m_gap(new QWidget(this))
    , m_add(new MinutesTaskAddButton(
          S::current().meetingMinutesAddTask(), [this] { addTask(); }, this))
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_rowsLayout->setContentsMargins(0, 0, 0, 0);
    m_rowsLayout->setSpacing(0);
    // From here the column owns the rows' layout, which was created without a parent. Having a
    // layout of their own lets rows come and go while the gap and the link stay below them.
    column->addLayout(m_rowsLayout);
    m_gap->setFixedHeight(int(nolkSpace(this).sectionDefault()));
    column->addWidget(m_gap);
    column->addWidget(m_add, 0, Qt::AlignLeft);
    rebuildRows();
}

// If the count and the ids match place by place, the rows are updated as they stand and keep focus
// and caret; otherwise they are all rebuilt. Ids need not be unique: two lists of two tasks with
// empty ids count as the same rows, and only their contents are rewritten. Nothing is published
// from here.
void MeetingMinutesTaskEditor::setTasks(QList<MeetingMinutesEditableTask> tasks)
{
    bool sameRows = tasks.size() == m_rows.size();
    for (qsizetype i = 0; sameRows && i < tasks.size(); ++i)
        sameRows = tasks.at(i).id == m_rows.at(i)->task().id;
    // Stored before the rows are touched, as rebuildRows() reads the tasks from the member.
    m_tasks = std::move(tasks);
    if (!sameRows) {
        rebuildRows();
        return;
    }
    for (qsizetype i = 0; i < m_tasks.size(); ++i)
        m_rows.at(i)->setTask(m_tasks.at(i));
}

void MeetingMinutesTaskEditor::rebuildRows()
{
    // A row may be the very one whose callback led here through setTasks(), so it is deleted
    // later. Hiding it at once keeps it from taking up room in the layout until then.
    for (MeetingMinutesTaskEditRow *row : std::as_const(m_rows)) {
        row->hide();
        row->deleteLater();
    }
    m_rows.clear();
    for (qsizetype i = 0; i < m_tasks.size(); ++i) {
        // A row finds its task by its own place in the latest list, never by
        // id: ids repeat (every task without one has ""), and rows before it
        // may have gone.
        auto self = std::make_shared<MeetingMinutesTaskEditRow *>(nullptr);
        // Looked up when a callback runs, not when it is made. A row that has left m_rows yields
        // -1, which changeAt() and deleteAt() ignore.
        const auto indexOf = [this, self] { return m_rows.indexOf(*self); };
        MeetingMinutesTaskEditRow::Callbacks callbacks {
            [this, indexOf](const MeetingMinutesEditableTask &task) { changeAt(indexOf(), task); },
            [this, indexOf] { deleteAt(indexOf()); },
            [this] {
                if (m_onFocusTasks)
                    m_onFocusTasks();
            },
        };
        // Dividers stand between rows: of three tasks the first two get one and the last does not.
        auto *row = new MeetingMinutesTaskEditRow(m_tasks.at(i), i + 1 < m_tasks.size(), std::move(callbacks), this);
        *self = row;
        m_rowsLayout->addWidget(row);
        m_rows.append(row);
    }
    m_gap->setVisible(!m_tasks.isEmpty());
    Q_EMIT rowsChanged();
}

// The row already shows the change, so only the list is updated before it goes out.
void MeetingMinutesTaskEditor::changeAt(qsizetype index, const MeetingMinutesEditableTask &task)
{
    if (index < 0 || index >= m_tasks.size())
        return;
    m_tasks[index] = task;
    publish();
}

void MeetingMinutesTaskEditor::deleteAt(qsizetype index)
{
    if (index < 0 || index >= m_tasks.size())
        return;
    // Both lists lose the same index, so the rows after it still match their tasks. The row itself
    // is the caller at this point and must survive until its callback returns.
    m_tasks.removeAt(index);
    MeetingMinutesTaskEditRow *row = m_rows.takeAt(index);
    row->hide();
    row->deleteLater();
    // The row now at the end may have had a divider under it. If an earlier row was removed, the
    // last one has none and the call changes nothing.
    if (!m_rows.isEmpty())
        m_rows.last()->setShowDivider(false);
    m_gap->setVisible(!m_tasks.isEmpty());
    Q_EMIT rowsChanged();
    publish();
}

void MeetingMinutesTaskEditor::addTask()
{
    MeetingMinutesEditableTask task;
    task.id = MeetingMinutesEditableTask::nextLocalDraftId();
    m_tasks.append(task);
    // Rebuilding the rows, instead of adding one, also gives the former last row its divider.
    rebuildRows();
    publish();
    // The last row is looked up after publish(), because the callback may have called setTasks()
    // and replaced the rows or emptied the list.
    if (!m_rows.isEmpty())
        m_rows.last()->eventField()->setFocus(Qt::OtherFocusReason);
}

void MeetingMinutesTaskEditor::publish()
{
    if (m_onChanged)
        m_onChanged(m_tasks);
}

} // namespace nolk
