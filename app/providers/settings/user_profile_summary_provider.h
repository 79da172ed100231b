#pragma once

#include "app/providers/cached_async_notifier.h"

#include <QtCore/QJsonObject>
#include <QtCore/QString>

#include <optional>

namespace nolk {

// The account menu's name and avatar of the signed-in user.
struct UserProfileSummary {
    QString nickname;
    QString avatarUrl; // empty without an avatar

    static UserProfileSummary fromJson(const QJsonObject &json);
    QJsonObject toJson() const;

    friend bool operator==(const UserProfileSummary &, const UserProfileSummary &) = default;
};

// A change the user saved in the profile settings a moment before; an absent
// field keeps the shown one.
struct UserProfileSummaryPatch {
    std::optional<QString> avatarUrl;
    std::optional<QString> nickname;
};

// The disk copy first, then the profile and home-summary endpoints.
class UserProfileSummaryNotifier final : public CachedAsyncNotifier<UserProfileSummary> {
public:
    static constexpr QStringView kCacheKey = u"user/profile_summary";

    QString cacheKey() const override { return kCacheKey.toString(); }
    std::optional<UserProfileSummary> decodePayload(const QJsonObject &payload) const override;
    QJsonObject encodePayload(const UserProfileSummary &value) const override;
    bool dataEquals(const std::optional<UserProfileSummary> &previous, const UserProfileSummary &next) const override;
    [[nodiscard]] QCoro::Task<AsyncResult<UserProfileSummary>> fetchRemote() override;

    // A quiet refresh: a changed summary replaces the shown one.
    [[nodiscard]] QCoro::Task<> refreshIfChanged();
    void applyLocalPatch(const UserProfileSummaryPatch &patch);

private:
    [[nodiscard]] static QCoro::Task<> refreshIn(UserProfileSummaryNotifier *self, Ref ref);
};

extern const AsyncNotifierProvider<UserProfileSummaryNotifier> userProfileSummaryProvider;

} // namespace nolk
