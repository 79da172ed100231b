/*
 * Shows a user's messages as day-grouped cards, with a mark-all button, pull to refresh and
 * further pages loaded near the end of the list. MessageCenterPageState holds the data and the
 * list model; its change signal runs applyState(), which picks the spinner, the status view or the
 * list. The delegate draws the rows straight from the model's entries, caching shaped text and
 * fading the dots. Clicks and key activation go back to the state as markRead(). Scrolling and
 * range changes queue one load check, which runs after the current event so that it sees a
 * finished model and an up-to-date scroll range.
 */
#include "app/pages/message_center/message_center_page.h"

#include "app/generated/l10n/l10n.h"
#include "app/providers/message_center/message_center_page_state.h"
#include "app/theme/design_style/nolk_theme_types.h"
#include "app/theme/nolk_theme_context.h"
#include "app/widgets/base/nolk_button.h"
#include "app/widgets/base/nolk_icon.h"
#include "app/widgets/base/nolk_text.h"
#include "app/widgets/base/overlays/nolk_toast.h"
#include "app/widgets/desktop/nolk_desktop_pull_to_refresh.h"
#include "app/widgets/desktop/nolk_desktop_scroll_behavior.h"
#include "runtime/async/spawn.h"
#include "runtime/clock/clock.h"
#include "runtime/ui/navigator.h"

#include <QtCore/QCache>
#include <QtCore/QHash>
#include <QtCore/QTimer>
#include <QtGui/QFontMetricsF>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QStaticText>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QListView>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QStyledItemDelegate>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

constexpr QStringView kMessageCenterPageViewTag = u"MessageCenterPageView";
constexpr int kMessageCenterDot = 8;
constexpr int kMessageCenterStatusIcon = 28;
// The status views stand this share of the window high, so a pull works on them too.
constexpr double kMessageCenterStatusHeightShare = 0.55;

NolkTextStyle messageCenterStyle(const QWidget *widget, NolkTextVariant variant, NolkTextWeight weight)
{
    NolkTextStyle style = nolkVariantStyle(nolkType(widget), variant);
    style.fontWeight = nolkFontWeightOf(weight);
    return style;
}

QColor messageCenterDotColor(const NolkColors &colors, const MessageCenterItem &item)
{
    // Being read wins over the type. The type is compared trimmed and in lower case, so " Meeting
    // " counts as "meeting"; any other type gets the accent colour.
    if (item.isRead())
        return colors.brightness == Brightness::Dark ? colors.textDisabled : colors.usageOther;
    const QString type = item.type.trimmed().toLower();
    if (type == u"meeting"_s)
        return colors.statusSuccess;
    if (type == u"translation"_s)
        return colors.statusMemory;
    if (type == u"system"_s)
        return colors.statusWarning;
    return colors.actionAccent;
}

// The second line: the body, else the related title, else nothing.
QString messageCenterSecondLine(const MessageCenterItem &item)
{
    const QString body = item.body.value_or(QString()).trimmed();
    if (!body.isEmpty())
        return body;
    return item.relatedTitle.value_or(QString()).trimmed();
}

// One line of text cut to its width and shaped once, drawn again as is
// until its text, width or font changes.
class MessageCenterLine {
public:
    // Gives the size of the text after cutting, so a caller can place its neighbours before
    // drawing.
    QSizeF measure(const QString &text, const NolkTextStyle &style, qreal maxWidth)
    {
        prepare(text, style, maxWidth);
        return m_text.size();
    }
    void draw(QPainter &painter, const QRectF &rect, const QString &text, const NolkTextStyle &style,
              const QColor &color, Qt::Alignment align)
    {
        if (text.isEmpty())
            return;
        prepare(text, style, rect.width());
        const QSizeF size = m_text.size();
        // Only left and right are told apart, and the text is always centred vertically: 14 high
        // in a rectangle of 20, it starts 3 below the top.
        qreal x = rect.left();
        if (align & Qt::AlignRight)
            x = rect.right() - size.width();
        painter.setFont(m_font);
        painter.setPen(color);
        painter.drawStaticText(QPointF(x, rect.top() + (rect.height() - size.height()) / 2), m_text);
    }

private:
    void prepare(const QString &text, const NolkTextStyle &style, qreal width)
    {
        const QFont font = style.font();
        // qFuzzyCompare() does not work well against zero, hence the 1 added to both sides. The
        // starting width of -1 becomes 0 here and matches no real width, so the first call always
        // shapes the text.
        if (text == m_source && qFuzzyCompare(width + 1, m_width + 1) && font == m_font)
            return;
        m_source = text;
        m_width = width;
        m_font = font;
        // Message text is drawn as written; without this, text that looks like markup could be
        // laid out as rich text.
        m_text.setTextFormat(Qt::PlainText);
        m_text.setText(QFontMetricsF(font).elidedText(text, Qt::ElideRight, width));
        // Laid out for the same font that draw() sets on the painter, since a static text is laid
        // out again when the painter's font differs.
        m_text.prepare(QTransform(), font);
    }

