/*
 * Lets the user pick a chat model from a panel that drops down under the window's title. The
 * controller's show() packs the options, the placement and its own wrapped callbacks into a Params
 * value and hands it to an overlay laid over the whole window. The overlay builds a row per option
 * and sends clicks, Escape and the manage link back through those callbacks, so a pick or a
 * dismissal ends in the controller's remove(). The title button has no link to the controller: its
 * owner has to pass the open flag, the label and the tap handler through setState().
 */
#include "app/pages/chat/widgets/chat_model_menu.h"

#include "app/generated/l10n/l10n.h"
#include "app/theme/nolk_shadow_painter.h"
#include "app/theme/nolk_theme_context.h"
#include "app/widgets/base/nolk_icon.h"
#include "app/widgets/base/nolk_surface.h"
#include "app/widgets/base/nolk_text.h"

#include <QtCore/QVariantAnimation>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

// The panel's top edge is this plus 4, so it starts 60 px below the window's top.
constexpr int kTitleBarHeight = 56;
// The widest the panel gets; show() narrows it in windows under 328 px.
constexpr int kPanelWidth = 300;
constexpr int kRowMinHeight = 56;
// Chevron and spinner share this side length, so one replaces the other without a shift.
constexpr int kChevron = 15;
constexpr int kTurnMs = 180;

} // namespace

// The code is trimmed and upper-cased before it is compared, so " pro " counts as PRO. Any other
// code gives none, and a locked row then stays locked but carries no badge.
std::optional<QString> chatModelPlanBadgeLabel(const S &strings, const QString &minPlan)
{
    const QString plan = minPlan.trimmed().toUpper();
    if (plan == u"PLUS"_s)
        return strings.chatModelPlanPlus();
    if (plan == u"PRO"_s)
        return strings.chatModelPlanPro();
    if (plan == u"MAX"_s)
        return strings.chatModelPlanMax();
    return std::nullopt;
}

// --- the plan badge ---

