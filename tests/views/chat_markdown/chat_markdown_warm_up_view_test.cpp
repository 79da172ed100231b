#include "app/widgets/business/chat_markdown.h"
#include "app/widgets/business/chat_markdown_warm_up.h"
#include "tests/support/coro_wait.h"
#include "tests/views/chat_markdown/chat_markdown_view_test_support.h"

#include <QtCore/QThread>
#include <QtGui/QImage>

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

class ChatMarkdownWarmUpViewTest : public DesignViewTest {
protected:
    // The reply as a view of a fixed width paints it.
    QImage render(const QString &reply)
    {
        auto *view = add(new ChatMarkdown(reply, false));
        view->setFixedSize(460, view->heightForWidth(460));
        settle();
        const QImage image = view->grab().toImage();
        delete view;
        settle();
        return image;
    }
};

// The warm-up is once a process, so one test follows it from the first call on.
TEST_F(ChatMarkdownWarmUpViewTest, AnswersEveryCallerOnceOnTheUiThreadAndChangesNoReply)
{
    // No code block: its colours come from memory the second time.
    const QString reply = u"## 第一部分\n\n**粗体** and *italic* text with `code 代码`.\n\n"
                          u"| 项目 | 状态 |\n|---|---|\n| A | 完成 |\n"_s;
    const QImage before = render(reply);

    int first = 0;
    int second = 0;
    bool onUiThread = true;
    const auto count = [&onUiThread](int &calls) {
        return [&calls, &onUiThread] {
            ++calls;
            onUiThread = onUiThread && QThread::currentThread() == qApp->thread();
        };
    };
    warmChatMarkdown(m_root.get(), count(first));
    warmChatMarkdown(m_root.get(), count(second));
    ASSERT_TRUE(waitUntil([&] { return first > 0 && second > 0; }));
    int later = 0;
    warmChatMarkdown(m_root.get(), count(later));
    EXPECT_EQ(later, 1); // at once, now that it is done
    QCoreApplication::processEvents();
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 1);
    EXPECT_EQ(later, 1);
    EXPECT_TRUE(onUiThread);

    // What was loaded ahead changes nothing a reply shows.
    EXPECT_EQ(render(reply), before);
}

} // namespace
} // namespace nolk::test
