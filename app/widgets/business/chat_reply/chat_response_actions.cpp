/*
 * Builds the row of actions for an assistant's reply, with a disclaimer below it, and carries the
 * actions out. m_params holds the reply's data and callbacks: build() makes the widgets from it,
 * while syncButtons(), syncMenu() and syncSources() bring existing widgets up to date after a
 * change. setParams() chooses between the two ways. Read aloud gets its state from the shared
 * speech service, whose signal leads back to syncButtons(). Sharing runs as a coroutine that can
 * outlive the row, so it checks a QPointer after waiting and before it touches the row again.
 */
#include "app/widgets/business/chat_reply/chat_response_actions.h"

#include "app/generated/l10n/l10n.h"
#include "app/services/analytics/business_analytics.h"
#include "app/services/analytics/share_link_handoff.h"
#include "app/services/audio/playback/chat_tts_service.h"
#include "app/services/chat/chat_copy_text.h"
#include "app/services/chat/conversation_service.h"
#include "app/theme/nolk_theme_context.h"
#include "app/utils/open_external_url.h"
#include "app/widgets/base/nolk_icon.h"
#include "app/widgets/base/nolk_text.h"
#include "app/widgets/base/overlays/nolk_popover.h"
#include "app/widgets/base/overlays/nolk_toast.h"
#include "app/widgets/business/chat_reply/chat_sources_panel.h"
#include "app/widgets/composite/nolk_link_share_dialog.h"
#include "runtime/async/spawn.h"
#include "runtime/clock/timer.h"

#include <QtGui/QPainter>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QVBoxLayout>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

constexpr QStringView kResponseActionsTag = u"ChatResponseActions";
const QString kSharedEvent = u"chat_shared"_s;
constexpr qreal kActionEdge = 32;
constexpr qreal kActionIcon = 16;
constexpr qreal kActionSpinner = 14;

// The disclaimer's small print: 10.5 at line height 1.4.
class ChatAiDisclaimer final : public NolkText {
public:
    explicit ChatAiDisclaimer(const QString &text)
        : NolkText(text, NolkTextVariant::caption, NolkTextTone::disabled, NolkTextWeight::regular)
    {
    }

protected:
    NolkTextStyle baseStyle() const override
    {
        NolkTextStyle style = NolkText::baseStyle();
        style.fontSize = 10.5;
        style.height = 1.4;
        return style;
    }
};

} // namespace

// Encoding the two values separately keeps their own separators out of the query: the subject
// "A&B" becomes "subject=A%26B" and cannot start a new field. The encoded bytes are plain ASCII,
// so fromLatin1() loses nothing.
QUrl chatShareMailUri(const QString &subject, const QString &link)
{
    // QUrl::toPercentEncoding leaves unreserved characters alone and encodes
    // the rest, '+' and ' ' included, which is what mailto wants.
    const QString query = u"subject="_s + QString::fromLatin1(QUrl::toPercentEncoding(subject)) + u"&body="_s
        + QString::fromLatin1(QUrl::toPercentEncoding(link));
    return QUrl(u"mailto:?"_s + query, QUrl::StrictMode);
}

// --- one action ---

ChatAssistantActionButton::ChatAssistantActionButton(const QString &key, QWidget *parent)
    : NolkPressable(parent)
{
    setObjectName(key);
    setFocusPolicy(Qt::StrongFocus);
    setFixedSize(int(kActionEdge), int(kActionEdge));
}

// The active colour is given as a pointer to a member of NolkColors, not as a colour.
// paintControl() looks it up in the current theme at each paint, so a theme change needs no new
// setLook(). It is used only while `selected` is true.
void ChatAssistantActionButton::setLook(const QString &label, const QString &icon, bool selected,
                                        QColor NolkColors::*activeRole)
{
    m_icon = icon;
    m_selected = selected;
    m_activeRole = activeRole;
    setSemanticLabel(label);
    setToolTip(label);
    setSelectedState(selected);
    update();
}

