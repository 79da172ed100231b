/*
 * Checks the decisions behind the schedule detail view without building any interface: each test
 * fills plain values, calls a function and compares the returned plan, rows, runs or text. The
 * card tests start from plainSchedule(), a schedule with little more than an id, a title and
 * times, and change only the fields a case is about; deepWith() supplies deep preparation with
 * chosen list lengths. Other tests cover the time line, the small Markdown subset, the link
 * schemes that may be opened and the changes that are written to the system calendar. Expected
 * interface words are read from the same S that is passed to the code under test.
 */
#include "app/generated/l10n/l10n.h"
#include "app/services/calendar/entry/calendar_entry_actions.h"
#include "app/services/calendar/entry/schedule_detail_plan.h"
#include "app/services/calendar/entry/schedule_link.h"
#include "app/services/calendar/entry/schedule_markdown.h"
#include "tests/unit/calendar/calendar_test_support.h"

#include <QtCore/QUrl>

#include <string_view>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

// Wednesday 12 March 2025 in Berlin's zone.
QDateTime march(int day, int hour, int minute = 0)
{
    return calendarLocal(2025, 3, day, hour, minute);
}

TEST(ScheduleDetailTimeTest, TheLineFollowsTheLanguage)
{
    // Declared before the table, so the zone is in force both while march() builds the times and
    // while the formatter reads them.
    const ScopedCalendarZone zone;
    const S s = S::current();
    struct Case {
        QString tag;
        QDateTime start, end;
        bool allDay;
        QString expected;
    };
    // Tags are accepted with a hyphen or an underscore. Within one day the date is printed once
    // and the times are joined tightly; across days the date is repeated and the dash gets spaces
    // around it. Japanese uses a wave dash in both forms. An all-day range names its first day
    // only: 12 March 0:00 to 14 March 0:00 still reads as the 12th.
    const Case cases[] = {
        // One day period in English shows its marker once; two show one each.
        {u"en-US"_s, march(12, 9), march(12, 10, 30), false, u"Wed · 12 · 9:00–10:30 AM"_s},
        {u"en_US"_s, march(12, 11, 30), march(12, 13), false, u"Wed · 12 · 11:30 AM–1:00 PM"_s},
        {u"en-US"_s, march(12, 22), march(13, 1), false, u"Wed · 12 · 10:00 PM – Thu · 13 · 1:00 AM"_s},
        {u"en-US"_s, march(12, 0), march(13, 0), true, u"Wed · 12 · "_s + s.calendarAllDay()},
        {u"zh-CN"_s, march(12, 9), march(12, 10, 30), false, u"周三 · 12 日 · 09:00–10:30"_s},
        {u"zh_CN"_s, march(12, 22), march(13, 1), false, u"周三 · 12 日 · 22:00 – 周四 · 13 日 · 01:00"_s},
        {u"zh-CN"_s, march(12, 0), march(14, 0), true, u"周三 · 12 日 · "_s + s.calendarAllDay()},
        {u"ja-JP"_s, march(12, 9), march(12, 10, 30), false, u"水 · 12 日 · 09:00〜10:30"_s},
        {u"ja_JP"_s, march(12, 22), march(13, 1), false, u"水 · 12 日 · 22:00 〜 木 · 13 日 · 01:00"_s},
        {u"ko-KR"_s, march(12, 9), march(12, 10, 30), false, u"수 · 12일 · 09:00–10:30"_s},
        {u"ko_KR"_s, march(12, 11, 30), march(13, 13), false, u"수 · 12일 · 11:30 – 목 · 13일 · 13:00"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.tag.toStdString() + " " + c.expected.toStdString());
        EXPECT_EQ(formatCalendarScheduleDetailTime(s, c.start, c.end, c.allDay, c.tag), c.expected);
    }
}

