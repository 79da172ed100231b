#include "app/pages/chat/chat_page.h"
#include "app/pages/chat/widgets/chat_composer_dock.h"
#include "app/pages/chat/widgets/chat_message_list.h"
#include "app/theme/nolk_theme.h"
#include "app/theme/nolk_theme_context.h"
#include "app/widgets/base/nolk_text_field.h"
#include "app/widgets/business/chat_reply/chat_reply_status.h"
#include "app/widgets/media/nolk_style_media.h"
#include "runtime/ui/desktop_appearance.h"
#include "tests/support/coro_wait.h"
#include "tests/support/fake_clock.h"
#include "tests/views/chat_page/chat_page_view_test_support.h"

#include <QtGui/QPainter>
#include <QtGui/QScreen>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QScrollBar>

#include <gtest/gtest.h>

#include <optional>

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

class ChatPageBackgroundTest : public ChatPageViewTest {
protected:
    void TearDown() override
    {
        ChatPageViewTest::TearDown();
        DesktopAppearance::instance().setOverride(std::nullopt);
    }

    // The window on a style whose light theme has ambient colours.
    void useBlobStyle()
    {
        const auto dawn = NolkTheme::cached(Brightness::Light, NolkThemeStyle::dawn);
        ASSERT_GT(dawn->colors().backgroundAmbientStart.alpha(), 0);
        NolkThemeScope::install(window.get(), dawn);
    }

    void sendFromComposer(const QString &text)
    {
        chatPage->composerDock()->input()->textField()->setPlainText(text);
        chatPage->composerDock()->input()->send();
        pump();
    }

    // The reply's stream: `first`, a wait at "first", `second`, a wait at
    // "second", then the reply's end.
    void answerInTwoSteps(const QByteArray &first, const QByteArray &second)
    {
        std::vector<StreamStep> steps {
            StreamStep::write(first),
            StreamStep::hold(u"first"_s),
            StreamStep::write(second),
            StreamStep::hold(u"second"_s),
            StreamStep::write(FakeChatService::frame(u"message"_s, chatSessionPayload(chatSessionIds(), {}, true))),
            StreamStep::end(),
        };
        gateway.route("POST", FakeChatService::kChatPath.toString(), FakeResponse::eventStream(std::move(steps)));
    }

    bool waitAtGate(const QString &gate)
    {
        return waitUntil([&] {
            pump();
            return gateway.heldCount(gate) == 1;
        });
    }

    // What the window shows of `widget`: its backing store, not a new paint.
    static QImage onScreen(const QWidget *widget)
    {
        const QPoint at = widget->mapTo(widget->window(), QPoint());
        return widget->screen()
            ->grabWindow(widget->window()->winId(), at.x(), at.y(), widget->width(), widget->height())
            .toImage()
            .convertToFormat(QImage::Format_RGB32);
    }

    // The ambient's frame (blobs standing still) where `widget` lies.
    static QImage ambientFrameUnder(NolkAmbientBackground *ambient, const QWidget *widget)
    {
        QImage frame(ambient->size(), QImage::Format_RGB32);
        QPainter painter(&frame);
        ambient->paintFrame(painter, std::chrono::milliseconds(0));
        painter.end();
        return frame.copy(QRect(widget->mapTo(ambient, QPoint()), widget->size()));
    }

    static QByteArray messageFrame(const QString &text)
    {
        return FakeChatService::frame(u"message"_s, chatSessionPayload(chatSessionIds(), {chatSessionBody(text)}));
    }
    static QByteArray loadingFrame() { return FakeChatService::frame(u"loading"_s, QByteArray("Thinking")); }
};