// While busy, the spinner stands in for the icon, which paintControl() then leaves out. The hover
// circle and focus ring are still drawn.
void ChatAssistantActionButton::setBusy(bool busy)
{
    m_busy = busy;
    // Made when first busy: most rows never are.
    if (busy && !m_spinner) {
        m_spinner = new NolkSpinner(this);
        m_spinner->setSpinnerSize(kActionSpinner);
        centreSpinner();
    }
    if (m_spinner) {
        m_spinner->setColor(nolk(this).actionAccent);
        m_spinner->setVisible(busy);
    }
    setBusyState(busy);
    update();
}

// The button has no layout, so the spinner is placed by hand: one of 14 by 14 in a button of 32 by
// 32 goes to (9, 9). Callers must make sure that m_spinner exists.
void ChatAssistantActionButton::centreSpinner()
{
    const QSize spinner = m_spinner->sizeHint();
    m_spinner->setGeometry(QRect(QPoint((width() - spinner.width()) / 2, (height() - spinner.height()) / 2), spinner));
}

QSize ChatAssistantActionButton::sizeHint() const
{
    return {int(kActionEdge), int(kActionEdge)};
}

void ChatAssistantActionButton::resizeEvent(QResizeEvent *event)
{
    NolkPressable::resizeEvent(event);
    if (m_spinner)
        centreSpinner();
}

// Painted from back to front: the hover circle, the icon, then the focus ring on top. In a button
// of 32 the icon of 16 starts at (32 - 16) / 2 = 8, and the ring's radius of 16 makes it a full
// circle.
void ChatAssistantActionButton::paintControl(QPainter &painter, bool hovered, bool pressed)
{
    const NolkColors colors = nolk(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF circle = QRectF(rect());
    if (hovered || pressed) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(colors.backgroundSubtle);
        painter.drawEllipse(circle);
    }
    if (!m_busy) {
        const QColor color = m_selected ? colors.*m_activeRole : colors.textTertiary;
        const QRectF box((width() - kActionIcon) / 2, (height() - kActionIcon) / 2, kActionIcon, kActionIcon);
        NolkIcon::paint(painter, box, m_icon, color, nolkMirrorsHere(this, m_icon));
    }
    paintFocusRing(painter, circle, kActionEdge / 2);
}

// --- the row ---

ChatAssistantResponseActions::ChatAssistantResponseActions(ChatAssistantActionsParams params, QWidget *parent)
    : QWidget(parent)
    , m_params(std::move(params))
    , m_feedback(m_params.feedback)
    , m_copyReset(new Timer(this))
{
    setObjectName(u"assistant-response-actions-"_s + m_params.clientId);
    m_copyReset->setSingleShot(true);
    m_copyReset->setInterval(kCopiedDuration);
    // Ends the "copied" look once kCopiedDuration has passed since the last successful copy.
    connect(m_copyReset, &Timer::timeout, this, [this] {
        m_copied = false;
        syncButtons();
    });
    build();
    subscribe(m_params.ttsService);
}

ChatAssistantResponseActions::~ChatAssistantResponseActions()
{
    // Disconnected before the base destructors run, so that a late `changed` cannot call
    // syncButtons() on a partly destroyed row.
    subscribe(nullptr);
}

// Takes over new data for the same reply or moves the row to another one, told apart by clientId.
// For the same reply, the given feedback counts only if it differs from the last one given. So
// after a local like, a refresh that still says `none` leaves the like in place. Another reply
// drops the copied mark and takes its feedback as given.
void ChatAssistantResponseActions::setParams(ChatAssistantActionsParams params)
{
    const bool sameReply = params.clientId == m_params.clientId;
    if (!sameReply) {
        m_copyReset->stop();
        m_copied = false;
        m_feedback = params.feedback;
    } else if (params.feedback != m_params.feedback) {
        m_feedback = params.feedback;
    }
    // Compared before m_params is overwritten. For the speech service only its presence matters
    // here, since that decides whether a button exists; swapping one service for another needs
    // just the new subscription below.
    const bool rebuild = static_cast<bool>(params.ttsService) != static_cast<bool>(m_params.ttsService)
        || params.showMoreMenu != m_params.showMoreMenu || params.topPadding != m_params.topPadding || !sameReply;
    m_params = std::move(params);
    setObjectName(u"assistant-response-actions-"_s + m_params.clientId);
    subscribe(m_params.ttsService);
    if (rebuild) {
        // build() ends by syncing sources, buttons and menu itself, so nothing is left to do here.
        build();
        return;
    }
    syncSources();
    syncButtons();
    syncMenu();
}

