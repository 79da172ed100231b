#pragma once

#include "app/services/meeting/minutes/meeting_minutes_editable_document.h"
#include "app/theme/design_style/nolk_theme_types.h"
#include "app/widgets/base/nolk_pressable.h"

#include <QtWidgets/QLineEdit>
#include <QtWidgets/QWidget>

#include <chrono>
#include <functional>

class QVBoxLayout;

namespace nolk {

class MeetingMinutesTaskCheckbox;
class Timer;

// A single-line task field without a border; it reports typed text only
// (never text set from outside), and a tap on it reports the tap.
class MeetingMinutesBorderlessTaskField final : public QLineEdit {
    Q_OBJECT
public:
    explicit MeetingMinutesBorderlessTaskField(QWidget *parent = nullptr);
    void setTextStyle(const NolkTextStyle &style, const NolkTextStyle &hintStyle);
    // A new text from outside (a replace); the caret stays when it is the text shown.
    void setTextFromOutside(const QString &text);
    void setOnTap(std::function<void()> onTap) { m_onTap = std::move(onTap); }

protected:
    void focusInEvent(QFocusEvent *event) override;

private:
    std::function<void()> m_onTap;
};

// A task's due date in the row: the date in the locale's short form, or
// "choose date" in the faint colour; pressing opens a date picker.
class MeetingMinutesTaskDueDateInline final : public NolkPressable {
    Q_OBJECT
public:
    MeetingMinutesTaskDueDateInline(QString dueText, std::function<void(QString)> onPicked,
                                    std::function<void()> onOpen, QWidget *parent = nullptr);
    QString label() const;
    const QString &dueText() const { return m_due; }
    void setDueText(const QString &text);
    // The picker as a popup under the label; a picked date is reported as "yyyy-MM-dd".
    QWidget *openPicker();
    QSize sizeHint() const override;

protected:
    void paintControl(QPainter &painter, bool hovered, bool pressed) override;

private:
    QString m_due;
    std::function<void(QString)> m_onPicked;
    std::function<void()> m_onOpen;
};

// One editable action item: its completion box, the task and assignee
// fields, the due date and the delete button (faint until the pointer is
// over the row). Every change goes up as a new task.
class MeetingMinutesTaskEditRow final : public QWidget {
    Q_OBJECT
public:
    struct Callbacks {
        std::function<void(const MeetingMinutesEditableTask &)> onChanged;
        std::function<void()> onDelete;
        std::function<void()> onInteract;
    };
    static constexpr int kAssigneeMaxLength = 32;
    static constexpr qreal kAssigneeMinWidth = 88;

    MeetingMinutesTaskEditRow(MeetingMinutesEditableTask task, bool showDivider, Callbacks callbacks,
                              QWidget *parent = nullptr);

    const MeetingMinutesEditableTask &task() const { return m_task; }
    // The task as the list now holds it (after a replace, say); typed text stays as it is.
    void setTask(const MeetingMinutesEditableTask &task);
    // A new task text from find and replace, reported as an edit.
    void replaceEvent(const QString &text);
    void setShowDivider(bool show);
    bool showsDivider() const { return m_showDivider; }
    bool hovered() const { return m_hovered; }
    // The delete button's opacity now: 0.35 away from the row, 1 over it, fading over 120 ms.
    qreal deleteOpacity() const;

    MeetingMinutesTaskCheckbox *checkbox() const { return m_checkbox; }
    MeetingMinutesBorderlessTaskField *eventField() const { return m_event; }
    MeetingMinutesBorderlessTaskField *assigneeField() const { return m_assignee; }
    MeetingMinutesTaskDueDateInline *dueDate() const { return m_due; }
    NolkPressable *deleteButton() const { return m_delete; }

protected:
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    bool event(QEvent *event) override;

private:
    void report(const MeetingMinutesEditableTask &task);
    void restyle();
    void rebuildCheckbox();
    void fadeDeleteTo(qreal target);
    void stepDeleteFade();

    MeetingMinutesEditableTask m_task;
    bool m_showDivider;
    Callbacks m_callbacks;
    bool m_hovered = false;
    MeetingMinutesTaskCheckbox *m_checkbox = nullptr;
    MeetingMinutesBorderlessTaskField *m_event;
    MeetingMinutesBorderlessTaskField *m_assignee;
    MeetingMinutesTaskDueDateInline *m_due;
    NolkPressable *m_delete;
    Timer *m_fade;
    qreal m_fadeFrom = 0.35;
    qreal m_fadeTo = 0.35;
    std::chrono::milliseconds m_fadeStart {0};
};

// The action items of the minutes editor: one row per task and the add
// link. Edits, deletes and adds all act on the latest list it reported, so
// that an edit followed by a delete keeps the edit.
class MeetingMinutesTaskEditor final : public QWidget {
    Q_OBJECT
public:
    MeetingMinutesTaskEditor(QList<MeetingMinutesEditableTask> tasks,
                             std::function<void(QList<MeetingMinutesEditableTask>)> onChanged,
                             std::function<void()> onFocusTasks, QWidget *parent = nullptr);

    const QList<MeetingMinutesEditableTask> &tasks() const { return m_tasks; }
    // The list from outside: rows follow it, fields keep their caret.
    void setTasks(QList<MeetingMinutesEditableTask> tasks);
    const QList<MeetingMinutesTaskEditRow *> &rows() const { return m_rows; }
    NolkPressable *addButton() const { return m_add; }

Q_SIGNALS:
    // Rows came or went (find and replace follows their task fields).
    void rowsChanged();

private:
    void rebuildRows();
    void changeAt(qsizetype index, const MeetingMinutesEditableTask &task);
    void deleteAt(qsizetype index);
    void addTask();
    void publish();

    QList<MeetingMinutesEditableTask> m_tasks;
    std::function<void(QList<MeetingMinutesEditableTask>)> m_onChanged;
    std::function<void()> m_onFocusTasks;
    QVBoxLayout *m_rowsLayout;
    QWidget *m_gap;
    QList<MeetingMinutesTaskEditRow *> m_rows;
    NolkPressable *m_add;
};

} // namespace nolk
