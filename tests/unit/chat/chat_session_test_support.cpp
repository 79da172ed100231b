/*
 * Runs a ChatSessionNotifier against a fake gateway and a scripted page, so that a test can steer
 * a whole chat exchange. SetUp stores a location, installs the fake endpoints, signs in and calls
 * makeSession, which wires the notifier to its services and test doubles. A test then scripts the
 * stream with answerChatHeld or answerChatWith, calls send and waits with waitUntilIdle. Results
 * are read back from the session state, the gateway's request log and the calls recorded on the
 * analytics channel.
 */
#include "tests/unit/chat/chat_session_test_support.h"

#include "app/services/analytics/desktop_analytics_service.h"
#include "app/services/auth/auth_service.h"
#include "app/services/chat/chat_service.h"
#include "app/services/chat/conversation_service.h"
#include "app/services/location/user_location_service.h"
#include "runtime/prefs/preferences_store.h"
#include "tests/support/coro_wait.h"

#include <gtest/gtest.h>

#include <QtCore/QJsonDocument>

#include <vector>

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

QCoro::Task<bool> chatSessionProbeReachable(QUrl)
{
    co_return true;
}

QCoro::Task<bool> chatSessionAnswer(bool answer)
{
    co_return answer;
}

} // namespace

QCoro::Task<bool> ScriptedChatPage::confirmDeleteReply()
{
    // Answers are used up in order: with confirmations {false} the first call gives false and the
    // next one true. The empty check must come first, since takeFirst needs a non-empty list.
    return chatSessionAnswer(confirmations.isEmpty() ? true : confirmations.takeFirst());
}

bool storeChatTestLocation()
{
    UserLocationService::resetForTesting();
    const UserLocation place {u"北京市"_s, u"北京市"_s, u"朝阳区"_s, u"116.480000"_s, u"39.990000"_s};
    return test::waitFor(PreferencesStore::instance().setString(
                             UserLocationService::kPreferenceKey.toString(),
                             QString::fromUtf8(QJsonDocument(place.toJson()).toJson(QJsonDocument::Compact))))
        .value_or(false);
}

QJsonObject chatSessionPayload(const FakeChatIds &ids, QJsonArray items, bool finished)
{
    QJsonObject payload {{u"conversationId"_s, ids.conversationId},
                         {u"messageId"_s, ids.messageId},
                         {u"finished"_s, finished},
                         {u"data"_s, items}};
    // Without a user message id the key is left out altogether rather than sent as an empty
    // string.
    if (!ids.userMessageId.isEmpty())
        payload.insert(u"userMessageId"_s, ids.userMessageId);
    return payload;
}

QJsonObject chatSessionBody(const QString &text)
{
    return QJsonObject {{u"type"_s, u"text"_s}, {u"subType"_s, u"body"_s}, {u"text"_s, text}};
}

const FakeChatIds &chatSessionIds()
{
    static const FakeChatIds ids {.conversationId = u"c-9"_s, .messageId = u"a-9"_s, .userMessageId = u"u-9"_s};
    return ids;
}

std::optional<std::pair<QString, QString>> chatSessionErrorOf(const ChatMessage &reply)
{
    for (const ChatContentBlock &block : reply.blocks()) {
        // The first error block wins. A block without extra, or without a retryStrategy in it,
        // gives an empty strategy, not nullopt.
        if (block.isError())
            return std::pair {block.text(), block.extra().value_or(QJsonObject()).value(u"retryStrategy"_s).toString()};
    }
    return std::nullopt;
}

void ChatSessionTest::SetUp()
{
    AppStateTest::SetUp();
    ASSERT_TRUE(storeChatTestLocation());
    chat = FakeChatService::install(gateway);
    history = FakeChatHistoryService::install(gateway);
    history->setConversation(u"c-1"_s, fakeChatHistoryTurns(3, kSessionTestFirstMs, u"one"_s), u"model-a"_s);
    history->setConversation(u"c-2"_s, fakeChatHistoryTurns(2, kSessionTestFirstMs, u"two"_s), u"model-b"_s);
    // The channel stands before bindUser runs below. It answers success to whatever is called and
    // keeps the calls, which sentEvents reads.
    analyticsHost = std::make_unique<FakeHostChannel>(DesktopAnalyticsService::kChannelName.toString(),
                                                      [](const MethodCall &) { return MethodResult::success(); });
    signIn();
    ASSERT_TRUE(test::waitFor(DesktopAnalyticsService::instance().bindUser(u"u-1001"_s)));
    makeSession();
}

