/*
 * Turns a tab of the meeting page into text for the clipboard, and prepares the mail link and the
 * file names used for sharing and export. For a copy, the chosen tab adds its texts to a list of
 * blocks, which drops blank ones and joins the rest with an empty line. Minutes then lose their
 * mind-map sections, and whatever text remains gets a footnote. Edits made on the page come in
 * through the inputs and take precedence over the detail's own data.
 */
#include "app/services/meeting/detail/meeting_detail_sharing.h"

#include "app/generated/l10n/l10n.h"
#include "app/services/meeting/detail/meeting_clipboard_markdown.h"

#include <QtCore/QStringList>
#include <QtCore/QUrl>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

constexpr qint64 kMaxCopyTimeMs = qint64(1) << 53;

// The blocks of one copy: texts trimmed, blank ones left out.
class CopyBlocks final {
public:
    void add(const QString &text)
    {
        const QString trimmed = text.trimmed();
        if (!trimmed.isEmpty())
            m_blocks.append(trimmed);
    }
    QString joined() const { return m_blocks.join(u"\n\n"_s); }

private:
    QStringList m_blocks;
};

// The name chosen on the page wins unless it is blank, then the segment's name, its id and last a
// fixed text. A segment without an override yields a default candidate from the hash, and the
// lookup inserts nothing.
QString segmentSpeaker(const MeetingTranscriptSegment &segment, const MeetingCopyInputs &inputs)
{
    const QString chosen = inputs.speakerOverrides.value(segment.segmentId).speakerName.trimmed();
    if (!chosen.isEmpty())
        return chosen;
    if (!segment.speakerName.isEmpty())
        return segment.speakerName;
    if (!segment.speakerId.isEmpty())
        return segment.speakerId;
    return S::current().meetingSpeakerUnknown();
}

void addMinutes(const S &s, const MeetingMinutes &minutes, const MeetingCopyInputs &inputs, CopyBlocks &blocks)
{
    // The body is tested before its heading is added. Adding would drop a blank body by itself but
    // leave the heading standing alone.
    if (!minutes.overview.trimmed().isEmpty()) {
        blocks.add(u"# "_s + s.meetingOverview());
        blocks.add(minutes.overview);
    }
    // One heading covers both forms of topics: the ready markdown comes first, then the single
    // topics as level 2 sections below it.
    if (!minutes.topicsMarkdown.trimmed().isEmpty() || !minutes.coreTopics.isEmpty()) {
        blocks.add(u"# "_s + s.meetingMainTopics());
        blocks.add(minutes.topicsMarkdown);
    }
    for (const MeetingTopic &topic : minutes.coreTopics) {
        blocks.add(u"## "_s + topic.topic);
        blocks.add(topic.content);
    }
    if (!minutes.todos.isEmpty()) {
        blocks.add(u"# "_s + s.meetingActionItems());
        // The page's list replaces the detail's when it is set, so the boxes show completion as
        // changed on the page.
        for (const MeetingTodoItem &todo : inputs.todos.value_or(minutes.todos)) {
            // Blank parts are left out before joining so that no separator dangles: a done task
            // without an assignee reads "- [x] Send report · Friday".
            QStringList parts;
            for (const QString &part : {todo.event, todo.assignee, todo.datetime})
                if (!part.trimmed().isEmpty())
                    parts.append(part);
            blocks.add((todo.completed ? u"- [x] "_s : u"- [ ] "_s) + parts.join(u" · "_s));
        }
    }
    for (const QString &material : minutes.relatedMaterials)
        blocks.add(material);
}

// Flattens the insight into plain blocks without headings, in a fixed order. Missing fields need
// no checks here because the collector skips blank texts; just the optional identity judgment has
// to be tested before it is read.
void addInsight(const MeetingInsight &insight, CopyBlocks &blocks)
{
    blocks.add(insight.meetingType);
    blocks.add(insight.summary);
    blocks.add(insight.bexInterpretation);
    if (insight.identityJudgment) {
        blocks.add(insight.identityJudgment->company);
        blocks.add(insight.identityJudgment->role);
        blocks.add(insight.identityJudgment->stance);
    }
    for (const MeetingChapter &chapter : insight.chapters) {
        blocks.add(MeetingDetail::_formatMilliseconds(chapter.timestamp) + u' ' + chapter.content);
        blocks.add(chapter.bexVibe);
        blocks.add(chapter.bexInterpretation);
    }
    for (const MeetingAttendeeInsight &attendee : insight.attendeeInsights)
        for (const QString &text : {attendee.name, attendee.engagement, attendee.role, attendee.subtext, attendee.meVs})
            blocks.add(text);
    // Pointers let both lists share one loop without being copied; deductions come before credits.
    for (const QList<MeetingAdvice> *advice : {&insight.deductions, &insight.credits}) {
        for (const MeetingAdvice &item : *advice) {
            blocks.add(item.title);
            blocks.add(item.content);
        }
    }
    for (const MeetingTextBlock &block : insight.textBlocks)
        for (const QString &line : block.lines)
            blocks.add(line);
}

} // namespace

