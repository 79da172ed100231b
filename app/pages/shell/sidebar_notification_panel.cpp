/*
 * Shows the list of messages in the bell's panel: loading pages, grouping by local day, marking as
 * read and rebuilding the rows. The panel keeps its state in plain members, and each change to the
 * list or the loading flags is followed by rebuild, which recreates the body and then resizes the
 * panel. Loading and marking are coroutines that may finish after the panel has closed, so they
 * hold a QPointer and test it after a wait. Service calls and reports to the bell go through the
 * callbacks in m_calls. Rows and the clear link share a style helper, an activation test and a
 * focus ring painter.
 */
#include "app/pages/shell/sidebar_notification_panel.h"

#include "app/generated/l10n/l10n.h"
#include "app/theme/nolk_theme_context.h"
#include "app/widgets/base/nolk_button.h"
#include "app/widgets/base/nolk_icon.h"
#include "app/widgets/base/nolk_semantics.h"
#include "app/widgets/base/nolk_text.h"
#include "app/widgets/base/nolk_text_style_painter.h"
#include "runtime/async/spawn.h"
#include "runtime/clock/clock.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QHash>
#include <QtCore/QPointer>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

constexpr QStringView kSidebarNotificationPanelTag = u"SidebarNotificationPanel";
constexpr int kSidebarNotificationHeaderHeight = 44;
constexpr int kSidebarNotificationStatusIcon = 28;
// Room the vertical scroll bar may take from a row's text.
constexpr int kSidebarNotificationScrollReserve = 12;

// Counts unread items in the loaded list alone; loadFirstPage weighs the result against the
// service's own count.
int sidebarNotificationUnreadIn(const QList<MessageCenterItem> &items)
{
    return int(std::count_if(items.begin(), items.end(), [](const MessageCenterItem &item) { return !item.isRead(); }));
}

NolkTextStyle sidebarNotificationStyle(const QWidget *widget, NolkTextVariant variant, NolkTextWeight weight)
{
    NolkTextStyle style = nolkVariantStyle(nolkType(widget), variant);
    style.fontWeight = nolkFontWeightOf(weight);
    return style;
}

// Enter, Return or Space, not repeated: what presses a focused control.
bool sidebarNotificationIsActivation(const QKeyEvent *event)
{
    const int key = event->key();
    // Ignoring repeats keeps a held key from pressing the same control again and again.
    return (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space) && !event->isAutoRepeat();
}

// A focus ring for the panel's own controls.
void sidebarNotificationPaintFocus(QPainter &painter, const QWidget *widget, qreal radius)
{
    if (!widget->hasFocus())
        return;
    // Save and restore keep the ring's pen and brush from leaking into later painting by the
    // caller.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(nolk(widget).borderFocus, nolkStroke(widget).focusRing()));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(QRectF(widget->rect()).adjusted(1, 1, -1, -1), radius, radius);
    painter.restore();
}

// The title row with its bottom border.
class SidebarNotificationHeader final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        const qreal stroke = nolkStroke(this).dividerSubtle();
        // Filling a strip along the bottom edge keeps the divider inside the header: with a stroke
        // of 1 and a height of 44 it covers y 43 to 44.
        painter.fillRect(QRectF(0, height() - stroke, width(), stroke), nolk(this).borderSubtle);
    }
};

// An icon, a message and an optional button, centred.
QWidget *sidebarNotificationStatus(const QString &icon, const QString &message, const QString &buttonLabel,
                                   std::function<void()> onButton)
{
    auto *status = new QWidget;
    auto *layout = new QVBoxLayout(status);
    const NolkSpaceMetrics space = nolkSpace(status);
    layout->setContentsMargins(int(space.insetCard()), int(space.sectionDefault()), int(space.insetCard()),
                               int(space.sectionDefault()));
    layout->setSpacing(int(space.stackRelated()));
    auto *glyph = new NolkIcon(icon);
    glyph->setIconSize(kSidebarNotificationStatusIcon);
    layout->addWidget(glyph, 0, Qt::AlignHCenter);
    auto *text = new NolkText(message, NolkTextVariant::body, NolkTextTone::secondary, NolkTextWeight::regular);
    text->setTextAlign(Qt::AlignHCenter);
    layout->addWidget(text);
    // An empty function means no button, which is how the state without messages differs from the
    // failed one with its retry.
    if (onButton) {
        auto *button = new NolkButton(buttonLabel);
        button->setVariant(NolkButtonVariant::secondary);
        button->setSize(NolkControlSize::xs);
        button->setOnPressed(std::move(onButton));
        layout->addWidget(button, 0, Qt::AlignHCenter);
    }
    return status;
}

} // namespace

