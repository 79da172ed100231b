/*
 * Turns two loosely typed JSON values into what the meeting service works with: a note task
 * status, matched against a fixed table of names, and a template id, made an integer wherever its
 * text stands for one.
 */
#include "app/services/meeting/recordings/meeting_service_seams.h"

#include "app/common/text/json_text_form.h"

#include <array>
#include <cmath>
#include <utility>

using namespace Qt::StringLiterals;

namespace nolk::seam {

// Case and outer spaces do not matter, so " no_match " gives noMatch. Other text gives nullopt,
// and the caller decides what an unknown status means.
std::optional<MeetingTemplateNoteStatus> meetingTemplateNoteStatusTryParse(const QJsonValue &value)
{
    static constexpr std::array<std::pair<QStringView, MeetingTemplateNoteStatus>, 7> kNames {{
        {u"SUBMITTING", MeetingTemplateNoteStatus::submitting},
        {u"PENDING", MeetingTemplateNoteStatus::pending},
        {u"PROCESSING", MeetingTemplateNoteStatus::processing},
        {u"SUCCEEDED", MeetingTemplateNoteStatus::succeeded},
        {u"FAILED", MeetingTemplateNoteStatus::failed},
        {u"CANCELLED", MeetingTemplateNoteStatus::cancelled},
        {u"NO_MATCH", MeetingTemplateNoteStatus::noMatch},
    }};
    const QString text = jsonTextOrEmpty(value).trimmed().toUpper();
    for (const auto &[name, status] : kNames) {
        if (text == name)
            return status;
    }
    return std::nullopt;
}

// A JSON number passes unchanged. "12" and "12.0" both become 12, while "12.5", "abc" and
// "default" stay text, trimmed.
QJsonValue normalizeMeetingTemplateIdForRequest(const QJsonValue &value)
{
    if (value.isDouble())
        return value;
    const QString text = jsonTextOrEmpty(value).trimmed();
    if (text.isEmpty() || text == u"default"_s)
        return text;
    bool ok = false;
    const qint64 integer = text.toLongLong(&ok);
    if (ok)
        return integer;
    const double number = text.toDouble(&ok);
    // Below 9.0e15, which is under 2^53, a double holds whole numbers exactly, so the cast loses
    // nothing. Larger values stay text.
    if (ok && std::isfinite(number) && std::trunc(number) == number && std::abs(number) < 9.0e15)
        return qint64(number);
    return text;
}

} // namespace nolk::seam
