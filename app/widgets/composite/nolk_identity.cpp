/*
 * Builds small widgets from the theme: a round avatar, a contact row, a text link, two groups of
 * buttons, a sliding drawer and a page header. The avatar, row and link look up colours, fonts and
 * spacing whenever they paint or measure. The button groups and the page header copy spacing into
 * their layouts and do so again on a theme event. The contact row paints through the same static
 * NolkAvatar::paint() as the avatar widget, unless its caller supplies an avatar. The drawer
 * animates a single width, from which its outer size, its box and the mask of its content follow.
 */
#include "app/widgets/composite/nolk_identity.h"

#include "app/generated/l10n/l10n.h"
#include "app/theme/nolk_theme_context.h"
#include "app/widgets/base/nolk_icon.h"
#include "app/widgets/base/nolk_surface.h"
#include "app/widgets/base/nolk_text_style_painter.h"

#include <QtCore/QEvent>
#include <QtCore/QTextBoundaryFinder>
#include <QtCore/QVariantAnimation>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QBoxLayout>

#include <cmath>

using namespace Qt::StringLiterals;

namespace nolk {

namespace {

constexpr int kBottomActionBarMaxWidth = 560;
const QString kPageHeaderChevron = u"assets/icons/nolk/chevron-down.svg"_s;

// Replaces only the weight of the variant's style. Measuring and drawing must both go through the
// same style, or a text would not fit the room worked out for it.
NolkTextStyle identityTextStyle(const QWidget *widget, NolkTextVariant variant, NolkTextWeight weight)
{
    NolkTextStyle style = nolkVariantStyle(nolkType(widget), variant);
    style.fontWeight = nolkFontWeightOf(weight);
    return style;
}

// Installs the row as the layout of `owner`, which must not have one yet, since Qt keeps a single
// layout for each widget.
QHBoxLayout *identityRow(QWidget *owner)
{
    auto *row = new QHBoxLayout(owner);
    row->setContentsMargins(0, 0, 0, 0);
    return row;
}

} // namespace

qreal nolkAvatarEdge(NolkAvatarSize size)
{
    switch (size) {
    case NolkAvatarSize::sm: return 34;
    case NolkAvatarSize::md: return 40;
    case NolkAvatarSize::lg: return 44;
    }
    // Reached only by a value outside the enum, which is treated as `sm`; nolkAvatarTextVariant()
    // falls back the same way.
    return 34;
}

// Goes with nolkAvatarEdge(): a new size needs a case in both, or it would get the fallback of
// `sm`.
NolkTextVariant nolkAvatarTextVariant(NolkAvatarSize size)
{
    switch (size) {
    case NolkAvatarSize::sm: return NolkTextVariant::caption;
    case NolkAvatarSize::md: return NolkTextVariant::body;
    case NolkAvatarSize::lg: return NolkTextVariant::titleSmall;
    }
    return NolkTextVariant::caption;
}

// The fill and the tone of the text on it are chosen as a pair, and fill() and textColor() each
// take one half. A value outside the enum gets the pair of `soft`.
std::pair<QColor, NolkTextTone> nolkAvatarPalette(const NolkColors &colors, NolkAvatarTone tone)
{
    switch (tone) {
    case NolkAvatarTone::brand: return {colors.actionAccent, NolkTextTone::inverse};
    case NolkAvatarTone::neutral: return {colors.borderStrong, NolkTextTone::secondary};
    case NolkAvatarTone::soft: return {colors.actionAccentMist, NolkTextTone::accent};
    }
    return {colors.actionAccentMist, NolkTextTone::accent};
}

QString nolkAvatarInitial(const QString &name)
{
    if (name.isEmpty())
        return u"?"_s;
    // Cuts after the first grapheme rather than the first QChar, so that a surrogate pair or a
    // letter with combining marks stays whole: "e" followed by U+0301 gives a boundary at 2 and
    // both units are kept. If no boundary is found, the first QChar is used.
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, name);
    const qsizetype end = graphemes.toNextBoundary();
    return end > 0 ? name.left(end) : name.left(1);
}

