/*
 * Drives the editable task list by clicks and key presses and checks the lists it reports back.
 * open() builds a new window and editor whose callbacks append each reported list to `reported`
 * and count focus notices, so a test compares the newest entry with what it just did. Rows are
 * looked up through the editor by position, and again after an add or a delete, because positions
 * shift and an earlier row pointer may no longer be the right one.
 */
#include "app/pages/meeting/minutes/editor/meeting_minutes_task_editor.h"
#include "app/theme/nolk_theme.h"
#include "app/theme/nolk_theme_context.h"
#include "app/widgets/business/meeting_todo_row.h"
#include "tests/support/fake_clock.h"

#include <QtGui/QEnterEvent>
#include <QtTest/QTest>
#include <QtWidgets/QCalendarWidget>
#include <QtWidgets/QVBoxLayout>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

// Builds a task whose assignee and assignee id are both "Ann", so a test names only the fields it
// cares about.
MeetingMinutesEditableTask task(const QString &id, const QString &event, const QString &due = {},
                                bool completed = false)
{
    return {.id = id,
            .event = event,
            .assignee = u"Ann"_s,
            .assigneeId = u"Ann"_s,
            .datetime = due,
            .completed = completed};
}

class MeetingMinutesTaskEditorTest : public ::testing::Test {
protected:
    // Replaces the previous window, and with it the previous editor, so a test may call this
    // repeatedly. `reported` and `focuses` are not reset here; a loop that looks at them must
    // clear them itself. A failed assertion returns from this helper only, not from the calling
    // test.
    void open(QList<MeetingMinutesEditableTask> tasks)
    {
        window = std::make_unique<QWidget>();
        NolkThemeScope::install(window.get(), NolkTheme::cached(Brightness::Light, NolkThemeStyle::classic));
        auto *layout = new QVBoxLayout(window.get());
        editor = new MeetingMinutesTaskEditor(
            std::move(tasks), [this](QList<MeetingMinutesEditableTask> list) { reported.append(list); },
            [this] { ++focuses; }, window.get());
        layout->addWidget(editor);
        window->resize(760, 400);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }
    void TearDown() override
    {
        // The default locale belongs to the whole process and the due date test changes it, so it
        // is put back here even when that test stops early.
        QLocale::setDefault(QLocale(u"zh_CN"_s));
        window.reset();
    }

    std::unique_ptr<QWidget> window;
    // Owned by the window through its parent, so it dangles once the window is reset.
    MeetingMinutesTaskEditor *editor = nullptr;
    QList<QList<MeetingMinutesEditableTask>> reported;
    int focuses = 0;
};

TEST_F(MeetingMinutesTaskEditorTest, AddingDeletingAndTheDividers)
{
    open({});
    EXPECT_TRUE(editor->rows().isEmpty());
    EXPECT_TRUE(editor->addButton()->isVisible());
    QTest::mouseClick(editor->addButton(), Qt::LeftButton);
    QTest::mouseClick(editor->addButton(), Qt::LeftButton);
    ASSERT_EQ(editor->rows().size(), 2);
    // A new task gets an id with the draft prefix straight away, while its event stays blank.
    EXPECT_TRUE(editor->tasks().at(1).id.startsWith(u"draft-"_s));
    EXPECT_TRUE(editor->tasks().at(1).event.isEmpty());
    EXPECT_TRUE(editor->rows().at(0)->showsDivider()) << "every row but the last has a divider";
    EXPECT_FALSE(editor->rows().at(1)->showsDivider());
    QTest::mouseClick(editor->rows().at(1)->deleteButton(), Qt::LeftButton);
    ASSERT_EQ(editor->tasks().size(), 1);
    // The first row is now also the last one, so it has to lose the divider it had a moment ago.
    EXPECT_FALSE(editor->rows().at(0)->showsDivider());
}