ChatModelPlanBadge::ChatModelPlanBadge(const QString &planCode, const QString &label, QWidget *parent)
    : QWidget(parent)
    , m_plan(planCode.trimmed().toUpper())
    , m_label(label)
{
    // m_plan is already normalised here, so " pro " gives model-plan-badge-PRO, and the upper-case
    // comparisons in paintEvent() hold.
    setObjectName(u"model-plan-badge-"_s + m_plan);
    setAccessibleName(label);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// Measures with the same pixel size and weight that paintEvent() draws with; if the two differ,
// the text no longer fits its pill. The extra 16 and 8 leave 8 px at each side and 4 px above and
// below, so a text of 40 by 12 gives 56 by 20. The Fixed size policy makes this hint the real
// size.
QSize ChatModelPlanBadge::sizeHint() const
{
    QFont f = font();
    f.setPixelSize(int(nolkType(this).supportingMicro.fontSize.value_or(10)));
    f.setWeight(QFont::Medium);
    const QFontMetrics metrics(f);
    return {metrics.horizontalAdvance(m_label) + 16, int(metrics.height() * 1.0) + 8};
}

void ChatModelPlanBadge::paintEvent(QPaintEvent *)
{
    const NolkColors colors = nolkColors(this);
    // The neutral pair serves PLUS and unknown codes; MAX and PRO replace it below.
    QColor background = colors.backgroundSubtle;
    QColor foreground = colors.textSecondary;
    if (m_plan == u"MAX"_s) {
        background = colors.statusWarningSoft;
        foreground = colors.statusWarning;
    } else if (m_plan == u"PRO"_s) {
        background = colors.actionAccentSoft;
        foreground = colors.actionAccent;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(background);
    // The radius is capped at half the height, so a badge 20 px high gets at most 10 and its ends
    // stay round however large the theme's value is.
    const qreal radius = std::min(nolkShape(this).statusPill(), height() / 2.0);
    painter.drawRoundedRect(QRectF(rect()), radius, radius);
    QFont f = font();
    f.setPixelSize(int(nolkType(this).supportingMicro.fontSize.value_or(10)));
    f.setWeight(QFont::Medium);
    painter.setFont(f);
    painter.setPen(foreground);
    painter.drawText(rect(), Qt::AlignCenter, m_label);
}

// --- one option ---

ChatModelMenuOption::ChatModelMenuOption(const ChatModelOption &option, bool selected, bool divider,
                                         std::function<void()> onTap, QWidget *parent)
    : NolkPressable(parent)
    , m_option(option)
    , m_selected(selected)
    , m_divider(divider)
{
    setObjectName(u"model-option-"_s + option.model);
    setFocusPolicy(Qt::StrongFocus);
    auto *row = new QHBoxLayout(this);
    // The left margin of 44 is a 16 px inset, the 16 px check mark and a 12 px gap. paintControl()
    // draws the check into that space, so the two must change together.
    row->setContentsMargins(16 + 16 + 12, 8, 16, 8);
    row->setSpacing(8);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(4);
    const NolkTextTone tone = option.unlocked ? NolkTextTone::primary : NolkTextTone::disabled;
    // An option without a label shows its model id, and the semantic label below takes over the
    // same text.
    m_label = new NolkText(option.label.isEmpty() ? option.model : option.label, NolkTextVariant::body, tone,
                           NolkTextWeight::regular, this);
    m_label->setMaxLines(1);
    m_label->setEllipsis(true);
    texts->addWidget(m_label);
    // A description of blanks alone adds no second line, and m_description stays null.
    if (!option.description.trimmed().isEmpty()) {
        m_description = new NolkText(option.description.trimmed(), NolkTextVariant::caption, NolkTextTone::disabled,
                                     NolkTextWeight::regular, this);
        m_description->setMaxLines(1);
        m_description->setEllipsis(true);
        texts->addWidget(m_description);
    }
    row->addLayout(texts, 1);
    if (!option.unlocked) {
        if (const std::optional<QString> badge = chatModelPlanBadgeLabel(S::of(this), option.minPlan)) {
            m_badge = new ChatModelPlanBadge(option.minPlan, *badge, this);
            row->addWidget(m_badge, 0, Qt::AlignVCenter);
        }
    }
    setSemanticLabel(m_label->text());
    setIsButton(true);
    setSelectedState(selected);
    setUsable(option.unlocked);
    // A locked row never receives the callback; the controller's onSelect checks the lock once
    // more on its side.
    if (option.unlocked)
        setOnPressed(std::move(onTap));
    setMinimumHeight(kRowMinHeight);
}

// The row grows past 56 px only when its texts and margins need more.
QSize ChatModelMenuOption::sizeHint() const
{
    return QSize(kPanelWidth, std::max(kRowMinHeight, layout()->sizeHint().height()));
}

// The order of painting matters: the hover fill covers the whole row, so the divider and the check
// come after it and the focus ring comes last.
void ChatModelMenuOption::paintControl(QPainter &painter, bool hovered, bool pressed)
{
    const NolkColors colors = nolkColors(this);
    if (hovered || pressed)
        painter.fillRect(rect(), colors.backgroundSubtle);
    // The line sits on the row's own top edge, which is why the first row is built without one.
    if (m_divider)
        painter.fillRect(QRect(0, 0, width(), 1), colors.borderDefault);
    if (m_selected) {
        // The check is centred vertically, so in a row 56 px high it starts at y = 20.
        const QRectF box(16, (height() - 16) / 2.0, 16, 16);
        NolkIcon::paint(painter, box, u"assets/icons/nolk/check.svg"_s, colors.actionAccent, false);
    }
    paintFocusRing(painter, QRectF(rect()).adjusted(1, 1, -1, -1), 4);
}

// --- the overlay ---

ChatModelMenuOverlay::ChatModelMenuOverlay(Params params, QWidget *parent)
    : QWidget(parent)
    , m_params(std::move(params))
{
    setObjectName(u"home-model-menu-overlay"_s);
    // Child widgets inherit this direction, so the rows and the footer mirror along with the
    // panel's position.
    setLayoutDirection(m_params.direction);
    setAttribute(Qt::WA_NoSystemBackground);
    // The overlay has to be able to hold the focus itself, or Escape would not reach it when the
    // list has no rows.
    setFocusPolicy(Qt::StrongFocus);

    // The surface on rounded corners that clip what it holds; the overlay
    // paints its shadow.
    m_panel = new NolkSurface(NolkSurfaceVariant::subtle, nullptr, this);
    m_panel->setObjectName(u"home-model-menu-panel"_s);
    m_panel->setFillRole(&NolkColors::backgroundSurface);
    m_panel->setBorderRadius(nolkShape(this).controlDefault());
    m_panel->setPadding(QMargins());
    m_panel->setClip(true);
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    const S s = S::of(this);
    auto *heading = new NolkText(s.chatModelMenuTitle(), NolkTextVariant::caption, NolkTextTone::tertiary,
                                 NolkTextWeight::regular, content);
    heading->setContentsMargins(16, 8, 16, 4);
    column->addWidget(heading);

    // Only the rows scroll. The stretch given to this area below makes it absorb the height limit,
    // while the heading and the footer keep their size.
    auto *scroll = new QScrollArea(content);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *list = new QWidget;
    auto *rows = new QVBoxLayout(list);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    bool first = true;
    for (const ChatModelOption &option : std::as_const(m_params.options)) {
        // An empty selected id marks no row, even if an option had an empty id.
        const bool selected = !m_params.selectedModelId.isEmpty() && m_params.selectedModelId == option.model;
        auto *row = new ChatModelMenuOption(
            option, selected, !first,
            [this, id = option.model] {
                // The row's own copy of the id is passed on, so the callback does not depend on
                // the loop's option reference.
                if (m_params.onSelect)
                    m_params.onSelect(id);
            },
            list);
        rows->addWidget(row);
        first = false;
    }
    scroll->setWidget(list);
    column->addWidget(scroll, 1);

    auto *footer = new QWidget(content);
    footer->setObjectName(u"home-model-menu-footer"_s);
    // Without the automatic fill a plain child widget would not paint the Window colour set below.
    footer->setAutoFillBackground(true);
    QPalette footerPalette = footer->palette();
    footerPalette.setColor(QPalette::Window, nolkColors(this).backgroundSubtle);
    footer->setPalette(footerPalette);
    footer->setMinimumHeight(int(nolkGeometry(this).navigationMinimal() + nolkSpace(this).stackRelated()));
    auto *footerRow = new QHBoxLayout(footer);
    footerRow->setContentsMargins(16, 0, 16, 0);
    footerRow->setSpacing(8);
    auto *note = new NolkText(s.chatModelMenuNote(), NolkTextVariant::caption, NolkTextTone::secondary,
                              NolkTextWeight::regular, footer);
    note->setMaxLines(1);
    note->setEllipsis(true);
    footerRow->addWidget(note, 1);
    auto *manage = new NolkText(s.chatModelManage(), NolkTextVariant::caption, NolkTextTone::accent,
                                NolkTextWeight::medium, footer);
    manage->setObjectName(u"model-menu-manage"_s);
    manage->setContentsMargins(4, 8, 4, 8);
    manage->setCursor(Qt::PointingHandCursor);
    // The link is a text widget, so it needs a focus policy to be reached by Tab, and the event
    // filter installed below makes it act on clicks and keys.
    manage->setFocusPolicy(Qt::StrongFocus);
    manage->setAccessibleName(s.chatModelManage());
    manage->installEventFilter(this);
    footerRow->addWidget(manage);
    column->addWidget(footer);
    m_panel->setChild(content);

    // Placement comes last because the panel's size hint counts the content only once it has been
    // set as the child.
    placePanel();
}

// The rows lie inside the scroll area, not directly under the panel, so this relies on the
// recursive search of findChildren().
QList<ChatModelMenuOption *> ChatModelMenuOverlay::optionRows() const
{
    return m_panel->findChildren<ChatModelMenuOption *>();
}

// Takes the natural height up to maxHeight: a content of 500 with a limit of 400 gives 400, and
// the list scrolls.
void ChatModelMenuOverlay::placePanel()
{
    const int natural = m_panel->sizeHint().height();
    const int height = std::min(natural, m_params.maxHeight);
    // start is a distance from the edge where reading begins. Right to left, a parent 1000 wide
    // with start 20 and width 300 puts the panel at x = 680.
    const int x = m_params.direction == Qt::RightToLeft && parentWidget()
        ? parentWidget()->width() - m_params.start - m_params.width
        : m_params.start;
    m_panel->setGeometry(x, m_params.top, m_params.width, std::max(height, 0));
    // The shadow belongs to the overlay's own painting, so moving the panel alone would not redraw
    // it.
    update();
}

// A press outside the panel closes the menu. Presses are accepted in either case, so they do not
// travel on to the window underneath.
void ChatModelMenuOverlay::mousePressEvent(QMouseEvent *event)
{
    if (!m_panel->geometry().contains(event->position().toPoint()) && m_params.onDismiss)
        m_params.onDismiss();
    event->accept();
}

// Key presses that the focused row leaves unaccepted climb through its parents to this handler, so
// Escape works from within the list as well.
void ChatModelMenuOverlay::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape && m_params.onDismiss) {
        m_params.onDismiss();
        return;
    }
    QWidget::keyPressEvent(event);
}