// ---- NolkAvatar

NolkAvatar::NolkAvatar(QString label, NolkAvatarSize size, NolkAvatarTone tone, std::optional<QString> imageAsset,
                       QWidget *parent)
    : QWidget(parent)
    , m_label(std::move(label))
    , m_size(size)
    , m_tone(tone)
{
    setObjectName(u"nolk-avatar"_s);
    // Assets are small bundled pictures; a broken one leaves the label.
    if (imageAsset && !imageAsset->isEmpty())
        m_picture = QImage(NolkIcons::resourcePath(*imageAsset));
    // A fixed square, so the ellipse that paint() puts into the widget's rectangle is a circle.
    const int edge = int(nolkAvatarEdge(size));
    setFixedSize(edge, edge);
}

QColor NolkAvatar::fill() const
{
    return nolkAvatarPalette(nolkColors(this), m_tone).first;
}

QColor NolkAvatar::textColor() const
{
    const NolkColors colors = nolkColors(this);
    return nolkToneColor(colors, nolkAvatarPalette(colors, m_tone).second);
}

QSize NolkAvatar::sizeHint() const
{
    const int edge = int(nolkAvatarEdge(m_size));
    return {edge, edge};
}

NolkSemantics NolkAvatar::semantics() const
{
    NolkSemantics semantics;
    // Announced as a graphic under the label, so an avatar that shows a picture still has a name.
    semantics.role = QAccessible::Graphic;
    semantics.label = m_label;
    return semantics;
}

// Static, so that a contact row can draw an avatar without creating a widget for it; `themed` only
// supplies the theme. A null `picture` selects the label.
void NolkAvatar::paint(QPainter &painter, const QRectF &box, const QWidget *themed, const QString &label,
                       NolkAvatarSize size, NolkAvatarTone tone, const QImage &picture)
{
    const NolkColors colors = nolkColors(themed);
    const auto [fill, textTone] = nolkAvatarPalette(colors, tone);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath circle;
    circle.addEllipse(box);
    // The clip cuts a rectangular picture to the circle. The fill goes beneath it and shows
    // through where the picture is transparent.
    painter.setClipPath(circle);
    painter.fillPath(circle, fill);
    if (!picture.isNull()) {
        const QSizeF source = picture.size();
        // The larger factor makes the picture cover the box: 100 x 50 in a 40 x 40 box gives
        // max(0.4, 0.8) = 0.8, so it is drawn at 80 x 40 and loses 20 on each side. The null check
        // above keeps the divisors from being 0.
        const qreal scale = std::max(box.width() / source.width(), box.height() / source.height());
        const QSizeF drawn = source * scale;
        painter.drawImage(QRectF(box.center() - QPointF(drawn.width() / 2, drawn.height() / 2), drawn), picture);
    } else {
        const NolkTextStyle style = identityTextStyle(themed, nolkAvatarTextVariant(size), NolkTextWeight::semibold);
        // The label is drawn as given; shortening it to an initial is up to the caller, as the
        // contact row does with avatarLabel().
        NolkTextPainter::draw(painter, box, label, style, nolkToneColor(colors, textTone), Qt::AlignCenter, 1);
    }
    // Drops the clip as well, which would otherwise cut off what the caller draws next with the
    // same painter, such as the name in a contact row.
    painter.restore();
}

void NolkAvatar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    paint(painter, rect(), this, m_label, m_size, m_tone, m_picture);
}

// ---- NolkCompactContactRow