TEST(ScheduleDetailCardsTest, SizesIconsAndHighlights)
{
    // Zero and negative sizes give no label. The unit is chosen before rounding, which is why
    // 1048575 bytes, one short of a megabyte, reads 1024.0 KB instead of 1.0 MB. The last row is
    // 5347738 bytes, and divided by 1048576 that rounds to 5.1.
    const std::pair<qint64, QString> sizes[] = {{-5, u""_s},
                                                {0, u""_s},
                                                {1, u"1 B"_s},
                                                {1023, u"1023 B"_s},
                                                {1536, u"1.5 KB"_s},
                                                {1048575, u"1024.0 KB"_s},
                                                {1048576, u"1.0 MB"_s},
                                                {5 * 1048576 + 104858, u"5.1 MB"_s}};
    for (const auto &[bytes, label] : sizes)
        EXPECT_EQ(scheduleFileSizeLabel(bytes), label) << bytes;

    // Images, audio and video have icons of their own; a PDF and an empty MIME type share the
    // general file icon.
    const std::pair<QString, QString> icons[] = {
        {u"image/png"_s, u"assets/icons/nolk/album.svg"_s},
        {u"application/pdf"_s, u"assets/icons/nolk/filetype-file.svg"_s},
        {u"audio/mpeg"_s, u"assets/icons/nolk/filetype-recording.svg"_s},
        {u"video/mp4"_s, u"assets/icons/nolk/video-meet.svg"_s},
        {u""_s, u"assets/icons/nolk/filetype-file.svg"_s},
    };
    for (const auto &[mime, icon] : icons)
        EXPECT_EQ(scheduleAttachmentIconAsset(mime), icon) << mime.toStdString();

    using Parts = ScheduleAiHighlightParts;
    // A split needs digits and a dot at the start, after outer blanks are trimmed, and some text
    // after the dot. The space after the dot is optional, and the text may run over several lines.
    // When either part is missing the result is nullopt, not a pair with an empty half.
    const std::pair<QString, std::optional<Parts>> highlights[] = {
        {u"1. Confirm the agenda"_s, Parts {u"1."_s, u"Confirm the agenda"_s}},
        {u"  2.Bring the numbers  "_s, Parts {u"2."_s, u"Bring the numbers"_s}},
        // Greedy digits: a percentage reads as a number prefix too.
        {u"12.5% more time"_s, Parts {u"12."_s, u"5% more time"_s}},
        {u"3. First line\nsecond line"_s, Parts {u"3."_s, u"First line\nsecond line"_s}},
        {u"1."_s, std::nullopt},
        {u"1.   "_s, std::nullopt},
        {u"Confirm the agenda"_s, std::nullopt},
        {u"a1. not a number"_s, std::nullopt},
    };
    for (const auto &[text, parts] : highlights)
        EXPECT_EQ(splitScheduleAiHighlight(text), parts) << text.toStdString();
}

CalendarSchedule plainSchedule()
{
    // Everything not set here keeps its default, and the rows of the gating table rely on that:
    // without an edit this schedule yields the AI card, its generate action and delete, and
    // nothing else.
    CalendarSchedule schedule;
    schedule.scheduleId = u"s-1"_s;
    schedule.title = u"Review"_s;
    schedule.startTime = march(12, 9);
    schedule.endTime = march(12, 10);
    return schedule;
}

CalendarFocusDeep deepWith(int meetings, int files, int tasks)
{
    CalendarFocusDeep deep;
    // Filled whatever the counts are, so that deepWith(0, 0, 0) still has content and only its
    // lists are empty.
    deep.summary = u"Agree"_s;
    for (int i = 0; i < meetings; ++i)
        deep.meetings.append({u"m-%1"_s.arg(i), u"Last review"_s});
    for (int i = 0; i < files; ++i)
        deep.files.append({u"f-%1"_s.arg(i), u"notes.pdf"_s, 2048, u"application/pdf"_s, u"https://x.test/f"_s, {}});
    for (int i = 0; i < tasks; ++i)
        deep.relatedTasks.append({u"t-%1"_s.arg(i), u"Deep task"_s, std::nullopt, 0});
    return deep;
}

