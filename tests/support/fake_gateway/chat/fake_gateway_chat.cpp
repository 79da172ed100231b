/*
 * Plays a chat backend that streams server-sent events. A request to one of the three streaming
 * routes reaches FakeChatService::stream(), which assigns the ids and picks either the next demo
 * reply or the long paragraph. FakeChatReply::frames() turns that reply into an ordered list of
 * event frames, and chunked() cuts the joined bytes into writes that ignore frame and character
 * borders. Text pieces and byte cuts both come from seeded generators, so the same seed, reply and
 * ids give the same stream again. The turn counter and the position in the demo list live in the
 * service, which the route handlers keep alive.
 */
#include "tests/support/fake_gateway/chat/fake_gateway_chat.h"

#include <QtCore/QJsonDocument>

#include <algorithm>
#include <random>
#include <utility>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace nolk::test {

namespace {

// Payload timestamps count up from this constant instead of the clock, which keeps the frames
// repeatable.
constexpr qint64 kFakeChatBaseTimestamp = 1'765'000'000'000;

// Pieces of 1 to 12 characters, never between the halves of a surrogate pair.
QStringList fakeChatDeltas(const QString &text, std::mt19937 &random)
{
    // Both bounds are included. The standard fixes the output of mt19937 but not of the
    // distribution, so another standard library may cut the same seed differently.
    std::uniform_int_distribution<int> length(1, 12);
    QStringList pieces;
    qsizetype at = 0;
    while (at < text.size()) {
        qsizetype end = std::min(text.size(), at + length(random));
        // In UTF-16 "ab🚀" is four units; a cut at 3 would land before the low half, so end moves
        // to 4. A piece can thus reach 13 units. The size check keeps at() in range at the end of
        // the text.
        if (end < text.size() && text.at(end).isLowSurrogate())
            ++end;
        pieces.append(text.mid(at, end - at));
        at = end;
    }
    return pieces;
}

QJsonObject fakeChatItem(const QString &type, const QString &subType, const QString &text)
{
    // The text key is present even when empty, while an empty subType leaves its key out.
    QJsonObject item {{u"type"_s, type}, {u"text"_s, text}};
    if (!subType.isEmpty())
        item.insert(u"subType"_s, subType);
    return item;
}

const QList<FakeChatReply> &fakeChatDemoReplies()
{
    // Built on the first call and never deleted, so the returned reference stays valid even while
    // other statics are destroyed at exit. The entries fill different fields, and each empty one
    // makes frames() skip its part.
    static const QList<FakeChatReply> *const replies = new QList<FakeChatReply> {
        FakeChatReply {
            .loadingLine = u"Reading your question"_s,
            .agentType = u"general"_s,
            .conversationMode = u"chat"_s,
            .thought = u"The user wants a quarterly plan. A table of goals, then the maths of the budget."_s,
            .title = u"Quarterly plan / 季度计划"_s,
            .body = uR"(## Plan for the next quarter 🚀

| Quarter | Goal | Owner |
|---|---|---|
| Q1 | Ship the desktop beta | 李雷 |
| Q2 | Reach **10,000** weekly users | Hanna |
| Q3 | Offline mode and sync | 韩梅梅 |

The budget grows by \(g = 1.08\) a quarter, so after \(n\) quarters it is

$$B_n = B_0 \cdot g^n = B_0 \cdot 1.08^n$$

A quick check in Python:

```python
def budget(start: float, quarters: int, growth: float = 1.08) -> float:
    return start * growth ** quarters

print(round(budget(120_000, 4), 2))  # 163258.47
```

- Keep each goal measurable
- Review the numbers every month — 每月复盘
)"_s,
            .cards = {},
            .sources = QJsonArray {
                QJsonObject {{u"title"_s, u"Planning with OKRs"_s}, {u"url"_s, u"https://example.com/okr"_s}},
                QJsonObject {{u"title"_s, u"复利计算"_s}, {u"url"_s, u"https://example.com/compound"_s}},
                QJsonObject {{u"title"_s, u"Budget templates"_s}, {u"url"_s, u"https://example.com/budget"_s}},
            },
            .followUpContentId = u"fu-plan"_s,
            .followUps = {u"Turn this into a Gantt chart"_s, u"What if growth is 5%?"_s, u"用中文总结"_s},
            .progressLine = u"Writing the plan"_s,
        },
        FakeChatReply {
            .loadingLine = u"Drawing the flow"_s,
            .agentType = u"general"_s,
            .conversationMode = u"chat"_s,
            .thought = u"A sign-in flow: phone, code, session. A Mermaid diagram shows it best."_s,
            .title = u"Sign-in flow"_s,
            .body = uR"(Here is the sign-in flow as a diagram. A few rules:

1. The code is valid for **5 minutes**.
2. After three wrong codes the number waits 60 s.

> A session survives a restart; signing out ends it everywhere.

Inline code such as `session.userId` names the fields. 登录流程到此结束。
)"_s,
            .cards = {},
            .graph = uR"(```mermaid
graph TD
    A[Open the app] --> B{Signed in?}
    B -- yes --> C[Home]
    B -- no --> D[Enter phone number]
    D --> E[Enter the SMS code]
    E --> C
```)"_s,
            .sources = {},
            .followUpContentId = {},
            .followUps = {u"Add the e-mail sign-in"_s, u"Show the error states"_s},
            .progressLine = {},
        },
        FakeChatReply {
            .loadingLine = u"Checking the weather"_s,
            .agentType = u"weather"_s,
            .conversationMode = u"chat"_s,
            .thought = u"Beijing today and tomorrow; a weather card and a short answer."_s,
            .title = {},
            .body = u"今天北京晴，最高 **8°C**，最低 -3°C。明天有小雪 ❄️，出门记得带伞。\n\nTemperatures in the next days:\n\n| Day | High | Low |\n|---|---|---|\n| Thu | 8 | -3 |\n| Fri | 2 | -6 |\n| Sat | 5 | -4 |\n"_s,
            .cards = {uR"({"name":"WeatherOverview","data":{"name":"北京","condition":"晴","currentTemp":"8°","maxTemp":"最高 8°","minTemp":"最低 -3°","icon":"100","details":[{"name":"湿度","value":"35%"},{"name":"紫外线","value":"弱"},{"name":"风力","value":"北风 3级"}]}})"_s,
                      uR"({"name":"AirQuality","data":{"AQI":"42","level":"good"}})"_s},
            .sources = QJsonArray {
                QJsonObject {{u"title"_s, u"中国天气网"_s}, {u"url"_s, u"https://example.com/weather"_s}},
                QJsonObject {{u"title"_s, u"Air quality index"_s}, {u"url"_s, u"https://example.com/aqi"_s}},
            },
            .followUpContentId = u"fu-weather"_s,
            .followUps = {u"What about Shanghai?"_s, u"下周的天气呢？"_s},
            .progressLine = u"Reading the forecast"_s,
        },
        FakeChatReply {
            .loadingLine = u"Looking at the code"_s,
            .agentType = u"code"_s,
            .conversationMode = u"chat"_s,
            .thought = u"用户问的是 C++ 的移动语义。给一个小例子，再解释复杂度。"_s,
            .title = u"Move semantics"_s,
            .body = uR"(A move leaves the source valid but unspecified, and costs \(O(1)\) for a vector:

```cpp
std::vector<int> make(int n)
{
    std::vector<int> values(n);
    std::iota(values.begin(), values.end(), 0);
    return values; // moved or elided, never copied
}
```

| Operation | Copy | Move |
|---|---|---|
| `std::vector` | \(O(n)\) | \(O(1)\) |
| `std::string` (short) | \(O(1)\) | \(O(1)\) |

The sum of the first \(n\) values is

$$\sum_{k=0}^{n-1} k = \frac{n(n-1)}{2}$$
)"_s,
            .cards = {},
            .sources = QJsonArray {
                QJsonObject {{u"title"_s, u"cppreference: std::move"_s}, {u"url"_s, u"https://example.com/move"_s}},
                QJsonObject {{u"title"_s, u"Value categories"_s}, {u"url"_s, u"https://example.com/values"_s}},
            },
            .followUpContentId = {},
            .followUps = {u"Explain perfect forwarding"_s},
            .progressLine = {},
        },
    };
    return *replies;
}

} // namespace

QList<QByteArray> FakeChatReply::frames(const FakeChatIds &ids, quint32 seed) const
{
    // Thought and body draw from this one generator in turn, so changing the thought also moves
    // the cuts in the body.
    std::mt19937 random(seed);
    QList<QByteArray> frames;
    qint64 timestamp = kFakeChatBaseTimestamp;
    bool first = true;
    // Wraps items into one message frame. Each call uses up one timestamp, so these rise by 1 from
    // frame to frame in call order.
    const auto payload = [&](const QJsonArray &items, bool finished) {
        QJsonObject json {{u"conversationId"_s, ids.conversationId},
                          {u"messageId"_s, ids.messageId},
                          {u"timestamp"_s, timestamp++},
                          {u"finished"_s, finished},
                          {u"data"_s, items}};
        // True only for the first message frame, whichever part of the reply it carries: the
        // opening thought marker, or the title when there is no thought. Later frames omit both
        // keys.
        if (std::exchange(first, false)) {
            json.insert(u"userMessageId"_s, ids.userMessageId);
            json.insert(u"conversationMode"_s, conversationMode);
        }
        frames.append(FakeChatService::frame(u"message"_s, json));
    };
    if (!loadingLine.isEmpty())
        frames.append(FakeChatService::frame(u"loading"_s, loadingLine.toUtf8()));
    if (!agentType.isEmpty())
        frames.append(FakeChatService::frame(u"agentType"_s, agentType.toUtf8()));
    // The thought is bracketed by two items with empty text, one with startTime and one with
    // endTime. With ten pieces the start frame is at base + 0, the pieces at base + 1 to base +
    // 10, the end frame at base + 11 and its endTime at base + 12.
    if (!thought.isEmpty()) {
        QJsonObject start = fakeChatItem(u"text"_s, u"thought"_s, {});
        // Read before payload() advances the counter, so startTime equals the timestamp of its own
        // frame.
        start.insert(u"extra"_s, QJsonObject {{u"startTime"_s, timestamp}});
        payload(QJsonArray {start}, false);
        for (const QString &piece : fakeChatDeltas(thought, random))
            payload(QJsonArray {fakeChatItem(u"text"_s, u"thought"_s, piece)}, false);
        QJsonObject end = fakeChatItem(u"text"_s, u"thought"_s, {});
        end.insert(u"extra"_s, QJsonObject {{u"endTime"_s, timestamp + 1}});
        payload(QJsonArray {end}, false);
    }
    // Sent for every reply, and as a non-message event it uses no timestamp.
    frames.append(FakeChatService::frame(u"ping"_s, QByteArray("1")));
    if (!progressLine.isEmpty())
        frames.append(FakeChatService::frame(u"progress"_s, progressLine.toUtf8()));
    if (!title.isEmpty())
        payload(QJsonArray {fakeChatItem(u"text"_s, u"title"_s, title)}, false);
    const QStringList pieces = fakeChatDeltas(body, random);
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        QJsonObject item = fakeChatItem(u"text"_s, u"body"_s, pieces.at(i));
        // Only the first piece names the content, for example "msg-a-3-body"; the later pieces
        // carry no contentId.
        if (i == 0)
            item.insert(u"contentId"_s, QString(ids.messageId + u"-body"_s));
        payload(QJsonArray {item}, false);
        // Follows the 40th, 80th and each further 40th piece. A line starting with a colon is a
        // comment in an event stream, so a parser has to skip it without ending the message.
        if (i % 40 == 39)
            frames.append(QByteArray(": keep-alive\n\n"));
    }
    if (!graph.isEmpty())
        payload(QJsonArray {fakeChatItem(u"text"_s, u"graph"_s, graph)}, false);
    // A card travels as JSON text inside the text field, one card to a frame, and is not cut into
    // pieces.
    for (const QString &card : cards) {
        QJsonObject item = fakeChatItem(u"text"_s, u"card"_s, card);
        item.insert(u"businessType"_s, 3);
        payload(QJsonArray {item}, false);
    }
    if (!sources.isEmpty()) {
        // Rounds up, so three sources go out as two and one. A single source gives a full part
        // followed by an empty one.
        const qsizetype half = (sources.size() + 1) / 2;
        // The cast on 0 gives both pairs the same type, without which the braced list could not be
        // deduced.
        for (const auto &[from, to] : {std::pair {qsizetype(0), half}, std::pair {half, sources.size()}}) {
            QJsonArray part;
            for (qsizetype i = from; i < to; ++i)
                part.append(sources.at(i));
            QJsonObject item = fakeChatItem(u"sources"_s, u"websources"_s, {});
            item.insert(u"extra"_s, QJsonObject {{u"sources"_s, part}});
            payload(QJsonArray {item}, false);
        }
    }
    if (!followUps.isEmpty()) {
        QJsonObject item = fakeChatItem(u"suggestion"_s, u"followUp"_s, {});
        if (!followUpContentId.isEmpty())
            item.insert(u"contentId"_s, followUpContentId);
        item.insert(u"suggestions"_s, QJsonArray::fromStringList(followUps));
        payload(QJsonArray {item}, false);
    }
    // The only payload with finished set to true. It is sent unconditionally and must stay last,
    // even for a reply with no other content.
    payload(QJsonArray {}, true);
    return frames;
}

std::shared_ptr<FakeChatService> FakeChatService::install(FakeGateway &gateway, Options options)
{
    auto service = std::shared_ptr<FakeChatService>(new FakeChatService);
    service->m_options = options;
    // The routes keep the service: the demo installs it and lets go.
    for (const QStringView path : {kChatPath, kRechatPath, kRecoverPath})
        gateway.route("POST", path.toString(),
                      [service](const RecordedRequest &request) { return service->stream(request); });
    // A fixed null answer that never reaches the service, so stopping changes neither the turn
    // counter nor the next reply.
    gateway.routeEnvelope("POST", kStopPath.toString(), QJsonValue(QJsonValue::Null));
    return service;
}

FakeResponse FakeChatService::stream(const RecordedRequest &request)
{
    const QJsonObject body = request.json().object();
    // Counted before use, as the ids and the seed below are built from it: at a count of 3 a new
    // conversation gets "conv-new-3", "msg-a-3" and "msg-u-3".
    ++m_streamed;
    const QString turn = QString::number(m_streamed);
    QString conversationId = body.value(u"conversationId"_s).toString();
    if (conversationId.isEmpty())
        conversationId = u"conv-new-"_s + turn;
    // A recover request gets back the userMessageId it sent, while the other two paths get a new
    // one. The ids are kept in the service as those of the latest turn.
    m_lastIds = FakeChatIds {
        .conversationId = conversationId,
        .messageId = u"msg-a-"_s + turn,
        .userMessageId = request.path == kRecoverPath ? body.value(u"userMessageId"_s).toString() : u"msg-u-"_s + turn,
    };
    const bool longParagraph = asksForALongParagraph(body);
    const FakeChatReply reply = longParagraph ? longParagraphReply() : demoReply(m_nextReply);
    // The demo replies rotate and wrap after the last. A long paragraph does not advance the
    // position, so asking for one leaves the order of the others unchanged.
    if (!longParagraph)
        m_nextReply = (m_nextReply + 1) % demoReplyCount();
    // Adding the count gives each turn different cuts that can still be reproduced: an option seed
    // of 7 at a count of 3 gives 10.
    const quint32 seed = m_options.seed + quint32(m_streamed);
    // The long paragraph comes without pauses: paced, it would take minutes.
    return FakeResponse::eventStream(
        chunked(reply.frames(m_lastIds, seed).join(), seed, longParagraph ? 0ms : m_options.chunkPause));
}

bool FakeChatService::asksForALongParagraph(const QJsonObject &body)
{
    // A body without contents gives an empty array, for which any_of is false, so the request gets
    // an ordinary demo reply.
    const QJsonArray contents = body.value(u"contents"_s).toArray();
    return std::any_of(contents.begin(), contents.end(), [](const QJsonValue &item) {
        return item.toObject().value(u"text"_s).toString().contains(u"long paragraph"_s, Qt::CaseInsensitive);
    });
}

FakeChatReply FakeChatService::longParagraphReply()
{
    // One paragraph of about 100 KB, words and code spans, numbered so that
    // where a view shows it can be read off.
    QString body;
    // The size is checked before each round, so the text passes the limit by less than one round:
    // it stops after number 5447 at 102,402 characters. No line break is added, which would split
    // the paragraph.
    for (int i = 0; body.size() < 100 * 1024; ++i)
        body += u"word "_s + QString::number(i) + u" `code` b "_s;
    body += u"the end."_s;
    return FakeChatReply {
        .loadingLine = u"Writing at length"_s,
        .agentType = u"general"_s,
        .conversationMode = u"chat"_s,
        .thought = {},
        .title = u"A long paragraph"_s,
        .body = body,
        .cards = {},
        .sources = {},
        .followUpContentId = {},
        .followUps = {},
        .progressLine = {},
    };
}

int FakeChatService::demoReplyCount()
{
    return int(fakeChatDemoReplies().size());
}

FakeChatReply FakeChatService::demoReply(int index)
{
    // Indexes past the end wrap, so 5 gives reply 1 of the four. The index must not be negative,
    // as -1 % 4 stays -1 in C++.
    return fakeChatDemoReplies().at(index % demoReplyCount());
}

QByteArray FakeChatService::frame(const QString &event, const QByteArray &data)
{
    QByteArray bytes;
    // With no event line a client treats the frame as a "message" event.
    if (!event.isEmpty())
        bytes += "event: " + event.toUtf8() + '\n';
    // The blank line ends the frame. Only one data line is written, so data must not contain a
    // line break itself.
    return bytes + "data: " + data + "\n\n";
}

QByteArray FakeChatService::frame(const QString &event, const QJsonObject &payload)
{
    // Compact output stays on one line, since breaks inside strings are escaped as \n; indented
    // JSON would break the frame apart.
    return frame(event, QJsonDocument(payload).toJson(QJsonDocument::Compact));
}

std::vector<StreamStep> FakeChatService::chunked(const QByteArray &bytes, quint32 seed, std::chrono::milliseconds pause)
{
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> length(1, 48);
    // One cut right after the lead byte of the first multi-byte character.
    qsizetype forcedCut = -1;
    for (qsizetype i = 0; i < bytes.size() && forcedCut < 0; ++i) {
        // In UTF-8 a lead byte has its two top bits set, while ASCII has the top bit clear and
        // continuation bytes start with 10. If the bytes are all ASCII, forcedCut stays -1 and
        // never applies.
        if ((uchar(bytes.at(i)) & 0xC0) == 0xC0)
            forcedCut = i + 1;
    }
    std::vector<StreamStep> steps;
    qsizetype at = 0;
    while (at < bytes.size()) {
        qsizetype end = std::min(bytes.size(), at + length(random));
        // With at 90, end 120 and forcedCut 101, this write stops at 101 and the next starts
        // inside the character, so the reader must hold the incomplete bytes back. Once at reaches
        // forcedCut the condition stays false.
        if (forcedCut > at && forcedCut < end)
            end = forcedCut;
        steps.push_back(StreamStep::write(bytes.mid(at, end - at)));
        // A zero pause adds no step at all; otherwise one follows every write, the last included.
        if (pause > 0ms)
            steps.push_back(StreamStep::pause(pause));
        at = end;
    }
    // Added even when there are no bytes, so the step list is never empty.
    steps.push_back(StreamStep::end());
    return steps;
}

void addChatDemoRoutes(FakeGateway &gateway)
{
    // The returned pointer can be dropped because the route handlers own the service too. The
    // fixed seed makes the demo cut its streams the same way on each run.
    FakeChatService::install(gateway, FakeChatService::Options {.chunkPause = 15ms, .seed = 7});
}

} // namespace nolk::test
