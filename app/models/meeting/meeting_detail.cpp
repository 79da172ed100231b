/*
 * Turns the detail JSON of one meeting into a MeetingDetail value and answers what the detail page
 * asks of it. MeetingDetail::fromJson hands the object to one reader per section; the readers try
 * alternative places and spellings of a key and drop list items without useful content. While
 * reading, _parseModuleStatus stores what each generated module says about itself. Later
 * effectiveModuleStatus weighs that against the pipeline token and `summaryStatus` to decide
 * whether a tab shows its content, a wait or an error. Changes are made on copies, so an existing
 * value stays as it was.
 */
#include "app/models/meeting/meeting_detail.h"

#include "app/generated/l10n/l10n.h"
#include "app/models/meeting/meeting_detail_json.h"
#include "app/models/meeting/meeting_list_item.h"

#include <algorithm>
#include <array>
#include <utility>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

namespace json = meeting_detail_json;

// Nothing is returned for a token that is neither a failure nor a producing state, so ordinary
// text in a module value does not block the module.
std::optional<MeetingModuleStatus> moduleStatusOfToken(const QJsonValue &value)
{
    const QString token = json::string(value);
    if (token.isEmpty())
        return std::nullopt;
    if (token == u"Error"_s || isMeetingProcessingFailed(token))
        return MeetingModuleStatus::error;
    if (isMeetingPipelineProducing(token))
        return MeetingModuleStatus::transcribing;
    return std::nullopt;
}

// The first of two keys whose value is not empty after reading.
QString eitherKey(const QJsonObject &map, const QString &first, const QString &second)
{
    return json::firstNonEmpty({json::string(map.value(first)), json::string(map.value(second))});
}

// The items of a list read by `read`, those `keep` refuses dropped.
template<typename T, typename Read, typename Keep>
QList<T> readItems(const QJsonValue &value, Read read, Keep keep)
{
    QList<T> items;
    const QJsonArray list = json::list(value);
    for (const QJsonValue &element : list) {
        // `keep` judges the finished item and not the JSON, so it sees the values after any key
        // fallback. Kept items stay in the order of the list.
        T item = read(json::map(element));
        if (keep(item))
            items.append(std::move(item));
    }
    return items;
}

QList<MeetingTodoItem> readTodos(const QJsonValue &value)
{
    return readItems<MeetingTodoItem>(
        value,
        [](const QJsonObject &m) {
            // The fields are filled by position, so this order must follow the declaration of
            // MeetingTodoItem. Two swapped strings would still compile.
            return MeetingTodoItem {json::string(m.value(u"id"_s)),
                                    json::string(m.value(u"event"_s)),
                                    json::string(m.value(u"assignee"_s)),
                                    json::string(m.value(u"datetime"_s)),
                                    json::boolean(m.value(u"completed"_s)),
                                    json::integer(m.value(u"status"_s)),
                                    json::boolean(m.value(u"isRecorderTodo"_s))};
        },
        [](const MeetingTodoItem &item) { return !item.event.isEmpty(); });
}

// Either half is enough: a topic without content stays, and so does content without a topic.
QList<MeetingTopic> readTopics(const QJsonValue &value)
{
    return readItems<MeetingTopic>(
        value,
        [](const QJsonObject &m) {
            return MeetingTopic {json::string(m.value(u"topic"_s)), json::string(m.value(u"content"_s))};
        },
        [](const MeetingTopic &t) { return !t.topic.isEmpty() || !t.content.isEmpty(); });
}

QList<MeetingChapter> readChapters(const QJsonValue &value)
{
    return readItems<MeetingChapter>(
        value,
        [](const QJsonObject &m) {
            // Both capitalizations of these keys are accepted. When both hold text, the one with
            // the capital B wins.
            return MeetingChapter {json::integer(m.value(u"timestamp"_s)), json::string(m.value(u"content"_s)),
                                   eitherKey(m, u"BexVibe"_s, u"bexVibe"_s),
                                   eitherKey(m, u"BexInterpretation"_s, u"bexInterpretation"_s)};
        },
        [](const MeetingChapter &c) {
            // A timestamp alone does not keep a chapter; one of the three texts must be there.
            return !c.content.isEmpty() || !c.bexVibe.isEmpty() || !c.bexInterpretation.isEmpty();
        });
}

