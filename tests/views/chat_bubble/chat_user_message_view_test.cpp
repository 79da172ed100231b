/*
 * Drives the widget that draws a user's sent message and checks its layout, hover actions, voice
 * playback, transcript dialog, picture row and file opening. Each test builds its messages from
 * content blocks and attachments through one fixture helper, then finds the parts by object name
 * or type, acts on them and reads their state back. Results that arrive through the event loop are
 * awaited with waitUntil, while the fade is stepped on a fake clock. Voice playback runs against a
 * fake player whose latch the test fires, so the loading state can be held as long as needed.
 */
#include "app/generated/l10n/l10n.h"
#include "app/services/media/chat_podcast_playback_controller.h"
#include "app/services/media/file_preview_service.h"
#include "app/widgets/base/overlays/nolk_dialogs.h"
#include "app/widgets/base/overlays/nolk_toast.h"
#include "app/widgets/business/chat_reply/chat_user_message.h"
#include "app/widgets/business/composer/chat_attachment_tiles.h"
#include "app/widgets/media/nolk_image_preview.h"
#include "runtime/async/signal_latch.h"
#include "runtime/clock/timer.h"
#include "runtime/paths/standard_paths.h"
#include "tests/support/coro_wait.h"
#include "tests/support/fake_clock.h"
#include "tests/views/chat_bubble/chat_bubble_view_test_support.h"

#include <qcoro/qcorosignal.h>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtTest/QTest>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>

#include <gtest/gtest.h>

#include <algorithm>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace nolk::test {
namespace {

// Plays nothing: a play waits for the test's go, then succeeds or fails.
class FakeVoicePlayer final : public ChatPodcastAudioPlayer {
public:
    QCoro::Task<Result<void, QString>> play(QString url) override
    {
        // Recorded before the wait, so a test can see which address was asked for while the play
        // still hangs.
        played.append(url);
        // The coroutine frame holds its own reference, so the latch outlives the suspension even
        // if the member is replaced meanwhile.
        std::shared_ptr<SignalLatch> gate = go;
        // Awaiting a signal only catches the next emission. Once the latch has fired, a later play
        // must skip the wait or it would hang.
        if (!gate->isFired())
            co_await qCoro(gate.get(), &SignalLatch::fired);
        // Read after the wait, so the outcome can still be chosen while a play is pending. It also
        // means the player must outlive its suspended play.
        if (fail)
            co_return Result<void, QString>::failure(u"no"_s);
        co_return Result<void, QString>::success();
    }
    void pause() override { }
    void stop() override { ++stops; }

