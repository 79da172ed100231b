/*
 * Checks the row of actions below an assistant reply: copying, rating, the menu, sharing by link
 * and mail, and reading aloud, and also the mail address builder and the lookup of a mail program.
 * A case builds parameters from content blocks, puts a row made from them into the fixture's
 * window, drives it by clicks, keys or direct calls, and reads back labels, icons, clipboard,
 * dialogs and toasts. Time is moved by hand where a delay matters, and asynchronous work is held
 * by a latch or awaited by polling. The clipboard and the PATH variable belong to the whole
 * process, so cases give them known contents before relying on them.
 */
#include "app/generated/l10n/l10n.h"
#include "app/services/audio/playback/chat_tts_service.h"
#include "app/services/audio/playback/pcm_stream_player.h"
#include "app/services/chat/conversation_service.h"
#include "app/utils/open_external_url.h"
#include "app/widgets/base/nolk_icon.h"
#include "app/widgets/base/nolk_text_field.h"
#include "app/widgets/base/overlays/nolk_dialogs.h"
#include "app/widgets/base/overlays/nolk_popover.h"
#include "app/widgets/base/overlays/nolk_toast.h"
#include "app/widgets/business/chat_reply/chat_response_actions.h"
#include "app/widgets/composite/nolk_link_share_dialog.h"
#include "runtime/async/signal_latch.h"
#include "tests/support/coro_wait.h"
#include "tests/support/fake_clock.h"
#include "tests/support/toast_texts.h"
#include "tests/views/chat_bubble/chat_bubble_view_test_support.h"

#include <qcoro/qcorosignal.h>

