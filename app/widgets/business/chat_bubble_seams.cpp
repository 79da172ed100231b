#include "app/widgets/business/chat_bubble_seams.h"

#include "app/theme/nolk_theme_context.h"
#include "app/widgets/base/nolk_text.h"
#include "runtime/testing/test_hooks.h"

#include <QtGui/QPainter>
#include <QtWidgets/QHBoxLayout>

using namespace Qt::StringLiterals;

namespace nolk::seam {
namespace {

// The stand-in user bubble: the typed text on the subtle background.
class ChatUserMessageStandIn final : public QWidget {
public:
    explicit ChatUserMessageStandIn(const ChatUserMessageParams &params)
    {
        setObjectName(u"chat-user-message"_s);
        setMaximumWidth(params.maxWidth);
        auto *layout = new QHBoxLayout(this);
        const int pad = int(nolkSpace(this).insetControl());
        layout->setContentsMargins(pad, pad, pad, pad);
        auto *text = new NolkText(UserMessageContent::fromMessage(params.message).text, NolkTextVariant::body,
                                  NolkTextTone::primary, NolkTextWeight::regular);
        layout->addWidget(text);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const qreal radius = nolkShape(this).controlDefault();
        painter.setPen(Qt::NoPen);
        painter.setBrush(nolk(this).backgroundSubtle);
        painter.drawRoundedRect(QRectF(rect()), radius, radius);
    }
};

ChatBubbleNeighbourViews chatBubbleNeighbourDefaults()
{
    ChatBubbleNeighbourViews views;
    views.userMessage
        = [](const ChatUserMessageParams &params) -> QWidget * { return new ChatUserMessageStandIn(params); };
    return views;
}

} // namespace

ChatBubbleNeighbourViews &ChatBubbleNeighbourViews::current()
{
    static ChatBubbleNeighbourViews views = chatBubbleNeighbourDefaults();
    return views;
}

ChatBubbleNeighbourViews &ChatBubbleNeighbourViews::replaceForTesting()
{
    static bool pending = false;
    TestHooks::onResetOnce(pending, [] { current() = chatBubbleNeighbourDefaults(); });
    return current();
}

} // namespace nolk::seam
