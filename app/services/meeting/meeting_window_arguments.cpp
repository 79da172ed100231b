/*
 * Writes and reads the argument string that tells an engine which window it runs. Both toArguments
 * methods go through encodeMeetingWindowArguments, which puts businessId in front; fromArguments
 * parses the text and picks the kind by that id. What it cannot accept comes back as the default
 * value, whose kind is main. The toJson methods give the fields alone, without businessId.
 */
#include "app/services/meeting/meeting_window_arguments.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

// One JSON value as compact text.
QByteArray compactJsonValue(const QJsonValue &value)
{
    // A JSON document cannot be built from a bare value, so the value is wrapped in an array and
    // the brackets are cut off again: ["a"] becomes "a", with quotes and escapes already in place.
    return QJsonDocument(QJsonArray {value}).toJson(QJsonDocument::Compact).mid(1).chopped(1);
}

// Compact JSON with "businessId" first, then the window's own keys in order
// (QJsonObject would sort them).
QString encodeMeetingWindowArguments(QStringView businessId, const QList<std::pair<QString, QJsonValue>> &fields)
{
    // A sync prompt for an ended meeting comes out as
    // {"businessId":"meeting_sync_prompt","ended":true}.
    QByteArray text = "{\"businessId\":" + compactJsonValue(businessId.toString());
    for (const auto &[key, value] : fields)
        text += ',' + compactJsonValue(key) + ':' + compactJsonValue(value);
    text += '}';
    return QString::fromUtf8(text);
}

// Absent, null and the empty string read as absent; any other non-string fails the whole string.
bool readOptionalText(const QJsonObject &object, QStringView key, std::optional<QString> &out)
{
    const QJsonValue value = object.value(key);
    // True means only that the type is acceptable; out keeps what it held, which is none in the
    // fresh record that fromArguments passes.
    if (value.isUndefined() || value.isNull())
        return true;
    if (!value.isString())
        return false;
    const QString text = value.toString();
    out = text.isEmpty() ? std::nullopt : std::optional<QString>(text);
    return true;
}

} // namespace

QVariantMap MeetingRecordWindowArguments::toJson() const
{
    // QVariantMap sorts by key, and these names are already in alphabetical order, so the result
    // matches the order in toArguments.
    QVariantMap json;
    if (conversationId)
        json.insert(u"conversationId"_s, *conversationId);
    if (scheduleId)
        json.insert(u"scheduleId"_s, *scheduleId);
    if (scheduleTitle)
        json.insert(u"scheduleTitle"_s, *scheduleTitle);
    if (showEntryReminder)
        json.insert(u"showEntryReminder"_s, true);
    return json;
}

QString MeetingRecordWindowArguments::toArguments() const
{
    // A list keeps the order of appending. A field set to an empty string is still written, but
    // fromArguments reads it back as absent.
    QList<std::pair<QString, QJsonValue>> fields;
    if (conversationId)
        fields.append({u"conversationId"_s, *conversationId});
    if (scheduleId)
        fields.append({u"scheduleId"_s, *scheduleId});
    if (scheduleTitle)
        fields.append({u"scheduleTitle"_s, *scheduleTitle});
    if (showEntryReminder)
        fields.append({u"showEntryReminder"_s, true});
    return encodeMeetingWindowArguments(businessId, fields);
}

QVariantMap MeetingSyncPromptWindowArguments::toJson() const
{
    return {{u"ended"_s, ended}};
}

QString MeetingSyncPromptWindowArguments::toArguments() const
{
    // Written for false as well, unlike the reminder of a record window, which is left out when
    // off.
    return encodeMeetingWindowArguments(businessId, {{u"ended"_s, ended}});
}

MeetingWindowArguments MeetingWindowArguments::fromArguments(const QString &raw)
{
    // Starts as the main window's value, and each early return below hands it back unchanged.
    MeetingWindowArguments decoded;
    if (raw.isEmpty())
        return decoded;
    const QJsonDocument document = QJsonDocument::fromJson(raw.toUtf8());
    if (!document.isObject())
        return decoded;
    const QJsonObject object = document.object();
    const QJsonValue businessValue = object.value(u"businessId"_s);
    // A missing or null id passes this test but equals neither businessId below, so the kind stays
    // main.
    if (!businessValue.isUndefined() && !businessValue.isNull() && !businessValue.isString())
        return decoded;
    const QString business = businessValue.toString();
    if (business == MeetingRecordWindowArguments::businessId) {
        // Filled apart from decoded, so a bad third field does not leave the first two behind in a
        // result of kind main.
        MeetingRecordWindowArguments record;
        if (!readOptionalText(object, u"conversationId", record.conversationId)
            || !readOptionalText(object, u"scheduleId", record.scheduleId)
            || !readOptionalText(object, u"scheduleTitle", record.scheduleTitle))
            return decoded;
        // Only the JSON literal true turns it on.
        const QJsonValue reminder = object.value(u"showEntryReminder"_s);
        record.showEntryReminder = reminder.isBool() && reminder.toBool();
        decoded.kind = Kind::record;
        decoded.record = std::move(record);
    } else if (business == MeetingSyncPromptWindowArguments::businessId) {
        // A missing or mistyped value does not fail the string: it reads as false, the prompt for
        // a meeting that started.
        const QJsonValue ended = object.value(u"ended"_s);
        decoded.kind = Kind::syncPrompt;
        decoded.syncPrompt.ended = ended.isBool() && ended.toBool();
    }
    return decoded;
}

} // namespace nolk
