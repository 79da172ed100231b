/*
 * Builds the plain cards of a chat reply: a notice with an optional action, a one-line points
 * card, and a list of keys and values for arbitrary card data. ChatNoticeCard takes its icon,
 * texts and button from its kind, and title() and message() feed both the visible texts and the
 * spoken label. Its frame and the icon's square are painted by the card itself, beneath the child
 * widgets.
 */
#include "app/widgets/business/chat_reply/chat_reply_notice_cards.h"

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

// A line of the points card, read by assistive technology as one label.
class ChatPointsLine final : public QWidget, public NolkSemanticsSource {
public:
    ChatPointsLine(QString label, QWidget *parent)
        : QWidget(parent)
        , m_label(std::move(label))
    {
    }
    NolkSemantics semantics() const override { return {.role = QAccessible::StaticText, .label = m_label}; }

private:
    QString m_label;
};

} // namespace

// title() and message() are called in here and read m_kind, so the kind has to be set in the
// initialiser list.
ChatNoticeCard::ChatNoticeCard(Kind kind, std::function<void()> onAction, QWidget *parent)
    : QWidget(parent)
    , m_kind(kind)
{
    const bool failure = kind == Kind::replyFailure;
    setObjectName(failure ? u"chat-reply-failure-card"_s : u"chat-quota-blocked-card"_s);
    const NolkSpaceMetrics space = nolkSpace(this);
    const NolkTypeScale type = nolkType(this);
    const qreal target = nolkGeometry(this).minimumTarget();
    auto *row = new QHBoxLayout(this);
    const int pad = int(space.insetCard());
    row->setContentsMargins(pad, pad, pad, pad);
    row->setSpacing(int(space.insetControl()));

    auto *iconBox = new QWidget(this);
    // paintEvent() finds the box by this name to draw the square behind the icon; with a different
    // name there the square would silently vanish.
    iconBox->setObjectName(u"chat-notice-icon-box"_s);
    iconBox->setFixedSize(int(target), int(target));
    auto *iconLayout = new QHBoxLayout(iconBox);
    iconLayout->setContentsMargins(0, 0, 0, 0);
    auto *icon
        = new NolkIcon(failure ? u"assets/icons/nolk/warning.svg"_s : u"assets/icons/nolk/credit-card.svg"_s, iconBox);
    icon->setIconSize(nolkIconSize(this).inlineSize());
    icon->setColorRole(&NolkColors::textSecondary);
    iconLayout->addWidget(icon, 0, Qt::AlignCenter);
    row->addWidget(iconBox, 0, Qt::AlignTop);

    auto *texts = new QWidget(this);
    auto *column = new QVBoxLayout(texts);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // Together with the stretch below the message, this centres the two texts vertically when the
    // row is taller than they are.
    column->addStretch(1);
    auto *titleText = new ChatReplyText(title(), type.bodyDefault.fontSize.value_or(14), NolkTextTone::primary,
                                        NolkTextWeight::semibold);
    auto *messageText = new ChatReplyText(message(), type.supportingCaption.fontSize.value_or(12),
                                          NolkTextTone::secondary, NolkTextWeight::regular, 18);
    column->addWidget(titleText);
    column->addWidget(messageText);
    column->addStretch(1);
    // The icon box is pinned to the top and is target high. A text column at least as high keeps
    // short quota texts centred beside it.
    if (!failure)
        texts->setMinimumHeight(int(target));
    row->addWidget(texts, 1);

    // Without a callback no button is made, and the texts take the rest of the row.
    if (onAction) {
        const S s = S::current();
        m_button = new NolkButton(failure ? s.commonRetry() : s.chatQuotaBlockedResolve(), this);
        m_button->setObjectName(failure ? u"chat-reply-failure-retry"_s : u"chat-quota-blocked-resolve"_s);
        m_button->setVariant(NolkButtonVariant::secondary);
        m_button->setSize(NolkControlSize::xs);
        m_button->setWeight(NolkTextWeight::semibold);
        m_button->setFocusPolicy(Qt::StrongFocus);
        m_button->setOnPressed([call = std::move(onAction)] {
            // The callback may delete the card, and with it the button and the closure that holds
            // call. The local copy keeps the running function alive until it returns.
            const auto copy = call;
            copy();
        });
        if (failure) {
            row->addWidget(m_button, 0, Qt::AlignVCenter);
        } else {
            // The button is of the small xs size; the box of target height around it gives it the
            // same vertical extent as the icon box and centres it there.
            auto *box = new QWidget(this);
            box->setFixedHeight(int(target));
            auto *boxLayout = new QHBoxLayout(box);
            boxLayout->setContentsMargins(0, 0, 0, 0);
            boxLayout->addWidget(m_button, 0, Qt::AlignCenter);
            row->addWidget(box, 0, Qt::AlignVCenter);
        }
    }
}

