/*
 * Shows one chat message and keeps its view current: a user's text at the right, or a reply as a
 * column of blocks with optional badges, status, cursor, actions and suggestions. The constructor,
 * update, setMessage and setInputs store their data and run build, which changes the views that no
 * longer fit. A reply's blocks are cut into segments; entry i of m_entries shows segment i,
 * updated in place where possible, rebuilt otherwise. Relayed callbacks are looked up in m_inputs
 * when the click comes, so a view can outlast a change of inputs. Long markdown can be built
 * piecemeal through buildNextPart until isComplete.
 */
#include "app/widgets/business/chat_reply/chat_bubble.h"

#include "app/models/chat/chat_reply_cards.h"
#include "app/models/chat/chat_source_item.h"
#include "app/models/chat/weather_card_data.h"
#include "app/services/chat/chat_reply_formats.h"
#include "app/theme/nolk_shadow_painter.h"
#include "app/theme/nolk_theme_context.h"
#include "app/widgets/base/nolk_button.h"
#include "app/widgets/base/nolk_icon.h"
#include "app/widgets/business/chat_reply/chat_connector_status_block.h"
#include "app/widgets/business/chat_reply/chat_media_blocks.h"
#include "app/widgets/business/chat_reply/chat_podcast_cards.h"
#include "app/widgets/business/chat_reply/chat_reply_notice_cards.h"
#include "app/widgets/business/chat_reply/chat_reply_status.h"
#include "app/widgets/business/chat_reply/chat_reply_text.h"
#include "app/widgets/business/chat_reply/chat_response_actions.h"
#include "app/widgets/business/chat_reply/chat_schedule_card.h"
#include "app/widgets/business/chat_reply/chat_thought_section.h"
#include "app/widgets/business/chat_reply/chat_user_message.h"
#include "app/widgets/business/chat_reply/weather_cards.h"
#include "app/widgets/business/chat_reply/weather_fallback_cards.h"
#include "app/widgets/business/markdown/chat_markdown.h"
#include "runtime/clock/clock.h"

#include <QtCore/QJsonArray>
#include <QtCore/QPointer>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

bool chatBubbleSameText(const ChatBlockText &a, const ChatBlockText &b)
{
    // The sizes must match before the starts are compared: a shorter, earlier state of a streamed
    // text may begin at the same address and yet be a different text.
    if (a.size() != b.size())
        return false;
    // Copies of a streamed block share their buffer: the same start is the same text.
    return a.view().data() == b.view().data() || a.view() == b.view();
}

// The text comes before the extra data, so that && stops at a changed text and the JSON comparison
// is skipped.
bool chatBubbleSameBlock(const ChatContentBlock &a, const ChatContentBlock &b)
{
    return a.type() == b.type() && a.subType() == b.subType() && chatBubbleSameText(a.blockText(), b.blockText())
        && a.extra() == b.extra();
}

// Compares position by position, so the same blocks in another order count as changed. Two empty
// lists are the same.
bool chatBubbleSameBlocks(const QList<ChatContentBlock> &a, const QList<ChatContentBlock> &b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (!chatBubbleSameBlock(a[i], b[i]))
            return false;
    }
    return true;
}

// The layout belongs to the widget it is made on. Spacing is zero because the gaps come from the
// margins of the single parts: a hidden part then takes its gap with it.
QVBoxLayout *chatBubbleColumn(QWidget *widget, const QMargins &margins = {})
{
    auto *layout = new QVBoxLayout(widget);
    layout->setContentsMargins(margins);
    layout->setSpacing(0);
    return layout;
}

// A bubble block: markdown on the surface with the bubble shadow, every
// corner rounded but the top-left one.
class ChatBubbleBlockFrame final : public QWidget {
public:
    // The layout takes the markdown over from the parent it was made with, so the frame owns it
    // from here on.
    ChatBubbleBlockFrame(ChatMarkdown *markdown, QWidget *parent)
        : QWidget(parent)
    {
        setObjectName(u"chat-bubble-block"_s);
        const int pad = int(nolkSpace(this).insetControl());
        chatBubbleColumn(this, QMargins(pad, pad, pad, pad))->addWidget(markdown);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const NolkColors colors = nolk(this);
        const qreal radius = nolkShape(this).controlDefault();
        const QRectF box(rect());
        // The shadow goes first, so that the surface filled below covers its inner part.
        NolkShadowPainter::paint(painter, box, radius, colors.shadowBubble());
        QPainterPath path;
        // Runs clockwise from the square top-left corner, each curve using the box's corner as its
        // control point. In a box 200 wide with a radius of 12, the top edge ends at x = 188 and
        // the curve comes down to y = 12. Closing the path draws the left edge back up to the
        // start.
        path.moveTo(box.topLeft());
        path.lineTo(box.right() - radius, box.top());
        path.quadTo(box.topRight(), QPointF(box.right(), box.top() + radius));
        path.lineTo(box.right(), box.bottom() - radius);
        path.quadTo(box.bottomRight(), QPointF(box.right() - radius, box.bottom()));
        path.lineTo(box.left() + radius, box.bottom());
        path.quadTo(box.bottomLeft(), QPointF(box.left(), box.bottom() - radius));
        path.closeSubpath();
        painter.fillPath(path, colors.backgroundSurface);
    }
};