    std::shared_ptr<SignalLatch> go = std::make_shared<SignalLatch>();
    bool fail = false;
    QStringList played;
    int stops = 0;
};

// Takes the texts as they are at the moment of the call. Toasts can appear late and several at
// once, so callers look for a text with contains, and poll where it may come later.
QStringList userMessageToastTexts()
{
    QStringList out;
    for (NolkToast *toast : nolkToastsOnScreen())
        out.append(toast->messageText()->text());
    return out;
}

// The transcript travels as the block's text, the address and duration in its JSON data. An empty
// address still writes the url key, which gives the case of a voice block that has nothing to
// play.
ChatContentBlock voice(const QString &url, const QString &transcript, int duration)
{
    return ChatContentBlock(u"audio"_s, std::nullopt, transcript,
                            QJsonObject {{u"url"_s, url}, {u"duration"_s, duration}});
}

Attachment attachment(AttachmentType type, const QString &name, const QString &url = {}, const QString &localPath = {})
{
    Attachment a;
    a.type = type;
    a.name = name;
    // An empty address leaves the field at its default instead of assigning an empty string, so
    // "no address" is really unset.
    if (!url.isEmpty())
        a.url = url;
    a.localPath = localPath;
    return a;
}

class ChatUserMessageTest : public ChatBubbleViewTest {
protected:
    void TearDown() override
    {
        // Toasts are looked up across the screen, not per view. One left over from this test could
        // satisfy a contains check in the next.
        dismissAllNolkToasts();
        ChatBubbleViewTest::TearDown();
    }
    // The message id is fixed at u1, and voice bubbles are named from it and their index, as in
    // user-voice-u1-0. Two messages in one test therefore share names, so look parts up from the
    // returned view and not from the root. An empty onEdit or onDelete leaves out that action.
    ChatUserMessage *message(QList<ChatContentBlock> blocks, QList<Attachment> attachments = {},
                             std::function<void()> onEdit = {}, std::function<void()> onDelete = {}, int maxWidth = 556)
    {
        ChatMessage m(ChatMessage::Fields {
            .id = u"u1"_s, .role = MessageRole::user, .blocks = blocks, .attachments = attachments});
        return add(new ChatUserMessage({m, std::move(onEdit), std::move(onDelete), maxWidth}));
    }
};

TEST_F(ChatUserMessageTest, UnderRightToLeftTheMessageStandsAtTheLeftAndItsVoiceMarkLeads)
{
    // Set before the message is built, so the first half covers construction under right to left.
    // The second half flips the living view and covers the relayout.
    m_root->setLayoutDirection(Qt::RightToLeft);
    ChatUserMessage *view = message({voice(u"https://a/v.mp3"_s, u"  说点什么  "_s, 12)}, {}, [] {});
    auto *voiceView = view->findChild<ChatUserVoiceBubble *>(u"user-voice-u1-0"_s);
    ASSERT_TRUE(voiceView);
    NolkPressable *bubble = voiceView->bubble();
    // A sent message sits at the trailing side, the left under right to left.
    EXPECT_EQ(bubble->mapTo(view, QPoint(0, 0)).x(), 0);
    const QRectF mark = voiceView->markRect();
    const QRectF duration = voiceView->durationRect();
    // Read from the bubble's own spacing scale, so the expected edges follow the theme instead of
    // a copied number.
    const qreal pad = nolkSpace(bubble).insetCard();
    EXPECT_NEAR(mark.left(), pad, 1e-6) << "the mark at the bubble's left edge";
    EXPECT_GE(duration.left(), mark.right()) << "the duration to its right";
    EXPECT_NEAR(duration.right(), bubble->width() - pad, 1e-6);

    m_root->setLayoutDirection(Qt::LeftToRight);
    // The flipped direction reaches the geometry only after the pending layout work has run.
    settle();
    EXPECT_NEAR(voiceView->markRect().right(), bubble->width() - pad, 1e-6);
    EXPECT_LE(voiceView->durationRect().right(), voiceView->markRect().left());
    // The point at x = width lies one past the bubble's last pixel, so it maps exactly to the
    // view's width when the two right edges meet.
    EXPECT_EQ(bubble->mapTo(view, QPoint(bubble->width(), 0)).x(), view->width());
}

TEST_F(ChatUserMessageTest, VoiceImagesFilesAndTextStackInThatOrderOverTheHoverActions)
{
    int edits = 0;
    // The text block is passed ahead of the attachments but must end up below them, so the order
    // checked further down is the view's own and not that of the input.
    ChatUserMessage *view
        = message({voice(u"https://a/v.mp3"_s, u"  说点什么  "_s, 12), chatBlock(u"text"_s, u"body"_s, u"你好"_s)},
                  {attachment(AttachmentType::image, u"a.png"_s, picture(u"a.png"_s)),
                   attachment(AttachmentType::file, u"report.pdf"_s, u"https://f/report.pdf"_s)},
                  [&] { ++edits; });
    auto *voiceView = view->findChild<ChatUserVoiceBubble *>(u"user-voice-u1-0"_s);
    ASSERT_TRUE(voiceView);
    QWidget *images = view->findChild<QWidget *>(u"user-image-row"_s);
    ASSERT_TRUE(images);
    auto *file = view->findChild<ChatAttachmentFileTile *>(u"user-file-card"_s);
    ASSERT_TRUE(file);
    ASSERT_TRUE(view->textBubble());
    ASSERT_TRUE(view->actionRow());
    // The parts may sit at different depths in the widget tree, so their tops are compared in the
    // view's coordinates.
    const auto top = [view](QWidget *w) { return w->mapTo(view, QPoint(0, 0)).y(); };
    EXPECT_LT(top(voiceView), top(images));
    EXPECT_LT(top(images), top(file));
    EXPECT_LT(top(file), top(view->textBubble()));
    EXPECT_LT(top(view->textBubble()), top(view->actionRow()));
    // No size was given, so the subtitle is just the extension of report.pdf in capitals.
    EXPECT_EQ(file->shownSubtitle(), u"PDF");
    EXPECT_EQ(view->actionRow()->height(), 24) << "the row keeps its room while hidden";

    // The actions show while the pointer is over the message.
    EXPECT_FALSE(view->hovered());
    // The hidden row still takes up space, so it has to let the mouse through. Otherwise invisible
    // buttons would take clicks.
    EXPECT_TRUE(view->actionRow()->testAttribute(Qt::WA_TransparentForMouseEvents));
    hover(view);
    EXPECT_TRUE(view->hovered());
    EXPECT_FALSE(view->actionRow()->testAttribute(Qt::WA_TransparentForMouseEvents));
    auto *copy = view->findChild<NolkPressable *>(u"user-message-copy"_s);
    auto *edit = view->findChild<NolkPressable *>(u"user-message-edit"_s);
    ASSERT_TRUE(copy && edit);
    EXPECT_FALSE(view->findChild<NolkPressable *>(u"user-message-delete"_s)) << "no delete callback";
    EXPECT_EQ(copy->semanticLabel(), S::current().msgCopyFullText());
    EXPECT_EQ(edit->semanticLabel(), S::current().msgEdit());
    EXPECT_EQ(copy->focusPolicy(), Qt::StrongFocus);
    click(copy);
    // The transcript went in with two spaces on each side and is copied trimmed here. The
    // transcript dialog's copy keeps the spaces.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), u"说点什么\n你好") << "transcripts, then the typed text";
    EXPECT_TRUE(userMessageToastTexts().contains(S::current().msgCopied()));
    click(edit);
    EXPECT_EQ(edits, 1);
    unhover(view);
    EXPECT_FALSE(view->hovered());
}

TEST_F(ChatUserMessageTest, TheActionRowShowsOnlyWhatApplies)
{
    ChatUserMessage *onlyFiles = message({}, {attachment(AttachmentType::file, u"a.txt"_s)});
    EXPECT_FALSE(onlyFiles->actionRow()) << "no text, no callbacks: no row";
    EXPECT_FALSE(onlyFiles->textBubble());
    // Installed before the second message is built, so its fade runs on time that moves only
    // through advance.
    ScopedFakeClock clock;
    ChatUserMessage *typed = message({chatBlock(u"text"_s, u"body"_s, u"hi"_s)});
    ASSERT_TRUE(typed->actionRow());
    EXPECT_EQ(typed->actionRow()->findChildren<NolkPressable *>().size(), 1) << "copy alone";

    // The row fades in over 180 ms and out again.
    EXPECT_EQ(typed->actionsOpacity(), 0.0);
    // An active timer here would mean that each new message starts an animation with no visible
    // effect.
    for (const Timer *timer : typed->findChildren<Timer *>())
        EXPECT_FALSE(timer->isActive()) << "a new row's hidden actions have nothing to animate";
    hover(typed);
    // 96 of 180 ms is about 0.53 of the way. The bounds 0.3 and 0.7 check that the fade is under
    // way without fixing its curve.
    clock->advance(96ms);
    EXPECT_GT(typed->actionsOpacity(), 0.3);
    EXPECT_LT(typed->actionsOpacity(), 0.7);
    // This makes 192 ms in all, past the 180, so the opacity must be exactly 1.
    clock->advance(96ms);
    EXPECT_EQ(typed->actionsOpacity(), 1.0);
    unhover(typed);
    clock->advance(200ms);
    EXPECT_EQ(typed->actionsOpacity(), 0.0);
}

TEST_F(ChatUserMessageTest, VoiceBubblesSizeByDurationAndPlayThroughTheirOwnPlayer)
{
    // The width goes in steps: up to 9 seconds gives 120, 10 to 60 gives 240 and 61 gives 360. The
    // four values sit on both sides of each step.
    EXPECT_EQ(chatUserVoiceBubbleWidth(9), 120);
    EXPECT_EQ(chatUserVoiceBubbleWidth(10), 240);
    EXPECT_EQ(chatUserVoiceBubbleWidth(60), 240);
    EXPECT_EQ(chatUserVoiceBubbleWidth(61), 360);

    FakeVoicePlayer *player = nullptr;
    // The bubble owns the player it gets; the test keeps a raw pointer to the latest one made,
    // valid only while that owner lives. The factory has to be in place before the first play.
    ChatUserVoiceBubble::setPlayerFactoryForTesting([&player] {
        auto made = std::make_unique<FakeVoicePlayer>();
        player = made.get();
        return made;
    });
    // The first address is padded with spaces and must reach the player trimmed. The second block
    // has no address at all.
    ChatUserMessage *view = message({voice(u" https://a/v.mp3 "_s, u"   "_s, 12), voice(QString(), u"t"_s, 3)});
    auto *first = view->findChild<ChatUserVoiceBubble *>(u"user-voice-u1-0"_s);
    auto *silent = view->findChild<ChatUserVoiceBubble *>(u"user-voice-u1-1"_s);
    ASSERT_TRUE(first && silent);
    EXPECT_EQ(first->bubble()->width(), 240);
    EXPECT_FALSE(first->transcriptRow()) << "a blank transcript shows no row";
    EXPECT_EQ(first->bubble()->semanticLabel(), S::current().msgPlayVoice());

    // Called directly because the bubble is not interactive and a click would prove nothing about
    // the method's own guard.
    silent->togglePlayback();
    EXPECT_FALSE(silent->loading()) << "no audio address: nothing to play";
    EXPECT_FALSE(silent->bubble()->isInteractive());

    first->bubble()->setFocus();
    // Space on the focused bubble must start playback as a tap does. The fake's latch has not
    // fired yet, so the bubble stays in loading.
    QTest::keyClick(first->bubble(), Qt::Key_Space);
    EXPECT_TRUE(first->loading());
    ASSERT_TRUE(player);
    first->togglePlayback();
    // The list still holds one entry, so the second toggle did not start another play.
    EXPECT_EQ(player->played, QStringList {u"https://a/v.mp3"_s}) << "a tap while loading does nothing";
    player->go->fire();
    // Firing the latch resumes the play, but the bubble's state may change only once the event
    // loop has run.
    ASSERT_TRUE(waitUntil([&] { return first->playing(); }));
    EXPECT_FALSE(first->loading());
    EXPECT_EQ(first->bubble()->semanticLabel(), S::current().msgStopVoice());
    first->togglePlayback();
    EXPECT_FALSE(first->playing()) << "a tap while playing stops it";
    // Only a lower bound, since the bubble may stop its player at other moments too.
    EXPECT_GE(player->stops, 1);

    // The latch stays fired, so this play succeeds without another go. That relies on the bubble
    // reusing its player: a new one would bring an unfired latch and hang.
    first->togglePlayback();
    ASSERT_TRUE(waitUntil([&] { return first->playing(); }));
    Q_EMIT player->completed();
    EXPECT_FALSE(first->playing()) << "it ends idle when played out";

    // The next play passes the open latch and returns a failure, which must both raise the toast
    // and bring the bubble back to idle.
    player->fail = true;
    first->togglePlayback();
    ASSERT_TRUE(waitUntil([] { return userMessageToastTexts().contains(S::current().msgVoicePlayFailed()); }));
    EXPECT_FALSE(first->playing());
    EXPECT_FALSE(first->loading());
}

TEST_F(ChatUserMessageTest, TheTranscriptDialogCopiesOrEditsTheInstruction)
{
    int edits = 0;
    ChatUserMessage *view = message({voice(u"https://a/v.mp3"_s, u" 完整的指令 "_s, 3)}, {}, [&] { ++edits; });
    auto *voiceView = view->findChild<ChatUserVoiceBubble *>(u"user-voice-u1-0"_s);
    ASSERT_TRUE(voiceView && voiceView->transcriptRow());
    EXPECT_EQ(voiceView->transcriptRow()->semanticLabel(), S::current().msgViewVoiceFull());
    // Three seconds gives the 120 wide bubble, and the transcript row is 24 narrower, so 96.
    EXPECT_EQ(voiceView->transcriptRow()->width(), 120 - 24);
    click(voiceView->transcriptRow());
    ASSERT_TRUE(waitUntil([] { return !NolkDialogRoute::openRoutes().isEmpty(); }));
    // The last open route is the newest dialog.
    QWidget *content = NolkDialogRoute::openRoutes().constLast()->content();
    auto *copy = content->findChild<NolkPressable *>(u"user-voice-instruction-copy"_s);
    ASSERT_TRUE(copy);
    ASSERT_TRUE(content->findChild<NolkPressable *>(u"user-voice-instruction-edit"_s));
    // The button exists before it is laid out, and a click needs a shown widget with a real size.
    ASSERT_TRUE(waitUntil([&] { return copy->isVisible() && copy->width() > 0; }));
    click(copy);
    ASSERT_TRUE(waitUntil([] { return userMessageToastTexts().contains(S::current().msgCopied()); }));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), u" 完整的指令 ") << "the whole transcript, untrimmed";

    voiceView->openTranscript();
    ASSERT_TRUE(waitUntil([] { return !NolkDialogRoute::openRoutes().isEmpty(); }));
    auto *edit = NolkDialogRoute::openRoutes().constLast()->content()->findChild<NolkPressable *>(
        u"user-voice-instruction-edit"_s);
    ASSERT_TRUE(waitUntil([&] { return edit->isVisible() && edit->width() > 0; }));
    click(edit);
    // Polled because the edit callback may run after the click has returned.
    ASSERT_TRUE(waitUntil([&] { return edits == 1; }));
}

