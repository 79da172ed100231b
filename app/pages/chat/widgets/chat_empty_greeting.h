#pragma once

#include <QtWidgets/QScrollArea>

#include <qcoro/qcorotask.h>

namespace nolk {

class NolkText;

// The chat home before a conversation starts: the greeting centred above the
// composer, in a column at most 750 wide that scrolls when the window is short.
class ChatEmptyGreeting final : public QScrollArea {
    Q_OBJECT
public:
    static constexpr int kMaxWidth = 750;

    ChatEmptyGreeting(const QString &greeting, QWidget *composer, QWidget *parent = nullptr);

    void setGreeting(const QString &greeting);
    NolkText *greetingText() const { return m_greeting; }
    // Gives the composer back to the caller before the greeting goes.
    QWidget *takeComposer();

private:
    NolkText *m_greeting;
    QWidget *m_composer;
};

// Asks whether to delete an assistant reply; true only when the user pressed Delete.
[[nodiscard]] QCoro::Task<bool> showChatConfirmDeleteAssistantDialog(QWidget *context);

} // namespace nolk
