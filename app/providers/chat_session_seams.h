#pragma once

// What the chat session calls of subsystems that are not built yet. Each
// carries the name of what it stands in for and the least behaviour that
// lets the session run; tests subclass it to watch a call.

#include "app/models/chat_schedule_card_data.h"

#include <QtCore/QJsonValue>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace nolk {
class AuthService;
} // namespace nolk

namespace nolk::seam {

struct FocusCardActionResult {
    bool ok = false;
    std::optional<QString> message;
    // The server's entries for the system calendar after a change or
    // deletion; null otherwise.
    QJsonValue calendarList;
};

// FocusCardService: the calendar's confirmation of a chat schedule card.
// Only the card action is here; the calendar's other writes are not.
class FocusCardService {
public:
    static constexpr QStringView kCardPathPrefix = u"/pellax-focus/api/v1/focus/card/";

    explicit FocusCardService(std::shared_ptr<AuthService> authService);
    virtual ~FocusCardService() = default;

    // Not ok without a request when signed out or an argument is empty; a
    // change (enterType 1) or deletion (2) answers its calendar entries.
    [[nodiscard]] virtual QCoro::Task<FocusCardActionResult> submitCardAction(QString contentId, QString conversationId,
                                                                              QStringList idList, QString messageId,
                                                                              QStringList ruleIdList,
                                                                              ChatScheduleCardStatus status) const;

private:
    std::shared_ptr<AuthService> m_authService;
};

} // namespace nolk::seam