TEST_F(ChatPageBackgroundTest, TheCanvasPictureShowsThroughTheGreetingAndNotThroughAConversation)
{
    mountPage();
    NolkCanvasBackground *canvas = chatPage->canvasBackground();
    NolkStyleMedia media;
    media.packId = u"chat-canvas-fixture"_s;
    media.desktopBackground = u"plain.svg"_s;
    canvas->setMediaForTesting(media);
    ASSERT_TRUE(waitUntil([&] {
        pump();
        return canvas->hasPicture();
    }));
    pump();
    const QColor picture(0xc8, 0x28, 0x28);
    const QColor canvasColour = nolk(chatPage).backgroundCanvas;
    ChatPageScaffold *scaffold = chatPage->scaffold();
    // The header's free end and the body's left edge: the page's own background.
    const QPoint spots[] {QPoint(scaffold->width() - 6, 6), QPoint(6, scaffold->height() / 2)};
    ASSERT_NE(chatPage->greeting(), nullptr);
    EXPECT_TRUE(scaffold->overCanvas());
    EXPECT_EQ(NolkStyleMediaContext::nolkCanvasBackgroundOverlayColor(scaffold).alpha(), 0);
    QImage shown = onScreen(scaffold);
    for (const QPoint &spot : spots)
        EXPECT_EQ(shown.pixelColor(spot), picture) << "the greeting lets the picture through at " << spot.x();

    sendFromComposer(u"Hello there"_s);
    ASSERT_TRUE(waitUntilPageIdle());
    ASSERT_TRUE(waitForMessages(2));
    pump();
    EXPECT_FALSE(scaffold->overCanvas());
    shown = onScreen(scaffold);
    for (const QPoint &spot : spots)
        EXPECT_EQ(shown.pixelColor(spot), canvasColour) << "a conversation covers the picture at " << spot.x();

    // Without a picture the greeting's page is the canvas colour itself.
    controller->startNewChat();
    canvas->setMediaForTesting(NolkStyleMedia {});
    pump();
    ASSERT_TRUE(scaffold->overCanvas());
    EXPECT_EQ(NolkStyleMediaContext::nolkCanvasBackgroundOverlayColor(scaffold), canvasColour);
    EXPECT_EQ(onScreen(scaffold).pixelColor(spots[0]), canvasColour);
}

TEST_F(ChatPageBackgroundTest, TheBlobsMoveExactlyWhileAReplyStreamsWithALoadingText)
{
    useBlobStyle();
    mountPage();
    NolkAmbientBackground *ambient = chatPage->ambientBackground();
    EXPECT_FALSE(ambient->isVisible()) << "the greeting has no ambient";
    EXPECT_FALSE(ambient->isAnimating());

    answerInTwoSteps(messageFrame(u"Hi"_s), loadingFrame());
    sendFromComposer(u"Hello there"_s);
    ASSERT_TRUE(waitAtGate(u"first"_s));
    ASSERT_TRUE(chatPage->session()->state().isStreaming);
    ASSERT_FALSE(chatPage->session()->state().loadingText.has_value()
                 && !chatPage->session()->state().loadingText->isEmpty());
    EXPECT_TRUE(ambient->isVisible());
    EXPECT_FALSE(ambient->drawsBlobs()) << "streaming without a loading text";
    EXPECT_FALSE(ambient->isAnimating());

    gateway.release(u"first"_s);
    ASSERT_TRUE(waitAtGate(u"second"_s));
    ASSERT_TRUE(waitUntil([&] {
        pump();
        return !chatPage->session()->state().loadingText.value_or(QString()).isEmpty();
    }));
    EXPECT_TRUE(ambient->drawsBlobs());
    EXPECT_TRUE(ambient->isAnimating());

    gateway.release(u"second"_s);
    ASSERT_TRUE(waitUntilPageIdle());
    pump();
    EXPECT_FALSE(ambient->drawsBlobs()) << "the reply ended";
    EXPECT_FALSE(ambient->isAnimating());
}

