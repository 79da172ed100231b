/*
 * Builds the widgets of the connector screen: an empty state, a responsive catalogue of cards, a
 * narrow list of the same apps, and a detail view with banners, skills and action buttons. A view
 * takes its app data and callbacks through its constructor and lays out its children there; the
 * catalogue grid is the one that rearranges them later, when its width changes. Small helpers give
 * the views the same labels, scroll columns and buttons. Clicks leave through the callbacks handed
 * in, and the code here changes no connection state itself, so progress and errors appear as the
 * parameters describe them at construction.
 */
#include "app/pages/connector/connector_page_views.h"

#include "app/generated/l10n/l10n.h"
#include "app/theme/nolk_theme_context.h"
#include "app/widgets/base/nolk_button.h"
#include "app/widgets/base/nolk_icon.h"
#include "app/widgets/base/nolk_status.h"
#include "app/widgets/base/nolk_surface.h"
#include "app/widgets/base/nolk_text.h"
#include "app/widgets/base/nolk_widget_metrics.h"
#include "app/widgets/business/connectors/connector_brand_mark.h"
#include "app/widgets/business/connectors/connector_status_labels.h"

#include <QtGui/QPainter>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QVBoxLayout>

#include <cmath>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

// Upper limit for the text column of the detail view; wider windows leave the surplus as side
// margins.
constexpr qreal kConnectorDetailMaxWidth = 760;
// Width of the master list before connectorMasterWidth adds the region spacing.
constexpr qreal kConnectorMasterBaseWidth = 236;

// Creates a label without a parent, so the caller must put it in a layout that belongs to a
// widget, which then owns it. Text beyond maxLines ends in an ellipsis.
NolkText *connectorText(const QString &text, NolkTextVariant variant, NolkTextTone tone, NolkTextWeight weight,
                        int maxLines = 1)
{
    auto *label = new NolkText(text, variant, tone, weight);
    label->setMaxLines(maxLines);
    label->setEllipsis(true);
    // Lets clicks and hover pass through to the widget underneath; without it a press on a card's
    // text would land on the label and not on the card.
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

// Spoken name of a card, joining the app name and its status copy with a middle dot: a name "Mail"
// with the status label "Connected" gives "Mail · Connected". Both card types use it, so an app
// reads the same in the catalogue and in the master list.
QString connectorCardLabel(const QWidget *view, const ConnectorApp &app)
{
    return app.displayName + u" · "_s + connectorStatusCopy(S::of(view), app).label;
}

// A scrolling column with the page's gutters; the caller fills the layout.
QScrollArea *connectorScrollColumn(QWidget *content, QWidget *parent)
{
    // The scroll area takes ownership of content through setWidget. Callers give content its
    // layout before this call, because a layout installed after setWidget does not make the
    // content show by itself.
    auto *scroll = new QScrollArea(parent);
    scroll->setFrameShape(QFrame::NoFrame);
    // Content follows the viewport's width, so labels are cut or wrapped to fit. This matters
    // because the horizontal scroll bar is switched off below and anything wider could not be
    // reached.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Not a Tab stop of its own: it scrolls to the control that takes the keyboard.
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->viewport()->setAutoFillBackground(false);
    scroll->setWidget(content);
    // Must come after setWidget, which turns the content's background fill on; done earlier it
    // would be undone and the content would paint over the page background.
    content->setAutoFillBackground(false);
    return scroll;
}

// Creates a parentless button whose key becomes its object name. A loading button gets no press
// handler, even when an action is passed, and an empty action also leaves it without one, so
// callers can pass {} for a button that must do nothing.
NolkButton *connectorButton(const QString &key, const QString &label, NolkButtonVariant variant,
                            std::function<void()> action, bool loading = false)
{
    auto *button = new NolkButton(label);
    button->setObjectName(key);
    button->setFocusPolicy(Qt::StrongFocus);
    button->setVariant(variant);
    button->setLoading(loading);
    if (action && !loading)
        button->setOnPressed(std::move(action));
    // The button still has no parent here; adding it to an installed layout gives it an owner.
    return button;
}

} // namespace

