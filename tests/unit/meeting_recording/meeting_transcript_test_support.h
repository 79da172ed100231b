#pragma once

#include "app/models/meeting/meeting_segment.h"
#include "app/services/meeting/meeting_ws_messages.h"
#include "app/services/meeting/recording/meeting_transcript_timeline_store.h"

#include <QtCore/QAbstractItemModel>
#include <QtCore/QStringList>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace nolk::test {

// A recognition packet: tail only unless told otherwise.
struct AsrPacket {
    QString id;
    QString fixedText;
    QString tmpText;
    bool isEnd = false;
    bool isMark = false;
    std::optional<QString> speakerId;
    std::optional<QString> speakerName;
};
BackMeetingAsrTextData asrData(const AsrPacket &packet);

struct CompletePacket {
    QString id;
    QString text;
    std::optional<QString> speakerId;
    std::optional<QString> speakerName;
    std::optional<QString> speakerAvatar;
    std::optional<QString> speakerAvatarInitial;
    bool isMark = false;
};
BackMeetingSegmentCompleteData completeData(const CompletePacket &packet);

// One line per segment: id [fixed|tmp] done mark spk=id/name unresolved av=avatar/initial.
QString describeSegment(const MeetingSegment &segment);
QStringList describeSegments(const MeetingTranscriptSegments &segments);
// A segment row as its id and shown text, a notice as its text in brackets.
QString describeItem(const MeetingTranscriptListItem &item);
QStringList describeItems(const QList<MeetingTranscriptListItem> &items);
QString describeRow(const QAbstractItemModel &model, int row);
QStringList describeRows(const QAbstractItemModel &model);

// Lines as GoogleTest prints them.
std::vector<std::string> lines(const QStringList &texts);

// Every id maps to its own position and nothing else is mapped.
::testing::AssertionResult indexMatchesList(const MeetingTranscriptSegments &segments);

} // namespace nolk::test