#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLineEdit>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace nolk::test {
namespace {

// The sub type decides what a block adds to copied text: a body gives its cleaned text, a command
// gets a leading slash, and thought or progress gives nothing.
ChatContentBlock text(const QString &subType, const QString &value)
{
    return chatBlock(u"text"_s, subType, value);
}

// The latch is taken by value, so the waiting coroutine keeps it alive even when the case puts
// another one in its own variable. The check comes first because a signal that was already emitted
// would not wake a later wait.
QCoro::Task<> released(std::shared_ptr<SignalLatch> latch)
{
    if (!latch->isFired())
        co_await qCoro(latch.get(), &SignalLatch::fired);
}

class ChatResponseActionsTest : public ChatBubbleViewTest {
protected:
    void TearDown() override
    {
        // Toasts go before the base fixture tears down, so a text from this case cannot satisfy or
        // upset a look at the screen in the next one.
        dismissAllNolkToasts();
        ChatBubbleViewTest::TearDown();
    }
    ChatAssistantResponseActions *row(ChatAssistantActionsParams params)
    {
        return add(new ChatAssistantResponseActions(std::move(params)));
    }
    // The reply text differs from the texts the cases put in blocks, so a check can tell which of
    // the two sources was used.
    static ChatAssistantActionsParams reply(const QList<ChatContentBlock> &blocks, const QString &id = u"ai_1"_s)
    {
        return ChatAssistantActionsParams {.clientId = id, .replyText = u"fallback"_s, .blocks = blocks};
    }
};

TEST_F(ChatResponseActionsTest, TheRowHoldsItsActionsInOrderUnderTheDisclaimer)
{
    ChatAssistantResponseActions *actions = row(reply({text(u"body"_s, u"Hi"_s)}));
    EXPECT_EQ(actions->objectName(), u"assistant-response-actions-ai_1");
    EXPECT_FALSE(actions->readAloudButton()) << "no read-aloud service, no button";
    EXPECT_EQ(actions->copyButton()->objectName(), u"assistant-action-copy-ai_1");
    EXPECT_EQ(actions->likeButton()->objectName(), u"assistant-action-like-ai_1");
    EXPECT_EQ(actions->dislikeButton()->objectName(), u"assistant-action-dislike-ai_1");
    ASSERT_TRUE(actions->moreMenu());
    EXPECT_EQ(actions->moreMenu()->anchor()->objectName(), u"assistant-action-more-ai_1");
    EXPECT_FALSE(actions->sourcesChip());
    auto *disclaimer = actions->findChild<NolkText *>(u"assistant-ai-disclaimer-ai_1"_s);
    ASSERT_TRUE(disclaimer);
    EXPECT_EQ(disclaimer->text(), S::current().chatAiDisclaimer());
    EXPECT_GT(disclaimer->y(), actions->copyButton()->geometry().bottom());
    EXPECT_EQ(actions->copyButton()->size(), QSize(32, 32));
    EXPECT_LT(actions->copyButton()->x(), actions->likeButton()->x());
    EXPECT_LT(actions->likeButton()->x(), actions->dislikeButton()->x());
    EXPECT_LT(actions->dislikeButton()->x(), actions->moreMenu()->x());
    EXPECT_EQ(actions->layout()->contentsMargins().top(), 4);

    // Every action is a named button the keyboard reaches.
    for (NolkPressable *button :
         QList<NolkPressable *> {actions->copyButton(), actions->likeButton(), actions->dislikeButton(),
                                 static_cast<NolkPressable *>(actions->moreMenu()->anchor())}) {
        // Strong focus means that both Tab and a click give the button the focus.
        EXPECT_EQ(button->focusPolicy(), Qt::StrongFocus) << button->objectName().toStdString();
        EXPECT_EQ(button->semantics().role, QAccessible::Button);
        EXPECT_EQ(button->toolTip(), button->semanticLabel());
    }
    EXPECT_EQ(actions->copyButton()->semanticLabel(), S::current().msgCopy());
    EXPECT_EQ(actions->likeButton()->semanticLabel(), S::current().chatLike());
    EXPECT_EQ(actions->dislikeButton()->semanticLabel(), S::current().chatDislike());
    EXPECT_EQ(static_cast<NolkPressable *>(actions->moreMenu()->anchor())->semanticLabel(), S::current().chatMore());

    // The second row overrides what the first left at its defaults: the top margin goes from 4 to
    // 12, the menu is gone, and a single source entry is enough for the chip to appear.
    ChatAssistantActionsParams plain = reply({});
    plain.topPadding = 12;
    plain.showMoreMenu = false;
    plain.sources = ChatSourceItem::fromJsonList(QJsonArray {QJsonObject {{u"title"_s, u"t"_s}}});
    ChatAssistantResponseActions *bare = row(plain);
    EXPECT_FALSE(bare->moreMenu());
    ASSERT_TRUE(bare->sourcesChip());
    EXPECT_GT(bare->sourcesChip()->x(), bare->dislikeButton()->x()) << "the sources follow the rating";
    EXPECT_EQ(bare->layout()->contentsMargins().top(), 12);
}

TEST_F(ChatResponseActionsTest, CopyPutsThePlainTextOnTheClipboardAndChecksFor1500msFromTheLastCopy)
{
    // Installed before the row exists and moved only by hand, so the life of the check mark is
    // measured exactly and without real waiting.
    ScopedFakeClock clock;
    // The thought is left out. The body loses its strong tags, and the written-out newline escape,
    // the two real line breaks and the two spaces after them shrink to one break. The command
    // summary becomes /summary on a line of its own.
    ChatAssistantResponseActions *actions
        = row(reply({text(u"thought"_s, u"think"_s), text(u"body"_s, u"<strong>Hi</strong>\\n\n\n  there"_s),
                     text(u"command"_s, u"summary"_s)}));
    // Cleared so that text left from earlier cannot pass for a copy.
    QGuiApplication::clipboard()->clear();
    click(actions->copyButton());
    EXPECT_EQ(QGuiApplication::clipboard()->text(), u"Hi\nthere\n/summary");
    EXPECT_TRUE(actions->copied());
    EXPECT_EQ(actions->copyButton()->icon(), u"assets/icons/nolk/check.svg");
    EXPECT_EQ(actions->copyButton()->semanticLabel(), S::current().msgCopied());
    EXPECT_EQ(actions->copyButton()->semantics().selected, true);

    clock->advance(1000ms);
    EXPECT_TRUE(actions->copied());
    // The second copy comes at 1000 ms, this time by keyboard. At 2000 ms the first copy's 1500 ms
    // are over, so a check mark still there proves the restart; at 2500 ms the second copy's time
    // is up as well.
    QTest::keyClick(actions->copyButton(), Qt::Key_Space);
    clock->advance(1000ms);
    EXPECT_TRUE(actions->copied()) << "a second copy restarts the 1.5 s";
    clock->advance(500ms);
    EXPECT_FALSE(actions->copied());
    EXPECT_EQ(actions->copyButton()->icon(), u"assets/icons/nolk/copy.svg");
    EXPECT_EQ(actions->copyButton()->semanticLabel(), S::current().msgCopy());

    // Nothing that contributes: the empty text still goes on the clipboard.
    ChatAssistantResponseActions *empty = row(reply({text(u"progress"_s, u"p"_s)}, u"ai_2"_s));
    // A known text goes in first, because an empty clipboard afterwards would otherwise not show
    // that the click wrote anything.
    QGuiApplication::clipboard()->setText(u"before"_s);
    click(empty->copyButton());
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QString());
    // Without blocks the fallback text is copied.
    ChatAssistantResponseActions *fallback = row(reply({}, u"ai_3"_s));
    click(fallback->copyButton());
    EXPECT_EQ(QGuiApplication::clipboard()->text(), u"fallback");
}

