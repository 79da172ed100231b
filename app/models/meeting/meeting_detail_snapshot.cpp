/*
 * Moves a meeting detail snapshot to and from JSON and compares two of them. The raw object is
 * stored untouched; detail() hands it to MeetingDetail::fromJson on each call, so nothing parsed
 * is cached here.
 */
#include "app/models/meeting/meeting_detail_snapshot.h"

#include "app/models/meeting/meeting_detail_json.h"
#include "app/models/shared_model_json.h"

using namespace Qt::StringLiterals;

namespace nolk {

MeetingDetailSnapshot MeetingDetailSnapshot::fromJson(const QJsonObject &json)
{
    MeetingDetailSnapshot snapshot;
    const QJsonValue raw = json.value(u"rawDetail"_s);
    if (raw.isObject())
        snapshot.rawDetail = raw.toObject();
    // An empty or blank message reads as none, not as an error with no text.
    snapshot.errorMessage = meeting_detail_json::optionalString(json.value(u"errorMessage"_s));
    const QJsonValue missing = json.value(u"isMissing"_s);
    snapshot.isMissing = missing.isBool() && missing.toBool();
    return snapshot;
}

QJsonObject MeetingDetailSnapshot::toJson() const
{
    // Unset fields are left out, and fromJson reads a missing key back as unset.
    QJsonObject json;
    if (rawDetail)
        json.insert(u"rawDetail"_s, *rawDetail);
    if (errorMessage)
        json.insert(u"errorMessage"_s, *errorMessage);
    if (isMissing)
        json.insert(u"isMissing"_s, true);
    return json;
}

std::optional<MeetingDetail> MeetingDetailSnapshot::detail() const
{
    if (!rawDetail)
        return std::nullopt;
    return MeetingDetail::fromJson(*rawDetail);
}

bool meetingDetailSnapshotEquals(const std::optional<MeetingDetailSnapshot> &a, const MeetingDetailSnapshot &b)
{
    if (!a)
        return false;
    if (a->errorMessage != b.errorMessage || a->isMissing != b.isMissing)
        return false;
    // Presence is compared first, so that both optionals can be dereferenced below once a's is
    // known to be set.
    if (a->rawDetail.has_value() != b.rawDetail.has_value())
        return false;
    return !a->rawDetail || deepJsonEquals(*a->rawDetail, *b.rawDetail);
}

} // namespace nolk