// Picks the column count from the width left for the grid, with both limits inclusive: 1180 gives
// 4, 1179 gives 3, 900 gives 3 and 899 gives 2. Zero or negative widths, possible before the first
// layout, also give 2, so relayout can divide by the result. A count above 4 would need the
// stretch loop in relayout raised as well.
int connectorCatalogColumns(qreal gridWidth)
{
    if (gridWidth >= 1180)
        return 4;
    if (gridWidth >= 900)
        return 3;
    return 2;
}

// Takes the width of the whole page, not of the list. The spacing is added once, and a second time
// from 1180 on: with a spacing of 16 the list is 252 wide on a page of 1179 and 268 on a page of
// 1180.
qreal connectorMasterWidth(qreal pageWidth, qreal regionSpacing)
{
    const qreal width = regionSpacing + kConnectorMasterBaseWidth;
    return pageWidth >= 1180 ? width + regionSpacing : width;
}

// Chooses the wording of the authorise button by status: a partial grant asks for the rest, a
// status that needs action asks to authorise again, and the remaining statuses share the plain
// call to connect. The detail view uses it for apps that are not connected.
QString connectorAuthorizePrimaryLabel(const QWidget *view, const ConnectorApp &app)
{
    const S texts = S::of(view);
    switch (app.connectionStatus()) {
    case ConnectorConnectionStatus::partial: return texts.connectorSupplementAuthorize();
    case ConnectorConnectionStatus::actionRequired: return texts.connectorReauthorize();
    default: return texts.connectorAuthorizeCta();
    }
}

// Shown in place of a list: the page heading with a centred note below it.
ConnectorUnavailableView::ConnectorUnavailableView(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(u"connectors-unavailable"_s);
    const S texts = S::of(this);
    auto *column = new QVBoxLayout(this);
    const qreal gutter = nolkSpace(this).pageGutter();
    column->setContentsMargins(nolkPx(gutter), nolkPx(gutter), nolkPx(gutter), nolkPx(gutter));
    auto *heading
        = new NolkText(texts.navConnectors(), NolkTextVariant::title, NolkTextTone::primary, NolkTextWeight::semibold);
    heading->setHeading(true);
    column->addWidget(heading);
    // One part of stretch above the note and two below place it about a third of the way down the
    // free space, a little above the middle.
    column->addStretch(1);
    auto *note = new NolkText(texts.composerConnectorsEmpty(), NolkTextVariant::body, NolkTextTone::secondary,
                              NolkTextWeight::regular);
    note->setObjectName(u"connectors-empty-note"_s);
    note->setTextAlign(Qt::AlignCenter);
    column->addWidget(note);
    column->addStretch(2);
}

// One app in the catalogue: mark, name, status and a description of fixed height. The whole card
// is the button; the labels inside ignore the mouse, and the semantic label combines name and
// status.
ConnectorCatalogCard::ConnectorCatalogCard(const ConnectorApp &app, std::function<void()> onTap, QWidget *parent)
    : NolkPressable(parent)
    , m_app(app)
{
    setObjectName(u"connector-card-"_s + app.code);
    setFocusPolicy(Qt::StrongFocus);
    setSemanticLabel(connectorCardLabel(this, app));
    setOnPressed(std::move(onTap));
    const ConnectorStatusCopy copy = connectorStatusCopy(S::of(this), app);
    const qreal inset = nolkSpace(this).insetCard();
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(nolkPx(inset), nolkPx(inset), nolkPx(inset), nolkPx(inset));
    column->setSpacing(nolkPx(nolkSpace(this).stackRelated()));
    column->addWidget(new ConnectorBrandMark(app.iconUrl, nolkGeometry(this).navigationMinimal()));
    column->addWidget(
        connectorText(app.displayName, NolkTextVariant::body, NolkTextTone::primary, NolkTextWeight::semibold));
    column->addWidget(connectorText(copy.label, NolkTextVariant::label, copy.tone, NolkTextWeight::medium));
    m_description
        = connectorText(app.description, NolkTextVariant::caption, NolkTextTone::secondary, NolkTextWeight::regular, 2);
    // Two lines high whatever the text, so that the cards of a row align.
    const NolkTextStyle caption = nolkType(this).supportingCaption;
    // Height is font size times line rhythm times two lines, rounded up so the second line is not
    // clipped. With the fallback size 12 and a rhythm of 1.45 this is 34.8, so 35 pixels. An empty
    // description keeps the same space.
    m_description->setFixedHeight(int(std::ceil(caption.fontSize.value_or(12) * nolkType(this).rhythmBody * 2)));
    column->addWidget(m_description);
}

