#pragma once

#include <QtCore/QJsonValue>
#include <QtCore/QString>

#include <optional>

namespace nolk {

// The tab a thumbs feedback is about, sent and read back by its wire code.
enum class MeetingFeedbackTab { transcript, summary, interpretation, knowledge, realtimeInterpretation, translate };
// The name, except "realtime_interpretation".
QString meetingFeedbackTabWireCode(MeetingFeedbackTab tab);
// The tab whose wire code equals the text exactly.
std::optional<MeetingFeedbackTab> meetingFeedbackTabTryParse(const QString &code);

enum class MeetingFeedbackStatus { like, dislike, cancel };
QString meetingFeedbackStatusName(MeetingFeedbackStatus status);
// The value whose name equals the trimmed text exactly.
std::optional<MeetingFeedbackStatus> meetingFeedbackStatusTryParse(const QJsonValue &value);

} // namespace nolk
