/*
 * Shows the recent conversations under a collapsible header and keeps them in step with the
 * server. Rows come from the first-page holder, from further pages fetched near the end of the
 * scroll, and from pushes that are queued and applied in batches. Changes to the rows go through
 * setState, which alters the fields and then has rebuildRows refit the tiles. Two id sets, for
 * local reads and for deletions, correct first pages that are behind what the user already sees.
 * The loading coroutines check that the widget still exists after each wait before they touch its
 * members.
 */
#include "app/pages/shell/sidebar_conversation_list.h"

#include "app/generated/l10n/l10n.h"
#include "app/models/shared_model_json.h"
#include "app/providers/app_providers.h"
#include "app/providers/chat/sidebar_conversations_first_page_notifier.h"
#include "app/services/auth/auth_service.h"
#include "app/services/chat/conversation_service.h"
#include "app/theme/nolk_theme_context.h"
#include "app/utils/display_helpers.h"
#include "app/widgets/base/nolk_button.h"
#include "app/widgets/base/nolk_icon.h"
#include "app/widgets/base/nolk_semantics.h"
#include "app/widgets/base/nolk_text.h"
#include "app/widgets/base/overlays/nolk_toast.h"
#include "app/widgets/business/conversation_tile.h"
#include "runtime/async/spawn.h"
#include "runtime/clock/clock.h"
#include "runtime/clock/timer.h"
#include "runtime/log/log.h"

#include <QtCore/QVariantAnimation>
#include <QtGui/QPainter>
#include <QtWidgets/QGraphicsOpacityEffect>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

constexpr QStringView kSidebarConversationListTag = u"SidebarConversationList";
constexpr QStringView kSidebarRecentChevron = u"assets/icons/nolk/chevron-down.svg";
constexpr QStringView kSidebarRecentPlus = u"assets/icons/nolk/plus.svg";
constexpr int kSidebarRecentAnimationMs = 180;
constexpr qreal kSidebarListSpinnerEdge = 18;
// Distance from the end of the scroll range at which the next page is fetched: with a maximum of
// 1000, from 900 on.
constexpr int kSidebarLoadMoreThreshold = 100;

QString sidebarListParamText(const QJsonObject &params, QStringView key)
{
    return shared_model_json::readText(params.value(key.toString())).trimmed();
}

} // namespace

// --- the recent header ---

SidebarRecentToggle::SidebarRecentToggle(QWidget *parent)
    : NolkPressable(parent)
{
    setObjectName(u"sidebar-recent-toggle"_s);
    setAttribute(Qt::WA_Hover, true);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// A turn of 0 leaves the chevron as drawn, 1 flips it by 180 degrees, and values between are the
// frames of the header's animation; 0.5 stands at 90 degrees.
void SidebarRecentToggle::setTurn(qreal turn)
{
    m_turn = turn;
    update();
}

QSize SidebarRecentToggle::sizeHint() const
{
    const int d = int(nolkControlHeight(NolkControlSize::xs));
    return QSize(d, d);
}

void SidebarRecentToggle::paintControl(QPainter &painter, bool hovered, bool pressed)
{
    const NolkColors colors = nolk(this);
    painter.setOpacity(nolkStateOpacity(!isInteractive(), pressed, false));
    const qreal d = nolkControlHeight(NolkControlSize::xs);
    const QRectF circle((width() - d) / 2, (height() - d) / 2, d, d);
    if (hovered && NolkHoverBackground::isEnabledOf(this)) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(colors.backgroundSubtle);
        painter.drawEllipse(circle);
    }
    constexpr qreal edge = 12;
    // The origin moves to the circle's centre before the rotation, and the icon is drawn around it
    // from minus half an edge. In the other order the chevron would swing around the widget's
    // corner instead of spinning in place.
    painter.translate(circle.center());
    painter.rotate(180.0 * m_turn);
    NolkIcon::paint(painter, QRectF(-edge / 2, -edge / 2, edge, edge), kSidebarRecentChevron.toString(),
                    colors.textSecondary, false);
}

SidebarRecentHeader::SidebarRecentHeader(bool expanded, std::function<void()> onToggle, std::function<void()> onNewChat,
                                         QWidget *parent)
    : QWidget(parent)
    , m_expanded(expanded)
    , m_title(new NolkText(QString(), NolkTextVariant::body, NolkTextTone::secondary, NolkTextWeight::medium, this))
    , m_toggle(new SidebarRecentToggle(this))
    , m_newChat(new NolkIconButton(kSidebarRecentPlus.toString(), QString(), this))
    , m_turn(expanded ? 1 : 0)
    , m_animation(new QVariantAnimation(this))
    , m_toggleOpacity(new QGraphicsOpacityEffect(m_toggle))
    , m_newChatOpacity(new QGraphicsOpacityEffect(m_newChat))
{
    setObjectName(u"sidebar-recent-header"_s);
    setAttribute(Qt::WA_Hover, true);
    m_title->setMaxLines(1);
    m_title->setEllipsis(true);
    m_toggle->setOnPressed(std::move(onToggle));
    m_toggle->setTurn(m_turn);
    m_newChat->setObjectName(u"sidebar-recent-new-chat"_s);
    m_newChat->setSize(NolkControlSize::xs);
    m_newChat->setIconSize(14);
    m_newChat->setOnPressed(std::move(onNewChat));
    m_toggle->setGraphicsEffect(m_toggleOpacity);
    m_newChat->setGraphicsEffect(m_newChatOpacity);
    m_animation->setDuration(kSidebarRecentAnimationMs);
    m_animation->setStartValue(0.0);
    m_animation->setEndValue(1.0);
    connect(m_animation, &QVariantAnimation::valueChanged, this,
            [this](const QVariant &value) { applyAnimation(value.toReal()); });
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    applyTexts();
    // The header starts in its final state without a visible fade: animateTo records the targets,
    // stop ends the run it began, and step 1 applies them, with the chevron at its turn and both
    // buttons invisible.
    animateTo(m_turn, 0);
    m_animation->stop();
    applyAnimation(1);
}