// The follow-up suggestions: one secondary button each, stacked.
QWidget *chatFollowUpList(const QStringList &followUps, const std::function<void(const QString &)> &onTap,
                          QWidget *parent)
{
    auto *list = new QWidget(parent);
    const int gap = int(nolkSpace(list).stackRelated());
    // The gap above the first button belongs to the list, so it goes when the list goes.
    QVBoxLayout *column = chatBubbleColumn(list, QMargins(0, gap, 0, 0));
    column->setSpacing(gap);
    for (qsizetype i = 0; i < followUps.size(); ++i) {
        const QString text = followUps[i];
        auto *button = new NolkButton(text, list);
        button->setObjectName(u"assistant-follow-up-"_s + QString::number(i));
        button->setVariant(NolkButtonVariant::secondary);
        button->setSize(NolkControlSize::xs);
        button->setTextVariant(NolkTextVariant::caption);
        button->setWeight(NolkTextWeight::semibold);
        button->setFocusPolicy(Qt::StrongFocus);
        // Both values are captured as copies: onTap is a reference that ends with this function,
        // while the button lives on.
        button->setOnPressed([onTap, text] {
            const auto call = onTap;
            call(text);
        });
        // Left alignment keeps a button at its own width; without it the column would stretch it
        // over the whole line.
        column->addWidget(button, 0, Qt::AlignLeft);
    }
    return list;
}

} // namespace

ChatBubble::ChatBubble(ChatMessage message, ChatBubbleInputs inputs, QWidget *parent)
    : ChatBubble(std::move(message), std::move(inputs), ChatBubbleBuild::whole, parent)
{
}

ChatBubble::ChatBubble(ChatMessage message, ChatBubbleInputs inputs, ChatBubbleBuild build, QWidget *parent)
    : QWidget(parent)
    , m_message(std::move(message))
    , m_inputs(std::move(inputs))
{
    setObjectName(u"chat-bubble-"_s + m_message.id());
    // The bubble and the boxes around its blocks paint nothing themselves:
    // a reply that grows repaints what it adds, not all it shows.
    setAttribute(Qt::WA_StaticContents);
    // The flag holds for this first build alone. Blocks that a later update adds are built whole,
    // unless their text reaches kReadInBackgroundFrom.
    m_buildInParts = build == ChatBubbleBuild::inParts;
    this->build();
    m_buildInParts = false;
}

ChatBubble::~ChatBubble() = default;

// Goes through the entries from the top, so the upper blocks fill in first. The deadline is a
// point on the monotonic clock, not a duration. It is tested after an entry has had its turn, so
// even a deadline already past lets one unfinished entry work. Returns whether nothing is left to
// build.
bool ChatBubble::buildNextPart(std::chrono::milliseconds deadline)
{
    for (const Entry &entry : m_entries) {
        if (entry.markdown && !entry.markdown->isComplete()) {
            entry.markdown->buildNextViews(deadline);
            if (Clock::current().monotonic() >= deadline)
                break;
        }
    }
    return isComplete();
}

void ChatBubble::completeBuild()
{
    // The clock does not reach this deadline, so the loop visits each unfinished entry without
    // breaking off.
    buildNextPart(std::chrono::milliseconds::max());
}

// Entries without markdown count as complete, and so does a bubble without entries. Just the
// markdown recorded in an entry is looked at, not the one in m_plain or one that buildCard makes.
bool ChatBubble::isComplete() const
{
    return std::ranges::all_of(m_entries,
                               [](const Entry &entry) { return !entry.markdown || entry.markdown->isComplete(); });
}

// Narrower than the opposite of isComplete: a text still being read is left out, as its views have
// to wait for the blocks. A bubble can therefore be incomplete with nothing to build for now;
// partsRead tells when to ask again.
bool ChatBubble::hasPartsToBuild() const
{
    return std::ranges::any_of(m_entries, [](const Entry &entry) {
        return entry.markdown && !entry.markdown->isComplete() && !entry.markdown->isReading();
    });
}

// Three quarters of the window, cut to a whole number and capped: a window 401 wide gives 300
// (from 300.75), or kUserMaxWidth if that is less.
int ChatBubble::userMaxWidthFor(int windowWidth)
{
    return std::min(kUserMaxWidth, int(windowWidth * 0.75));
}

// Stores both values before the one build, so no view is synced with the new message and the old
// inputs, as calling setMessage and then setInputs would do.
void ChatBubble::update(const ChatMessage &message, ChatBubbleInputs inputs)
{
    m_message = message;
    m_inputs = std::move(inputs);
    build();
}

void ChatBubble::setMessage(const ChatMessage &message)
{
    m_message = message;
    build();
}

void ChatBubble::setInputs(ChatBubbleInputs inputs)
{
    m_inputs = std::move(inputs);
    build();
}

// Gives one widget for each entry, in display order: the inner part where there is one, else the
// outer view, which is then the placeholder of a block with nothing to show.
QList<QWidget *> ChatBubble::blockViews() const
{
    QList<QWidget *> views;
    for (const Entry &entry : m_entries)
        views.append(entry.part ? entry.part : entry.view);
    return views;
}

void ChatBubble::build()
{
    // The column and its margins are made once; later builds reuse the layout and the parts in it.
    if (!m_built) {
        const NolkSpaceMetrics space = nolkSpace(this);
        m_outer = chatBubbleColumn(this,
                                   QMargins(int(space.insetCard()), int(space.stackRelated()), int(space.insetCard()),
                                            int(space.stackRelated())));
        m_built = true;
    }
    // Each branch looks after its own parts and does not clear those of the other, so this relies
    // on a bubble keeping the role of its first message.
    if (m_message.role() == MessageRole::user)
        syncUser();
    else
        syncAssistant();
}