    QString m_source;
    qreal m_width = -1;
    QFont m_font;
    QStaticText m_text;
};

// The shaped texts of one row, kept while the row is near the view.
struct MessageCenterRowTexts {
    MessageCenterLine title, time, second;
};

// Paints the rows as one raised card per day: the day's label on top, a
// divider under every message but the day's last.
class MessageCenterRowDelegate final : public QStyledItemDelegate {
public:
    static constexpr int kDotFadeMs = 180;

    explicit MessageCenterRowDelegate(QListView *view)
        : QStyledItemDelegate(view)
        , m_view(view)
        , m_fadeTick(new QTimer(this))
    {
        m_fadeTick->setInterval(16);
        // Finished fades are taken out by dotColor() while painting, not here. The tick that finds
        // none left stops the timer and still asks for one last repaint.
        connect(m_fadeTick, &QTimer::timeout, this, [this] {
            if (m_dotFades.isEmpty())
                m_fadeTick->stop();
            m_view->viewport()->update();
        });
    }

    // The heights here must agree with the offsets in paint(), which places its lines from the
    // same metrics. A change to one needs the same change in the other.
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const auto *model = static_cast<const MessageCenterListModel *>(index.model());
        const MessageCenterListModel::Entry &entry = model->entryAt(index.row());
        const NolkSpaceMetrics space = nolkSpace(m_view);
        const int width = option.rect.width();
        switch (entry.kind) {
        case MessageCenterListModel::EntryKind::header:
            return {width, int(std::ceil(headerStyle().lineHeight() + space.insetCard() + space.inlineTight()))};
        case MessageCenterListModel::EntryKind::loadingMore: return {width, int(space.sectionDefault() * 2)};
        case MessageCenterListModel::EntryKind::message: break;
        }
        const MessageCenterItem &item = model->items().at(entry.item);
        // Measured with the unread style whatever the message's state, so marking a message read
        // does not change its row height. For example, a title line of 20 with a spacing of 8
        // gives 20 + 2 * 8 = 36, before any second line.
        qreal height = titleStyle().lineHeight() + 2 * space.stackRelated();
        if (!messageCenterSecondLine(item).isEmpty())
            height += captionStyle().lineHeight() + space.inlineTight() / 2;
        // The day's last row is taller: half a card inset belongs to the card, and the group gap
        // below it is left unpainted by paint().
        if (entry.lastInGroup)
            height += space.insetCard() / 2 + space.groupDefault();
        return {width, int(std::ceil(height))};
    }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const auto *model = static_cast<const MessageCenterListModel *>(index.model());
        const MessageCenterListModel::Entry &entry = model->entryAt(index.row());
        const NolkColors colors = nolk(m_view);
        const NolkSpaceMetrics space = nolkSpace(m_view);
        const qreal gutter = space.pageGutter();
        const qreal inset = space.insetCard();
        // Right-to-left is handled by hand: the leading and trailing sides swap here, and the dot,
        // title and time rectangles below are mirrored one by one.
        const bool rtl = option.direction == Qt::RightToLeft;
        const Qt::Alignment leading = (rtl ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter;
        const Qt::Alignment trailing = (rtl ? Qt::AlignLeft : Qt::AlignRight) | Qt::AlignVCenter;
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        if (entry.kind == MessageCenterListModel::EntryKind::loadingMore) {
            // The list's own spinner stands over this row; nothing to paint.
            painter->restore();
            return;
        }
        QRectF card = QRectF(option.rect).adjusted(gutter, 0, -gutter, 0);
        const bool top = entry.kind == MessageCenterListModel::EntryKind::header;
        const bool bottom = entry.lastInGroup;
        // Cuts the gap between days off the card, so the view's background shows there.
        if (bottom)
            card.setBottom(card.bottom() - space.groupDefault());
        paintCardSlice(*painter, card, top, bottom, colors);
        const QRectF box = card.adjusted(inset, 0, -inset, 0);
        if (top) {
            const QString label = index.data(Qt::DisplayRole).toString();
            const QRectF labelRect(box.left(), box.top() + inset, box.width(), headerStyle().lineHeight());
            // The "day:" and "message:" prefixes keep a day label and a message id with the same
            // text from sharing one cache entry.
            textsFor(u"day:"_s + label)
                .title.draw(*painter, labelRect, label, headerStyle(), colors.textTertiary, leading);
            painter->restore();
            return;
        }
        const MessageCenterItem &item = model->items().at(entry.item);
        // The reference points into the cache, where a later insert may evict it. It stays good
        // here because nothing else is inserted before this row is done.
        MessageCenterRowTexts &texts = textsFor(u"message:"_s + item.messageId);
        const bool current = option.state & QStyle::State_HasFocus || m_view->currentIndex() == index;
        const bool hovered = option.state & QStyle::State_MouseOver;
        // Leaves out the extra half inset of the day's last row, so its hover and focus shapes
        // keep the same distance from the text as in the other rows.
        const QRectF rowRect(card.left(), card.top(), card.width(), card.height() - (bottom ? inset / 2 : 0));
        // The current row is highlighted only while the list has keyboard focus; hovering
        // highlights a row either way. The focus ring is drawn afterwards, on top of this fill.
        if (hovered || (current && m_view->hasFocus())) {
            painter->setPen(Qt::NoPen);
            painter->setBrush(colors.backgroundSubtle);
            painter->drawRoundedRect(rowRect.adjusted(inset / 2, 1, -inset / 2, -1), 6, 6);
        }
        if (current && m_view->hasFocus()) {
            painter->setPen(QPen(colors.borderFocus, nolkStroke(m_view).focusRing()));
            painter->setBrush(Qt::NoBrush);
            painter->drawRoundedRect(rowRect.adjusted(inset / 2 + 1, 2, -inset / 2 - 1, -2), 6, 6);
        }
        const qreal titleHeight = titleStyle().lineHeight();
        const qreal lineTop = rowRect.top() + space.stackRelated();
        // Centred on the title line, not on the whole row: with a title line of 20, the dot of 8
        // starts 6 below the line's top.
        const QRectF dotRect(rtl ? box.right() - kMessageCenterDot : box.left(),
                             lineTop + (titleHeight - kMessageCenterDot) / 2, kMessageCenterDot, kMessageCenterDot);
        painter->setPen(Qt::NoPen);
        // Painting is what moves the fades on: dotColor() notices a changed colour here and starts
        // the repaint timer.
        painter->setBrush(dotColor(item.messageId, messageCenterDotColor(colors, item)));
        painter->drawEllipse(dotRect);
        const qreal textStart = kMessageCenterDot + space.inlineTight() * 1.5;
        const QRectF textBox = box.adjusted(rtl ? 0 : textStart, 0, rtl ? -textStart : 0, 0);
        const QString time = messageCenterTimeLabel(item);
        // The time is measured first and may take up to a third of the line; the title gets what
        // remains. In a box 300 wide with a time of 60 and a gap of 8, the title has 300 - 60 - 8
        // = 232. The max() below keeps a very narrow box from giving a negative width.
        const QSizeF timeSize = texts.time.measure(time, captionStyle(), textBox.width() / 3);
        const qreal gap = space.inlineTight();
        const qreal titleWidth = std::max<qreal>(0, textBox.width() - timeSize.width() - gap);
        const QRectF titleRect(rtl ? textBox.right() - titleWidth : textBox.left(), lineTop, titleWidth, titleHeight);
        const QRectF timeRect(rtl ? textBox.left() : textBox.right() - timeSize.width(), lineTop, timeSize.width(),
                              titleHeight);
        const bool read = item.isRead();
        texts.title.draw(*painter, titleRect, item.title, titleStyle(read),
                         read ? colors.textSecondary : colors.textPrimary, leading);
        texts.time.draw(*painter, timeRect, time, captionStyle(), colors.textTertiary, trailing);
        const QString second = messageCenterSecondLine(item);
        if (!second.isEmpty()) {
            const QRectF secondRect(textBox.left(), titleRect.bottom() + gap / 2, textBox.width(),
                                    captionStyle().lineHeight());
            texts.second.draw(*painter, secondRect, second, captionStyle(), colors.textSecondary, leading);
        }
        // Drawn inside the row's own bottom edge, so it does not spill into the next row, which is
        // painted separately.
        if (!bottom) {
            const qreal stroke = nolkStroke(m_view).dividerSubtle();
            painter->fillRect(QRectF(box.left(), rowRect.bottom() - stroke, box.width(), stroke), colors.borderSubtle);
        }
        painter->restore();
    }

