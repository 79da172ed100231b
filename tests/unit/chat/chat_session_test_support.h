#pragma once

#include "app/providers/chat/chat_session_notifier.h"
#include "app/services/audio/playback/chat_tts_service.h"
#include "app/services/calendar/focus_card_service.h"
#include "app/services/system_calendar/desktop_system_calendar_bridge.h"
#include "app/services/system_calendar/system_calendar_operate_service.h"
#include "tests/support/fake_gateway/chat/fake_gateway_chat.h"
#include "tests/support/fake_gateway/chat/fake_gateway_chat_history.h"
#include "tests/support/fake_host_channel.h"
#include "tests/unit/app_state/app_state_test_support.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonObject>
#include <QtCore/QVariantMap>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace nolk {
class ChatService;
} // namespace nolk

namespace nolk::test {

inline constexpr qint64 kSessionTestFirstMs = 1'709'600'000'000;

// The chat page as a test sees it: every hook is counted or recorded.
class ScriptedChatPage final : public ChatSessionPage {
public:
    explicit ScriptedChatPage(ProviderContainer &container)
        : m_container(container)
    {
    }

    bool isMounted() const override { return mounted; }
    ProviderContainer &providerContainer() const override { return m_container; }
    void notifySessionChanged() override { ++rebuilds; }
    void showToast(const QString &text) override { toasts.append(text); }
    bool isConnectivityOffline() const override { return offline; }
    bool shouldDeferStreamUiRebuild() const override { return deferring; }
    void setStateForStream(const std::function<void()> &update, bool followLatest) override
    {
        update();
        ++rebuilds;
        follows += followLatest ? 1 : 0;
    }
    void onScrollToLatestAfterUserSend() override { ++scrollsAfterSend; }
    void onScrollManagerReset() override { ++scrollResets; }
    void onResetMessageScrollOffset() override { ++offsetResets; }
    void keepUnsentTextInComposer(const QString &text) override { composerTexts.append(text); }
    void onFirstNewConversationReplyCompleted(const QString &id) override { firstReplies.append(id); }
    void onAssistantReplyFinished(const QString &id) override { finishedReplies.append(id); }
    void setComposerEditContent(const QString &text, const QList<Attachment> &, const QString &id) override
    {
        edits.append({text, id});
    }
    void onConversationNotFound(const QString &id) override { notFound.append(id); }
    void onFollowLatestIfStuck() override { ++followLatestIfStuck; }
    // Answers the next of `confirmations`, true when none is left.
    [[nodiscard]] QCoro::Task<bool> confirmDeleteReply() override;

    bool mounted = true;
    bool offline = false;
    bool deferring = false;
    int rebuilds = 0;
    int follows = 0;
    int scrollsAfterSend = 0;
    int scrollResets = 0;
    int offsetResets = 0;
    QStringList toasts;
    QStringList composerTexts;
    QStringList firstReplies;
    QStringList finishedReplies;
    QList<std::pair<QString, QString>> edits; // text, the id of the message replaced
    QList<bool> confirmations;
    QStringList notFound;
    int followLatestIfStuck = 0;

private:
    ProviderContainer &m_container;
};

// Every calendar list handed over, with whether it was an update.
class RecordingSystemCalendar final : public SystemCalendarOperateService {
public:
    RecordingSystemCalendar()
        : SystemCalendarOperateService(DesktopSystemCalendarBridge::instance())
    {
    }
    [[nodiscard]] QCoro::Task<SystemCalendarOperateResult> operate(QJsonValue calendarList, bool update) const override
    {
        operations.append({calendarList, update});
        co_return SystemCalendarOperateResult {};
    }
    mutable QList<std::pair<QJsonValue, bool>> operations;
};

class CountingChatTts final : public ChatReadAloud {
public:
    void stopReading() override { ++stops; }
    std::optional<QString> readingMessageId() const override { return reading; }
    int stops = 0;
    std::optional<QString> reading;
};

// The place a chat request carries, stored as the cached user location;
// false when it could not be stored.
bool storeChatTestLocation();

// A "message" frame's payload with the ids and items given.
QJsonObject chatSessionPayload(const FakeChatIds &ids, QJsonArray items, bool finished = false);
QJsonObject chatSessionBody(const QString &text);
const FakeChatIds &chatSessionIds();
// The error block of a reply: its text and strategy.
std::optional<std::pair<QString, QString>> chatSessionErrorOf(const ChatMessage &reply);

// Signed in on a fake gateway with the chat and history endpoints (c-1 with
// three turns and model-a, c-2 with two and model-b), the analytics channel
// answered and a session on a scripted page.
class ChatSessionTest : public AppStateTest {
protected:
    void SetUp() override;
    void TearDown() override;

    void makeSession();
    // The chat path answers `before`, then waits at the gate `key` before `after` and the end.
    void answerChatHeld(const QList<QByteArray> &before, const QList<QByteArray> &after = {},
                        const QString &key = QStringLiteral("hold"));
    void answerChatWith(const QList<QByteArray> &frames);
    int chatRequests() const;
    int stopRequests() const;
    QJsonObject lastChatBody() const;

    void send(const QString &text, ChatSendOptions options = {});
    bool waitUntilIdle();
    ChatMessage lastMessage() const;
    // The tracked events of that name so far, with their properties.
    QList<QVariantMap> sentEvents(const QString &name = QStringLiteral("chat_message_sent")) const;

    std::shared_ptr<FakeChatService> chat;
    std::shared_ptr<FakeChatHistoryService> history;
    std::unique_ptr<FakeHostChannel> analyticsHost;
    std::shared_ptr<ChatService> chatService;
    std::unique_ptr<ScriptedChatPage> page;
    std::shared_ptr<CountingChatTts> tts;
    std::shared_ptr<RecordingSystemCalendar> systemCalendar;
    std::unique_ptr<ChatSessionNotifier> session;
};

} // namespace nolk::test