SidebarRecentHeader::~SidebarRecentHeader() = default;

// rebuildRows passes the current state on each rebuild, so the early return matters: without it
// any refresh of the rows would restart the animation. The current hover state goes along, so that
// folding under the pointer leaves the buttons visible.
void SidebarRecentHeader::setExpanded(bool expanded)
{
    if (m_expanded == expanded)
        return;
    m_expanded = expanded;
    applyTexts();
    animateTo(expanded ? 1 : 0, m_hovered ? 1 : 0);
}

QSize SidebarRecentHeader::sizeHint() const
{
    return QSize(200, int(std::ceil(nolkGeometry(this).controlCompact())));
}

// Enter and HoverEnter can both report the same move of the pointer; the second one finds the
// state unchanged and doesn't restart the fade.
void SidebarRecentHeader::_setHovered(bool hovered)
{
    if (m_hovered == hovered)
        return;
    m_hovered = hovered;
    // Invisible buttons take no clicks.
    m_toggle->setAttribute(Qt::WA_TransparentForMouseEvents, !hovered);
    m_newChat->setAttribute(Qt::WA_TransparentForMouseEvents, !hovered);
    animateTo(m_expanded ? 1 : 0, hovered ? 1 : 0);
}

void SidebarRecentHeader::applyTexts()
{
    const S s = S::of(this);
    m_title->setText(s.shellConversationHistory());
    const QString toggle = m_expanded ? s.shellCollapseRecent() : s.shellExpandRecent();
    m_toggle->setToolTip(toggle);
    m_toggle->setSemanticLabel(toggle);
    m_newChat->setToolTip(s.shellNewRecentChat());
    m_newChat->setSemanticLabel(s.shellNewRecentChat());
}

// Each run starts from the values on screen, not from the last target, so a change of direction
// doesn't jump: if the pointer leaves when the opacity is 0.4, it fades from 0.4 to 0.
void SidebarRecentHeader::animateTo(qreal turn, qreal opacity)
{
    m_fromTurn = m_turn;
    m_fromOpacity = m_opacity;
    m_toTurn = turn;
    m_toOpacity = opacity;
    // Starting an animation that is already running has no effect in Qt, so it is stopped first to
    // play again from 0.
    m_animation->stop();
    m_animation->start();
}

// Turn and opacity share one progress from 0 to 1. Folding from turn 1 to 0 passes 0.5 halfway,
// and a value whose start and target are equal simply stays put.
void SidebarRecentHeader::applyAnimation(qreal t)
{
    m_turn = m_fromTurn + (m_toTurn - m_fromTurn) * t;
    m_opacity = m_fromOpacity + (m_toOpacity - m_fromOpacity) * t;
    m_toggle->setTurn(m_turn);
    m_toggleOpacity->setOpacity(m_opacity);
    m_newChatOpacity->setOpacity(m_opacity);
}

// The toggle follows directly after the title, while the new-chat button sits at the far edge. The
// title takes its natural width, capped so that both buttons still fit: with a width of 200, an
// inset of 8 and buttons of 24 it gets at most 200 - 8 - 48 = 144.
void SidebarRecentHeader::layoutParts()
{
    const qreal inset = nolkSpace(this).stackRelated();
    const QSize button = m_toggle->sizeHint();
    const int y = (height() - button.height()) / 2;
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    const int titleWidth = std::max(0, width() - int(inset) - 2 * button.width());
    const int titleHeight = m_title->sizeHint().height();
    const int titleY = (height() - titleHeight) / 2;
    if (!rtl) {
        m_title->setGeometry(int(inset), titleY, std::min(titleWidth, m_title->sizeHint().width()), titleHeight);
        // QRect::right() is the last column inside the rectangle, so the next free one is one
        // further. The mirrored branch uses left() and needs no such step.
        m_toggle->setGeometry(m_title->geometry().right() + 1, y, button.width(), button.height());
        m_newChat->setGeometry(width() - button.width(), y, button.width(), button.height());
    } else {
        const int w = std::min(titleWidth, m_title->sizeHint().width());
        m_title->setGeometry(width() - int(inset) - w, titleY, w, titleHeight);
        m_toggle->setGeometry(m_title->geometry().left() - button.width(), y, button.width(), button.height());
        m_newChat->setGeometry(0, y, button.width(), button.height());
    }
}

void SidebarRecentHeader::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutParts();
}

bool SidebarRecentHeader::event(QEvent *event)
{
    switch (event->type()) {
    case QEvent::Enter:
    case QEvent::HoverEnter: _setHovered(true); break;
    case QEvent::Leave:
    case QEvent::HoverLeave: _setHovered(false); break;
    case QEvent::LanguageChange:
        applyTexts();
        // The title's width follows its text.
        layoutParts();
        break;
    case QEvent::LayoutDirectionChange: layoutParts(); break;
    default: break;
    }
    // The inset and the title's size follow the theme, so the parts are placed again even though
    // the header's own size may not have changed.
    if (nolkIsThemeEvent(event) || event->type() == QEvent::Polish)
        layoutParts();
    return QWidget::event(event);
}

