#pragma once

#include "app/models/meeting/meeting_first_page_snapshot.h"
#include "app/providers/cached_async_notifier.h"

namespace nolk {

// The recordings list's first page: the disk copy first, then the server's page.
class MeetingListFirstPageNotifier final : public CachedAsyncNotifier<MeetingFirstPageSnapshot> {
public:
    static constexpr QStringView kCacheKey = u"meeting/list_p1";

    QString cacheKey() const override { return kCacheKey.toString(); }
    std::optional<MeetingFirstPageSnapshot> decodePayload(const QJsonObject &payload) const override;
    QJsonObject encodePayload(const MeetingFirstPageSnapshot &value) const override;
    bool dataEquals(const std::optional<MeetingFirstPageSnapshot> &previous,
                    const MeetingFirstPageSnapshot &next) const override;
    // Nothing new between the two for the list: the same numbers, error and shown rows.
    static bool sameFirstPage(const MeetingFirstPageSnapshot &a, const MeetingFirstPageSnapshot &b);
    [[nodiscard]] QCoro::Task<AsyncResult<MeetingFirstPageSnapshot>> fetchRemote() override;
};

} // namespace nolk
