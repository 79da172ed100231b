/*
 * Checks how edits to meeting minutes turn into what goes to the server: a request body with the
 * changed parts, and a separate list of tasks whose completion changed. Tests of these make an
 * edited copy of a small document with copyWith and compare it with the untouched baseline, so a
 * difference in the result comes from the edit alone. Other tests cover how the document is made,
 * the ids of tasks the server does not know yet, and a clone's independence from its original.
 */
#include "app/services/meeting/minutes/meeting_minutes_editable_document.h"

#include <QtCore/QJsonArray>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

MeetingTodoItem todo(const QString &id, const QString &event, bool completed = false)
{
    MeetingTodoItem item;
    item.id = id;
    item.event = event;
    item.assignee = u"Ann"_s;
    item.datetime = u"2025-03-07"_s;
    item.completed = completed;
    item.status = 3;
    return item;
}

// Holds t-1 open and t-2 completed, so a test can flip one and leave the other. The blanks around
// the title are there to be trimmed: the first test expects "Weekly".
MeetingMinutesEditableDocument document()
{
    MeetingMinutes minutes;
    minutes.overview = u"Overview text"_s;
    minutes.topicsMarkdown = u"## Plan\n\n- ship"_s;
    minutes.todos = {todo(u"t-1"_s, u"Write spec"_s), todo(u"t-2"_s, u"Review"_s, true)};
    return MeetingMinutesEditableDocument::fromMeetingMinutes(minutes, u"  Weekly  "_s);
}

// An empty optional becomes the single key "none", so that "nothing to send" can be compared by
// keys like a real body. The ids are passed with blanks around them, which lets the table below
// see that they arrive trimmed.
QJsonObject body(const MeetingMinutesEditableDocument &edited, const MeetingMinutesEditableDocument &baseline)
{
    return edited.buildEditApiBody(baseline, u" m-1 "_s, u" u-1 "_s, u"会议概况"_s, u"主要议题"_s)
        .value_or(QJsonObject {{u"none"_s, true}});
}

TEST(MeetingMinutesEditableDocumentTest, MadeFromTheMinutesWithGroupsWhenTheTopicsAreEmpty)
{
    const MeetingMinutesEditableDocument made = document();
    EXPECT_EQ(made.title(), u"Weekly"_s);
    EXPECT_EQ(made.tasks().size(), 2);
    EXPECT_EQ(made.tasks().at(0).assigneeId, u"Ann"_s) << "the assignee id starts as the assignee";
    EXPECT_EQ(made.tasks().at(1).status, 3);

    MeetingMinutes grouped;
    MeetingMinutesGroup group;
    group.title = u"Plan"_s;
    grouped.groups = {group};
    const MeetingMinutesEditableDocument fromGroups = MeetingMinutesEditableDocument::fromMeetingMinutes(grouped, {});
    EXPECT_FALSE(fromGroups.topicsMarkdown().isEmpty());
    EXPECT_TRUE(fromGroups.topicsMarkdown().contains(u"Plan"_s));
}