// --- the list ---

SidebarConversationList::SidebarConversationList(ProviderContainer &container, std::shared_ptr<AuthService> auth,
                                                 SidebarConversationListActions actions, QWidget *parent)
    : QWidget(parent)
    , m_container(&container)
    , m_auth(std::move(auth))
    , m_actions(std::move(actions))
    , m_conversationPatchFlushTimer(new Timer(this))
{
    setObjectName(u"sidebar-conversation-list"_s);
    // Both holders are read once for the first build. Later only the navigation id is listened to;
    // the selection is a local copy that setSelectedConversationId writes together with its
    // holder.
    m_navId = container.read(shellNavIdProvider);
    m_selectedConversationId = container.read(selectedConversationIdProvider);
    m_conversationPatchFlushTimer->setSingleShot(true);
    m_conversationPatchFlushTimer->setInterval(kSilentPatchDelay);
    connect(m_conversationPatchFlushTimer, &Timer::timeout, this, [this] { flushPendingConversationSilents(); });

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_header = new SidebarRecentHeader(
        m_recentExpanded, [this] { setRecentExpanded(!m_recentExpanded); }, [this] { run(m_actions.newChat); }, this);
    layout->addWidget(m_header);
    m_rowsHost = new QWidget(this);
    nolkSetAccessibleRole(m_rowsHost, QAccessible::List);
    m_rowsHost->setAccessibleName(S::of(this).shellConversationHistory());
    m_rowsLayout = new QVBoxLayout(m_rowsHost);
    m_rowsLayout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_rowsHost);
    m_empty = new NolkText(QString(), NolkTextVariant::caption, NolkTextTone::tertiary, NolkTextWeight::regular, this);
    m_empty->setObjectName(u"sidebar-no-conversations"_s);
    layout->addWidget(m_empty);
    m_spinnerBox = new QWidget(this);
    auto *spinnerLayout = new QHBoxLayout(m_spinnerBox);
    spinnerLayout->setContentsMargins(0, 0, 0, 0);
    m_spinner = new NolkSpinner(m_spinnerBox);
    m_spinner->setObjectName(u"sidebar-conversations-spinner"_s);
    m_spinner->setSpinnerSize(kSidebarListSpinnerEdge);
    m_spinner->setFixedSize(int(kSidebarListSpinnerEdge), int(kSidebarListSpinnerEdge));
    spinnerLayout->addStretch();
    spinnerLayout->addWidget(m_spinner);
    spinnerLayout->addStretch();
    layout->addWidget(m_spinnerBox);
    // The stretch at the end takes up spare height, so header and rows stay at the top.
    layout->addStretch();

    // A value that settles in the holder is applied quietly, whoever asked for the refresh: it
    // merges into the rows and leaves the spinner alone. States that are still loading or carry no
    // value are passed over, so the current rows stay during a refresh.
    m_subscriptions.push_back(container.listen(sidebarConversationsFirstPageProvider,
                                               [this](const AsyncValue<ConversationFirstPageSnapshot> &,
                                                      const AsyncValue<ConversationFirstPageSnapshot> &next) {
                                                   if (!next.isLoading() && next.hasValue())
                                                       applyConversationFirstPage(*next.value(), true);
                                               }));
    // Moving between pages changes no row data, only the highlight, which rebuildRows gives to the
    // selected row on the home page alone.
    m_subscriptions.push_back(container.listen(shellNavIdProvider, [this](const QString &, const QString &next) {
        if (m_navId == next)
            return;
        m_navId = next;
        rebuildRows();
    }));
    // This comes last because the rebuild uses the header, the rows' host, the empty text and the
    // spinner box, which must exist by then.
    rebuildRows();
}

SidebarConversationList::~SidebarConversationList() = default;

bool SidebarConversationList::signedIn() const
{
    return m_auth && m_auth->session().has_value();
}

// Empty when signed out, which loadMoreConversations takes as a reason not to fetch.
QString SidebarConversationList::sessionUserId() const
{
    return signedIn() ? m_auth->session()->userId.trimmed() : QString();
}

// Actions may be unset; an empty one is skipped.
void SidebarConversationList::run(const std::function<void()> &action) const
{
    // A copy: the action may rebuild the list.
    const std::function<void()> copy = action;
    if (copy)
        copy();
}

// Set as soon as a load passes the sign-in check, before its result is known, so it tells that a
// load was asked for and not that it succeeded.
bool SidebarConversationList::conversationsRequested() const
{
    return m_conversationsRequested;
}

const QList<Conversation> &SidebarConversationList::conversations() const
{
    return m_conversations;
}

std::optional<QString> SidebarConversationList::selectedConversationId() const
{
    return m_selectedConversationId;
}

// The local copy is set before the holder, so code that reacts to the holder at once already finds
// the list up to date. The id is moved away only in the second step. With the container ending,
// the holder is left alone but the rows still redraw.
void SidebarConversationList::setSelectedConversationId(std::optional<QString> id)
{
    m_selectedConversationId = id;
    if (m_container && !m_container->isEnding())
        m_container->notifier(selectedConversationIdProvider)->setState(std::move(id));
    rebuildRows();
}

void SidebarConversationList::setRecentExpanded(bool expanded)
{
    if (m_recentExpanded == expanded)
        return;
    setState([&] { m_recentExpanded = expanded; });
}

QList<ConversationTile *> SidebarConversationList::tiles() const
{
    return m_tiles;
}

// --- loading ---