// A user message is one view that is either kept as it is or replaced; nothing in it is updated in
// place.
void ChatBubble::syncUser()
{
    // With userActions off both callbacks are null, whatever the inputs hold, and the comparison
    // below sees that as a change.
    ChatUserMessageParams params {.message = m_message,
                                  .onEdit = m_inputs.userActions ? m_inputs.onEdit : nullptr,
                                  .onDelete = m_inputs.userActions ? m_inputs.onDelete : nullptr,
                                  .maxWidth = userMaxWidthFor(window() ? window()->width() : width())};
    // The same message with the same actions keeps its view, and with it the
    // keyboard focus on one of its actions (an older page coming in updates
    // every row).
    if (auto *shown = static_cast<ChatUserMessage *>(m_user); shown) {
        const ChatUserMessageParams &was = shown->params();
        // A std::function cannot be compared with another, so what counts is whether one is set. A
        // view that stays also keeps the callbacks it was made with.
        if (was.message == params.message && bool(was.onEdit) == bool(params.onEdit)
            && bool(was.onDelete) == bool(params.onDelete) && was.maxWidth == params.maxWidth)
            return;
        // Deleted in a later turn, because the click that led here may still be running inside the
        // old view.
        m_user->deleteLater();
    }
    m_user = new ChatUserMessage(std::move(params));
    // True on the first sync alone. The row with its leading stretch stays item 0 of the column,
    // and the line below fetches it from there for each new view.
    if (!m_outer->count()) {
        auto *row = new QHBoxLayout;
        row->setContentsMargins(0, 0, 0, 0);
        row->addStretch(1);
        m_outer->addLayout(row);
    }
    static_cast<QHBoxLayout *>(m_outer->itemAt(0)->layout())->addWidget(m_user, 0, Qt::AlignRight);
}

void ChatBubble::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Adjusts the cap on the view already shown, so a resize needs no rebuild. The width is the
    // window's, as in syncUser, not that of the bubble.
    if (m_user && window())
        m_user->setMaximumWidth(userMaxWidthFor(window()->width()));
}

// Wraps content in a box that holds its outer gaps, so that hiding the box hides the gaps too. The
// box takes over the content but has no parent yet: the caller must put it into the column, which
// then adopts it.
QWidget *ChatBubble::slot(QWidget *content, int top, int bottom)
{
    auto *box = new QWidget;
    box->setAttribute(Qt::WA_StaticContents);
    chatBubbleColumn(box, QMargins(0, top, 0, bottom))->addWidget(content);
    return box;
}

// Finds where a part stands in the column now, or -1 if it has not been made. The answer is good
// until the next insertion or removal. The blocks are represented by their first entry.
int ChatBubble::partIndex(Part part) const
{
    QWidget *view = nullptr;
    switch (part) {
    case Part::badges: view = m_badgesSlot; break;
    case Part::status: view = m_statusSlot; break;
    case Part::blocks: return m_entries.empty() ? -1 : m_outer->indexOf(m_entries.front().view);
    case Part::plain: view = m_plain; break;
    case Part::cursor: view = m_cursorSlot; break;
    case Part::actions: view = m_actions; break;
    case Part::followUps: view = m_followUps; break;
    }
    return view ? m_outer->indexOf(view) : -1;
}

// Inserts a part before the nearest part below it that exists, or at the end if there is none.
// With no plain text and no cursor, and the actions at index 3, a new block goes to index 3 and
// the actions move to 4. This relies on the values of Part running from top to bottom without
// gaps, with followUps as the last.
void ChatBubble::place(Part part, QWidget *widget)
{
    int at = -1;
    for (int next = int(part) + 1; at < 0 && next <= int(Part::followUps); ++next)
        at = partIndex(Part(next));
    insertPart(at, widget);
}

void ChatBubble::insertPart(int at, QWidget *widget)
{
    // A negative index appends, which is what place passes when nothing below the part exists yet.
    // The layout also makes the bubble the widget's parent.
    m_outer->insertWidget(at, widget);
    // A part made after the bubble was shown shows at once, not in a later
    // turn; one hidden on purpose stays hidden.
    if (isVisible() && !(widget->isHidden() && widget->testAttribute(Qt::WA_WState_ExplicitShowHide)))
        widget->show();
}

// Covers three cases: no current view just adds, a null next just removes, and with both the new
// view takes over. The member behind current is changed here, so callers need not set it.
void ChatBubble::replace(Part part, QWidget *&current, QWidget *next)
{
    if (current) {
        // Deletion comes a turn later, so without this the old and the new view would show
        // together until then.
        current->hide();
        // Later: the old view may be running the click that led here.
        current->deleteLater();
    }
    current = next;
    if (next)
        place(part, next);
}

// Wraps a callback of the inputs, named by its member pointer, for a view that may live longer
// than the present inputs.
std::function<void()> ChatBubble::relay(std::function<void()> ChatBubbleInputs::*member)
{
    // An empty function lets the view know there is no such action. As that is settled when the
    // view is made, flagsFor records it for the block views and forces a rebuild once it changes.
    if (!(m_inputs.*member))
        return {};
    // The callback the bubble has when the click comes, not when the view was made.
    return [self = QPointer<ChatBubble>(this), member] {
        // By the time of the click the bubble may be gone or the callback withdrawn; the click
        // then does nothing.
        if (self && self->m_inputs.*member) {
            // Called through a copy: the call may lead to setInputs, which would replace the
            // stored function while it is running.
            const auto call = self->m_inputs.*member;
            call();
        }
    };
}