TEST_F(ChatResponseActionsTest, LikeAndDislikeToggleAndANewInitialValueRevertsThem)
{
    QList<AssistantMessageFeedback> sent;
    ChatAssistantActionsParams params = reply({text(u"body"_s, u"Hi"_s)});
    // The callback gets the resulting rating, not the button that was tapped, so a withdrawn like
    // arrives as none.
    params.onFeedback = [&](AssistantMessageFeedback value) { sent.append(value); };
    ChatAssistantResponseActions *actions = row(params);

    click(actions->likeButton());
    EXPECT_EQ(actions->feedback(), AssistantMessageFeedback::like);
    EXPECT_EQ(actions->likeButton()->icon(), u"assets/icons/nolk/thumb-up-filled.svg");
    EXPECT_EQ(actions->likeButton()->semanticLabel(), S::current().chatUnlike());
    click(actions->likeButton());
    EXPECT_EQ(actions->feedback(), AssistantMessageFeedback::none) << "a second tap withdraws it";
    click(actions->likeButton());
    click(actions->dislikeButton());
    EXPECT_EQ(actions->feedback(), AssistantMessageFeedback::dislike);
    EXPECT_EQ(actions->dislikeButton()->icon(), u"assets/icons/nolk/thumb-down-filled.svg");
    EXPECT_EQ(actions->dislikeButton()->semanticLabel(), S::current().chatUndislike());
    EXPECT_FALSE(actions->likeButton()->selected());
    // Four taps give four reports. Going from like to dislike is one step, with no none reported
    // in between.
    EXPECT_EQ(sent,
              (QList {AssistantMessageFeedback::like, AssistantMessageFeedback::none, AssistantMessageFeedback::like,
                      AssistantMessageFeedback::dislike}));

    // The session failed and holds like: the new initial value shows.
    params.feedback = AssistantMessageFeedback::like;
    // The row was built with no rating given and now shows dislike. The parameter itself has
    // changed, to like, so it replaces what the taps had set.
    actions->setParams(params);
    EXPECT_EQ(actions->feedback(), AssistantMessageFeedback::like);
    // The same initial value again leaves a later tap alone.
    click(actions->likeButton());
    // The tap took like back to none, while the parameter says like just as in the previous call.
    // A parameter that has not changed is not applied again, so none stays.
    actions->setParams(params);
    EXPECT_EQ(actions->feedback(), AssistantMessageFeedback::none);

    // Another reply starts from its own value and drops the copied check.
    click(actions->copyButton());
    // Both the id and the rating differ from before. The object names of the row and its buttons
    // must follow the new id, since the widgets are reused and not built again.
    ChatAssistantActionsParams other = reply({text(u"body"_s, u"Yo"_s)}, u"ai_9"_s);
    other.feedback = AssistantMessageFeedback::dislike;
    actions->setParams(other);
    EXPECT_FALSE(actions->copied());
    EXPECT_EQ(actions->feedback(), AssistantMessageFeedback::dislike);
    EXPECT_EQ(actions->objectName(), u"assistant-response-actions-ai_9");
    EXPECT_EQ(actions->likeButton()->objectName(), u"assistant-action-like-ai_9");
}

