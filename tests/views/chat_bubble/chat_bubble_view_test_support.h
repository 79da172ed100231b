/*
 * Gives widget tests a window, a local image server and short builders for chat replies. The
 * builders turn blocks into a finished message, the fixture puts a bubble made from it into the
 * window's column and lets the layout settle, and the finders then search that widget tree for
 * what is shown. The picture is encoded in SetUp and served from the fixture's own byte array for
 * as long as the case runs. TearDown waits for running image loads before the base fixture takes
 * its turn.
 */
#pragma once

#include "app/models/chat/chat_message.h"
#include "app/widgets/business/chat_reply/chat_bubble.h"
#include "app/widgets/business/chat_reply/chat_response_actions.h"
#include "app/widgets/media/nolk_network_image.h"
#include "tests/support/coro_wait.h"
#include "tests/support/fake_gateway/fake_gateway.h"
#include "tests/views/design_system/design_view_test_support.h"

#include <QtCore/QBuffer>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtGui/QImage>

namespace nolk::test {

inline ChatContentBlock chatBlock(const QString &type, const std::optional<QString> &subType, const QString &text,
                                  const QByteArray &extra = {})
{
    // An empty extra leaves the map unset. Any other bytes set it, and text that does not parse to
    // a JSON object gives an empty object, not an unset map.
    std::optional<QJsonObject> map;
    if (!extra.isEmpty())
        map = QJsonDocument::fromJson(extra).object();
    return ChatContentBlock(type, subType, text, map);
}

// A reply whose content is its blocks' texts, as the session makes it.
inline ChatMessage chatReply(const QList<ChatContentBlock> &blocks, bool streaming = false,
                             const QString &id = QStringLiteral("ai_1"))
{
    ChatMessage base(ChatMessage::Fields {.id = id, .role = MessageRole::assistant});
    return ChatMessage::replyFromBlocks(base, blocks, streaming);
}

// Bubbles in the themed window of the design tests, 720 wide, with a
// gateway that serves a 900 x 600 picture under "/img/" and nothing else.
class ChatBubbleViewTest : public DesignViewTest {
protected:
    void SetUp() override
    {
        DesignViewTest::SetUp();
        m_root->resize(720, 900);
        ASSERT_TRUE(gateway.listen());
        QImage wide(900, 600, QImage::Format_RGB32);
        wide.fill(Qt::red);
        // The buffer writes straight into m_png, so the encoded bytes outlive this local object.
        QBuffer buffer(&m_png);
        buffer.open(QIODevice::WriteOnly);
        wide.save(&buffer, "PNG");
        gateway.routePrefix("GET", QStringLiteral("/img/"),
                            [this](const RecordedRequest &) { return FakeResponse::raw(m_png, "image/png"); });
    }
    void TearDown() override
    {
        // No download may still run when the case ends.
        waitUntil([this] {
            // The images are looked up afresh on each check, so one created during the wait counts
            // too. A load that failed is no longer loading and does not hold up the end.
            for (NolkMediaImage *image : m_root->findChildren<NolkMediaImage *>()) {
                if (image->phase() == NolkMediaImage::Phase::loading)
                    return false;
            }
            return true;
        });
        DesignViewTest::TearDown();
    }
    QString picture(const QString &name) const { return gateway.baseUrl().toString() + QStringLiteral("/img/") + name; }

    ChatBubble *show(const ChatMessage &message, ChatBubbleInputs inputs = {})
    {
        auto *bubble = new ChatBubble(message, std::move(inputs));
        m_column->addWidget(bubble);
        // The stretch takes the spare height, so the bubble is not pulled taller than it needs.
        m_column->addStretch(1);
        m_root->show();
        settle();
        return bubble;
    }
    template<typename W>
    static QList<W *> visible(QWidget *root)
    {
        // Visibility is asked relative to root, so the answer does not depend on root itself being
        // on screen.
        QList<W *> out;
        for (W *w : root->findChildren<W *>()) {
            if (w->isVisibleTo(root))
                out.append(w);
        }
        return out;
    }
    static QWidget *named(QWidget *root, const QString &name)
    {
        // Several widgets may share a name: the first one not hidden below root is returned, and a
        // hidden match counts as no match.
        for (QWidget *w : root->findChildren<QWidget *>(name)) {
            if (w->isVisibleTo(root))
                return w;
        }
        return nullptr;
    }

    FakeGateway gateway;
    QByteArray m_png;
};

} // namespace nolk::test