QList<MeetingAttendeeInsight> readAttendees(const QJsonValue &value)
{
    return readItems<MeetingAttendeeInsight>(
        value,
        [](const QJsonObject &m) {
            return MeetingAttendeeInsight {json::string(m.value(u"name"_s)), json::string(m.value(u"engagement"_s)),
                                           json::string(m.value(u"role"_s)), json::string(m.value(u"subtext"_s)),
                                           json::string(m.value(u"meVs"_s))};
        },
        [](const MeetingAttendeeInsight &a) { return a.hasContent(); });
}

QList<MeetingAdvice> readAdvice(const QJsonValue &value)
{
    return readItems<MeetingAdvice>(
        value,
        [](const QJsonObject &m) {
            // Each field falls back on its own, so one item may take its title from `keyPoint` and
            // its content from `content`.
            return MeetingAdvice {eitherKey(m, u"keyPoint"_s, u"title"_s), eitherKey(m, u"keyContent"_s, u"content"_s)};
        },
        [](const MeetingAdvice &a) { return !a.title.isEmpty() || !a.content.isEmpty(); });
}

QList<MeetingKnowledgeGroup> readKnowledgeGroups(const QJsonValue &value)
{
    return readItems<MeetingKnowledgeGroup>(
        value,
        [](const QJsonObject &m) {
            return MeetingKnowledgeGroup {json::string(m.value(u"groupTitle"_s)),
                                          json::strings(m.value(u"detailList"_s))};
        },
        [](const MeetingKnowledgeGroup &g) { return !g.groupTitle.isEmpty() || !g.detailList.isEmpty(); });
}

// Chooses one whole list and never merges: one item in `first` hides five in `second`. Both
// arguments are built before the call, so callers read both places each time.
template<typename T>
QList<T> orIfEmpty(QList<T> first, QList<T> second)
{
    return first.isEmpty() ? std::move(second) : std::move(first);
}

MeetingMinutes readMinutes(const QJsonObject &json)
{
    const QJsonValue outer = json.value(u"detailedSummary"_s);
    const QJsonObject summary = json::map(outer);
    const QJsonObject inner = json::map(summary.value(u"detailedSummary"_s));
    const QJsonObject info = json::map(inner.value(u"summaryInfo"_s));
    const QJsonValue detailMarkdown = inner.value(u"detailMarkdown"_s);
    // `detailMarkdown` counts only when it is an object. If it is missing, null or a plain string,
    // `detailInfo` is used. The markdown and the groups below must both come from this one choice,
    // or they could describe different topics.
    const QJsonValue topicsSource = detailMarkdown.isObject() ? detailMarkdown : inner.value(u"detailInfo"_s);
    MeetingMinutes minutes;
    minutes.overview
        = json::firstNonEmpty({json::string(info.value(u"content"_s)), json::string(json.value(u"summary"_s))});
    minutes.summaryTitle = json::string(info.value(u"title"_s));
    minutes.mindMap = json::string(inner.value(u"mindMap"_s));
    minutes.topicsMarkdown = detailInfoToTopicsMarkdown(topicsSource);
    minutes.groups = parseMeetingMinutesGroups(topicsSource);
    minutes.todos = orIfEmpty(readTodos(summary.value(u"todo"_s)), readTodos(json.value(u"todo"_s)));
    minutes.relatedMaterials = orIfEmpty(json::strings(summary.value(u"relatedMaterials"_s)),
                                         json::strings(json.value(u"relatedMaterials"_s)));
    minutes.coreTopics = readTopics(json.value(u"coreTopics"_s));
    // Passes the raw value and not the map, because a bare token such as "Analyzing" standing in
    // place of the object is a status too.
    minutes.status = _parseModuleStatus(outer);
    return minutes;
}