// Replaces the sources chip instead of updating it. The old one is hidden at once because
// deleteLater() waits for the event loop, and until then both would show in the row. Needs m_row
// and m_tts to be those of the current row.
void ChatAssistantResponseActions::syncSources()
{
    if (m_sources) {
        m_sources->hide();
        m_sources->deleteLater();
        m_sources = nullptr;
    }
    if (m_params.sources.isEmpty())
        return;
    m_sources = new ChatSourcesToolbarChip(m_params.sources, m_params.isKbSources, this);
    // After read aloud, copy, like and dislike.
    m_row->insertWidget(m_tts ? 4 : 3, m_sources);
}

// Keeps at most one connection to the speech service. Calling it again with the same service
// returns early, otherwise one `changed` would run syncButtons() several times. A null service
// drops the connection.
void ChatAssistantResponseActions::subscribe(ChatTtsService *service)
{
    if (m_subscribed == service && (service || !m_ttsConnection))
        return;
    disconnect(m_ttsConnection);
    m_ttsConnection = {};
    m_subscribed = service;
    if (service)
        m_ttsConnection = connect(service, &ChatTtsService::changed, this, [this] { syncButtons(); });
}

void ChatAssistantResponseActions::build()
{
    // A widget takes a new layout only once the old one is gone. Deleting the layout leaves its
    // widgets behind as children, so the loop below removes them.
    delete layout();
    // Later: a click of the old row may be what led here.
    for (QWidget *old : findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
        old->hide();
        // Detached at once, so that the old widgets no longer count as children of this one while
        // they wait to be deleted.
        old->setParent(nullptr);
        old->deleteLater();
    }
    // These three are not made in every build, so a pointer left from the old row would be used by
    // the sync methods. Copy, like and dislike are always made anew below.
    m_tts = nullptr;
    m_sources = nullptr;
    m_more = nullptr;

    const QString id = m_params.clientId;
    const qreal tight = nolkSpace(this).inlineTight();
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, m_params.topPadding, 0, 0);
    column->setSpacing(int(tight));

    // A layout, not a widget: the actions sit one level higher.
    m_row = new QHBoxLayout;
    m_row->setContentsMargins(0, 0, 0, 0);
    m_row->setSpacing(int(tight));
    column->addLayout(m_row);
    if (m_params.ttsService) {
        m_tts = new ChatAssistantActionButton(u"assistant-action-tts-"_s + id, this);
        m_tts->setOnPressed([this] { readAloud(); });
        m_row->addWidget(m_tts);
    }
    m_copy = new ChatAssistantActionButton(u"assistant-action-copy-"_s + id, this);
    m_copy->setOnPressed([this] { copy(); });
    m_row->addWidget(m_copy);
    m_like = new ChatAssistantActionButton(u"assistant-action-like-"_s + id, this);
    m_like->setOnPressed([this] { rate(AssistantMessageFeedback::like); });
    m_row->addWidget(m_like);
    m_dislike = new ChatAssistantActionButton(u"assistant-action-dislike-"_s + id, this);
    m_dislike->setOnPressed([this] { rate(AssistantMessageFeedback::dislike); });
    m_row->addWidget(m_dislike);
    if (m_params.showMoreMenu) {
        auto *anchor = new ChatAssistantActionButton(u"assistant-action-more-"_s + id);
        anchor->setLook(S::current().chatMore(), u"assets/icons/nolk/ellipsis.svg"_s, false);
        m_more = new NolkPopover(anchor, this);
        m_more->setOpenOnClick(true);
        m_more->setPlacement(NolkPopoverPlacement::bottomEnd);
        m_more->setMinWidth(144);
        m_more->setMaxWidth(144);
        m_more->setSemanticLabel(S::current().chatMore());
        anchor->setOnPressed([this] {
            if (m_more)
                m_more->showPanel();
        });
        m_row->addWidget(m_more);
    }
    m_row->addStretch(1);
    // Needs the finished row: the chip goes in at a fixed index, which puts it right after dislike
    // and ahead of the more menu and the stretch.
    syncSources();

    // Made without a parent; adding it to the column gives it to this widget.
    auto *disclaimer = new ChatAiDisclaimer(S::current().chatAiDisclaimer());
    disclaimer->setObjectName(u"assistant-ai-disclaimer-"_s + id);
    disclaimer->setTextAlign(Qt::AlignLeading);
    column->addWidget(disclaimer);
    syncButtons();
    syncMenu();
}

