/*
 * Feeds small JSON payloads to the meeting detail model and checks what comes out: text, numbers,
 * tab statuses, sort orders, fallbacks between keys, and the cache form of a snapshot. A payload
 * goes through parse and MeetingDetail::fromJson, and the tests then look at the resulting members
 * or ask the detail for derived answers such as its tabs. Where many inputs share one rule, a
 * table of cases is run in a loop and the failing row is named in the message. The tests share no
 * state, so they can run in any order.
 */
#include "app/generated/l10n/l10n.h"
#include "app/models/meeting/meeting_detail.h"
#include "app/models/meeting/meeting_detail_json.h"
#include "app/models/meeting/meeting_detail_snapshot.h"
#include "tests/unit/meeting_detail/meeting_detail_test_support.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

using ModuleStatus = std::optional<MeetingModuleStatus>;
// The three answers the status table needs. Several pipeline words, "Uploading" and "Analyzing"
// among them, come out as the one value transcribing, so kBusy stands for work in progress of
// whatever kind.
constexpr ModuleStatus kNone = std::nullopt;
constexpr ModuleStatus kBusy = MeetingModuleStatus::transcribing;
constexpr ModuleStatus kError = MeetingModuleStatus::error;

// Turns a bare JSON literal into a value by wrapping it in an object and reading the member back:
// 3 becomes {"v":3}. The wrapped bytes sit in a named local so that constData() stays valid during
// the parse.
QJsonValue value(const char *json)
{
    const QByteArray wrapped = QByteArray("{\"v\":") + json + "}";
    return parse(wrapped.constData()).value(u"v"_s);
}

TEST(MeetingDetailModelTest, TheLenientReadersKeepIntegersAndRealsApart)
{
    namespace json = meeting_detail_json;
    struct Case {
        const char *json;
        QString text;
        qint64 integer;
        std::optional<qint64> integerOrNull;
        bool boolean;
    };
    // Numbers lose their fraction toward zero, so -12.9 gives -12 and not -13. Text must be a
    // whole integer once trimmed: " 1700000000000 " and "0x1F" (31) pass, while "12.9" and "1 000"
    // do not. As a boolean, a number is true unless zero, but text is true just for "1" and for
    // "true" in any case, so the number 3 is true and the text "2" is false. The long values need
    // 64 bits.
    const QList<Case> cases {
        {"3", u"3"_s, 3, 3, true},
        {"2.5", u"2.5"_s, 2, 2, true},
        {"12.9", u"12.9"_s, 12, 12, true},
        {"-12.9", u"-12.9"_s, -12, -12, true},
        {"0", u"0"_s, 0, 0, false},
        {"1700000000000", u"1700000000000"_s, 1700000000000, 1700000000000, true},
        {"\" 1700000000000 \"", u"1700000000000"_s, 1700000000000, 1700000000000, false},
        {"\"2\"", u"2"_s, 2, 2, false},
        {"\"1\"", u"1"_s, 1, 1, true},
        {"\"+7\"", u"+7"_s, 7, 7, false},
        {"\"0x1F\"", u"0x1F"_s, 31, 31, false},
        {"\"-0x10\"", u"-0x10"_s, -16, -16, false},
        {"\"12.9\"", u"12.9"_s, 0, std::nullopt, false},
        {"\"abc\"", u"abc"_s, 0, std::nullopt, false},
        {"\"1 000\"", u"1 000"_s, 0, std::nullopt, false},
        {"\"\"", QString(), 0, std::nullopt, false},
        {"\" TRUE \"", u"TRUE"_s, 0, std::nullopt, true},
        {"true", u"true"_s, 0, std::nullopt, true},
        {"false", u"false"_s, 0, std::nullopt, false},
        {"null", QString(), 0, std::nullopt, false},
    };
    for (const Case &c : cases) {
        const QJsonValue v = value(c.json);
        EXPECT_EQ(json::string(v), c.text) << c.json;
        EXPECT_EQ(json::integer(v), c.integer) << c.json;
        // The plain integer reader gives 0 both for a real 0 and for text such as "abc"; this
        // variant keeps the two apart by returning no value for the second.
        EXPECT_EQ(json::integerOrNull(v), c.integerOrNull) << c.json;
        EXPECT_EQ(json::boolean(v), c.boolean) << c.json;
    }
}