// Most sections are looked up inside `aiInsight` first and then, for the interpretation, chapters,
// attendees and advice, at the top level of the JSON.
MeetingInsight readInsight(const QJsonObject &json)
{
    const QJsonValue value = json.value(u"aiInsight"_s);
    const QJsonObject ai = json::map(value);
    MeetingInsight insight;
    insight.meetingType = json::moduleContentString(ai.value(u"meetingType"_s));
    insight.summary = json::moduleContentString(ai.value(u"summary"_s));
    insight.bexInterpretation = json::firstNonEmpty({json::moduleContentString(ai.value(u"bexInterpretation"_s)),
                                                     json::moduleContentString(json.value(u"bexInterpretation"_s))});
    insight.chapters = orIfEmpty(readChapters(ai.value(u"chapterSkim"_s)), readChapters(json.value(u"chapterSkim"_s)));
    insight.attendeeInsights = orIfEmpty(readAttendees(ai.value(u"attendeeBexAnalysis"_s)),
                                         readAttendees(json.value(u"attendeeBexAnalysis"_s)));
    const QJsonObject pitfallAdvice = json::map(json::map(ai.value(u"pitfallAnalysis"_s)).value(u"bexAdvice"_s));
    // The advice object is chosen as a whole. If the nested one has only deductions, the credits
    // stay empty even when the top-level object has some.
    const QJsonObject advice = pitfallAdvice.isEmpty() ? json::map(json.value(u"bexAdvice"_s)) : pitfallAdvice;
    insight.deductions = readAdvice(advice.value(u"deductions"_s));
    insight.credits = readAdvice(advice.value(u"credits"_s));
    // The blocks follow this key order, and an empty one leaves no gap. Without
    // `criticalThinking`, the `actionableSteps` lines move to index 1, so an index does not tell
    // which key a block came from.
    for (const QString &key : {u"wonderfulQuote"_s, u"criticalThinking"_s, u"actionableSteps"_s}) {
        const QStringList lines = json::flattenText(ai.value(key));
        if (!lines.isEmpty())
            insight.textBlocks.append(MeetingTextBlock {lines});
    }
    const QJsonObject identity = json::map(ai.value(u"identityJudgment"_s));
    // The judgment is set only if one of its three texts is filled. An object with nothing but
    // other keys leaves the optional empty.
    if (!identity.isEmpty()) {
        MeetingIdentityJudgment judgment {json::string(identity.value(u"role"_s)),
                                          json::string(identity.value(u"company"_s)),
                                          json::string(identity.value(u"stance"_s))};
        if (judgment.hasContent())
            insight.identityJudgment = std::move(judgment);
    }
    insight.identityJudgmentEdited = json::boolean(ai.value(u"identityJudgmentEdited"_s));
    insight.status = _parseModuleStatus(value);
    return insight;
}

// Accepts two shapes: an object with three layers of groups, or a plain array whose text goes to
// `plainItems`. Any other value, such as a bare token, contributes at most the status.
MeetingKnowledge readKnowledge(const QJsonObject &json)
{
    const QJsonValue value = json.value(u"knowledge"_s);
    MeetingKnowledge knowledge;
    knowledge.status = _parseModuleStatus(value);
    if (value.isObject()) {
        const QJsonObject layers = value.toObject();
        knowledge.factLayer = readKnowledgeGroups(layers.value(u"factLayer"_s));
        knowledge.opinionLayer = readKnowledgeGroups(layers.value(u"opinionLayer"_s));
        knowledge.principleLayer = readKnowledgeGroups(layers.value(u"principleLayer"_s));
    } else if (value.isArray()) {
        const QJsonArray items = value.toArray();
        for (const QJsonValue &item : items)
            knowledge.plainItems += json::flattenText(item);
    }
    return knowledge;
}

