/*
 * Builds the connector list shown beside a conversation: a heading with a manage action, and below
 * it a body that is a spinner, an empty text or scrolling rows. The panel keeps its parameters and
 * makes the whole body anew whenever they or the language change, so row pointers live only until
 * the next rebuild. Each row gets a copy of its app and the callbacks, and shows a status, a
 * spinner or a Connect button at its end. Object names made from the app code carry the keyboard
 * focus from old rows to new ones.
 */
#include "app/widgets/business/connectors/conversation_connector_panel.h"

#include "app/generated/l10n/l10n.h"
#include "app/theme/nolk_theme_context.h"
#include "app/widgets/base/nolk_button.h"
#include "app/widgets/base/nolk_icon.h"
#include "app/widgets/base/nolk_text.h"
#include "app/widgets/base/nolk_widget_metrics.h"
#include "app/widgets/base/pressed_opacity_fade.h"
#include "app/widgets/business/connectors/connector_brand_mark.h"
#include "app/widgets/business/connectors/connector_status_labels.h"

#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

constexpr qreal kConnectorRowIconSize = 16;
constexpr qreal kConnectorRowSpinnerSize = 16;
constexpr qreal kConnectorPanelSpinnerSize = 20;
constexpr qreal kConnectorPanelEmptyVertical = 12;
// The row names its controls with these prefixes plus the app code, and rebuild() finds them again
// by the same names; both sides have to use the same constants.
const QString kConnectorRowDetailPrefix = u"connector-panel-row-detail-"_s;
const QString kConnectorRowConnectPrefix = u"connector-panel-row-connect-"_s;

// The fixed box that lines the trailing actions up.
QWidget *connectorActionColumn(QWidget *child)
{
    // Created without a parent: the layout that the caller adds it to gives it one, and with it an
    // owner.
    auto *column = new QWidget;
    column->setFixedSize(nolkPx(ConversationConnectorRow::kActionColumnWidth),
                         nolkPx(ConversationConnectorRow::kActionColumnHeight));
    auto *layout = new QHBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(child, 0, Qt::AlignCenter);
    return column;
}

NolkText *oneLine(const QString &text, NolkTextVariant variant, NolkTextTone tone, NolkTextWeight weight)
{
    auto *label = new NolkText(text, variant, tone, weight);
    label->setMaxLines(1);
    label->setEllipsis(true);
    // Lets a press on the text reach the pressable beneath it.
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

} // namespace

// --- pressable ---

ConnectorPanelPressable::ConnectorPanelPressable(std::chrono::milliseconds fade, QWidget *parent)
    : NolkPressable(parent)
{
    m_fade = new PressedOpacityFade(this, fade);
    setFocusPolicy(Qt::StrongFocus);
}

qreal ConnectorPanelPressable::currentOpacity() const
{
    return m_fade ? m_fade->current() : 1.0;
}

void ConnectorPanelPressable::paintControl(QPainter &painter, bool, bool)
{
    // Draws the focus ring only; the hover fill belongs to the row behind, so that it also spans
    // the action column.
    paintFocusRing(painter, QRectF(rect()), nolkShape(this).controlDefault());
}

bool ConnectorPanelPressable::event(QEvent *event)
{
    // The base handler can run the press callback, and that can lead to a rebuild which deletes
    // this widget. No member may be touched afterwards unless the guard still holds.
    const QPointer<ConnectorPanelPressable> guard(this);
    const bool handled = NolkPressable::event(event);
    // Runs after the base handler, so that pressed() already reflects this event.
    if (guard && m_fade)
        m_fade->fadeTowards(pressed() ? kPressedOpacity : 1.0);
    return handled;
}

// --- row ---