TEST_F(MeetingMinutesTaskEditorTest, AnEditThenADeleteBothActOnTheLatestList)
{
    open({task(u"t-1"_s, u"One"_s), task(u"t-2"_s, u"Two"_s), task(u"t-3"_s, u"Three"_s)});
    QLineEdit *second = editor->rows().at(1)->eventField();
    second->setFocus();
    // Moves the cursor to the end without selecting, so typing appends: "Two" becomes "Two!".
    second->end(false);
    QTest::keyClicks(second, u"!"_s);
    EXPECT_GE(focuses, 1) << "tapping a task field makes the tasks the active section";
    // Deletes a different row from the edited one. If the delete worked from the list as first
    // opened, the reported "Two!" would fall back to "Two".
    QTest::mouseClick(editor->rows().at(0)->deleteButton(), Qt::LeftButton);
    ASSERT_FALSE(reported.isEmpty());
    const QList<MeetingMinutesEditableTask> last = reported.last();
    ASSERT_EQ(last.size(), 2);
    EXPECT_EQ(last.at(0).event, u"Two!"_s) << "the edit survives the delete";
    // "Three" has moved from index 2 to index 1. Typing here must change index 1 of the reported
    // list, which fails if a row remembers its starting position.
    QLineEdit *third = editor->rows().at(1)->eventField();
    third->end(false);
    QTest::keyClicks(third, u"?"_s);
    EXPECT_EQ(reported.last().at(0).event, u"Two!"_s);
    EXPECT_EQ(reported.last().at(1).event, u"Three?"_s) << "a row finds its task after a row above went";
}

// Flattens a list into event texts, with " [x]" after a completed one, so one comparison covers
// order, text and completion. A ticked "Two!" reads "Two! [x]".
QStringList eventsOf(const QList<MeetingMinutesEditableTask> &tasks)
{
    QStringList out;
    for (const MeetingMinutesEditableTask &t : tasks)
        out.append(t.event + (t.completed ? u" [x]"_s : u""_s));
    return out;
}

TEST_F(MeetingMinutesTaskEditorTest, RowsThatShareAnIdEditTickAndDeleteTheirOwnTask)
{
    // In both cases the first two tasks cannot be told apart by id, so a lookup by id would hit
    // "One" when the second row is used. The third task has its own id and must stay untouched
    // until it is the only one left.
    const struct {
        const char *name;
        QString id;
    } cases[] = {
        {"two tasks without ids", QString()},
        {"two tasks with the same id", u"t-1"_s},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Reports from the previous case would otherwise satisfy the check that something was
        // reported.
        reported.clear();
        open({task(c.id, u"One"_s), task(c.id, u"Two"_s), task(u"t-9"_s, u"Three"_s)});
        QLineEdit *second = editor->rows().at(1)->eventField();
        second->setFocus();
        second->end(false);
        QTest::keyClicks(second, u"!"_s);
        ASSERT_FALSE(reported.isEmpty());
        EXPECT_EQ(eventsOf(reported.last()), (QStringList {u"One"_s, u"Two!"_s, u"Three"_s}));
        QTest::mouseClick(editor->rows().at(1)->checkbox(), Qt::LeftButton);
        EXPECT_EQ(eventsOf(reported.last()), (QStringList {u"One"_s, u"Two! [x]"_s, u"Three"_s}));
        QTest::mouseClick(editor->rows().at(1)->deleteButton(), Qt::LeftButton);
        EXPECT_EQ(eventsOf(reported.last()), (QStringList {u"One"_s, u"Three"_s}));
        // With "Two!" gone, the first row is "One" and the row after it is "Three", so this leaves
        // "Three" alone.
        QTest::mouseClick(editor->rows().at(0)->deleteButton(), Qt::LeftButton);
        EXPECT_EQ(eventsOf(reported.last()), QStringList {u"Three"_s});
        QLineEdit *left = editor->rows().at(0)->eventField();
        left->setFocus();
        left->end(false);
        QTest::keyClicks(left, u"?"_s);
        EXPECT_EQ(eventsOf(reported.last()), QStringList {u"Three?"_s});
        // The editor's own list and the last one it reported must not drift apart over the whole
        // series of edits.
        EXPECT_EQ(eventsOf(editor->tasks()), eventsOf(reported.last()));
    }
}

TEST_F(MeetingMinutesTaskEditorTest, TheAssigneeIsAtMost32AndItsIdFollowsIt)
{
    open({task(u"t-1"_s, u"One"_s)});
    MeetingMinutesBorderlessTaskField *assignee = editor->rows().at(0)->assigneeField();
    assignee->setFocus();
    assignee->selectAll();
    // Types 33 characters over the selected name. The last one is refused, which leaves 32.
    QTest::keyClicks(assignee, QString(33, u'x'));
    EXPECT_EQ(reported.last().at(0).assignee.size(), 32);
    EXPECT_EQ(reported.last().at(0).assigneeId, reported.last().at(0).assignee);
    EXPECT_GE(assignee->width(), 88);
}

