/*
 * Builds the set of headers that identify client and user, and lays it over each outgoing request.
 * build() gathers the stored values and passes them to buildSync, which alone decides which
 * headers appear. For a request, HeaderInterceptor::apply starts from the manager's ready-made
 * set, adjusts it by the request's flags and merges in the request's own headers. The version is
 * cached in a global, so refreshClientVersionCache must run before build() for the real version to
 * be sent.
 */
#include "app/network/chain/common_request_headers.h"

#include "app/generated/nolk_build_info.h"
#include "app/network/chain/accept_language.h"
#include "app/network/chain/timezone_service.h"
#include "app/network/http/api_http_manager.h"
#include "app/network/session/auth_session_store.h"
#include "runtime/prefs/preferences_store.h"

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

QString g_clientVersion;

// Both spellings are listed so that the usual forms match in the exact pass of isProtectedName,
// before any lower-casing is needed.
constexpr QStringView kProtectedNames[] = {
    u"x-platform-type", u"x-user-id",    u"x-user-token",         u"x-user-timezone",
    u"x-client-type",   u"x-client-ver", u"X-Environment-Region", u"accept-language",
    u"X-Platform-Type", u"X-User-Id",    u"X-User-Token",         u"X-User-Timezone",
    u"Accept-Language",
};

// The first key that exists, the desktop copy before the older one.
QCoro::Task<QString> readPreferred(PreferencesStore &prefs, QString preferred, QString fallback, bool token)
{
    // Existence decides, not content: an empty desktop entry still wins over a filled older one.
    // The keys are taken by value because the coroutine may outlive the caller's strings while it
    // waits for the token.
    const QString key = prefs.contains(preferred) ? preferred : fallback;
    if (!token)
        co_return prefs.getString(key).value_or(QString());
    const std::optional<QString> value = co_await AuthSessionStore::readToken(prefs, key);
    co_return value.value_or(QString());
}

} // namespace

QCoro::Task<ApiHttpHeaders> CommonRequestHeaders::build()
{
    PreferencesStore &prefs = PreferencesStore::instance();
    const QString desktopIdKey = AuthSessionStore::kDesktopUserIdKey.toString();
    const QString idKey = AuthSessionStore::kUserIdBase.toString();
    const QString desktopTokenKey = AuthSessionStore::kDesktopAccessTokenKey.toString();
    const QString tokenKey = AuthSessionStore::kTokenBase.toString();
    const QString userId = co_await readPreferred(prefs, desktopIdKey, idKey, false);
    const QString userToken = co_await readPreferred(prefs, desktopTokenKey, tokenKey, true);
    co_return buildSync(AcceptLanguage::current(), clientVer(), true, TimezoneService::current(), userId, userToken);
}

// Uses nothing but its arguments. User id, token and time zone are trimmed and left out when
// blank, so a signed-out user sends no empty x-user-id; an id of " 42 " is sent as "42". Version
// and language are set even when empty.
ApiHttpHeaders CommonRequestHeaders::buildSync(const QString &acceptLanguage, const QString &clientVersion,
                                               bool overseas, const QString &timeZone, const QString &userId,
                                               const QString &userToken)
{
    ApiHttpHeaders headers;
    headers.set(u"x-platform-type"_s, u"5"_s);
    headers.set(u"x-client-type"_s, u"macos"_s);
    headers.set(u"x-client-ver"_s, clientVersion);
    headers.set(u"accept-language"_s, acceptLanguage);
    if (const QString id = userId.trimmed(); !id.isEmpty())
        headers.set(u"x-user-id"_s, id);
    if (const QString token = userToken.trimmed(); !token.isEmpty())
        headers.set(u"x-user-token"_s, token);
    if (const QString zone = timeZone.trimmed(); !zone.isEmpty())
        headers.set(u"x-user-timezone"_s, zone);
    headers.set(u"X-Environment-Region"_s, overseas ? u"oversea"_s : u"domestic"_s);
    return headers;
}

bool CommonRequestHeaders::isProtectedName(const QString &name)
{
    for (QStringView entry : kProtectedNames) {
        if (name == entry)
            return true;
    }
    // Second pass for other spellings, such as "X-USER-ID", which equals no entry exactly but
    // matches once both sides are in lower case.
    const QString lower = name.toLower();
    for (QStringView entry : kProtectedNames) {
        if (lower == entry.toString().toLower())
            return true;
    }
    return false;
}

ApiHttpHeaders CommonRequestHeaders::mergeExtra(const ApiHttpHeaders &base, const ApiHttpHeaders &extra)
{
    ApiHttpHeaders merged = base;
    for (const auto &[name, value] : extra.entries()) {
        // A protected name is dropped even when `base` has no such header, so a request cannot
        // supply its own x-user-token while the user is signed out.
        if (!isProtectedName(name))
            merged.set(name, value);
    }
    return merged;
}

QString CommonRequestHeaders::clientVer()
{
    return g_clientVersion.isEmpty() ? u"0.0.0"_s : g_clientVersion;
}

QCoro::Task<> CommonRequestHeaders::refreshClientVersionCache()
{
    g_clientVersion = kAppVersion.toString();
    co_return;
}

void CommonRequestHeaders::resetForTesting()
{
    g_clientVersion.clear();
}

QString HeaderInterceptor::name() const
{
    return u"_HeaderInterceptor"_s;
}

ApiHttpRequest HeaderInterceptor::apply(ApiHttpRequest request)
{
    const ApiHttpOptions &options = request.options;
    // A request that skips the common headers keeps its own untouched, protected names included,
    // since mergeExtra is not reached.
    if (options.flag(ApiHttpFlags::skipCommonHeaders.toString()))
        return request;
    ApiHttpHeaders common = ApiHttpManager::syncHeaders();
    if (options.flag(ApiHttpFlags::requireEnvironmentRegion.toString()))
        common.set(u"X-Environment-Region"_s, u"oversea"_s);
    // Comes after the region flag on purpose: with both flags set, the upper-case region is the
    // one that remains.
    if (options.flag(ApiHttpFlags::uppercaseDesktopMarketHeaders.toString())) {
        common.set(u"X-Environment-Region"_s, u"OVERSEA"_s);
        common.set(u"x-client-type"_s, u"MACOS"_s);
    }
    // The language of the next request follows a change before the cache is rebuilt.
    common.set(u"accept-language"_s, AcceptLanguage::current());
    // The request's headers are merged last, so they can add to the set but not undo the region,
    // client type or language chosen above.
    request.options.headers = CommonRequestHeaders::mergeExtra(common, request.options.headers);
    return request;
}

QCoro::Task<ApiHttpRequestStep> HeaderInterceptor::onRequest(ApiHttpRequest request)
{
    co_return ApiHttpRequestStep::next(apply(std::move(request)));
}

} // namespace nolk
