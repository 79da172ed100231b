/*
 * Opens real sync-prompt windows from a process that acts as the main window, and checks who may
 * answer, replace or dismiss them. The fixture starts the window server and points it at the
 * program beside the test binary; open() then starts a prompt whose answer lands in a shared
 * PendingPrompt. The cases compare two views: the manager's static state (pending, window id,
 * start or end) and the server's own window list. Because the manager is static, the cases end by
 * waiting until their prompt windows are gone.
 */
#include "app/services/meeting/meeting_window_arguments.h"
#include "app/services/meeting/window/meeting_sync_prompt_window_manager.h"
#include "runtime/testing/test_hooks.h"
#include "runtime/windows/multi_window_server.h"
#include "tests/support/coro_wait.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFileInfo>
#include <QtCore/QPointer>

#include <gtest/gtest.h>

#include <memory>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace nolk::test {
namespace {

// A prompt process starts, loads the application library and shows its window.
constexpr auto kPromptBound = 60s;

// The answer of a prompt still open, kept while the case goes on.
struct PendingPrompt {
    // Empty until show() finishes, so has_value() means the prompt was answered or dismissed.
    std::optional<MeetingSyncPromptChoice> choice;
};

// The parameters are taken by value because the coroutine outlives the call. Its own share of
// `into` keeps the result's place valid even when a failed ASSERT ends the case first.
QCoro::Task<> showPrompt(std::shared_ptr<PendingPrompt> into, std::function<bool()> shouldShow, bool ended)
{
    into->choice = co_await MeetingSyncPromptWindowManager::show(std::move(shouldShow), ended);
}

// This process is the main window: its layer starts real sync-prompt windows.
class MeetingSyncPromptWindowProcessTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const QString program = QCoreApplication::applicationDirPath() + u"/Nolk"_s;
        ASSERT_TRUE(QFileInfo(program).isExecutable());
        // The cast gives null when the started layer is not a server, and the assert then keeps
        // the case body from running.
        server = qobject_cast<MultiWindowServer *>(MultiWindowLayer::startForEngine());
        ASSERT_TRUE(server);
        // The hook holds a QPointer, so if the layer is already gone by the reset, it deletes
        // null, which does nothing.
        TestHooks::onReset([layer = QPointer<MultiWindowLayer>(server)] { delete layer.data(); });
        server->setProgram(program);
    }

    std::shared_ptr<PendingPrompt> open(
        bool ended, std::function<bool()> shouldShow = [] { return true; })
    {
        auto pending = std::make_shared<PendingPrompt>();
        // The returned task is dropped on purpose: a QCoro task starts at once and goes on without
        // its handle. The caller gets `pending` back while the prompt is still opening.
        showPrompt(pending, std::move(shouldShow), ended);
        return pending;
    }

    // Asks the server rather than the manager, so it also sees a window the manager has already
    // let go of. A listing without a successful reply gives an empty list.
    QStringList promptWindowIds()
    {
        const auto windows = test::waitFor(server->windows());
        QStringList ids;
        if (windows && windows->isSuccess()) {
            for (const WindowDefinition &window : windows->value()) {
                if (MeetingWindowArguments::fromArguments(window.arguments).kind
                    == MeetingWindowArguments::Kind::syncPrompt)
                    ids.append(window.windowId);
            }
        }
        return ids;
    }

    // No reply, an error reply and a map without `visible` all count as not visible, so the call
    // can be polled while the window is still starting.
    bool visible(const QString &id)
    {
        const auto reply = test::waitFor(
            server->invokeMethod(id, MultiWindowLayer::kProbeMethod.toString(), QVariantMap {{u"action"_s, u"ping"_s}}),
            kPromptBound);
        return reply && reply->isSuccess() && reply->value().toMap().value(u"visible"_s).toBool();
    }

    // Waits only until the manager knows the window's id; the window may not be on screen yet,
    // which is what visible() is for.
    bool waitForPromptWindow()
    {
        return test::waitUntil([] { return MeetingSyncPromptWindowManager::promptWindowId().has_value(); },
                               kPromptBound);
    }

    bool promptWindowsGone()
    {
        return test::waitUntil([&] { return promptWindowIds().isEmpty(); }, kPromptBound);
    }

    QPointer<MultiWindowServer> server;
};

TEST_F(MeetingSyncPromptWindowProcessTest, APromptShowsItselfAndItsAnswerComesFromItsOwnWindowOnly)
{
    const std::shared_ptr<PendingPrompt> start = open(false);
    ASSERT_TRUE(waitForPromptWindow());
    const QString id = *MeetingSyncPromptWindowManager::promptWindowId();
    // Comparing the whole list also shows that no second prompt window was started.
    EXPECT_EQ(promptWindowIds(), QStringList {id});
    EXPECT_TRUE(test::waitUntil([&] { return visible(id); }, kPromptBound)) << "shown once its panel is measured";
    EXPECT_FALSE(MeetingSyncPromptWindowManager::isEndPromptPending());

    // Its window methods.
    const auto other = test::waitFor(server->invokeMethod(id, u"meeting_focus"_s), kPromptBound);
    // A reply has to arrive first; only then can it be checked that the window refuses a method it
    // does not have.
    ASSERT_TRUE(other);
    ASSERT_TRUE(other->isError());
    EXPECT_EQ(other->error().message, u"Not implemented: meeting_focus"_s);
    const auto locale = test::waitFor(
        server->invokeMethod(id, u"locale_changed"_s, QVariantMap {{u"vaxoLocale"_s, u"en-US"_s}}), kPromptBound);
    ASSERT_TRUE(locale);
    EXPECT_TRUE(locale->isSuccess());

    // A choice naming another window changes nothing; the prompt's own ends it.
    EXPECT_TRUE(test::waitFor(MeetingSyncPromptWindowManager::sendChoice(MeetingSyncPromptChoice::confirmed, u"w-x"_s))
                    ->isSuccess());
    EXPECT_TRUE(test::waitFor(MeetingSyncPromptWindowManager::answerChannelCall(
        {u"choose"_s, QVariantMap {{u"windowId"_s, u"w-x"_s}, {u"choice"_s, u"confirmed"_s}}})));
    // Gives a wrongly accepted choice the chance to resume the waiting coroutine before the checks
    // that nothing changed.
    QCoreApplication::processEvents();
    EXPECT_FALSE(start->choice);
    EXPECT_TRUE(MeetingSyncPromptWindowManager::isPending());
    static_cast<void>(test::waitFor(MeetingSyncPromptWindowManager::answerChannelCall(
        {u"choose"_s, QVariantMap {{u"windowId"_s, id}, {u"choice"_s, u"continueRecording"_s}}})));
    EXPECT_TRUE(test::waitUntil([&] { return start->choice.has_value(); }));
    EXPECT_EQ(start->choice, std::optional(MeetingSyncPromptChoice::continueRecording));
    EXPECT_FALSE(MeetingSyncPromptWindowManager::isPending());
    // The choice was sent from this process and not by the window, so the case closes the window
    // itself.
    static_cast<void>(test::waitFor(server->closeWindow(id), kPromptBound));
    EXPECT_TRUE(promptWindowsGone());
}