QList<MeetingTranscriptSegment> readSegments(const QJsonValue &value)
{
    QList<MeetingTranscriptSegment> segments = readItems<MeetingTranscriptSegment>(
        value,
        [](const QJsonObject &m) {
            return MeetingTranscriptSegment {
                eitherKey(m, u"segmentId"_s, u"id"_s),  json::string(m.value(u"text"_s)),
                json::string(m.value(u"speakerId"_s)),  json::string(m.value(u"speakerName"_s)),
                json::integer(m.value(u"startTime"_s)), json::integer(m.value(u"endTime"_s)),
                json::boolean(m.value(u"marked"_s))};
        },
        [](const MeetingTranscriptSegment &s) { return !s.text.isEmpty(); });
    // Ties: a segment that ends before it starts first, then the end, then the id.
    std::sort(segments.begin(), segments.end(),
              [](const MeetingTranscriptSegment &a, const MeetingTranscriptSegment &b) {
                  if (a.startTime != b.startTime)
                      return a.startTime < b.startTime;
                  // An end equal to the start counts as well. With a common start of 5000, ends of
                  // 0 and 5000 both come before an end of 5200.
                  const bool aEmpty = a.endTime <= a.startTime;
                  const bool bEmpty = b.endTime <= b.startTime;
                  if (aEmpty != bEmpty)
                      return aEmpty;
                  if (a.endTime != b.endTime)
                      return a.endTime < b.endTime;
                  // std::sort does not keep the order of equal elements, so the id settles full
                  // ties. Ids compare as text, which puts "10" before "9".
                  return a.segmentId < b.segmentId;
              });
    return segments;
}

QList<MeetingRealtimeInterpretationBlock> readRealtimeBlocks(const QJsonValue &value)
{
    QList<MeetingRealtimeInterpretationBlock> blocks = readItems<MeetingRealtimeInterpretationBlock>(
        value,
        [](const QJsonObject &m) {
            return MeetingRealtimeInterpretationBlock {json::integer(m.value(u"offsetMs"_s)),
                                                       json::string(m.value(u"segmentStartTime"_s)),
                                                       json::scalarString(m.value(u"content"_s))};
        },
        [](const MeetingRealtimeInterpretationBlock &b) { return !b.content.isEmpty(); });
    // The stable sort keeps blocks with the same offset in the order they were received.
    std::stable_sort(blocks.begin(), blocks.end(),
                     [](const auto &a, const auto &b) { return a.offsetMs < b.offsetMs; });
    return blocks;
}

QMap<MeetingFeedbackTab, MeetingFeedbackStatus> readFeedback(const QJsonValue &value)
{
    QMap<MeetingFeedbackTab, MeetingFeedbackStatus> feedback;
    const QJsonArray list = json::list(value);
    for (const QJsonValue &element : list) {
        const QJsonObject entry = json::map(element);
        const std::optional<MeetingFeedbackTab> tab = meetingFeedbackTabTryParse(json::string(entry.value(u"tab"_s)));
        const std::optional<MeetingFeedbackStatus> status = meetingFeedbackStatusTryParse(entry.value(u"status"_s));
        // An entry needs both a known tab and a known status; otherwise it alone is skipped. If a
        // tab occurs twice, the later entry replaces the earlier one.
        if (tab && status)
            feedback.insert(*tab, *status);
    }
    return feedback;
}

QList<MeetingTemplateNote> readTemplateNotes(const QJsonValue &value)
{
    // The id is tested untrimmed, so a note whose template id is only blanks gets through.
    // activeTemplateSelectionId deals with that case.
    return readItems<MeetingTemplateNote>(
        value, [](const QJsonObject &m) { return MeetingTemplateNote::fromJson(m); },
        [](const MeetingTemplateNote &note) { return note.noteId > 0 && !note.templateId.isEmpty(); });
}

// Only these three tabs have a module with a status of its own; for the others the answer is
// empty.
std::optional<MeetingModuleStatus> moduleStatusOf(const MeetingDetail &detail, MeetingDetailTab tab)
{
    switch (tab) {
    case MeetingDetailTab::minutes: return detail.minutes.status;
    case MeetingDetailTab::insight: return detail.insight.status;
    case MeetingDetailTab::knowledge: return detail.knowledge.status;
    default: return std::nullopt;
    }
}

// Asked by effectiveModuleStatus once the token is known to be a failure. False therefore means
// that the failure lies elsewhere, and the tab is shown as still being produced. "MinutesFailed"
// hits the minutes tab alone.
bool pipelineFailureAffectsTab(const QString &status, MeetingDetailTab tab)
{
    if (status == u"Failed"_s || status == u"Error"_s || status == u"UploadFailed"_s)
        return true;
    if (status == u"MinutesFailed"_s)
        return tab == MeetingDetailTab::minutes;
    return false;
}

} // namespace