TEST(MeetingDetailModelTest, AnObjectHoldingOnlyTheIdIsAnEmptyDetailStillBeingProduced)
{
    // The id is padded with spaces in the payload and must come out trimmed.
    const MeetingDetail detail = MeetingDetail::fromJson(parse(R"({"meetingId": " m-1 "})"));
    EXPECT_EQ(detail.meetingId, u"m-1"_s);
    EXPECT_TRUE(detail.title.isEmpty());
    EXPECT_EQ(detail.startTime, 0);
    EXPECT_FALSE(detail.minutes.hasContent());
    EXPECT_FALSE(detail.insight.hasAiContent());
    EXPECT_FALSE(detail.knowledge.hasContent());
    EXPECT_EQ(detail.hotwordExtractStatus, std::nullopt);
    EXPECT_EQ(detail.createdDate(), std::nullopt);
    // Without any template note the selection falls back to the id "default".
    EXPECT_EQ(detail.activeTemplateSelectionId(), u"default"_s);
    // The realtime tab is absent because the payload has no realtime blocks. The order matters
    // too, since it is compared as a list.
    EXPECT_EQ(
        detail.availableTabs(),
        (QList<MeetingDetailTab> {MeetingDetailTab::transcript, MeetingDetailTab::minutes, MeetingDetailTab::insight,
                                  MeetingDetailTab::knowledge, MeetingDetailTab::translation}));
    // With neither status nor summaryStatus present, these four tabs count as still being
    // produced. Translation is left out of the loop because it reports no module status.
    for (const MeetingDetailTab tab : {MeetingDetailTab::transcript, MeetingDetailTab::minutes,
                                       MeetingDetailTab::insight, MeetingDetailTab::knowledge})
        EXPECT_EQ(detail.effectiveModuleStatus(tab), kBusy) << meetingDetailTabName(tab).toStdString();
    EXPECT_EQ(detail.pageTabs().at(1).selectionKey(), u"standard-minutes"_s);
}

TEST(MeetingDetailModelTest, TheEffectiveStatusOfEachTabFollowsThePipelineAndTheModules)
{
    struct Case {
        const char *json;
        ModuleStatus transcript, minutes, insight, knowledge;
    };
    // A failure of one stage marks its own tab: "TranscriptFailed" puts the error on the
    // transcript and leaves the other three busy. "Failed" and "Uploading" outrank summaryStatus
    // 1, but a lower-case "transcribing" does not. "Analyzing" leaves knowledge without a status,
    // and segments already present clear the transcript's. In the module rows a status word is
    // found as the value itself, under an arbitrary key or inside an array, and "Failed" beside
    // "Uploading" yields the error.
    const QList<Case> cases {
        {R"({"summaryStatus": 1})", kNone, kNone, kNone, kNone},
        {R"({"summaryStatus": 0, "status": "Completed"})", kBusy, kBusy, kBusy, kBusy},
        {R"({"status": "TranscriptFailed"})", kError, kBusy, kBusy, kBusy},
        {R"({"status": "MinutesFailed"})", kBusy, kError, kBusy, kBusy},
        {R"({"status": "Failed", "summaryStatus": 1})", kError, kError, kError, kError},
        {R"({"status": "UploadFailed"})", kError, kError, kError, kError},
        {R"({"status": "Error"})", kError, kError, kError, kError},
        {R"({"status": "Analyzing"})", kBusy, kBusy, kBusy, kNone},
        {R"({"status": "Analyzing", "segments": [{"text": "hi"}]})", kNone, kBusy, kBusy, kNone},
        {R"({"status": "Uploading", "summaryStatus": 1})", kBusy, kBusy, kBusy, kBusy},
        {R"({"status": "Backfilling"})", kBusy, kBusy, kBusy, kBusy},
        {R"({"status": " Transcribing "})", kBusy, kBusy, kBusy, kBusy},
        {R"({"status": "transcribing", "summaryStatus": 1})", kNone, kNone, kNone, kNone},
        // A module's own status comes first.
        {R"({"summaryStatus": 1, "detailedSummary": "Error", "aiInsight": {"status": "Analyzing"},
             "knowledge": {"a": "Failed", "b": "Uploading"}})",
         kNone, kError, kBusy, kError},
        {R"({"status": "MinutesFailed", "aiInsight": "Error", "knowledge": ["Transcribing"]})", kBusy, kError, kError,
         kBusy},
        {R"({"summaryStatus": 1, "knowledge": {"factLayer": [], "note": "Backfilling"}})", kNone, kNone, kNone, kBusy},
    };
    for (const Case &c : cases) {
        const MeetingDetail detail = MeetingDetail::fromJson(parse(c.json));
        EXPECT_EQ(detail.effectiveModuleStatus(MeetingDetailTab::transcript), c.transcript) << c.json;
        EXPECT_EQ(detail.effectiveModuleStatus(MeetingDetailTab::minutes), c.minutes) << c.json;
        EXPECT_EQ(detail.effectiveModuleStatus(MeetingDetailTab::insight), c.insight) << c.json;
        EXPECT_EQ(detail.effectiveModuleStatus(MeetingDetailTab::knowledge), c.knowledge) << c.json;
        // These two tabs stay without a status in every row, even where the whole meeting failed.
        EXPECT_EQ(detail.effectiveModuleStatus(MeetingDetailTab::translation), kNone) << c.json;
        EXPECT_EQ(detail.effectiveModuleStatus(MeetingDetailTab::realtimeInterpret), kNone) << c.json;
    }
}

