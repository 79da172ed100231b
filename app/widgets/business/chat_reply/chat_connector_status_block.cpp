/*
 * Lays out connector cards in a column, one for each status item in list order, and keeps their
 * busy state in step with one app id. The block binds its shared callback to the item of each
 * card, so a card's button needs no knowledge of the list. Busy state flows one way, from the
 * block to the cards to their buttons; a press runs the callback and does not itself mark the card
 * busy. Whoever owns the block reports the running app through setAuthorizingApp().
 */
#include "app/widgets/business/chat_reply/chat_connector_status_block.h"

#include "app/generated/l10n/l10n.h"
#include "app/theme/nolk_theme_context.h"
#include "app/widgets/base/nolk_button.h"
#include "app/widgets/base/nolk_icon.h"
#include "app/widgets/business/chat_reply/chat_reply_text.h"

#include <QtGui/QPainter>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QVBoxLayout>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

// Without a brand mark: the generic connector mark in the tertiary colour.
const QString kConnectorGenericMark = u"assets/icons/nolk/connector.svg"_s;

// The brand mark on its subtle square.
class ChatConnectorBrandBox final : public QWidget {
public:
    ChatConnectorBrandBox(std::optional<QString> asset, QWidget *parent)
        : QWidget(parent)
    {
        setObjectName(u"chat-connector-brand-box"_s);
        const int edge = int(nolkGeometry(this).minimumTarget());
        setFixedSize(edge, edge);
        auto *layout = new QHBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        m_icon = new NolkIcon(asset.value_or(kConnectorGenericMark), this);
        m_icon->setIconSize(nolkIconSize(this).control());
        // The tertiary tint is set only for the generic mark; a given brand asset gets no colour
        // role here.
        if (!asset)
            m_icon->setColorRole(&NolkColors::textTertiary);
        layout->addWidget(m_icon, 0, Qt::AlignCenter);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const qreal radius = nolkShape(this).containerCard();
        painter.setPen(Qt::NoPen);
        painter.setBrush(nolk(this).backgroundSubtle);
        painter.drawRoundedRect(QRectF(rect()), radius, radius);
    }

private:
    NolkIcon *m_icon;
};

} // namespace

// Builds the row from left to right and finishes in the idle state. The button caption is picked
// once from the item's connection status, so a later change of status needs a new card.
ChatConnectorAuthCard::ChatConnectorAuthCard(ChatConnectorStatusItem item, std::function<void()> onAuthorize,
                                             QWidget *parent)
    : QWidget(parent)
    , m_item(std::move(item))
    , m_onAuthorize(std::move(onAuthorize))
{
    setObjectName(u"chat-connector-auth-card"_s);
    const NolkSpaceMetrics space = nolkSpace(this);
    const NolkTypeScale type = nolkType(this);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(int(space.insetCard()), int(space.stackRelated()), int(space.insetCard()),
                            int(space.stackRelated()));
    row->setSpacing(0);
    row->addWidget(new ChatConnectorBrandBox(m_item.brandIconAsset(), this), 0, Qt::AlignVCenter);
    row->addSpacing(int(space.insetCard()));
    auto *column = new QVBoxLayout;
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(int(space.inlineTight()));
    // The theme's font size is optional, so 14 stands in for a missing one, and 12 for the
    // subtitle below.
    auto *titleText = new ChatReplyText(title(), type.bodyDefault.fontSize.value_or(14), NolkTextTone::primary,
                                        NolkTextWeight::semibold);
    titleText->setObjectName(u"chat-connector-title"_s);
    titleText->setMaxLines(1);
    titleText->setEllipsis(true);
    auto *subtitleText
        = new ChatReplyText(subtitle(), type.supportingCaption.fontSize.value_or(12), NolkTextTone::secondary);
    subtitleText->setObjectName(u"chat-connector-subtitle"_s);
    subtitleText->setMaxLines(1);
    subtitleText->setEllipsis(true);
    column->addWidget(titleText);
    column->addWidget(subtitleText);
    // The stretch of 1 hands the spare width to the text column, which pushes the button to the
    // far end.
    row->addLayout(column, 1);
    row->addSpacing(int(space.insetControl()));
    const S s = S::current();
    m_button = new NolkButton(m_item.connectionStatus() == ConnectorConnectionStatus::actionRequired
                                  ? s.connectorReauthorize()
                                  : s.connectorStatusConnect(),
                              this);
    m_button->setObjectName(u"chat-connector-authorize"_s);
    m_button->setVariant(NolkButtonVariant::secondary);
    m_button->setSize(NolkControlSize::xs);
    m_button->setWeight(NolkTextWeight::semibold);
    m_button->setRadius(nolkShape(this).statusPill());
    m_button->setFocusPolicy(Qt::StrongFocus);
    row->addWidget(m_button, 0, Qt::AlignVCenter);
    // This must stay last: it works on m_button, which has no value before the lines above, and it
    // installs the first press handler.
    setAuthorizing(false);
}