TEST(ScheduleDetailCardsTest, CardGatingPermutations)
{
    const S s = S::current();
    // The leading number sets these briefs apart. With 2 the brief takes the place of the AI card
    // and can be reloaded, with 1 it appears beside that card, and with 0 it counts only if it has
    // a summary, so the last one is treated as no brief at all.
    const CalendarMeetingBrief ready {2, {}, {}};
    const CalendarMeetingBrief generating {1, {}, {}};
    const CalendarMeetingBrief summarised {0, u"Agree on scope"_s, {}};
    const CalendarMeetingBrief none {0, {}, {}};
    // Turns a brief into an edit for the table; the returned closure holds its own copy of the
    // brief.
    const auto brief = [](const CalendarMeetingBrief &b) { return [b](CalendarSchedule &c) { c.meetingBrief = b; }; };
    const auto same = [](CalendarSchedule &) {};
    struct Case {
        const char *name;
        // Applied to a fresh plainSchedule() for each row, so no change carries over to the next
        // one.
        std::function<void(CalendarSchedule &)> edit;
        std::optional<CalendarFocusDeep> deep;
        bool deepLoading;
        bool generating;
        // What the plan says, one letter a card or flag: a AI card, g its generate action, b brief
        // card, B brief given to it, d deep preparation given, r reload action, s resources, n notes,
        // x delete; then the resource count and the related tasks shown.
        const char *flags;
        int resourceCount;
        qsizetype tasks;
    };
    // clang-format off
    const Case cases[] = {
        {"bare", same, {}, false, false, "agx", 0, 0},
        {"generating", same, {}, false, true, "ax", 0, 0},
        {"plain suggestion", [](CalendarSchedule &c) { c.aiSuggestion = u"Bring numbers"_s; }, {}, false, false, "ax", 0, 0},
        {"blank suggestion", [](CalendarSchedule &c) { c.aiSuggestion = u"   "_s; }, {}, false, false, "agx", 0, 0},
        {"ready brief, no deep yet", brief(ready), {}, false, false, "bBrx", 0, 0},
        {"ready brief, deep loading", brief(ready), {}, true, false, "bBrx", 0, 0},
        {"generating brief", brief(generating), {}, false, false, "agbBx", 0, 0},
        {"summary brief", brief(summarised), {}, false, false, "agbBx", 0, 0},
        {"empty brief, loading but not ready", brief(none), {}, true, false, "agx", 0, 0},
        {"empty brief, deep content", brief(none), deepWith(1, 1, 0), false, false, "agbdsx", 2, 0},
        {"meeting url only", [](CalendarSchedule &c) { c.meetingUrl = u"https://meet.test/a"_s; }, {}, false, false, "agsx", 1, 0},
        {"attachments and link", [](CalendarSchedule &c) {
             // One attachment and one linked meeting count as two resources.
             c.attachments = {{u"a"_s, u"a.png"_s, 10, u"image/png"_s, {}, {}}};
             c.meetingSync = CalendarMeetingSync {u"m"_s, u"Last"_s, {}};
         }, {}, false, false, "agsx", 2, 0},
        {"deep tasks win", [](CalendarSchedule &c) { c.relatedTasks = {{u"t"_s, u"Own"_s, std::nullopt, 0}}; },
         deepWith(0, 0, 2), false, false, "agbdx", 0, 2},
        {"empty deep list falls back", [](CalendarSchedule &c) { c.relatedTasks = {{u"t"_s, u"Own"_s, std::nullopt, 0}}; },
         deepWith(0, 0, 0), false, false, "agbdx", 0, 1},
        {"notes of blanks", [](CalendarSchedule &c) { c.remark = u"  \n "_s; }, {}, false, false, "agx", 0, 0},
        {"notes and read-only", [](CalendarSchedule &c) { c.remark = u" Bring slides "_s; c.isReadOnly = true; },
         {}, false, false, "agn", 0, 0},
    };
    // clang-format on
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CalendarSchedule schedule = plainSchedule();
        c.edit(schedule);
        const ScheduleDetailPlan plan = planScheduleDetail(s, schedule, c.deep, c.deepLoading, c.generating);
        // Each letter is checked in both directions: a letter missing from flags asserts that the
        // card or action is absent. For example, agx also claims that there is no brief, no
        // resources and no notes.
        const auto has = [&c](char flag) { return std::string_view(c.flags).find(flag) != std::string_view::npos; };
        EXPECT_EQ(plan.showAiAdvice, has('a'));
        // Generating is offered only while the AI card is shown, nothing is being generated and
        // there is no suggestion yet. A suggestion of blanks counts as none, so that row keeps its
        // g.
        EXPECT_EQ(plan.aiCanGenerate, has('g'));
        EXPECT_EQ(plan.showMeetingBrief, has('b'));
        // Separate from showing the card: an empty brief with deep content shows the card for the
        // preparation's sake, while the brief itself is withheld.
        EXPECT_EQ(plan.brief.has_value(), has('B'));
        EXPECT_EQ(plan.focusDeep.has_value(), has('d'));
        EXPECT_EQ(plan.briefReloadable, has('r'));
        EXPECT_EQ(plan.showResources, has('s'));
        EXPECT_EQ(!plan.notes.isEmpty(), has('n'));
        // Among these rows only the read-only schedule loses the delete action.
        EXPECT_EQ(plan.showDelete, has('x'));
        // Deep meetings and files are counted too, so deepWith(1, 1, 0) gives 2; a meeting address
        // alone gives 1. In this table the resources card appears exactly when the count is above
        // zero.
        EXPECT_EQ(plan.resourceCount, c.resourceCount);
        // Tasks from the deep preparation replace the schedule's own, two against one in the first
        // such row. An empty deep list does not replace them, so the schedule's single task
        // remains.
        EXPECT_EQ(plan.relatedTasks.size(), c.tasks);
    }

    // Inside the brief card: a ready brief without anything to show, no deep
    // preparation and nothing loading, shows nothing.
    EXPECT_FALSE(scheduleMeetingBriefCardShown(ready, std::nullopt, false));
    // The same ready brief with nothing loading has its b in the table above, so the plan and this
    // function answer different questions: the plan grants the card its place, and this decides
    // whether it has something to draw. Loading alone is enough, and so is a brief still being
    // generated.
    EXPECT_TRUE(scheduleMeetingBriefCardShown(ready, std::nullopt, true));
    EXPECT_TRUE(scheduleMeetingBriefCardShown(generating, std::nullopt, false));
    // Blank text counts as missing here, both in the detail and in the suggestion, and the filled
    // first field does not change that. Below, a single entry in the detail's list is enough for
    // structured content.
    EXPECT_EQ(scheduleAiAdviceContent(CalendarAiDetail {u"prep"_s, u" "_s, {}}, u" "_s),
              ScheduleAiAdviceContent::empty);
    EXPECT_EQ(scheduleAiAdviceContent(CalendarAiDetail {{}, {}, {u"x"_s}}, {}), ScheduleAiAdviceContent::structured);
}