TEST(MeetingDetailModelTest, SegmentsSortByStartThenEmptyOnesThenEndThenId)
{
    // Segment a starts at 0, given as text, and leads; d starts at 5000 and closes the list. Among
    // those starting at 1000, e ends at 900, before its own start, and comes first; b and c both
    // end at 2000 and are ordered by id; f ends at 3000. The blank text of g and the plain string
    // are dropped, although g would have started at 0. The id of e is read from "id" instead of
    // "segmentId".
    const MeetingDetail detail = MeetingDetail::fromJson(parse(R"({"segments": [
        {"segmentId": "d", "text": "late", "startTime": 5000, "endTime": 6000},
        {"segmentId": "c", "text": "same end", "startTime": 1000, "endTime": 2000},
        {"segmentId": "b", "text": "same end", "startTime": 1000, "endTime": 2000},
        {"id": "e", "text": "ends early", "startTime": 1000, "endTime": 900},
        {"segmentId": "f", "text": "longer", "startTime": 1000, "endTime": 3000},
        {"segmentId": "g", "text": "  ", "startTime": 0},
        "not an object",
        {"segmentId": "a", "text": "first", "startTime": "0", "endTime": "500", "marked": 1}
    ]})"));
    QStringList ids;
    for (const MeetingTranscriptSegment &segment : detail.segments)
        ids.append(segment.segmentId);
    EXPECT_EQ(ids, (QStringList {u"a"_s, u"e"_s, u"b"_s, u"c"_s, u"f"_s, u"d"_s}));
    // The first segment is a, whose mark was sent as the number 1.
    EXPECT_TRUE(detail.segments.constFirst().marked);
}

TEST(MeetingDetailModelTest, RealtimeBlocksSortByOffsetKeepingTiesInPayloadOrder)
{
    // Content that is an object or an array drops its block, while the number 42 is kept as text.
    const MeetingDetail detail = MeetingDetail::fromJson(parse(R"({"realtimeInterpretBlocks": [
        {"offsetMs": 2000, "content": "second"},
        {"offsetMs": 1000, "content": "tie one"},
        {"offsetMs": 1000, "content": {"nested": "dropped"}},
        {"offsetMs": 1000, "content": 42},
        {"offsetMs": 0, "content": ["dropped"]}
    ]})"));
    QStringList contents;
    for (const MeetingRealtimeInterpretationBlock &block : detail.realtimeInterpretBlocks)
        contents.append(block.content);
    // Both blocks at 1000 keep the order they had in the payload, so the sort has to be stable.
    EXPECT_EQ(contents, (QStringList {u"tie one"_s, u"42"_s, u"second"_s}));
    // One kept block is enough to bring in the realtime tab, in the second place that minutes
    // holds otherwise.
    EXPECT_EQ(detail.availableTabs().at(1), MeetingDetailTab::realtimeInterpret);
}

