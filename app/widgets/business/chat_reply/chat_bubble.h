#pragma once

#include "app/models/chat/chat_connector_status.h"
#include "app/models/chat/chat_message.h"
#include "app/models/chat/chat_schedule_card_data.h"
#include "app/providers/chat/chat_session_notifier.h"
#include "app/services/chat/conversation_service.h"

#include <QtWidgets/QWidget>

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

class QVBoxLayout;

namespace nolk {

class ChatAssistantResponseActions;
class ChatMarkdown;
class ChatModeAgentBadges;
class ChatRouteStatusRow;
class ChatStreamingCursor;
class NolkButton;
class ChatTtsService;

// What the message list gives a bubble besides its message.
struct ChatBubbleInputs {
    bool streaming = false;
    // Live values of the reply being streamed; empty for the others.
    QString streamingStatusText;
    QString streamingAgentName;
    QString streamingMode;
    AssistantMessageFeedback feedback = AssistantMessageFeedback::none;
    std::function<void(AssistantMessageFeedback)> onFeedback;
    std::function<QCoro::Task<MessageShareCreateResult>()> createShareLink;
    // The engine's read-aloud; it outlives every bubble.
    ChatTtsService *ttsService = nullptr;
    // Only for a reply with a paired user message.
    std::function<void()> onRegenerate;
    std::function<void()> onDelete;
    std::function<void()> onEdit;
    std::function<void()> onSubscription;
    // The last message while no reply streams: schedule cards may be confirmed.
    bool cardActionsEnabled = false;
    // Answers whether the entry was confirmed (the session shows any failure).
    std::function<QCoro::Task<bool>(const ChatContentBlock &block, const ChatScheduleCardItem &item)>
        onConfirmScheduleCard;
    std::function<void(const ChatConnectorStatusItem &item)> onAuthorizeConnector;
    QString authorizingConnector;
    bool isNewestReply = false;
    std::function<void(const QString &text)> onFollowUp;
    bool showMoreMenu = true;
    bool userActions = true;
};

// A bubble built at once, or its frame now and its replies' markdown views
// by buildNextPart (a list builds the rows near the view so between frames).
enum class ChatBubbleBuild { whole, inParts };

// One message of the chat. A user message is the user's bubble at the end of
// the row; a reply is a column of its badges and live status, its blocks in
// order (each shown by its kind), a blinking cursor while it streams, the
// action row once it has finished and up to three follow-ups.
//
// setMessage updates the column in place: a block whose kind stays keeps its
// view and state (an open thought, a scrolled table, a running download),
// a block that did not change is not touched, so a streamed event costs the
// block it grew, not the reply.
class ChatBubble final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kFollowUpLimit = 3;
    static constexpr int kUserMaxWidth = 556;

    ChatBubble(ChatMessage message, ChatBubbleInputs inputs, QWidget *parent = nullptr);
    ChatBubble(ChatMessage message, ChatBubbleInputs inputs, ChatBubbleBuild build, QWidget *parent = nullptr);
    ~ChatBubble() override;

    // Builds more of a bubble made in parts, at least one view, until
    // `deadline` (the runtime clock's monotonic time); true once it is whole. A change of message or inputs
    // builds the rest first.
    bool buildNextPart(std::chrono::milliseconds deadline);
    // Builds every part but the texts still read on a worker.
    void completeBuild();
    bool isComplete() const;
    // Parts to build that need no text still being read.
    bool hasPartsToBuild() const;

    void setMessage(const ChatMessage &message);
    void setInputs(ChatBubbleInputs inputs);
    void update(const ChatMessage &message, ChatBubbleInputs inputs);
    const ChatMessage &message() const { return m_message; }

    // The views of the reply's blocks, in order (image groups as one).
    QList<QWidget *> blockViews() const;
    ChatAssistantResponseActions *actionRow() const { return m_actions; }
    QWidget *followUps() const { return m_followUps; }
    // The cursor, the status row and the badges: none until a reply first shows them.
    ChatStreamingCursor *cursor() const { return m_cursor; }
    ChatRouteStatusRow *statusRow() const { return m_status; }
    ChatModeAgentBadges *badges() const { return m_badges; }
    QWidget *userView() const { return m_user; }
    // The spinner of a streaming reply without content, or the plain text.
    QWidget *plainContent() const { return m_plain; }
    // How many block views were built since the bubble was made.
    int viewsBuilt() const { return m_viewsBuilt; }

    static int userMaxWidthFor(int windowWidth);

Q_SIGNALS:
    // A text read on a worker arrived: the bubble has parts to build or grew.
    void partsRead();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    enum class Kind { bubble, thought, error, card, connector, file, audio, title, graph, body, quotaBody, images };
    // A reply's parts from the top, all in the bubble's own column; each but
    // the blocks is made when first shown.
    enum class Part { badges, status, blocks, plain, cursor, actions, followUps };
    struct Segment {
        Kind kind;
        QList<ChatContentBlock> blocks;
    };
    struct Entry {
        Kind kind;
        QList<ChatContentBlock> blocks;
        int flags = 0;
        QWidget *view = nullptr;
        ChatMarkdown *markdown = nullptr;
        QWidget *part = nullptr; // the kind's own view inside the slot
    };

    void build();
    void syncUser();
    void syncAssistant();
    void syncBlocks(const std::vector<Segment> &segments);
    void syncPlain(bool show);
    void syncActions(bool show, const QList<ChatContentBlock> &blocks);
    void syncFollowUps(const QStringList &followUps, bool show);
    std::vector<Segment> segmentsOf(const QList<ChatContentBlock> &content) const;
    int flagsFor(Kind kind) const;
    bool updateInPlace(Entry &entry, const Segment &segment);
    Entry buildEntry(const Segment &segment);
    QWidget *buildCard(const ChatContentBlock &block);
    QWidget *slot(QWidget *content, int top, int bottom);
    std::function<void()> relay(std::function<void()> ChatBubbleInputs::*member);
    std::function<void(const ChatConnectorStatusItem &)> authorizeRelay();
    int partIndex(Part part) const;
    void place(Part part, QWidget *widget);
    void insertPart(int at, QWidget *widget);
    void replace(Part part, QWidget *&current, QWidget *next);

    ChatMessage m_message;
    ChatBubbleInputs m_inputs;
    bool m_built = false;
    bool m_buildInParts = false; // while the constructor builds
    QVBoxLayout *m_outer = nullptr;
    QWidget *m_user = nullptr;
    ChatModeAgentBadges *m_badges = nullptr;
    QWidget *m_badgesSlot = nullptr;
    ChatRouteStatusRow *m_status = nullptr;
    QWidget *m_statusSlot = nullptr;
    QWidget *m_plain = nullptr;
    QString m_plainText;
    bool m_plainSpinner = false;
    QWidget *m_cursorSlot = nullptr;
    ChatStreamingCursor *m_cursor = nullptr;
    ChatAssistantResponseActions *m_actions = nullptr;
    QList<ChatContentBlock> m_actionsBlocks;
    AssistantMessageFeedback m_actionsFeedback = AssistantMessageFeedback::none;
    QWidget *m_followUps = nullptr;
    QStringList m_followUpTexts;
    std::vector<Entry> m_entries;
    int m_viewsBuilt = 0;
};

} // namespace nolk