void ConnectorCatalogCard::paintControl(QPainter &painter, bool hovered, bool pressed)
{
    const NolkColors colors = nolk(this);
    const qreal radius = nolkShape(this).containerCard();
    painter.setRenderHint(QPainter::Antialiasing);
    // The lowered opacity stays set on the painter, so it applies to the fill and the border
    // together and is still in force when the focus ring is drawn.
    painter.setOpacity(pressed ? 0.68 : 1.0);
    painter.setPen(QPen(colors.borderSubtle, 1));
    painter.setBrush(hovered ? colors.backgroundSubtle : colors.backgroundSurface);
    // A one pixel pen is centred on its path, so moving the box in by half a pixel keeps the
    // border inside the widget and on whole pixels. A card 100 wide draws its box from 0.5 to
    // 99.5.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.drawRoundedRect(box, radius, radius);
    paintFocusRing(painter, box, radius);
}

// Creates the cards once, in the order of the list, and leaves their placing to relayout. Later
// width changes move these same cards, which therefore keep their state and keyboard focus.
ConnectorCatalogGrid::ConnectorCatalogGrid(const QList<ConnectorApp> &apps, ConnectorAppHandler onTap, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(u"connectors-catalog"_s);
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    const qreal gutter = nolkSpace(this).pageGutter();
    column->setContentsMargins(nolkPx(gutter), nolkPx(gutter), nolkPx(gutter), nolkPx(gutter));
    column->setSpacing(nolkPx(nolkSpace(this).sectionDefault()));
    auto *heading = new NolkText(S::of(this).navConnectors(), NolkTextVariant::title, NolkTextTone::primary,
                                 NolkTextWeight::semibold);
    heading->setHeading(true);
    column->addWidget(heading);
    m_gridHost = new QWidget;
    m_grid = new QGridLayout(m_gridHost);
    m_grid->setContentsMargins(0, 0, 0, 0);
    const int gap = nolkPx(nolkSpace(this).sectionDefault());
    m_grid->setHorizontalSpacing(gap);
    m_grid->setVerticalSpacing(gap);
    // The lambda captures the handler and the app by value, because the list passed in may be gone
    // by the time a card is pressed.
    for (const ConnectorApp &app : apps)
        m_cards.append(new ConnectorCatalogCard(
            app, [onTap, app] { onTap(app); }, m_gridHost));
    column->addWidget(m_gridHost);
    column->addStretch(1);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(connectorScrollColumn(content, this));
    // Puts the cards into the grid for the first time. The width is still a provisional one here,
    // and resizeEvent corrects the column count once the view gets its real size.
    relayout();
}

void ConnectorCatalogGrid::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    relayout();
}

// Moves the cards when the column count changes, and returns early for other resizes, so that
// dragging a window edge does not rebuild the grid at each step. The gutters are taken off first:
// with a gutter of 24, a view 1000 wide leaves 952 and gets 3 columns.
void ConnectorCatalogGrid::relayout()
{
    const qreal gutter = nolkSpace(this).pageGutter();
    const int columns = connectorCatalogColumns(width() - 2 * gutter);
    if (columns == m_columns)
        return;
    m_columns = columns;
    // Takes the cards out of the layout without deleting them; they remain children of the grid
    // host and are added again below.
    for (ConnectorCatalogCard *card : std::as_const(m_cards))
        m_grid->removeWidget(card);
    // Fills row by row: with 3 columns, the card at index 5 goes to row 1, column 2.
    for (qsizetype i = 0; i < m_cards.size(); ++i)
        m_grid->addWidget(m_cards.at(i), int(i / columns), int(i % columns));
    // Runs over the largest possible number of columns, not the current one, so that columns no
    // longer used lose their stretch. Going from 4 to 2 columns, the last two would otherwise keep
    // claiming half of the width.
    for (int c = 0; c < 4; ++c)
        m_grid->setColumnStretch(c, c < columns ? 1 : 0);
}