QString sidebarNotificationGroupLabel(const MessageCenterItem &item, const QDateTime &now, const QString &today,
                                      const QString &yesterday)
{
    const std::optional<QDateTime> at = item.createdDateTime();
    // Without a readable time there is no day to name, so the group carries the message's type.
    if (!at)
        return item.type;
    // Both times are turned into local time before their dates are compared, so a message sent
    // late in the evening in UTC can already belong to the reader's next day.
    const QDate day = at->toLocalTime().date();
    const QDateTime localNow = now.toLocalTime();
    if (day == localNow.date())
        return today;
    // Yesterday is the date 24 hours before now: at 09:00 on the fifth it is the fourth.
    if (day == localNow.addSecs(-24 * 3600).date())
        return yesterday;
    // Month and day are written without leading zeros, so the fifth of March ends in 3/5.
    return u"%1/%2/%3"_s.arg(day.year()).arg(day.month()).arg(day.day());
}

// Gathers the items into groups in the order in which their days first appear. Items from Tuesday,
// Monday and Tuesday again give two groups, Tuesday with two items and Monday with one, and the
// order inside a group is that of the input.
QList<SidebarNotificationGroupData> sidebarNotificationGroups(const QList<MessageCenterItem> &items,
                                                              const QDateTime &now, const QString &today,
                                                              const QString &yesterday)
{
    QList<SidebarNotificationGroupData> groups;
    QHash<QString, qsizetype> indexOfKey;
    for (const MessageCenterItem &item : items) {
        const std::optional<QDateTime> at = item.createdDateTime();
        // Items of one local day share the key of its midnight. An item without a readable time
        // gets a key with its own id, so unrelated undated messages do not fall into one group.
        const QString key = at ? QDateTime(at->toLocalTime().date(), QTime(0, 0)).toString(Qt::ISODate)
                               : item.createdAt + u"-"_s + item.messageId;
        auto it = indexOfKey.constFind(key);
        if (it == indexOfKey.constEnd()) {
            it = indexOfKey.insert(key, groups.size());
            groups.append({sidebarNotificationGroupLabel(item, now, today, yesterday), {}});
        }
        // The hash stores positions and not pointers, because appending a group may move the
        // others in memory.
        groups[*it].items.append(item);
    }
    return groups;
}

QString sidebarNotificationTimeLabel(const MessageCenterItem &item)
{
    const std::optional<QDateTime> at = item.createdDateTime();
    // Falls back to the raw text, so the row still shows something when the time cannot be read.
    if (!at)
        return item.createdAt;
    return at->toLocalTime().toString(u"HH:mm"_s);
}

SidebarNotificationRow::SidebarNotificationRow(MessageCenterItem item, QWidget *parent)
    : NolkPressable(parent)
    , m_item(std::move(item))
{
    setObjectName(u"sidebar-notification-item-"_s + m_item.messageId);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_Hover, true);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

QString SidebarNotificationRow::secondLine() const
{
    // A body that is missing or just white space is replaced by the type, so the second line is
    // not blank for want of a body.
    const QString body = m_item.body.value_or(QString()).trimmed();
    return body.isEmpty() ? m_item.type : body;
}

// Works out a fixed height from the panel's constant width, not from the row's current one, so the
// list can be measured before it is laid out.
QSize SidebarNotificationRow::sizeHint() const
{
    const NolkSpaceMetrics space = nolkSpace(this);
    const qreal inset = space.insetControl();
    // Takes off the list's margins, the row's insets and the scroll reserve. This is 12 narrower
    // than what paintControl has at full width, so the body is not measured with fewer lines than
    // it takes when painted.
    const qreal textWidth = SidebarNotificationPanel::kPanelWidth - 2 * space.inlineTight() - 2 * inset
        - kSidebarNotificationScrollReserve;
    const NolkTextStyle title = sidebarNotificationStyle(this, NolkTextVariant::body, NolkTextWeight::medium);
    const NolkTextStyle caption = sidebarNotificationStyle(this, NolkTextVariant::caption, NolkTextWeight::regular);
    const qreal titleHeight = NolkTextPainter::measure(m_item.title, title, textWidth, 1).height();
    const qreal bodyHeight = NolkTextPainter::measure(secondLine(), caption, textWidth, 2).height();
    // One title line, up to two body lines, half a tight space between them and a whole one above
    // and below. With a tight space of 8, a title of 20 and a body of 32, that is 20 + 32 + 4 + 16
    // = 72.
    const int height = int(std::ceil(titleHeight + bodyHeight + space.inlineTight() / 2 + 2 * space.inlineTight()));
    return {SidebarNotificationPanel::kPanelWidth - 2 * int(space.inlineTight()), height};
}

