/*
 * Reads template notes and the answers to their submission from JSON, and settles the form in
 * which a template id goes into a request. A template id is held twice, as text and as the JSON
 * scalar that arrived, because it may come as a number or as a text. fromSubmitResult() turns an
 * answer into a note and fills its gaps from the chosen template; mergeMeetingTemplateNotes() then
 * decides between local notes and those from the meeting's detail. Status tokens are read and
 * written through one table, and a note whose status can't be read counts as pending.
 */
#include "app/models/meeting/meeting_template_note.h"

#include "app/common/text/json_text_form.h"
#include "app/models/meeting/meeting_detail_json.h"

#include <array>
#include <cmath>
#include <utility>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

// The count is part of the type: a new status needs its own row and a higher number here. One row
// too many does not compile, while a count that is too high leaves a row with an empty token.
constexpr std::array<std::pair<QStringView, MeetingTemplateNoteStatus>, 7> kMeetingTemplateNoteTokens {{
    {u"SUBMITTING", MeetingTemplateNoteStatus::submitting},
    {u"PENDING", MeetingTemplateNoteStatus::pending},
    {u"PROCESSING", MeetingTemplateNoteStatus::processing},
    {u"SUCCEEDED", MeetingTemplateNoteStatus::succeeded},
    {u"FAILED", MeetingTemplateNoteStatus::failed},
    {u"CANCELLED", MeetingTemplateNoteStatus::cancelled},
    {u"NO_MATCH", MeetingTemplateNoteStatus::noMatch},
}};

// Absent stays absent; an integer as it is; else the trimmed text as an integer.
std::optional<qint64> _nullableInteger(const QJsonValue &value)
{
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    if (meeting_detail_json::isInteger(value))
        return value.toInteger();
    return meeting_detail_json::parseInteger(meeting_detail_json::string(value));
}

// A number stays the number, anything else its trimmed text; none when blank.
std::optional<QJsonValue> _preserveJsonScalar(const QJsonValue &value)
{
    // The number is passed on as it came, so an id the server sent as a number does not turn into
    // a text.
    if (value.isDouble())
        return value;
    const QString text = meeting_detail_json::string(value);
    if (text.isEmpty())
        return std::nullopt;
    return QJsonValue(text);
}

} // namespace

QString meetingTemplateNoteStatusToken(MeetingTemplateNoteStatus status)
{
    return meeting_detail_json::nameIn(kMeetingTemplateNoteTokens, status);
}

std::optional<MeetingTemplateNoteStatus> meetingTemplateNoteStatusTryParse(const QJsonValue &value)
{
    // Blanks and case are evened out first, so " failed " reads as FAILED. What to do without a
    // match is left to the callers: a submit result stays without a status, a note takes pending.
    return meeting_detail_json::valueIn(kMeetingTemplateNoteTokens, jsonTextOrEmpty(value).trimmed().toUpper());
}

bool isInFlight(MeetingTemplateNoteStatus status)
{
    // The other four states, no match among them, count as ended.
    return status == MeetingTemplateNoteStatus::submitting || status == MeetingTemplateNoteStatus::pending
        || status == MeetingTemplateNoteStatus::processing;
}

MeetingTemplateNoteSubmitResult MeetingTemplateNoteSubmitResult::failure(QString text)
{
    MeetingTemplateNoteSubmitResult result;
    result.resMessage = std::move(text);
    return result;
}

MeetingTemplateNoteSubmitResult MeetingTemplateNoteSubmitResult::fromJson(const QJsonObject &json)
{
    // requestId, taskId, meetingId, templateCode and detailedSummary are read and dropped.
    MeetingTemplateNoteSubmitResult result;
    // Left unset when it can't be read, so an answer without a status can still be told from a
    // pending one; the default comes in fromSubmitResult().
    result.status = meetingTemplateNoteStatusTryParse(json.value(u"status"_s));
    const QJsonValue templateId = json.value(u"templateId"_s);
    result.templateId = meeting_detail_json::optionalString(templateId);
    result.templateIdValue = _preserveJsonScalar(templateId);
    result.noteId = _nullableInteger(json.value(u"noteId"_s));
    return result;
}

MeetingTemplateNote MeetingTemplateNote::fromJson(const QJsonObject &json)
{
    MeetingTemplateNote note;
    // A missing or unreadable number becomes 0, so 0 stands for a note without a usable id.
    note.noteId = _nullableInteger(json.value(u"noteId"_s)).value_or(0);
    const QJsonValue templateId = json.value(u"templateId"_s);
    note.templateId = meeting_detail_json::string(templateId);
    // A blank id is stored as an empty string value, so the raw id is never null or undefined.
    note.rawTemplateId = _preserveJsonScalar(templateId).value_or(QJsonValue(QString()));
    note.templateName = meeting_detail_json::string(json.value(u"templateName"_s));
    note.status
        = meetingTemplateNoteStatusTryParse(json.value(u"status"_s)).value_or(MeetingTemplateNoteStatus::pending);
    note.markdownContent = meeting_detail_json::string(json.value(u"markdownContent"_s));
    note.errorMessage = meeting_detail_json::string(json.value(u"errorMessage"_s));
    return note;
}

MeetingTemplateNote MeetingTemplateNote::fromSubmitResult(const MeetingTemplateNoteSubmitResult &result,
                                                          const QString &chosenTemplateId, const QString &chosenName)
{
    MeetingTemplateNote note;
    const QString templateId = result.templateId.value_or(QString()).trimmed();
    // The answer's id wins over the chosen one: choosing "7" and getting back "12" gives a note
    // for "12".
    note.templateId = templateId.isEmpty() ? chosenTemplateId : templateId;
    note.noteId = result.noteId.value_or(0);
    // Needs the template id settled above, as that text is the fallback when the answer had no
    // scalar.
    note.rawTemplateId = result.templateIdValue.value_or(QJsonValue(note.templateId));
    const QString name = chosenName.trimmed();
    // A blank name falls back to the chosen id, even when the answer named another template.
    note.templateName = name.isEmpty() ? chosenTemplateId : name;
    note.status = result.status.value_or(MeetingTemplateNoteStatus::pending);
    return note;
}

QList<MeetingTemplateNote> mergeMeetingTemplateNotes(const QList<MeetingTemplateNote> &local,
                                                     const QList<MeetingTemplateNote> &fromDetail)
{
    // The two lists are never combined: a single local note, the first, hides everything from the
    // detail.
    if (!local.isEmpty())
        return {local.constFirst()};
    return fromDetail;
}

QJsonValue normalizeMeetingTemplateIdForRequest(const QJsonValue &value)
{
    // Numbers pass unchanged, even with a fraction or beyond the limit below; only texts are
    // examined further.
    if (value.isDouble())
        return value;
    const QString text = jsonTextOrEmpty(value).trimmed();
    if (text.isEmpty() || text == u"default"_s)
        return text;
    // Tried before the route through double, since a qint64 holds whole numbers that a double
    // would round.
    if (const std::optional<qint64> integer = meeting_detail_json::parseInteger(text))
        return *integer;
    // Catches whole numbers in another notation: "12.0" becomes 12 and "1e3" becomes 1000, while
    // "12.5" fails the trunc test and stays a text. The size limit also keeps the cast to qint64
    // in range.
    bool ok = false;
    const double number = text.toDouble(&ok);
    // Whole reals beyond 2^53 are not exact integers any more; they stay texts.
    if (ok && std::isfinite(number) && std::trunc(number) == number && std::abs(number) < 9.0e15)
        return qint64(number);
    return text;
}

} // namespace nolk