private:
    NolkTextStyle headerStyle() const
    {
        NolkTextStyle style = AppTheme::monoLabel();
        style.fontWeight = nolkFontWeightOf(NolkTextWeight::medium);
        return style;
    }
    NolkTextStyle titleStyle(bool read = false) const
    {
        return messageCenterStyle(m_view, NolkTextVariant::body,
                                  read ? NolkTextWeight::regular : NolkTextWeight::medium);
    }
    NolkTextStyle captionStyle() const
    {
        return messageCenterStyle(m_view, NolkTextVariant::caption, NolkTextWeight::regular);
    }

    // One row's part of its day's card: rounded at the card's top and bottom ends.
    void paintCardSlice(QPainter &painter, const QRectF &card, bool top, bool bottom, const NolkColors &colors) const
    {
        // At an end that is not the card's own, the rounded shape is stretched past the row by one
        // radius and then cut off, so its corners fall outside. A middle row 40 high with a radius
        // of 12 uses a shape from -12 to 52, and only its straight sides show between 0 and 40.
        const qreal radius = nolkShape(m_view).containerCard();
        QPainterPath path;
        path.addRoundedRect(card.adjusted(0, top ? 0 : -radius, 0, bottom ? 0 : radius), radius, radius);
        QPainterPath clip;
        clip.addRect(card);
        painter.setPen(Qt::NoPen);
        painter.setBrush(colors.backgroundElevated);
        painter.drawPath(path.intersected(clip));
        painter.setPen(QPen(colors.borderSubtle, nolkStroke(m_view).dividerSubtle()));
        painter.setBrush(Qt::NoBrush);
        painter.save();
        // The outline is centred on the card's edge, so the clip is one pixel wider at the sides
        // to keep its outer half. It is not widened at the top and bottom, where the stroke would
        // run into the neighbouring rows.
        painter.setClipRect(card.adjusted(-1, 0, 1, 0));
        painter.drawPath(path);
        painter.restore();
    }

    // The dot's colour, moving over 180 ms to a new one (a message read, a theme change).
    QColor dotColor(const QString &messageId, const QColor &target) const
    {
        // Works out which colour is on screen now, then compares it with the wanted one. A message
        // painted for the first time has neither a fade nor a remembered colour, so it shows its
        // target at once.
        const qint64 now = Clock::current().nowMs();
        const auto fading = m_dotFades.constFind(messageId);
        QColor shown = target;
        if (fading != m_dotFades.constEnd()) {
            const double t = double(now - fading->startMs) / kDotFadeMs;
            // A fade ends when its time is up or when the target changed on the way. In the second
            // case the new fade starts from the mixed colour now showing, so there is no jump: a
            // change after 90 ms goes on from the halfway colour.
            if (t >= 1 || fading->to != target) {
                shown = t >= 1 ? fading->to : nolkLerpColor(fading->from, fading->to, std::clamp(t, 0.0, 1.0));
                m_dotFades.remove(messageId);
            } else {
                // The lower bound holds the starting colour if the clock was set back after the
                // fade began.
                return nolkLerpColor(fading->from, fading->to, std::max(0.0, t));
            }
        } else if (const auto last = m_dotTargets.constFind(messageId); last != m_dotTargets.constEnd()) {
            shown = *last;
        }
        // Remembered even when nothing fades, because the next change of colour uses it as its
        // starting point.
        m_dotTargets.insert(messageId, target);
        if (shown == target)
            return target;
        // The row keeps its old colour in this paint; the timer's repaints then move it towards
        // the target.
        m_dotFades.insert(messageId, {shown, target, now});
        if (!m_fadeTick->isActive())
            m_fadeTick->start();
        return shown;
    }

    MessageCenterRowTexts &textsFor(const QString &key) const
    {
        if (MessageCenterRowTexts *texts = m_texts.object(key))
            return *texts;
        // The cache owns the entry. Each one counts as a cost of 1, so inserting it may push out
        // older rows but not the new entry itself.
        auto *texts = new MessageCenterRowTexts;
        m_texts.insert(key, texts);
        return *texts;
    }

    struct DotFade {
        QColor from, to;
        qint64 startMs = 0;
    };

    QListView *m_view;
    QTimer *m_fadeTick;
    // The colour each painted message's dot last aimed at, by message id. Both maps and the cache
    // are mutable because paint() is const.
    mutable QHash<QString, QColor> m_dotTargets;
    mutable QHash<QString, DotFade> m_dotFades;
    // A few screens of rows; a row scrolled far away is shaped again when it returns.
    mutable QCache<QString, MessageCenterRowTexts> m_texts {256};
};

