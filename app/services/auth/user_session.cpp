/*
 * Reads a login session from JSON and writes it back under the same keys. Reading fails as a whole
 * when the user id or token is missing or blank, while the two type numbers fall back to defaults
 * and the nickname may be absent. The small readers accept loosely typed values, so a number may
 * also arrive as text.
 */
#include "app/services/auth/user_session.h"

#include "app/network/api_http_json.h"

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
        // Drops the fraction before the range check, so 2147483647.5 still fits. The check must
        // precede the cast, because converting a double outside int's range is undefined.
        const double number = std::trunc(value.toDouble());
        if (!std::isfinite(number) || number < std::numeric_limits<int>::min()
            || number > std::numeric_limits<int>::max())
            return std::nullopt;
        return static_cast<int>(number);
    }
    if (value.isString()) {
        bool ok = false;
        // Text must be a whole decimal integer: " 5 " gives 5, but "5.0" gives none, although the
        // JSON number 5.0 is accepted above.
        const int parsed = value.toString().trimmed().toInt(&ok, 10);
        return ok ? std::optional(parsed) : std::nullopt;
    }
    return std::nullopt;
}

std::optional<UserSession> UserSession::fromJson(const QJsonObject &json, QString *error)
{
    // Writes the error only when a field fails, and accepts a null error pointer.
    const auto required = [&](QStringView field) -> std::optional<QString> {
        std::optional<QString> value = _optionalString(json.value(field));
        if (!value && error)
            *error = u"missing or empty login field: "_s + field;
        return value;
    };
    UserSession session;
    const std::optional<QString> userId = required(u"userId");
    if (!userId)
        return std::nullopt;
    session.userId = *userId;
    // The defaults 1 and 5 also replace values that are present but unreadable.
    session.businessType = _optionalInt(json.value(u"businessType"_s)).value_or(1);
    session.platformType = _optionalInt(json.value(u"platformType"_s)).value_or(5);
    const std::optional<QString> userToken = required(u"userToken");
    if (!userToken)
        return std::nullopt;
    session.userToken = *userToken;
    session.userNickname = _optionalString(json.value(u"userNickname"_s));
    return session;
}

QJsonObject UserSession::toJson() const
{
    return QJsonObject {
        {u"userId"_s, userId},
        {u"businessType"_s, businessType},
        {u"platformType"_s, platformType},
        {u"userToken"_s, userToken},
        {u"userNickname"_s, userNickname ? QJsonValue(*userNickname) : QJsonValue(QJsonValue::Null)},
    };
}

} // namespace nolk