TEST_F(ChatUserMessageTest, TheImageRowScrollsOnlyWhenWiderThanTheMessage)
{
    // The third picture has no name, which brings out the fallback label.
    const QList<Attachment> three {attachment(AttachmentType::image, u"1.png"_s, picture(u"1.png"_s)),
                                   attachment(AttachmentType::image, u"2.png"_s, picture(u"2.png"_s)),
                                   attachment(AttachmentType::image, QString(), picture(u"3.png"_s))};
    ChatUserMessage *wide = message({}, three, {}, {}, 200);
    auto *group = wide->findChild<ChatUserAttachmentGroup *>();
    ASSERT_TRUE(group);
    ASSERT_TRUE(group->imageScroll()) << "3 x 64 + 2 x 12 = 216 > 200";
    EXPECT_EQ(group->imageScroll()->width(), 200);
    EXPECT_EQ(group->imageScroll()->itemCount(), 3);
    const QList<ChatAttachmentImageTile *> tiles = group->findChildren<ChatAttachmentImageTile *>();
    ASSERT_EQ(tiles.size(), 3);
    EXPECT_EQ(tiles[2]->face()->semanticLabel(), S::current().msgImageFallback()) << "a nameless image";
    EXPECT_FALSE(tiles[0]->removeButton());
    EXPECT_EQ(tiles[0]->state(), ChatAttachmentTileState::complete);

    // A tap opens every picture of the message, at the one tapped.
    click(tiles[1]->face());
    ImagePreview *preview = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (preview = ImagePreview::openOver(m_root.get())) != nullptr; }));
    EXPECT_EQ(preview->pageCount(), 3);
    EXPECT_EQ(preview->currentIndex(), 1);
    // The preview is destroyed some time after closePreview, so the raw pointer must not be used
    // from then on. The QPointer turns null at destruction, which is what the wait looks for.
    const QPointer<ImagePreview> open(preview);
    preview->closePreview();
    ASSERT_TRUE(waitUntil([&] { return open.isNull(); }));

    // Same width limit with one picture less, so only the row's length decides between the scroll
    // and the plain row.
    ChatUserMessage *fits = message({}, three.mid(0, 2), {}, {}, 200);
    auto *fitting = fits->findChild<ChatUserAttachmentGroup *>();
    EXPECT_FALSE(fitting->imageScroll()) << "2 x 64 + 12 = 140 fits";
    ASSERT_TRUE(fitting->imageRow());
}