NolkSemantics SidebarNotificationRow::semantics() const
{
    NolkSemantics semantics = NolkPressable::semantics();
    semantics.role = QAccessible::ListItem;
    // Title, second line and time are joined because the row paints its texts itself and has no
    // child labels for a screen reader to find.
    semantics.label = m_item.title + u", "_s + secondLine() + u", "_s + sidebarNotificationTimeLabel(m_item);
    return semantics;
}

void SidebarNotificationRow::paintControl(QPainter &painter, bool hovered, bool pressed)
{
    const NolkColors colors = nolk(this);
    const NolkSpaceMetrics space = nolkSpace(this);
    const qreal radius = nolkShape(this).controlDefault();
    painter.setRenderHint(QPainter::Antialiasing);
    if (hovered || pressed) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(colors.backgroundSubtle);
        painter.drawRoundedRect(QRectF(rect()), radius, radius);
    }
    // Set after the hover background, so a row that is not usable fades its texts and not the
    // highlight.
    painter.setOpacity(nolkStateOpacity(!usable(), false, false));
    const qreal inset = space.insetControl();
    const QRectF box = QRectF(rect()).adjusted(inset, space.inlineTight(), -inset, -space.inlineTight());
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    const NolkTextStyle title = sidebarNotificationStyle(this, NolkTextVariant::body, NolkTextWeight::medium);
    const NolkTextStyle caption = sidebarNotificationStyle(this, NolkTextVariant::caption, NolkTextWeight::regular);
    const QString time = sidebarNotificationTimeLabel(m_item);
    // The time may take at most half of the width, which leaves the title room even when the raw
    // text of an unreadable time is long.
    const QSizeF timeSize = NolkTextPainter::measure(time, caption, box.width() / 2, 1);
    const qreal titleHeight = NolkTextPainter::measure(m_item.title, title, box.width(), 1).height();
    const qreal gap = space.inlineTight();
    // In a box 280 wide, with a time of 36 and a gap of 8, the title gets 236 and is elided beyond
    // that.
    const qreal titleWidth = std::max<qreal>(0, box.width() - timeSize.width() - gap);
    // From right to left the title moves to the right edge and the time to the left, and the
    // alignments below switch with them.
    const QRectF titleRect(rtl ? box.right() - titleWidth : box.left(), box.top(), titleWidth, titleHeight);
    const QRectF timeRect(rtl ? box.left() : box.right() - timeSize.width(), box.top(), timeSize.width(), titleHeight);
    const Qt::Alignment leading = (rtl ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter;
    const Qt::Alignment trailing = (rtl ? Qt::AlignLeft : Qt::AlignRight) | Qt::AlignVCenter;
    NolkTextPainter::draw(painter, titleRect, m_item.title, title, colors.textPrimary, leading, 1, true);
    NolkTextPainter::draw(painter, timeRect, time, caption, colors.textTertiary, trailing, 1, true);
    const QRectF bodyRect(box.left(), titleRect.bottom() + gap / 2, box.width(), box.bottom() - titleRect.bottom());
    NolkTextPainter::draw(painter, bodyRect, secondLine(), caption, colors.textSecondary,
                          (rtl ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignTop, 2, true);
    // Back to full opacity, so the focus ring stays clear on a faded row as well.
    painter.setOpacity(1);
    sidebarNotificationPaintFocus(painter, this, radius);
}

void SidebarNotificationRow::keyPressEvent(QKeyEvent *event)
{
    // Tested before the arrow keys; the press goes through the accessibility action, so keyboard
    // and assistive tools take the same path.
    if (sidebarNotificationIsActivation(event)) {
        performSemanticAction(QAccessibleActionInterface::pressAction());
        return;
    }
    switch (event->key()) {
    // Down and Up walk the focus chain as Tab and Shift+Tab do, so they can also leave the rows,
    // for instance to the clear link.
    case Qt::Key_Down: focusNextPrevChild(true); return;
    case Qt::Key_Up: focusNextPrevChild(false); return;
    default: NolkPressable::keyPressEvent(event);
    }
}

void SidebarNotificationRow::focusInEvent(QFocusEvent *event)
{
    NolkPressable::focusInEvent(event);
    // A row reached by the keyboard comes into view.
    for (QWidget *up = parentWidget(); up; up = up->parentWidget()) {
        // Stops at the nearest scroll area. With the scroll bars switched off, a focused row could
        // otherwise stay out of sight.
        if (auto *area = qobject_cast<QScrollArea *>(up)) {
            area->ensureWidgetVisible(this, 0, 0);
            break;
        }
    }
    update();
}

void SidebarNotificationRow::focusOutEvent(QFocusEvent *event)
{
    NolkPressable::focusOutEvent(event);
    update();
}

SidebarNotificationLink::SidebarNotificationLink(QString label, QWidget *parent)
    : NolkPressable(parent)
    , m_label(std::move(label))
{
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_Hover, true);
}