// Works on whole seconds, rounded down: 3725999 ms is 3725 s and gives "01:02:05", and 360000000
// ms gives "100:00:00". The clamp turns negative times into "00:00:00" and bounds the hours.
QString meetingCopyTimestamp(qint64 ms)
{
    const qint64 seconds = std::clamp<qint64>(ms, 0, kMaxCopyTimeMs) / 1000;
    const auto two = [](qint64 n) { return QString::number(n).rightJustified(2, u'0'); };
    return two(seconds / 3600) + u':' + two((seconds / 60) % 60) + u':' + two(seconds % 60);
}

MeetingCopyText meetingTabCopyText(const S &s, const MeetingDetail &detail, MeetingDetailTab tab,
                                   const MeetingCopyInputs &inputs)
{
    CopyBlocks blocks;
    switch (tab) {
    case MeetingDetailTab::transcript:
        for (const MeetingTranscriptSegment &segment : detail.segments) {
            // The check is needed because the line with time and speaker would keep the block from
            // being blank.
            if (segment.text.trimmed().isEmpty())
                continue;
            blocks.add(meetingCopyTimestamp(segment.startTime) + u' ' + segmentSpeaker(segment, inputs) + u'\n'
                       + segment.text);
        }
        break;
    case MeetingDetailTab::realtimeInterpret:
        for (const MeetingRealtimeInterpretationBlock &block : detail.realtimeInterpretBlocks) {
            const QString label = block.segmentStartTime.isEmpty() ? MeetingDetail::_formatMilliseconds(block.offsetMs)
                                                                   : block.segmentStartTime;
            blocks.add(label + u' ' + block.content);
        }
        break;
    case MeetingDetailTab::minutes:
        // An active template note takes the place of the regular minutes altogether. If it neither
        // succeeded nor carries a no-match message, no block is added and the result is of kind
        // none.
        if (const std::optional<MeetingTemplateNote> note = detail.activeTemplateNote()) {
            if (note->isSucceeded())
                blocks.add(note->markdownContent);
            // A note that found no match says so in its own words, as they are.
            else if (note->isNoMatch() && !note->errorMessage.trimmed().isEmpty())
                return {MeetingCopyText::Kind::message, note->errorMessage.trimmed()};
        } else {
            addMinutes(s, detail.minutes, inputs, blocks);
        }
        break;
    case MeetingDetailTab::insight: addInsight(detail.insight, blocks); break;
    case MeetingDetailTab::knowledge: {
        const MeetingKnowledge &knowledge = detail.knowledge;
        for (const QList<MeetingKnowledgeGroup> *layer :
             {&knowledge.factLayer, &knowledge.opinionLayer, &knowledge.principleLayer}) {
            for (const MeetingKnowledgeGroup &group : *layer) {
                blocks.add(group.groupTitle);
                for (const QString &item : group.detailList)
                    blocks.add(item);
            }
        }
        for (const QString &item : knowledge.plainItems)
            blocks.add(item);
        break;
    }
    case MeetingDetailTab::translation:
        for (const MeetingTranslationTurnItem &turn : inputs.translationTurns) {
            blocks.add(turn.speakerName);
            blocks.add(turn.sourceText);
            blocks.add(turn.translation);
        }
        break;
    }
    QString text = blocks.joined();
    // Filtering waits until the blocks are joined, since a mind-map section can span several of
    // them. It also has to precede the emptiness check, as a text made up of nothing but a mind
    // map ends up empty.
    if (tab == MeetingDetailTab::minutes)
        text = meetingClipboardMarkdown(text);
    if (text.trimmed().isEmpty())
        return {};
    // The empty line before "---" matters: directly under a line of text, markdown would read the
    // dashes as marking a heading.
    return {MeetingCopyText::Kind::content, text + u"\n\n---\n"_s + s.meetingClipboardFootnote()};
}

QUrl meetingShareMailUrl(const QString &subject, const QString &link)
{
    // Unreserved characters stay, everything else is escaped ("+" too), then a space reads "+".
    const auto encode = [](const QString &value) {
        // The order matters: a literal "+" is escaped to "%2B" first, so the "+" put in for spaces
        // stays distinct. "a+b c" becomes "a%2Bb+c".
        return QString::fromLatin1(QUrl::toPercentEncoding(value)).replace(u"%20"_s, u"+"_s);
    };
    return QUrl(u"mailto:?subject="_s + encode(subject) + u"&body="_s + encode(link), QUrl::StrictMode);
}

QString meetingExportSuggestedFileName(const QString &serverName, const QString &fallback)
{
    QString name = serverName;
    // Backslashes become slashes first so that one cut handles both path styles:
    // "C:\tmp\notes.docx" gives "notes.docx". A name ending in a slash leaves nothing and so
    // yields the fallback.
    name.replace(u'\\', u'/');
    name = name.section(u'/', -1);
    name.removeIf(
        [](QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7f || c.category() == QChar::Other_Control; });
    // Trimming and the dot checks come after control characters are removed, since removing them
    // can leave blanks or a bare "..".
    name = name.trimmed();
    if (name.isEmpty() || name == u"."_s || name == u".."_s)
        return fallback;
    return name;
}

QString meetingExportFileExtension(const QString &format)
{
    return format == u"markdown"_s ? u"md"_s : format;
}

} // namespace nolk