TEST_F(ChatResponseActionsTest, TheMoreMenuOffersRegenerateOnlyWithItsCallback)
{
    int regenerated = 0;
    int deleted = 0;
    ChatAssistantActionsParams params = reply({text(u"body"_s, u"Hi"_s)});
    params.onDelete = [&] { ++deleted; };
    ChatAssistantResponseActions *actions = row(params);
    // The cast is unchecked: it relies on the menu's anchor being a NolkPressable.
    auto *anchor = static_cast<NolkPressable *>(actions->moreMenu()->anchor());
    click(anchor);
    ASSERT_TRUE(actions->moreMenu()->isOpen()) << "it opens on click";
    // The items are read from the open panel in child order, so an index here is also a position
    // in the menu.
    QList<NolkPopoverItem *> items = actions->moreMenu()->panel()->findChildren<NolkPopoverItem *>();
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items[0]->action().label, S::current().chatShare());
    EXPECT_EQ(items[1]->action().label, S::current().commonDelete());
    EXPECT_TRUE(items[1]->action().destructive);
    click(items[1]);
    EXPECT_EQ(deleted, 1);
    // Lets the events left by the first menu run out before a second row is added.
    settle();

    // The first row is not given this change. A second row is built from the altered struct, and
    // regenerate then stands first, with three items instead of two.
    params.onRegenerate = [&] { ++regenerated; };
    ChatAssistantResponseActions *three = row(params);
    auto *threeAnchor = static_cast<NolkPressable *>(three->moreMenu()->anchor());
    threeAnchor->setFocus();
    QTest::keyClick(threeAnchor, Qt::Key_Return);
    ASSERT_TRUE(three->moreMenu()->isOpen()) << "the keyboard opens it too";
    items = three->moreMenu()->panel()->findChildren<NolkPopoverItem *>();
    ASSERT_EQ(items.size(), 3);
    EXPECT_EQ(items[0]->action().label, S::current().chatRegenerate());
    EXPECT_EQ(items[0]->action().icon, u"assets/icons/nolk/refresh.svg");
    click(items[0]);
    EXPECT_EQ(regenerated, 1);
}

