/*
 * Checks what a chat reply shows for a diagram block, from streamed source to finished picture, in
 * real widgets with a fake helper process that does the drawing. The cases show a block, wait for
 * its state to change while events run, and settle the layout before they measure it. The renderer
 * is one instance shared by the blocks, so the cases steer it from outside: they swap its helper
 * or clear its memory to choose where a picture can come from.
 */
#include "app/generated/l10n/l10n.h"
#include "app/services/diagram/diagram_renderer.h"
#include "app/widgets/business/chat_reply/chat_media_blocks.h"
#include "app/widgets/business/markdown/chat_markdown.h"
#include "tests/views/chat_bubble/chat_bubble_view_test_support.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtWidgets/QScrollBar>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace nolk::test {
namespace {

using State = ChatGraphBlock::State;

class ChatGraphBlockViewTest : public ChatBubbleViewTest {
protected:
    void SetUp() override
    {
        ChatBubbleViewTest::SetUp();
        // Set before a test shows its first bubble, so that the first diagram asked for already
        // goes to the fake.
        DiagramRenderer::replaceHelperForTesting(
            {.program = QCoreApplication::applicationDirPath() + u"/nolk_fake_diagram_renderer"_s});
    }
    static ChatGraphBlock *graphOf(ChatBubble *bubble)
    {
        // None and more than one both give null, so an ASSERT_NE on the result also proves that
        // the bubble holds exactly one diagram box.
        const QList<ChatGraphBlock *> blocks = bubble->findChildren<ChatGraphBlock *>();
        return blocks.size() == 1 ? blocks.first() : nullptr;
    }
    static ChatContentBlock graph(const QString &text) { return chatBlock(u"text"_s, u"graph"_s, text); }
};

TEST_F(ChatGraphBlockViewTest, AStreamedDiagramShowsItsSourceUntilItsFenceClosesThenItsPictureInPlace)
{
    ChatBubble *bubble = show(chatReply({graph(u"```mermaid\ngraph TD\n  A --> B"_s)}, true), {.streaming = true});
    ChatGraphBlock *block = graphOf(bubble);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block->state(), State::source);
    ASSERT_NE(block->sourceView(), nullptr);
    EXPECT_TRUE(block->sourceView()->text().contains(u"A --> B"_s));
    EXPECT_EQ(DiagramRenderer::instance().helperStarts(), 0) << "nothing is drawn while the fence is open";

    const ChatMessage closed = chatReply({graph(u"```mermaid\ngraph TD\n  A --> B\n```"_s)}, true);
    bubble->update(closed, {.streaming = true});
    ASSERT_EQ(graphOf(bubble), block) << "the same box takes the whole diagram";
    EXPECT_EQ(block->state(), State::drawing);
    ASSERT_TRUE(waitUntil([&] { return block->state() == State::picture; }));
    settle();
    // The picture has one pixel per device pixel: the fake's 20 by 10 drawing is 40 by 20 on a
    // screen with a ratio of 2.
    const qreal scale = block->devicePixelRatioF();
    EXPECT_EQ(block->picture().size(), (QSizeF(20, 10) * scale).toSize());
    ASSERT_NE(block->scroller(), nullptr);
    EXPECT_TRUE(block->scroller()->isVisible());
    EXPECT_FALSE(block->sourceView()->isVisible());
    EXPECT_TRUE(block->note().isEmpty());
}

TEST_F(ChatGraphBlockViewTest, AWideDiagramScrollsSidewaysInsteadOfShrinking)
{
    ChatBubble *bubble = show(chatReply({graph(u"graph LR\n  wide"_s)}));
    ChatGraphBlock *block = graphOf(bubble);
    ASSERT_NE(block, nullptr);
    ASSERT_TRUE(waitUntil([&] { return block->state() == State::picture; }));
    settle();
    QScrollArea *scroller = block->scroller();
    ASSERT_NE(scroller, nullptr);
    EXPECT_LT(scroller->width(), 2000);
    // The inner widget keeps the full 2000 while the scroll area is narrower, and the difference
    // becomes the scroll range checked next.
    EXPECT_EQ(scroller->widget()->width(), 2000) << "drawn at its own width";
    EXPECT_GT(scroller->horizontalScrollBar()->maximum(), 0);
    // The fake drawing is 10 high; the bar's height has to come on top, or the bar would cover
    // part of the picture.
    EXPECT_GE(scroller->height(), 10 + scroller->horizontalScrollBar()->sizeHint().height());
}