// Does the same as relay for a callback that takes the item clicked.
ChatConnectorStatusBlock::Authorize ChatBubble::authorizeRelay()
{
    if (!m_inputs.onAuthorizeConnector)
        return {};
    return [self = QPointer<ChatBubble>(this)](const ChatConnectorStatusItem &item) {
        if (self && self->m_inputs.onAuthorizeConnector) {
            const auto call = self->m_inputs.onAuthorizeConnector;
            call(item);
        }
    };
}

// Sorts the blocks in one pass, then brings the parts of the column in line. Badges, status and
// cursor are made when first needed and from then on just hidden or shown; plain text, actions and
// suggestions are removed when they no longer apply.
void ChatBubble::syncAssistant()
{
    const NolkSpaceMetrics space = nolkSpace(this);
    const int related = int(space.stackRelated());
    const QList<ChatContentBlock> &blocks = m_message.blocks();
    QList<ChatContentBlock> content;
    content.reserve(blocks.size());
    bool hardError = false;
    bool insufficientPoints = false;
    QStringList followUps;
    const ChatContentBlock *sourcesBlock = nullptr;
    for (const ChatContentBlock &block : blocks) {
        hardError = hardError || block.isHardError();
        insufficientPoints = insufficientPoints
            || isInsufficientPointsNotice(block.businessType(), block.subType().value_or(QString()),
                                          block.subType() == u"card" ? block.text() : QString());
        // Read before the skip below, since a block of type "suggestion" does not get past it.
        if (block.isFollowUpSuggestion())
            followUps += block.suggestions();
        // The first sources block wins. The pointer stays good because the list it points into is
        // not changed within this function.
        if (!sourcesBlock && block.isSources())
            sourcesBlock = &block;
        // These blocks are not drawn as content; a progress block can still count for the status,
        // which is resolved from the full list.
        if (block.subType() == u"progress" || block.type() == u"suggestion")
            continue;
        content.append(block);
    }
    // The limit applies to the suggestions of all blocks taken together, so the earliest are kept.
    followUps = followUps.mid(0, kFollowUpLimit);
    const std::optional<QString> status
        = resolveChatReplyStatusText(blocks, m_inputs.streamingStatusText, m_inputs.streaming);

    const bool badges = !m_inputs.streamingMode.isEmpty() || !m_inputs.streamingAgentName.isEmpty();
    if (badges && !m_badges) {
        m_badges = new ChatModeAgentBadges;
        m_badgesSlot = slot(m_badges, 0, related);
        place(Part::badges, m_badgesSlot);
    }
    // The slot is hidden rather than deleted, and its margin goes with it.
    if (m_badgesSlot)
        m_badgesSlot->setVisible(badges);
    if (badges)
        m_badges->setValues(m_inputs.streamingMode, m_inputs.streamingAgentName);
    if (status && !m_status) {
        // Made empty, so that its first text is announced as each later one is.
        m_status = new ChatRouteStatusRow({});
        m_statusSlot = slot(m_status, 0, related);
        place(Part::status, m_statusSlot);
    }
    if (m_statusSlot)
        m_statusSlot->setVisible(status.has_value());
    if (status)
        m_status->setText(*status);

    syncBlocks(segmentsOf(content));
    // Judged by content, not by segments: a lone sources block yields no segment but still keeps
    // the plain text away.
    syncPlain(content.isEmpty() && !status);
    // The cursor needs content to stand under. Before the first block comes, syncPlain shows a
    // spinner instead, if there is no status.
    const bool cursor = m_inputs.streaming && !content.isEmpty();
    if (cursor && !m_cursor) {
        m_cursor = new ChatStreamingCursor;
        m_cursorSlot = new QWidget;
        chatBubbleColumn(m_cursorSlot, QMargins(0, 4, 0, 0))->addWidget(m_cursor, 0, Qt::AlignLeft);
        place(Part::cursor, m_cursorSlot);
    }
    if (m_cursorSlot)
        m_cursorSlot->setVisible(cursor);

    // The row is for a finished reply that has text: streaming, a hard error, a points notice,
    // blank content or the placeholder "..." each rule it out.
    bool actionsShown = !m_inputs.streaming && !hardError && !insufficientPoints;
    QString replyText;
    if (actionsShown) {
        // The reply's text is shared as it stands, not copied trimmed: it may be megabytes.
        replyText = m_message.content();
        // A view into replyText, so trimming copies nothing.
        const QStringView shown = QStringView(replyText).trimmed();
        actionsShown = !shown.isEmpty() && shown != u"...";
    }
    if (actionsShown) {
        // Just the blocks and the feedback are compared, which spares the row an update on each
        // build. An input that the row must follow by itself has to be added to this test.
        const bool changed
            = !m_actions || !chatBubbleSameBlocks(m_actionsBlocks, blocks) || m_actionsFeedback != m_inputs.feedback;
        if (changed) {
            ChatAssistantActionsParams params {
                .clientId = m_message.id(),
                .replyText = replyText,
                .blocks = blocks,
                .topPadding = blocks.isEmpty() ? 12 : 4,
                .feedback = m_inputs.feedback,
                .onFeedback = m_inputs.onFeedback,
                .createShareLink = m_inputs.createShareLink,
                .ttsService = m_inputs.ttsService,
                .sources = sourcesBlock ? ChatSourceItem::fromJsonList(
                               sourcesBlock->extra() && sourcesBlock->extra()->value(u"sources").isArray()
                                   ? std::optional<QJsonArray>(sourcesBlock->extra()->value(u"sources").toArray())
                                   : std::nullopt)
                                        : QList<ChatSourceItem>(),
                .isKbSources = sourcesBlock && sourcesBlock->isKbSources(),
                .onRegenerate = relay(&ChatBubbleInputs::onRegenerate),
                .onDelete = relay(&ChatBubbleInputs::onDelete),
                .showMoreMenu = m_inputs.showMoreMenu,
            };
            // The same row takes the update, so its copied check and running share survive.
            if (m_actions)
                m_actions->setParams(std::move(params));
            else {
                m_actions = new ChatAssistantResponseActions(std::move(params));
                place(Part::actions, m_actions);
            }
            m_actionsBlocks = blocks;
            m_actionsFeedback = m_inputs.feedback;
        }
    } else if (m_actions) {
        // replace needs a reference to a QWidget pointer, which m_actions is not, so it gets a
        // local one and the member is cleared by hand.
        QWidget *gone = m_actions;
        m_actions = nullptr;
        replace(Part::actions, gone, nullptr);
        m_actionsBlocks.clear();
    }

    // Suggestions need the actions to be shown, the newest reply and a callback to take the tap;
    // an older reply loses its list on the next build.
    syncFollowUps(followUps,
                  actionsShown && m_inputs.isNewestReply && !followUps.isEmpty()
                      && static_cast<bool>(m_inputs.onFollowUp));
}

