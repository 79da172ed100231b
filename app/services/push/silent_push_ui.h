#pragma once

// Pure readers of silent-push events and parameters for the bus's listeners:
// none has state, none throws, and each gives none (or false) when the
// parameters lack what it needs. The meeting readers are in
// meeting_silent_push.h, the message merge in silent_push_message_merge.h.

#include "app/services/billing/billing_models.h"

#include <QtCore/QDateTime>
#include <QtCore/QJsonObject>
#include <QtCore/QString>

#include <optional>
#include <utility>

namespace nolk {

struct SilentPushEvent;

// A conversation's update that says an AI reply finished or failed.
bool isConversationSilentAiReplyUpdate(const SilentPushEvent &event);

// The schedule a focus push names ("scheduleId").
std::optional<QString> focusScheduleIdFromParams(const QJsonObject &params);
// The local time range of a focus push: one end alone gives an hour beside it
// (the whole day when all-day); an end not after the start gives the start
// plus 60 s. None when neither end can be read.
std::optional<std::pair<QDateTime, QDateTime>> focusScheduleEventRange(const QJsonObject &params);
// The calendar provider a sync push names ("google", "outlook", "system", ...).
std::optional<QString> focusSyncWireProvider(const QJsonObject &params);

// The group and resource of a deleted cloud file, each none when absent.
std::pair<std::optional<QString>, std::optional<QString>> cloudFileDeleteIdsFromParams(const QJsonObject &params);

// A credit top-up's new balance ("totalPoints") and its time ("rechargedAt").
std::optional<qint64> subscriptionCreditTopupBalance(const QJsonObject &params);
std::optional<qint64> subscriptionCreditTopupUpdatedAt(const QJsonObject &params);
// The pushed fields laid over `current` (or the free default); none when the
// push names neither a plan nor a status.
std::optional<SubscriptionStatus> subscriptionStatusFromSilentParams(const QJsonObject &params,
                                                                     const std::optional<SubscriptionStatus> &current);

// The app code and status of a connector push ("appCode", "status"), when
// both are present texts.
std::optional<std::pair<QString, QString>> connectorSilentStatusFromParams(const QJsonObject &params);

} // namespace nolk