// Turns the manage text into a link: a mouse release, Return or Space runs onManage and ends the
// event here. Without a callback the event goes on to the text widget.
bool ChatModelMenuOverlay::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_panel && watched->objectName() == u"model-menu-manage"_s) {
        const bool click = event->type() == QEvent::MouseButtonRelease;
        const bool key = event->type() == QEvent::KeyPress
            && (static_cast<QKeyEvent *>(event)->key() == Qt::Key_Return
                || static_cast<QKeyEvent *>(event)->key() == Qt::Key_Space);
        if ((click || key) && m_params.onManage) {
            m_params.onManage();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

NolkShadowList ChatModelMenuOverlay::panelShadow() const
{
    const NolkColors colors = nolkColors(this);
    QColor color = colors.textPrimary;
    // The tint is the theme's text colour at 30 % opacity in the dark theme and 18 % otherwise.
    color.setAlphaF(colors.brightness == Brightness::Dark ? 0.30 : 0.18);
    return {NolkShadow {color, QPointF(0, 14), 44, 0}};
}

// A parent paints before its children, so the shadow ends up beneath the panel. Its radius is read
// from the panel so that both follow the same corners.
void ChatModelMenuOverlay::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    NolkShadowPainter::paint(painter, QRectF(m_panel->geometry()), m_panel->radius(), panelShadow());
}

// --- the controller ---

ChatModelMenuController::ChatModelMenuController(std::function<QWidget *()> anchor, std::function<bool()> isMounted,
                                                 std::function<void(bool open)> onOpenChanged)
    : m_anchor(std::move(anchor))
    , m_isMounted(std::move(isMounted))
    , m_onOpenChanged(std::move(onOpenChanged))
{
}

ChatModelMenuController::~ChatModelMenuController()
{
    // The overlay's callbacks hold a plain pointer to this controller, so the menu is taken down
    // with it, and without a notice.
    dispose();
}

void ChatModelMenuController::toggle(QWidget *context, const QList<ChatModelOption> &options,
                                     std::function<void()> onManage, std::function<void(const QString &)> onSelect,
                                     const QString &selectedModelId)
{
    // m_entry is a QPointer and clears itself if the window destroys the overlay, so the next
    // toggle opens a new menu. When the toggle closes, its arguments are unused.
    if (!m_entry)
        show(context, options, std::move(onManage), std::move(onSelect), selectedModelId);
    else
        remove();
}

void ChatModelMenuController::show(QWidget *context, const QList<ChatModelOption> &options,
                                   std::function<void()> onManage, std::function<void(const QString &)> onSelect,
                                   const QString &selectedModelId)
{
    // Without a window, or with one that has no size yet, nothing opens and no notice is sent.
    QWidget *window = context ? context->window() : nullptr;
    if (!window || window->width() <= 0 || window->height() <= 0)
        return;
    ChatModelMenuOverlay::Params params;
    params.direction = context->layoutDirection();
    params.top = kTitleBarHeight + 4;
    const int overlayWidth = window->width();
    // Narrow windows keep 28 px free: a width of 328 or more gives 300, while 310 gives 282.
    params.width = overlayWidth >= kPanelWidth + 28 ? kPanelWidth : overlayWidth - 28;
    params.start = 20;
    // A missing callback, a null anchor or a hidden one leaves the start at 20.
    if (QWidget *anchor = m_anchor ? m_anchor() : nullptr; anchor && anchor->isVisible()) {
        const QPoint at = anchor->mapTo(window, QPoint(0, 0));
        // In a right-to-left window 1000 wide, an anchor at x = 700 with width 200 gives start
        // 100. placePanel() turns that into x = 600, so panel and anchor share their right edge at
        // 900.
        params.start = params.direction == Qt::RightToLeft ? overlayWidth - (anchor->width() + at.x()) : at.x();
    }
    params.maxHeight = std::clamp(window->height() - params.top - 12, 120, window->height());
    params.options = options;
    params.selectedModelId = selectedModelId;
    params.onDismiss = [this] { remove(); };
    // This callback is not wrapped, so the menu stays up unless the callback itself closes it.
    params.onManage = std::move(onManage);
    params.onSelect = [this, options, onSelect = std::move(onSelect)](const QString &id) {
        // The id is looked up in the options copied when the menu opened. An unknown or locked one
        // changes nothing and leaves the menu open.
        const auto it = std::find_if(options.begin(), options.end(),
                                     [&id](const ChatModelOption &option) { return option.model == id; });
        if (it == options.end() || !it->unlocked)
            return;
        // The menu goes first, so the callback already finds isOpen() false. No closing notice is
        // sent, and the pick is reported through onSelect alone.
        remove(false);
        // A controller without an isMounted callback counts as not mounted, and the pick is
        // dropped.
        if (m_isMounted && m_isMounted() && onSelect)
            onSelect(id);
    };
    auto *overlay = new ChatModelMenuOverlay(std::move(params), window);
    overlay->setGeometry(window->rect());
    overlay->show();
    overlay->raise();
    overlay->setFocus(Qt::PopupFocusReason);
    // The first row takes the focus over from the overlay, which keeps it only when the list is
    // empty.
    if (const QList<ChatModelMenuOption *> rows = overlay->optionRows(); !rows.isEmpty())
        rows.first()->setFocus(Qt::TabFocusReason);
    m_entry = overlay;
    m_open = true;
    // The notice comes after m_entry and m_open are set, so a listener that asks the controller
    // sees the new menu.
    if (m_onOpenChanged)
        m_onOpenChanged(true);
}

// Can be called repeatedly: a second call finds no entry and m_open already false, so it neither
// deletes nor notifies again.
void ChatModelMenuController::remove(bool notify)
{
    if (m_entry) {
        m_entry->hide();
        // Deletion waits for the event loop because this is often reached from a callback stored
        // in the overlay itself, and that callback must survive until it returns.
        m_entry->deleteLater();
        m_entry = nullptr;
    }
    const bool wasOpen = m_open;
    // Cleared before the notice, so a listener that calls back in finds the menu closed.
    m_open = false;
    if (wasOpen && notify && m_isMounted && m_isMounted() && m_onOpenChanged)
        m_onOpenChanged(false);
}

// --- the title ---

ChatAppBarTitle::ChatAppBarTitle(QWidget *parent)
    : NolkPressable(parent)
    , m_label(new NolkText(QString(), NolkTextVariant::bodyLarge, NolkTextTone::primary, NolkTextWeight::medium, this))
    , m_spinner(new NolkSpinner(this))
    , m_turnAnimation(new QVariantAnimation(this))
{
    setObjectName(u"home-model-selector"_s);
    setFocusPolicy(Qt::StrongFocus);
    setIsButton(true);
    m_label->setObjectName(u"home-selected-model-label"_s);
    m_label->setMaxLines(1);
    m_label->setEllipsis(true);
    m_spinner->setObjectName(u"home-model-loading"_s);
    m_spinner->setSpinnerSize(kChevron);
    m_spinner->hide();
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    row->addWidget(m_label);
    // Keeps room for the 32 px box of the chevron or spinner, both of which are placed by hand
    // outside the layout.
    row->addSpacing(32);
    m_turnAnimation->setDuration(kTurnMs);
    connect(m_turnAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_turn = value.toReal();
        QWidget::update();
    });
    setMinimumHeight(44);
    // m_enabled starts false, so the tooltip says the choice is unavailable until setState()
    // enables the button.
    applyTooltip();
}

