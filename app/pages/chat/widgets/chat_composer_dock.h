#pragma once

#include "app/widgets/business/composer/chat_input.h"

#include <QtWidgets/QWidget>

#include <functional>

namespace nolk {

// Where the chat page puts its composer: at most 750 wide, centred, outside
// the page's text selection; a press anywhere in it clears that selection.
class ChatComposerDock final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxWidth = 750;

    ChatComposerDock(ChatInputParams params, std::function<void()> onClearPageSelection, QWidget *parent = nullptr);

    ChatInput *input() const { return m_input; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    ChatInput *m_input;
    std::function<void()> m_onClearPageSelection;
};

} // namespace nolk