TEST_F(ChatUserMessageTest, ManyPicturesKeepTheirOrderAndFullHeightAnchoredAtTheEnd)
{
    QList<Attachment> eight;
    for (int i = 1; i <= 8; ++i) {
        const QString name = QString::number(i) + u".png"_s;
        eight.append(attachment(AttachmentType::image, name, picture(name)));
    }
    ChatUserMessage *view = message({}, eight);
    auto *group = view->findChild<ChatUserAttachmentGroup *>();
    ASSERT_TRUE(group);
    ChatAttachmentHorizontalScroll *scroll = group->imageScroll();
    ASSERT_TRUE(scroll) << "8 x 64 + 7 x 12 = 596 > 556";
    QScrollBar *bar = scroll->scrollArea()->horizontalScrollBar();
    // The overflow state and the bar's range are settled by later layout passes. Positions read
    // before that would be those of an unscrolled row.
    ASSERT_TRUE(waitUntil([&] { return scroll->overflows() && bar->maximum() > 0; }));
    QWidget *viewport = scroll->scrollArea()->viewport();
    QList<ChatAttachmentImageTile *> tiles = group->findChildren<ChatAttachmentImageTile *>();
    ASSERT_EQ(tiles.size(), 8);
    // findChildren follows the object tree, not the screen. Sorting by x makes the label check
    // below compare what is seen from left to right with the order given.
    std::sort(tiles.begin(), tiles.end(), [](QWidget *a, QWidget *b) { return a->x() < b->x(); });
    for (int i = 0; i < 8; ++i) {
        ChatAttachmentImageTile *tile = tiles[i];
        EXPECT_EQ(tile->face()->semanticLabel(), QString::number(i + 1) + u".png"_s) << "left to right in order";
        EXPECT_EQ(tile->face()->geometry(), QRect(0, 0, 64, 64)) << "no room for a remove mark it has not";
        const QRect shown(tile->mapTo(viewport, QPoint(0, 0)), tile->size());
        EXPECT_GE(shown.top(), 0) << i;
        // Both bottoms are QRect's inclusive last row, so they compare directly without adding
        // one.
        EXPECT_LE(shown.bottom(), viewport->rect().bottom()) << "the whole height shows: " << i;
    }
    // The sent message hugs the right, so the row shows its end first.
    EXPECT_EQ(bar->value(), bar->maximum());
    const QRect last(tiles[7]->mapTo(viewport, QPoint(0, 0)), tiles[7]->size());
    EXPECT_TRUE(viewport->rect().contains(last)) << "the last picture shows whole";
    // The row is 596 wide in a view of at most 556, so at the end at least 40 pixels of it lie off
    // the left.
    EXPECT_LT(tiles[0]->mapTo(viewport, QPoint(0, 0)).x(), 0) << "the first is scrolled off to the left";
    // Scrolled to the start, the first shows.
    bar->setValue(bar->minimum());
    EXPECT_TRUE(viewport->rect().contains(QRect(tiles[0]->mapTo(viewport, QPoint(0, 0)), tiles[0]->size())));
}

