/*
 * Checks how a chat bubble turns the blocks of a message into views, and how those views answer
 * clicks, keys, new text and theme changes. A test builds a message from blocks, puts it on the
 * fixture's window with show(), and reads the result back through accessors such as blockViews(),
 * actionRow() and followUps(). Many then feed the same bubble again with update(), setMessage() or
 * setInputs(), to tell views that are kept from views that are made anew. Pictures come from the
 * fixture's gateway, while opened links and files end in hooks that record them. Tests that read
 * positions or sizes call settle() first.
 */
#include "app/generated/l10n/l10n.h"
#include "app/services/media/file_preview_service.h"
#include "app/utils/open_external_url.h"
#include "app/widgets/base/nolk_button.h"
#include "app/widgets/base/nolk_icon.h"
#include "app/widgets/base/overlays/nolk_anchored_popover.h"
#include "app/widgets/business/chat_reply/chat_connector_status_block.h"
#include "app/widgets/business/chat_reply/chat_media_blocks.h"
#include "app/widgets/business/chat_reply/chat_podcast_cards.h"
#include "app/widgets/business/chat_reply/chat_reply_notice_cards.h"
#include "app/widgets/business/chat_reply/chat_reply_status.h"
#include "app/widgets/business/chat_reply/chat_schedule_card.h"
#include "app/widgets/business/chat_reply/chat_sources_panel.h"
#include "app/widgets/business/chat_reply/chat_thought_section.h"
#include "app/widgets/business/chat_reply/weather_fallback_cards.h"
#include "app/widgets/business/markdown/chat_markdown.h"
#include "app/widgets/media/nolk_network_image.h"
#include "runtime/clock/clock.h"
#include "runtime/ui/selection_area.h"
#include "tests/support/coro_wait.h"
#include "tests/support/fake_clock.h"
#include "tests/views/chat_bubble/chat_bubble_view_test_support.h"

#include <QtCore/QUrl>
#include <QtGui/QAccessible>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QScrollArea>

#include <algorithm>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

ChatContentBlock body(const QString &text)
{
    return chatBlock(u"text"_s, u"body"_s, text);
}

// Without a thumbnail the key is left out of the map, not set to an empty string. The text stays
// empty, so these images have no caption.
ChatContentBlock image(const QString &url, const QString &thumb = {})
{
    QJsonObject extra {{u"url"_s, url}};
    if (!thumb.isEmpty())
        extra.insert(u"thumbUrl"_s, thumb);
    return ChatContentBlock(u"image"_s, std::nullopt, QString(), extra);
}

// A card's JSON travels as the text of the block, not in its extra map, which is why malformed or
// odd JSON can still be shown as plain text.
ChatContentBlock card(const QString &json)
{
    return chatBlock(u"text"_s, u"card"_s, json);
}