ConversationConnectorRow::ConversationConnectorRow(ConnectorApp app, bool busy,
                                                   std::function<void(const ConnectorApp &)> onOpenDetail,
                                                   std::function<void(const ConnectorApp &)> onConnect, QWidget *parent)
    : QWidget(parent)
    , m_app(std::move(app))
    , m_busy(busy)
{
    setObjectName(u"connector-panel-row-"_s + m_app.code);
    setAttribute(Qt::WA_Hover);
    const S s = S::of(this);
    const ConnectorStatusCopy copy = conversationConnectorStatusCopy(s, m_app);
    const bool connected = m_app.connectionStatus() == ConnectorConnectionStatus::connected;

    // Only a connected row fades when pressed; the others get a fade of zero length.
    m_detail = new ConnectorPanelPressable(connected ? ConnectorPanelPressable::kConnectedRowFade
                                                     : std::chrono::milliseconds(0));
    m_detail->setObjectName(kConnectorRowDetailPrefix + m_app.code);
    m_detail->setBusyState(m_busy);
    // Joins name, status and action into one spoken label, since the icon and the separate texts
    // inside are only parts of this one control.
    m_detail->setSemanticLabel(
        QStringList {m_app.displayName, copy.label, s.composerConnectorOpenDetail()}.join(u" · "_s));
    // The handlers capture this copy and the callback, not the row, so they do not depend on the
    // row's members. An empty callback makes the press do nothing.
    const ConnectorApp shown = m_app;
    m_detail->setOnPressed([shown, onOpenDetail] {
        if (onOpenDetail)
            onOpenDetail(shown);
    });
    auto *identity = new QHBoxLayout(m_detail);
    auto *icon = new ConnectorBrandIcon(m_app.iconUrl, kConnectorRowIconSize);
    icon->setAttribute(Qt::WA_TransparentForMouseEvents);
    identity->addWidget(icon, 0, Qt::AlignVCenter);
    auto *names = new QVBoxLayout;
    names->setSpacing(nolkPx(nolkSpace(this).inlineTight()));
    names->addWidget(oneLine(m_app.displayName, NolkTextVariant::body, NolkTextTone::primary, NolkTextWeight::medium));
    // A description of blanks only gets no label, which leaves the name alone and centred in the
    // row.
    if (const QString description = m_app.description.trimmed(); !description.isEmpty())
        names->addWidget(
            oneLine(description, NolkTextVariant::caption, NolkTextTone::secondary, NolkTextWeight::regular));
    identity->addLayout(names, 1);

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(m_detail, 1);
    // Connected is tested before busy, so a connected app shows its status even while marked busy.
    // The status goes into the pressable's own layout and is pressed with it; the spinner and the
    // button go into the outer layout, beside the pressable.
    if (connected) {
        // The whole row opens the details; the status stands where the action would.
        m_status = oneLine(copy.label, NolkTextVariant::label, copy.tone, NolkTextWeight::medium);
        m_status->setTextAlign(Qt::AlignCenter);
        identity->addWidget(connectorActionColumn(m_status), 0, Qt::AlignVCenter);
    } else if (m_busy) {
        m_spinner = new NolkSpinner;
        m_spinner->setSpinnerSize(kConnectorRowSpinnerSize);
        m_spinner->setColor(nolkColors(this).actionAccent);
        row->addWidget(connectorActionColumn(m_spinner), 0, Qt::AlignVCenter);
    } else {
        // Each status other than connected comes with an action label, so the button reads Connect
        // or, when action is required, the reauthorise text.
        m_connect = new NolkButton(copy.actionLabel.value_or(s.connectorStatusConnect()));
        m_connect->setObjectName(kConnectorRowConnectPrefix + m_app.code);
        m_connect->setVariant(NolkButtonVariant::confirm);
        m_connect->setSize(NolkControlSize::xs);
        m_connect->setTextVariant(NolkTextVariant::label);
        m_connect->setWeight(NolkTextWeight::semibold);
        m_connect->setFixedSize(nolkPx(kActionColumnWidth), nolkPx(kActionColumnHeight));
        m_connect->setOnPressed([shown, onConnect] {
            if (onConnect)
                onConnect(shown);
        });
        row->addWidget(connectorActionColumn(m_connect), 0, Qt::AlignVCenter);
    }
    // Has to come last: it reads both layouts and looks at which of status, button and spinner was
    // created.
    applyMetrics();
}

void ConversationConnectorRow::applyMetrics()
{
    // Holds the measures and colours that follow the theme, so that construction and a later theme
    // event share one path. Sizes fixed in the constructor are not renewed here.
    const NolkSpaceMetrics space = nolkSpace(this);
    const int side = nolkPx(space.stackRelated());
    const int tight = nolkPx(space.inlineTight());
    const qreal radius = nolkShape(this).controlDefault();
    // The connected row's pressable spans the row; otherwise the action sits beside it.
    layout()->setContentsMargins(0, 0, m_status ? 0 : side, 0);
    // The side inset is inside the pressable, so its focus ring and press area reach the row's
    // edge while the content keeps its distance.
    m_detail->layout()->setContentsMargins(side, tight, side, tight);
    m_detail->layout()->setSpacing(side);
    m_detail->setMinimumHeight(nolkPx(nolkGeometry(this).minimumTarget()));
    if (m_connect) {
        m_connect->setRadius(radius);
        m_connect->setPadding(QMargins(side, 0, side, 0));
    }
    if (m_spinner)
        m_spinner->setColor(nolkColors(this).actionAccent);
}

