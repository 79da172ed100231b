/*
 * Turns short packet descriptions into the message structs that the transcript code takes in, and
 * turns segments, list items and model rows back into one-line strings for comparison. Each
 * describer for a single object has a list version that keeps the order, so the state of a whole
 * transcript compares as a list of strings. Items and rows share one text form, which lets a model
 * be compared with the list behind it. The index check works on the segments directly and reports
 * the first mismatch it meets.
 */
#include "tests/unit/meeting_recording/meeting_transcript_test_support.h"

#include "app/services/meeting/recording/meeting_transcript_model.h"

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

// An unset value prints as a dash and a set but empty one as nothing, so expected strings can tell
// the two apart.
QString orDash(const std::optional<QString> &value)
{
    return value ? *value : u"-"_s;
}

} // namespace

BackMeetingAsrTextData asrData(const AsrPacket &packet)
{
    BackMeetingAsrTextData data;
    // A null id leaves the message's own default in place, while an empty, non-null id is
    // assigned. The merge tests send both forms.
    if (!packet.id.isNull())
        data.segmentId = packet.id;
    data.isEnd = packet.isEnd;
    // AsrPacket has no start time and the describers print none, so a constant is enough here.
    data.segmentStartTime = u"00:01"_s;
    data.isMark = packet.isMark;
    data.fixedText = packet.fixedText;
    data.tmpText = packet.tmpText;
    data.speakerId = packet.speakerId;
    data.speakerName = packet.speakerName;
    return data;
}

BackMeetingSegmentCompleteData completeData(const CompletePacket &packet)
{
    BackMeetingSegmentCompleteData data;
    if (!packet.id.isNull())
        data.segmentId = packet.id;
    data.text = packet.text;
    data.speakerId = packet.speakerId;
    data.speakerName = packet.speakerName;
    data.speakerAvatar = packet.speakerAvatar;
    data.speakerAvatarInitial = packet.speakerAvatarInitial;
    data.segmentStartTime = u"00:01"_s;
    data.isMark = packet.isMark;
    return data;
}

QString describeSegment(const MeetingSegment &segment)
{
    // With id a, fixed text Hi, tail yo and nothing else set, the result is "a [Hi|yo] spk=-/-
    // av=-/-". Flags add their word only when true.
    QString text = segment.segmentId + u" ["_s + segment.fixedText + u'|' + segment.tmpText + u']';
    if (segment.completed)
        text += u" done"_s;
    if (segment.isMark)
        text += u" mark"_s;
    text += u" spk="_s + orDash(segment.speakerId) + u'/' + orDash(segment.speakerName);
    if (segment.speakerUnresolved)
        text += u" unresolved"_s;
    text += u" av="_s + orDash(segment.speakerAvatar) + u'/' + orDash(segment.speakerAvatarInitial);
    return text;
}

QStringList describeSegments(const MeetingTranscriptSegments &segments)
{
    QStringList lines;
    for (const MeetingSegmentPtr &segment : segments.list())
        lines.append(describeSegment(*segment));
    return lines;
}

QString describeItem(const MeetingTranscriptListItem &item)
{
    if (const auto *segment = std::get_if<MeetingSegmentPtr>(&item))
        return (*segment)->segmentId + u':' + (*segment)->displayText();
    return u'[' + std::get<TranscriptFooterNotice>(item).text + u']';
}

QStringList describeItems(const QList<MeetingTranscriptListItem> &items)
{
    QStringList lines;
    for (const MeetingTranscriptListItem &item : items)
        lines.append(describeItem(item));
    return lines;
}

QString describeRow(const QAbstractItemModel &model, int row)
{
    const QModelIndex index = model.index(row, 0);
    const QString text = index.data(Qt::DisplayRole).toString();
    if (index.data(MeetingTranscriptModel::RowKindRole).toInt() == int(MeetingTranscriptModel::RowKind::Notice))
        return u'[' + text + u']';
    return index.data(MeetingTranscriptModel::SegmentIdRole).toString() + u':' + text;
}

QStringList describeRows(const QAbstractItemModel &model)
{
    QStringList lines;
    for (int row = 0; row < model.rowCount(); ++row)
        lines.append(describeRow(model, row));
    return lines;
}

std::vector<std::string> lines(const QStringList &texts)
{
    std::vector<std::string> result;
    for (const QString &text : texts)
        result.push_back(text.toStdString());
    return result;
}

::testing::AssertionResult indexMatchesList(const MeetingTranscriptSegments &segments)
{
    // Comparing sizes first catches ids left in the map after a removal, which the loop over the
    // list would miss.
    if (segments.indexById().size() != segments.size())
        return ::testing::AssertionFailure()
            << "map holds " << segments.indexById().size() << " ids for " << segments.size() << " segments";
    for (int i = 0; i < segments.size(); ++i) {
        const std::optional<int> position = segments.indexOf(segments.at(i)->segmentId);
        // An id missing from the map gives an empty optional, which differs from every i and is
        // reported as -1. Two segments sharing an id fail as well, since one id cannot map to both
        // positions.
        if (position != i)
            return ::testing::AssertionFailure() << "segment " << segments.at(i)->segmentId.toStdString() << " at " << i
                                                 << " is mapped to " << position.value_or(-1);
    }
    return ::testing::AssertionSuccess();
}

} // namespace nolk::test
