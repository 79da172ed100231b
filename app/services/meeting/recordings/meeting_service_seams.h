#pragma once

// What the meeting service takes from the meeting detail and the minutes
// editor, which are not built yet: the detail payload, the template
// catalogue, the template-note status, the template id rule and the wire
// names of the share modules and feedback tabs. Each stands in for the type
// or call of the same name and keeps only what the service reads.

#include <QtCore/QJsonArray>
#include <QtCore/QJsonObject>
#include <QtCore/QJsonValue>
#include <QtCore/QString>

#include <optional>

namespace nolk::seam {

// MeetingDetail: the detail payload as the server sent it.
struct MeetingDetail {
    QJsonObject fields;

    static MeetingDetail fromJson(const QJsonObject &json) { return MeetingDetail {json}; }
    friend bool operator==(const MeetingDetail &, const MeetingDetail &) = default;
};

// MeetingTemplateCatalog: the template-type list as the server sent it.
struct MeetingTemplateCatalog {
    QJsonArray types;

    static MeetingTemplateCatalog fromJson(const QJsonArray &list) { return MeetingTemplateCatalog {list}; }
    friend bool operator==(const MeetingTemplateCatalog &, const MeetingTemplateCatalog &) = default;
};

// MeetingTemplateNoteStatus and its reading of the trimmed, upper-cased text.
enum class MeetingTemplateNoteStatus { submitting, pending, processing, succeeded, failed, cancelled, noMatch };
std::optional<MeetingTemplateNoteStatus> meetingTemplateNoteStatusTryParse(const QJsonValue &value);

// normalizeMeetingTemplateIdForRequest: numbers unchanged; a text trimmed,
// "default" kept, an integral number text made that integer.
QJsonValue normalizeMeetingTemplateIdForRequest(const QJsonValue &value);

// MeetingShareModule and MeetingFeedbackTab: only their wire names.
struct MeetingShareModule {
    QString wireName;
};
struct MeetingFeedbackTab {
    QString wireName;
};

} // namespace nolk::seam
