#include "app/services/meeting/meeting_window_arguments.h"

#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>

using namespace Qt::StringLiterals;

namespace nolk::seam {

MeetingWindowArguments MeetingWindowArguments::fromArguments(const QString &raw)
{
    MeetingWindowArguments decoded;
    const QJsonDocument document = QJsonDocument::fromJson(raw.toUtf8());
    if (!document.isObject())
        return decoded;
    const QJsonObject object = document.object();
    const QString businessId = object.value(u"businessId"_s).toString();
    const auto text = [&object](QStringView key) -> std::optional<QString> {
        const QString value = object.value(key).toString();
        return value.isEmpty() ? std::nullopt : std::optional<QString>(value);
    };
    if (businessId == u"meeting_record"_s) {
        decoded.kind = Kind::record;
        decoded.record = MeetingRecordWindowArguments {
            .conversationId = text(u"conversationId"),
            .scheduleId = text(u"scheduleId"),
            .scheduleTitle = text(u"scheduleTitle"),
            .showEntryReminder = object.value(u"showEntryReminder"_s).toBool(),
        };
    } else if (businessId == u"meeting_sync_prompt"_s) {
        decoded.kind = Kind::syncPrompt;
        decoded.syncPrompt.fields = object.toVariantMap();
    }
    return decoded;
}

} // namespace nolk::seam