// A compact row for the list beside the detail view. The selected flag is used twice:
// setSelectedState passes it to the base control, and m_selected picks the fill in paintControl.
ConnectorMasterCard::ConnectorMasterCard(const ConnectorApp &app, bool selected, std::function<void()> onTap,
                                         QWidget *parent)
    : NolkPressable(parent)
    , m_app(app)
    , m_selected(selected)
{
    setObjectName(u"connector-master-"_s + app.code);
    setFocusPolicy(Qt::StrongFocus);
    setSemanticLabel(connectorCardLabel(this, app));
    setSelectedState(selected);
    setOnPressed(std::move(onTap));
    const ConnectorStatusCopy copy = connectorStatusCopy(S::of(this), app);
    const qreal inset = nolkSpace(this).insetControl();
    auto *row = new QHBoxLayout(this);
    // Half the inset above and below keeps the rows low, while the sides keep the full inset.
    row->setContentsMargins(nolkPx(inset), nolkPx(inset / 2), nolkPx(inset), nolkPx(inset / 2));
    row->setSpacing(nolkPx(nolkSpace(this).stackRelated()));
    row->addWidget(new ConnectorBrandMark(app.iconUrl, nolkGeometry(this).controlCompact()));
    auto *texts = new QVBoxLayout;
    texts->setSpacing(0);
    texts->addWidget(
        connectorText(app.displayName, NolkTextVariant::body, NolkTextTone::primary, NolkTextWeight::semibold));
    texts->addWidget(connectorText(copy.label, NolkTextVariant::caption, copy.tone, NolkTextWeight::medium));
    row->addLayout(texts, 1);
}

void ConnectorMasterCard::paintControl(QPainter &painter, bool hovered, bool pressed)
{
    const NolkColors colors = nolk(this);
    const qreal radius = nolkShape(this).controlDefault();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(pressed ? 0.68 : 1.0);
    painter.setPen(Qt::NoPen);
    // Selection wins over hover, so the current app keeps its mark colour while the pointer is
    // over it.
    painter.setBrush(m_selected ? colors.backgroundMark : hovered ? colors.backgroundSubtle : colors.backgroundSurface);
    // Nothing is stroked here, so the shape can fill the whole rectangle without the half pixel
    // inset of the catalogue card.
    painter.drawRoundedRect(QRectF(rect()), radius, radius);
    paintFocusRing(painter, QRectF(rect()), radius);
}

// Stacks the apps in one column and marks the card whose code equals selectedCode; a code that
// matches no app leaves the list without a selection.
ConnectorMasterList::ConnectorMasterList(const QList<ConnectorApp> &apps, const QString &selectedCode,
                                         ConnectorAppHandler onTap, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(u"connectors-master"_s);
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    const qreal gutter = nolkSpace(this).pageGutter();
    // The right margin is halved because the detail view beside the list brings a full gutter of
    // its own.
    column->setContentsMargins(nolkPx(gutter), nolkPx(gutter), nolkPx(gutter / 2), nolkPx(gutter));
    column->setSpacing(nolkPx(nolkSpace(this).stackRelated()));
    auto *heading = new NolkText(S::of(this).navConnectors(), NolkTextVariant::titleSmall, NolkTextTone::primary,
                                 NolkTextWeight::semibold);
    heading->setHeading(true);
    column->addWidget(heading);
    for (const ConnectorApp &app : apps) {
        // The card starts without a parent; adding it to the column hands it to the content
        // widget.
        auto *card = new ConnectorMasterCard(app, app.code == selectedCode, [onTap, app] { onTap(app); });
        m_cards.append(card);
        column->addWidget(card);
    }
    column->addStretch(1);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(connectorScrollColumn(content, this));
}