TEST_F(ChatUserMessageTest, AFileOpensFromTheAppsOwnFoldersOrTheWebOnly)
{
    QList<QString> opened;
    // Stands in for the real opener and records the path it is handed, so no outside program
    // starts.
    FilePreviewService::setOpenerForTesting([&](const QString &path, const QString &) {
        opened.append(path);
        return true;
    });
    QTemporaryDir outside;
    const QString foreign = outside.filePath(u"notes.txt"_s);
    // The file really exists, so it is refused for where it lies and not for being missing.
    QFile(foreign).open(QIODevice::WriteOnly);
    const QString ownFolder = StandardPaths::privateTemp();
    ASSERT_FALSE(ownFolder.isEmpty());
    const QString own = ownFolder + u"/user-bubble-test.txt"_s;
    {
        // The inner scope closes the file before its path is resolved. It must exist by then,
        // because canonicalFilePath returns an empty string for a missing file.
        QFile file(own);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("x");
    }
    // The result has symbolic links resolved, so it is compared with the canonical path and not
    // with the one passed in.
    EXPECT_EQ(chatUserAttachmentOpenablePath(own), QFileInfo(own).canonicalFilePath());
    EXPECT_EQ(chatUserAttachmentOpenablePath(foreign), QString());
    // For a folder /t/app this gives /t/app/../appx, which is /t/appx: a sibling whose name merely
    // begins like the folder's. Comparing raw prefixes would take it for a path inside.
    EXPECT_EQ(chatUserAttachmentOpenablePath(ownFolder + u"/../"_s + QFileInfo(ownFolder).fileName() + u"x"_s),
              QString());

    // One card for each case: a path inside the app's folder, a path outside it, neither path nor
    // address, and an address that is not a web one.
    ChatUserMessage *view = message({},
                                    {attachment(AttachmentType::file, u"own.txt"_s, {}, own),
                                     attachment(AttachmentType::file, u"foreign.txt"_s, {}, foreign),
                                     attachment(AttachmentType::file, u"none.txt"_s),
                                     attachment(AttachmentType::file, u"script.sh"_s, u"file:///bin/sh"_s)});
    const QList<ChatAttachmentFileTile *> cards = view->findChildren<ChatAttachmentFileTile *>();
    ASSERT_EQ(cards.size(), 4);
    EXPECT_TRUE(cards[0]->face()->isInteractive());
    EXPECT_FALSE(cards[1]->face()->isInteractive()) << "a path outside the app's folders does not open";
    EXPECT_FALSE(cards[2]->face()->isInteractive()) << "neither path nor address";
    EXPECT_FALSE(cards[3]->face()->isInteractive()) << "only a web address acts";
    EXPECT_EQ(cards[2]->shownSubtitle(), u"TXT");
    click(cards[0]->face());
    ASSERT_TRUE(waitUntil([&] { return !opened.isEmpty(); }));
    // The opener gets the resolved path, the same one that was checked against the app's folders.
    EXPECT_EQ(opened, QList<QString> {QFileInfo(own).canonicalFilePath()});
    // This file lies in the app's own folder, so the temporary directory's cleanup does not reach
    // it.
    QFile::remove(own);
}

} // namespace
} // namespace nolk::test