// Derives the look of all buttons from m_params, m_copied, m_feedback and the speech service, so
// callers change the state first and then call this. It can be called at any time after build().
void ChatAssistantResponseActions::syncButtons()
{
    const S &s = S::current();
    if (m_tts) {
        const ChatTtsState state = m_params.ttsService ? m_params.ttsService->state() : ChatTtsState {};
        // The service's state covers all replies. Without this check, the row of one reply would
        // show loading or playing while another is read aloud.
        const bool active = state.isActiveFor(m_params.clientId);
        const bool loading = active && state.phase == ChatTtsPhase::loading;
        const bool playing = active && state.phase == ChatTtsPhase::playing;
        m_tts->setLook(loading       ? s.chatTtsLoading()
                           : playing ? s.chatStopReading()
                                     : s.chatReadAloud(),
                       playing ? u"assets/icons/nolk/tts-playing.svg"_s : u"assets/icons/nolk/speak.svg"_s, playing);
        m_tts->setBusy(loading);
    }
    m_copy->setLook(m_copied ? s.msgCopied() : s.msgCopy(),
                    m_copied ? u"assets/icons/nolk/check.svg"_s : u"assets/icons/nolk/copy.svg"_s, m_copied,
                    &NolkColors::statusSuccess);
    const bool liked = m_feedback == AssistantMessageFeedback::like;
    const bool disliked = m_feedback == AssistantMessageFeedback::dislike;
    m_like->setLook(liked ? s.chatUnlike() : s.chatLike(),
                    liked ? u"assets/icons/nolk/thumb-up-filled.svg"_s : u"assets/icons/nolk/thumb-up.svg"_s, liked);
    m_dislike->setLook(disliked ? s.chatUndislike() : s.chatDislike(),
                       disliked ? u"assets/icons/nolk/thumb-down-filled.svg"_s : u"assets/icons/nolk/thumb-down.svg"_s,
                       disliked);
}

// Builds the whole list of entries again. `enabled` is a snapshot of m_sharing, so this must run
// after each change of that flag as well as after new params.
void ChatAssistantResponseActions::syncMenu()
{
    if (!m_more)
        return;
    const S &s = S::current();
    QList<NolkPopoverAction> actions;
    if (m_params.onRegenerate) {
        actions.append({.label = s.chatRegenerate(),
                        .icon = u"assets/icons/nolk/refresh.svg"_s,
                        .onSelected = [regenerate = m_params.onRegenerate] { regenerate(); }});
    }
    actions.append({.label = s.chatShare(),
                    .icon = u"assets/icons/nolk/share.svg"_s,
                    .onSelected =
                        [self = QPointer(this)] {
                            if (self)
                                self->share();
                        },
                    .enabled = !m_sharing});
    actions.append({.label = s.commonDelete(),
                    .icon = u"assets/icons/nolk/trash.svg"_s,
                    .onSelected =
                        [remove = m_params.onDelete] {
                            if (remove)
                                remove();
                        },
                    .destructive = true});
    m_more->setActions(actions);
}

void ChatAssistantResponseActions::copy()
{
    const QString text = buildCopyableAssistantText(m_params.blocks, m_params.replyText.trimmed());
    // On failure the button keeps its look, and a toast tells the user instead.
    if (!copyPlainTextToClipboard(text)) {
        showNolkToast(this, S::current().chatCopyFailed());
        return;
    }
    // Restarted in full, so a second copy shortly after the first shows its mark for the whole
    // duration and is not cut short by the earlier timer.
    m_copyReset->stop();
    m_copied = true;
    m_copyReset->start();
    syncButtons();
}