// Eleven blocks go in and seven views come out. The four that show nothing leave no gap in the
// list, so the file block, seventh in the message, is the fourth view.
TEST_F(ChatBubbleViewTest, BlocksAreShownByTheirKindInOrder)
{
    ChatBubble *bubble = show(chatReply({
        chatBlock(u"text"_s, u"title"_s, u"标题"_s),
        chatBlock(u"text"_s, u"thought"_s, u"想一想"_s, R"({"startTime": 0, "endTime": 1500})"),
        chatBlock(u"text"_s, u"bubble"_s, u"气泡"_s),
        chatBlock(u"text"_s, u"progress"_s, u"检索中"_s),
        chatBlock(u"sources"_s, std::nullopt, {}, R"({"sources": [{"title": "A", "link": "https://a.example"}]})"),
        chatBlock(u"text"_s, u"connector_confirmation"_s, u"ok"_s),
        chatBlock(u"file"_s, std::nullopt, u"report.pdf"_s, R"({"url": "https://files.example/r.pdf", "size": 2048})"),
        chatBlock(u"audio"_s, std::nullopt, u"clip"_s, R"({"url": "https://files.example/a.mp3", "duration": 90000})"),
        chatBlock(u"suggestion"_s, u"followUp"_s, {}, R"({"suggestions": ["再说说"]})"),
        chatBlock(u"text"_s, u"error"_s, u"x"_s, R"({"soft": true})"),
        body(u"正文"_s),
    }));
    const QList<QWidget *> views = bubble->blockViews();
    // This has to be fatal, because the lines below index up to views[6].
    ASSERT_EQ(views.size(), 7) << "progress, sources, confirmation and suggestion blocks show nothing";
    EXPECT_EQ(views[0]->objectName(), u"chat-reply-title");
    EXPECT_TRUE(qobject_cast<ChatThoughtSection *>(views[1]));
    EXPECT_EQ(views[2]->objectName(), u"chat-bubble-block");
    // The checked cast is fatal on a mismatch, which makes the static_cast on the next line valid.
    // The same pairing is used for the audio and markdown views.
    ASSERT_TRUE(qobject_cast<ChatFileBlock *>(views[3]));
    // 2048 bytes divided by 1024 is 2.0 KB.
    EXPECT_EQ(static_cast<ChatFileBlock *>(views[3])->sizeText(), u"2.0 KB");
    ASSERT_TRUE(qobject_cast<ChatAudioBlock *>(views[4]));
    // The duration is in milliseconds: 90000 ms is 90 seconds, shown as 01:30.
    EXPECT_EQ(static_cast<ChatAudioBlock *>(views[4])->durationLabel(), u"01:30");
    EXPECT_TRUE(static_cast<ChatAudioBlock *>(views[4])->showsPlay());
    EXPECT_TRUE(qobject_cast<ChatNoticeCard *>(views[5]));
    ASSERT_TRUE(qobject_cast<ChatMarkdown *>(views[6]));
    EXPECT_EQ(static_cast<ChatMarkdown *>(views[6])->text(), u"正文");
    EXPECT_TRUE(bubble->actionRow()) << "a soft error keeps the actions";
    EXPECT_TRUE(named(bubble->actionRow(), u"assistant-sources-toolbar-chip"_s)) << "the sources reach the action row";
    EXPECT_EQ(bubble->actionRow()->objectName(), u"assistant-response-actions-ai_1");
}

// Five blocks give three views: the first three images join into a strip, the text ends that run,
// and the image after it stands alone as a single block.
TEST_F(ChatBubbleViewTest, ConsecutiveImagesFormAStrip)
{
    ChatBubble *bubble = show(chatReply({
        image(picture(u"1.png"_s)),
        image(picture(u"2.png"_s)),
        image(picture(u"3.png"_s)),
        body(u"中间"_s),
        image(picture(u"4.png"_s), picture(u"4-thumb.png"_s)),
    }));
    const QList<QWidget *> views = bubble->blockViews();
    ASSERT_EQ(views.size(), 3);
    auto *strip = qobject_cast<ChatImageStrip *>(views[0]);
    ASSERT_TRUE(strip);
    EXPECT_EQ(strip->tiles().size(), 3);
    // Index 2 is the last tile, so this also checks that the preview list keeps the order of the
    // blocks.
    EXPECT_EQ(strip->previewItems().at(2).url, picture(u"3.png"_s));
    EXPECT_TRUE(qobject_cast<ChatMarkdown *>(views[1]));
    auto *single = qobject_cast<ChatImageBlock *>(views[2]);
    ASSERT_TRUE(single);
    // The block has both a full address and a thumbnail, and the preview item must carry the
    // first.
    EXPECT_EQ(single->previewItem().url, picture(u"4.png"_s)) << "the preview opens the full-size image";
    EXPECT_FALSE(single->fallback());
}

TEST_F(ChatBubbleViewTest, NoScrollingPartOfAReplyCoversThePageBehindIt)
{
    // A scroll area fills the widget it is given unless told otherwise, and
    // the page behind a reply may be a picture or drifting colour.
    ChatBubble *bubble = show(chatReply({
        chatBlock(u"text"_s, u"thought"_s, u"想一想"_s, R"({"startTime": 0, "endTime": 1500})"),
        image(picture(u"1.png"_s)),
        image(picture(u"2.png"_s)),
        body(u"| a | b |\n|---|---|\n| 1 | 2 |\n\n```\ncode\n```"_s),
    }));
    const QList<QScrollArea *> areas = bubble->findChildren<QScrollArea *>();
    // A lower bound is enough here, as the table and the code may bring scroll areas of their own.
    // It also keeps the loop below from passing on an empty list.
    ASSERT_GE(areas.size(), 2) << "the thought and the image strip scroll";
    for (QScrollArea *area : areas) {
        SCOPED_TRACE(area->objectName().toStdString());
        EXPECT_FALSE(area->viewport()->autoFillBackground());
        // QScrollArea::setWidget() turns autoFillBackground on for the widget it is given, so the
        // flag must be cleared after that call. The viewport has a flag of its own and is checked
        // apart from it.
        if (area->widget()) {
            EXPECT_FALSE(area->widget()->autoFillBackground()) << area->widget()->objectName().toStdString();
        }
    }
}

// Covers a local file, an app scheme, a script and a blank address. In each case the block must
// show its caption and start no image at all.
TEST_F(ChatBubbleViewTest, AnImageWithoutAWebAddressShowsItsText)
{
    for (const QString &url : {u"file:///etc/passwd"_s, u"nolk-app://x.png"_s, u"javascript:alert(1)"_s, u" "_s}) {
        SCOPED_TRACE(url.toStdString());
        ChatContentBlock block(u"image"_s, std::nullopt, u"图片说明"_s, QJsonObject {{u"url"_s, url}});
        ChatBubble *bubble = show(chatReply({block}));
        // value(0) gives null for an empty list where an index would run past its end, so a
        // missing view fails at the assertion that follows.
        auto *view = qobject_cast<ChatImageBlock *>(bubble->blockViews().value(0));
        ASSERT_TRUE(view);
        EXPECT_FALSE(view->image()) << "nothing is fetched";
        ASSERT_TRUE(view->fallback());
        EXPECT_EQ(view->fallback()->text(), u"图片说明");
        EXPECT_FALSE(view->isInteractive());
    }
}

// A reply that streams without blocks yet has no block views, so its spinner is read through
// plainContent(). The second half ends the stream and checks that the same bubble swaps the
// spinner for text.
TEST_F(ChatBubbleViewTest, AWaitingReplySpinsAndShowsNoActions)
{
    ChatBubble *bubble = show(chatReply({}, true), {.streaming = true});
    ASSERT_TRUE(bubble->plainContent());
    EXPECT_EQ(bubble->plainContent()->objectName(), u"chat-reply-waiting");
    EXPECT_TRUE(bubble->plainContent()->findChild<NolkSpinner *>());
    EXPECT_FALSE(bubble->actionRow());
    // The cursor may be missing or merely hidden; both pass.
    EXPECT_FALSE(bubble->cursor() && bubble->cursor()->isVisibleTo(bubble)) << "no cursor without content";

    // This message has content but no blocks. Its three dots must not be taken for a waiting state
    // once the stream is over.
    ChatMessage done(ChatMessage::Fields {.id = u"ai_1"_s, .content = u"..."_s, .role = MessageRole::assistant});
    bubble->setMessage(done);
    // setMessage() leaves the inputs as they were, so the streaming flag from show() is cleared
    // here by passing default inputs.
    bubble->setInputs({});
    auto *markdown = qobject_cast<ChatMarkdown *>(bubble->plainContent());
    ASSERT_TRUE(markdown) << "after the stream the dots show as text";
    EXPECT_EQ(markdown->text(), u"...");
    // The reply is finished, yet a text of dots alone is no answer to act on, so it still gets no
    // action row.
    EXPECT_FALSE(bubble->actionRow());
}

// The same spinner is read before and after a new theme is installed on the root, so its colour
// must follow the theme and not be fixed when it is made.
TEST_F(ChatBubbleViewTest, ASpinnerTakesTheAccentOfEachTheme)
{
    ChatBubble *bubble = show(chatReply({}, true), {.streaming = true});
    auto *spinner = bubble->plainContent()->findChild<NolkSpinner *>();
    ASSERT_TRUE(spinner);
    EXPECT_EQ(spinner->effectiveColor(), m_theme->colors().actionAccent);

    const auto dark = NolkTheme::cached(Brightness::Dark, NolkThemeStyle::classic);
    // If both themes had the same accent, the last check would pass even for a spinner that never
    // changed.
    ASSERT_NE(dark->colors().actionAccent, m_theme->colors().actionAccent);
    NolkThemeScope::install(m_root.get(), dark);
    EXPECT_EQ(spinner->effectiveColor(), dark->colors().actionAccent);
}

TEST_F(ChatBubbleViewTest, TheCursorBlinksOnTheRuntimeClockWhileTheReplyStreams)
{
    FakeClock clock;
    // The fake clock is made current before the bubble exists, so the cursor's animation starts on
    // it and moves only when the test advances it.
    Clock::setCurrent(&clock);
    ChatBubble *bubble = show(chatReply({body(u"写到"_s)}, true), {.streaming = true});
    ChatStreamingCursor *cursor = bubble->cursor();
    ASSERT_TRUE(cursor->isVisibleTo(bubble));
    EXPECT_TRUE(cursor->isAnimating());
    // The times are steps, not totals: they reach 0, 300, 600, 900, 1200 and 1350 ms. Opacity
    // climbs from 0 to 1 in 600 ms and falls back in the next 600. At 1350 ms the second round is
    // 150 ms old, and 150 / 600 gives 0.25.
    const struct {
        int ms;
        double opacity;
    } steps[] = {{0, 0}, {300, 0.5}, {300, 1}, {300, 0.5}, {300, 0}, {150, 0.25}};
    for (const auto &step : steps) {
        clock.advance(std::chrono::milliseconds(step.ms));
        EXPECT_NEAR(cursor->opacity(), step.opacity, 1e-9) << "after " << step.ms;
    }
    EXPECT_FALSE(bubble->actionRow()) << "no actions while streaming";

    // update() sets the message and the inputs together. The cursor is hidden and stopped but not
    // deleted, so the pointer taken earlier can still be used.
    bubble->update(chatReply({body(u"写到这里"_s)}), {});
    EXPECT_FALSE(cursor->isVisibleTo(bubble));
    EXPECT_FALSE(cursor->isAnimating()) << "the animation stops with the stream";
    EXPECT_TRUE(bubble->actionRow());
    // The clock is a local of this test, so the global pointer is cleared before it goes out of
    // scope.
    Clock::setCurrent(nullptr);
}

// Walks one bubble through three states: a stream whose status comes from its progress blocks, one
// with a live status text, and a finished reply.
TEST_F(ChatBubbleViewTest, BadgesAndTheStatusRowFollowTheStream)
{
    const S s = S::current();
    // The second progress block is newer but holds only spaces, so the status must reach back to
    // the first.
    const QList<ChatContentBlock> blocks {chatBlock(u"text"_s, u"progress"_s, u"查找资料"_s),
                                          chatBlock(u"text"_s, u"progress"_s, u"  "_s), body(u"答"_s)};
    ChatBubble *bubble = show(chatReply(blocks, true),
                              {.streaming = true, .streamingAgentName = u"研究员"_s, .streamingMode = u"Thinking"_s});
    ASSERT_TRUE(bubble->badges()->isVisibleTo(bubble));
    EXPECT_EQ(bubble->badges()->modeBadge()->label(), s.chatModeDeepThinking());
    EXPECT_EQ(bubble->badges()->agentBadge()->label(), u"研究员");
    ASSERT_TRUE(bubble->statusRow()->isVisibleTo(bubble));
    EXPECT_EQ(bubble->statusRow()->text(), u"查找资料") << "the newest non-blank progress text";
    EXPECT_TRUE(bubble->statusRow()->semantics().liveRegion);

    // setInputs() replaces the whole set, so leaving out the agent name clears it and hides its
    // badge. The live status is shown trimmed, and lower-case "thinking" is not a known mode, so
    // it falls to the fast label.
    bubble->setInputs({.streaming = true, .streamingStatusText = u" 正在阅读 "_s, .streamingMode = u"thinking"_s});
    EXPECT_EQ(bubble->statusRow()->text(), u"正在阅读") << "the live status wins";
    EXPECT_EQ(bubble->badges()->modeBadge()->label(), s.chatModeFast()) << "modes are matched exactly";
    EXPECT_FALSE(bubble->badges()->agentBadge()->isVisibleTo(bubble));

    // The progress blocks are still in the message; only the end of the stream hides the status
    // row and the badges.
    bubble->update(chatReply(blocks), {});
    EXPECT_FALSE(bubble->statusRow()->isVisibleTo(bubble)) << "a finished reply shows no status";
    EXPECT_FALSE(bubble->badges()->isVisibleTo(bubble));

    EXPECT_EQ(chatModeLabel(s, u"Research"_s), s.chatModeResearch());
}

// The cursor, status row and badges are made only when first needed, and then kept and hidden. The
// test goes from finished to streaming and back, checking first that nothing needless exists and
// then that each part lands in its place from top to bottom.
TEST_F(ChatBubbleViewTest, AReplyMakesWhatItShowsAndPlacesEachPartInItsOrder)
{
    const QList<ChatContentBlock> answer {
        body(u"答案"_s), chatBlock(u"suggestion"_s, u"followUp"_s, {}, R"({"suggestions": ["再说说"]})")};
    ChatBubble *finished = show(chatReply(answer));
    EXPECT_FALSE(finished->cursor());
    EXPECT_FALSE(finished->statusRow());
    EXPECT_FALSE(finished->badges());
    // Looks for widgets that were made but stay hidden. For each one the inner loop climbs its
    // parents up to the bubble; a ChatMarkdown on the way, or the widget being one, exempts it, so
    // the insides of the markdown view are not judged.
    for (QWidget *widget : finished->findChildren<QWidget *>()) {
        bool inMarkdown = false;
        for (QWidget *up = widget; up && up != finished; up = up->parentWidget())
            inMarkdown = inMarkdown || qobject_cast<ChatMarkdown *>(up);
        if (!inMarkdown) {
            EXPECT_TRUE(widget->isVisibleTo(finished)) << "made but hidden: " << widget->metaObject()->className()
                                                       << " " << widget->objectName().toStdString();
        }
    }

    // A finished reply streamed again (a retry) makes its live parts above and under the blocks.
    const QList<ChatContentBlock> live {chatBlock(u"text"_s, u"progress"_s, u"查找资料"_s), body(u"答"_s)};
    finished->update(chatReply(live, true),
                     {.streaming = true, .streamingMode = u"Thinking"_s, .onFollowUp = [](const QString &) {}});
    // The new parts need a layout pass before their positions mean anything.
    settle();
    ASSERT_TRUE(finished->badges() && finished->statusRow() && finished->cursor());
    // The parts need not share a parent, so their tops are compared in the bubble's own
    // coordinates.
    const auto top = [finished](QWidget *widget) { return widget->mapTo(finished, QPoint()).y(); };
    EXPECT_LT(top(finished->badges()), top(finished->statusRow()));
    EXPECT_LT(top(finished->statusRow()), top(finished->blockViews().value(0)));
    EXPECT_LT(top(finished->blockViews().value(0)), top(finished->cursor()));
    EXPECT_TRUE(finished->cursor()->isVisibleTo(finished));

    // Back to a finished reply: the live parts still exist, so their pointers may be used below,
    // but they must be hidden again while the action row and follow-ups appear.
    finished->update(chatReply(answer), {.isNewestReply = true, .onFollowUp = [](const QString &) {}});
    settle();
    ASSERT_TRUE(finished->actionRow() && finished->followUps());
    EXPECT_FALSE(finished->cursor()->isVisibleTo(finished));
    EXPECT_FALSE(finished->statusRow()->isVisibleTo(finished));
    EXPECT_LT(top(finished->blockViews().value(0)), top(finished->actionRow()));
    EXPECT_LT(top(finished->actionRow()), top(finished->followUps()));
    EXPECT_TRUE(finished->followUps()->isVisibleTo(finished));
}

// Draws the same markdown twice, inside a reply and as a plain widget, and compares the pixels.
// The bubble may add space under the text but must not change how the text itself looks.
TEST_F(ChatBubbleViewTest, AReplysBodyDrawsAsItsMarkdownAloneWithTheGapUnderIt)
{
    const QString text = u"**本周**的安排 and a [link](https://example.org)\n\n- one\n- two\n\n`code`"_s;
    ChatBubble *bubble = show(chatReply({body(text)}));
    auto *inBubble = qobject_cast<ChatMarkdown *>(bubble->blockViews().value(0));
    ASSERT_TRUE(inBubble);
    auto *alone = new ChatMarkdown(text, false);
    // Text wraps by width, so both copies need the same one before their heights and pixels can
    // match.
    alone->setFixedWidth(inBubble->width());
    m_column->addWidget(alone);
    settle();
    // The gap is a bottom margin of the markdown view, so contentsRect() leaves it out and gives
    // just the area the text is drawn in.
    const QRect drawn = inBubble->contentsRect();
    EXPECT_EQ(drawn.top(), 0);
    EXPECT_EQ(inBubble->height() - drawn.height(), int(nolkSpace(bubble).stackRelated())) << "the gap under it";
    // Equal sizes come first, since images of different sizes could never be equal and the last
    // check would then say little.
    ASSERT_EQ(drawn.size(), alone->size());
    const QImage shown = inBubble->grab(drawn).toImage();
    // Searches for a pixel that differs from the top left corner. Two blank images would compare
    // equal too, so this proves there is something to compare.
    bool inked = false;
    for (int y = 0; y < shown.height() && !inked; ++y) {
        for (int x = 0; x < shown.width() && !inked; ++x)
            inked = shown.pixel(x, y) != shown.pixel(0, 0);
    }
    ASSERT_TRUE(inked) << "the text is drawn";
    EXPECT_EQ(shown, alone->grab().toImage());
}

// Follows one thought section through its life: forced open while thinking, closed by itself at
// the end, pinned open by a click, and closed by the next click. The section must be the same
// widget throughout, as the pin is kept in it.
TEST_F(ChatBubbleViewTest, AThoughtOpensWhileThinkingAndStaysOpenWhenPinned)
{
    const auto thought
        = [](const QByteArray &extra) { return chatBlock(u"text"_s, u"thought"_s, u"推理过程"_s, extra); };
    // The start time is a string with spaces around it, which must still be read as 1000. Without
    // an end time the thought counts as running.
    ChatBubble *bubble = show(chatReply({thought(R"({"startTime": " 1000 "})")}, true), {.streaming = true});
    auto *section = qobject_cast<ChatThoughtSection *>(bubble->blockViews().value(0));
    ASSERT_TRUE(section);
    EXPECT_TRUE(section->isExpanded());
    EXPECT_EQ(section->headerLabel(), S::current().chatThinking());
    click(section);
    EXPECT_TRUE(section->isExpanded()) << "a click while thinking does nothing";

    // The end time arrives while the reply itself is still streaming, so closing depends on the
    // thought and not on the stream. The label shows 2500 - 1000 = 1500 ms as 1.5s.
    bubble->update(chatReply({thought(R"({"startTime": " 1000 ", "endTime": 2500})"), body(u"答"_s)}, true),
                   {.streaming = true});
    ASSERT_EQ(bubble->blockViews().value(0), section) << "the section keeps its state";
    EXPECT_FALSE(section->isExpanded()) << "thinking ended: it closes by itself";
    EXPECT_EQ(section->headerLabel(), S::current().chatThinkingDone() + u" · 1.5s"_s);

    click(section);
    EXPECT_TRUE(section->isExpanded());
    EXPECT_TRUE(section->isPinned());
    // This update also ends the stream. Only a section the user opened may stay open through it.
    bubble->update(chatReply({thought(R"({"startTime": " 1000 ", "endTime": 2500})"), body(u"答完"_s)}), {});
    EXPECT_TRUE(section->isExpanded()) << "pinned open across updates";
    click(section);
    EXPECT_FALSE(section->isExpanded());
    EXPECT_FALSE(section->isPinned());

    // This thought has no times at all, so it counts as done, and its header has no duration to
    // add.
    ChatBubble *history = show(chatReply({thought({})}));
    auto *loaded = qobject_cast<ChatThoughtSection *>(history->blockViews().value(0));
    ASSERT_TRUE(loaded);
    EXPECT_FALSE(loaded->isExpanded()) << "a thought from history starts closed";
    EXPECT_EQ(loaded->headerLabel(), S::current().chatThinkingDone());
}

// Runs each kind of notice through the same checks. A hard failure and both forms of the quota
// notice take away the actions and follow-ups; a soft error leaves them.
TEST_F(ChatBubbleViewTest, FailureAndQuotaNoticesHideTheActions)
{
    int retries = 0;
    int resolves = 0;
    // The counters are captured by reference and shared by all cases, so they are checked as
    // totals after the loop.
    const ChatBubbleInputs inputs {.onRegenerate = [&] { ++retries; },
                                   .onSubscription = [&] { ++resolves; },
                                   .isNewestReply = true,
                                   .onFollowUp = [](const QString &) {}};
    // Each case carries this suggestion and the bubble counts as the newest reply, so when the
    // follow-ups are missing the notice is the cause.
    const ChatContentBlock followUp = chatBlock(u"suggestion"_s, u"followUp"_s, {}, R"({"suggestions": ["下一步"]})");
    struct Case {
        const char *name;
        QList<ChatContentBlock> blocks;
        QString card;
        bool actions;
    };
    // The quota notice comes in two forms: a card with that name, or a body whose extra data names
    // it as the business type. Both must lead to the same card.
    const Case cases[] = {
        {"hard error",
         {body(u"部分"_s), chatBlock(u"text"_s, u"error"_s, u"断了"_s), followUp},
         u"chat-reply-failure-card"_s,
         false},
        {"soft error",
         {body(u"部分"_s), chatBlock(u"text"_s, u"error"_s, u"断了"_s, R"({"soft": true})"), followUp},
         u"chat-reply-failure-card"_s,
         true},
        {"quota card",
         {body(u"部分"_s), card(uR"({"name": "InsufficientPointsNotice"})"_s), followUp},
         u"chat-quota-blocked-card"_s,
         false},
        {"quota body",
         {chatBlock(u"text"_s, u"body"_s, u"额度用完"_s, R"({"businessType": "InsufficientPointsNotice"})"), followUp},
         u"chat-quota-blocked-card"_s,
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ChatBubble *bubble = show(chatReply(c.blocks), inputs);
        auto *notice = qobject_cast<ChatNoticeCard *>(named(bubble, c.card));
        ASSERT_TRUE(notice);
        EXPECT_TRUE(notice->semantics().liveRegion);
        // The notice is read out as one label, its title and message joined by a full stop.
        EXPECT_EQ(notice->semantics().label, notice->title() + u"。"_s + notice->message());
        EXPECT_EQ(bubble->actionRow() != nullptr, c.actions);
        EXPECT_EQ(bubble->followUps() != nullptr, c.actions);
        ASSERT_TRUE(notice->button());
        click(notice->button());
    }
    // The hard and the soft error each call the retry handler once, and the two quota cases each
    // call the subscription handler once, giving two and two.
    EXPECT_EQ(retries, 2);
    EXPECT_EQ(resolves, 2);
    ChatBubble *quotaBody = show(chatReply(cases[3].blocks), inputs);
    EXPECT_TRUE(named(quotaBody, u"chat-reply-markdown"_s)) << "the notice's own text shows above the card";

    ChatBubble *bare = show(chatReply({chatBlock(u"text"_s, u"error"_s, u"断了"_s)}));
    // The failure card still appears when no retry handler is given; it just has no button.
    auto *notice = qobject_cast<ChatNoticeCard *>(named(bare, u"chat-reply-failure-card"_s));
    ASSERT_TRUE(notice);
    EXPECT_FALSE(notice->button()) << "no retry without a paired user message";
}

// Each card takes a different way: known with data, unknown, named only by its type, known to no
// view, not an object, and known without data.
TEST_F(ChatBubbleViewTest, CardsAreShownByName)
{
    ChatBubble *bubble = show(chatReply({
        card(uR"({"name": "PointsConsumptionCard", "data": {"text": "", "amount": 120}})"_s),
        card(uR"({"name": "Mystery", "data": {"g": 7, "f": 6, "e": 5, "d": 4, "c": 3, "b": [1, 2], "a": 1}})"_s),
        card(uR"({"type": "WeatherWind", "data": []})"_s),
        card(uR"({"name": "FocusCard", "data": {"status": 1}})"_s),
        card(uR"([1, 2])"_s),
        card(uR"({"name": "PointsConsumptionCard"})"_s),
    }));
    QWidget *points = named(bubble, u"chat-points-consumption-card"_s);
    ASSERT_TRUE(points);
    // The text in the data is empty, so the line is made from the amount, as the prefix followed
    // by 120.
    EXPECT_EQ(points->findChild<NolkText *>()->text(), S::current().chatPointsConsumptionPrefix() + u" 120"_s);
    const QList<ChatGenericCard *> generic = visible<ChatGenericCard>(bubble);
    ASSERT_EQ(generic.size(), 3);
    // The card has seven entries and its keys run backwards from g to a. A QJsonObject hands out
    // its keys sorted, so rows read from one would begin with a. The nested array is written
    // compactly, without the space it has in the source.
    EXPECT_EQ(generic[0]->rows(), (QStringList {u"g: 7"_s, u"f: 6"_s, u"e: 5"_s, u"d: 4"_s, u"c: 3"_s, u"b: [1,2]"_s}))
        << "the first six entries, in the card's order";
    // WeatherWind with an array as its data ends up as a generic card, since the wind view needs
    // an object.
    EXPECT_EQ(generic[1]->findChild<NolkText *>(u"chat-generic-card-name"_s)->text(), QString())
        << "a name only from the type ends without a name";
    EXPECT_EQ(generic[2]->findChild<NolkText *>(u"chat-generic-card-name"_s)->text(), u"FocusCard");
    const QList<QWidget *> views = bubble->blockViews();
    // Six cards give six views, so odd input is shown in some form and not dropped.
    ASSERT_EQ(views.size(), 6);
    EXPECT_TRUE(views[4]->findChild<ChatMarkdown *>()) << "an array is shown as text";
    EXPECT_TRUE(named(views[5], u"chat-points-consumption-card"_s)) << "without data the prefix alone shows";
}

// Sends cards with usable data to their own views, and takes the schedule card through a
// confirmation from click to settled state.
TEST_F(ChatBubbleViewTest, ScheduleWeatherAndNamedCardsGoToTheirViews)
{
    std::optional<ChatScheduleCardItem> confirmed;
    ChatContentBlock scheduleBlock = card(
        uR"({"name": "ScheduleCreateCard", "data": {"status": 1, "scheduleList": [{"scheduleId": "s1", "title": "Sync"}]}})"_s);
    ChatBubble *bubble = show(
        chatReply(
            {scheduleBlock, card(uR"({"name": "MusicCard", "data": {"songName": "Clair de Lune"}})"_s),
             card(uR"({"name": "PodcastRecommendationList", "data": {"list": [{"songId": 1}, {"songId": 2}]}})"_s),
             card(uR"({"name": "WeatherInfoMultiDay", "data": {}})"_s),
             card(uR"({"name": "WeatherWind", "data": {"wind": "北风"}})"_s)}),
        {.cardActionsEnabled = true,
         .onConfirmScheduleCard
         = [&](const ChatContentBlock &block, const ChatScheduleCardItem &item) -> QCoro::Task<bool> {
             EXPECT_EQ(block, scheduleBlock);
             confirmed = item;
             co_return true;
         }});
    auto *schedule = bubble->findChild<ChatScheduleCard *>();
    ASSERT_TRUE(schedule);
    auto *confirm = schedule->findChild<NolkButton *>(u"chat-schedule-card-action-0"_s);
    ASSERT_TRUE(confirm && confirm->usable());
    click(confirm);
    // The confirmation runs as a coroutine, so the result may arrive after the click has returned;
    // the test waits for it and does not read it at once.
    ASSERT_TRUE(waitUntil([&] { return schedule->isSettled(0); }));
    ASSERT_TRUE(confirmed);
    EXPECT_EQ(confirmed->scheduleId, u"s1"_s);
    EXPECT_TRUE(bubble->findChild<ChatMusicItemCard *>());
    auto *podcasts = bubble->findChild<ChatPodcastListCard *>();
    ASSERT_TRUE(podcasts);
    EXPECT_EQ(podcasts->items().size(), 2);
    EXPECT_TRUE(bubble->findChild<WeatherFallbackMultiDayCard *>()) << "an empty multi-day card falls back";
    // With an object as its data the same card name reaches the wind view, unlike the array in the
    // test above.
    EXPECT_TRUE(named(bubble, u"weather-wind-card"_s));

    // The button stays in place when card actions are off, but it cannot be used.
    ChatBubble *older = show(chatReply({scheduleBlock}), {.cardActionsEnabled = false});
    EXPECT_FALSE(older->findChild<NolkButton *>(u"chat-schedule-card-action-0"_s)->usable()) << "not the last message";
}

// Checks which connectors get a card, what each card says, and that the busy state is applied to
// existing cards without making them again.
TEST_F(ChatBubbleViewTest, ConnectorCardsAuthoriseAndShowTheRunningOne)
{
    QList<QString> asked;
    // Five connectors give four cards, because slack is already connected. The second gmail has
    // spaces around its name, is not merged with the first, and must still be known as the same
    // app. With slack left out, acme is cards[3].
    const ChatContentBlock block
        = chatBlock(u"text"_s, u"connector_status"_s, {},
                    R"({"connectors": [{"app": "gmail"}, {"app": "notion", "status": "action_required"},
                           {"app": " gmail "}, {"app": "slack", "connected": true}, {"app": "acme", "provider": "x"}]})");
    ChatBubbleInputs inputs {.onAuthorizeConnector
                             = [&](const ChatConnectorStatusItem &item) { asked.append(item.app); }};
    ChatBubble *bubble = show(chatReply({block}), inputs);
    auto *connectors = qobject_cast<ChatConnectorStatusBlock *>(bubble->blockViews().value(0));
    ASSERT_TRUE(connectors);
    const QList<ChatConnectorAuthCard *> cards = connectors->cards();
    ASSERT_EQ(cards.size(), 4) << "the connected one is left out";
    const S s = S::current();
    EXPECT_EQ(cards[0]->title(), u"Gmail");
    EXPECT_EQ(cards[0]->subtitle(), s.chatConnectorAuthorizeHint());
    EXPECT_EQ(cards[0]->button()->semanticLabel(), s.connectorStatusConnect());
    // The status action_required changes both the hint and the button, from connecting to
    // authorizing again.
    EXPECT_EQ(cards[1]->subtitle(), s.connectorStatusActionRequired());
    EXPECT_EQ(cards[1]->button()->semanticLabel(), s.connectorReauthorize());
    EXPECT_EQ(cards[3]->findChild<NolkIcon *>()->asset(), u"assets/icons/nolk/connector.svg")
        << "an unknown app gets the generic mark";
    click(cards[1]->button());
    EXPECT_EQ(asked, QList<QString> {u"notion"_s});

    // The rest of the inputs is kept, so the handler is still set and a click on a busy card
    // really could reach it.
    inputs.authorizingConnector = u"gmail"_s;
    bubble->setInputs(inputs);
    ASSERT_EQ(bubble->blockViews().value(0), connectors) << "the busy state changes in place";
    EXPECT_TRUE(cards[0]->isAuthorizing());
    EXPECT_TRUE(cards[2]->isAuthorizing()) << "both cards of the app";
    EXPECT_TRUE(cards[0]->button()->loading());
    EXPECT_FALSE(cards[0]->button()->isInteractive());
    EXPECT_FALSE(cards[1]->isAuthorizing());
    click(cards[0]->button());
    EXPECT_EQ(asked.size(), 1) << "a busy card does nothing";

    // When nothing is left to connect, the block keeps its place in blockViews() but is hidden, so
    // the views still line up with the blocks.
    ChatBubble *connected = show(chatReply({chatBlock(u"text"_s, u"connector_authorization"_s, {},
                                                      R"({"connectors": [{"app": "gmail", "connected": true}]})")}));
    EXPECT_FALSE(connected->blockViews().value(0)->isVisibleTo(connected));
    EXPECT_TRUE(visible<ChatConnectorStatusBlock>(connected).isEmpty());
}

// Walks the reply with the Tab key and compares what was reached with the widgets that can act. It
// then checks that the reached widgets and the readable texts have something to say to a screen
// reader.
TEST_F(ChatBubbleViewTest, TabReachesEveryBlockThatActsAndEachNamesItself)
{
    const ChatBubbleInputs inputs {.onRegenerate = [] {},
                                   .onAuthorizeConnector = [](const ChatConnectorStatusItem &) {},
                                   .isNewestReply = true,
                                   .onFollowUp = [](const QString &) {}};
    ChatBubble *bubble = show(
        chatReply({
            chatBlock(u"text"_s, u"thought"_s, u"想一想"_s, R"({"startTime": 0, "endTime": 1500})"),
            image(picture(u"1.png"_s)),
            image(picture(u"2.png"_s)),
            body(u"可读的正文"_s),
            image(picture(u"3.png"_s)),
            chatBlock(u"file"_s, std::nullopt, u"report.pdf"_s, R"({"url": "https://files.example/r.pdf"})"),
            chatBlock(u"audio"_s, std::nullopt, u"clip"_s, R"({"url": "https://files.example/a.mp3"})"),
            chatBlock(u"text"_s, u"connector_status"_s, {}, R"({"connectors": [{"app": "gmail"}]})"),
            chatBlock(u"sources"_s, std::nullopt, {}, R"({"sources": [{"title": "A", "link": "https://a.example"}]})"),
            chatBlock(u"suggestion"_s, u"followUp"_s, {}, R"({"suggestions": ["再说说"]})"),
        }),
        inputs);
    // Lets the pictures get past loading first, so no view changes its state or is swapped in the
    // middle of the walk.
    waitUntil([&] {
        for (NolkMediaImage *image : bubble->findChildren<NolkMediaImage *>()) {
            if (image->phase() == NolkMediaImage::Phase::loading)
                return false;
        }
        return true;
    });
    // Key focus needs an active window; without one QApplication::focusWidget() would be null.
    m_root->activateWindow();
    bubble->setFocus();

    // Starts at the bubble and presses Tab, collecting each newly focused widget. It stops when
    // focus is lost or comes round to a widget already seen, and the limit of 40 ends the walk if
    // neither happens.
    const auto tabThrough = [&] {
        bubble->setFocus();
        QList<QWidget *> out;
        for (int i = 0; i < 40; ++i) {
            // The key goes to the widget that has focus, as a real one would, or to the root when
            // there is none.
            QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : m_root.get(), Qt::Key_Tab);
            QWidget *focused = QApplication::focusWidget();
            if (!focused || out.contains(focused))
                break;
            out.append(focused);
        }
        return out;
    };
    // ASSERT_TRUE returns from the lambda alone, which is allowed because the lambda returns
    // nothing; the test itself goes on.
    const auto expectNamed = [](const QList<QWidget *> &widgets) {
        for (QWidget *w : widgets) {
            QAccessibleInterface *face = QAccessible::queryAccessibleInterface(w);
            ASSERT_TRUE(face) << w->metaObject()->className();
            EXPECT_FALSE(face->text(QAccessible::Name).trimmed().isEmpty())
                << w->metaObject()->className() << " " << w->objectName().toStdString() << " has no name";
        }
    };
    const QList<QWidget *> reached = tabThrough();
    QList<QWidget *> acting;
    acting.append(bubble->findChild<ChatThoughtSection *>());
    auto *strip = bubble->findChild<ChatImageStrip *>();
    ASSERT_TRUE(strip);
    // The strip is no stop of its own: each of its tiles must be reachable.
    for (NolkPressable *tile : strip->tiles())
        acting.append(tile);
    acting.append(bubble->findChild<ChatImageBlock *>());
    acting.append(bubble->findChild<ChatFileBlock *>());
    auto *connector = bubble->findChild<ChatConnectorAuthCard *>();
    ASSERT_TRUE(connector);
    acting.append(connector->button());
    acting.append(named(bubble, u"assistant-follow-up-0"_s));
    for (QWidget *w : acting) {
        ASSERT_TRUE(w);
        EXPECT_TRUE(reached.contains(w)) << w->metaObject()->className() << " is not reached by Tab";
    }
    QWidget *chip = named(bubble, u"assistant-sources-toolbar-chip"_s);
    ASSERT_TRUE(chip);
    // Focus may sit on a part inside the chip, so a reached widget counts when it is the chip or
    // lies within it.
    EXPECT_TRUE(std::ranges::any_of(reached, [&](QWidget *w) { return chip->isAncestorOf(w) || w == chip; }))
        << "the sources chip is reached by Tab";
    EXPECT_FALSE(std::ranges::any_of(reached, [&](QWidget *w) { return qobject_cast<ChatAudioBlock *>(w); }))
        << "the audio card does nothing, so Tab passes it";

    // A reply's texts are read out: the body's paragraph and the audio card.
    const auto named_ = [](QWidget *w) {
        QAccessibleInterface *face = QAccessible::queryAccessibleInterface(w);
        return face ? face->text(QAccessible::Name) + u" "_s + face->text(QAccessible::Value) : QString();
    };
    EXPECT_TRUE(named_(bubble->findChild<ChatAudioBlock *>()).contains(u"clip"_s));
    bool bodyRead = false;
    // The paragraph may be offered through the text interface or as a name or value, and either
    // way is enough for a screen reader.
    for (SelectableText *text : bubble->findChildren<SelectableText *>()) {
        QAccessibleInterface *face = QAccessible::queryAccessibleInterface(text);
        if (face && face->textInterface()
            && face->textInterface()->text(0, face->textInterface()->characterCount()).contains(u"可读的正文"_s))
            bodyRead = true;
        if (named_(text).contains(u"可读的正文"_s))
            bodyRead = true;
    }
    EXPECT_TRUE(bodyRead) << "the body's paragraph is readable by a screen reader";
    expectNamed(reached);

    // The walk is repeated with the thought open, as its content may bring further widgets into
    // the Tab order.
    auto *thought = bubble->findChild<ChatThoughtSection *>();
    click(thought);
    settle();
    ASSERT_TRUE(thought->isExpanded());
    expectNamed(tabThrough());
}

// Checks the chip, its panel and the rows in it: which sources are listed, how the panel opens and
// closes, and which links may leave the app.
TEST_F(ChatBubbleViewTest, TheSourcesPanelOpensWebLinksOnly)
{
    QList<QUrl> launched;
    // The hook records addresses instead of opening them, and reports success.
    ExternalUrlLauncher::setForTesting([&](const QUrl &url) {
        launched.append(url);
        return true;
    });
    // The json delimiter is needed because the script link contains a bracket followed by a quote,
    // which would end a plain raw string. Of the seven entries, the one with a blank title and the
    // one that is no object are dropped, so five remain. The sub type kbsources selects the book
    // icon and the other panel title.
    ChatBubble *bubble = show(chatReply({body(u"答"_s), chatBlock(u"sources"_s, u"kbsources"_s, {}, R"json({"sources": [
        {"title": "网页", "link": "https://a.example/x", "description": "第一行\\n第二行", "source": "a.example"},
        {"title": "本地", "link": "file:///etc/passwd"},
        {"title": "脚本", "link": "javascript:alert(1)"},
        {"title": "自定义", "link": "nolk://open"},
        {"title": "无链接"},
        {"title": "  "},
        "skip"]})json")}));
    auto *chip = bubble->findChild<ChatSourcesToolbarChip *>();
    ASSERT_TRUE(chip);
    EXPECT_EQ(chip->panelTitle(), S::current().chatKbSourcesCount(5));
    EXPECT_EQ(chip->findChild<NolkText *>(u"assistant-sources-count"_s)->text(), u"5");
    EXPECT_EQ(chip->findChild<NolkIcon *>(u"assistant-sources-icon"_s)->asset(), u"assets/icons/nolk/book.svg");
    auto *face = chip->findChild<NolkPressable *>(u"assistant-sources-chip"_s);
    ASSERT_TRUE(face);
    EXPECT_EQ(face->focusPolicy(), Qt::StrongFocus);
    face->setFocus();
    QTest::keyClick(face, Qt::Key_Return);
    ASSERT_TRUE(chip->popover()->isOpen()) << "the keyboard opens it";
    EXPECT_EQ(face->semantics().expanded, true);
    click(face);
    EXPECT_FALSE(chip->popover()->isOpen()) << "a click closes it";
    click(face);
    ASSERT_TRUE(chip->popover()->isOpen());
    const QList<ChatSourceRow *> rows = chip->popover()->card()->findChildren<ChatSourceRow *>();
    ASSERT_EQ(rows.size(), 5);
    // In a raw string, two backslashes and an n are JSON for a backslash followed by an n, not for
    // a line break. The row must show that pair as a space.
    EXPECT_EQ(rows[0]->shownDescription(), u"第一行 第二行");
    EXPECT_FALSE(rows[4]->isInteractive()) << "a row without a link does nothing";
    EXPECT_EQ(rows[4]->cursor().shape(), Qt::ArrowCursor);
    // All five rows are clicked, including those whose links must be refused.
    for (ChatSourceRow *row : rows)
        click(row);
    // Waits for the one link that may open, then handles pending events, so that a refused link
    // opened late would still be recorded before the list is compared.
    ASSERT_TRUE(waitUntil([&] { return !launched.isEmpty(); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(launched, QList<QUrl> {QUrl(u"https://a.example/x"_s)}) << "file, script and custom links are dropped";
}

// Suggestions from several blocks are joined in order, blanks are dropped, and the list is cut at
// three.
TEST_F(ChatBubbleViewTest, FollowUpsAreCappedAndOnlyUnderTheNewestFinishedReply)
{
    QStringList sent;
    ChatBubbleInputs inputs {.isNewestReply = true, .onFollowUp = [&](const QString &text) { sent.append(text); }};
    const QList<ChatContentBlock> blocks {
        body(u"答"_s),
        chatBlock(u"suggestion"_s, u"followUp"_s, {}, R"({"suggestions": ["一", " "]})"),
        chatBlock(u"suggestion"_s, u"followUp"_s, {}, R"({"suggestions": ["二", "三", "四"]})"),
    };
    ChatBubble *bubble = show(chatReply(blocks), inputs);
    ASSERT_TRUE(bubble->followUps());
    EXPECT_EQ(bubble->followUps()->objectName(), u"assistant-follow-ups-ai_1");
    const QList<NolkButton *> buttons = bubble->followUps()->findChildren<NolkButton *>();
    // The blank one goes and the other four are joined across both blocks; the cut then removes
    // the last, so index 2 is the first entry but one of the second block.
    ASSERT_EQ(buttons.size(), 3);
    EXPECT_EQ(buttons[2]->objectName(), u"assistant-follow-up-2");
    EXPECT_EQ(buttons[2]->semanticLabel(), u"三");
    EXPECT_EQ(buttons[0]->focusPolicy(), Qt::StrongFocus);
    click(buttons[1]);
    EXPECT_EQ(sent, QStringList {u"二"_s});

    // The conditions are tried one at a time: first not the newest, then the newest but still
    // streaming. The handler stays set in both cases.
    inputs.isNewestReply = false;
    EXPECT_FALSE(show(chatReply(blocks), inputs)->followUps());
    inputs.isNewestReply = true;
    inputs.streaming = true;
    EXPECT_FALSE(show(chatReply(blocks, true), inputs)->followUps()) << "not while streaming";
}

// A file named by a reply may be opened only through a web address. Local paths, file addresses
// and app schemes must leave the block without a click action or a trailing icon.
TEST_F(ChatBubbleViewTest, AReplysFileOpensOnlyFromTheWeb)
{
    int opened = 0;
    // The opener is replaced by a counter, so a wrongly accepted path shows up in the count and
    // starts nothing.
    FilePreviewService::setOpenerForTesting([&](const QString &, const QString &) {
        ++opened;
        return true;
    });
    // The last case has a local path as well as a web address: the web address makes it
    // interactive, and the path must not stand in its way.
    const struct {
        QByteArray extra;
        bool interactive;
    } cases[] = {
        {R"({"localPath": "/usr/bin/xterm", "name": "xterm"})", false},
        {R"({"localPath": "/tmp/run.desktop", "url": "file:///tmp/run.desktop"})", false},
        {R"({"url": "nolk-app://open?x=1"})", false},
        {R"({"url": "https://files.example/a.pdf", "localPath": "/etc/passwd", "size": "1048576"})", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.extra.toStdString());
        ChatBubble *bubble = show(chatReply({chatBlock(u"file"_s, std::nullopt, u"文件名"_s, c.extra)}));
        auto *file = qobject_cast<ChatFileBlock *>(bubble->blockViews().value(0));
        ASSERT_TRUE(file);
        EXPECT_EQ(file->isInteractive(), c.interactive);
        EXPECT_EQ(file->findChild<NolkIcon *>(u"chat-media-trailing"_s) != nullptr, c.interactive);
        // The interactive case is not clicked, as that click would be meant to open something. The
        // count must therefore stay at zero.
        if (!c.interactive)
            click(file);
    }
    QCoreApplication::processEvents();
    EXPECT_EQ(opened, 0) << "no local path is ever opened";

    // An audio block that has no web address and a duration of 0 shows neither a play mark nor a
    // time; 0 must not appear as 00:00.
    ChatBubble *audio
        = show(chatReply({chatBlock(u"audio"_s, std::nullopt, {}, R"({"url": "rtsp://x/a", "duration": 0})")}));
    auto *clip = qobject_cast<ChatAudioBlock *>(audio->blockViews().value(0));
    ASSERT_TRUE(clip);
    EXPECT_FALSE(clip->showsPlay());
    EXPECT_EQ(clip->name(), QString());
    EXPECT_TRUE(clip->durationLabel().isEmpty());
}

// Loads one good and one missing picture in the same reply and checks the box before, during and
// after. The text between them keeps them from joining into a strip.
TEST_F(ChatBubbleViewTest, AnImageFitsIntoAtMost300AndFallsBackToItsText)
{
    gateway.route("GET", u"/gone.png"_s, FakeResponse::raw("no", "text/plain", 404));
    const QString base = gateway.baseUrl().toString();
    ChatContentBlock loads(u"image"_s, std::nullopt, QString(), QJsonObject {{u"url"_s, picture(u"wide.png"_s)}});
    ChatContentBlock fails(u"image"_s, std::nullopt, u"图片没了"_s,
                           QJsonObject {{u"url"_s, QString(base + u"/gone.png"_s)}});
    ChatBubble *bubble = show(chatReply({loads, body(u"间隔"_s), fails}));
    auto *shown = qobject_cast<ChatImageBlock *>(bubble->blockViews().value(0));
    auto *broken = qobject_cast<ChatImageBlock *>(bubble->blockViews().value(2));
    ASSERT_TRUE(shown && broken);
    // Read before the event loop runs again, so the picture cannot have arrived yet.
    EXPECT_EQ(shown->height(), ChatImageBlock::kLoadingHeight) << "a 200 high box while it loads";
    // Both ends are awaited, as the two requests may finish in either order.
    ASSERT_TRUE(
        waitUntil([&] { return shown->image()->phase() == NolkMediaImage::Phase::picture && broken->fallback(); }));
    // The box takes a new height once the picture is in, so the layout must run before sizes are
    // read.
    settle();
    EXPECT_EQ(shown->height(), 300);
    EXPECT_EQ(shown->image()->geometry().size(), QSize(450, 300)) << "fitted and centred";
    // The centre of a whole-number rectangle is rounded, so it may be off by one.
    EXPECT_NEAR(shown->image()->geometry().center().x(), shown->width() / 2, 1);
    EXPECT_TRUE(shown->isInteractive());
    EXPECT_EQ(broken->fallback()->text(), u"图片没了");
    EXPECT_FALSE(broken->isInteractive());
}

// A layout may ask a paragraph for its height at widths it never gets. Such questions must not
// change how it places and finds its text, so a measured paragraph is compared with an equal one
// that was never asked.
TEST_F(ChatBubbleViewTest, AParagraphMeasuredAtOtherWidthsStillDrawsAtItsOwn)
{
    const QString text = u"一段会换行的文字，"_s.repeated(12);
    auto *measured = add(new SelectableText);
    auto *fresh = add(new SelectableText);
    for (SelectableText *piece : {measured, fresh}) {
        piece->setPlainText(text);
        piece->setFixedWidth(200);
    }
    settle();
    const int narrow = measured->heightForWidth(100);
    const int wide = measured->heightForWidth(400);
    EXPECT_GT(narrow, wide);
    EXPECT_EQ(measured->heightForWidth(100), narrow) << "both widths are kept";
    EXPECT_EQ(measured->heightForWidth(200), fresh->heightForWidth(200));
    // The result is dropped on purpose: the call makes 400 the last width measured, while the
    // widget is 200 wide. The position checks below would fail if they used what that call left
    // behind.
    measured->heightForWidth(400);
    EXPECT_EQ(measured->rectAt(text.size()), fresh->rectAt(text.size())) << "hits use the widget's own width";
    EXPECT_EQ(measured->offsetAt(QPointF(150, 30)), fresh->offsetAt(QPointF(150, 30)));
}

// A stream sends the whole message again for each piece of text. Views must be kept while their
// blocks keep their kind, or the reader would lose state such as a pinned thought.
TEST_F(ChatBubbleViewTest, AStreamedUpdateKeepsTheViewsOfTheReply)
{
    ChatContentBlock thought = chatBlock(u"text"_s, u"thought"_s, u"想"_s, R"({"startTime": 0, "endTime": 10})");
    ChatContentBlock text = body(u"第一段"_s);
    ChatBubble *bubble = show(chatReply({thought, text}, true), {.streaming = true});
    const QList<QWidget *> before = bubble->blockViews();
    auto *section = qobject_cast<ChatThoughtSection *>(before.value(0));
    ASSERT_TRUE(section);
    click(section);
    ASSERT_TRUE(section->isPinned());
    // The counter is read after the first build, so the checks below see only views made since.
    const int built = bubble->viewsBuilt();
    // Fifty updates each make the last block longer, as a stream would, with the thought unchanged
    // in front of it.
    for (int i = 0; i < 50; ++i) {
        text = text.copyWithAppended(u"，接着写"_s);
        bubble->setMessage(chatReply({thought, text}, true));
    }
    EXPECT_EQ(bubble->blockViews(), before) << "the same views";
    EXPECT_EQ(bubble->viewsBuilt(), built) << "no view was rebuilt";
    EXPECT_TRUE(section->isExpanded());
    EXPECT_EQ(static_cast<ChatMarkdown *>(before[1])->text(), text.text());

    bubble->setMessage(chatReply({thought, text, image(picture(u"1.png"_s))}, true));
    EXPECT_EQ(bubble->viewsBuilt(), built + 1) << "a new block builds its own view only";
    // The image is gone and the body has become a title in the same position. The list must shrink
    // from three views to two, and the second must be a new view, as a markdown view cannot serve
    // a title.
    bubble->setMessage(chatReply({thought, chatBlock(u"text"_s, u"title"_s, u"换了"_s)}, true));
    EXPECT_EQ(bubble->blockViews().size(), 2);
    EXPECT_EQ(bubble->blockViews()[1]->objectName(), u"chat-reply-title") << "a new kind replaces the view";
}

// Three quarters of 1440 is 1080, so the cap of 556 applies; three quarters of 600 is 450, which
// is under the cap and used as it is.
TEST_F(ChatBubbleViewTest, AUserMessageIsAtMostThreeQuartersOfTheWindowAndAt556)
{
    EXPECT_EQ(ChatBubble::userMaxWidthFor(1440), 556);
    EXPECT_EQ(ChatBubble::userMaxWidthFor(600), 450);
    ChatMessage user(ChatMessage::Fields {.id = u"1"_s, .content = u"你好"_s, .role = MessageRole::user});
    ChatBubble *bubble = show(user);
    ASSERT_TRUE(bubble->userView());
    // 540 is below the cap, so here the share of the window decides: it is three quarters of 720.
    EXPECT_EQ(bubble->userView()->maximumWidth(), 540);
    EXPECT_GT(bubble->userView()->x(), bubble->width() / 2) << "at the end of the row";
}

} // namespace
} // namespace nolk::test