TEST_F(ChatResponseActionsTest, ShareShowsTheLinkCopiesItAndForwardsItByMail)
{
    QList<QUrl> launched;
    // The launcher hook reads this flag at each launch, so turning it off later makes the same
    // hook report failure.
    bool launchWorks = true;
    ExternalUrlLauncher::setForTesting([&](const QUrl &url) {
        launched.append(url);
        return launchWorks;
    });
    // Holds the link creation open, so the case can look at the row while a share is still
    // running.
    auto release = std::make_shared<SignalLatch>();
    int creates = 0;
    ChatAssistantActionsParams params = reply({text(u"body"_s, u"Hi"_s)});
    params.createShareLink = [&creates, &release]() -> QCoro::Task<MessageShareCreateResult> {
        ++creates;
        // The latch is copied into the waiting task before this coroutine is suspended. Nothing
        // captured by reference is touched after the wait, and a change here should keep it that
        // way.
        QCoro::Task<> waiting = released(release);
        co_await std::move(waiting);
        // The spaces at both ends are there to be trimmed before the link is shown. The inner
        // space and the plus sign must survive as they are, and they return as %20 and %2B in the
        // mail address.
        co_return MessageShareCreateResult {.shareUrl = u" https://s.example/a+b c "_s};
    };
    ChatAssistantResponseActions *actions = row(params);
    actions->share();
    // The running state is set before share() returns, so no wait is needed, and the second call
    // below already meets it.
    EXPECT_TRUE(actions->sharing());
    actions->share();
    EXPECT_EQ(creates, 1) << "a second share while one runs does nothing";
    click(actions->moreMenu()->anchor());
    ASSERT_TRUE(actions->moreMenu()->isOpen());
    const QList<NolkPopoverItem *> items = actions->moreMenu()->panel()->findChildren<NolkPopoverItem *>();
    ASSERT_EQ(items.size(), 2);
    EXPECT_FALSE(items[0]->tappable()) << "share is disabled while a link is made";
    // The menu was opened just to read the state of its item, so it is closed before the dialog
    // appears.
    actions->moreMenu()->requestClose();

    release->fire();
    ASSERT_TRUE(waitUntil([] { return !NolkDialogRoute::openRoutes().isEmpty(); }));
    EXPECT_FALSE(actions->sharing());
    QWidget *content = NolkDialogRoute::openRoutes().constLast()->content();
    auto *body = content->findChild<NolkLinkShareDialogBody *>();
    ASSERT_TRUE(body);
    EXPECT_EQ(body->field()->lineEdit()->text(), u"https://s.example/a+b c") << "the link as the backend gave it";
    // The dialog exists before its layout is finished. A click needs the button's real place and
    // size, hence the wait for a width above zero.
    ASSERT_TRUE(waitUntil([&] { return body->copyButton()->isVisible() && body->copyButton()->width() > 0; }));
    click(body->copyButton());
    ASSERT_TRUE(waitUntil([&] { return body->copied(); }));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), u"https://s.example/a+b c");
    click(body->emailButton());
    ASSERT_TRUE(waitUntil([&] { return !launched.isEmpty(); }));
    // The address is compared in fully encoded form, because a decoded one could hide whether the
    // plus sign and the space were escaped.
    EXPECT_EQ(launched.first().toString(QUrl::FullyEncoded),
              u"mailto:?subject="_s + QString::fromLatin1(QUrl::toPercentEncoding(S::current().shareMailSubject()))
                  + u"&body=https%3A%2F%2Fs.example%2Fa%2Bb%20c"_s);
    // With a link made and a launch that worked, no message may be left on screen.
    EXPECT_TRUE(toastTextsOnScreen().isEmpty());

    // No mail program: the failure is told, not swallowed.
    launchWorks = false;
    // The first latch has already fired and would hold nothing back. The creator refers to this
    // variable and not to the old latch, so its next call waits on the new one.
    release = std::make_shared<SignalLatch>();
    actions->share();
    release->fire();
    ASSERT_TRUE(waitUntil([] { return !NolkDialogRoute::openRoutes().isEmpty(); }));
    body = NolkDialogRoute::openRoutes().constLast()->content()->findChild<NolkLinkShareDialogBody *>();
    ASSERT_TRUE(waitUntil([&] { return body->emailButton()->isVisible() && body->emailButton()->width() > 0; }));
    click(body->emailButton());
    ASSERT_TRUE(waitUntil([] { return toastTextsOnScreen().contains(S::current().chatNoMailApp()); }));
}

