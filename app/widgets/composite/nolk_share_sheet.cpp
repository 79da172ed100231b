/*
 * Draws a modal-looking share panel over its parent: a dimmed backdrop and a centred card with a
 * header and the link controls. The sheet follows the parent's size through an event filter, and
 * layoutCard places backdrop and card after a resize or theme change. The texts are the caller's
 * where set and the catalogue's otherwise. Buttons pass the field's current text to the caller's
 * actions, and both ways of closing only run onClose, so removing the sheet is up to the owner.
 */
#include "app/widgets/composite/nolk_share_sheet.h"

#include "app/generated/l10n/l10n.h"
#include "app/theme/nolk_theme_context.h"
#include "app/widgets/base/nolk_icon.h"
#include "app/widgets/base/nolk_surface.h"
#include "app/widgets/base/nolk_text_field.h"

#include <QtCore/QEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QBoxLayout>

using namespace Qt::StringLiterals;

namespace nolk {

namespace {

const QString kShareSheetMailIcon = u"assets/icons/nolk/mail-envelope.svg"_s;
const QString kShareSheetShareIcon = u"assets/icons/nolk/share.svg"_s;

// After resolve each text is set, so the empty fallback matters only for a copy that was not
// resolved.
QString shareSheetText(const std::optional<QString> &text)
{
    return text.value_or(QString());
}

NolkButton *shareSheetButton(const QString &label, const QString &icon, NolkButtonVariant variant, NolkControlSize size)
{
    auto *button = new NolkButton(label);
    button->setVariant(variant);
    button->setSize(size);
    button->setWeight(NolkTextWeight::semibold);
    button->setAccessoryPlacement(NolkButtonAccessoryPlacement::edge);
    if (!icon.isEmpty())
        button->setLeadingIcon(icon);
    return button;
}

// The round plain close control of a sheet header.
class SheetCloseControl final : public NolkPressable {
public:
    explicit SheetCloseControl(QWidget *parent = nullptr)
        : NolkPressable(parent)
    {
        // One edge serves as width and height, which makes the ellipse drawn over rect() a circle.
        const int edge = int(nolkGeometry(this).minimumTarget());
        setFixedSize(edge, edge);
    }

protected:
    void paintControl(QPainter &painter, bool, bool pressed) override
    {
        const NolkColors colors = nolkColors(this);
        // Set before any drawing, so the pressed look fades the circle and what follows it alike.
        // Hover changes nothing here.
        painter.setOpacity(pressed ? 0.68 : 1.0);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(colors.backgroundTransparent);
        painter.drawEllipse(rect());
        const qreal edge = nolkIconSize(this).inlineSize();
        // The rectangle is converted to QRectF first because the integer centre is rounded. With a
        // control 40 wide and an icon of 20, the centre is 20 and the icon spans 10 to 30; QRect
        // would give 19 as the centre.
        const QRectF icon(QRectF(rect()).center() - QPointF(edge / 2, edge / 2), QSizeF(edge, edge));
        NolkIcon::paint(painter, icon, NolkIcons::close, colors.textSecondary, false);
    }
};

} // namespace

// Starts from a copy and fills only what is unset, so resolving twice gives the same texts. A text
// set to an empty string counts as set and is kept, which is how a caller can drop the otherWays
// label.
NolkShareSheetCopy NolkShareSheetCopy::resolve(const S &s) const
{
    NolkShareSheetCopy out = *this;
    out.close = close.value_or(s.shareSheetClose());
    out.a11yLabel = a11yLabel.value_or(s.shareSheetA11y());
    out.otherWays = otherWays.value_or(s.shareSheetOtherWays());
    out.linkLabel = linkLabel.value_or(s.shareSheetLink());
    out.copied = copied.value_or(s.shareSheetCopied());
    out.copyLink = copyLink.value_or(s.shareSheetCopyLink());
    out.email = email.value_or(s.shareSheetEmail());
    out.system = system.value_or(s.shareSheetSystem());
    return out;
}

// ---- NolkSheetScrim

NolkSheetScrim::NolkSheetScrim(QString label, std::function<void()> onTap, QWidget *parent)
    : NolkPressable(parent)
{
    setObjectName(u"nolk-sheet-scrim"_s);
    setSemanticLabel(label);
    setIsButton(true);
    // The backdrop is a button to semantics, but keeps the plain arrow so that the pointer does
    // not present the whole area as a control.
    setClickCursor(Qt::ArrowCursor);
    setOnPressed(std::move(onTap));
}

// ---- NolkSheetHeader

NolkSheetHeader::NolkSheetHeader(QString title, std::function<void()> onClose, QString closeLabel, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(u"nolk-sheet-header"_s);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    auto *text
        = new NolkText(std::move(title), NolkTextVariant::titleSmall, NolkTextTone::primary, NolkTextWeight::semibold);
    // The stretch gives the title all spare width and so keeps the close control at the end of the
    // row.
    row->addWidget(text, 1);
    auto *close = new SheetCloseControl;
    close->setObjectName(u"nolk-sheet-close"_s);
    close->setSemanticLabel(closeLabel);
    close->setOnPressed(std::move(onClose));
    row->addWidget(close);
    // Held as a NolkPressable because the concrete class is local to this source file.
    m_close = close;
}

// ---- NolkShareSheetBody

NolkShareSheetBody::NolkShareSheetBody(Params params, QWidget *parent)
    : QWidget(parent)
    , m_params(std::move(params))
    , m_texts(m_params.copy.resolve(S::of(parent)))
{
    // The texts are resolved from m_params, which works because m_params is declared before
    // m_texts and is therefore filled first. The params argument has been moved from by now and
    // must not be read below.
    setObjectName(u"nolk-share-sheet-body"_s);
    const NolkSpaceMetrics space = nolkSpace(this);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(int(space.insetCard()));
    const QString otherWays = shareSheetText(m_texts.otherWays).trimmed();
    // Blank text adds no label and no gap in the column; other text is shown untrimmed.
    if (!otherWays.isEmpty()) {
        auto *label
            = new NolkMonoLabel(shareSheetText(m_texts.otherWays), NolkTextTone::secondary, NolkTextWeight::medium);
        label->setObjectName(u"nolk-share-sheet-other-ways"_s);
        column->addWidget(label);
    }
    // Made before the field, since it goes into the field as its trailing widget.
    m_copyButton
        = shareSheetButton(shareSheetText(m_texts.copyLink), {}, NolkButtonVariant::ghost, NolkControlSize::xs);
    m_copyButton->setObjectName(u"nolk-share-sheet-copy"_s);
    m_copyButton->setOnPressed([this] { pressCopy(); });
    NolkTextField::Params field;
    field.label = shareSheetText(m_texts.linkLabel);
    field.text = m_params.link;
    field.trailing = m_copyButton;
    m_field = new NolkTextField(std::move(field));
    m_field->setObjectName(u"nolk-share-sheet-field"_s);
    column->addWidget(m_field);
    auto *actions = new QHBoxLayout;
    actions->setSpacing(int(space.insetControl()));
    // Each action gets what the field holds at the moment of the press.
    const auto actionButton = [this](const QString &label, const QString &icon, const QString &key,
                                     NolkShareAction NolkShareSheetBody::Params::*action) {
        NolkButton *button = shareSheetButton(label, icon, NolkButtonVariant::secondary, NolkControlSize::sm);
        button->setObjectName(key);
        button->setFullWidth(true);
        // The member pointer picks the action, and the action is looked up in m_params at the
        // press instead of being copied into the closure. An empty action makes the press do
        // nothing.
        button->setOnPressed([this, action] {
            if (const NolkShareAction &run = m_params.*action)
                run(fieldText());
        });
        return button;
    };
    m_email = actionButton(shareSheetText(m_texts.email), kShareSheetMailIcon, u"nolk-share-sheet-email"_s,
                           &Params::onEmail);
    m_system = actionButton(shareSheetText(m_texts.system), kShareSheetShareIcon, u"nolk-share-sheet-system"_s,
                            &Params::onSystemShare);
    actions->addWidget(m_email, 1);
    actions->addWidget(m_system, 1);
    column->addLayout(actions);
    if (!m_params.expiryText.trimmed().isEmpty()) {
        auto *expiry = new NolkText(m_params.expiryText, NolkTextVariant::caption, NolkTextTone::tertiary,
                                    NolkTextWeight::regular);
        expiry->setObjectName(u"nolk-share-sheet-expiry"_s);
        expiry->setTextAlign(Qt::AlignHCenter);
        column->addWidget(expiry);
    }
}

QString NolkShareSheetBody::fieldText() const
{
    return m_field->text();
}

// The owner's copy runs on each press, even when the label already confirms, so a press after an
// edit copies the new text. A missing onCopyLink counts as a failed copy.
void NolkShareSheetBody::pressCopy()
{
    // Only a copy that worked is confirmed; once confirmed it stays.
    const bool worked = m_params.onCopyLink && m_params.onCopyLink(fieldText());
    if (!worked || m_copied)
        return;
    m_copied = true;
    m_copyButton->setLabel(shareSheetText(m_texts.copied));
}

// ---- NolkShareSheet

NolkShareSheet::NolkShareSheet(Params params, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(u"nolk-share-sheet"_s);
    const NolkShareSheetCopy texts = params.copy.resolve(S::of(parent));
    // Scrim and header each get a copy of the same onClose, so a click on the backdrop and the
    // close control have the same effect.
    m_scrim = new NolkSheetScrim(shareSheetText(texts.close), params.onClose, this);
    auto *card = new NolkSurface(NolkSurfaceVariant::card);
    card->setParent(this);
    card->setObjectName(u"nolk-share-sheet-card"_s);
    card->setFillRole(&NolkColors::backgroundSurface);
    card->setBorderRadius(nolkShape(this).overlayDialog());
    const int inner = int(nolkSpace(this).insetCard());
    card->setPadding(QMargins(inner, inner, inner, inner));
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(inner);
    m_header = new NolkSheetHeader(S::of(parent).shareSheetTitle(), params.onClose, shareSheetText(texts.close));
    column->addWidget(m_header);
    // The fields are filled by position in the order of Params. onEmail and onSystemShare have the
    // same type, so swapping them would still compile. The sheet is passed as parent because the
    // body looks up its texts through it; addWidget then moves the body into content.
    m_body = new NolkShareSheetBody({params.link, S::of(parent).shareSheetExpires(), params.copy, params.onCopyLink,
                                     params.onEmail, params.onSystemShare},
                                    this);
    column->addWidget(m_body);
    card->setChild(content);
    m_card = card;
    // The current size is taken at once, as the filter reports only later resizes. Without a
    // parent the owner has to size the sheet.
    if (parent) {
        parent->installEventFilter(this);
        setGeometry(parent->rect());
    }
}

bool NolkShareSheet::eventFilter(QObject *watched, QEvent *event)
{
    // The event is still passed on, so the parent handles its own resize as usual.
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        setGeometry(parentWidget()->rect());
    return QWidget::eventFilter(watched, event);
}

bool NolkShareSheet::event(QEvent *event)
{
    // The inset comes from the theme, so the card may need a new place although the sheet's size
    // has not changed.
    if (nolkIsThemeEvent(event))
        layoutCard();
    return QWidget::event(event);
}

void NolkShareSheet::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutCard();
}

void NolkShareSheet::layoutCard()
{
    m_scrim->setGeometry(rect());
    const int inset = int(nolkSpace(this).overlayInset());
    // With an inset of 24, a sheet 1000 wide gives min(560, 952) = 560 and x = 220, and one 400
    // wide gives 352 and x = 24. One 40 wide would give -8, which is raised to 0.
    const int width = std::max(0, std::min(kCardMaxWidth, this->width() - 2 * inset));
    // The wrapped height for this width is preferred. Qt answers -1 when a widget has no such
    // height, and then the size hint is used. Either is capped so that tall content keeps the
    // inset above and below.
    const int height
        = std::min(m_card->heightForWidth(width) > 0 ? m_card->heightForWidth(width) : m_card->sizeHint().height(),
                   this->height() - 2 * inset);
    m_card->setGeometry((this->width() - width) / 2, (this->height() - height) / 2, width, height);
    // The scrim covers the whole sheet, so the card must lie above it, or clicks on the card would
    // land on the scrim and close the sheet.
    m_card->raise();
}

void NolkShareSheet::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // The dimming is painted here by the sheet itself; the scrim on top draws nothing and only
    // takes the clicks.
    painter.fillRect(rect(), nolkColors(this).backgroundScrim);
}

} // namespace nolk