// The label's width, a 4 px gap and the 32 px box: a label of 100 gives 136.
QSize ChatAppBarTitle::sizeHint() const
{
    return {m_label->sizeHint().width() + 4 + 32, 44};
}

void ChatAppBarTitle::setState(const QString &label, bool enabled, bool modelsLoading, bool menuOpen,
                               std::function<void()> onTap)
{
    m_label->setText(label);
    m_label->setColorRole(enabled ? &NolkColors::textPrimary : &NolkColors::textDisabled);
    m_enabled = enabled;
    setUsable(enabled);
    // A disabled button gets an empty handler, which also drops the one from an earlier call.
    setOnPressed(enabled ? std::move(onTap) : std::function<void()>());
    setSemanticLabel(label);
    setExpandedState(menuOpen);
    // Only a real change starts the turn, so repeated calls with the same flag do not restart it.
    // It begins at the current angle: closing at 0.3 runs from 0.3 back to 0 without a jump.
    if (menuOpen != m_open) {
        m_open = menuOpen;
        m_turnAnimation->stop();
        m_turnAnimation->setStartValue(m_turn);
        m_turnAnimation->setEndValue(menuOpen ? 0.5 : 0.0);
        m_turnAnimation->start();
    }
    m_spinner->setVisible(modelsLoading);
    // A first position from the label's hint: a width of 100 and a height of 44 put the spinner at
    // 112, 14. paintControl() corrects it from the real layout.
    const int x = m_label->sizeHint().width() + 4;
    m_spinner->setGeometry(x + (32 - kChevron) / 2, (height() - kChevron) / 2, kChevron, kChevron);
    applyTooltip();
    // The size hint follows the label, so the parent layout has to ask for it again.
    updateGeometry();
    QWidget::update();
}

