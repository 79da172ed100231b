#pragma once

#include "app/models/meeting/meeting_feedback.h"
#include "app/models/meeting/meeting_minutes_topics_markdown.h"
#include "app/models/meeting/meeting_template_note.h"

#include <QtCore/QDateTime>
#include <QtCore/QJsonObject>
#include <QtCore/QList>
#include <QtCore/QMap>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <chrono>
#include <optional>

namespace nolk {

class S;

// What stands in the way of showing a generated module: still produced, or failed.
enum class MeetingModuleStatus { transcribing, error };

// The tabs of the detail page, in their order.
enum class MeetingDetailTab { transcript, realtimeInterpret, minutes, insight, knowledge, translation };
// The tab's name ("realtimeInterpret").
QString meetingDetailTabName(MeetingDetailTab tab);

// MeetingDetailTabLabel: the tab's caption.
struct MeetingDetailTabLabel {
    static QString label(MeetingDetailTab tab, const S &texts);
};

// The one kind of page tab: a standard tab, whose selection key
// ("standard-minutes") names its text-selection area and strip chip.
struct MeetingDetailStandardTab {
    MeetingDetailTab tab = MeetingDetailTab::transcript;

    QString selectionKey() const;
    friend bool operator==(const MeetingDetailStandardTab &, const MeetingDetailStandardTab &) = default;
};
using MeetingDetailPageTab = MeetingDetailStandardTab;

struct MeetingTodoItem {
    QString id;
    QString event;
    QString assignee;
    QString datetime;
    bool completed = false;
    qint64 status = 0;
    bool isRecorderTodo = false;

    MeetingTodoItem copyWith(bool completedNow) const;
    friend bool operator==(const MeetingTodoItem &, const MeetingTodoItem &) = default;
};

struct MeetingTopic {
    QString topic;
    QString content;
    friend bool operator==(const MeetingTopic &, const MeetingTopic &) = default;
};

struct MeetingChapter {
    qint64 timestamp = 0; // ms into the meeting
    QString content;
    QString bexVibe;
    QString bexInterpretation;
    friend bool operator==(const MeetingChapter &, const MeetingChapter &) = default;
};

struct MeetingAttendeeInsight {
    QString name;
    QString engagement;
    QString role;
    QString subtext;
    QString meVs;

    bool hasContent() const;
    friend bool operator==(const MeetingAttendeeInsight &, const MeetingAttendeeInsight &) = default;
};

struct MeetingAdvice {
    QString title;
    QString content;
    friend bool operator==(const MeetingAdvice &, const MeetingAdvice &) = default;
};

struct MeetingTextBlock {
    QStringList lines;
    friend bool operator==(const MeetingTextBlock &, const MeetingTextBlock &) = default;
};

struct MeetingIdentityJudgment {
    QString role;
    QString company;
    QString stance;

    bool hasContent() const { return !role.isEmpty() || !company.isEmpty() || !stance.isEmpty(); }
    friend bool operator==(const MeetingIdentityJudgment &, const MeetingIdentityJudgment &) = default;
};

struct MeetingKnowledgeGroup {
    QString groupTitle;
    QStringList detailList;
    friend bool operator==(const MeetingKnowledgeGroup &, const MeetingKnowledgeGroup &) = default;
};

struct MeetingTranscriptSegment {
    QString segmentId;
    QString text;
    QString speakerId;
    QString speakerName;
    qint64 startTime = 0; // ms
    qint64 endTime = 0; // ms
    bool marked = false;
    friend bool operator==(const MeetingTranscriptSegment &, const MeetingTranscriptSegment &) = default;
};

struct MeetingRealtimeInterpretationBlock {
    qint64 offsetMs = 0;
    QString segmentStartTime;
    QString content;
    friend bool operator==(const MeetingRealtimeInterpretationBlock &, const MeetingRealtimeInterpretationBlock &)
        = default;
};

struct MeetingMinutes {
    QString overview;
    QString summaryTitle;
    QString mindMap;
    QString topicsMarkdown;
    QList<MeetingMinutesGroup> groups;
    QList<MeetingTodoItem> todos;
    QStringList relatedMaterials;
    QList<MeetingTopic> coreTopics;
    std::optional<MeetingModuleStatus> status;