// The list: arrows move between messages, Enter and a click take the current one.
class MessageCenterListView final : public QListView {
public:
    using QListView::QListView;

    // The rows laid out now rather than on the view's next turn, so the scroll range is current.
    void layoutPending() { executeDelayedItemsLayout(); }

protected:
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override
    {
        // Day headers take no focus: step over them.
        QModelIndex next = QListView::moveCursor(action, modifiers);
        // Goes on in the direction of the move until a selectable row turns up. Pressing Up on row
        // 5 with a header at row 4 lands on row 3; with only a header above, there is no row
        // beyond it and the current row is kept.
        const int step = action == MoveUp || action == MovePageUp || action == MoveHome ? -1 : 1;
        while (next.isValid() && !(model()->flags(next) & Qt::ItemIsSelectable)) {
            const QModelIndex beyond = model()->index(next.row() + step, 0);
            if (!beyond.isValid())
                return currentIndex();
            next = beyond;
        }
        return next;
    }
};

} // namespace

MessageCenterPage::MessageCenterPage(Params params, QWidget *parent)
    : QWidget(parent)
    , m_params(std::move(params))
{
    setObjectName(kKey.toString());
    // Made before the widgets, since the list takes its model from it and the refresh callbacks
    // call it. The container pointer is dereferenced here and must not be null.
    m_state = new MessageCenterPageState(*m_params.container, MessageCenterPageState::Operations::of(m_params.service),
                                         this);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *header = new QWidget;
    buildHeader(header);
    column->addWidget(header);

    // Holds three views of which one shows at a time: the spinner, the status view and the list.
    // applyState() is the one place that switches them.
    m_body = new QStackedWidget;
    m_loadingView = new QWidget;
    auto *loadingLayout = new QVBoxLayout(m_loadingView);
    m_loading = new NolkSpinner;
    m_loading->setObjectName(kLoadingKey.toString());
    loadingLayout->addWidget(m_loading, 0, Qt::AlignCenter);
    m_body->addWidget(m_loadingView);

    m_statusArea = new QScrollArea;
    m_statusArea->setFrameShape(QFrame::NoFrame);
    m_statusArea->setWidgetResizable(true);
    m_statusArea->setObjectName(kStatusKey.toString());
    m_statusBox = new QWidget;
    m_statusArea->setWidget(m_statusBox);
    // Left empty here; applyStatus() fills it and later casts it back to QVBoxLayout, so the
    // layout's type must stay the same.
    new QVBoxLayout(m_statusBox);
    NolkDesktopScrollBehavior::install(m_statusArea);
    NolkDesktopPullToRefresh::install(m_statusArea, [this] { return m_state->refresh(); });
    m_body->addWidget(m_statusArea);

    m_list = new MessageCenterListView;
    m_list->setObjectName(kListKey.toString());
    m_list->setModel(m_state->model());
    m_list->setItemDelegate(new MessageCenterRowDelegate(m_list));
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setMouseTracking(true);
    // Headers, one-line and two-line messages and the last rows of a day differ in height, so the
    // view must ask for each row's size.
    m_list->setUniformItemSizes(false);
    m_list->setAutoFillBackground(false);
    m_list->viewport()->setAutoFillBackground(false);
    m_list->setStyleSheet(u"QListView { background: transparent; }"_s);
    m_list->setFocusPolicy(Qt::StrongFocus);
    NolkDesktopScrollBehavior::install(m_list);
    NolkDesktopPullToRefresh::install(m_list, [this] { return m_state->refresh(); });
    // Where the style activates items on a single click, one click sends both signals, and
    // activateRow() then runs twice for the same row.
    connect(m_list, &QAbstractItemView::clicked, this, [this](const QModelIndex &index) { activateRow(index.row()); });
    connect(m_list, &QAbstractItemView::activated, this,
            [this](const QModelIndex &index) { activateRow(index.row()); });
    // The value changes when the user scrolls, the range when rows or the window size change;
    // either can bring the end of the list within reach.
    connect(m_list->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { queueLoadMoreCheck(); });
    connect(m_list->verticalScrollBar(), &QScrollBar::rangeChanged, this, [this] { queueLoadMoreCheck(); });
    m_body->addWidget(m_list);
    column->addWidget(m_body, 1);

    connect(m_state, &MessageCenterPageState::changed, this, [this] { applyState(); });
    connect(m_state, &MessageCenterPageState::unreadCountChanged, this, [this](int count) {
        if (m_params.onUnreadCountChanged)
            m_params.onUnreadCountChanged(count);
    });
    connect(m_state, &MessageCenterPageState::notice, this, [this](const QString &text) {
        // After the current frame, in place of any notice showing.
        QTimer::singleShot(0, this, [this, text] {
            dismissAllNolkToasts();
            showNolkToast(this, text);
        });
    });
    // Both calls use the state and all the views built above, so they have to come last. They also
    // give the title, the mark-all button and the status view their first content.
    applyTexts();
    applyState();
    // The held page is applied once the first frame is out.
    QTimer::singleShot(0, this, [this] { m_state->start(); });
}

