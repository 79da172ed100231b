/*
 * Translates feedback tabs and statuses to and from their texts. Both directions of a pair search
 * the same table, so a text that is written reads back as the same value.
 */
#include "app/models/meeting/meeting_feedback.h"

#include "app/common/text/json_text_form.h"
#include "app/models/meeting/meeting_detail_json.h"

#include <array>
#include <utility>

namespace nolk {
namespace {

// In the declared order, which is the order a code is looked up in.
constexpr std::array<std::pair<QStringView, MeetingFeedbackTab>, 6> kMeetingFeedbackTabCodes {{
    {u"transcript", MeetingFeedbackTab::transcript},
    {u"summary", MeetingFeedbackTab::summary},
    {u"interpretation", MeetingFeedbackTab::interpretation},
    {u"knowledge", MeetingFeedbackTab::knowledge},
    {u"realtime_interpretation", MeetingFeedbackTab::realtimeInterpretation},
    {u"translate", MeetingFeedbackTab::translate},
}};

// The size has to match the entries: a larger one would add a default pair with an empty name,
// which an empty text would then match.
constexpr std::array<std::pair<QStringView, MeetingFeedbackStatus>, 3> kMeetingFeedbackStatusNames {{
    {u"like", MeetingFeedbackStatus::like},
    {u"dislike", MeetingFeedbackStatus::dislike},
    {u"cancel", MeetingFeedbackStatus::cancel},
}};

} // namespace

QString meetingFeedbackTabWireCode(MeetingFeedbackTab tab)
{
    // A value without a table row gives an empty string, so a new tab needs its row too.
    return meeting_detail_json::nameIn(kMeetingFeedbackTabCodes, tab);
}

std::optional<MeetingFeedbackTab> meetingFeedbackTabTryParse(const QString &code)
{
    return meeting_detail_json::valueIn(kMeetingFeedbackTabCodes, code);
}

QString meetingFeedbackStatusName(MeetingFeedbackStatus status)
{
    return meeting_detail_json::nameIn(kMeetingFeedbackStatusNames, status);
}

std::optional<MeetingFeedbackStatus> meetingFeedbackStatusTryParse(const QJsonValue &value)
{
    // Case counts: " like " is found, "Like" is not.
    return meeting_detail_json::valueIn(kMeetingFeedbackStatusNames, jsonTextOrEmpty(value).trimmed());
}

} // namespace nolk
