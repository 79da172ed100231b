/*
 * Builds the name and avatar shown for the account and keeps that summary current. A fetch prefers
 * the profile answer, then the home answer, then the session's own nickname, so an absent answer
 * only lowers the source used. The notifier supplies the JSON codec, the equality test and the
 * remote fetch to its cached base class. An edit saved elsewhere is patched straight into the
 * shown value, and a spawned task then writes that same value to disk.
 */
#include "app/providers/settings/user_profile_summary_provider.h"

#include "app/common/environment/app_constant.h"
#include "app/network/http/api_http_json.h"
#include "app/providers/app_providers.h"
#include "app/services/auth/auth_service.h"
#include "app/services/settings/settings_service.h"
#include "app/utils/profile_avatar_url.h"

using namespace Qt::StringLiterals;

namespace nolk {

const AsyncNotifierProvider<UserProfileSummaryNotifier> userProfileSummaryProvider {
    QStringLiteral("userProfileSummaryProvider")};

namespace {

constexpr QStringView kProfileSummaryTag = u"ProfileSummary";

// A text that is not blank, trimmed; none for blanks and for anything not a text.
std::optional<QString> profileSummaryText(const std::optional<QJsonObject> &map, const QString &key)
{
    if (!map)
        return std::nullopt;
    const QJsonValue value = map->value(key);
    if (!value.isString() || value.toString().trimmed().isEmpty())
        return std::nullopt;
    return value.toString().trimmed();
}

// Both arguments are taken by value, so the coroutine frame keeps the service and the auth state
// alive while it is suspended.
QCoro::Task<AsyncResult<UserProfileSummary>> profileSummaryFetch(std::shared_ptr<AuthService> auth, AuthState state)
{
    if (!auth)
        co_return AsyncError {u"no auth service"_s, {}};
    const std::optional<UserSession> &session = auth->session();
    // No session and a session without a nickname both give an empty text here, and
    // resolveDisplayNickname turns that into the base name.
    const QString sessionNickname = session ? session->userNickname.value_or(QString()).trimmed() : QString();
    const QString base = AppConstant::resolveDisplayNickname(sessionNickname);
    // Without a signed-in user no request is sent, and the answer is the base name with no avatar.
    if (state.status != AuthStatus::signedIn)
        co_return UserProfileSummary {base, QString()};
    const SettingsService service;
    // Both requests run at once.
    QCoro::Task<std::optional<QJsonObject>> profileFetch = service.fetchProfile();
    QCoro::Task<std::optional<QJsonObject>> homeFetch = service.fetchMeHome();
    // Awaiting in turn costs no extra time, since both tasks were created before the first wait.
    const std::optional<QJsonObject> profile = co_await std::move(profileFetch);
    const std::optional<QJsonObject> home = co_await std::move(homeFetch);
    // A blank counts as absent: a profile nickname of "  " with a home name of "Ann" gives "Ann",
    // and base is used when both are missing.
    const QString nickname
        = profileSummaryText(profile, u"nickname"_s).value_or(profileSummaryText(home, u"name"_s).value_or(base));
    const QString primary = profileSummaryText(profile, u"avatar"_s)
                                .value_or(profileSummaryText(home, u"avatarUrl"_s).value_or(QString()));
    const QString fallback = profileSummaryText(profile, u"userHeadImage"_s).value_or(QString());
    co_return UserProfileSummary {nickname, resolveProfileAvatarUrl(primary, fallback)};
}

// Takes over the write task so that a failed write ends as a warning and the shown summary stays
// as it is.
QCoro::Task<> profileSummaryPersistLogged(QCoro::Task<Result<void, QString>> writing)
{
    const Result<void, QString> written = co_await std::move(writing);
    if (!written)
        Log::warning(kProfileSummaryTag, u"disk copy not written: "_s + written.error());
}

} // namespace

UserProfileSummary UserProfileSummary::fromJson(const QJsonObject &json)
{
    return UserProfileSummary {jsonTextOrEmpty(json.value(u"nickname"_s)), jsonTextOrEmpty(json.value(u"avatarUrl"_s))};
}

// The keys must stay those fromJson reads, because the cached payload is decoded through it.
QJsonObject UserProfileSummary::toJson() const
{
    return {{u"nickname"_s, nickname}, {u"avatarUrl"_s, avatarUrl}};
}

std::optional<UserProfileSummary> UserProfileSummaryNotifier::decodePayload(const QJsonObject &payload) const
{
    return UserProfileSummary::fromJson(payload);
}

QJsonObject UserProfileSummaryNotifier::encodePayload(const UserProfileSummary &value) const
{
    return value.toJson();
}

// With no previous value the answer is false, so the first summary counts as a change.
bool UserProfileSummaryNotifier::dataEquals(const std::optional<UserProfileSummary> &previous,
                                            const UserProfileSummary &next) const
{
    return previous && *previous == next;
}

QCoro::Task<AsyncResult<UserProfileSummary>> UserProfileSummaryNotifier::fetchRemote()
{
    return profileSummaryFetch(ref().read(authServiceProvider), ref().read(authStateProvider));
}

// Not a coroutine itself: state() and ref() run at the call, and the static coroutine gets its own
// Ref to test before it uses self.
QCoro::Task<> UserProfileSummaryNotifier::refreshIfChanged()
{
    static_cast<void>(state());
    return refreshIn(this, ref());
}

QCoro::Task<> UserProfileSummaryNotifier::refreshIn(UserProfileSummaryNotifier *self, Ref ref)
{
    if (!ref.isAlive())
        co_return;
    // The returned error is dropped here, so a failed quiet refresh is not reported to the caller.
    QCoro::Task<std::optional<AsyncError>> refreshing = self->refreshSilently();
    co_await std::move(refreshing);
}

void UserProfileSummaryNotifier::applyLocalPatch(const UserProfileSummaryPatch &patch)
{
    // Only a summary already on show can be patched; while loading or after an error the patch is
    // dropped.
    const AsyncValue<UserProfileSummary> &current = state();
    if (current.isLoading() || current.hasError() || !current.value())
        return;
    const UserProfileSummary &shown = *current.value();
    UserProfileSummary next = shown;
    // A blank nickname is ignored but an empty avatar is taken: a patch with nickname " " and
    // avatarUrl "" keeps the name and clears the picture.
    if (patch.nickname && !patch.nickname->trimmed().isEmpty())
        next.nickname = patch.nickname->trimmed();
    if (patch.avatarUrl)
        next.avatarUrl = *patch.avatarUrl;
    // An unchanged summary causes neither a state change nor a disk write.
    if (next == shown)
        return;
    setState(AsyncValue<UserProfileSummary>::data(next));
    spawn(kProfileSummaryTag, u"profile summary disk copy"_s,
          profileSummaryPersistLogged(controller().persistCurrent(next)));
}

} // namespace nolk