MessageCenterPage::~MessageCenterPage() = default;

void MessageCenterPage::buildHeader(QWidget *header)
{
    const NolkSpaceMetrics space = nolkSpace(this);
    auto *row = new QHBoxLayout(header);
    const int gutter = int(space.pageGutter());
    row->setContentsMargins(gutter, int(space.insetCard()), gutter, int(space.stackRelated()));
    row->setSpacing(int(space.inlineTight()));
    // Starts hidden, with the empty spacer beside it; showEvent() decides which of the two is
    // visible.
    m_back = new NolkIconButton(u"assets/icons/nolk/back.svg"_s, S::of(this).messageCenterBack());
    m_back->setObjectName(kBackKey.toString());
    m_back->setOnPressed([this] { goBack(); });
    m_back->setFocusPolicy(Qt::StrongFocus);
    m_back->hide();
    row->addWidget(m_back);
    m_backSpacer = new QWidget;
    m_backSpacer->setFixedWidth(0);
    row->addWidget(m_backSpacer);
    m_title = new NolkText(QString(), NolkTextVariant::titleSmall, NolkTextTone::primary, NolkTextWeight::semibold);
    row->addWidget(m_title, 1);
    // Created without a label or an action. applyTexts() sets the first and applyState() the
    // second.
    m_markAll = new NolkButton(QString());
    m_markAll->setObjectName(kMarkAllKey.toString());
    m_markAll->setVariant(NolkButtonVariant::ghost);
    m_markAll->setSize(NolkControlSize::xs);
    m_markAll->setFocusPolicy(Qt::StrongFocus);
    row->addWidget(m_markAll);
}

