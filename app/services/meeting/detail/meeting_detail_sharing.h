#pragma once

#include "app/models/meeting/meeting_detail.h"
#include "app/models/meeting/meeting_translation_turn_item.h"
#include "app/services/meeting/detail/meeting_detail_transcript.h"

#include <QtCore/QList>
#include <QtCore/QString>

#include <optional>

class QUrl;

namespace nolk {

class S;

// What the page knows beyond the detail: the names chosen here per segment
// id, the tasks with their completion changed here (none: the detail's), the
// translation's turns.
struct MeetingCopyInputs {
    MeetingSpeakerOverrides speakerOverrides;
    std::optional<QList<MeetingTodoItem>> todos;
    QList<MeetingTranslationTurnItem> translationTurns;
};

// What the copy of a tab puts on the clipboard: its content with the
// footnote, a template note's own message as it is, or nothing.
struct MeetingCopyText {
    enum class Kind { none, content, message };
    Kind kind = Kind::none;
    QString text;
};

MeetingCopyText meetingTabCopyText(const S &s, const MeetingDetail &detail, MeetingDetailTab tab,
                                   const MeetingCopyInputs &inputs);

// A transcript time: hours (not wrapped), minutes and seconds, two digits at least each.
QString meetingCopyTimestamp(qint64 ms);

// The mail link of a share: no recipient, the subject and the link as the
// body, each percent-encoded as a query value with "+" for a space.
QUrl meetingShareMailUrl(const QString &subject, const QString &link);

// The name the server suggests for an export, reduced to a plain file name:
// no folders, no control characters, never "." or ".."; `fallback` when nothing is left.
QString meetingExportSuggestedFileName(const QString &serverName, const QString &fallback);
// The file extension of an export format ("markdown" is "md").
QString meetingExportFileExtension(const QString &format);

} // namespace nolk
