#pragma once

#include "app/models/chat/chat_schedule_card_data.h"

#include <QtCore/QJsonValue>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace nolk {

class AuthService;

struct FocusCardActionResult {
    bool ok = false;
    std::optional<QString> message;
    // The server's entries for the system calendar after a change or
    // deletion; null otherwise.
    QJsonValue calendarList;
};

// Confirms the schedule cards that chat replies carry. Unlike the calendar
// client it takes the envelope's lenient success ("OK" or "200").
class FocusCardService {
public:
    static constexpr QStringView kCardPathPrefix = u"/pellax-focus/api/v1/focus/card/";

    explicit FocusCardService(std::shared_ptr<AuthService> authService);

    // Not ok without a request when signed out or an argument is empty; a
    // change (enterType 1) or deletion (2) answers its calendar entries.
    [[nodiscard]] QCoro::Task<FocusCardActionResult> submitCardAction(QString contentId, QString conversationId,
                                                                      QStringList idList, QString messageId,
                                                                      QStringList ruleIdList,
                                                                      ChatScheduleCardStatus status) const;

    // HTTP 200 and a resCode of "OK" or "200" after trimming and upper-casing.
    static bool isAccepted(int httpStatus, const QJsonObject &envelope);

private:
    std::shared_ptr<AuthService> m_authService;
};

} // namespace nolk