TEST(ScheduleDetailCardsTest, ResourceRowsLocationAttendeesAndNotices)
{
    const S s = S::current();
    CalendarSchedule schedule = plainSchedule();
    // Five attachments with two gaps: the first has no name and must fall back to the untitled
    // label, and the second has no address and must offer no action. All are 1536 bytes, hence 1.5
    // KB in the trailing text.
    for (int i = 0; i < 5; ++i)
        schedule.attachments.append({u"a%1"_s.arg(i),
                                     i == 0 ? QString() : u"a%1.png"_s.arg(i),
                                     1536,
                                     u"image/png"_s,
                                     i == 1 ? QString() : u"https://x.test/%1"_s.arg(i),
                                     {}});
    // The second field stays empty, so the row's label falls back to the general meeting records
    // text. The row follows the five attachments and therefore has index 5.
    schedule.meetingSync = CalendarMeetingSync {u"m-1"_s, {}, {}};
    const QList<ScheduleResourceRow> rows = scheduleResourceRows(s, schedule, std::nullopt);
    // The fixed indexes below are valid only if this holds, so a wrong size must end the test
    // here.
    ASSERT_EQ(rows.size(), 6);
    EXPECT_EQ(rows[0].label, s.calendarUntitledAttachment());
    EXPECT_EQ(rows[0].trailing, u"1.5 KB"_s);
    EXPECT_EQ(rows[1].action, ScheduleResourceRow::Action::none) << "no url, no action";
    EXPECT_EQ(rows[5].label, s.calendarLinkMeetingRecords());
    EXPECT_EQ(rows[5].action, ScheduleResourceRow::Action::openMeeting);
    EXPECT_EQ(rows[5].meetingId, u"m-1"_s);

    CalendarSchedule place = plainSchedule();
    // The sources are filled from weakest to strongest without clearing the earlier ones, so each
    // check proves that the new one wins: auxiliary info, then the plain location, then the
    // address in locationInfo, then its name. Blanks around the first three are trimmed.
    place.auxiliaryInfo = u" Room 4 "_s;
    EXPECT_EQ(scheduleDetailLocationText(place), u"Room 4"_s);
    place.location = u" Hall "_s;
    EXPECT_EQ(scheduleDetailLocationText(place), u"Hall"_s);
    place.locationInfo.location = u" 12 Harbour Road "_s;
    EXPECT_EQ(scheduleDetailLocationText(place), u"12 Harbour Road"_s);
    place.locationInfo.name = u"Everest"_s;
    EXPECT_EQ(scheduleDetailLocationText(place), u"Everest"_s);

    CalendarSchedule people = plainSchedule();
    // A name is trimmed and used first, an address stands in for an empty name, and an attendee
    // with only blanks in both is dropped without leaving a stray separator.
    people.attendees = {{u" Anna "_s, u"anna@x.test"_s}, {u" "_s, u" "_s}, {u""_s, u"lei@x.test"_s}};
    EXPECT_EQ(scheduleAttendeeLine(people), u"Anna、lei@x.test"_s);

    EXPECT_EQ(scheduleSyncNotice(s, 1), s.calendarSyncPending());
    EXPECT_EQ(scheduleSyncNotice(s, 2), s.calendarSyncPendingFailed());
    for (const int other : {0, 3, -1})
        EXPECT_EQ(scheduleSyncNotice(s, other), std::nullopt);

    CalendarSchedule gone = plainSchedule();
    EXPECT_FALSE(calendarScheduleUnavailable(gone));
    gone.status = 3;
    EXPECT_TRUE(calendarScheduleUnavailable(gone));
    // Reset so that the next check depends on the deletion flag alone; either condition makes the
    // schedule unavailable by itself.
    gone.status = 0;
    gone.isDeleted = true;
    EXPECT_TRUE(calendarScheduleUnavailable(gone));
}