// These names become part of the selection keys, so changing one changes the key of its tab. The
// return after the switch serves values outside the enum.
QString meetingDetailTabName(MeetingDetailTab tab)
{
    switch (tab) {
    case MeetingDetailTab::transcript: return u"transcript"_s;
    case MeetingDetailTab::realtimeInterpret: return u"realtimeInterpret"_s;
    case MeetingDetailTab::minutes: return u"minutes"_s;
    case MeetingDetailTab::insight: return u"insight"_s;
    case MeetingDetailTab::knowledge: return u"knowledge"_s;
    case MeetingDetailTab::translation: return u"translation"_s;
    }
    return {};
}

QString MeetingDetailTabLabel::label(MeetingDetailTab tab, const S &texts)
{
    switch (tab) {
    case MeetingDetailTab::transcript: return texts.meetingTabTranscript();
    case MeetingDetailTab::realtimeInterpret: return texts.meetingTabRealtimeInterpret();
    case MeetingDetailTab::minutes: return texts.meetingTabMinutes();
    case MeetingDetailTab::insight: return texts.meetingTabInsight();
    case MeetingDetailTab::knowledge: return texts.meetingTabKnowledge();
    case MeetingDetailTab::translation: return texts.meetingTabTranslation();
    }
    return {};
}

QString MeetingDetailStandardTab::selectionKey() const
{
    return u"standard-"_s + meetingDetailTabName(tab);
}

// Only `completed` changes; the separate numeric `status` keeps its value.
MeetingTodoItem MeetingTodoItem::copyWith(bool completedNow) const
{
    MeetingTodoItem copy = *this;
    copy.completed = completedNow;
    return copy;
}

bool MeetingAttendeeInsight::hasContent() const
{
    return !name.isEmpty() || !engagement.isEmpty() || !role.isEmpty() || !subtext.isEmpty() || !meVs.isEmpty();
}

bool MeetingMinutes::hasContent() const
{
    return !overview.isEmpty() || !mindMap.isEmpty() || !topicsMarkdown.isEmpty() || !todos.isEmpty()
        || !relatedMaterials.isEmpty() || !coreTopics.isEmpty();
}

// The status and the edited flag do not count, so a module that carries only a token such as
// "Transcribing" has no content.
bool MeetingInsight::hasAiContent() const
{
    return !meetingType.isEmpty() || !summary.isEmpty() || !bexInterpretation.isEmpty() || !chapters.isEmpty()
        || !attendeeInsights.isEmpty() || !deductions.isEmpty() || !credits.isEmpty() || !textBlocks.isEmpty()
        || (identityJudgment && identityJudgment->hasContent());
}

bool MeetingKnowledge::hasContent() const
{
    return !factLayer.isEmpty() || !opinionLayer.isEmpty() || !principleLayer.isEmpty() || !plainItems.isEmpty();
}

// The match is exact and case-sensitive, so a token with surrounding blanks does not count.
// effectiveModuleStatus trims the pipeline status before asking.
bool isMeetingPipelineProducing(const QString &status)
{
    return status == u"Uploading"_s || status == u"Transcribing"_s || status == u"Analyzing"_s
        || status == u"Backfilling"_s;
}

std::optional<MeetingModuleStatus> _parseModuleStatus(const QJsonValue &value)
{
    if (const std::optional<MeetingModuleStatus> own = moduleStatusOfToken(value))
        return own;
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    // A `status` that says neither failed nor producing does not end the search. The scan below
    // still runs, and an "Error" under another key decides.
    if (const std::optional<MeetingModuleStatus> keyed = moduleStatusOfToken(object.value(u"status"_s)))
        return keyed;
    bool transcribing = false;
    // An error returns at once, but a producing token has to wait for the end of the loop, since a
    // later key may hold an error: {"a": "Analyzing", "b": "Error"} gives error. The scan goes one
    // level deep.
    for (auto it = object.begin(); it != object.end(); ++it) {
        const std::optional<MeetingModuleStatus> status = moduleStatusOfToken(it.value());
        if (status == MeetingModuleStatus::error)
            return status;
        transcribing = transcribing || status == MeetingModuleStatus::transcribing;
    }
    if (transcribing)
        return MeetingModuleStatus::transcribing;
    return std::nullopt;
}

