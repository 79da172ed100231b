// Renders chat bubbles into PNGs for a person to look at, light and dark: a
// finished reply with every kind of block (pictures from a fake host), a
// streaming one with its badges, status and cursor, and a user message.
// NOLK_CHAT_BUBBLE_SHOT_DIR=<dir> chat_bubble_shot
#include "app/theme/nolk_theme_context.h"
#include "app/widgets/business/chat_reply/chat_bubble.h"
#include "app/widgets/business/chat_reply/chat_thought_section.h"
#include "tests/support/fake_gateway/fake_gateway.h"
#include "tests/support/shot_support.h"

#include <QtCore/QBuffer>
#include <QtCore/QJsonDocument>
#include <QtGui/QLinearGradient>
#include <QtGui/QPainter>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QVBoxLayout>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

// Fills itself with the theme's canvas colour, looked up through the widget on each paint, so the
// same class backs both the light and the dark window.
class ChatBubbleShotBackdrop final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(rect(), nolk(this).backgroundCanvas); }
};

// Paints a diagonal gradient on a 480 by 320 image and encodes it as PNG in memory, so the fake
// host needs no picture files on disk.
QByteArray chatShotPicture(QColor from, QColor to)
{
    QImage image(480, 320, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, 480, 320);
    gradient.setColorAt(0, from);
    gradient.setColorAt(1, to);
    painter.fillRect(image.rect(), gradient);
    // Drawing has to be finished before the image is read by save() below.
    painter.end();
    QByteArray bytes;
    // The buffer writes straight into bytes, so the encoded picture is complete there once save()
    // returns.
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Builds a block whose extra data is given as JSON text. An empty extra leaves the map unset,
// which differs from an empty object; text that does not parse, or is not an object, gives an
// empty object.
ChatContentBlock shotBlock(const QString &type, const std::optional<QString> &subType, const QString &text,
                           const QByteArray &extra = {})
{
    std::optional<QJsonObject> map;
    if (!extra.isEmpty())
        map = QJsonDocument::fromJson(extra).object();
    return ChatContentBlock(type, subType, text, map);
}

ChatContentBlock shotImage(const QString &url)
{
    // The block carries no text, so a picture that failed to load would have no caption to show in
    // its place.
    return ChatContentBlock(u"image"_s, std::nullopt, QString(), QJsonObject {{u"url"_s, url}});
}

TEST(ChatBubbleShot, EveryBlock)
{
    const QString dir = shotFolder("NOLK_CHAT_BUBBLE_SHOT_DIR");
    ASSERT_FALSE(dir.isEmpty()) << "set NOLK_CHAT_BUBBLE_SHOT_DIR";
    FakeGateway gateway;
    const QByteArray warm = chatShotPicture(QColor(255, 200, 120), QColor(200, 60, 90));
    const QByteArray cool = chatShotPicture(QColor(120, 200, 255), QColor(40, 70, 160));
    // Paths with "warm" in them get the warm picture and others under the prefix the cool one, so
    // warm.png and warm2.png look alike. The handler holds its own copies of both byte arrays.
    gateway.routePrefix("GET", u"/img/"_s, [warm, cool](const RecordedRequest &request) {
        return FakeResponse::raw(request.path.contains(u"warm"_s) ? warm : cool, "image/png");
    });
    ASSERT_TRUE(gateway.listen());
    const QString base = gateway.baseUrl().toString() + u"/img/"_s;
    // All three replies below are built on this one base, so they share its id and role.
    const ChatMessage replyBase(ChatMessage::Fields {.id = u"ai_shot"_s, .role = MessageRole::assistant});
    // The order matters: the three images stand next to each other so that they join into one
    // strip. The thought runs from 0 to 61500 ms, which is 61.5 seconds, and the audio lasts 90000
    // ms, or one and a half minutes.
    const QList<ChatContentBlock> finished {
        shotBlock(u"text"_s, u"title"_s, u"本周计划"_s),
        shotBlock(u"text"_s, u"thought"_s, u"用户想要一份本周的安排，先看日程，再整理重点。"_s,
                  R"({"startTime": 0, "endTime": 61500})"),
        shotBlock(
            u"text"_s, u"body"_s,
            u"好的，这是**本周**的安排：\n\n1. 周一：评审\n2. 周三：发布\n\n详见 [文档](https://example.org)。"_s),
        shotBlock(u"text"_s, u"bubble"_s, u"提示：周三之前完成测试。"_s),
        shotImage(base + u"warm.png"_s),
        shotImage(base + u"cool.png"_s),
        shotImage(base + u"warm2.png"_s),
        shotBlock(u"file"_s, std::nullopt, u"计划.pdf"_s, R"({"url": "https://files.example/p.pdf", "size": 1536000})"),
        shotBlock(u"audio"_s, std::nullopt, u"会议录音"_s,
                  R"({"url": "https://files.example/a.mp3", "duration": 90000})"),
        shotBlock(u"text"_s, u"card"_s, uR"({"name": "PointsConsumptionCard", "data": {"amount": 120}})"_s),
        shotBlock(u"text"_s, u"card"_s, uR"({"name": "TaskSummary", "data": {"负责人": "张三", "截止": "周五"}})"_s),
        shotBlock(u"text"_s, u"connector_status"_s, {},
                  R"({"connectors": [{"app": "gmail"}, {"app": "notion", "status": "action_required"},
                                     {"app": "acme"}]})"),
        shotBlock(u"text"_s, u"error"_s, u"x"_s, R"({"soft": true})"),
        shotBlock(u"sources"_s, std::nullopt, {},
                  R"({"sources": [{"title": "A", "link": "https://a.example"}, {"title": "B"}]})"),
        shotBlock(u"suggestion"_s, u"followUp"_s, {}, R"({"suggestions": ["展开周三的细节", "生成待办清单"]})"),
    };
    // The thought has a start time but no end time, so it counts as still running and is drawn
    // open.
    const QList<ChatContentBlock> streaming {
        shotBlock(u"text"_s, u"progress"_s, u"正在检索资料"_s),
        shotBlock(u"text"_s, u"thought"_s, u"先列出所有会议……"_s, R"({"startTime": 0})"),
        shotBlock(u"text"_s, u"body"_s, u"正在整理"_s),
    };
    const QList<ChatContentBlock> quota {
        shotBlock(u"text"_s, u"card"_s, uR"({"name": "InsufficientPointsNotice"})"_s),
    };

    QStringList shots;
    const QSize size(1400, 1500);
    for (const Brightness brightness : {Brightness::Light, Brightness::Dark}) {
        // A new window is made for each brightness. It lives on the stack and, through its
        // layouts, becomes the parent of the bubbles made with new below, so they go away with it
        // at the end of each pass.
        ChatBubbleShotBackdrop window;
        window.resize(size);
        // The theme is in place before the bubbles are made, so they start out with the right
        // colours.
        NolkThemeScope::install(&window, NolkTheme::cached(brightness, NolkThemeStyle::classic));
        auto *columns = new QHBoxLayout(&window);
        auto *left = new QVBoxLayout;
        auto *right = new QVBoxLayout;
        columns->addLayout(left, 1);
        columns->addLayout(right, 1);
        // Handlers are set, though empty, because parts such as the retry button and the
        // follow-ups appear only with one. Naming notion as the authorizing connector draws that
        // card busy, next to gmail and acme at rest.
        auto *done = new ChatBubble(ChatMessage::replyFromBlocks(replyBase, finished, false),
                                    {.onRegenerate = [] {},
                                     .onAuthorizeConnector = [](const ChatConnectorStatusItem &) {},
                                     .authorizingConnector = u"notion"_s,
                                     .isNewestReply = true,
                                     .onFollowUp = [](const QString &) {}});
        left->addWidget(done);
        // The stretch takes the spare height, so the bubble keeps its natural height at the top of
        // the column.
        left->addStretch(1);
        right->addWidget(
            new ChatBubble(ChatMessage(ChatMessage::Fields {
                               .id = u"u1"_s, .content = u"帮我整理本周的计划"_s, .role = MessageRole::user}),
                           {}));
        right->addWidget(
            new ChatBubble(ChatMessage::replyFromBlocks(replyBase, streaming, true),
                           {.streaming = true, .streamingAgentName = u"日程助手"_s, .streamingMode = u"Thinking"_s}));
        right->addWidget(
            new ChatBubble(ChatMessage::replyFromBlocks(replyBase, quota, false), {.onSubscription = [] {}}));
        right->addStretch(1);
        window.show();
        // A finished thought starts closed. Pressing it through its accessibility action opens it,
        // so the picture also shows the thought's text.
        if (auto *thought = done->findChild<ChatThoughtSection *>())
            thought->performSemanticAction(QAccessibleActionInterface::pressAction());
        const QString name = dir + u"/chat-bubble-"_s + brightnessName(brightness) + u".png"_s;
        saveShot(window, name, std::chrono::milliseconds(1200));
        shots.append(name);
    }
    // The list holds the light picture first and the dark one second, in loop order.
    writeShotSheet(shots, 2, size, dir + u"/chat-bubble-sheet.png"_s);
}

} // namespace
} // namespace nolk::test