void ChatSessionTest::TearDown()
{
    // The session goes first because it was built on a reference to the page and a raw pointer to
    // the tts; it must not outlive either.
    session.reset();
    page.reset();
    chatService.reset();
    analyticsHost.reset();
    DesktopAnalyticsService::resetForTesting();
    UserLocationService::resetForTesting();
    AppStateTest::TearDown();
}

void ChatSessionTest::makeSession()
{
    // A test may call this again for a fresh session. The old one has to go before the page is
    // replaced, or it would be left with a dangling page reference. Counters on the new doubles
    // start at zero, while the gateway and its request log carry on.
    session.reset();
    chatService = std::make_shared<ChatService>(auth, &chatSessionProbeReachable);
    page = std::make_unique<ScriptedChatPage>(*container);
    tts = std::make_shared<CountingChatTts>();
    systemCalendar = std::make_shared<RecordingSystemCalendar>();
    session = std::make_unique<ChatSessionNotifier>(chatService, std::make_shared<ConversationService>(auth),
                                                    std::make_shared<FocusCardService>(auth), *page, tts.get(),
                                                    systemCalendar);
}

void ChatSessionTest::answerChatHeld(const QList<QByteArray> &before, const QList<QByteArray> &after,
                                     const QString &key)
{
    std::vector<StreamStep> steps;
    for (const QByteArray &frame : before)
        steps.push_back(StreamStep::write(frame));
    steps.push_back(StreamStep::hold(key));
    for (const QByteArray &frame : after)
        steps.push_back(StreamStep::write(frame));
    steps.push_back(StreamStep::end());
    gateway.route("POST", FakeChatService::kChatPath.toString(), FakeResponse::eventStream(std::move(steps)));
}

void ChatSessionTest::answerChatWith(const QList<QByteArray> &frames)
{
    std::vector<StreamStep> steps;
    for (const QByteArray &frame : frames)
        steps.push_back(StreamStep::write(frame));
    steps.push_back(StreamStep::end());
    gateway.route("POST", FakeChatService::kChatPath.toString(), FakeResponse::eventStream(std::move(steps)));
}

int ChatSessionTest::chatRequests() const
{
    return int(gateway.requestsTo(FakeChatService::kChatPath.toString()).size());
}

int ChatSessionTest::stopRequests() const
{
    return int(gateway.requestsTo(FakeChatService::kStopPath.toString()).size());
}

QJsonObject ChatSessionTest::lastChatBody() const
{
    // Needs at least one chat request so far, since constLast on an empty list is invalid; check
    // chatRequests first.
    return gateway.requestsTo(FakeChatService::kChatPath.toString()).constLast().json().object();
}

void ChatSessionTest::send(const QString &text, ChatSendOptions options)
{
    session->sendMessage(text, std::move(options));
}

bool ChatSessionTest::waitUntilIdle()
{
    // A session that is not streaming meets this at once, so true alone does not prove that a
    // reply was streamed.
    return waitUntil([&] { return !session->state().isStreaming; });
}

ChatMessage ChatSessionTest::lastMessage() const
{
    return session->state().messages.constLast();
}

QList<QVariantMap> ChatSessionTest::sentEvents(const QString &name) const
{
    // Keeps the order in which the events were tracked. Calls of other channel methods are passed
    // over, and an event without properties adds an empty map.
    QList<QVariantMap> found;
    for (const MethodCall &call : analyticsHost->calls()) {
        const QVariantMap arguments = call.arguments.toMap();
        if (call.method == u"track" && arguments.value(u"event"_s).toString() == name)
            found.append(arguments.value(u"properties"_s).toMap());
    }
    return found;
}

} // namespace nolk::test