TEST(MeetingDetailModelTest, TheMinutesReadTheirNestedKeysWithTheirFallbacks)
{
    struct Case {
        const char *name;
        const char *json;
        QString overview;
        QString topicsMarkdown;
        QStringList todoEvents;
    };
    const QList<Case> cases {
        {"detailMarkdown object wins",
         R"({"detailedSummary": {"detailedSummary": {"summaryInfo": {"content": " Over "},
             "detailMarkdown": {"type": "markdown", "content": "## A"},
             "detailInfo": {"type": "markdown", "content": "## B"}}}})",
         u"Over"_s,
         u"## A"_s,
         {}},
        {"detailMarkdown text is ignored",
         R"({"summary": "top", "detailedSummary": {"detailedSummary": {"detailMarkdown": "## A",
             "detailInfo": [{"title": "T", "items": [{"subtitle": "S", "content": "C"}]}]}}})",
         u"top"_s,
         u"## T\n\n### S\n\nC"_s,
         {}},
        {"top-level todos when the module's are empty",
         R"({"detailedSummary": {"todo": []}, "todo": [{"event": "Ship"}, {"assignee": "nobody"}, 3]})",
         QString(),
         QString(),
         {u"Ship"_s}},
        {"the module's todos first",
         R"({"detailedSummary": {"todo": [{"event": "Mine", "completed": "true"}]}, "todo": [{"event": "Top"}]})",
         QString(),
         QString(),
         {u"Mine"_s}},
    };
    for (const Case &c : cases) {
        const MeetingMinutes minutes = MeetingDetail::fromJson(parse(c.json)).minutes;
        EXPECT_EQ(minutes.overview, c.overview) << c.name;
        EXPECT_EQ(minutes.topicsMarkdown, c.topicsMarkdown) << c.name;
        QStringList events;
        for (const MeetingTodoItem &todo : minutes.todos)
            events.append(todo.event);
        EXPECT_EQ(events, c.todoEvents) << c.name;
    }
}

TEST(MeetingDetailModelTest, TheInsightFlattensTextBlocksAndDropsAnEmptyIdentity)
{
    // Mixes the shapes a field may arrive in: text where a list is usual, numbers as text, and
    // bexAdvice and bexInterpretation outside aiInsight as well as keys within it.
    const MeetingDetail detail = MeetingDetail::fromJson(parse(R"({
        "aiInsight": {"meetingType": "Analyzing", "summary": " Good ",
            "wonderfulQuote": ["a", {"x": "b"}, 3, true, null, ""],
            "criticalThinking": [], "actionableSteps": "step",
            "identityJudgment": {"role": "", "company": "", "stance": ""},
            "identityJudgmentEdited": 1,
            "chapterSkim": [{"timestamp": "65000", "BexVibe": "calm"}, {"timestamp": 1}],
            "pitfallAnalysis": {"bexAdvice": {"deductions": [{"keyPoint": "K", "content": "C"}]}}},
        "bexAdvice": {"credits": [{"title": "ignored"}]},
        "bexInterpretation": "outer"})"));
    const MeetingInsight &insight = detail.insight;
    // "Analyzing" is a status word, so it is not taken for a meeting type.
    EXPECT_TRUE(insight.meetingType.isEmpty());
    EXPECT_EQ(insight.summary, u"Good"_s);
    // aiInsight carries no interpretation of its own here, so the outer key supplies it.
    EXPECT_EQ(insight.bexInterpretation, u"outer"_s);
    // The empty criticalThinking makes no block, which is why actionableSteps ends up at index 1.
    ASSERT_EQ(insight.textBlocks.size(), 2);
    // An object in the list contributes its value, scalars turn into text, and null and the empty
    // string vanish: six entries leave four lines.
    EXPECT_EQ(insight.textBlocks.at(0).lines, (QStringList {u"a"_s, u"b"_s, u"3"_s, u"true"_s}));
    EXPECT_EQ(insight.textBlocks.at(1).lines, (QStringList {u"step"_s}));
    // An identity whose fields are all empty counts as none, so callers can test the optional
    // alone.
    EXPECT_EQ(insight.identityJudgment, std::nullopt);
    EXPECT_TRUE(insight.identityJudgmentEdited);
    // The second chapter has a timestamp and nothing else, which is not enough to keep it.
    ASSERT_EQ(insight.chapters.size(), 1);
    EXPECT_EQ(insight.chapters.at(0).timestamp, 65000);
    EXPECT_EQ(insight.chapters.at(0).bexVibe, u"calm"_s);
    EXPECT_EQ(insight.deductions, (QList<MeetingAdvice> {{u"K"_s, u"C"_s}}));
    // The advice inside pitfallAnalysis is the one used; the outer bexAdvice adds no credits to
    // it.
    EXPECT_TRUE(insight.credits.isEmpty());
}