// An empty display name falls back to the app id, so a card with app "mail" and no name is titled
// "mail".
QString ChatConnectorAuthCard::title() const
{
    return m_item.displayName.isEmpty() ? m_item.app : m_item.displayName;
}

QString ChatConnectorAuthCard::subtitle() const
{
    const S s = S::current();
    return m_item.connectionStatus() == ConnectorConnectionStatus::actionRequired ? s.connectorStatusActionRequired()
                                                                                  : s.chatConnectorAuthorizeHint();
}

void ChatConnectorAuthCard::setAuthorizing(bool authorizing)
{
    m_authorizing = authorizing;
    m_button->setLoading(authorizing);
    // A busy card, or one without a callback, gets an empty press handler, so repeated presses
    // cannot start a second authorisation.
    if (authorizing || !m_onAuthorize) {
        m_button->setOnPressed({});
        return;
    }
    m_button->setOnPressed([call = m_onAuthorize] {
        // The callback may lead back to setAuthorizing(), which replaces the handler holding this
        // capture. The local copy keeps the called function alive until it returns.
        const auto copy = call;
        copy();
    });
}

void ChatConnectorAuthCard::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal radius = nolkShape(this).controlDefault();
    painter.setPen(QPen(nolk(this).borderDefault, 1));
    painter.setBrush(Qt::NoBrush);
    // The half pixel inset centres the 1 px pen on whole pixels, so the border stays sharp and
    // inside the widget.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
}

ChatConnectorStatusBlock::ChatConnectorStatusBlock(QList<ChatConnectorStatusItem> items, Authorize authorize,
                                                   QString authorizingApp, QWidget *parent)
    : QWidget(parent)
    , m_items(std::move(items))
{
    setObjectName(u"chat-connector-status-block"_s);
    const int gap = int(nolkSpace(this).stackRelated());
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, gap);
    column->setSpacing(gap);
    for (const ChatConnectorStatusItem &item : std::as_const(m_items)) {
        std::function<void()> onAuthorize;
        // An empty authorize leaves onAuthorize empty too, which the card takes as having nothing
        // to press. The item is captured by value and so does not depend on the list.
        if (authorize)
            onAuthorize = [authorize, item] { authorize(item); };
        auto *card = new ChatConnectorAuthCard(item, std::move(onAuthorize), this);
        m_cards.append(card);
        column->addWidget(card);
    }
    // Runs after the loop because it walks m_cards; before it the list would be empty and no card
    // could start busy.
    setAuthorizingApp(authorizingApp);
}

void ChatConnectorStatusBlock::setAuthorizingApp(const QString &app)
{
    const QString trimmed = app.trimmed();
    // The check for an empty id keeps a blank request from matching a card whose own app id is
    // blank. With " mail " the card for "mail" turns busy, and two cards for "mail" both do.
    for (ChatConnectorAuthCard *card : std::as_const(m_cards))
        card->setAuthorizing(!trimmed.isEmpty() && card->item().app.trimmed() == trimmed);
}

} // namespace nolk