TEST(ScheduleMarkdownTest, PlainRunsWithHardBreaks)
{
    using Run = ScheduleMarkdownRun;
    // A single newline does not start a new block; it stays in the text of the run as a line
    // break. The flag after a run's text marks bold, and the one after that marks italic.
    const QList<ScheduleMarkdownBlock> breaks = parseScheduleMarkdown(u"First **bold** line\nsecond"_s);
    ASSERT_EQ(breaks.size(), 1);
    EXPECT_EQ(breaks[0], (ScheduleMarkdownBlock {Run {u"First "_s}, Run {u"bold"_s, true}, Run {u" line\nsecond"_s}}));

    // Raw HTML is text; links and images show their text; entities decode.
    const QList<ScheduleMarkdownBlock> hostile
        = parseScheduleMarkdown(u"<b>Mixin<A></b> [site](javascript:alert(1)) &amp; ![pic](file:///etc/passwd)"_s);
    ASSERT_EQ(hostile.size(), 1);
    // Tags, link text, the decoded ampersand and the image text carry no style, so they join into
    // one run, and neither target address survives.
    EXPECT_EQ(hostile[0], (ScheduleMarkdownBlock {Run {u"<b>Mixin<A></b> site & pic"_s}}));

    // Each list item becomes a block of its own, so the intro and three items make four. The
    // marker is ordinary text: it merges with a plain item but stays a separate run before a
    // styled one. An ordered list keeps its starting number, here 3.
    const QList<ScheduleMarkdownBlock> blocks = parseScheduleMarkdown(u"Intro\n\n- one\n- *two*\n\n3. three"_s);
    ASSERT_EQ(blocks.size(), 4);
    EXPECT_EQ(blocks[1], (ScheduleMarkdownBlock {Run {u"• one"_s}}));
    EXPECT_EQ(blocks[2], (ScheduleMarkdownBlock {Run {u"• "_s}, Run {u"two"_s, false, true}}));
    EXPECT_EQ(blocks[3], (ScheduleMarkdownBlock {Run {u"3. three"_s}}));
    EXPECT_TRUE(parseScheduleMarkdown(u"   "_s).isEmpty());
    // An unterminated fence is one code block of the rest.
    EXPECT_EQ(parseScheduleMarkdown(u"```\ncode"_s), (QList<ScheduleMarkdownBlock> {{Run {u"code"_s}}}));
}