void ConversationConnectorRow::enterEvent(QEnterEvent *event)
{
    // Qt sends the row no leave event while the pointer moves onto its children, so the fill stays
    // while the pointer is over the button.
    m_hovered = true;
    update();
    QWidget::enterEvent(event);
}

void ConversationConnectorRow::leaveEvent(QEvent *event)
{
    m_hovered = false;
    update();
    QWidget::leaveEvent(event);
}

void ConversationConnectorRow::paintEvent(QPaintEvent *)
{
    if (!m_hovered)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(nolkColors(this).backgroundSubtle);
    const qreal radius = nolkShape(this).controlDefault();
    painter.drawRoundedRect(QRectF(rect()), radius, radius);
}

bool ConversationConnectorRow::event(QEvent *event)
{
    if (nolkIsThemeEvent(event))
        applyMetrics();
    return QWidget::event(event);
}

// --- panel ---

ConversationConnectorPanel::ConversationConnectorPanel(ConversationConnectorPanelParams params, QWidget *parent)
    : QWidget(parent)
    , m_params(std::move(params))
{
    setObjectName(u"conversation-connector-panel"_s);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(nolkPx(nolkSpace(this).stackRelated()));

    auto *heading = new QWidget;
    heading->setFixedHeight(nolkPx(nolkGeometry(this).controlCompact()));
    auto *headingRow = new QHBoxLayout(heading);
    const int side = nolkPx(nolkSpace(this).stackRelated());
    headingRow->setContentsMargins(side, 0, side, 0);
    headingRow->setSpacing(0);
    const S s = S::of(this);
    m_heading = oneLine(s.navConnectors(), NolkTextVariant::body, NolkTextTone::primary, NolkTextWeight::semibold);
    m_heading->setHeading(true);
    headingRow->addWidget(m_heading, 1, Qt::AlignVCenter);
    m_manage = new ConnectorPanelPressable;
    m_manage->setObjectName(u"connector-panel-manage"_s);
    m_manage->setSemanticLabel(s.composerManageConnectors());
    m_manage->setOnPressed([this] {
        // Calls a local copy: the callback may set new parameters or close the panel, which would
        // destroy the stored function while it still runs.
        if (const std::function<void()> manage = m_params.onManage)
            manage();
    });
    m_manageText
        = oneLine(s.composerManageConnectors(), NolkTextVariant::label, NolkTextTone::accent, NolkTextWeight::medium);
    m_manageText->setTextAlign(Qt::AlignCenter);
    auto *manageLayout = new QHBoxLayout(m_manage);
    manageLayout->setContentsMargins(0, 0, 0, 0);
    manageLayout->addWidget(m_manageText);
    m_manage->setFixedSize(nolkPx(ConversationConnectorRow::kActionColumnWidth),
                           nolkPx(ConversationConnectorRow::kActionColumnHeight));
    headingRow->addWidget(m_manage, 0, Qt::AlignVCenter);
    layout->addWidget(heading);
    // Comes after the heading is complete, because the body goes below it in the layout and the
    // manage control is the last resort for the focus.
    rebuild();
}

void ConversationConnectorPanel::setParams(ConversationConnectorPanelParams params)
{
    // Replaces all parameters at once; nothing is merged with the former ones, and every row is
    // made anew even if only the busy app changed.
    m_params = std::move(params);
    rebuild();
}

ConversationConnectorRow *ConversationConnectorPanel::rowFor(const QString &code) const
{
    // Gives the first row with this code, or null while loading, when the list is empty or when
    // the code is unknown. The pointer must not be kept across a rebuild.
    const auto it = std::find_if(m_rows.begin(), m_rows.end(),
                                 [&](ConversationConnectorRow *row) { return row->app().code == code; });
    return it == m_rows.end() ? nullptr : *it;
}

bool ConversationConnectorPanel::event(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange) {
        // The heading lies outside the rebuilt body, so its texts are renewed by hand; rows and
        // empty text pick up the new language as they are created.
        const S s = S::of(this);
        m_heading->setText(s.navConnectors());
        m_manageText->setText(s.composerManageConnectors());
        m_manage->setSemanticLabel(s.composerManageConnectors());
        rebuild();
    }
    return QWidget::event(event);
}