// Puts neighbouring images into one segment and gives each other drawable block a segment of its
// own. Image, image, text, image becomes three segments: two images, the text, one image.
std::vector<ChatBubble::Segment> ChatBubble::segmentsOf(const QList<ChatContentBlock> &content) const
{
    std::vector<Segment> segments;
    QList<ChatContentBlock> images;
    const auto flush = [&] {
        if (!images.isEmpty())
            segments.push_back({Kind::images, images});
        images.clear();
    };
    for (const ChatContentBlock &block : content) {
        if (block.type() == u"image") {
            images.append(block);
            continue;
        }
        // Closes the run of images before the new block is looked at, which keeps the order. Even
        // a block that is then skipped ends the run, so images on both sides of a sources block do
        // not join.
        flush();
        // The first test that fits decides, so their order matters: a points notice that comes as
        // a card is caught as a card, and quotaBody is left for one outside a card. What fits
        // nowhere is body text.
        Kind kind = Kind::body;
        if (block.isBubble())
            kind = Kind::bubble;
        else if (block.isThought())
            kind = Kind::thought;
        else if (block.isError())
            kind = Kind::error;
        else if (block.subType() == u"card")
            kind = Kind::card;
        else if (block.isConnectorStatus())
            kind = Kind::connector;
        else if (block.isConnectorConfirmation() || block.isSources())
            continue;
        else if (block.type() == u"file")
            kind = Kind::file;
        else if (block.type() == u"audio")
            kind = Kind::audio;
        else if (block.isTitle())
            kind = Kind::title;
        else if (block.isGraph())
            kind = Kind::graph;
        else if (block.businessType() == u"InsufficientPointsNotice")
            kind = Kind::quotaBody;
        segments.push_back({kind, {block}});
    }
    // Images at the very end have no block after them to close their run.
    flush();
    return segments;
}

// Notes as bits which inputs a view of this kind was built with, so that updateInPlace can tell
// when one was added or taken away. A card with onSubscription and onConfirmScheduleCard but
// without enabled actions has 1 + 4 = 5; enabling them makes it 7, and the card is rebuilt.
int ChatBubble::flagsFor(Kind kind) const
{
    switch (kind) {
    case Kind::error: return m_inputs.onRegenerate ? 1 : 0;
    case Kind::quotaBody: return m_inputs.onSubscription ? 1 : 0;
    case Kind::card:
        return (m_inputs.onSubscription ? 1 : 0) | (m_inputs.cardActionsEnabled ? 2 : 0)
            | (m_inputs.onConfirmScheduleCard ? 4 : 0);
    case Kind::connector: return m_inputs.onAuthorizeConnector ? 1 : 0;
    default: return 0;
    }
}

// Matches entries and segments by position. While a reply grows at its end, the earlier entries
// stay and the last is updated or a new one added. A segment put in the middle shifts those after
// it, and entries that no longer fit are rebuilt.
void ChatBubble::syncBlocks(const std::vector<Segment> &segments)
{
    for (size_t i = 0; i < segments.size(); ++i) {
        if (i < m_entries.size() && updateInPlace(m_entries[i], segments[i]))
            continue;
        Entry entry = buildEntry(segments[i]);
        if (i < m_entries.size()) {
            QWidget *old = m_entries[i].view;
            // The new view goes in at the index of the old one, which moves down and stays hidden
            // until it is deleted. The index has to be read while the old view is still in the
            // column.
            insertPart(m_outer->indexOf(old), entry.view);
            old->hide();
            old->deleteLater();
            m_entries[i] = std::move(entry);
        } else {
            // After the blocks before it, above the parts under the blocks.
            place(Part::blocks, entry.view);
            m_entries.push_back(std::move(entry));
        }
    }
    // Entries beyond the last segment have nothing left to show and go from the end.
    while (m_entries.size() > segments.size()) {
        QWidget *old = m_entries.back().view;
        old->hide();
        old->deleteLater();
        m_entries.pop_back();
    }
}

