#pragma once

#include "runtime/async/result.h"

#include <QtCore/QJsonObject>
#include <QtCore/QJsonValue>
#include <QtCore/QString>

#include <optional>

namespace nolk {

// The signed-in user, as every successful login and session poll answers it.
struct UserSession {
    QString userId;
    int businessType = 1;
    int platformType = 5;
    QString userToken;
    std::optional<QString> userNickname;

    // "missing or empty login field: <field>" when userId or userToken is
    // missing or empty.
    static Result<UserSession, QString> fromJson(const QJsonObject &json);
    QJsonObject toJson() const;

    static std::optional<QString> _optionalString(const QJsonValue &value);
    static std::optional<int> _optionalInt(const QJsonValue &value);

    friend bool operator==(const UserSession &, const UserSession &) = default;
};

} // namespace nolk