// A tinted notice with an icon, a title, up to three lines of message and an optional button. The
// constructor reads m_params throughout, since params has been moved from by then.
ConnectorPageBanner::ConnectorPageBanner(Params params, QWidget *parent)
    : QWidget(parent)
    , m_params(std::move(params))
{
    setObjectName(m_params.key);
    const NolkToneColors tone = NolkToneColors::resolve(nolk(this), m_params.tone);
    const qreal inset = nolkSpace(this).insetControl();
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(nolkPx(inset), nolkPx(inset), nolkPx(inset), nolkPx(inset));
    row->setSpacing(nolkPx(inset));
    auto *icon = new NolkIcon(m_params.icon);
    icon->setColor(tone.foreground);
    icon->setIconSize(nolkIconSize(this).control());
    row->addWidget(icon, 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(nolkPx(nolkSpace(this).inlineTight()));
    NolkText *title
        = connectorText(m_params.title, NolkTextVariant::label, NolkTextTone::primary, NolkTextWeight::semibold);
    // Replaces the tone given to connectorText, so that the title matches the icon in the banner's
    // own foreground colour.
    title->setColor(tone.foreground);
    texts->addWidget(title);
    texts->addWidget(
        connectorText(m_params.message, NolkTextVariant::caption, NolkTextTone::secondary, NolkTextWeight::regular, 3));
    row->addLayout(texts, 1);
    // The label alone decides whether there is a button. Its object name is the banner's key with
    // "-action" appended, such as connector-banner-disconnect-error-action.
    if (m_params.actionLabel) {
        NolkButton *action = connectorButton(m_params.key + u"-action"_s, *m_params.actionLabel,
                                             NolkButtonVariant::secondary, m_params.action);
        action->setSize(NolkControlSize::sm);
        row->addWidget(action, 0, Qt::AlignVCenter);
    }
}

// Reports the banner as a live notification and joins title and message into one sentence pair, so
// a screen reader gets both at once.
NolkSemantics ConnectorPageBanner::semantics() const
{
    NolkSemantics semantics;
    semantics.role = QAccessible::Notification;
    semantics.label = m_params.title + u". "_s + m_params.message;
    semantics.liveRegion = true;
    return semantics;
}

// The announcement waits for the show event, since a banner that is still being constructed is not
// yet on screen. A banner hidden and shown again goes through here again.
void ConnectorPageBanner::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    nolkAnnounceLiveRegion(this);
}

void ConnectorPageBanner::paintEvent(QPaintEvent *)
{
    // The tone is resolved at each paint, so the background follows the colours the theme gives at
    // that moment.
    const NolkToneColors tone = NolkToneColors::resolve(nolk(this), m_params.tone);
    const qreal radius = nolkShape(this).containerCard();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(tone.background);
    painter.drawRoundedRect(QRectF(rect()), radius, radius);
}

