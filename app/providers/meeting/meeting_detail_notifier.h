#pragma once

#include "app/models/meeting/meeting_detail_snapshot.h"
#include "app/providers/cached_async_notifier.h"
#include "runtime/state/async_notifier_provider.h"
#include "runtime/state/provider_family.h"

#include <functional>

namespace nolk {

struct MeetingDetailResult;

// One meeting's detail: the signed-in user's disk copy at once, then the
// server's answer, written to disk when it differs.
class MeetingDetailNotifier final : public CachedAsyncNotifier<MeetingDetailSnapshot> {
public:
    static constexpr QStringView kCacheKeyPrefix = u"meeting/detail/";

    explicit MeetingDetailNotifier(QString meetingId);

    const QString &meetingId() const { return m_meetingId; }

    QString cacheKey() const override;
    std::optional<MeetingDetailSnapshot> decodePayload(const QJsonObject &payload) const override;
    QJsonObject encodePayload(const MeetingDetailSnapshot &value) const override;
    bool dataEquals(const std::optional<MeetingDetailSnapshot> &previous,
                    const MeetingDetailSnapshot &next) const override;
    [[nodiscard]] QCoro::Task<AsyncResult<MeetingDetailSnapshot>> fetchRemote() override;

private:
    QString m_meetingId;
};

// What a page shows of a snapshot.
MeetingDetailResult meetingDetailSnapshotToResult(const MeetingDetailSnapshot &snapshot);

extern const Family<AsyncNotifierProvider<MeetingDetailNotifier>, QString> meetingDetailProvider;

// Canned details for a container: when set, the holders ask it instead of the server.
using MeetingDetailSnapshotLoader = std::function<QCoro::Task<MeetingDetailSnapshot>(QString meetingId)>;
extern const Provider<MeetingDetailSnapshotLoader> meetingDetailSnapshotLoaderProvider;

} // namespace nolk