MeetingDetail MeetingDetail::fromJson(const QJsonObject &json)
{
    MeetingDetail detail;
    detail.meetingId = json::string(json.value(u"meetingId"_s));
    detail.title = json::string(json.value(u"title"_s));
    detail.startTime = json::integer(json.value(u"startTime"_s));
    detail.totalDuration = json::integer(json.value(u"totalDuration"_s));
    detail.summaryStatus = json::integer(json.value(u"summaryStatus"_s));
    detail.status = json::string(json.value(u"status"_s));
    detail.translateLanguage = json::optionalString(json.value(u"translateLanguage"_s));
    detail.transcriptLanguage = json::optionalString(json.value(u"transcriptLanguage"_s));
    const QJsonValue camel = json.value(u"hotwordExtractStatus"_s);
    // The fallback depends on presence and not on the value: a camel-case 0 is kept, while a
    // missing or null one gives way to the snake-case key.
    detail.hotwordExtractStatus
        = json::integerOrNull(camel.isUndefined() || camel.isNull() ? json.value(u"hotword_extract_status"_s) : camel);
    detail.ossUrl = json::string(json.value(u"ossUrl"_s));
    // These three readers get the whole object and not just their section, because their fallbacks
    // lie at the top level.
    detail.minutes = readMinutes(json);
    detail.insight = readInsight(json);
    detail.knowledge = readKnowledge(json);
    detail.segments = readSegments(json.value(u"segments"_s));
    detail.realtimeInterpretBlocks = readRealtimeBlocks(json.value(u"realtimeInterpretBlocks"_s));
    detail.feedback = readFeedback(json.value(u"feedback"_s));
    detail.templateNotes = readTemplateNotes(json.value(u"templateNotes"_s));
    detail.counterparty = json::optionalString(json.value(u"counterparty"_s));
    detail.projectId = json::optionalString(json.value(u"projectId"_s));
    return detail;
}

// Copying the whole detail stays cheap, because Qt's strings and containers share their data until
// one side is modified.
MeetingDetail MeetingDetail::copyWith(const QString &newTitle) const
{
    MeetingDetail copy = *this;
    copy.title = newTitle;
    return copy;
}

// The order of `notes` matters: the first one becomes the active note.
MeetingDetail MeetingDetail::copyWithTemplateNotes(const QList<MeetingTemplateNote> &notes) const
{
    MeetingDetail copy = *this;
    copy.templateNotes = notes;
    return copy;
}

std::optional<QDateTime> MeetingDetail::createdDate() const
{
    // An unset start time is 0, which would otherwise appear as a date in 1970.
    if (startTime < 1)
        return std::nullopt;
    const QDateTime date = QDateTime::fromMSecsSinceEpoch(startTime);
    if (!date.isValid())
        return std::nullopt;
    return date.toLocalTime();
}

// The first note is the active one. The notes are not sorted on reading, so the order of the JSON
// decides.
std::optional<MeetingTemplateNote> MeetingDetail::activeTemplateNote() const
{
    if (templateNotes.isEmpty())
        return std::nullopt;
    return templateNotes.constFirst();
}

QString MeetingDetail::activeTemplateSelectionId() const
{
    const std::optional<MeetingTemplateNote> note = activeTemplateNote();
    if (!note)
        return u"default"_s;
    // A note with a blank template id does not fall back to "default" but to its raw id, so
    // "default" from the branch above means that there is no note at all.
    if (const QString id = note->templateId.trimmed(); !id.isEmpty())
        return id;
    return json::string(note->rawTemplateId);
}

// False for an empty list as well.
bool MeetingDetail::hasInFlightTemplateNotes() const
{
    return std::any_of(templateNotes.begin(), templateNotes.end(),
                       [](const MeetingTemplateNote &note) { return isInFlight(note.status); });
}

// Only the pipeline token counts here; an error reported by a single module does not.
bool MeetingDetail::shouldUsePipelineRetry() const
{
    return isMeetingProcessingFailed(status);
}