// Returns true once the entry shows the segment, either because nothing changed or because the
// view took the change. On false the entry is left untouched, and syncBlocks builds a new one in
// its place.
bool ChatBubble::updateInPlace(Entry &entry, const Segment &segment)
{
    if (entry.kind != segment.kind || entry.flags != flagsFor(segment.kind))
        return false;
    const ChatContentBlock &block = segment.blocks.first();
    const bool same = chatBubbleSameBlocks(entry.blocks, segment.blocks);
    switch (segment.kind) {
    // Updated even when the block is the same: whether it is still thinking also depends on
    // streaming, which can end without a change to the block.
    case Kind::thought: {
        const std::optional<QJsonObject> &extra = block.extra();
        const std::optional<qint64> end
            = extra ? readThoughtTimestampMs(extra->value(ChatBlockExtraKeys::endTime)) : std::nullopt;
        static_cast<ChatThoughtSection *>(entry.part)
            ->setInputs(
                {.text = block.text(),
                 .thinking = m_inputs.streaming && !end,
                 .startMs = extra ? readThoughtTimestampMs(extra->value(ChatBlockExtraKeys::startTime)) : std::nullopt,
                 .endMs = end});
        entry.blocks = segment.blocks;
        return true;
    }
    case Kind::connector:
        if (!same)
            return false;
        // The app being authorized comes from the inputs, not from the block, so it is passed on
        // even when the blocks are equal.
        if (entry.part)
            static_cast<ChatConnectorStatusBlock *>(entry.part)->setAuthorizingApp(m_inputs.authorizingConnector);
        return true;
    case Kind::body:
    case Kind::bubble:
        if (!same) {
            // Here only new text can be taken in place; another type or other extra data calls for
            // a new view.
            if (block.type() != entry.blocks.first().type() || block.extra() != entry.blocks.first().extra())
                return false;
            entry.markdown->setText(block.text());
            // An empty block keeps a hidden view, which shows up again as soon as text arrives.
            entry.view->setVisible(!block.blockText().isEmpty());
            entry.blocks = segment.blocks;
        }
        return true;
    case Kind::graph:
        // A streamed diagram grows in its box, which draws it once whole.
        if (!entry.part || block.blockText().isEmpty())
            return same;
        static_cast<ChatGraphBlock *>(entry.part)->setInputs(block.text(), m_inputs.streaming);
        entry.blocks = segment.blocks;
        return true;
    case Kind::title:
        if (!same) {
            static_cast<NolkText *>(entry.part)->setText(block.text());
            entry.view->setVisible(!block.blockText().isEmpty());
            entry.blocks = segment.blocks;
        }
        return true;
    // Errors, cards, quota texts, files, audio and images have no update of their own: they stay
    // while their blocks are equal and are rebuilt otherwise.
    default: return same;
    }
}