TEST_F(ChatResponseActionsTest, AShareThatFailsShowsTheServersMessageOrTheFallback)
{
    // The creator reads this variable on each call, so assigning to it changes the answer to the
    // next share without building a new row. No share link is set in either answer, which is what
    // makes the share fail.
    std::optional<QString> message = u"分享太频繁"_s;
    ChatAssistantActionsParams params = reply({text(u"body"_s, u"Hi"_s)});
    params.createShareLink = [&message]() -> QCoro::Task<MessageShareCreateResult> {
        co_return MessageShareCreateResult {.resMessage = message};
    };
    ChatAssistantResponseActions *actions = row(params);
    actions->share();
    ASSERT_TRUE(waitUntil([] { return toastTextsOnScreen().contains(u"分享太频繁"_s); }));
    // The first message is removed before the second share, so the fallback is looked for on a
    // cleared screen.
    dismissAllNolkToasts();
    // A message of spaces alone counts as no message, so the row shows its own text instead of a
    // blank toast.
    message = u"  "_s;
    actions->share();
    ASSERT_TRUE(waitUntil([] { return toastTextsOnScreen().contains(S::current().chatShareLinkCreateFailed()); }));
    EXPECT_TRUE(NolkDialogRoute::openRoutes().isEmpty());
    dismissAllNolkToasts();

    // Without a creator there is nothing to wait for: the toast is there as soon as share()
    // returns, so it is checked without polling.
    ChatAssistantResponseActions *none = row(reply({text(u"body"_s, u"Hi"_s)}, u"ai_2"_s));
    none->share();
    EXPECT_TRUE(toastTextsOnScreen().contains(S::current().chatShareLinkCreateFailed())) << "no creator";
}

TEST_F(ChatResponseActionsTest, ReadAloudFollowsTheServiceAndSaysWhenThereIsNothingToRead)
{
    // No session and no audio engine: a read starts loading, then fails back to idle.
    PcmStreamPlayer player([] { return std::unique_ptr<PcmPlaybackEngine>(); });
    // The player is declared first and so destroyed last, after the service that was built on it.
    ChatTtsService service(nullptr, player);
    ChatAssistantActionsParams params = reply({text(u"body"_s, u"Hi"_s)});
    params.ttsService = &service;
    ChatAssistantResponseActions *actions = row(params);
    ChatAssistantActionButton *tts = actions->readAloudButton();
    ASSERT_TRUE(tts);
    EXPECT_EQ(tts->objectName(), u"assistant-action-tts-ai_1");
    EXPECT_LT(tts->x(), actions->copyButton()->x()) << "read aloud comes first";
    EXPECT_EQ(tts->semanticLabel(), S::current().chatReadAloud());
    EXPECT_EQ(tts->icon(), u"assets/icons/nolk/speak.svg");
    ChatAssistantResponseActions *other = row(reply({text(u"body"_s, u"Yo"_s)}, u"ai_2"_s));
    // This row was built without the service and gets it only now, so the button has to appear
    // through setParams as well as at construction.
    other->setParams([&] {
        ChatAssistantActionsParams p = reply({text(u"body"_s, u"Yo"_s)}, u"ai_2"_s);
        p.ttsService = &service;
        return p;
    }());

    QStringList labels;
    QStringList otherLabels;
    // Connected after both rows have the service. Qt calls slots in the order they were connected,
    // so a row listening to this signal has updated its button before the label is read here.
    QObject::connect(&service, &ChatTtsService::changed, actions, [&] {
        labels.append(tts->semanticLabel());
        otherLabels.append(other->readAloudButton()->semanticLabel());
        EXPECT_EQ(tts->busy(), service.state().phase == ChatTtsPhase::loading);
        const auto *spinner = tts->findChild<NolkSpinner *>();
        // A missing spinner and a hidden one both count as not spinning, which covers the time
        // before the first read and the time after it.
        EXPECT_EQ(spinner && spinner->isVisibleTo(tts), tts->busy());
    });
    EXPECT_FALSE(tts->findChild<NolkSpinner *>()) << "a spinner is made when first busy";
    click(tts);
    // The service is idle before the read starts too, so the phase alone would end the wait at
    // once. Asking for a recorded label as well makes sure that the read has begun.
    ASSERT_TRUE(waitUntil([&] { return !labels.isEmpty() && service.state().phase == ChatTtsPhase::idle; }));
    // The order of the labels matters: loading must be seen first and the normal label last, even
    // though the whole read may be over before the wait looks again.
    EXPECT_EQ(labels.first(), S::current().chatTtsLoading());
    EXPECT_EQ(labels.last(), S::current().chatReadAloud());
    EXPECT_FALSE(tts->busy());
    EXPECT_FALSE(otherLabels.contains(S::current().chatTtsLoading())) << "only the reply being read changes";

    // A thought adds nothing to read, so the click ends in a toast and the service stays idle
    // instead of starting to load.
    ChatAssistantActionsParams blank = reply({text(u"thought"_s, u"t"_s)}, u"ai_3"_s);
    blank.ttsService = &service;
    ChatAssistantResponseActions *nothing = row(blank);
    click(nothing->readAloudButton());
    EXPECT_TRUE(toastTextsOnScreen().contains(S::current().chatNothingToRead()));
    EXPECT_EQ(service.state().phase, ChatTtsPhase::idle);
}