// Shows the app's mark, name, optional badge and description on a card surface. Without a badge
// the tone is ignored; a badge without a tone falls back to success.
ConnectorIdentityCard::ConnectorIdentityCard(const ConnectorApp &app, std::optional<QString> badge,
                                             std::optional<NolkTone> badgeTone, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(u"connector-identity"_s);
    auto *body = new QWidget;
    auto *row = new QHBoxLayout(body);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(nolkPx(nolkSpace(this).groupDefault()));
    row->addWidget(new ConnectorBrandMark(app.iconUrl, nolkGeometry(this).navigationMinimal()), 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(nolkPx(nolkSpace(this).inlineTight()));
    auto *titleRow = new QHBoxLayout;
    titleRow->setSpacing(nolkPx(nolkSpace(this).stackRelated()));
    // The name takes the spare width, which pushes the badge to the right edge.
    titleRow->addWidget(
        connectorText(app.displayName, NolkTextVariant::titleSmall, NolkTextTone::primary, NolkTextWeight::semibold),
        1);
    if (badge) {
        auto *pill = new NolkBadge(*badge, badgeTone.value_or(NolkTone::success));
        pill->setObjectName(u"connector-identity-badge"_s);
        titleRow->addWidget(pill, 0, Qt::AlignVCenter);
    }
    texts->addLayout(titleRow);
    // Trimming first means a description of blanks alone counts as empty and adds no line, so no
    // gap opens under the name.
    const QString description = app.description.trimmed();
    if (!description.isEmpty()) {
        NolkText *line
            = connectorText(description, NolkTextVariant::caption, NolkTextTone::meta, NolkTextWeight::regular, 4);
        line->setObjectName(u"connector-identity-description"_s);
        texts->addWidget(line);
    }
    row->addLayout(texts, 1);
    auto *card = new NolkSurface(NolkSurfaceVariant::card, body);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(card);
}

// Builds the page of one app from top to bottom: title, banners, identity card, skills and
// actions. m_connected is taken from m_params and not from the moved-from params, which relies on
// m_params being declared before it in the class. It is then read by addBanners and addActions, so
// both must run after it is set.
ConnectorDetailView::ConnectorDetailView(ConnectorDetailParams params, QWidget *parent)
    : QWidget(parent)
    , m_params(std::move(params))
    , m_connected(m_params.app.isConnected())
{
    setObjectName(m_connected ? u"connector-detail-connected"_s : u"connector-detail-unconnected"_s);
    const S texts = S::of(this);
    auto *content = new QWidget;
    auto *centre = new QHBoxLayout(content);
    const qreal gutter = nolkSpace(this).pageGutter();
    centre->setContentsMargins(nolkPx(gutter), nolkPx(gutter), nolkPx(gutter), nolkPx(gutter));
    auto *inner = new QWidget;
    inner->setMaximumWidth(nolkPx(kConnectorDetailMaxWidth));
    centre->addStretch(1);
    // The large stretch lets the column take nearly all the width until it meets its maximum; the
    // two side stretches then share the rest and centre it. With 1000 available the column is 760
    // and each side gets 120.
    centre->addWidget(inner, 100);
    centre->addStretch(1);
    auto *column = new QVBoxLayout(inner);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(nolkPx(nolkSpace(this).insetControl()));
    const QString title
        = m_connected ? m_params.app.displayName : texts.connectorConnectTitle(m_params.app.displayName);
    auto *heading = connectorText(title, NolkTextVariant::titleSmall, NolkTextTone::primary, NolkTextWeight::semibold);
    heading->setObjectName(u"connector-detail-title"_s);
    heading->setHeading(true);
    column->addWidget(heading);
    addBanners(column);
    if (m_connected) {
        // A partial grant counts as connected in this branch, but its badge warns instead of
        // showing success.
        const bool partial = m_params.app.connectionStatus() == ConnectorConnectionStatus::partial;
        column->addWidget(new ConnectorIdentityCard(
            m_params.app, partial ? texts.connectorStatusPartial() : texts.connectorStatusConnected(),
            partial ? NolkTone::warning : NolkTone::success));
    } else {
        column->addWidget(new ConnectorIdentityCard(m_params.app, std::nullopt, std::nullopt));
    }
    addSkills(column);
    addActions(column);
    column->addStretch(1);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(connectorScrollColumn(content, this));
}

// Adds the banners in a fixed order: just connected, the authorisation flow, disconnecting,
// disconnect error. The conditions are independent, so several can be stacked.
void ConnectorDetailView::addBanners(QVBoxLayout *column)
{
    const S texts = S::of(this);
    const auto add
        = [column](ConnectorPageBanner::Params params) { column->addWidget(new ConnectorPageBanner(params)); };
    if (m_connected && m_params.justConnected)
        add({NolkTone::success,
             u"connector-banner-connected"_s,
             texts.connectorJustConnectedTitle(),
             texts.connectorJustConnectedMessage(),
             NolkIcons::check,
             std::nullopt,
             {}});
    // The flow's banner by its key: tone, object name, title, message and icon.
    const QString banner = m_params.banner.value_or(QString());
    const struct {
        QStringView key;
        NolkTone tone;
        QString name, title, message, icon;
    } flowBanners[] = {
        {u"authorizing", NolkTone::accent, u"connector-banner-authorizing"_s, texts.connectorWaitingTitle(),
         texts.connectorWaitingMessage(), u"assets/icons/nolk/connector-plug.svg"_s},
        {u"cancelled", NolkTone::warning, u"connector-banner-cancelled"_s, texts.connectorCancelledTitle(),
         texts.connectorCancelledMessage(), NolkIcons::warning},
        {u"error", NolkTone::danger, u"connector-banner-error"_s, texts.connectorAuthorizeFailed(),
         texts.connectorAuthorizeFailedHint(), NolkIcons::warning},
    };
    // The keys differ, so at most one entry matches. A missing banner has become an empty string
    // and, like an unknown key, matches none.
    for (const auto &entry : flowBanners) {
        if (banner == entry.key)
            add({entry.tone, entry.name, entry.title, entry.message, entry.icon, std::nullopt, {}});
    }
    // The flow banners above also serve an app that is being connected for the first time; the
    // ones below concern a connection that already exists.
    if (!m_connected)
        return;
    if (m_params.disconnecting)
        add({NolkTone::accent,
             u"connector-banner-disconnecting"_s,
             texts.connectorDisconnectingTitle(),
             texts.connectorDisconnectingMessage(),
             u"assets/icons/nolk/connector-plug.svg"_s,
             std::nullopt,
             {}});
    // The one banner here with a button: it offers a retry and runs the retry callback from the
    // parameters.
    if (m_params.disconnectError)
        add({NolkTone::danger, u"connector-banner-disconnect-error"_s, texts.connectorDisconnectErrorTitle(),
             texts.connectorDisconnectErrorMessage(), NolkIcons::warning, texts.commonRetry(), m_params.retry});
}

// Lists the app's skills on one card. With no skills it returns before adding the heading, so no
// empty section appears.
void ConnectorDetailView::addSkills(QVBoxLayout *column)
{
    if (m_params.app.skills.isEmpty())
        return;
    auto *label = new NolkMonoLabel(S::of(this).connectorCapabilitiesSection(), NolkTextTone::meta);
    label->setObjectName(u"connector-skills-heading"_s);
    column->addWidget(label);
    auto *rows = new QWidget;
    auto *list = new QVBoxLayout(rows);
    list->setContentsMargins(0, 0, 0, 0);
    list->setSpacing(nolkPx(nolkSpace(this).stackRelated()));
    for (const ConnectorSkill &skill : m_params.app.skills) {
        // Falls back to the code when a skill has no display name, so that its row is not blank.
        list->addWidget(connectorText(skill.displayName.isEmpty() ? skill.code : skill.displayName,
                                      NolkTextVariant::body, NolkTextTone::primary, NolkTextWeight::medium));
        if (!skill.description.isEmpty())
            list->addWidget(connectorText(skill.description, NolkTextVariant::caption, NolkTextTone::secondary,
                                          NolkTextWeight::regular, 3));
    }
    auto *section = new NolkSurface(NolkSurfaceVariant::card, rows);
    section->setObjectName(u"connector-skills"_s);
    column->addWidget(section);
}

// Chooses the buttons by connection and by running work. Unconnected apps get authorise, or cancel
// and waiting while that runs; partial grants get disconnect and authorise, or cancel and waiting;
// full connections get disconnect alone.
void ConnectorDetailView::addActions(QVBoxLayout *column)
{
    const S texts = S::of(this);
    auto *row = new QHBoxLayout;
    row->setSpacing(nolkPx(nolkSpace(this).stackRelated()));
    // Leading stretch pushes the buttons to the right edge.
    row->addStretch(1);
    const bool partial = m_params.app.connectionStatus() == ConnectorConnectionStatus::partial;
    // These lambdas create a new parentless button at each call, so they must be called only where
    // the result goes straight into the row. The waiting button keeps the object name of the
    // authorise button it replaces, so a lookup by name finds it in both states.
    const auto waiting = [&] {
        return connectorButton(u"connector-authorize"_s, texts.connectorWaitingCta(), NolkButtonVariant::primary, {},
                               true);
    };
    const auto cancel = [&] {
        return connectorButton(u"connector-cancel-authorize"_s, texts.connectorCancelAuthorize(),
                               NolkButtonVariant::ghost, m_params.cancel);
    };
    // While a disconnect runs, the button keeps its name but shows the progress label, loads and
    // has no handler, so a second press cannot start another one.
    const auto disconnect = [&] {
        return m_params.disconnecting ? connectorButton(u"connector-disconnect"_s, texts.connectorDisconnecting(),
                                                        NolkButtonVariant::danger, {}, true)
                                      : connectorButton(u"connector-disconnect"_s, texts.connectorDisconnectAction(),
                                                        NolkButtonVariant::danger, m_params.disconnect);
    };
    if (!m_connected) {
        if (m_params.authorizing) {
            row->addWidget(cancel());
            row->addWidget(waiting());
        } else {
            row->addWidget(connectorButton(u"connector-authorize"_s, connectorAuthorizePrimaryLabel(this, m_params.app),
                                           NolkButtonVariant::primary, m_params.authorize));
        }
    } else if (partial) {
        // During authorisation cancel takes the place of disconnect, so the two are not offered
        // together.
        row->addWidget(m_params.authorizing ? cancel() : disconnect());
        if (m_params.authorizing)
            row->addWidget(waiting());
        else
            row->addWidget(connectorButton(u"connector-authorize"_s, texts.connectorSupplementAuthorize(),
                                           NolkButtonVariant::primary,
                                           m_params.disconnecting ? std::function<void()>() : m_params.authorize));
    } else {
        row->addWidget(disconnect());
    }
    column->addLayout(row);
}

} // namespace nolk