void MessageCenterPage::applyTexts()
{
    const S texts = S::of(this);
    m_title->setText(texts.messageCenterTitle());
    m_markAll->setLabel(texts.messageCenterMarkAllRead());
    m_back->setToolTip(texts.messageCenterBack());
    m_list->setAccessibleName(texts.messageCenterTitle());
    // Rebuilds the status view only if its wording changed, so calling it on every language event
    // costs little.
    applyStatus();
    m_list->viewport()->update();
}

void MessageCenterPage::applyState()
{
    const bool empty = m_state->items().isEmpty();
    QWidget *shown = m_list;
    // A first page still pending counts as loading, so the empty notice does not show ahead of it.
    // Both cases apply only to an empty list: messages already there stay visible during a refresh
    // and after one that failed.
    if (empty && (m_state->isLoading() || m_state->isFirstPagePending()))
        shown = m_loadingView;
    else if (empty)
        shown = m_statusArea;
    if (shown == m_statusArea)
        applyStatus();
    m_body->setCurrentWidget(shown);
    // Without an action the button is drawn and announced as unavailable.
    const bool canMarkAll = m_state->unreadCount() >= 1 && !m_state->isMarkingAll();
    // Available from one unread message on, and taken away while a mark-all is running, so that it
    // cannot be started twice from here.
    m_markAll->setOnPressed(canMarkAll ? std::function<void()>([this] { m_state->markAllRead(); })
                                       : std::function<void()>());
    m_markAll->setLoading(m_state->isMarkingAll());
    // The small spinner of a further page stands in the list's last row.
    const int last = m_state->model()->rowCount() - 1;
    if (m_state->isLoadingMore() && last >= 0
        && m_state->model()->entryAt(last).kind == MessageCenterListModel::EntryKind::loadingMore) {
        const QModelIndex index = m_state->model()->index(last);
        // applyState() runs on every state change, so the spinner is made only if the row has none
        // yet. The view takes ownership of the holder.
        if (!m_list->indexWidget(index)) {
            auto *spinner = new NolkSpinner;
            spinner->setSpinnerSize(16);
            auto *holder = new QWidget;
            auto *layout = new QHBoxLayout(holder);
            layout->setContentsMargins(0, 0, 0, 0);
            layout->addWidget(spinner, 0, Qt::AlignCenter);
            m_list->setIndexWidget(index, holder);
        }
    }
    m_list->viewport()->update();
    // A short first page or a shrunk list may already end within reach.
    queueLoadMoreCheck();
}