TEST(MeetingDetailModelTest, FeedbackNotesAndTheHotwordStatusReadTolerantly)
{
    const MeetingDetail detail = MeetingDetail::fromJson(parse(R"({
        "hotwordExtractStatus": null, "hotword_extract_status": "2",
        "feedback": [{"tab": "summary", "status": "like"}, {"tab": "summary", "status": "dislike"},
                     {"tab": "SUMMARY", "status": "like"}, {"tab": "transcript", "status": "love"},
                     {"tab": " realtime_interpretation ", "status": "cancel"}],
        "templateNotes": [{"noteId": "42", "templateId": 7, "status": " succeeded "},
                          {"noteId": 0, "templateId": "x"}, {"noteId": 5, "templateId": " "},
                          {"noteId": 6, "templateId": "t", "status": "DONE"}],
        "knowledge": [["a", {"b": 2}], null]})"));
    // A null under the camel-case key lets the snake-case key answer, and its text "2" is read as
    // a number. An empty string under the first key does not, as the last check of this test
    // shows.
    EXPECT_EQ(detail.hotwordExtractStatus, 2);
    // The later "summary" entry replaces the earlier one. "SUMMARY" is not recognised, or its like
    // would have won, and the unknown status "love" leaves the transcript without an entry.
    EXPECT_EQ(detail.feedback,
              (QMap<MeetingFeedbackTab, MeetingFeedbackStatus> {
                  {MeetingFeedbackTab::summary, MeetingFeedbackStatus::dislike},
                  {MeetingFeedbackTab::realtimeInterpretation, MeetingFeedbackStatus::cancel}}));
    // A note needs a non-zero id and a non-blank template id, so two of the four entries remain.
    ASSERT_EQ(detail.templateNotes.size(), 2);
    EXPECT_EQ(detail.templateNotes.at(0).noteId, 42);
    EXPECT_EQ(detail.templateNotes.at(0).templateId, u"7"_s);
    // The raw id keeps its JSON type, the number 7, next to the text form used for selection.
    EXPECT_EQ(detail.templateNotes.at(0).rawTemplateId, QJsonValue(7));
    EXPECT_EQ(detail.templateNotes.at(0).status, MeetingTemplateNoteStatus::succeeded);
    // The unknown word "DONE" is read as pending, which is what makes the detail report a note in
    // flight.
    EXPECT_EQ(detail.templateNotes.at(1).status, MeetingTemplateNoteStatus::pending);
    EXPECT_TRUE(detail.hasInFlightTemplateNotes());
    EXPECT_EQ(detail.activeTemplateSelectionId(), u"7"_s);
    // Nested lists are flattened, an object gives its values, and null gives nothing.
    EXPECT_EQ(detail.knowledge.plainItems, (QStringList {u"a"_s, u"2"_s}));
    EXPECT_EQ(MeetingDetail::fromJson(parse(R"({"hotwordExtractStatus": "", "hotword_extract_status": 2})"))
                  .hotwordExtractStatus,
              std::nullopt);
}

