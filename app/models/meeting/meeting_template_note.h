#pragma once

#include <QtCore/QJsonObject>
#include <QtCore/QJsonValue>
#include <QtCore/QList>
#include <QtCore/QString>

#include <optional>

namespace nolk {

// Where the generation of minutes from a template stands.
enum class MeetingTemplateNoteStatus { submitting, pending, processing, succeeded, failed, cancelled, noMatch };
// The wire token ("NO_MATCH").
QString meetingTemplateNoteStatusToken(MeetingTemplateNoteStatus status);
// The status of the value's text, trimmed and upper-cased; none when empty or unknown.
std::optional<MeetingTemplateNoteStatus> meetingTemplateNoteStatusTryParse(const QJsonValue &value);
// Submitting, pending and processing.
bool isInFlight(MeetingTemplateNoteStatus status);

// What submitting a template-note task answered.
struct MeetingTemplateNoteSubmitResult {
    std::optional<qint64> noteId;
    std::optional<MeetingTemplateNoteStatus> status;
    std::optional<QString> templateId;
    // The template id as the backend sent it: a number or a trimmed text.
    std::optional<QJsonValue> templateIdValue;
    std::optional<QString> resMessage;

    static MeetingTemplateNoteSubmitResult failure(QString text);
    static MeetingTemplateNoteSubmitResult fromJson(const QJsonObject &json);
};

// Minutes generated, or being generated, from a chosen template.
struct MeetingTemplateNote {
    qint64 noteId = 0;
    QString templateId;
    // A number stays a number, anything else is its trimmed text ("" when absent).
    QJsonValue rawTemplateId = QString();
    QString templateName;
    MeetingTemplateNoteStatus status = MeetingTemplateNoteStatus::pending;
    QString markdownContent;
    QString errorMessage;

    static MeetingTemplateNote fromJson(const QJsonObject &json);
    // The note that stands for a generation just submitted; the result has a note id.
    static MeetingTemplateNote fromSubmitResult(const MeetingTemplateNoteSubmitResult &result,
                                                const QString &chosenTemplateId, const QString &chosenName);

    bool isSucceeded() const { return status == MeetingTemplateNoteStatus::succeeded; }
    bool isNoMatch() const { return status == MeetingTemplateNoteStatus::noMatch; }

    friend bool operator==(const MeetingTemplateNote &, const MeetingTemplateNote &) = default;
};

// The first locally submitted note alone when there is one, else the detail's notes.
QList<MeetingTemplateNote> mergeMeetingTemplateNotes(const QList<MeetingTemplateNote> &local,
                                                     const QList<MeetingTemplateNote> &fromDetail);

// The value a request sends for a template id: numbers as they are, integral
// number texts ("12", "0x1f", "12.0") as integers, other texts trimmed.
QJsonValue normalizeMeetingTemplateIdForRequest(const QJsonValue &value);

} // namespace nolk