TEST_F(ChatGraphBlockViewTest, ADiagramThatIsNotDrawnShowsItsSourceAndWhy)
{
    ChatBubble *bubble = show(chatReply({graph(u"graph parse TD\n  A -->"_s)}));
    ChatGraphBlock *unparsed = graphOf(bubble);
    ASSERT_NE(unparsed, nullptr);
    ASSERT_TRUE(waitUntil([&] { return unparsed->state() == State::failed; }));
    // The 1 is the line number the helper's parse error names, passed on as a number so the
    // sentence around it can be translated.
    EXPECT_EQ(unparsed->note(), S::current().chatDiagramParseError(1)) << "in the user's language, not Mermaid's";
    EXPECT_TRUE(unparsed->sourceView()->isVisible());
    EXPECT_TRUE(unparsed->sourceView()->text().contains(u"graph parse TD"_s));

    // The source below is a new one, so no kept picture can answer in place of the program that
    // does not exist.
    DiagramRenderer::replaceHelperForTesting({.program = QDir::tempPath() + u"/no-such-diagram-renderer"_s});
    ChatBubble *missing = show(chatReply({graph(u"graph TD\n  X --> Y"_s)}, false, u"ai_2"_s));
    ChatGraphBlock *block = graphOf(missing);
    ASSERT_NE(block, nullptr);
    ASSERT_TRUE(waitUntil([&] { return block->state() == State::failed; })) << "once it is not found on disk";
    EXPECT_EQ(block->note(), S::current().chatDiagramRendererMissing());
    EXPECT_TRUE(block->sourceView()->text().contains(u"X --> Y"_s));
}

TEST_F(ChatGraphBlockViewTest, AKeptDiagramShowsItsPlaceholderUntilItsPictureIsReadThenThePictureInPlace)
{
    const QString text = u"```mermaid\ngraph TD\n  kept --> shown\n```"_s;
    ChatGraphBlock *first = graphOf(show(chatReply({graph(text)})));
    ASSERT_NE(first, nullptr);
    ASSERT_TRUE(waitUntil([&] { return first->state() == State::picture; }));
    DiagramRenderer &renderer = DiagramRenderer::instance();
    // The order matters: the picture has to be on disk before memory forgets it, and with the
    // helper gone the disk is the only place left to get it from.
    renderer.waitForDiskForTesting();
    renderer.clearMemoryForTesting();
    DiagramRenderer::replaceHelperForTesting({.program = QDir::tempPath() + u"/no-such-diagram-renderer"_s});

    auto *block = new ChatGraphBlock(text, false, m_root.get());
    m_column->addWidget(block);
    // Checked before any event runs, so the answer of the disk read cannot have reached the block
    // yet.
    EXPECT_EQ(block->state(), State::drawing) << "the picture is read off the UI thread";
    EXPECT_TRUE(block->picture().isNull());
    QWidget *placeholder = block->findChild<QWidget *>(u"chat-graph-drawing"_s);
    ASSERT_NE(placeholder, nullptr);
    EXPECT_FALSE(placeholder->accessibleName().isEmpty());
    ASSERT_TRUE(waitUntil([&] { return block->state() == State::picture; }));
    settle();
    EXPECT_EQ(block->picture().size(), (QSizeF(20, 10) * block->devicePixelRatioF()).toSize());
    EXPECT_EQ(block->picture().devicePixelRatio(), block->devicePixelRatioF());
    ASSERT_NE(block->scroller(), nullptr);
    EXPECT_TRUE(block->scroller()->isVisible());
    EXPECT_FALSE(placeholder->isVisible());
    EXPECT_EQ(renderer.helperStarts(), 0) << "drawn from disk alone";
}

} // namespace
} // namespace nolk::test