void ConversationConnectorPanel::rebuild()
{
    // The keyboard stays on the same control of the new rows, or on the row
    // whose Connect gave way to its spinner.
    QString focusedName;
    // Read before the old body goes, since its focused control is deleted with it. Focus on the
    // manage control or outside the panel is not noted and stays where it is.
    if (QWidget *focused = QApplication::focusWidget(); focused && m_body && m_body->isAncestorOf(focused))
        focusedName = focused->objectName();
    // Deleted at once and not later, so that the old body has left the layout before the new one
    // is added. Its rows go with it, hence the resets that follow.
    if (m_body)
        delete m_body.data();
    m_rows.clear();
    m_loadingBox = nullptr;
    m_empty = nullptr;
    m_list = nullptr;
    const NolkSpaceMetrics space = nolkSpace(this);
    const int side = nolkPx(space.stackRelated());

    // Loading wins over the apps: a list already known is not shown while the flag is set.
    if (m_params.loading) {
        m_loadingBox = new QWidget;
        m_loadingBox->setObjectName(u"connector-panel-loading"_s);
        // The lower of the two limits, so the spinner's box does not grow taller than the list
        // would be allowed to.
        m_loadingBox->setFixedHeight(nolkPx(std::min(m_params.maxListHeight, kLoadingBoxCap)));
        auto *box = new QHBoxLayout(m_loadingBox);
        box->setContentsMargins(0, 0, 0, 0);
        auto *spinner = new NolkSpinner;
        spinner->setSpinnerSize(kConnectorPanelSpinnerSize);
        spinner->setColor(nolkColors(this).actionAccent);
        box->addWidget(spinner, 0, Qt::AlignCenter);
        m_body = m_loadingBox;
    } else if (m_params.apps.isEmpty()) {
        auto *holder = new QWidget;
        auto *box = new QVBoxLayout(holder);
        const int vertical = nolkPx(kConnectorPanelEmptyVertical);
        box->setContentsMargins(side, vertical, side, vertical);
        m_empty = new NolkText(S::of(this).composerConnectorsEmpty(), NolkTextVariant::caption, NolkTextTone::secondary,
                               NolkTextWeight::regular);
        m_empty->setObjectName(u"connector-panel-empty"_s);
        box->addWidget(m_empty);
        m_body = holder;
    } else {
        m_list = new QScrollArea;
        m_list->setObjectName(u"connector-panel-list"_s);
        m_list->setFrameShape(QFrame::NoFrame);
        // The rows take the keyboard, not the list around them.
        m_list->setFocusPolicy(Qt::NoFocus);
        m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // Lets the content follow the viewport's width, so the rows fill it and long texts are cut
        // by their ellipsis; sideways scrolling is off.
        m_list->setWidgetResizable(true);
        m_list->setAutoFillBackground(false);
        m_list->viewport()->setAutoFillBackground(false);
        auto *content = new QWidget;
        auto *rows = new QVBoxLayout(content);
        rows->setContentsMargins(0, 0, 0, 0);
        rows->setSpacing(nolkPx(space.inlineTight()));
        for (const ConnectorApp &app : m_params.apps) {
            // Without a connecting code no row is busy; otherwise the row whose code matches
            // exactly shows the spinner.
            const bool busy = m_params.connectingAppCode && *m_params.connectingAppCode == app.code;
            auto *row = new ConversationConnectorRow(app, busy, m_params.onOpenDetail, m_params.onConnect);
            rows->addWidget(row);
            m_rows.append(row);
        }
        m_list->setWidget(content);
        // The list sits on the card: setting the widget turned its fill on.
        content->setAutoFillBackground(false);
        // As high as the rows need, scrolling beyond the cap.
        const int needed = content->sizeHint().height();
        // With a cap of 200 px, rows needing 120 make the list 120 high, and rows needing 300 make
        // it 200 high with the rest reached by scrolling.
        m_list->setFixedHeight(std::min(needed, nolkPx(m_params.maxListHeight)));
        m_body = m_list;
    }
    static_cast<QVBoxLayout *>(layout())->addWidget(m_body);
    // The body's height may have changed, so the parent's layout is told to ask for the size
    // again.
    updateGeometry();
    // Nothing in the old body had the focus, or the control had no name: the focus is left alone,
    // so an update does not pull the keyboard away from elsewhere.
    if (focusedName.isEmpty())
        return;
    // The search goes through all levels below the body, as the controls sit deep inside the rows.
    QWidget *twin = m_body->findChild<QWidget *>(focusedName);
    // A press on Connect turns the button into a spinner: for the code "abc",
    // "connector-panel-row-connect-abc" is gone and "connector-panel-row-detail-abc" takes the
    // focus. If that is missing too, as in the loading or empty body, the manage control takes it.
    if (!twin && focusedName.startsWith(kConnectorRowConnectPrefix))
        twin = m_body->findChild<QWidget *>(kConnectorRowDetailPrefix
                                            + focusedName.mid(kConnectorRowConnectPrefix.size()));
    (twin ? twin : m_manage)->setFocus(Qt::OtherFocusReason);
}

} // namespace nolk