void ChatAppBarTitle::applyTooltip()
{
    const S s = S::of(this);
    setToolTip(m_enabled ? s.chatSelectModel() : s.chatModelUnavailable());
}

void ChatAppBarTitle::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange)
        applyTooltip();
    NolkPressable::changeEvent(event);
}

void ChatAppBarTitle::paintControl(QPainter &painter, bool, bool)
{
    const NolkColors colors = nolkColors(this);
    // Uses the label's laid-out edge rather than its hint, so the chevron stays next to a label
    // that was shortened.
    const int x = m_label->geometry().right() + 4;
    const QRectF box(x, (height() - 32) / 2.0, 32, 32);
    if (m_spinner->isVisible()) {
        m_spinner->setGeometry(int(box.center().x() - kChevron / 2.0), int(box.center().y() - kChevron / 2.0), kChevron,
                               kChevron);
    } else {
        painter.save();
        // The origin moves to the middle of the box so that the chevron turns around its own
        // centre; a turn of 0.5 is 180 degrees. The restore below keeps the focus ring out of this
        // rotation.
        painter.translate(box.center());
        painter.rotate(m_turn * 360);
        NolkIcon::paint(painter, QRectF(-kChevron / 2.0, -kChevron / 2.0, kChevron, kChevron),
                        u"assets/icons/nolk/chevron-down.svg"_s, m_enabled ? colors.textSecondary : colors.textDisabled,
                        false);
        painter.restore();
    }
    paintFocusRing(painter, QRectF(rect()).adjusted(1, 1, -1, -1), 8);
}

} // namespace nolk