TEST_F(ChatResponseActionsTest, TheMailUriEncodesSpacesAndPlusSignsAsData)
{
    // Inside the body, the question mark, equals sign, ampersand and plus become %3F, %3D, %26 and
    // %2B. A bare ampersand would end the body and begin another mail field, and some mail
    // programs read a bare plus as a space.
    EXPECT_EQ(chatShareMailUri(u"Shared from Nolk AI"_s, u"https://x/?a=1&b=2+3"_s).toString(QUrl::FullyEncoded),
              u"mailto:?subject=Shared%20from%20Nolk%20AI&body=https%3A%2F%2Fx%2F%3Fa%3D1%26b%3D2%2B3"_s);
    // Characters outside ASCII are encoded byte by byte from UTF-8, so the two characters of this
    // subject give six escapes.
    EXPECT_EQ(chatShareMailUri(u"分享"_s, u"l"_s).toString(QUrl::FullyEncoded),
              u"mailto:?subject=%E5%88%86%E4%BA%AB&body=l"_s);
}

// The desktop's answer, from a stand-in xdg-mime first on the PATH.
TEST(ChatMailHandlerTest, AMailProgramCountsOnlyWhenTheDesktopNamesOne)
{
    QTemporaryDir bin;
    ASSERT_TRUE(bin.isValid());
    // Kept to be put back at the end, since the variable is shared by every test in the process.
    // The checks made after it is changed do not stop the case, so the line that restores it is
    // reached.
    const QByteArray path = qgetenv("PATH");
    // Runs one lookup to its end. If no answer comes in time, the check fails and the result
    // counts as false.
    const auto asked = [] {
        const auto result = startTask(ExternalUrlLauncher::hasHandler(u"mailto"_s));
        EXPECT_TRUE(waitUntil([&] { return result->has_value(); }));
        return result->value_or(false);
    };
    // Replaces the whole script, then asks. The file must be closed before the lookup, so that its
    // text is on disk and the system agrees to run it, and it needs the owner's execute right.
    const auto answer = [&](const QByteArray &script) {
        QFile file(bin.filePath(u"xdg-mime"_s));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("#!/bin/sh\n" + script + "\n");
        file.close();
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        return asked();
    };
    // The directory goes in front, so the script is found before a real xdg-mime further along the
    // path.
    qputenv("PATH", bin.path().toLocal8Bit() + ':' + path);
    // The script names a program only if its third argument is the mail scheme's type. A lookup
    // asking for something else would get no output, so this also checks the question and not just
    // the answer.
    EXPECT_TRUE(answer(R"(test "$3" = x-scheme-handler/mailto && echo thunderbird.desktop)"));
    // Success with no output means that no program is set, so the exit code alone is not enough
    // for a yes.
    EXPECT_FALSE(answer("exit 0")) << "no default program";
    // This directory is never created and is the whole path now, so even a machine with a real
    // xdg-mime will not find one. The lookup then answers yes, which leaves it to the launch
    // itself to fail.
    qputenv("PATH", bin.path().toLocal8Bit() + "/none");
    EXPECT_TRUE(asked()) << "without xdg-mime the launch decides";
    qputenv("PATH", path);
}

} // namespace
} // namespace nolk::test