TEST(ScheduleLinkTest, OnlyWebMailAndMeetingAppLinks)
{
    const std::pair<const char *, bool> links[] = {
        {"https://meet.example.com/a", true},
        {"http://example.com", true},
        {"HTTPS://EXAMPLE.COM/x", true},
        {"mailto:anna@example.com", true},
        {"zoommtg://zoom.us/join?confno=1", true},
        {"msteams:/l/meetup-join/1", true},
        {"feishu://meeting/1", true},
        {"wemeet://page/inmeeting", true},
        {"file:///etc/passwd", false},
        {"data:text/html,hi", false},
        {"javascript:alert(1)", false},
        {"smb://share/x", false},
        {"https:///no-host", false},
        {"vbscript:x", false},
    };
    // In strict mode QUrl does not repair a malformed link but leaves an invalid URL.
    for (const auto &[link, allowed] : links)
        EXPECT_EQ(scheduleLinkAllowed(QUrl(QString::fromLatin1(link), QUrl::StrictMode)), allowed) << link;
}

TEST(CalendarEntryActionsTest, WhichChangesReachTheSystemCalendar)
{
    struct Case {
        bool repeat, sysSync, update;
        int scope;
        bool writes;
    };
    // Without sysSync nothing is written. With it, scopes 2 and 3 write in all rows given, and
    // scope 1 depends on the other flags: it writes only for a non-repeating schedule with update
    // unset. The same single schedule with update set, {false, true, true, 1}, does not write.
    const Case cases[] = {
        {true, false, false, 3, false}, {false, false, true, 3, false}, // not synced
        {true, true, false, 1, false},  {true, true, false, 2, true},   {true, true, false, 3, true},
        {false, true, false, 3, true},  {false, true, false, 1, true}, // a single schedule is all of itself
        {true, true, true, 1, false},   {false, true, true, 1, false},  {true, true, true, 2, true},
        {false, true, true, 3, true},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(CalendarEntryActions::writesSystemCalendar(c.repeat, c.sysSync, c.update, c.scope), c.writes)
            << c.repeat << c.sysSync << c.update << c.scope;
    }
}

} // namespace
} // namespace nolk::test