void MessageCenterPage::queueLoadMoreCheck()
{
    // Once the model's change is complete: a row taken away before the new
    // ones come in must not start another page.
    if (m_loadMoreCheckQueued)
        return;
    m_loadMoreCheckQueued = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before the check, not after: the check may lay out rows and change the scroll
        // range, and those signals must be able to queue another one.
        m_loadMoreCheckQueued = false;
        checkLoadMore();
    });
}

void MessageCenterPage::applyStatus()
{
    if (!m_statusBox)
        return;
    const S texts = S::of(this);
    // An error left over from before does not count while a load is running.
    const bool failed = m_state->errorText().has_value() && !m_state->isLoading();
    // Rebuilt whole only when what it says changes: it holds a few views and changes rarely.
    const QString shown = (failed ? *m_state->errorText() : QString()) + u'|' + texts.messageCenterEmpty();
    // The empty notice's text is part of the compared string, so a language change forces a
    // rebuild even when the error text stays the same. The item count makes sure the first call
    // always builds.
    if (m_statusBox->layout()->count() > 0 && shown == m_statusShown && failed == m_statusFailed)
        return;
    m_statusShown = shown;
    m_statusFailed = failed;
    QLayout *layout = m_statusBox->layout();
    // Deleting a layout item does not delete its widget, so both are deleted. The stretches have
    // no widget, and deleting null does nothing.
    while (QLayoutItem *item = layout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const NolkSpaceMetrics space = nolkSpace(this);
    auto *column = static_cast<QVBoxLayout *>(layout);
    column->setSpacing(int(space.stackRelated()));
    column->addStretch(1);
    auto *icon = new NolkIcon(failed ? u"assets/icons/nolk/warning.svg"_s : u"assets/icons/nolk/bell.svg"_s);
    icon->setIconSize(kMessageCenterStatusIcon);
    column->addWidget(icon, 0, Qt::AlignHCenter);
    auto *title = new NolkText(failed ? texts.messageCenterLoadFailed() : texts.messageCenterEmpty(),
                               NolkTextVariant::body, NolkTextTone::primary, NolkTextWeight::medium);
    title->setTextAlign(Qt::AlignHCenter);
    column->addWidget(title);
    auto *detail = new NolkText(failed ? *m_state->errorText() : texts.messageCenterEmptyDetail(),
                                NolkTextVariant::caption, NolkTextTone::secondary, NolkTextWeight::regular);
    detail->setTextAlign(Qt::AlignHCenter);
    column->addWidget(detail);
    if (failed) {
        auto *retry = new NolkButton(texts.commonRetry());
        retry->setObjectName(u"message-center-retry"_s);
        retry->setVariant(NolkButtonVariant::secondary);
        retry->setSize(NolkControlSize::xs);
        retry->setOnPressed([this] { spawn(kMessageCenterPageViewTag, u"retry"_s, m_state->refresh()); });
        column->addWidget(retry, 0, Qt::AlignHCenter);
    }
    column->addStretch(1);
    const QWidget *top = window();
    // A window 1000 high gives at least 550. resizeEvent() repeats this, as the status view is not
    // rebuilt on a resize.
    m_statusBox->setMinimumHeight(int(top->height() * kMessageCenterStatusHeightShare));
}

void MessageCenterPage::checkLoadMore()
{
    // While the spinner or the status view is showing, the list's scroll range says nothing about
    // what the user sees, so no page is asked for.
    if (m_body->currentWidget() != m_list)
        return;
    // Rows that came in are laid out first, as an old maximum would make the end look nearer than
    // it is. The cast relies on the constructor having made m_list as a MessageCenterListView.
    static_cast<MessageCenterListView *>(m_list)->layoutPending();
    const QScrollBar *bar = m_list->verticalScrollBar();
    // With a maximum of 1000 and a value of 900, 100 pixels are left. A list too short to scroll
    // has 0 left, so it asks for the next page without any scrolling.
    const int remaining = std::max(0, bar->maximum() - bar->value());
    if (remaining < kLoadMoreDistance)
        m_state->loadMore();
}

void MessageCenterPage::activateRow(int row)
{
    // A row for which the model gives no message is ignored.
    if (const MessageCenterItem *item = m_state->model()->itemAt(row))
        m_state->markRead(item->messageId);
}

void MessageCenterPage::goBack()
{
    // Does nothing without a navigator or when there is no page to go back to.
    if (Navigator *navigator = Navigator::of(this); navigator && navigator->canPop())
        navigator->pop();
}

void MessageCenterPage::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange || event->type() == QEvent::LocaleChange)
        applyTexts();
}

void MessageCenterPage::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Looked up each time the page is shown, because whether it can go back depends on where it
    // sits in the navigator at that moment.
    const Navigator *navigator = Navigator::of(this);
    const bool canGoBack = navigator && navigator->canPop();
    m_back->setVisible(canGoBack);
    m_backSpacer->setVisible(!canGoBack);
    // The day labels follow the date the page is shown on.
    m_state->regroup();
}

void MessageCenterPage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Measured against the window rather than the page, as in applyStatus(), so both give the same
    // height.
    if (m_statusBox)
        m_statusBox->setMinimumHeight(int(window()->height() * kMessageCenterStatusHeightShare));
}

} // namespace nolk
