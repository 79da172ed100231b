#pragma once

#include <QtCore/QString>

#include <optional>

class QJsonValue;

namespace nolk {

// The backend's answer on whether the account may start a recording.
struct MeetingPointsPrecheckResult {
    // A valid success envelope came back.
    bool success = false;
    // Only the boolean true in the answer counts.
    bool allowed = false;
    std::optional<QString> accountLevel;
    // Why it failed; nothing for a transport failure.
    std::optional<QString> message;

    bool isMissingUserId() const;
    // A failure without a server's reason, or one the client named "network".
    bool isNetworkFailure() const;
    bool isFreeAccount() const;

    static MeetingPointsPrecheckResult fail(std::optional<QString> message = std::nullopt);
    static MeetingPointsPrecheckResult fromResponse(const QJsonValue &body);
};

} // namespace nolk
