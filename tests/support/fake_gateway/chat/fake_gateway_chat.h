#pragma once

#include "tests/support/fake_gateway/fake_gateway.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonObject>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <chrono>
#include <memory>
#include <vector>

namespace nolk::test {

// The server ids one streamed reply carries.
struct FakeChatIds {
    QString conversationId;
    QString messageId; // the reply's
    QString userMessageId;
};

// One scripted reply: what the stream sends, and so what merging it must give.
struct FakeChatReply {
    QString loadingLine;
    QString agentType;
    QString conversationMode;
    QString thought; // timed by a start and an end item
    QString title;
    QString body; // markdown
    QStringList cards; // card texts, one card block each
    QString graph; // a Mermaid diagram, sent whole as one diagram block after the body
    QJsonArray sources; // sent in two items, merged into one block
    QString followUpContentId;
    QStringList followUps;
    QString progressLine;

    // The frames in order: loading, agent type, the timed thought in deltas, a
    // progress line, the title, the body in deltas, the diagram, the cards, the sources,
    // the follow-ups and the finished event, with pings and keep-alives
    // between. `seed` picks the delta sizes.
    QList<QByteArray> frames(const FakeChatIds &ids, quint32 seed) const;
};

// The chat endpoints. Chat, rechat and recover stream one of the demo replies
// (in turn), cut into chunks at random boundaries; stop answers OK. A test
// that needs another answer routes the path itself.
class FakeChatService final {
public:
    static constexpr QStringView kChatPath = u"/pellax-sysagent/v0/conversation/chat";
    static constexpr QStringView kRechatPath = u"/pellax-sysagent/v0/conversation/rechat";
    static constexpr QStringView kRecoverPath = u"/pellax-sysagent/v0/conversation/chat/recover";
    static constexpr QStringView kStopPath = u"/pellax-sysagent/v0/conversation/chat/stop";

    struct Options {
        // Real pauses between chunks, so that a person sees a reply stream in.
        std::chrono::milliseconds chunkPause {0};
        quint32 seed = 7;
    };

    static std::shared_ptr<FakeChatService> install(FakeGateway &gateway, Options options);
    static std::shared_ptr<FakeChatService> install(FakeGateway &gateway) { return install(gateway, Options {}); }

    // The next streamed request answers this demo reply, then they go on in turn.
    void setNextReply(int index) { m_nextReply = index; }
    // The ids of the last reply streamed.
    const FakeChatIds &lastIds() const { return m_lastIds; }
    int streamedCount() const { return m_streamed; }

    // A question that asks for a "long paragraph" is answered with one,
    // outside the demo replies' turn.
    static bool asksForALongParagraph(const QJsonObject &body);
    static FakeChatReply longParagraphReply();
    static int demoReplyCount();
    // Markdown with a table, code, formulas, a Mermaid diagram; cards, a
    // thought, sources and follow-ups; Chinese and English; emoji.
    static FakeChatReply demoReply(int index);

    // "event: NAME" (left out when empty) and the data line.
    static QByteArray frame(const QString &event, const QByteArray &data);
    static QByteArray frame(const QString &event, const QJsonObject &payload);
    // Chunks of 1 to 48 bytes cut at random (seeded) boundaries, one of them
    // inside the first multi-byte character.
    static std::vector<StreamStep> chunked(const QByteArray &bytes, quint32 seed,
                                           std::chrono::milliseconds pause = std::chrono::milliseconds(0));

private:
    FakeChatService() = default;
    FakeResponse stream(const RecordedRequest &request);

    Options m_options;
    int m_nextReply = 0;
    int m_streamed = 0;
    FakeChatIds m_lastIds;
};

// The chat endpoints with the demo's replies, streamed at a reading pace.
void addChatDemoRoutes(FakeGateway &gateway);

} // namespace nolk::test
