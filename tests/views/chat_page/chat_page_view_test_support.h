#pragma once

#include "app/pages/chat/chat_page.h"
#include "app/pages/chat/widgets/chat_composer_dock.h"
#include "app/pages/chat/widgets/chat_message_list.h"
#include "app/services/auth/auth_service.h"
#include "app/theme/nolk_theme_context.h"
#include "tests/support/toast_texts.h"
#include "tests/unit/chat/chat_session_test_support.h"

#include <QtWidgets/QWidget>

#include <memory>

namespace nolk::test {

// A signed-in engine on the fake gateway's chat and history (c-1 with three
// turns, c-2 with two) and a themed window on the offscreen platform that
// holds one chat page under its controller.
class ChatPageViewTest : public ChatSessionTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // A page in the window; the previous one goes first.
    ChatPage *mountPage();
    void unmountPage();
    void pump();
    // The list has laid out the open conversation's messages.
    bool waitForMessages(int count);
    bool waitUntilPageIdle();
    // Pages back to the oldest end until `rows` are loaded or none is left.
    bool loadOlderUntil(int rows);
    // A conversation of `turns` turns, one minute apart.
    void addConversation(const QString &id, int turns);

    std::unique_ptr<QWidget> window;
    std::unique_ptr<ChatPageController> controller;
    ChatPage *chatPage = nullptr;
    QList<AccountMenuKey> settingsOpened;
    QStringList notFound;

private:
    std::shared_ptr<const NolkTheme> m_theme;
};

} // namespace nolk::test