TEST_F(ChatPageBackgroundTest, TheListShowsTheBlobsBehindAReplyAndAScrollMovesNoBackground)
{
    useBlobStyle();
    mountPage();
    QStringList lines;
    for (int i = 1; i <= 60; ++i)
        lines.append(u"Line "_s + QString::number(i) + u" of a long answer."_s);
    answerInTwoSteps(loadingFrame(), messageFrame(lines.join(u"\n\n"_s)));
    sendFromComposer(u"Tell me everything"_s);
    ASSERT_TRUE(waitAtGate(u"first"_s));
    gateway.release(u"first"_s);
    ASSERT_TRUE(waitAtGate(u"second"_s));
    ChatMessageList *list = chatPage->messageList();
    NolkAmbientBackground *ambient = chatPage->ambientBackground();
    ASSERT_TRUE(waitUntil([&] {
        pump();
        ChatMessageItem *reply = list->itemFor(chatPage->session()->state().messages.last().id());
        return ambient->drawsBlobs() && reply && reply->height() > list->viewport()->height();
    }));
    EXPECT_TRUE(ambient->isAnimating());
    // Blobs standing still from here on, where reduced motion puts them: the
    // list's view paints that frame too, and every paint of a spot is the same.
    DesktopAppearance::instance().setOverride(
        AppearanceSettings {.brightness = Brightness::Light, .reducedMotion = true});
    pump();
    EXPECT_FALSE(ambient->isAnimating());
    QWidget *viewport = list->viewport();
    const QColor canvasColour = nolk(chatPage).backgroundCanvas;
    const QImage frame = ambientFrameUnder(ambient, viewport);

    // Behind the reply's text the viewport shows the blobs, not the flat canvas.
    const QImage shown = onScreen(viewport);
    int blobPixels = 0;
    for (int y = 0; y < shown.height(); ++y) {
        for (int x = 0; x < shown.width(); ++x) {
            if (shown.pixel(x, y) == frame.pixel(x, y) && frame.pixelColor(x, y) != canvasColour)
                ++blobPixels;
        }
    }
    EXPECT_GT(blobPixels, shown.width() * shown.height() / 10);

    // After a scroll, what the window shows is what a new paint draws: no
    // background moved with the rows.
    // From here on every paint reads a clock that stands still: whatever
    // paints from the clock (the reply's cursor, a spinner) paints alike
    // whenever its paint comes, however loaded the machine is. The window is
    // painted once on that clock first.
    std::optional<ScopedFakeClock> still(std::in_place);
    window->repaint();
    pump();
    QScrollBar *bar = list->verticalScrollBar();
    for (const int step : {-37, -160, 90}) {
        bar->setValue(bar->value() + step);
        pump();
        // The pump ends with a render (on this clock no frame has passed since
        // the last one), which may hide the jump button: its paint is still to come.
        QCoreApplication::processEvents();
        const QImage after = onScreen(viewport);
        const QImage fresh = viewport->grab().toImage().convertToFormat(QImage::Format_RGB32);
        ASSERT_EQ(after.size(), fresh.size());
        // What moves by itself is left out: the jump button floating over the
        // view fades in, and the reply's cursor blinks on the clock.
        QRegion animated;
        if (auto *jump = list->findChild<QWidget *>(u"chat-scroll-to-bottom"_s); jump && jump->isVisible())
            animated += QRect(viewport->mapFrom(list, jump->pos()), jump->size());
        for (ChatStreamingCursor *cursor : viewport->findChildren<ChatStreamingCursor *>()) {
            if (cursor->isVisible())
                animated += QRect(cursor->mapTo(viewport, QPoint()), cursor->size());
        }
        int moved = 0;
        for (int y = 0; y < after.height(); ++y) {
            for (int x = 0; x < after.width(); ++x) {
                if (!animated.contains(QPoint(x, y)) && after.pixel(x, y) != fresh.pixel(x, y))
                    ++moved;
            }
        }
        EXPECT_EQ(moved, 0) << "after a scroll of " << step;
    }
    still.reset();
    gateway.release(u"second"_s);
    ASSERT_TRUE(waitUntilPageIdle());
}

} // namespace
} // namespace nolk::test
