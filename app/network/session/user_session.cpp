/*
 * Converts a login answer between JSON and a UserSession. Parsing runs each field through one of
 * two lenient readers, which return nothing for a value they cannot use. For userId and then
 * userToken, fromJson turns that nothing into an error and stops at the first; for the two types
 * it falls back to 1 and 5, and the nickname simply stays absent. toJson writes back the same keys
 * that fromJson reads.
 */
#include "app/network/session/user_session.h"

#include "app/network/http/api_http_json.h"

#include <cmath>
#include <limits>

using namespace Qt::StringLiterals;

namespace nolk {

std::optional<QString> UserSession::_optionalString(const QJsonValue &value)
{
    const std::optional<QString> text = jsonTextForm(value);
    if (!text)
        return std::nullopt;
    QString trimmed = text->trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    return trimmed;
}

std::optional<int> UserSession::_optionalInt(const QJsonValue &value)
{
    if (value.isDouble()) {
        // The fraction is cut toward zero before the range check, so 3.9 gives 3 and -3.9 gives
        // -3. The check has to precede the cast, which is undefined for a double outside int.
        const double number = std::trunc(value.toDouble());
        if (!std::isfinite(number) || number < std::numeric_limits<int>::min()
            || number > std::numeric_limits<int>::max())
            return std::nullopt;
        return static_cast<int>(number);
    }
    if (value.isString()) {
        bool ok = false;
        // The whole trimmed text must be a decimal integer: " 12 " gives 12, "3.9" gives nothing.
        const int parsed = value.toString().trimmed().toInt(&ok, 10);
        return ok ? std::optional(parsed) : std::nullopt;
    }
    return std::nullopt;
}

Result<UserSession, QString> UserSession::fromJson(const QJsonObject &json)
{
    const auto missing = [](QStringView field) -> QString { return u"missing or empty login field: "_s + field; };
    UserSession session;
    const std::optional<QString> userId = _optionalString(json.value(u"userId"_s));
    if (!userId)
        return missing(u"userId");
    session.userId = *userId;
    session.businessType = _optionalInt(json.value(u"businessType"_s)).value_or(1);
    session.platformType = _optionalInt(json.value(u"platformType"_s)).value_or(5);
    const std::optional<QString> userToken = _optionalString(json.value(u"userToken"_s));
    if (!userToken)
        return missing(u"userToken");
    session.userToken = *userToken;
    session.userNickname = _optionalString(json.value(u"userNickname"_s));
    return session;
}

QJsonObject UserSession::toJson() const
{
    // An absent nickname is written as an explicit null, so its key is present either way.
    return QJsonObject {
        {u"userId"_s, userId},
        {u"businessType"_s, businessType},
        {u"platformType"_s, platformType},
        {u"userToken"_s, userToken},
        {u"userNickname"_s, userNickname ? QJsonValue(*userNickname) : QJsonValue(QJsonValue::Null)},
    };
}

} // namespace nolk