NolkCompactContactRow::NolkCompactContactRow(Params params, QWidget *parent)
    : NolkPressable(parent)
    , m_params(std::move(params))
{
    setObjectName(u"nolk-compact-contact-row"_s);
    // A disabled row is marked unusable and is also given no tap handler.
    setUsable(!m_params.disabled);
    if (!m_params.disabled)
        setOnPressed(m_params.onTap);
    setSemanticLabel(accessibleText());
    setIsButton(false);
    setSelectedState(m_params.selected);
    setCheckedState(m_params.selected);
    // The row becomes the parent of a supplied avatar and so deletes it with itself. There is no
    // layout; resizeEvent() places it.
    if (m_params.avatar)
        m_params.avatar->setParent(this);
    // The height is fixed to the one from sizeHint(), while the width there is only a starting
    // point that the parent may stretch.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QString NolkCompactContactRow::avatarLabel() const
{
    return nolkAvatarInitial(m_params.name);
}

// Name, detail and meta in this order, joined by a full-width comma; a detail or meta that is not
// set is left out.
QString NolkCompactContactRow::accessibleText() const
{
    QStringList parts {m_params.name};
    if (m_params.detail)
        parts << *m_params.detail;
    if (m_params.meta)
        parts << *m_params.meta;
    return parts.join(u"\uFF0C"_s);
}

NolkSemantics NolkCompactContactRow::semantics() const
{
    NolkSemantics semantics = NolkPressable::semantics();
    // Put together again at each query, in place of the label that the base class reports.
    semantics.label = accessibleText();
    return semantics;
}

QColor NolkCompactContactRow::currentFill() const
{
    const NolkColors colors = nolkColors(this);
    // Goes by the same highlighted() as metaColor(), so the fill and the meta text change
    // together.
    return highlighted() ? colors.actionAccentSoft : colors.backgroundTransparent;
}

QColor NolkCompactContactRow::metaColor() const
{
    return nolkToneColor(nolkColors(this), highlighted() ? NolkTextTone::accent : NolkTextTone::tertiary);
}

qreal NolkCompactContactRow::currentOpacity() const
{
    // Tested first, so a disabled row keeps 0.42 whether or not it is pressed.
    if (m_params.disabled)
        return 0.42;
    return pressed() ? 0.68 : 1.0;
}

QSize NolkCompactContactRow::sizeHint() const
{
    const NolkSpaceMetrics space = nolkSpace(this);
    // The larger of the small avatar's edge and the supplied avatar's height, with a gap above and
    // below. With a gap of 8 the small avatar asks for 34 + 16 = 50, unless the compact control
    // height is greater.
    const qreal content = std::max(nolkAvatarEdge(NolkAvatarSize::sm),
                                   m_params.avatar ? qreal(m_params.avatar->sizeHint().height()) : 0.0);
    const qreal height = std::max(nolkGeometry(this).controlCompact(), content + 2 * space.stackRelated());
    return QSizeF(240, height).toSize();
}

void NolkCompactContactRow::resizeEvent(QResizeEvent *event)
{
    NolkPressable::resizeEvent(event);
    if (QWidget *avatar = m_params.avatar) {
        const QSize hint = avatar->sizeHint();
        const int x = int(nolkSpace(this).insetControl());
        // Mirrored for right-to-left: at a width of 240, an inset of 12 and an avatar of 34 it
        // stands at 194 instead of 12.
        const int left = layoutDirection() == Qt::RightToLeft ? width() - x - hint.width() : x;
        avatar->setGeometry(left, (height() - hint.height()) / 2, hint.width(), hint.height());
    }
}

// Shares out the width in a fixed order: the avatar at the start, the meta at the end, then the
// name, and last the detail in what remains. Each step needs the widths found before it.
void NolkCompactContactRow::paintControl(QPainter &painter, bool, bool)
{
    const NolkColors colors = nolkColors(this);
    const NolkSpaceMetrics space = nolkSpace(this);
    painter.setOpacity(currentOpacity());
    painter.fillRect(rect(), currentFill());
    if (m_params.showDivider) {
        const qreal stroke = nolkStroke(this).dividerSubtle();
        painter.fillRect(QRectF(0, height() - stroke, width(), stroke), colors.borderDefault);
    }
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    const qreal inset = space.insetControl();
    const qreal gap = space.stackRelated();
    QRectF content = QRectF(rect()).adjusted(inset, 0, -inset, 0);
    // Logical positions, mirrored for right-to-left.
    const auto place = [&](qreal start, qreal extent) {
        // `start` counts from the leading edge. With content from 12 to 228, a start of 42 and an
        // extent of 50 give a left edge of 54, or 228 - 42 - 50 = 136 for right-to-left.
        return rtl ? QRectF(content.right() - start - extent, content.top(), extent, content.height())
                   : QRectF(content.left() + start, content.top(), extent, content.height());
    };
    qreal cursor = 0;
    if (m_params.avatar) {
        // A supplied avatar is a child widget that paints itself, so only its room is kept here,
        // by the same size hint that resizeEvent() places it with.
        cursor += m_params.avatar->sizeHint().width() + gap;
    } else {
        const qreal edge = nolkAvatarEdge(NolkAvatarSize::sm);
        const QRectF slot = place(0, edge);
        NolkAvatar::paint(painter, QRectF(slot.left(), slot.center().y() - edge / 2, edge, edge), this, avatarLabel(),
                          NolkAvatarSize::sm, m_params.avatarTone, QImage());
        cursor += edge + gap;
    }
    qreal metaWidth = 0;
    const NolkTextStyle caption = identityTextStyle(this, NolkTextVariant::caption, NolkTextWeight::regular);
    const bool hasMeta = m_params.meta && !m_params.meta->isEmpty();
    if (hasMeta) {
        // The meta gets its full measured width before the name and detail are fitted, so in a
        // narrow row those two give way first.
        metaWidth = NolkTextPainter::measure(*m_params.meta, caption, -1, 1).width();
        NolkTextPainter::draw(painter, place(content.width() - metaWidth, metaWidth), *m_params.meta, caption,
                              metaColor(), (rtl ? Qt::AlignLeft : Qt::AlignRight) | Qt::AlignVCenter, 1);
    }
    // What is left between avatar and meta: content of 216, a cursor of 42, a meta of 40 and a gap
    // of 8 leave 126. The lower bound of 0 keeps a very narrow row from handing on a negative
    // width.
    const qreal textSpace = std::max(0.0, content.width() - cursor - (hasMeta ? metaWidth + gap : 0));
    const NolkTextStyle nameStyle = identityTextStyle(this, NolkTextVariant::body, NolkTextWeight::semibold);
    // The name takes what it needs up to the whole space, and the detail has the rest. A name of
    // 80 in 126 with a tight gap of 4 leaves 42; a name that fills the space leaves the detail 0.
    const qreal nameWidth = std::min(textSpace, NolkTextPainter::measure(m_params.name, nameStyle, -1, 1).width());
    const Qt::Alignment start = (rtl ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter;
    NolkTextPainter::draw(painter, place(cursor, nameWidth), m_params.name, nameStyle, colors.textPrimary, start, 1,
                          true);
    if (m_params.detail && !m_params.detail->isEmpty()) {
        const qreal detailStart = cursor + nameWidth + space.inlineTight();
        const qreal detailWidth = std::max(0.0, textSpace - nameWidth - space.inlineTight());
        NolkTextPainter::draw(painter, place(detailStart, detailWidth), *m_params.detail, caption, colors.textSecondary,
                              start, 1, true);
    }
}

// ---- NolkTextLink

NolkTextLink::NolkTextLink(QString label, std::function<void()> onPressed, NolkTextLinkTone tone,
                           NolkTextLinkAppearance appearance, NolkTextWeight weight, QWidget *parent)
    : NolkPressable(parent)
    , m_label(std::move(label))
    , m_tone(tone)
    , m_appearance(appearance)
    , m_weight(weight)
{
    setObjectName(u"nolk-text-link"_s);
    setSemanticLabel(m_label);
    setIsButton(true);
    setOnPressed(std::move(onPressed));
}

// Used by both sizeHint() and paintControl(), so the link is measured with the weight and
// underline it is drawn with.
NolkTextStyle NolkTextLink::style() const
{
    NolkTextStyle style = identityTextStyle(this, NolkTextVariant::caption, m_weight);
    style.underline = m_appearance == NolkTextLinkAppearance::underline;
    return style;
}

qreal NolkTextLink::currentOpacity() const
{
    // The order decides: a link that cannot be used stays at 0.42 even under the pointer, and a
    // press outweighs hovering.
    if (!isInteractive())
        return 0.42;
    if (pressed())
        return 0.68;
    return hovered() ? 0.88 : 1.0;
}

QColor NolkTextLink::textColor() const
{
    const NolkColors colors = nolkColors(this);
    switch (m_tone) {
    case NolkTextLinkTone::accent: return nolkToneColor(colors, NolkTextTone::accent);
    case NolkTextLinkTone::danger: return nolkToneColor(colors, NolkTextTone::danger);
    case NolkTextLinkTone::meta: return nolkToneColor(colors, NolkTextTone::meta);
    }
    // Only for a value outside the enum.
    return colors.actionAccent;
}

QSize NolkTextLink::sizeHint() const
{
    // toSize() rounds to the nearest pixel, so a width of 40.4 becomes 40; the extra pixel makes
    // it 41 and keeps the text from being cut.
    return NolkTextPainter::measure(m_label, style(), -1, 1).toSize() + QSize(1, 0);
}

void NolkTextLink::paintControl(QPainter &painter, bool, bool)
{
    painter.setOpacity(currentOpacity());
    NolkTextPainter::draw(painter, rect(), m_label, style(), textColor(), Qt::AlignCenter, 1);
}

// ---- NolkDesktopActionGroup

NolkDesktopActionGroup::NolkDesktopActionGroup(Params params, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(u"nolk-desktop-action-group"_s);
    auto *row = identityRow(this);
    // The stretch in front pushes the buttons to the end of the row.
    row->addStretch(1);
    // Gives both buttons the same look; only label, action, variant and loading differ. It holds
    // `params` by reference and so may be used only inside this constructor.
    const auto make
        = [&params](const QString &label, std::function<void()> action, NolkButtonVariant variant, bool loading) {
              auto *button = new NolkButton(label);
              button->setVariant(variant);
              button->setLoading(loading);
              button->setSize(NolkControlSize::sm);
              button->setWeight(NolkTextWeight::semibold);
              button->setAccessoryPlacement(NolkButtonAccessoryPlacement::edge);
              button->setRadius(params.radius);
              button->setOnPressed(std::move(action));
              return button;
          };
    // The secondary button exists only when it has a label. It is added first, so the primary one
    // stands last in the row.
    if (params.secondaryLabel) {
        m_secondary
            = make(*params.secondaryLabel, params.onSecondary, params.secondaryVariant, params.secondaryLoading);
        m_secondary->setObjectName(u"nolk-action-group-secondary"_s);
        row->addWidget(m_secondary);
    }
    m_primary = make(params.primaryLabel, params.onPrimary, params.primaryVariant, params.primaryLoading);
    m_primary->setObjectName(u"nolk-action-group-primary"_s);
    row->addWidget(m_primary);
    row->setSpacing(int(nolkSpace(this).insetControl()));
}

bool NolkDesktopActionGroup::event(QEvent *event)
{
    // Spacing is a copied number, so it has to be read again when the theme changes. The cast
    // holds because identityRow() installed a QHBoxLayout.
    if (nolkIsThemeEvent(event))
        static_cast<QHBoxLayout *>(layout())->setSpacing(int(nolkSpace(this).insetControl()));
    return QWidget::event(event);
}

// ---- NolkBottomActionBar

NolkBottomActionBar::NolkBottomActionBar(QList<NolkDesktopDialogAction> actions, QWidget *parent)
    : QWidget(parent)
    , m_column(new QWidget)
{
    setObjectName(u"nolk-bottom-action-bar"_s);
    auto *outer = identityRow(this);
    outer->addStretch(1);
    // With stretches of 1, 100 and 1 the column takes nearly all the width until it reaches its
    // maximum; after that the outer two share the rest and centre it. At 1000 wide the column has
    // 560 and each side 220.
    outer->addWidget(m_column, 100);
    outer->addStretch(1);
    m_column->setMaximumWidth(kBottomActionBarMaxWidth);
    auto *column = new QVBoxLayout(m_column);
    for (const NolkDesktopDialogAction &action : actions) {
        auto *button = new NolkButton(action.label);
        button->setVariant(action.variant);
        button->setLoading(action.loading);
        button->setSize(NolkControlSize::sm);
        button->setWeight(NolkTextWeight::semibold);
        button->setFullWidth(true);
        button->setAccessoryPlacement(NolkButtonAccessoryPlacement::edge);
        // A disabled action hands over an empty handler, so its own onPressed is not reachable
        // through the button.
        button->setOnPressed(action.disabled ? std::function<void()>() : action.onPressed);
        if (!action.key.isEmpty())
            button->setObjectName(action.key);
        column->addWidget(button);
        // One button for each action in the same order, so an index into m_buttons is also the
        // index of its action.
        m_buttons.append(button);
    }
    // Comes after the column's layout is made, since it sets spacing and margins on that layout.
    applyMetrics();
}

void NolkBottomActionBar::applyMetrics()
{
    const NolkSpaceMetrics space = nolkSpace(this);
    auto *column = static_cast<QVBoxLayout *>(m_column->layout());
    column->setSpacing(int(space.inlineTight()));
    const int side = int(space.overlayInset());
    column->setContentsMargins(side, int(space.stackRelated()), side, side);
}

bool NolkBottomActionBar::event(QEvent *event)
{
    // Sets the metrics of the new theme before the base class handles the event.
    if (nolkIsThemeEvent(event))
        applyMetrics();
    return QWidget::event(event);
}

// ---- NolkDrawer

NolkDrawer::NolkDrawer(bool open, std::function<void()> onClose, QString title, QWidget *child, QWidget *parent)
    : QWidget(parent)
    , m_open(open)
    , m_width(open ? kOpenWidth : 0)
    , m_content(new QWidget(this))
    , m_slide(new QVariantAnimation(this))
{
    setObjectName(u"nolk-drawer"_s);
    m_content->setObjectName(u"nolk-drawer-content"_s);
    const NolkSpaceMetrics space = nolkSpace(this);
    auto *column = new QVBoxLayout(m_content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *header = new QWidget;
    auto *headerRow = identityRow(header);
    headerRow->setContentsMargins(int(space.pageGutter()), int(space.insetCard()), int(space.insetControl()),
                                  int(space.stackRelated()));
    headerRow->addWidget(
        new NolkText(std::move(title), NolkTextVariant::title, NolkTextTone::primary, NolkTextWeight::semibold), 1);
    auto *close = new NolkIconButton(NolkIcons::close, S::of(this).commonClose());
    close->setObjectName(u"nolk-drawer-close"_s);
    close->setSize(NolkControlSize::xs);
    // The button only calls `onClose`; the drawer itself stays open until its owner calls
    // setOpen(false).
    close->setOnPressed(std::move(onClose));
    headerRow->addWidget(close);
    column->addWidget(header);
    auto *body = new QWidget;
    auto *bodyLayout = new QVBoxLayout(body);
    const int gutter = int(space.pageGutter());
    bodyLayout->setContentsMargins(gutter, 0, gutter, gutter);
    if (child)
        bodyLayout->addWidget(child);
    column->addWidget(body, 1);
    m_content->setVisible(open);
    m_slide->setDuration(kSlideMs);
    m_slide->setEasingCurve(QEasingCurve::OutCubic);
    // Each step of the slide goes through applyWidth(), the same path that sets the starting
    // width.
    connect(m_slide, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) { applyWidth(v.toReal()); });
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    // m_width already holds the end value for `open`, so a new drawer stands at its full or zero
    // width without a slide.
    applyWidth(m_width);
}

void NolkDrawer::setOpen(bool open)
{
    if (m_open == open)
        return;
    // Set before the slide starts, because applyWidth(), resizeEvent() and paintEvent() read it
    // for the margin: on closing, the margin is gone from the first step.
    m_open = open;
    // The header and list go at once; the box narrows on its own.
    m_content->setVisible(open);
    m_slide->stop();
    // Starts from the present width, so a drawer turned round midway goes on from where it is.
    m_slide->setStartValue(m_width);
    m_slide->setEndValue(qreal(open ? kOpenWidth : 0));
    m_slide->start();
    update();
}

void NolkDrawer::applyWidth(qreal width)
{
    m_width = width;
    const int margin = m_open ? int(nolkSpace(this).stackRelated()) : 0;
    // The margin counts only while there is some width: an open drawer at 100 with a margin of 8
    // takes 108, while at 0 it takes no room at all.
    setFixedWidth(int(std::lround(width)) + (width > 0 ? margin : 0));
    updateGeometry();
    update();
}

QSize NolkDrawer::sizeHint() const
{
    // The width is the one fixed by applyWidth(); the height is only a starting value, as the size
    // policy lets the drawer expand vertically.
    return QSize(width(), 400);
}

void NolkDrawer::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    const int margin = m_open ? int(nolkSpace(this).stackRelated()) : 0;
    const int left = layoutDirection() == Qt::RightToLeft ? 0 : margin;
    // The content keeps the full open width during the slide, so its texts are not wrapped anew at
    // each step; paintEvent() masks it to the visible width. The margin lies on the left, or on
    // the right for right-to-left.
    m_content->setGeometry(left, 0, kOpenWidth, height());
}

void NolkDrawer::paintEvent(QPaintEvent *)
{
    if (m_width <= 0)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const NolkColors colors = nolkColors(this);
    const qreal margin = m_open ? nolkSpace(this).stackRelated() : 0;
    // Stands at the same left edge as the content in resizeEvent(); the two must be changed
    // together.
    const QRectF box
        = layoutDirection() == Qt::RightToLeft ? QRectF(0, 0, m_width, height()) : QRectF(margin, 0, m_width, height());
    const qreal radius = nolkShape(this).controlDefault();
    painter.setBrush(colors.backgroundCanvas);
    painter.setPen(m_open ? QPen(colors.borderDefault, 1) : Qt::NoPen);
    // A pen 1 px wide is centred on its path, so moving the path in by half a pixel keeps the
    // whole line inside the box.
    painter.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    // Clip the sliding content to the box.
    m_content->setMask(QRegion(QRect(0, 0, int(std::ceil(m_width)), height())));
}

// ---- NolkPageHeader

NolkPageHeader::NolkPageHeader(QString title, QString tag, QString icon, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(u"nolk-page-header"_s);
    const NolkColors colors = nolkColors(this);
    auto *row = identityRow(this);
    auto *leading = new NolkIcon(std::move(icon));
    leading->setIconSize(nolkIconSize(this).control());
    leading->setColor(colors.textPrimary);
    row->addWidget(leading);
    m_title
        = new NolkText(std::move(title), NolkTextVariant::titleSmall, NolkTextTone::primary, NolkTextWeight::semibold);
    // A single line with an ellipsis lets a long title be shortened where the row is too narrow,
    // instead of growing the fixed height of the header.
    m_title->setMaxLines(1);
    m_title->setEllipsis(true);
    m_title->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    row->addWidget(m_title);
    auto *chevron = new NolkIcon(kPageHeaderChevron);
    chevron->setIconSize(nolkSpace(this).insetControl());
    chevron->setColor(colors.textSecondary);
    row->addWidget(chevron);
    row->addWidget(new NolkMonoLabel(std::move(tag), NolkTextTone::tertiary, NolkTextWeight::medium));
    // Takes the spare width, so icon, title, chevron and tag stay together at the start of the
    // row.
    row->addStretch(1);
    applyMetrics();
}

// Needs the row to be installed already, so the constructor calls it last. The height is fixed
// here and follows the theme along with the spacing.
void NolkPageHeader::applyMetrics()
{
    static_cast<QHBoxLayout *>(layout())->setSpacing(int(nolkSpace(this).stackRelated()));
    setFixedHeight(int(nolkGeometry(this).minimumTarget()));
}

bool NolkPageHeader::event(QEvent *event)
{
    if (nolkIsThemeEvent(event))
        applyMetrics();
    return QWidget::event(event);
}

} // namespace nolk