TEST(MeetingDetailModelTest, MillisecondsReadAsMinutesOrHours)
{
    // Negative times are shown as zero and part seconds are cut off, so 59,999 ms is still 00:59.
    // The hour field appears once there is a full hour: 3,725,000 ms is 3,725 s, or 1 h 2 min 5 s.
    // Hours may grow past two digits.
    const QList<std::pair<qint64, QString>> cases {
        {-5, u"00:00"_s},
        {0, u"00:00"_s},
        {59'000, u"00:59"_s},
        {59'999, u"00:59"_s},
        {3'599'000, u"59:59"_s},
        {3'725'000, u"01:02:05"_s},
        {360'000'000, u"100:00:00"_s},
    };
    for (const auto &[ms, text] : cases)
        EXPECT_EQ(MeetingDetail::_formatMilliseconds(ms), text) << ms;
}

TEST(MeetingDetailModelTest, TheTabLabelsAreTheCataloguesCaptions)
{
    // The expected captions come from the same catalogue object, so the test holds in whichever
    // language is current.
    const S texts = S::current();
    EXPECT_EQ(MeetingDetailTabLabel::label(MeetingDetailTab::minutes, texts), texts.meetingTabMinutes());
    EXPECT_EQ(MeetingDetailTabLabel::label(MeetingDetailTab::realtimeInterpret, texts),
              texts.meetingTabRealtimeInterpret());
}

TEST(MeetingDetailModelTest, SnapshotsRoundTripThroughTheirCacheForm)
{
    struct Case {
        const char *name;
        MeetingDetailSnapshot snapshot;
        QJsonObject json;
    };
    const QJsonObject raw {{u"meetingId"_s, u"m-1"_s}, {u"totalDuration"_s, 1.5}};
    // Members that are absent or false are left out of the cache form, so "isMissing" appears in
    // the last row and not in the other two.
    const QList<Case> cases {
        {"detail", {raw, std::nullopt, false}, {{u"rawDetail"_s, raw}}},
        {"error", {std::nullopt, u"会议详情服务异常"_s, false}, {{u"errorMessage"_s, u"会议详情服务异常"_s}}},
        {"missing",
         {std::nullopt, u"会议详情加载失败"_s, true},
         {{u"errorMessage"_s, u"会议详情加载失败"_s}, {u"isMissing"_s, true}}},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(c.snapshot.toJson(), c.json) << c.name;
        EXPECT_EQ(MeetingDetailSnapshot::fromJson(c.json), c.snapshot) << c.name;
        EXPECT_TRUE(meetingDetailSnapshotEquals(c.snapshot, MeetingDetailSnapshot::fromJson(c.json))) << c.name;
    }
    // Members of the wrong type are ignored instead of converted: text for rawDetail, a blank
    // error and the number 1 for isMissing together leave an empty snapshot. This is stricter than
    // json::boolean, which takes 1 as true.
    EXPECT_EQ(MeetingDetailSnapshot::fromJson(
                  {{u"rawDetail"_s, u"text"_s}, {u"errorMessage"_s, u"  "_s}, {u"isMissing"_s, 1}}),
              MeetingDetailSnapshot {});
    // Having no snapshot differs from having an empty one.
    EXPECT_FALSE(meetingDetailSnapshotEquals(std::nullopt, MeetingDetailSnapshot {}));
    QJsonObject changed = raw;
    // The copy is changed in a single value, 1.5 to 2, so equality has to look inside the raw
    // detail.
    changed.insert(u"totalDuration"_s, 2);
    EXPECT_FALSE(meetingDetailSnapshotEquals(MeetingDetailSnapshot {raw}, MeetingDetailSnapshot {changed}));
}

} // namespace
} // namespace nolk::test