TEST_F(MeetingMinutesTaskEditorTest, TickingReportsTheOppositeCompletion)
{
    // Starts from a completed task, so the click has to report false. A row that simply reported
    // true on each click would fail here.
    open({task(u"t-1"_s, u"One"_s, {}, true)});
    MeetingMinutesTaskCheckbox *box = editor->rows().at(0)->checkbox();
    EXPECT_TRUE(box->isChecked());
    QTest::mouseClick(box, Qt::LeftButton);
    ASSERT_FALSE(reported.isEmpty());
    EXPECT_FALSE(reported.last().at(0).completed);
    // Asks the editor for the checkbox again instead of using the earlier pointer, so the check
    // holds even if the rows were rebuilt.
    EXPECT_FALSE(editor->rows().at(0)->checkbox()->isChecked());
}

TEST_F(MeetingMinutesTaskEditorTest, DueDatesShowInTheLocalesShortFormAndThePickerReportsADay)
{
    // A due date with a time and one without show the same day, and text that is no date, such as
    // "next Friday", is shown unchanged.
    const struct {
        const char *locale;
        QString due;
        QString shown;
    } cases[] = {
        {"zh_CN", u"2025-03-07T14:30:00"_s, u"2025年3月7日"_s},
        {"zh_CN", u"2025-03-07"_s, u"2025年3月7日"_s},
        {"en_US", u"2025-03-07T14:30:00"_s, u"Mar 7, 2025"_s},
        {"en_US", u"next Friday"_s, u"next Friday"_s},
    };
    for (const auto &c : cases) {
        // The locale is set before the editor is built, so the label is made under it from the
        // start.
        QLocale::setDefault(QLocale(QString::fromLatin1(c.locale)));
        open({task(u"t-1"_s, u"One"_s, c.due)});
        EXPECT_EQ(editor->rows().at(0)->dueDate()->label(), c.shown) << c.locale;
    }
    QLocale::setDefault(QLocale(u"zh_CN"_s));
    open({task(u"t-1"_s, u"One"_s)});
    MeetingMinutesTaskDueDateInline *due = editor->rows().at(0)->dueDate();
    EXPECT_EQ(due->label(), u"选择日期"_s);
    QWidget *popup = due->openPicker();
    auto *calendar = popup->findChild<QCalendarWidget *>();
    ASSERT_NE(calendar, nullptr);
    EXPECT_EQ(calendar->selectedDate(), QDate::currentDate()) << "without a due date the picker starts on today";
    // Emits the calendar's signal directly, so the test does not depend on where a day cell lies
    // in the popup.
    Q_EMIT calendar->clicked(QDate(2025, 1, 5));
    ASSERT_FALSE(reported.isEmpty());
    // A picked day is stored without a time, with month and day padded to two digits.
    EXPECT_EQ(reported.last().at(0).datetime, u"2025-01-05"_s);
    EXPECT_EQ(due->dueText(), u"2025-01-05"_s);
}

TEST_F(MeetingMinutesTaskEditorTest, TheDeleteButtonFadesInOverTheRowAndOutAgain)
{
    // Stands before open() so that the row's animation runs on the fake clock. Time then moves
    // only by the advances below: 64 ms is part of the way and 128 ms in total is the end of the
    // fade.
    ScopedFakeClock clock;
    open({task(u"t-1"_s, u"One"_s)});
    MeetingMinutesTaskEditRow *row = editor->rows().at(0);
    EXPECT_DOUBLE_EQ(row->deleteOpacity(), 0.35);
    // The enter and leave events are sent by hand, so the real pointer's position plays no part.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QCoreApplication::sendEvent(row, &enter);
    EXPECT_TRUE(row->hovered());
    clock->advance(std::chrono::milliseconds(64));
    EXPECT_GT(row->deleteOpacity(), 0.35);
    EXPECT_LT(row->deleteOpacity(), 1.0);
    clock->advance(std::chrono::milliseconds(64));
    EXPECT_DOUBLE_EQ(row->deleteOpacity(), 1.0);
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(row, &leave);
    clock->advance(std::chrono::milliseconds(128));
    EXPECT_DOUBLE_EQ(row->deleteOpacity(), 0.35) << "faint again once the pointer left";
    QTest::mouseClick(row->deleteButton(), Qt::LeftButton);
    EXPECT_TRUE(editor->tasks().isEmpty()) << "the faint button still deletes";
    // The rows' timers go before the clock they run on.
    window.reset();
}

} // namespace
} // namespace nolk::test