QCoro::Task<bool> SidebarConversationList::refreshFirstPageHolder()
{
    // The guard is a local of the coroutine and so outlives the widget. It is tested first in the
    // result below, because m_container may only be read while the widget exists. On false,
    // callers must return without touching a member.
    const QPointer<SidebarConversationList> self(this);
    SidebarConversationsFirstPageNotifier *notifier = m_container->notifier(sidebarConversationsFirstPageProvider);
    QCoro::Task<std::optional<AsyncError>> refreshing = notifier->refreshSilently();
    // The error that may come back is dropped here; callers judge by whether the holder has a
    // value after the refresh.
    co_await std::move(refreshing);
    const bool alive = !self.isNull() && m_container && !m_container->isEnding();
    co_return alive;
}

QCoro::Task<> SidebarConversationList::loadConversations()
{
    // The loud load: it shows the spinner and, on success, replaces the rows with the first page,
    // giving up further pages fetched before. silentLoadConversations differs in both points.
    if (!signedIn() || !m_container || m_container->isEnding())
        co_return;
    m_conversationsRequested = true;
    setState([this] { m_loadingConversations = true; });
    // Operands of a co_await are built apart: GCC 12 destroys temporaries in them twice.
    QCoro::Task<bool> refreshing = refreshFirstPageHolder();
    const bool alive = co_await std::move(refreshing);
    if (!alive)
        co_return;
    const AsyncValue<ConversationFirstPageSnapshot> value = m_container->read(sidebarConversationsFirstPageProvider);
    // Without a value only the spinner goes away; rows from earlier loads stay on screen.
    if (!value.value()) {
        setState([this] { m_loadingConversations = false; });
        co_return;
    }
    applyConversationFirstPage(*value.value(), false, true);
}

QCoro::Task<> SidebarConversationList::silentLoadConversations()
{
    // The loading flag is left alone, so no spinner appears and a refresh without a value changes
    // nothing visible. The page is merged into the rows already held.
    if (!signedIn() || !m_container || m_container->isEnding())
        co_return;
    m_conversationsRequested = true;
    QCoro::Task<bool> refreshing = refreshFirstPageHolder();
    const bool alive = co_await std::move(refreshing);
    if (!alive)
        co_return;
    const AsyncValue<ConversationFirstPageSnapshot> value = m_container->read(sidebarConversationsFirstPageProvider);
    if (value.value())
        applyConversationFirstPage(*value.value(), true);
}

// A server page passes through four steps: drop the local read marks it confirms, merge it with
// the held rows if silent, lay the remaining read marks over it, and take out deleted rows.
// endLoading is for the loud load, which must also clear its spinner.
void SidebarConversationList::applyConversationFirstPage(const ConversationFirstPageSnapshot &page, bool silent,
                                                         bool endLoading)
{
    // This has to run before the marks are laid over the rows. Once the server reports a row as
    // read its mark has done its work; kept longer, it would hide a later unread state.
    syncOptimisticReadIdsFromServer(page.items);
    const bool merging = silent && !m_conversations.isEmpty();
    QList<Conversation> base = silent ? mergeSilentConversationPage(m_conversations, page.items) : page.items;
    QList<Conversation> result = withoutSilentlyDeletedConversations(overlayOptimisticReads(std::move(base)));
    // With 30 rows left and a total of 45 there is more to fetch; with 45 of 45 there isn't. For
    // the page number below, take three pages loaded: a quiet merge of page 1 gives max(3, 1) = 3
    // and page 4 comes next, while a full load gives 1 and continues with page 2.
    const bool hasMore = result.size() < page.totalCount;
    // The next page follows the server's paging: a quiet merge keeps the
    // pages already fetched, a full page starts over at the page's own number.
    const int pages = result.isEmpty() ? 1
        : merging                      ? std::max<int>(m_conversationPagesLoaded, int(page.pageId))
                                       : std::max<int>(1, int(page.pageId));
    // A quiet refresh that brings nothing new ends here and spares the rebuild. A load that has to
    // clear the spinner must not take this exit, or the flag would stay set.
    if (silent && !endLoading && conversationListsEqual(result, m_conversations) && hasMore == m_hasMoreConversations
        && pages == m_conversationPagesLoaded)
        return;
    setState([&] {
        m_conversations = std::move(result);
        m_hasMoreConversations = hasMore;
        m_conversationPagesLoaded = pages;
        if (endLoading)
            m_loadingConversations = false;
    });
}

// For an id in both lists the server's row wins; held rows the page lacks are kept, since they may
// belong to later pages. Held A, B, C and a page with newer B and D give B, D, A, C, which is then
// sorted by activity.
QList<Conversation> SidebarConversationList::mergeSilentConversationPage(const QList<Conversation> &current,
                                                                         const QList<Conversation> &page) const
{
    if (current.isEmpty())
        return page;
    QSet<QString> pageIds;
    for (const Conversation &row : page)
        pageIds.insert(row.conversationId);
    QList<Conversation> merged = page;
    for (const Conversation &row : current) {
        if (!pageIds.contains(row.conversationId))
            merged.append(row);
    }
    // A stable sort keeps rows with equal activity in the order of the merge, so they don't swap
    // places between refreshes.
    std::stable_sort(merged.begin(), merged.end(), [](const Conversation &a, const Conversation &b) {
        return Conversation::compareByRecentActivity(a, b) < 0;
    });
    return merged;
}