QString ChatNoticeCard::title() const
{
    const S s = S::current();
    return m_kind == Kind::replyFailure ? s.chatReplyFailedTitle() : s.chatQuotaBlockedTitle();
}

QString ChatNoticeCard::message() const
{
    const S s = S::current();
    return m_kind == Kind::replyFailure ? s.chatReplyFailedMessage() : s.chatQuotaBlockedMessage();
}

// Title and message are joined into one label so they are read as a single notice, and the live
// region flag marks it as content to be announced.
NolkSemantics ChatNoticeCard::semantics() const
{
    return {.role = QAccessible::Grouping, .label = title() + u"。"_s + message(), .liveRegion = true};
}

void ChatNoticeCard::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const NolkColors colors = nolk(this);
    const qreal radius = nolkShape(this).controlDefault();
    painter.setPen(QPen(colors.borderDefault, 1));
    painter.setBrush(Qt::NoBrush);
    // A pen 1 wide is centred on its path, so the path is moved in by half: at a width of 200 it
    // runs from 0.5 to 199.5 and the stroke stays inside the card.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    // The icon's square, behind the icon box.
    if (const QWidget *box = findChild<QWidget *>(u"chat-notice-icon-box"_s)) {
        const qreal boxRadius = nolkShape(this).containerCard();
        painter.setPen(Qt::NoPen);
        painter.setBrush(colors.backgroundSubtle);
        // The box is a direct child of the card, so its geometry is already in the painter's
        // coordinates.
        painter.drawRoundedRect(QRectF(box->geometry()), boxRadius, boxRadius);
    }
}

// Returns null when the data yields no line, so callers must check before adding the card to a
// layout. Otherwise the parent owns the card; with a null parent the caller does.
QWidget *buildChatPointsConsumptionCard(const PointsConsumptionCardData &data, QWidget *parent)
{
    const S s = S::current();
    const std::optional<QString> line = data.line(s);
    if (!line)
        return nullptr;
    auto *card = new ChatPointsLine(*line, parent);
    card->setObjectName(u"chat-points-consumption-card"_s);
    auto *row = new QHBoxLayout(card);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    auto *text = new ChatReplyText(*line, nolkType(card).supportingCaption.fontSize.value_or(12), NolkTextTone::primary,
                                   NolkTextWeight::regular, 18);
    row->addWidget(text);
    row->addStretch(1);
    return card;
}

ChatGenericCard::ChatGenericCard(const QString &name, const QJsonObject &data, const QStringList &keyOrder,
                                 QWidget *parent)
    : QWidget(parent)
{
    setObjectName(u"chat-generic-card"_s);
    const NolkSpaceMetrics space = nolkSpace(this);
    auto *column = new QVBoxLayout(this);
    const int gap = int(space.stackRelated());
    column->setContentsMargins(0, gap, 0, gap);
    column->setSpacing(0);
    auto *title = new ChatReplyText(name, 13, NolkTextTone::accent, NolkTextWeight::semibold);
    title->setObjectName(u"chat-generic-card-name"_s);
    column->addWidget(title);
    // The text's order where it is known, then any key the scan missed.
    QStringList keys;
    // Names not in the data and repeats are dropped. For data with a, b and c and the order b, x,
    // b, this pass keeps b alone and the next adds a and c, giving b, a, c.
    for (const QString &key : keyOrder) {
        if (data.contains(key) && !keys.contains(key))
            keys.append(key);
    }
    // QJsonObject returns its keys sorted, so keys missing from the given order follow
    // alphabetically.
    for (const QString &key : data.keys()) {
        if (!keys.contains(key))
            keys.append(key);
    }
    if (!keys.isEmpty())
        column->addSpacing(gap);
    // first() requires a count within the list's size, hence the minimum. The cut comes after the
    // ordering, so the keys known from the text are the last to be dropped.
    for (const QString &key : keys.first(std::min<qsizetype>(keys.size(), kMaxEntries))) {
        const QString value = chatCardValueText(data.value(key));
        // Keeps each shown entry as one string, while the layout below splits it into two widgets.
        m_rows.append(key + u": "_s + value);
        auto *entry = new QHBoxLayout;
        entry->setContentsMargins(0, 0, 0, int(space.inlineTight()));
        entry->setSpacing(0);
        entry->addWidget(new ChatReplyText(key + u": "_s, 12, NolkTextTone::secondary), 0, Qt::AlignTop);
        // The value takes the remaining width; top alignment keeps the key beside its first line
        // when it wraps.
        entry->addWidget(new ChatReplyText(value, 12, NolkTextTone::primary), 1, Qt::AlignTop);
        column->addLayout(entry);
    }
}

} // namespace nolk