void ChatAssistantResponseActions::readAloud()
{
    if (!m_params.ttsService)
        return;
    const QString text = buildCopyableAssistantText(m_params.blocks, m_params.replyText.trimmed());
    if (text.isEmpty()) {
        showNolkToast(this, S::current().chatNothingToRead());
        return;
    }
    // The button is not touched here: it changes when the service emits `changed` and
    // syncButtons() reads the new state.
    spawn(kResponseActionsTag, u"read aloud"_s, m_params.ttsService->playText(m_params.clientId, text));
}

// Pressing the active rating takes it back, pressing the other one switches over: like on a liked
// reply gives `none`, like on a disliked one gives `like`. With a single value the two can never
// both be set. The callback gets the resulting value, not the one pressed, and comes last, when
// the row already shows it.
void ChatAssistantResponseActions::rate(AssistantMessageFeedback asked)
{
    m_feedback = asked == m_feedback ? AssistantMessageFeedback::none : asked;
    syncButtons();
    if (m_params.onFeedback)
        m_params.onFeedback(m_feedback);
}

void ChatAssistantResponseActions::share()
{
    // The menu entry is disabled while a link is being created; this also stops a call that
    // arrives by another way, so two links are not requested at once.
    if (m_sharing)
        return;
    if (!m_params.createShareLink) {
        BusinessAnalytics::failure(kSharedEvent, u"share_creator_unavailable"_s);
        showNolkToast(this, S::current().chatShareLinkCreateFailed());
        return;
    }
    spawn(kResponseActionsTag, u"share"_s, runShare());
}

// Creates the link, shows the dialog for it, and sends it by mail if the dialog returns a choice.
// m_sharing covers only the first step: it is cleared before the dialog opens, on success as on
// failure.
QCoro::Task<> ChatAssistantResponseActions::runShare()
{
    const QPointer<ChatAssistantResponseActions> self(this);
    m_sharing = true;
    syncMenu();
    QCoro::Task<MessageShareCreateResult> creating = m_params.createShareLink();
    const MessageShareCreateResult result = co_await std::move(creating);
    // The row may have been destroyed during the wait, so this comes before any member is touched,
    // m_sharing included.
    if (!self)
        co_return;
    m_sharing = false;
    syncMenu();
    if (!result.isSuccess()) {
        BusinessAnalytics::failure(kSharedEvent, result.resMessage);
        // A message that came with the result is preferred; a missing or blank one falls back to
        // the general text.
        const QString message = result.resMessage.value_or(QString()).trimmed();
        showNolkToast(this, message.isEmpty() ? S::current().chatShareLinkCreateFailed() : message);
        co_return;
    }
    QCoro::Task<std::optional<NolkLinkShareResult>> dialog
        = showNolkLinkShareDialog(this, S::current().chatShareConversationTitle(), S::current().shareSheetExpires(),
                                  result.shareUrl.trimmed(), [self](QString link) -> QCoro::Task<bool> {
                                      if (!self)
                                          co_return false;
                                      QCoro::Task<bool> copying = self->copyLink(std::move(link));
                                      co_return co_await std::move(copying);
                                  });
    const std::optional<NolkLinkShareResult> chosen = co_await std::move(dialog);
    // An empty `chosen` means the dialog ended without a link to forward, so there is nothing more
    // to do.
    if (!self || !chosen)
        co_return;
    QCoro::Task<> forwarding = forwardByMail(chosen->link);
    co_await std::move(forwarding);
}

// The returned value tells the share dialog whether the link was copied; a failure also shows a
// toast on this row.
QCoro::Task<bool> ChatAssistantResponseActions::copyLink(QString link)
{
    if (copyShareLinkReported(kSharedEvent, link))
        co_return true;
    showNolkToast(this, S::current().chatCopyLinkFailed());
    co_return false;
}

QCoro::Task<> ChatAssistantResponseActions::forwardByMail(QString link)
{
    const QPointer<ChatAssistantResponseActions> self(this);
    const QUrl uri = chatShareMailUri(S::current().shareMailSubject(), link);
    QCoro::Task<bool> opening = openShareMailReported(kSharedEvent, uri);
    const bool opened = co_await std::move(opening);
    // Success needs no message, and without the row there is nowhere to show one. The toast is
    // left for a mail link that could not be opened.
    if (!self || opened)
        co_return;
    showNolkToast(this, S::current().chatNoMailApp());
}

} // namespace nolk