TEST_F(MeetingSyncPromptWindowProcessTest, ANewPromptReplacesTheOldAndOnlyAStartPromptIsDismissedAsOne)
{
    const std::shared_ptr<PendingPrompt> start = open(false);
    ASSERT_TRUE(waitForPromptWindow());
    // Kept now, because promptWindowId() names the new window once the end prompt is open.
    const QString first = *MeetingSyncPromptWindowManager::promptWindowId();

    // The end prompt: the start prompt answers dismissed and its window goes.
    const std::shared_ptr<PendingPrompt> end = open(true);
    EXPECT_TRUE(test::waitUntil([&] { return start->choice.has_value(); }, kPromptBound));
    EXPECT_EQ(start->choice, std::optional(MeetingSyncPromptChoice::dismissed));
    // The start prompt can be answered before the end prompt's window exists, so the id is waited
    // for again.
    ASSERT_TRUE(test::waitUntil(
        [] {
            const std::optional<QString> id = MeetingSyncPromptWindowManager::promptWindowId();
            return id.has_value();
        },
        kPromptBound));
    EXPECT_NE(*MeetingSyncPromptWindowManager::promptWindowId(), first);
    EXPECT_TRUE(MeetingSyncPromptWindowManager::isEndPromptPending());
    // Looks for the first id only, since the end prompt's window is still open and the list is not
    // empty.
    EXPECT_TRUE(test::waitUntil([&] { return !promptWindowIds().contains(first); }, kPromptBound))
        << "the old prompt closed itself when asked";

    static_cast<void>(test::waitFor(MeetingSyncPromptWindowManager::dismissStartPrompt()));
    EXPECT_FALSE(end->choice) << "an end prompt stays";
    static_cast<void>(test::waitFor(MeetingSyncPromptWindowManager::dismiss(), kPromptBound));
    // Checked without polling: the answer must be in place by the time dismiss() has finished.
    EXPECT_EQ(end->choice, std::optional(MeetingSyncPromptChoice::dismissed));
    EXPECT_TRUE(promptWindowsGone());
}

TEST_F(MeetingSyncPromptWindowProcessTest, APromptNoLongerWantedOrDismissedWhileItOpensIsRemoved)
{
    // Not wanted before the window: no window at all.
    const std::shared_ptr<PendingPrompt> unwanted = open(false, [] { return false; });
    EXPECT_TRUE(test::waitUntil([&] { return unwanted->choice.has_value(); }));
    EXPECT_EQ(unwanted->choice, std::optional(MeetingSyncPromptChoice::dismissed));
    EXPECT_TRUE(promptWindowIds().isEmpty());

    // No longer wanted once the window exists.
    int asked = 0;
    // The first question gets true (asked is 1) and the second gets false (asked is 2), so the
    // prompt is called off only after its window was made.
    const std::shared_ptr<PendingPrompt> late = open(false, [&asked] { return ++asked == 1; });
    EXPECT_TRUE(test::waitUntil([&] { return late->choice.has_value(); }, kPromptBound));
    EXPECT_EQ(late->choice, std::optional(MeetingSyncPromptChoice::dismissed));
    EXPECT_EQ(asked, 2);
    EXPECT_TRUE(promptWindowsGone());

    // Dismissed while the window is being made: dismissed at once, the window removed once it exists.
    const std::shared_ptr<PendingPrompt> opening = open(true);
    // No events have run since open(), so the prompt is pending but has no window id yet. This is
    // the gap the dismissal has to hit.
    ASSERT_TRUE(MeetingSyncPromptWindowManager::isPending());
    ASSERT_FALSE(MeetingSyncPromptWindowManager::promptWindowId());
    static_cast<void>(test::waitFor(MeetingSyncPromptWindowManager::dismiss()));
    EXPECT_FALSE(MeetingSyncPromptWindowManager::isPending());
    // The opening answers once it has made the window and asked it to go.
    EXPECT_TRUE(test::waitUntil([&] { return opening->choice.has_value(); }, kPromptBound));
    EXPECT_EQ(opening->choice, std::optional(MeetingSyncPromptChoice::dismissed));
    EXPECT_TRUE(promptWindowsGone());
    EXPECT_FALSE(MeetingSyncPromptWindowManager::promptWindowId());
}

} // namespace
} // namespace nolk::test