void SidebarNotificationLink::setLabel(const QString &label)
{
    m_label = label;
    // The width depends on the text, so the header's layout must measure the link again after a
    // language change.
    updateGeometry();
    update();
}

QSize SidebarNotificationLink::sizeHint() const
{
    const NolkTextStyle style = sidebarNotificationStyle(this, NolkTextVariant::caption, NolkTextWeight::medium);
    const QSizeF text = NolkTextPainter::measure(m_label, style);
    const qreal pad = nolkSpace(this).inlineTight();
    // The padding is a tight space on both sides but just half of one above and below, as the
    // height adds it once.
    return {int(std::ceil(text.width() + 2 * pad)), int(std::ceil(text.height() + pad))};
}

NolkSemantics SidebarNotificationLink::semantics() const
{
    NolkSemantics semantics = NolkPressable::semantics();
    semantics.role = QAccessible::Link;
    semantics.label = m_label;
    return semantics;
}

void SidebarNotificationLink::paintControl(QPainter &painter, bool hovered, bool pressed)
{
    const NolkColors colors = nolk(this);
    const NolkTextStyle style = sidebarNotificationStyle(this, NolkTextVariant::caption, NolkTextWeight::medium);
    // The same isInteractive test picks both the opacity and the colour, so a disabled link looks
    // disabled in both.
    painter.setOpacity(nolkStateOpacity(!isInteractive(), pressed, hovered));
    NolkTextPainter::draw(painter, QRectF(rect()), m_label, style,
                          isInteractive() ? colors.actionAccent : colors.textDisabled, Qt::AlignCenter, 1, true);
    painter.setOpacity(1);
    sidebarNotificationPaintFocus(painter, this, nolkShape(this).controlDefault());
}

void SidebarNotificationLink::keyPressEvent(QKeyEvent *event)
{
    if (sidebarNotificationIsActivation(event)) {
        performSemanticAction(QAccessibleActionInterface::pressAction());
        return;
    }
    NolkPressable::keyPressEvent(event);
}