// Makes the widgets for one segment but does not place them. In the entry, view is what the column
// holds, part is the widget that later updates address, and markdown is set where text may be
// built in parts. A view is set for each kind, so that entries and segments keep the same count.
ChatBubble::Entry ChatBubble::buildEntry(const Segment &segment)
{
    // Counts rebuilds as well as first builds.
    ++m_viewsBuilt;
    const NolkSpaceMetrics space = nolkSpace(this);
    const int related = int(space.stackRelated());
    const int control = int(space.insetControl());
    const ChatContentBlock &block = segment.blocks.first();
    Entry entry {.kind = segment.kind, .blocks = segment.blocks, .flags = flagsFor(segment.kind)};
    // Made inside the bubble, so that it is built in the window's theme at
    // once instead of again when it is first shown there.
    const auto markdown = [this, &entry](const ChatContentBlock &source) {
        // Chooses between reading in the background, for a build in parts or a long text, and
        // building the views right here.
        if (m_buildInParts || source.text().size() >= ChatMarkdown::kReadInBackgroundFrom) {
            entry.markdown = new ChatMarkdown(this);
            entry.markdown->setTextInParts(source.text());
            // A bubble built whole builds a long text's views once it is read.
            connect(entry.markdown, &ChatMarkdown::blocksRead, this,
                    [this, markdown = entry.markdown, whole = !m_buildInParts] {
                        // The value captured when connecting decides, since m_buildInParts may
                        // have been reset by the time the signal comes.
                        if (whole)
                            markdown->completeBuild();
                        // Sent after the build above, so that a listener of a bubble built whole
                        // finds the views made.
                        Q_EMIT partsRead();
                    });
        } else {
            entry.markdown = new ChatMarkdown(source.text(), false, this);
        }
        entry.markdown->setObjectName(u"chat-reply-markdown"_s);
        entry.markdown->setAttribute(Qt::WA_StaticContents);
        return entry.markdown;
    };
    switch (segment.kind) {
    case Kind::body:
        entry.part = markdown(block);
        // Its own margin rather than a box around it: every view inside sits a level higher.
        entry.part->setContentsMargins(0, 0, 0, related);
        entry.view = entry.part;
        // Hidden, not left out: the entry holds its position, and updateInPlace shows it once
        // there is text.
        if (block.blockText().isEmpty())
            entry.view->hide();
        break;
    case Kind::bubble:
        entry.part = new ChatBubbleBlockFrame(markdown(block), nullptr);
        // Text updates go straight to entry.markdown, so the frame does not have to pass them on.
        entry.view = slot(entry.part, 0, control);
        if (block.blockText().isEmpty())
            entry.view->hide();
        break;
    case Kind::title: {
        auto *title = new ChatReplyText(block.text(), 20, NolkTextTone::primary, NolkTextWeight::bold, 26);
        title->setObjectName(u"chat-reply-title"_s);
        title->setHeading(true);
        entry.part = title;
        entry.view = slot(title, 0, control);
        if (block.blockText().isEmpty())
            entry.view->hide();
        break;
    }
    case Kind::thought: {
        const std::optional<QJsonObject> &extra = block.extra();
        // A block without an end time counts as still thinking, but just while the reply streams;
        // a finished reply shows it as done either way.
        const std::optional<qint64> end
            = extra ? readThoughtTimestampMs(extra->value(ChatBlockExtraKeys::endTime)) : std::nullopt;
        auto *section = new ChatThoughtSection(
            {.text = block.text(),
             .thinking = m_inputs.streaming && !end,
             .startMs = extra ? readThoughtTimestampMs(extra->value(ChatBlockExtraKeys::startTime)) : std::nullopt,
             .endMs = end});
        entry.part = section;
        auto *row = new QWidget;
        auto *layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, related);
        layout->setSpacing(0);
        // Shares the row 3 to 2 with the stretch after it: of 500 pixels the section gets 300,
        // within its own size limits.
        layout->addWidget(section, 3);
        layout->addStretch(2);
        entry.view = row;
        break;
    }
    case Kind::error:
        // The card gets its kind and the action, not the block's text.
        entry.part = new ChatNoticeCard(ChatNoticeCard::Kind::replyFailure, relay(&ChatBubbleInputs::onRegenerate));
        entry.view = slot(entry.part, related, 0);
        break;
    case Kind::quotaBody: {
        auto *column = new QWidget;
        QVBoxLayout *layout = chatBubbleColumn(column);
        // The text, if there is one, stands above the notice. It is recorded in entry.markdown, so
        // buildNextPart and isComplete cover it too.
        if (!block.blockText().isEmpty())
            layout->addWidget(markdown(block));
        entry.part = new ChatNoticeCard(ChatNoticeCard::Kind::quotaBlocked, relay(&ChatBubbleInputs::onSubscription));
        layout->addWidget(entry.part);
        entry.view = slot(column, 0, related);
        break;
    }
    case Kind::card:
        entry.part = buildCard(block);
        // buildCard may return null; an empty widget then holds the place, so that the entries
        // after it still match their segments.
        entry.view = entry.part ? entry.part : new QWidget;
        break;
    case Kind::connector: {
        const QList<ChatConnectorStatusItem> items = ChatConnectorStatusItem::listFromExtra(block.extra());
        if (!items.isEmpty())
            entry.part = new ChatConnectorStatusBlock(items, authorizeRelay(), m_inputs.authorizingConnector);
        entry.view = entry.part ? entry.part : new QWidget;
        if (!entry.part)
            entry.view->hide();
        break;
    }
    case Kind::file:
        entry.part = new ChatFileBlock(block);
        entry.view = slot(entry.part, 0, control);
        break;
    case Kind::audio:
        entry.part = new ChatAudioBlock(block);
        entry.view = slot(entry.part, 0, control);
        break;
    case Kind::graph:
        // A diagram that has no text yet gets a hidden placeholder instead of an empty box.
        if (block.blockText().isEmpty()) {
            entry.view = new QWidget;
            entry.view->hide();
        } else {
            entry.part = new ChatGraphBlock(block.text(), m_inputs.streaming, this);
            entry.view = slot(entry.part, 0, control);
        }
        break;
    case Kind::images:
        // A single image and a strip are different widgets, so a second image that joins the run
        // makes updateInPlace refuse and the view is built anew.
        if (segment.blocks.size() == 1)
            entry.part = new ChatImageBlock(block);
        else
            entry.part = new ChatImageStrip(segment.blocks);
        entry.view = slot(entry.part, 0, control);
        break;
    }
    return entry;
}

namespace {

// The podcast and music picks, and the plain weather card of a weather card
// whose record could not be read; none for other names.
QWidget *namedCard(const QString &name, const QJsonObject &data)
{
    // A card without data arrives here with an empty object; its missing list then reads as an
    // empty array.
    if (name == u"PodcastRecommendationList")
        return new ChatPodcastListCard(data.value(u"list").toArray());
    if (name == u"MusicCard")
        return new ChatMusicItemCard(data);
    // May give null, on which buildCard falls back to the generic card.
    return buildWeatherFallbackCard(name, data);
}

} // namespace

