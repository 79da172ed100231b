#pragma once

#include "app/models/chat/chat_schedule_card_data.h"

#include <QtCore/QSet>
#include <QtWidgets/QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace nolk {

class NolkButton;
class NolkText;

// Confirms one entry of a card; answers whether it went through (the chat
// session has shown any failure).
using ChatScheduleCardConfirm = std::function<QCoro::Task<bool>(ChatScheduleCardItem item)>;

// The calendar entries a reply proposes, changes, deletes or lists, one row
// each with its time range; where the status asks, a button per entry (or one
// for a single entry) confirms it. One confirmation at a time; what was
// confirmed here stays settled for the life of the view.
class ChatScheduleCard final : public QWidget {
    Q_OBJECT
public:
    static constexpr QStringView kKey = u"chat-schedule-card";
    static constexpr QStringView kRowKeyPrefix = u"chat-schedule-card-row-";
    static constexpr QStringView kActionKeyPrefix = u"chat-schedule-card-action-";

    // Actionable: the last message of the conversation while nothing streams.
    ChatScheduleCard(ChatScheduleCardData data, ChatScheduleCardConfirm confirm, bool actionable,
                     QWidget *parent = nullptr);

    const ChatScheduleCardData &data() const { return m_data; }
    bool multiRow() const;
    bool isSettled(int index) const;
    std::optional<int> runningRow() const { return m_running; }
    std::optional<int> hoveredRow() const { return m_hovered; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    struct Row {
        QWidget *row = nullptr;
        NolkText *title = nullptr;
        NolkText *time = nullptr;
        NolkButton *button = nullptr;
    };

    NolkButton *makeButton(int index);
    void confirmRow(int index);
    void refresh();

    ChatScheduleCardData m_data;
    ChatScheduleCardConfirm m_confirm;
    bool m_actionable;
    QSet<int> m_confirmed;
    std::optional<int> m_hovered;
    std::optional<int> m_running;
    QList<Row> m_rows;
    QWidget *m_box = nullptr;
};

} // namespace nolk