// Builds the fixed parts once: header, title, clear link and scroll area. Texts and rows are left
// to applyTexts and rebuild, which need these widgets to exist.
SidebarNotificationPanel::SidebarNotificationPanel(SidebarNotificationPanelCalls calls, QWidget *parent)
    // No shadow variant: an overlay entry cannot host the surface's shadow underlay beside it.
    : NolkSurface(NolkSurfaceVariant::outline, nullptr, parent)
    , m_calls(std::move(calls))
{
    setObjectName(u"sidebar-notification-panel"_s);
    nolkSetAccessibleRole(this, QAccessible::Dialog);
    setFocusPolicy(Qt::StrongFocus);
    setFillRole(&NolkColors::backgroundSurface);
    setBorderRole(&NolkColors::borderSubtle);
    // No padding, because resizeEvent places the header and the body against the content's own
    // edges.
    setPadding(QMargins());
    setClip(true);

    m_content = new QWidget;
    m_header = new SidebarNotificationHeader(m_content);
    auto *headerLayout = new QHBoxLayout(m_header);
    const NolkSpaceMetrics space = nolkSpace(this);
    headerLayout->setContentsMargins(int(space.insetCard()), 0, int(space.insetControl()), 0);
    m_title = new NolkText(QString(), NolkTextVariant::body, NolkTextTone::primary, NolkTextWeight::semibold);
    m_title->setHeading(true);
    headerLayout->addWidget(m_title, 1);
    m_clearAll = new SidebarNotificationLink(QString());
    m_clearAll->setObjectName(u"sidebar-notification-clear-all"_s);
    m_clearAll->setOnPressed([this] {
        // The callback is copied before it runs: the bell's version dismisses this panel, which
        // owns m_calls.
        if (const auto clearAll = m_calls.clearAll)
            clearAll();
    });
    headerLayout->addWidget(m_clearAll);

    m_scroll = new QScrollArea(m_content);
    m_scroll->setObjectName(u"sidebar-notification-list"_s);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    // The wheel and the keyboard scroll it; the platform's bar would not follow the theme.
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_listContent = new QWidget;
    nolkSetAccessibleRole(m_listContent, QAccessible::List);
    m_listContent->setAutoFillBackground(false);
    m_listLayout = new QVBoxLayout(m_listContent);
    m_listLayout->setContentsMargins(int(space.inlineTight()), int(space.inlineTight()), int(space.inlineTight()),
                                     int(space.inlineTight()));
    m_listLayout->setSpacing(0);
    m_scroll->setWidget(m_listContent);
    // The scroll bar keeps its range and value although it is not shown, so it still tells when
    // the end of the list is near.
    connect(m_scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { handleScroll(); });

    setChild(m_content);
    applyTexts();
    rebuild();
    // Comes last because the task runs at once up to its first wait and reads the members set up
    // above.
    spawn(kSidebarNotificationPanelTag, u"first page"_s, loadFirstPage());
}

SidebarNotificationPanel::~SidebarNotificationPanel() = default;

QSize SidebarNotificationPanel::sizeHint() const
{
    // An empty hint keeps the panel from showing as a blank frame before the first page has
    // arrived.
    if (m_loading)
        return {0, 0};
    // The header's 44 is added to the body up to a limit: a body of 200 gives 244, and beyond
    // kPanelMaxHeight the list scrolls.
    return {kPanelWidth, std::min(kPanelMaxHeight, kSidebarNotificationHeaderHeight + bodyHeight())};
}

int SidebarNotificationPanel::bodyHeight() const
{
    // The status view, when there is one, takes the place of the list, so its height counts
    // instead.
    if (m_status)
        return m_status->sizeHint().height();
    return m_listLayout->sizeHint().height();
}

bool SidebarNotificationPanel::event(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange) {
        applyTexts();
        // Day names and status texts are baked into the body's widgets when they are made, so a
        // new language needs new widgets.
        rebuild();
    }
    return NolkSurface::event(event);
}

void SidebarNotificationPanel::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        // The close callback removes the panel, so a copy is called and nothing of the panel is
        // used afterwards.
        if (const auto close = m_calls.close)
            close();
        return;
    }
    NolkSurface::keyPressEvent(event);
}

void SidebarNotificationPanel::resizeEvent(QResizeEvent *event)
{
    NolkSurface::resizeEvent(event);
    const int w = m_content->width();
    const int h = m_content->height();
    m_header->setGeometry(0, 0, w, kSidebarNotificationHeaderHeight);
    // The floor of 0 matters while loading, when the panel has no size and 0 - 44 would be
    // negative.
    const QRect body(0, kSidebarNotificationHeaderHeight, w, std::max(0, h - kSidebarNotificationHeaderHeight));
    // The status view and the list share one rectangle; rebuildBody hides the list whenever it
    // makes a status view.
    if (m_status)
        m_status->setGeometry(body);
    m_scroll->setGeometry(body);
}

void SidebarNotificationPanel::applyTexts()
{
    const S s = S::of(this);
    m_title->setText(s.shellNotifications());
    setAccessibleName(s.shellNotifications());
    m_listContent->setAccessibleName(s.shellNotifications());
    m_clearAll->setLabel(s.shellClearMessages());
    m_clearAll->setSemanticLabel(s.shellClearMessages());
}

