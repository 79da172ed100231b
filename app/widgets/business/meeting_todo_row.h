#pragma once

#include "app/models/meeting/meeting_detail.h"
#include "app/theme/design_style/nolk_theme_types.h"
#include "app/widgets/base/nolk_pressable.h"

#include <functional>

namespace nolk {

class NolkIcon;
class NolkText;
class NolkTheme;
class SelectableText;

// The shared look of task rows, read-only and in the editor.
QString meetingMinutesTaskCheckboxLabel(bool completed);
NolkTextStyle meetingMinutesTaskEventStyle(const QWidget *context, bool completed);
NolkTextStyle meetingMinutesTaskMetaStyle(const QWidget *context);

// A task's round completion box: accent-filled with a check when done,
// pressing calls back only while enabled.
class MeetingMinutesTaskCheckbox final : public NolkPressable {
    Q_OBJECT
public:
    MeetingMinutesTaskCheckbox(bool checked, bool enabled, std::function<void()> onPressed,
                               const QString &semanticLabel, QWidget *parent = nullptr);

    bool isChecked() const { return m_checked; }
    QSize sizeHint() const override;

protected:
    void paintControl(QPainter &painter, bool hovered, bool pressed) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    bool m_checked;
    NolkIcon *m_check;
};

// One action item of the minutes: its box, its text and a meta line of
// assignee and due date; a pending row's box is disabled and shows the last
// confirmed state.
class MeetingTodoRow final : public QWidget {
    Q_OBJECT
public:
    MeetingTodoRow(MeetingTodoItem task, bool pending, bool showDivider,
                   std::function<void(const MeetingTodoItem &)> onToggle, QWidget *parent = nullptr);

    const MeetingTodoItem &task() const { return m_task; }
    MeetingMinutesTaskCheckbox *checkbox() const { return m_checkbox; }
    SelectableText *eventText() const { return m_event; }
    // The meta line's parts; none when the task has neither.
    NolkText *assigneeText() const { return m_assignee; }
    NolkText *dueText() const { return m_due; }
    bool showsDivider() const { return m_showDivider; }

protected:
    void paintEvent(QPaintEvent *event) override;
    bool event(QEvent *event) override;

private:
    void fillEvent();

    MeetingTodoItem m_task;
    bool m_showDivider;
    MeetingMinutesTaskCheckbox *m_checkbox;
    SelectableText *m_event;
    NolkText *m_assignee = nullptr;
    NolkText *m_due = nullptr;
    const NolkTheme *m_filledTheme = nullptr;
};

} // namespace nolk
