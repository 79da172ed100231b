#pragma once

#include "app/models/chat/chat_connector_status.h"

#include <QtWidgets/QWidget>

#include <functional>

namespace nolk {

class NolkButton;

// One connector that still needs authorising: its brand mark, name, a hint
// and a button that starts the authorisation; busy while it runs.
class ChatConnectorAuthCard final : public QWidget {
    Q_OBJECT
public:
    ChatConnectorAuthCard(ChatConnectorStatusItem item, std::function<void()> onAuthorize, QWidget *parent = nullptr);
    void setAuthorizing(bool authorizing);
    bool isAuthorizing() const { return m_authorizing; }
    const ChatConnectorStatusItem &item() const { return m_item; }
    NolkButton *button() const { return m_button; }
    QString title() const;
    QString subtitle() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    ChatConnectorStatusItem m_item;
    std::function<void()> m_onAuthorize;
    NolkButton *m_button;
    bool m_authorizing = false;
};

// The connectors a reply needs authorised, one card each, in order.
class ChatConnectorStatusBlock final : public QWidget {
    Q_OBJECT
public:
    using Authorize = std::function<void(const ChatConnectorStatusItem &)>;
    ChatConnectorStatusBlock(QList<ChatConnectorStatusItem> items, Authorize authorize, QString authorizingApp,
                             QWidget *parent = nullptr);
    // The cards whose app id equals `app`, trimmed, turn busy; the others active.
    void setAuthorizingApp(const QString &app);
    const QList<ChatConnectorStatusItem> &items() const { return m_items; }
    QList<ChatConnectorAuthCard *> cards() const { return m_cards; }

private:
    QList<ChatConnectorStatusItem> m_items;
    QList<ChatConnectorAuthCard *> m_cards;
};

} // namespace nolk
