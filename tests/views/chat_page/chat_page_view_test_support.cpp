/*
 * Builds the window and controller around the base fixture's engine, and gives tests ways to mount
 * a page and let it catch up. Each wait pumps inside its condition, because events, layouts and
 * rendering advance only when driven. SetUp mounts no page, so a test can still change the theme,
 * history or pending conversation first.
 */
#include "tests/views/chat_page/chat_page_view_test_support.h"

#include "app/theme/design_style/nolk_design_style_catalog.h"
#include "app/theme/nolk_theme.h"
#include "app/widgets/base/nolk_text.h"
#include "app/widgets/base/overlays/nolk_toast.h"
#include "tests/support/coro_wait.h"
#include "tests/support/toast_texts.h"

#include <QtWidgets/QApplication>
#include <QtWidgets/QVBoxLayout>

using namespace Qt::StringLiterals;

namespace nolk::test {

void ChatPageViewTest::SetUp()
{
    ChatSessionTest::SetUp();
    NolkDesignStyleCatalog::resetForTesting();
    NolkTheme::clearCacheForTesting();
    m_theme = NolkTheme::cached(Brightness::Light, NolkThemeStyle::classic);
    window = std::make_unique<QWidget>();
    new QVBoxLayout(window.get());
    window->layout()->setContentsMargins(0, 0, 0, 0);
    NolkThemeScope::install(window.get(), m_theme);
    window->resize(1000, 700);
    controller = std::make_unique<ChatPageController>();
}

// The page goes before the window that parents it, the controller it detaches from and the base
// fixture's services.
void ChatPageViewTest::TearDown()
{
    dismissAllNolkToasts();
    unmountPage();
    window.reset();
    controller.reset();
    NolkTheme::clearCacheForTesting();
    ChatSessionTest::TearDown();
}

ChatPage *ChatPageViewTest::mountPage()
{
    unmountPage();
    ChatPage::Params params;
    params.container = container.get();
    params.authService = auth;
    params.controller = controller.get();
    params.onOpenSettings = [this](AccountMenuKey key) { settingsOpened.append(key); };
    params.onConversationNotFound = [this](const QString &id) { notFound.append(id); };
    chatPage = new ChatPage(std::move(params));
    window->layout()->addWidget(chatPage);
    window->show();
    // Qt reports a focus widget only within an active window, and the keyboard tests depend on it.
    QApplication::setActiveWindow(window.get());
    pump();
    return chatPage;
}

void ChatPageViewTest::unmountPage()
{
    delete chatPage;
    // Cleared before the pump, which would otherwise render through the deleted page.
    chatPage = nullptr;
    pump();
}

void ChatPageViewTest::pump()
{
    // Handling one event can post another or invalidate a layout, so one pass may not be enough.
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::processEvents();
        if (window && window->layout())
            window->layout()->activate();
    }
    if (chatPage)
        chatPage->flushRender();
}

bool ChatPageViewTest::waitForMessages(int count)
{
    return waitUntil([&] {
        pump();
        return chatPage && chatPage->messageList()->rowCount() == count
            && !chatPage->session()->state().isLoadingInitialMessages;
    });
}

// An idle page passes at once, so call this after the send.
bool ChatPageViewTest::waitUntilPageIdle()
{
    return waitUntil([&] {
        pump();
        return chatPage && !chatPage->session()->state().isStreaming;
    });
}

bool ChatPageViewTest::loadOlderUntil(int rows)
{
    ChatMessageList *list = chatPage->messageList();
    // Ten rounds at most: going from 20 rows to 120 needs an average of 10 new rows a round.
    for (int round = 0; round < 10 && list->rowCount() < rows; ++round) {
        const int before = list->rowCount();
        list->jumpTo(list->maxOffset());
        const bool paged = waitUntil([&] {
            pump();
            return list->rowCount() > before || !chatPage->session()->state().hasMoreMessages;
        });
        if (!paged)
            return false;
    }
    return list->rowCount() >= rows;
}

void ChatPageViewTest::addConversation(const QString &id, int turns)
{
    // The id doubles as the message prefix: 20 turns of "keys" give keys-q0 to keys-a19.
    history->setConversation(id, fakeChatHistoryTurns(turns, kSessionTestFirstMs, id), u"model-a"_s);
}

} // namespace nolk::test
