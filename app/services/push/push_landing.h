#pragma once

#include <QtCore/QString>
#include <QtCore/QVariantMap>

#include <optional>

class QVariant;

namespace nolk {

// Where a push or a message-center item leads inside the app.
struct PushLandingTarget {
    std::optional<QString> shellNavId; // "home", "meeting", "calendar", "translation", "messages"
    std::optional<QString> meetingId;
    std::optional<QString> conversationId;
    bool openCloudSettings = false;
    bool openSubscriptionUpgrade = false;

    // The form written in log lines; none prints as "null".
    QString toString() const;

    friend bool operator==(const PushLandingTarget &, const PushLandingTarget &) = default;
};

// Reads a route text (an event's or a message's landing page). Pure.
struct PushLandingParser final {
    // None for a blank route or one that leads nowhere known.
    static std::optional<PushLandingTarget> tryParse(const std::optional<QString> &route);
    // A blank route leads to the message center; any other is tryParse.
    static std::optional<PushLandingTarget> parse(const std::optional<QString> &route);
    // A message-center item: its landing page, else the meeting it names when its type is "meeting".
    static std::optional<PushLandingTarget> tryParseMessage(const std::optional<QString> &landingPage,
                                                            const std::optional<QString> &relatedId,
                                                            const QString &type);
};

enum class SystemPushLandingKind { meetingDetail, conversation, transcriptionAddTerms };

// Where an opened system notification leads, before it becomes a route.
struct SystemPushLandingTarget {
    SystemPushLandingKind kind = SystemPushLandingKind::meetingDetail;
    std::optional<QString> meetingId;
    std::optional<QString> conversationId;
    bool openHotwordExtract = false;
    QVariantMap params;

    QString toString() const;

    friend bool operator==(const SystemPushLandingTarget &, const SystemPushLandingTarget &) = default;
};

// Reads the typed action and parameters of an opened notification. Pure.
struct SystemPushActionLanding final {
    static std::optional<SystemPushLandingTarget> resolve(const QString &action,
                                                          const std::optional<QVariantMap> &params);
};

} // namespace nolk
