#pragma once

#include <QtCore/QString>
#include <QtCore/QVariantMap>

#include <optional>

namespace nolk {

// How features report the outcome of a user action. Fire and forget: callers
// do not wait, nothing fails. A failure event is the success name plus
// "_failed" and carries a redacted "failure_reason".
class BusinessAnalytics final {
public:
    static void success(const QString &event, const QVariantMap &properties = {});
    static void failure(const QString &event, const std::optional<QString> &error, const QVariantMap &properties = {});

    // Web addresses become "[url]"; credentials (token, authorization, cookie,
    // password, secret and api-key assignments, their JSON forms, Bearer and
    // Basic values) become "[credential]". Trimmed, "unknown" when empty, at
    // most 256 characters.
    static QString redactFailureReason(const std::optional<QString> &error);

    static constexpr qsizetype kMaxReasonLength = 256;
};

} // namespace nolk