    // The summary title and the groups do not count.
    bool hasContent() const;
    bool hasDetailGroups() const { return !topicsMarkdown.isEmpty(); }
    friend bool operator==(const MeetingMinutes &, const MeetingMinutes &) = default;
};

struct MeetingInsight {
    QString meetingType;
    QString summary;
    QString bexInterpretation;
    QList<MeetingChapter> chapters;
    QList<MeetingAttendeeInsight> attendeeInsights;
    QList<MeetingAdvice> deductions;
    QList<MeetingAdvice> credits;
    QList<MeetingTextBlock> textBlocks;
    std::optional<MeetingIdentityJudgment> identityJudgment;
    bool identityJudgmentEdited = false;
    std::optional<MeetingModuleStatus> status;

    bool hasAiContent() const;
    friend bool operator==(const MeetingInsight &, const MeetingInsight &) = default;
};

struct MeetingKnowledge {
    QList<MeetingKnowledgeGroup> factLayer;
    QList<MeetingKnowledgeGroup> opinionLayer;
    QList<MeetingKnowledgeGroup> principleLayer;
    QStringList plainItems;
    std::optional<MeetingModuleStatus> status;

    bool hasContent() const;
    friend bool operator==(const MeetingKnowledge &, const MeetingKnowledge &) = default;
};

// Everything the backend knows about one meeting, read tolerantly from the
// detail endpoint's content (or its disk copy); a value replaced as a whole.
struct MeetingDetail {
    QString meetingId;
    QString title;
    qint64 startTime = 0; // ms since 1970
    qint64 totalDuration = 0; // ms
    qint64 summaryStatus = 0; // 1: the backend finished the meeting's outputs
    QString status; // the pipeline status token
    std::optional<QString> translateLanguage;
    std::optional<QString> transcriptLanguage;
    std::optional<qint64> hotwordExtractStatus;
    QString ossUrl; // the recording's storage reference; empty without one
    MeetingMinutes minutes;
    MeetingInsight insight;
    MeetingKnowledge knowledge;
    QList<MeetingTranscriptSegment> segments; // sorted
    QList<MeetingRealtimeInterpretationBlock> realtimeInterpretBlocks; // sorted
    QMap<MeetingFeedbackTab, MeetingFeedbackStatus> feedback;
    QList<MeetingTemplateNote> templateNotes;
    std::optional<QString> counterparty;
    std::optional<QString> projectId;

    static MeetingDetail fromJson(const QJsonObject &json);
    MeetingDetail copyWith(const QString &newTitle) const;
    MeetingDetail copyWithTemplateNotes(const QList<MeetingTemplateNote> &notes) const;

    std::chrono::milliseconds duration() const { return std::chrono::milliseconds(totalDuration); }
    // The local time of `startTime`; none below 1 or out of range.
    std::optional<QDateTime> createdDate() const;
    std::optional<MeetingTemplateNote> activeTemplateNote() const;
    // "default" without a template note, else its template id.
    QString activeTemplateSelectionId() const;
    bool hasInFlightTemplateNotes() const;
    bool shouldUsePipelineRetry() const;
    std::optional<MeetingModuleStatus> effectiveModuleStatus(MeetingDetailTab tab) const;
    // Five or six tabs: the real-time interpretation only when it has blocks.
    QList<MeetingDetailTab> availableTabs() const;
    QList<MeetingDetailPageTab> pageTabs() const;

    // "mm:ss", or "hh:mm:ss" from an hour on; negative counts as 0.
    static QString _formatMilliseconds(qint64 ms);

    friend bool operator==(const MeetingDetail &, const MeetingDetail &) = default;
};

// "Uploading", "Transcribing", "Analyzing" or "Backfilling": the backend is still producing.
bool isMeetingPipelineProducing(const QString &status);

// The status of a module value: its own token, else its `status` key, else
// error when any of its values is one, else transcribing when any is.
std::optional<MeetingModuleStatus> _parseModuleStatus(const QJsonValue &value);

} // namespace nolk