TEST(MeetingMinutesEditableDocumentTest, TheBodySendsOnlyWhatChanged)
{
    const MeetingMinutesEditableDocument baseline = document();
    QList<MeetingMinutesEditableTask> swapped = baseline.tasks();
    swapped.swapItemsAt(0, 1);
    QList<MeetingMinutesEditableTask> ticked = baseline.tasks();
    // Completion has its own route through completionChanges, so ticking t-1 must not produce a
    // body.
    ticked[0].completed = true;
    QList<MeetingMinutesEditableTask> added = baseline.tasks();
    // Of these four tasks three are sent: the two from the baseline and "Call Bob". The last has
    // an event of blanks and is dropped.
    added.append({.id = MeetingMinutesEditableTask::nextLocalDraftId(), .event = u"Call Bob"_s});
    added.append({.id = MeetingMinutesEditableTask::nextLocalDraftId(), .event = u"   "_s});
    QList<MeetingMinutesEditableTask> blank = {{.id = u"t-1"_s, .event = u" "_s}};

    struct Case {
        const char *name;
        MeetingMinutesEditableDocument edited;
        QStringList keys;
    };
    // QJsonObject gives its keys in sorted order, so the expected keys must be listed
    // alphabetically.
    const QList<Case> cases {
        {"unchanged", baseline.deepClone(), {u"none"_s}},
        {"only white space around the overview",
         baseline.copyWith({.overviewMarkdown = u"  Overview text\n"_s}),
         {u"none"_s}},
        {"only a completion", baseline.copyWith({.tasks = ticked}), {u"none"_s}},
        {"the overview",
         baseline.copyWith({.overviewMarkdown = u"New"_s}),
         {u"detailedSummary"_s, u"meetingId"_s, u"userId"_s}},
        {"the topics",
         baseline.copyWith({.topicsMarkdown = u"## Other"_s}),
         {u"detailedSummary"_s, u"meetingId"_s, u"userId"_s}},
        {"an order", baseline.copyWith({.tasks = swapped}), {u"meetingId"_s, u"todo"_s, u"userId"_s}},
        {"an added task", baseline.copyWith({.tasks = added}), {u"meetingId"_s, u"todo"_s, u"userId"_s}},
        {"only blank tasks", baseline.copyWith({.tasks = blank}), {u"meetingId"_s, u"todo"_s, u"userId"_s}},
    };
    for (const Case &c : cases) {
        const QJsonObject out = body(c.edited, baseline);
        EXPECT_EQ(out.keys(), c.keys) << c.name;
        if (out.contains(u"meetingId"_s)) {
            EXPECT_EQ(out.value(u"meetingId"_s), u"m-1"_s) << c.name;
            EXPECT_EQ(out.value(u"userId"_s), u"u-1"_s) << c.name;
        }
    }

    // The whole object is compared, so this also shows that the unchanged overview is left out of
    // detailedSummary. The line break at the end survives, although white space around the
    // overview does not count as a change.
    const QJsonObject topics = body(baseline.copyWith({.topicsMarkdown = u"## Other\n"_s}), baseline);
    EXPECT_EQ(
        topics.value(u"detailedSummary"_s).toObject(),
        (QJsonObject {
            {u"detailInfo"_s,
             QJsonObject {{u"type"_s, u"markdown"_s}, {u"title"_s, u"主要议题"_s}, {u"content"_s, u"## Other\n"_s}}}}))
        << "the content goes as it is, not trimmed";
    const QJsonArray order = body(baseline.copyWith({.tasks = swapped}), baseline).value(u"todo"_s).toArray();
    ASSERT_EQ(order.size(), 2);
    EXPECT_EQ(order.at(0).toObject().value(u"id"_s), u"t-2"_s);
    const QJsonArray withNew = body(baseline.copyWith({.tasks = added}), baseline).value(u"todo"_s).toArray();
    ASSERT_EQ(withNew.size(), 3) << "a blank task is not sent";
    EXPECT_EQ(withNew.at(2).toObject(),
              (QJsonObject {{u"event"_s, u"Call Bob"_s}, {u"assignee"_s, QString()}, {u"datetime"_s, QString()}}))
        << "a draft id never reaches the server";
    // toArray() also gives an empty array when the key is missing; that the key is there is
    // checked in the table above.
    EXPECT_EQ(body(baseline.copyWith({.tasks = blank}), baseline).value(u"todo"_s).toArray(), QJsonArray());
}

TEST(MeetingMinutesEditableDocumentTest, CompletionChangesNameServerTasksWhoseCompletionDiffers)
{
    const MeetingMinutesEditableDocument baseline = document();
    QList<MeetingMinutesEditableTask> tasks = baseline.tasks();
    // Three edits, one result: t-1 goes from open to completed and counts, t-2 changes its text
    // but stays completed, and the new task has a draft id.
    tasks[0].completed = true;
    tasks[1].event = u"Review again"_s;
    tasks.append({.id = MeetingMinutesEditableTask::nextLocalDraftId(), .event = u"New"_s, .completed = true});
    const QList<MeetingMinutesEditableTask> changes = baseline.copyWith({.tasks = tasks}).completionChanges(baseline);
    ASSERT_EQ(changes.size(), 1) << "a draft task has no server id to complete";
    EXPECT_EQ(changes.first().id, u"t-1"_s);
    EXPECT_TRUE(changes.first().completed);
    EXPECT_TRUE(baseline.completionChanges(baseline).isEmpty());
}

TEST(MeetingMinutesEditableDocumentTest, DraftIdsAreNewEachTimeAndKnownByTheirPrefix)
{
    const QString a = MeetingMinutesEditableTask::nextLocalDraftId();
    const QString b = MeetingMinutesEditableTask::nextLocalDraftId();
    EXPECT_NE(a, b);
    EXPECT_TRUE(a.startsWith(u"draft-"_s));
    EXPECT_TRUE(MeetingMinutesEditableTask::isLocalDraftId(u"  draft-12"_s));
    EXPECT_FALSE(MeetingMinutesEditableTask::isLocalDraftId(u"t-1"_s));
    // Kept by value because the document it comes from is a temporary that is gone after this
    // statement.
    const MeetingMinutesEditableTask task = document().tasks().first();
    const MeetingMinutesEditableTask changed = task.copyWith({.event = u"x"_s, .completed = true});
    EXPECT_EQ(changed.id, task.id);
    EXPECT_EQ(changed.status, task.status);
    EXPECT_EQ(task.toJson().keys().size(), 8);
}

TEST(MeetingMinutesEditableDocumentTest, ADeepCloneIsNotChangedThroughTheOriginal)
{
    const MeetingMinutesEditableDocument original = document();
    MeetingMinutesEditableDocument clone = original.deepClone();
    // An edit of this list stays local until copyWith puts it into a document, which is why the
    // clone is assigned again below.
    QList<MeetingMinutesEditableTask> tasks = clone.tasks();
    tasks[0].event = u"changed"_s;
    clone = clone.copyWith({.tasks = tasks});
    EXPECT_EQ(original.tasks().first().event, u"Write spec"_s);
    EXPECT_EQ(clone.title(), original.title()) << "the title is kept";
}

} // namespace
} // namespace nolk::test