// A row the user has already opened stays read even if the page was made before the server knew.
// Ids without a row on this page have no effect.
QList<Conversation> SidebarConversationList::overlayOptimisticReads(QList<Conversation> rows) const
{
    if (m_optimisticReadIds.isEmpty())
        return rows;
    for (Conversation &row : rows) {
        if (!row.isRead && m_optimisticReadIds.contains(row.conversationId))
            row = row.copyWith(true);
    }
    return rows;
}

QList<Conversation> SidebarConversationList::withoutSilentlyDeletedConversations(QList<Conversation> rows) const
{
    if (m_silentlyDeletedIds.isEmpty())
        return rows;
    rows.removeIf([this](const Conversation &row) { return m_silentlyDeletedIds.contains(row.conversationId); });
    return rows;
}

// Only a row that the page itself reports as read clears its mark. Ids that are missing from the
// page or still unread there keep theirs for the next refresh.
void SidebarConversationList::syncOptimisticReadIdsFromServer(const QList<Conversation> &page)
{
    if (m_optimisticReadIds.isEmpty())
        return;
    for (const Conversation &row : page) {
        if (row.isRead)
            m_optimisticReadIds.remove(row.conversationId);
    }
}

// Equal means the same rows in the same order, judged by these six fields. A field that the tiles
// come to show must be added here too, or a quiet refresh that changes nothing else would not
// redraw it.
bool SidebarConversationList::conversationListsEqual(const QList<Conversation> &a, const QList<Conversation> &b)
{
    if (&a == &b)
        return true;
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        const Conversation &x = a.at(i);
        const Conversation &y = b.at(i);
        if (x.conversationId != y.conversationId || x.title != y.title || x.isRead != y.isRead
            || x.createdAt != y.createdAt || x.updatedAtMs != y.updatedAtMs || x.researchStatus != y.researchStatus)
            return false;
    }
    return true;
}

// --- paging ---

void SidebarConversationList::onConversationScroll(int value, int maximum)
{
    // With nothing to scroll there is no end to reach, so the latch is released for the time when
    // the list grows.
    if (maximum <= 0) {
        m_loadMoreLatched = false;
        return;
    }
    // The latch allows one fetch per arrival near the end, although many scroll events fall into
    // that zone. With a maximum of 1000, value 950 starts a fetch; if the new rows raise the
    // maximum to 1600, the next event at 950 lies below 1500 and releases the latch.
    if (value >= maximum - kSidebarLoadMoreThreshold) {
        if (!m_loadMoreLatched && !m_loadingConversations && m_hasMoreConversations) {
            m_loadMoreLatched = true;
            spawn(kSidebarConversationListTag, u"load more conversations"_s, loadMoreConversations());
        }
    } else {
        m_loadMoreLatched = false;
    }
}

QCoro::Task<> SidebarConversationList::loadMoreConversations()
{
    if (m_loadingConversations || !m_hasMoreConversations)
        co_return;
    const QString userId = sessionUserId();
    // Nothing was fetched, so the latch is released and a later scroll event can try again, for
    // instance after signing in.
    if (userId.isEmpty() || !m_container || m_container->isEnding()) {
        m_loadMoreLatched = false;
        co_return;
    }
    const QPointer<SidebarConversationList> self(this);
    setState([this] { m_loadingConversations = true; });
    // The page number advances only when a page arrives, so a failed request is repeated with the
    // same number.
    const int requested = m_conversationPagesLoaded + 1;
    const std::shared_ptr<ConversationService> service = m_container->read(conversationServiceProvider);
    QCoro::Task<std::optional<ConversationPage>> fetching = service->fetchConversations(requested, userId);
    const std::optional<ConversationPage> page = co_await std::move(fetching);
    if (!self)
        co_return;
    // The latch stays set after a failure: the user has to scroll out of the end zone and back
    // before the page is asked for again, which keeps a failing server from being called on each
    // scroll event.
    if (!page) {
        setState([this] { m_loadingConversations = false; });
        co_return;
    }
    setState([&] {
        // A page may repeat rows the list already holds (the server's list moved): each id shows once.
        QSet<QString> shown;
        for (const Conversation &row : m_conversations)
            shown.insert(row.conversationId);
        for (const Conversation &row : page->pageContent) {
            if (m_silentlyDeletedIds.contains(row.conversationId) || shown.contains(row.conversationId))
                continue;
            shown.insert(row.conversationId);
            m_conversations.append(row);
        }
        // Counted by the server's positions and not by rows shown, as repeated and deleted rows
        // were left out above. Page 3 of 20 rows covers 60, so a total of 75 has more; page 4
        // covers 80 and ends it.
        m_hasMoreConversations = page->pageId * page->pageSize < page->totalCount;
        m_conversationPagesLoaded = int(page->pageId);
        m_loadingConversations = false;
    });
}

// --- selecting, reading, deleting ---

void SidebarConversationList::onSelectConversation(const Conversation &row)
{
    // The id is copied first because row may refer to an element of m_conversations, and marking
    // it as read replaces that list. After that call row must not be used any more.
    const QString id = row.conversationId;
    if (!row.isRead)
        markConversationReadLocally(id);
    run(m_actions.goHome);
    setSelectedConversationId(id);
    if (const auto select = m_actions.selectConversationInChat)
        select(id);
    run(m_actions.scheduleSilentRefreshSidebar);
}