// An empty result means that nothing stands in the way of the tab. The checks run from specific to
// general: the tab's own data or status, then a missing token, a failure, a producing token, and
// last `summaryStatus`.
std::optional<MeetingModuleStatus> MeetingDetail::effectiveModuleStatus(MeetingDetailTab tab) const
{
    const QString s = status.trimmed();
    const bool finished = summaryStatus == 1;
    // Settles tokens that are neither failing nor producing: with `summaryStatus` 1 the tab is
    // free, otherwise it still counts as being produced.
    const auto settled = [finished]() -> std::optional<MeetingModuleStatus> {
        if (finished)
            return std::nullopt;
        return MeetingModuleStatus::transcribing;
    };
    switch (tab) {
    case MeetingDetailTab::translation:
    case MeetingDetailTab::realtimeInterpret: return std::nullopt;
    case MeetingDetailTab::transcript:
        // Segments that are already there win over any status, so a failed pipeline does not hide
        // an existing transcript.
        if (!segments.isEmpty())
            return std::nullopt;
        if (s.isEmpty() && !finished)
            return MeetingModuleStatus::transcribing;
        // "MinutesFailed" does not blame the transcript, so a transcript without segments is shown
        // as still coming; other failures give an error.
        if (isMeetingProcessingFailed(s))
            return s == u"MinutesFailed"_s ? MeetingModuleStatus::transcribing : MeetingModuleStatus::error;
        if (isMeetingPipelineProducing(s))
            return MeetingModuleStatus::transcribing;
        return settled();
    case MeetingDetailTab::minutes:
    case MeetingDetailTab::insight:
    case MeetingDetailTab::knowledge:
        // The module's own status comes first, even in a finished meeting: with `summaryStatus` 1
        // and an error in the insight, the insight tab still shows the error.
        if (const std::optional<MeetingModuleStatus> own = moduleStatusOf(*this, tab))
            return own;
        if (s.isEmpty() && !finished)
            return MeetingModuleStatus::transcribing;
        // With "MinutesFailed", minutes gives error while insight and knowledge give transcribing.
        if (isMeetingProcessingFailed(s))
            return pipelineFailureAffectsTab(s, tab) ? MeetingModuleStatus::error : MeetingModuleStatus::transcribing;
        // Has to come before the general producing check, which also matches "Analyzing" and would
        // make the knowledge tab wait. During this stage knowledge is left free while minutes and
        // insight wait.
        if (s == u"Analyzing"_s) {
            if (tab == MeetingDetailTab::knowledge)
                return std::nullopt;
            return MeetingModuleStatus::transcribing;
        }
        if (isMeetingPipelineProducing(s))
            return MeetingModuleStatus::transcribing;
        return settled();
    }
    return std::nullopt;
}

QList<MeetingDetailTab> MeetingDetail::availableTabs() const
{
    QList<MeetingDetailTab> tabs {MeetingDetailTab::transcript};
    if (!realtimeInterpretBlocks.isEmpty())
        tabs.append(MeetingDetailTab::realtimeInterpret);
    // The tabs are appended in the order of the enum, with the optional one between transcript and
    // minutes.
    tabs += {MeetingDetailTab::minutes, MeetingDetailTab::insight, MeetingDetailTab::knowledge,
             MeetingDetailTab::translation};
    return tabs;
}

QList<MeetingDetailPageTab> MeetingDetail::pageTabs() const
{
    QList<MeetingDetailPageTab> tabs;
    for (const MeetingDetailTab tab : availableTabs())
        tabs.append(MeetingDetailStandardTab {tab});
    return tabs;
}

QString MeetingDetail::_formatMilliseconds(qint64 ms)
{
    // Fractions of a second are cut off, not rounded: 65999 ms gives 65 seconds and "01:05".
    // 3725000 ms gives 3725 seconds, so 1 hour, 62 % 60 = 2 minutes and 5 seconds: "01:02:05".
    const qint64 seconds = std::max<qint64>(ms, 0) / 1000;
    const qint64 hours = seconds / 3600;
    // Pads to two digits but does not shorten, so 100 hours appear as "100:00:00".
    const auto two = [](qint64 n) { return QString::number(n).rightJustified(2, u'0'); };
    const QString minutesAndSeconds = two((seconds / 60) % 60) + u':' + two(seconds % 60);
    if (hours == 0)
        return minutesAndSeconds;
    return two(hours) + u':' + minutesAndSeconds;
}

} // namespace nolk
