#pragma once

#include <QtCore/QString>

#include <optional>

namespace nolk {

// Why a term's spelling is refused; the name is also the code the dialog maps to a message.
enum class MeetingHotwordIssue { control, empty, comma, invalid, tooLong, nonAscii, ascii };
QString meetingHotwordIssueName(MeetingHotwordIssue issue);

struct MeetingHotwordCheck {
    QString text; // the normalised spelling
    std::optional<MeetingHotwordIssue> issue;

    bool ok() const { return !issue && !text.isEmpty(); }
    friend bool operator==(const MeetingHotwordCheck &, const MeetingHotwordCheck &) = default;
};

// Trimmed, and every run of white space made one space.
QString normalizeMeetingHotword(const QString &text);
// The first rule the raw spelling fails, with the normalised spelling. Lengths count code points.
MeetingHotwordCheck checkMeetingHotword(const QString &text);

} // namespace nolk