// Applies only to a row that is held and unread; for other ids no mark is recorded.
void SidebarConversationList::markConversationReadLocally(const QString &id)
{
    const QString trimmed = id.trimmed();
    if (trimmed.isEmpty())
        return;
    const bool unreadRow = std::any_of(m_conversations.cbegin(), m_conversations.cend(), [&](const Conversation &row) {
        return row.conversationId == trimmed && !row.isRead;
    });
    if (!unreadRow)
        return;
    // The mark outlasts the patch: a first page that still reports the row as unread is corrected
    // by overlayOptimisticReads until the server catches up.
    m_optimisticReadIds.insert(trimmed);
    patchConversationReadState(trimmed);
}

void SidebarConversationList::patchConversationReadState(const QString &id)
{
    const QString trimmed = id.trimmed();
    if (trimmed.isEmpty())
        return;
    // The change is made on a copy, so an id that is missing or already read causes no rebuild.
    QList<Conversation> rows = m_conversations;
    bool changed = false;
    for (Conversation &row : rows) {
        if (row.conversationId == trimmed && !row.isRead) {
            row = row.copyWith(true);
            changed = true;
        }
    }
    if (changed)
        setState([&] { m_conversations = std::move(rows); });
}

void SidebarConversationList::onFirstNewConversationReplyCompleted(const QString &id)
{
    const QString trimmed = id.trimmed();
    if (trimmed.isEmpty())
        return;
    // The new conversation is selected even if its row hasn't arrived yet. In that case marking it
    // as read does nothing, and the scheduled refresh follows.
    setSelectedConversationId(trimmed);
    markConversationReadLocally(trimmed);
    run(m_actions.scheduleSilentRefreshSidebar);
}

void SidebarConversationList::onAssistantReplyFinished(const QString &id)
{
    markConversationReadLocally(id);
}

// The row is taken by value: the coroutine runs on after the tile's handler has returned, and the
// list may be replaced while the server answers.
QCoro::Task<> SidebarConversationList::deleteConversation(Conversation row)
{
    if (!m_container || m_container->isEnding())
        co_return;
    const QPointer<SidebarConversationList> self(this);
    const QString id = row.conversationId;
    // Noted before the wait, so what follows depends on the selection at the time of the request,
    // not on what the user opened meanwhile.
    const bool wasSelected = m_selectedConversationId && m_selectedConversationId->trimmed() == id;
    const std::shared_ptr<ConversationService> service = m_container->read(conversationServiceProvider);
    QCoro::Task<bool> deleting = service->deleteConversation(id);
    const bool deleted = co_await std::move(deleting);
    if (!self)
        co_return;
    const S s = S::of(this);
    // The row was never hidden during the request, so after a failure there is nothing to restore.
    if (!deleted) {
        showNolkToast(this, s.commonDeleteFailed());
        co_return;
    }
    setState([&] {
        // The id is remembered so that a page which still lists the conversation can't bring the
        // row back.
        m_silentlyDeletedIds.insert(id);
        m_optimisticReadIds.remove(id);
        m_conversations.removeIf([&](const Conversation &c) { return c.conversationId == id; });
    });
    showNolkToast(this, s.shellDeleteConversationSuccess());
    // Deleting the selected conversation or the last remaining row leads to a new chat. With three
    // rows, deleting an unselected one only schedules a refresh; deleting the sole row starts a
    // new chat even if it wasn't selected.
    if (!wasSelected && !m_conversations.isEmpty())
        run(m_actions.scheduleSilentRefreshSidebar);
    else
        run(m_actions.newChat);
}

// --- silent pushes ---

void SidebarConversationList::onConversationSilentPush(const SilentPushEvent &event)
{
    const QString id = sidebarListParamText(event.params, u"conversationId");
    const QString subAction = event.action;
    // A deletion acts at once and doesn't wait for the timer. Queued changes for the same id are
    // dropped first, as they describe a row that is going away.
    if (subAction == u"deleted"_s) {
        if (!id.isEmpty())
            m_pendingConversationPatches.removeIf([&](const auto &entry) { return entry.first == id; });
        onConversationSilentDeleted(id);
        return;
    }
    if (subAction == u"updated"_s && sidebarListParamText(event.params, u"reason") == u"user_message"_s)
        return;
    if (id.isEmpty())
        return;
    // A push other than a deletion shows that the conversation exists, so its deleted mark is
    // lifted; otherwise the patch and later pages would keep leaving the row out.
    m_silentlyDeletedIds.remove(id);
    // One entry is kept per id, holding the latest push at the place of the first. A1, B1, A2
    // leaves A2, B1.
    const auto pending = std::find_if(m_pendingConversationPatches.begin(), m_pendingConversationPatches.end(),
                                      [&](const auto &entry) { return entry.first == id; });
    if (pending != m_pendingConversationPatches.end())
        pending->second = {event.params, subAction};
    else
        m_pendingConversationPatches.append({id, {event.params, subAction}});
    // Pushes gather until the timer fires, so a burst ends in one batch of patches and a single
    // reload.
    m_conversationPatchFlushTimer->start(kSilentPatchDelay);
}

void SidebarConversationList::flushPendingConversationSilents()
{
    // The queue is emptied before the patches run, so a push that comes in meanwhile starts a new
    // batch and isn't lost.
    const auto pending = std::exchange(m_pendingConversationPatches, {});
    if (pending.isEmpty())
        return;
    for (const auto &entry : pending)
        patchConversationFromSilentParams(entry.second.first, entry.second.second);
    // The patches show the news immediately from what the pushes carry; the reload then brings the
    // server's own rows.
    spawn(kSidebarConversationListTag, u"quiet conversations reload"_s, silentLoadConversations());
}