// Brings the view in line with the members; call it after changing them. The body comes before
// relayout, because sizeHint measures the status view or the rows that rebuildBody has just made.
void SidebarNotificationPanel::rebuild()
{
    // While the first page loads the panel is an empty box of no size.
    m_content->setVisible(!m_loading);
    // With an empty list there is nothing to clear, so the link is switched off.
    m_clearAll->setUsable(!m_items.isEmpty());
    rebuildBody();
    relayout();
}

void SidebarNotificationPanel::rebuildBody()
{
    // The focus is noted before the old widgets go: the message id finds the same message's new
    // row, and focusInside covers a focus elsewhere in the panel.
    QString focusedId;
    bool focusInside = false;
    if (QWidget *focused = QApplication::focusWidget(); focused && isAncestorOf(focused)) {
        focusInside = true;
        if (auto *row = qobject_cast<SidebarNotificationRow *>(focused))
            focusedId = row->item().messageId;
    }
    // Old views leave the tree at once (nothing finds them by key) and go
    // later: one of them may be running the click that rebuilt the panel.
    if (m_status) {
        m_status->hide();
        m_status->setParent(nullptr);
        m_status->deleteLater();
        m_status = nullptr;
    }
    while (QLayoutItem *child = m_listLayout->takeAt(0)) {
        if (QWidget *widget = child->widget()) {
            widget->hide();
            widget->setParent(nullptr);
            widget->deleteLater();
        }
        // Deletes the layout item that takeAt handed over; the widget is not owned by it and was
        // scheduled on its own above.
        delete child;
    }
    const S s = S::of(this);
    // An empty list after loading shows a status view: a warning with retry if an error is stored,
    // the bell without a button if not.
    if (m_items.isEmpty() && !m_loading) {
        m_scroll->hide();
        if (m_errorMessage) {
            m_status = sidebarNotificationStatus(NolkIcons::warning, s.shellNotificationsLoadFailed(), s.commonRetry(),
                                                 [this] { retry(); });
        } else {
            m_status
                = sidebarNotificationStatus(u"assets/icons/nolk/bell.svg"_s, s.shellNoNotificationsTitle(), {}, {});
        }
        m_status->setParent(m_content);
        // Setting a parent hides a widget in Qt, so it has to be shown again.
        m_status->show();
        resizeEvent(nullptr);
        // The focused control may just have been removed. Taking the focus to the panel keeps
        // Escape working.
        if (focusInside)
            setFocus();
        return;
    }
    m_scroll->setVisible(!m_loading);
    // The clock is read on each rebuild, so Today and Yesterday follow the current time.
    const QList<SidebarNotificationGroupData> groups
        = sidebarNotificationGroups(m_items, Clock::current().now(), s.shellToday(), s.shellYesterday());
    const NolkSpaceMetrics space = nolkSpace(this);
    SidebarNotificationRow *refocus = nullptr;
    for (const SidebarNotificationGroupData &group : groups) {
        auto *caption = new QWidget;
        auto *captionLayout = new QVBoxLayout(caption);
        captionLayout->setContentsMargins(int(space.insetControl()), int(space.inlineTight()),
                                          int(space.insetControl()), int(space.inlineTight() / 2));
        captionLayout->addWidget(new NolkText(group.label + u" · "_s + QString::number(group.items.size()),
                                              NolkTextVariant::caption, NolkTextTone::tertiary,
                                              NolkTextWeight::medium));
        m_listLayout->addWidget(caption);
        // A layout leaves hidden widgets out of its size hint, and relayout reads that hint right
        // after this method. Showing the caption, rows and spinner here makes them count.
        caption->show();
        for (const MessageCenterItem &item : group.items) {
            auto *row = new SidebarNotificationRow(item);
            // A row whose message is being marked stays unusable until markRead removes its id and
            // rebuilds.
            row->setUsable(!m_marking.contains(item.messageId));
            // The lambda holds its own copy of the item, so it does not depend on m_items, which
            // may change while the row exists.
            row->setOnPressed([this, item] { spawn(kSidebarNotificationPanelTag, u"open"_s, onItemTap(item)); });
            m_listLayout->addWidget(row);
            row->show();
            if (!focusedId.isEmpty() && item.messageId == focusedId)
                refocus = row;
        }
    }
    if (m_loadingMore) {
        auto *spinner = new NolkSpinner;
        spinner->setSpinnerSize(16);
        m_listLayout->addWidget(spinner, 0, Qt::AlignHCenter);
        spinner->show();
    }
    // Takes up spare height below the rows, so a short list stays at the top instead of spreading
    // out.
    m_listLayout->addStretch(1);
    // Waits until the new rows are in the layout. If the focused message has no row any more, the
    // panel itself takes the focus.
    if (refocus)
        refocus->setFocus();
    else if (focusInside)
        setFocus();
}

