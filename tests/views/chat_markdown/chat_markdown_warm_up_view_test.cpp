#include "app/widgets/business/markdown/chat_markdown.h"
#include "app/widgets/business/markdown/chat_markdown_warm_up.h"
#include "tests/support/coro_wait.h"
#include "tests/views/chat_markdown/chat_markdown_view_test_support.h"

#include <QtCore/QProcess>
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

// Quitting while the worker still shapes text: the application's destruction
// waits for it before the platform's fonts go. Several runs, as the worker's
// progress at that moment varies.
TEST_F(ChatMarkdownWarmUpViewTest, AnApplicationThatQuitsDuringTheWarmUpEndsCleanly)
{
    for (int run = 0; run < 5; ++run) {
        QProcess child;
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QStringLiteral(NOLK_WARM_UP_QUIT), {});
        ASSERT_TRUE(child.waitForFinished(60000)) << "run " << run;
        const QByteArray output = child.readAll();
        EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << "run " << run << ": " << output.constData();
        EXPECT_EQ(child.exitCode(), 0) << "run " << run << ": " << output.constData();
        EXPECT_FALSE(output.contains("Sanitizer")) << output.constData();
    }
}

} // namespace
} // namespace nolk::test