void SidebarConversationList::patchConversationFromSilentParams(const QJsonObject &params, const QString &subAction)
{
    const QString id = sidebarListParamText(params, u"conversationId");
    // The conversation may have been deleted while its push was waiting in the queue.
    if (id.isEmpty() || m_silentlyDeletedIds.contains(id))
        return;
    const QString reason = sidebarListParamText(params, u"reason");
    if (subAction == u"updated"_s && reason == u"user_message"_s)
        return;
    const bool terminalReply = subAction == u"updated"_s && (reason == u"ai_done"_s || reason == u"ai_failed"_s);
    const auto existing = std::find_if(m_conversations.cbegin(), m_conversations.cend(),
                                       [&](const Conversation &row) { return row.conversationId == id; });
    // A finished or failed reply alone doesn't add a row for an unknown conversation; that is left
    // to the reload after the batch. Other pushes do add one.
    if (existing == m_conversations.cend() && terminalReply)
        return;
    const std::optional<QString> title = shared_model_json::readOptionalText(params.value(u"title"_s));
    qint64 updatedAt = silentTimestampMs(params.value(u"updatedAt"_s));
    // A missing or unusable time, reported as 0 or less, is replaced by the current time.
    if (updatedAt < 1)
        updatedAt = Clock::current().nowMs();
    const std::optional<bool> isRead = silentUnreadToIsRead(params.value(u"unread"_s));
    const QString untitled = S::of(this).shellUntitledConversation();
    setState([&] {
        const auto row = std::find_if(m_conversations.begin(), m_conversations.end(),
                                      [&](const Conversation &c) { return c.conversationId == id; });
        if (row == m_conversations.end()) {
            Conversation added;
            added.conversationId = id;
            added.title = resolveSilentConversationTitle(title, untitled);
            // If the push doesn't say, a new row counts as read, so no unread mark appears without
            // cause.
            added.isRead = isRead.value_or(true);
            added.updatedAtMs = updatedAt;
            m_conversations.append(added);
        } else {
            *row = row->copyWith(isRead, resolveSilentConversationTitle(title, untitled, row->title), updatedAt);
        }
        // The new activity time may change the row's place, and an added row was simply put at the
        // end, so the whole list is sorted again.
        std::stable_sort(m_conversations.begin(), m_conversations.end(),
                         [](const Conversation &a, const Conversation &b) {
                             return Conversation::compareByRecentActivity(a, b) < 0;
                         });
    });
}

// The push speaks of unread, the rows of read, so the value is turned around: true or "1" gives
// false, "false" or "0" gives true. Anything else, such as "yes", gives no value rather than a
// guess.
std::optional<bool> SidebarConversationList::silentUnreadToIsRead(const QJsonValue &value)
{
    if (value.isBool())
        return !value.toBool();
    const QString text = shared_model_json::readText(value).trimmed().toLower();
    if (text == u"true"_s || text == u"1"_s)
        return false;
    if (text == u"false"_s || text == u"0"_s)
        return true;
    return std::nullopt;
}

// Takes numbers and text, with 0 for no usable time: 1234.9 becomes 1234, -5 and "abc" become 0.
// Negative text such as "-5" comes back as it is, which the caller's test for values below 1
// covers.
qint64 SidebarConversationList::silentTimestampMs(const QJsonValue &value)
{
    if (shared_model_json::isAbsent(value))
        return 0;
    if (value.isDouble()) {
        const double number = value.toDouble();
        // The upper limit lies just under the largest qint64, about 9.22e18; converting a larger
        // double would be undefined.
        if (!std::isfinite(number) || number >= 9.2e18)
            return 0;
        const qint64 whole = qint64(std::trunc(number));
        return whole > 0 ? whole : 0;
    }
    bool ok = false;
    const qint64 parsed = shared_model_json::readText(value).trimmed().toLongLong(&ok);
    return ok ? parsed : 0;
}

void SidebarConversationList::onConversationSilentDeleted(const QString &id)
{
    const QString trimmed = id.trimmed();
    if (trimmed.isEmpty())
        return;
    // The local selection and the holder are compared separately, because the holder can change
    // without this list being told. A match with either counts as open.
    const QString local = m_selectedConversationId.value_or(QString()).trimmed();
    const QString state = m_container && !m_container->isEnding()
        ? m_container->read(selectedConversationIdProvider).value_or(QString()).trimmed()
        : QString();
    const bool wasOpen = (!local.isEmpty() && local == trimmed) || (!state.isEmpty() && state == trimmed);
    // Remembered even when no such row is held, since a page fetched later might still contain it.
    m_silentlyDeletedIds.insert(trimmed);
    m_optimisticReadIds.remove(trimmed);
    const bool present = std::any_of(m_conversations.cbegin(), m_conversations.cend(),
                                     [&](const Conversation &row) { return row.conversationId == trimmed; });
    if (present)
        setState(
            [&] { m_conversations.removeIf([&](const Conversation &row) { return row.conversationId == trimmed; }); });
    // Only a user who had the conversation open gets the message and a new chat; otherwise the row
    // just disappears.
    if (wasOpen) {
        showNolkToast(this, S::of(this).shellConversationDeletedOnOtherDevice());
        run(m_actions.newChat);
    }
}

// --- rows ---