void SidebarNotificationPanel::relayout()
{
    adjustSize();
    // adjustSize sends no resize event when the size stays the same, but a new status view still
    // needs its place, so the handler is called directly.
    resizeEvent(nullptr);
    // The overlay places an anchored entry again when it asks for a new size.
    QCoreApplication::postEvent(this, new QEvent(QEvent::LayoutRequest));
}

void SidebarNotificationPanel::handleScroll()
{
    // Rebuilding also moves the scroll bar, so a hidden or empty list is ignored here.
    if (!m_scroll->isVisible() || m_items.isEmpty())
        return;
    const QScrollBar *bar = m_scroll->verticalScrollBar();
    // The distance still to scroll: with a maximum of 500 and a value of 400 it is 100, and
    // loading starts once it is below kLoadMoreDistance.
    const int remaining = std::max(0, bar->maximum() - bar->value());
    if (remaining < kLoadMoreDistance)
        spawn(kSidebarNotificationPanelTag, u"next page"_s, loadMore());
}

void SidebarNotificationPanel::retry()
{
    // Puts the panel back into its first loading state. The flag is set before rebuild, so the
    // failed status view goes away and the panel shrinks to nothing until the page arrives.
    m_loading = true;
    m_errorMessage.reset();
    // Lets the next successful load mark messages as read again, as loadFirstPage does this once
    // for each reset of the flag.
    m_allReadOnOpenDone = false;
    rebuild();
    spawn(kSidebarNotificationPanelTag, u"first page"_s, loadFirstPage());
}

QCoro::Task<> SidebarNotificationPanel::loadFirstPage()
{
    const QPointer<SidebarNotificationPanel> guard(this);
    // Local copies of the callbacks stay valid if the panel and m_calls are destroyed during a
    // wait.
    const auto loadPage = m_calls.loadPage;
    const auto loadCount = m_calls.loadUnreadCount;
    if (!loadPage || !loadCount)
        co_return;
    // Both requests start at once; the page is awaited first.
    QCoro::Task<MessageCenterResult> paging = loadPage(MessageCenterFetchArgs {.pageId = 1, .pageSize = kPageSize});
    QCoro::Task<std::optional<int>> counting = loadCount();
    const MessageCenterResult result = co_await std::move(paging);
    const std::optional<int> count = co_await std::move(counting);
    if (!guard)
        co_return;
    m_loading = false;
    m_errorMessage = result.resMessage;
    // A message in the result means failure; the list, the page number and m_hasMore then keep
    // their old values.
    if (!result.resMessage) {
        m_items = result.items;
        m_pageId = result.pageId;
        m_hasMore = result.hasMore();
    }
    const int listed = sidebarNotificationUnreadIn(m_items);
    // Takes the larger of the two counts, because the service also knows of messages on later
    // pages. A count of 7 with 3 listed gives 7; a count of 2 with 3 listed, or no count, gives 3.
    m_unreadCount = count && *count >= listed ? *count : listed;
    rebuild();
    if (const auto changed = m_calls.unreadCountChanged)
        changed(m_unreadCount);
    // The callback can lead to the panel being closed, so the guard is tested again before the
    // members are used.
    if (!guard)
        co_return;
    if (m_unreadCount > 0 && !m_allReadOnOpenDone) {
        // Set before the wait, so marking is not started a second time by the same opening.
        m_allReadOnOpenDone = true;
        QCoro::Task<> marking = markAllReadOnOpen();
        co_await std::move(marking);
    }
}