// Tries the special cards first and ends with a generic one, so a card with an unknown name is
// still shown. Null comes back in one case: a points consumption card whose data or view cannot be
// made.
QWidget *ChatBubble::buildCard(const ChatContentBlock &block)
{
    const NolkSpaceMetrics space = nolkSpace(this);
    const int related = int(space.stackRelated());
    const QString text = block.text();
    const std::optional<QJsonObject> card = tryParseChatCard(text);
    // Text that is not a card leaves the name empty, so the tests by name fail and the markdown
    // branch below takes it.
    QString name = card ? chatCardValueText(card->value(u"name")) : QString();
    if (name == u"InsufficientPointsNotice")
        return slot(new ChatNoticeCard(ChatNoticeCard::Kind::quotaBlocked, relay(&ChatBubbleInputs::onSubscription)),
                    related, related);
    if (name == u"PointsConsumptionCard") {
        const std::optional<PointsConsumptionCardData> data = PointsConsumptionCardData::fromCard(card);
        QWidget *line = data ? buildChatPointsConsumptionCard(*data) : nullptr;
        return line ? slot(line, related, related) : nullptr;
    }
    if (name == u"FocusCard" || name == u"ScheduleCreateCard") {
        // If the schedule cannot be read, control goes on to the general cards below rather than
        // showing nothing.
        if (const std::optional<ChatScheduleCardData> data = ChatScheduleCardData::tryParse(text, block.extra())) {
            ChatScheduleCardConfirm confirm;
            // The block is captured as a copy, because the parameter is a reference that ends with
            // this function while the confirmation comes much later.
            if (m_inputs.onConfirmScheduleCard)
                confirm = [self = QPointer<ChatBubble>(this), block](ChatScheduleCardItem item) -> QCoro::Task<bool> {
                    // A bubble that is gone or a callback since withdrawn answers as not
                    // confirmed.
                    if (!self || !self->m_inputs.onConfirmScheduleCard)
                        co_return false;
                    // The copy lives in the coroutine's own frame, so it lasts through the wait
                    // below even if the inputs are replaced meanwhile.
                    const auto call = self->m_inputs.onConfirmScheduleCard;
                    QCoro::Task<bool> confirming = call(block, item);
                    co_return co_await std::move(confirming);
                };
            return new ChatScheduleCard(*data, std::move(confirm), m_inputs.cardActionsEnabled);
        }
    }
    if (!card) {
        // Made by hand and not recorded in the entry, so building in parts does not apply to it.
        auto *markdown = new ChatMarkdown(text, false, this);
        QWidget *box = slot(markdown, 0, related);
        box->setObjectName(u"chat-reply-markdown"_s);
        return box;
    }
    // The type stands in for a missing name in the weather test alone; the cards further down go
    // by cardName, which is read afresh.
    if (name.isEmpty())
        name = chatCardValueText(card->value(u"type"));
    if (WeatherCardData::isWeatherCard(name)) {
        // An unreadable record or a null view falls through, and namedCard can still offer the
        // plain weather card.
        if (const std::optional<WeatherCardData> record = WeatherCardData::fromCard(*card)) {
            if (QWidget *view = buildWeatherCard(*record))
                return view;
        }
    }
    const QString cardName = chatCardValueText(card->value(u"name"));
    const QJsonValue dataValue = card->value(u"data");
    // Data that is missing or is not an object counts as empty, so the cards below need not test
    // for it.
    const QJsonObject data = dataValue.isObject() ? dataValue.toObject() : QJsonObject();
    if (QWidget *view = namedCard(cardName, data))
        return slot(view, 0, int(space.insetControl()));
    // QJsonObject keeps its keys sorted, so the order in which they were written has to be taken
    // from the raw text.
    return slot(new ChatGenericCard(cardName, data, chatCardDataKeyOrder(text)), 0, int(space.insetControl()));
}

// The plain part is absent, a waiting spinner or a markdown view. m_plainSpinner tells which of
// the last two m_plain points to and means something just while m_plain is set.
void ChatBubble::syncPlain(bool show)
{
    if (!show) {
        replace(Part::plain, m_plain, nullptr);
        return;
    }
    const QString text = m_message.content();
    // The placeholder "..." counts as waiting during streaming; once the reply has ended it is
    // shown as ordinary text.
    const bool waiting = m_inputs.streaming && (text.isEmpty() || text == u"...");
    if (waiting) {
        // A spinner already there is left alone, so updates while waiting do not start it again.
        if (!m_plain || !m_plainSpinner) {
            auto *box = new QWidget;
            box->setObjectName(u"chat-reply-waiting"_s);
            box->setMinimumHeight(int(nolkGeometry(this).controlCompact()));
            auto *row = new QHBoxLayout(box);
            row->setContentsMargins(0, 0, 0, 0);
            NolkSpinner *spinner = chatAccentSpinner(14, 1, box);
            row->addWidget(spinner, 0, Qt::AlignLeft | Qt::AlignVCenter);
            row->addStretch(1);
            replace(Part::plain, m_plain, box);
            m_plainSpinner = true;
        }
        return;
    }
    // The cast rests on m_plainSpinner: with a spinner in place m_plain is a plain box, and the
    // code below replaces it with markdown instead.
    if (m_plain && !m_plainSpinner) {
        static_cast<ChatMarkdown *>(m_plain)->setText(text);
        return;
    }
    auto *markdown = new ChatMarkdown(text, false, this);
    markdown->setObjectName(u"chat-reply-plain"_s);
    replace(Part::plain, m_plain, markdown);
    m_plainSpinner = false;
}

void ChatBubble::syncFollowUps(const QStringList &followUps, bool show)
{
    if (!show) {
        replace(Part::followUps, m_followUps, nullptr);
        // Goes along with the list, so that the remembered texts describe buttons that exist.
        m_followUpTexts.clear();
        return;
    }
    // The same suggestions keep their buttons, and with them the keyboard focus, through the many
    // builds of an unchanged reply.
    if (m_followUps && followUps == m_followUpTexts)
        return;
    QWidget *list = chatFollowUpList(
        followUps,
        [self = QPointer<ChatBubble>(this)](const QString &text) {
            // Looks the callback up at the tap, as relay does, so a list that stays uses the
            // newest one.
            if (self && self->m_inputs.onFollowUp) {
                const auto call = self->m_inputs.onFollowUp;
                call(text);
            }
        },
        nullptr);
    list->setObjectName(u"assistant-follow-ups-"_s + m_message.id());
    replace(Part::followUps, m_followUps, list);
    m_followUpTexts = followUps;
}

} // namespace nolk