QString SidebarConversationList::conversationMetaText(const S &s, const Conversation &row, const QDateTime &now)
{
    const qint64 activity = row.sortTimestampMs();
    // Without a usable time the tile gets an empty label.
    if (activity <= 0)
        return QString();
    const qint64 elapsed = now.toMSecsSinceEpoch() - activity;
    // A time slightly in the future, from a clock that runs ahead, gives a negative span and also
    // ends up here. At 59,999 ms the label is still this one, at 60,000 it is one minute, and
    // 3,599,999 ms gives 59 minutes.
    if (elapsed < 60'000)
        return s.shellJustNow();
    if (elapsed < 3'600'000)
        return s.shellMinutesAgo(elapsed / 60'000);
    // From one hour on, local calendar days decide and not the hours passed: at 00:30, a
    // conversation last active at 23:00 is from yesterday though only 90 minutes old.
    const QDate day = QDateTime::fromMSecsSinceEpoch(activity).toLocalTime().date();
    const QDateTime localNow = now.toLocalTime();
    if (day == localNow.date())
        return s.shellToday();
    if (day == localNow.addSecs(-86400).date())
        return s.shellYesterday();
    return s.shellMonthDay(day.month(), day.day());
}

QString SidebarConversationList::conversationMeta(const Conversation &row) const
{
    return conversationMetaText(S::of(this), row, Clock::current().now());
}

bool SidebarConversationList::isSelectedRow(const Conversation &row) const
{
    return m_selectedConversationId && *m_selectedConversationId == row.conversationId;
}

// The change runs before this returns, which is why callers can capture their locals by reference.
// The rebuild follows even if the change altered nothing, so callers that want to avoid it test
// beforehand.
void SidebarConversationList::setState(const std::function<void()> &change)
{
    change();
    rebuildRows();
}

// Fits the tiles to the current fields and can be run at any time. Existing tiles get new contents
// by position, surplus ones are removed from the end, and missing ones are added: five tiles for
// seven rows means five updated and two new.
void SidebarConversationList::rebuildRows()
{
    ++m_rebuildCount;
    m_header->setExpanded(m_recentExpanded);
    // While loading, rows already held stay visible with the spinner below them; without rows only
    // the spinner shows. A folded section wants no tiles, so they are dropped and made again on
    // unfolding.
    const bool showRows = m_recentExpanded && (!m_loadingConversations || !m_conversations.isEmpty());
    const qsizetype wanted = showRows ? m_conversations.size() : 0;
    const qsizetype shownBefore = m_tiles.size();
    // Tiles are reused in place: a tap may be rebuilding the list from inside a tile's own handler.
    while (m_tiles.size() > wanted) {
        ConversationTile *tile = m_tiles.takeLast();
        m_rowsLayout->removeWidget(tile);
        tile->hide();
        // Deletion waits for the event loop, because the tile being removed may be the one whose
        // handler led here.
        tile->deleteLater();
    }
    const bool home = m_navId == u"home"_s;
    for (qsizetype i = 0; i < wanted; ++i) {
        const Conversation &row = m_conversations.at(i);
        const QString id = row.conversationId;
        const bool selected = isSelectedRow(row);
        ConversationTileParams params;
        params.title = row.title;
        // Away from the home page no row is highlighted, but the selected one still shows no
        // unread mark.
        params.selected = home && selected;
        params.unread = !row.isRead && !selected;
        params.timeLabel = conversationMeta(row);
        // The handlers keep the id and look the row up when used. A tile may show another row
        // after a rebuild, and the list may have changed, so a stored reference or index could be
        // out of date; a row that is gone is ignored.
        params.onTap = [this, id] {
            const auto it = std::find_if(m_conversations.cbegin(), m_conversations.cend(),
                                         [&](const Conversation &c) { return c.conversationId == id; });
            if (it != m_conversations.cend())
                onSelectConversation(*it);
        };
        params.onDelete = [this, id] {
            const auto it = std::find_if(m_conversations.cbegin(), m_conversations.cend(),
                                         [&](const Conversation &c) { return c.conversationId == id; });
            if (it != m_conversations.cend())
                spawn(kSidebarConversationListTag, u"delete conversation"_s, deleteConversation(*it));
        };
        if (i < m_tiles.size()) {
            m_tiles.at(i)->setParams(std::move(params));
        } else {
            auto *tile = new ConversationTile(std::move(params), m_rowsHost);
            m_rowsLayout->addWidget(tile);
            m_tiles.append(tile);
        }
    }
    // Support logs see what the sidebar shows; ids only, no titles.
    if (m_tiles.size() != shownBefore && !m_tiles.isEmpty())
        Log::info(
            kSidebarConversationListTag,
            u"showing %1 conversations, newest %2"_s.arg(m_tiles.size()).arg(m_conversations.first().conversationId));
    m_empty->setText(S::of(this).shellNoConversations());
    // showRows with an empty list already implies that nothing is loading, so this text never
    // appears beside the spinner.
    m_empty->setVisible(showRows && m_conversations.isEmpty());
    m_rowsHost->setVisible(showRows && !m_conversations.isEmpty());
    // Loading a further page uses the same flag, so the spinner also appears under existing rows.
    m_spinnerBox->setVisible(m_recentExpanded && m_loadingConversations);
}

bool SidebarConversationList::event(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange) {
        m_rowsHost->setAccessibleName(S::of(this).shellConversationHistory());
        // Time labels and the empty text are made during the rebuild, so it is needed to translate
        // them.
        rebuildRows();
    }
    // The gaps come from the theme and are set here rather than in the constructor, which leaves
    // the outer spacing at 0.
    if (nolkIsThemeEvent(event) || event->type() == QEvent::Polish) {
        const int gap = int(nolkSpace(this).inlineTight());
        layout()->setSpacing(gap);
        m_rowsLayout->setSpacing(gap);
    }
    return QWidget::event(event);
}

} // namespace nolk