// Tells the service first and changes the list after it agrees, so a failed request leaves the
// rows and the count unread.
QCoro::Task<> SidebarNotificationPanel::markAllReadOnOpen()
{
    const QPointer<SidebarNotificationPanel> guard(this);
    const auto markAll = m_calls.markAllRead;
    if (m_unreadCount == 0 || !markAll)
        co_return;
    QCoro::Task<bool> marking = markAll();
    const bool ok = co_await std::move(marking);
    if (!guard || !ok)
        co_return;
    const QDateTime now = Clock::current().now();
    // Walks the list as it is after the wait, so rows that loadMore added in the meantime are
    // marked too. Items already read keep their read time.
    for (MessageCenterItem &item : m_items) {
        if (!item.isRead())
            item = item.markRead(now);
    }
    m_unreadCount = 0;
    rebuild();
    // Reports 0, on which the bell hides its dot.
    if (const auto changed = m_calls.unreadCountChanged)
        changed(0);
}

QCoro::Task<> SidebarNotificationPanel::loadMore()
{
    const QPointer<SidebarNotificationPanel> guard(this);
    const auto loadPage = m_calls.loadPage;
    // Scrolling calls this many times near the end, so a running load, the last page or a missing
    // callback ends it at once.
    if (m_loading || m_loadingMore || !m_hasMore || !loadPage)
        co_return;
    // Must be set before rebuild: rebuilding changes the scroll bar, which can call handleScroll
    // and loadMore again, and the flag turns that call away.
    m_loadingMore = true;
    rebuild();
    QCoro::Task<MessageCenterResult> paging
        = loadPage(MessageCenterFetchArgs {.pageId = m_pageId + 1, .pageSize = kPageSize});
    const MessageCenterResult result = co_await std::move(paging);
    if (!guard)
        co_return;
    m_loadingMore = false;
    if (!result.resMessage) {
        // Pages can overlap. If page 1 ended with message 20 and a new message arrives on top,
        // page 2 starts with message 20 again; known ids are skipped so it gets no second row.
        QSet<QString> known;
        for (const MessageCenterItem &item : m_items)
            known.insert(item.messageId);
        for (const MessageCenterItem &item : result.items) {
            if (known.contains(item.messageId))
                continue;
            // Also catches an id that occurs twice within the new page.
            known.insert(item.messageId);
            m_items.append(item);
        }
        // Moves on after success alone. A failed load keeps the page number, so the next scroll
        // near the end asks for the same page again.
        m_pageId = result.pageId;
        m_hasMore = result.hasMore();
    }
    // Runs after a failure too, as the spinner has to go.
    rebuild();
}

// Takes the item by value: marking rebuilds the list and removes the pressed row, so a reference
// into it would not last through the wait.
QCoro::Task<> SidebarNotificationPanel::onItemTap(MessageCenterItem item)
{
    const QPointer<SidebarNotificationPanel> guard(this);
    // A message that is already being marked is left to the first press, which will open it.
    if (m_marking.contains(item.messageId))
        co_return;
    QCoro::Task<> marking = markRead(item);
    co_await std::move(marking);
    if (!guard)
        co_return;
    // Opens the item whether or not marking succeeded; markRead returns at once for one that is
    // already read.
    if (const auto open = m_calls.openItem)
        open(item);
}

QCoro::Task<> SidebarNotificationPanel::markRead(MessageCenterItem item)
{
    const QPointer<SidebarNotificationPanel> guard(this);
    const auto mark = m_calls.markRead;
    if (item.isRead() || m_marking.contains(item.messageId) || !mark)
        co_return;
    // The id blocks a second request and, through rebuild, makes the row unusable for as long as
    // this one runs.
    m_marking.insert(item.messageId);
    rebuild();
    QCoro::Task<bool> marking = mark(item.messageId);
    const bool ok = co_await std::move(marking);
    if (!guard)
        co_return;
    m_marking.remove(item.messageId);
    if (ok) {
        for (MessageCenterItem &listed : m_items) {
            if (listed.messageId != item.messageId)
                continue;
            // markAllReadOnOpen may have marked the message and set the count to 0 during the
            // wait, so it is counted down just when it is still unread here. Normally 3 becomes 2,
            // and the floor of 0 guards the lower end.
            if (!listed.isRead()) {
                listed = listed.markRead(Clock::current().now());
                m_unreadCount = std::max(0, m_unreadCount - 1);
            }
            break;
        }
    }
    // Needed after a failure as well, since it makes the row usable again once its id has left
    // m_marking.
    rebuild();
    if (ok) {
        // Reported last, as the callback can end in the panel's removal and no member is read
        // after it.
        if (const auto changed = m_calls.unreadCountChanged)
            changed(m_unreadCount);
    }
}

} // namespace nolk
