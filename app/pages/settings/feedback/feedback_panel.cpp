/*
 * Shows a user's feedback in one settings panel that switches between a list, the detail of one
 * entry and a contact form. The panel keeps the choice in m_subpage, and build() discards the
 * current body and makes a new one from the panel's fields and the feedback provider. Navigation
 * therefore sets the fields first, then calls build(), then publishHeader() to pass the title and
 * its actions to the host. Sending runs as a coroutine that may outlast the panel, and a success
 * invalidates the provider that the list listens to.
 */
#include "app/pages/settings/feedback/feedback_panel.h"

#include "app/generated/l10n/l10n.h"
#include "app/generated/nolk_build_info.h"
#include "app/providers/settings/feedback_settings_provider.h"
#include "app/providers/settings/user_profile_summary_provider.h"
#include "app/theme/nolk_theme_context.h"
#include "app/widgets/base/nolk_button.h"
#include "app/widgets/base/nolk_status.h"
#include "app/widgets/base/nolk_surface.h"
#include "app/widgets/base/nolk_text.h"
#include "app/widgets/base/nolk_text_field.h"
#include "app/widgets/base/nolk_widget_metrics.h"
#include "app/widgets/composite/nolk_identity.h"
#include "runtime/async/spawn.h"

#include <QtCore/QEvent>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

constexpr QStringView kFeedbackPanelTag = u"FeedbackPanel";
// A few cards a frame keep the frame short while the column lays out again.
constexpr qsizetype kFeedbackCardsPerFrame = 4;

NolkBadge *feedbackBadge(const QWidget *context, bool replied)
{
    const S s = S::of(context);
    return new NolkBadge(replied ? s.settingsFeedbackReplied() : s.settingsFeedbackPending(),
                         replied ? NolkTone::success : NolkTone::accent);
}

// Stacks the children inside a card inset and wraps the stack in a surface. Adding them to the
// layout makes the inner column their parent, so callers pass fresh widgets and keep no ownership.
QWidget *feedbackColumn(const QList<QWidget *> &children, NolkSurfaceVariant variant)
{
    auto *column = new QWidget;
    auto *layout = new QVBoxLayout(column);
    const int inset = nolkPx(nolkSpace(column).insetCard());
    layout->setContentsMargins(inset, inset, inset, inset);
    layout->setSpacing(nolkPx(nolkSpace(column).stackRelated()));
    for (QWidget *child : children)
        layout->addWidget(child);
    return new NolkSurface(variant, column);
}

// Lays the children out in one line, where the child at stretchIndex takes the spare width. With
// avatar, time and badge and an index of 1, the time stretches and pushes the badge to the far
// edge.
QWidget *feedbackRow(const QList<QWidget *> &children, int stretchIndex)
{
    auto *row = new QWidget;
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(nolkPx(nolkSpace(row).stackRelated()));
    for (int i = 0; i < children.size(); ++i)
        layout->addWidget(children.at(i), i == stretchIndex ? 1 : 0, Qt::AlignVCenter);
    return row;
}

// The avatar shows the name's first character (a code point, not half of one).
QString firstCharacter(const QString &name)
{
    // at(0) below needs at least one character, so an empty name returns early.
    if (name.isEmpty())
        return name;
    // A name that starts with an emoji begins with a high surrogate, so two UTF-16 units are kept;
    // "Ann" gives "A". The size check covers a high surrogate that stands alone at the end.
    return name.left(name.at(0).isHighSurrogate() && name.size() > 1 ? 2 : 1);
}

NolkText *metaText(const QString &text)
{
    return new NolkText(text, NolkTextVariant::caption, NolkTextTone::meta, NolkTextWeight::regular);
}

} // namespace

FeedbackCard::FeedbackCard(const QJsonObject &item, std::function<void()> onTap, QWidget *parent)
    : SettingsRowBase(parent)
{
    setObjectName(u"feedback-card"_s);
    setFocusPolicy(Qt::StrongFocus);
    const FeedbackItemView view = FeedbackItemView::of(item);
    const S s = S::of(this);
    setSemanticLabel(s.settingsFeedbackViewDetailA11y());
    setOnPressed(std::move(onTap));
    auto *content = new NolkText(view.content, NolkTextVariant::body, NolkTextTone::primary, NolkTextWeight::regular);
    content->setMaxLines(3);
    content->setEllipsis(true);
    auto *time = metaText(view.createTime);
    // The inner row holds avatar, time and badge, with the time stretched; the content, at most
    // three lines, goes below it.
    QWidget *surface = feedbackColumn({feedbackRow({new NolkAvatar(firstCharacter(s.settingsFeedbackSelf()),
                                                                   NolkAvatarSize::sm, NolkAvatarTone::brand),
                                                    time, feedbackBadge(this, view.replied)},
                                                   1),
                                       content},
                                      NolkSurfaceVariant::card);
    // findChildren descends through all levels, so a click on the nested text, avatar or badge
    // passes through to the card, which holds the press handler.
    for (QWidget *child : surface->findChildren<QWidget *>())
        child->setAttribute(Qt::WA_TransparentForMouseEvents);
    surface->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(surface);
}

// Adds one batch of cards starting at from, then queues itself for the rest. The view's column
// must already end with its stretch, because each card is inserted just before the last layout
// item, which also keeps the cards in list order.
void appendFeedbackCards(SettingsPanelScrollView *view, QList<QJsonObject> items, qsizetype from,
                         std::function<void(const QJsonObject &)> onOpen)
{
    // With 10 items the batches cover 0 to 3, 4 to 7 and 8 to 9; in the last one min(10, 12) gives
    // 10 and the chain stops. An empty list stops at once.
    const qsizetype end = std::min(items.size(), from + kFeedbackCardsPerFrame);
    QVBoxLayout *column = view->column();
    for (qsizetype i = from; i < end; ++i) {
        const QJsonObject item = items.at(i);
        auto *card = new FeedbackCard(item, [onOpen, item] { onOpen(item); });
        // Before the column's closing stretch.
        column->insertWidget(column->count() - 1, card);
    }
    if (end >= items.size())
        return;
    // A rebuild can delete the view between two batches. The queued call is bound to the view and
    // also checks the guard, so the remaining cards are dropped with it.
    const QPointer<SettingsPanelScrollView> guard(view);
    // Items and callback are moved from batch to batch, so the chain owns its data and does not
    // depend on the provider's list staying the same.
    QMetaObject::invokeMethod(
        view,
        [guard, items = std::move(items), end, onOpen = std::move(onOpen)]() mutable {
            if (guard)
                appendFeedbackCards(guard, std::move(items), end, std::move(onOpen));
        },
        Qt::QueuedConnection);
}

FeedbackPanel::FeedbackPanel(ProviderContainer &container,
                             std::function<void(std::optional<SettingsSubpageHeader>)> onHeaderChanged, QWidget *parent)
    : QWidget(parent)
    , m_container(container)
    , m_onHeaderChanged(std::move(onHeaderChanged))
    , m_layout(new QVBoxLayout(this))
{
    setObjectName(u"feedback-panel"_s);
    // A subpage whose control went keeps the keyboard here, so that Escape reaches the page.
    setFocusPolicy(Qt::ClickFocus);
    m_layout->setContentsMargins(0, 0, 0, 0);
    // Provider changes rebuild only the home list. The detail page draws from the copy in
    // m_selected, and the contact form would lose its cursor and focus if it were replaced while
    // someone types.
    m_subscription = m_container.listen(
        feedbackSettingsProvider, [this](const AsyncValue<FeedbackSettings> &, const AsyncValue<FeedbackSettings> &) {
            // The contact view keeps its field; only its address follows.
            if (m_subpage == FeedbackSubpage::home)
                build();
        });
    build();
    const QPointer<FeedbackPanel> self(this);
    // The first header goes out from the event loop, after the constructor has returned. The
    // subpage check stops it from replacing a header that _openDetail or _openContact has
    // published by then.
    QMetaObject::invokeMethod(
        this,
        [self] {
            if (self && self->m_subpage == FeedbackSubpage::home)
                self->syncHomeHeader();
        },
        Qt::QueuedConnection);
}

FeedbackPanel::~FeedbackPanel() = default;

// Uses the loaded address once there is one. Before loading, or when the loaded value is only
// blanks and trims to nothing, kSupportEmail is returned, so the contact page does not have to
// wait for the provider.
QString FeedbackPanel::supportAddress() const
{
    const AsyncValue<FeedbackSettings> state = m_container.read(feedbackSettingsProvider);
    const QString loaded = state.value() ? state.value()->supportEmail.trimmed() : QString();
    return loaded.isEmpty() ? kSupportEmail.toString() : loaded;
}

// Replaces the whole body with the widgets for m_subpage. Whatever must survive has to live in the
// panel's fields, as m_text, m_selected and the submit flags do, because the old widgets and their
// focus are gone afterwards.
void FeedbackPanel::build()
{
    // The old body is deleted before the new one is made, so the layout never holds two; deleting
    // null on the first call does nothing.
    delete m_body.data();
    QWidget *body = nullptr;
    switch (m_subpage) {
    case FeedbackSubpage::home: body = buildHome(); break;
    case FeedbackSubpage::detail: body = buildDetail(); break;
    case FeedbackSubpage::contact: body = buildContact(); break;
    }
    m_body = body;
    m_layout->addWidget(body);
    body->show();
}

QWidget *FeedbackPanel::buildHome()
{
    const S s = S::of(this);
    const AsyncValue<FeedbackSettings> state = m_container.read(feedbackSettingsProvider);
    // Only a load without an earlier value shows the loading view; a reload that still carries a
    // value goes on to show the list.
    if (state.isLoading() && !state.value())
        return new SettingsPanelLoading;
    // An error is shown even if an older value is still there. The last check also means that
    // value() can be dereferenced from here on.
    if (state.hasError() || !state.value()) {
        // The retry captures the container and not the panel, so it needs no guard for the panel
        // but relies on the container outliving this view.
        ProviderContainer *container = &m_container;
        return new SettingsPanelError([container] { container->invalidate(feedbackSettingsProvider); },
                                      s.settingsFeedbackLoadFailed());
    }
    const QList<QJsonObject> &items = state.value()->items;
    if (items.isEmpty()) {
        auto *empty = new NolkEmptyState({.icon = u"assets/icons/nolk/chat-bubble.svg"_s,
                                          .title = s.settingsFeedbackEmptyTitle(),
                                          .message = s.settingsFeedbackEmptyMessage(),
                                          .layout = NolkEmptyStateLayout::page});
        empty->setObjectName(u"feedback-empty"_s);
        auto *view = new SettingsPanelScrollView({empty});
        view->column()->insertStretch(0, 1);
        view->column()->addStretch(1);
        view->setObjectName(u"feedback-home"_s);
        return view;
    }
    // Cards report a tap through a guarded pointer, since the callback is also carried by the
    // queued batches.
    const QPointer<FeedbackPanel> self(this);
    auto *view = new SettingsPanelScrollView({});
    view->column()->setSpacing(nolkPx(nolkSpace(this).stackRelated()));
    view->setObjectName(u"feedback-home"_s);
    appendFeedbackCards(view, items, 0, [self](const QJsonObject &item) {
        if (self)
            self->_openDetail(item);
    });
    return view;
}

// Builds the page from m_selected and the current profile, without reading the feedback provider.
// With nothing selected, an empty object is used in its place.
QWidget *FeedbackPanel::buildDetail()
{
    const S s = S::of(this);
    const FeedbackItemView view = FeedbackItemView::of(m_selected.value_or(QJsonObject {}));
    const AsyncValue<UserProfileSummary> profile = m_container.read(userProfileSummaryProvider);
    // A nickname of only blanks trims to nothing and falls back to the generic self label, which
    // also supplies the avatar's character.
    QString name = profile.value() ? profile.value()->nickname.trimmed() : QString();
    if (name.isEmpty())
        name = s.settingsFeedbackSelf();

    QList<QWidget *> mine {
        feedbackRow({new NolkAvatar(firstCharacter(name), NolkAvatarSize::sm, NolkAvatarTone::brand),
                     new NolkText(name, NolkTextVariant::body, NolkTextTone::primary, NolkTextWeight::semibold),
                     feedbackBadge(this, view.replied)},
                    1),
        new NolkText(view.content, NolkTextVariant::body, NolkTextTone::primary, NolkTextWeight::regular)};
    if (!view.createTime.isEmpty())
        mine.append(metaText(view.createTime));

    // An entry has either a reply card or a plain processing line, decided by the reply text
    // alone. The badge above follows view.replied instead.
    QWidget *reply = nullptr;
    if (!view.reply.isEmpty()) {
        QList<QWidget *> parts {
            feedbackRow({new NolkAvatar(u"N"_s, NolkAvatarSize::sm, NolkAvatarTone::neutral),
                         new NolkText(s.settingsFeedbackSupport(), NolkTextVariant::body, NolkTextTone::primary,
                                      NolkTextWeight::semibold)},
                        1),
            new NolkText(view.reply, NolkTextVariant::body, NolkTextTone::primary, NolkTextWeight::regular)};
        if (!view.replyTime.isEmpty())
            parts.append(metaText(view.replyTime));
        reply = feedbackColumn(parts, NolkSurfaceVariant::subtle);
        reply->setObjectName(u"feedback-reply"_s);
    } else {
        reply = new NolkText(s.settingsFeedbackProcessing(), NolkTextVariant::body, NolkTextTone::secondary,
                             NolkTextWeight::regular);
        reply->setObjectName(u"feedback-processing"_s);
    }
    auto *page = new SettingsPanelScrollView({feedbackColumn(mine, NolkSurfaceVariant::card), reply});
    page->column()->setSpacing(nolkPx(nolkSpace(this).stackRelated()));
    page->setObjectName(u"feedback-detail"_s);
    return page;
}

// Builds the form from m_submitted, m_submitting and m_text, so it can be remade at any moment,
// even during a send, and come back in the same state.
QWidget *FeedbackPanel::buildContact()
{
    const S s = S::of(this);
    const QPointer<FeedbackPanel> self(this);
    QList<QWidget *> children;
    if (m_submitted) {
        auto *alert = new NolkInlineAlert(s.settingsFeedbackSubmittedTitle(), NolkTone::success,
                                          s.settingsFeedbackSubmittedMessage());
        alert->setObjectName(u"feedback-submitted"_s);
        children.append(alert);
    }
    children.append(new NolkText(s.settingsFeedbackContactEmail(), NolkTextVariant::body, NolkTextTone::primary,
                                 NolkTextWeight::semibold));
    const QString address = supportAddress();
    auto *addressText = new NolkText(address, NolkTextVariant::body, NolkTextTone::primary, NolkTextWeight::regular);
    addressText->setObjectName(u"feedback-support-address"_s);
    // The address is captured by value, so the link copies exactly the text shown beside it. Only
    // the confirmation tip needs the panel to be alive.
    auto *copy = new NolkTextLink(s.settingsFeedbackCopy(), [self, address] {
        QGuiApplication::clipboard()->setText(address);
        if (self)
            showSettingsTip(self, S::of(self).msgCopied());
    });
    copy->setObjectName(u"feedback-copy"_s);
    QWidget *addressRow = feedbackRow({addressText, copy}, 0);
    const int inset = nolkPx(nolkSpace(this).insetControl());
    addressRow->layout()->setContentsMargins(inset, inset, inset, inset);
    children.append(new SettingsPanelSection(std::nullopt, {addressRow}));
    children.append(new NolkText(s.settingsFeedbackContentLabel(), NolkTextVariant::body, NolkTextTone::primary,
                                 NolkTextWeight::semibold));
    // Every edit is mirrored into m_text, which outlives the field; setText below puts the draft
    // back after a rebuild or a return to this page.
    m_area = new NolkTextArea({.hint = s.settingsFeedbackContentHint(),
                               .minLines = 4,
                               .enabled = !m_submitting,
                               .onChanged = [self](const QString &text) {
                                   if (self)
                                       self->m_text = text;
                               }});
    m_area->setObjectName(u"feedback-content"_s);
    m_area->setText(m_text);
    children.append(m_area);
    auto *actions = new NolkDesktopActionGroup({.primaryLabel = s.settingsFeedbackSubmit()});
    m_submit = actions->primaryButton();
    m_submit->setObjectName(u"feedback-submit"_s);
    children.append(actions);
    auto *page = new SettingsPanelScrollView(children);
    page->column()->setSpacing(nolkPx(nolkSpace(this).stackRelated()));
    page->setObjectName(u"feedback-contact"_s);
    // Has to run after m_area and m_submit are assigned. It also gives the button its press
    // handler, which is not set anywhere else.
    syncSubmit();
    return page;
}

// Brings the field and button in line with the two flags, and must be called after either changes
// unless build() follows. Sending takes precedence over submitted: the label and loading state
// show the send, and the field is locked only during it.
void FeedbackPanel::syncSubmit()
{
    if (m_area)
        m_area->setEnabledState(!m_submitting);
    if (!m_submit)
        return;
    const S s = S::of(this);
    m_submit->setLabel(m_submitting      ? s.settingsFeedbackSubmitting()
                           : m_submitted ? s.settingsFeedbackSubmitted()
                                         : s.settingsFeedbackSubmit());
    m_submit->setLoading(m_submitting);
    m_submit->setVariant(m_submitted ? NolkButtonVariant::inactive : NolkButtonVariant::primary);
    const QPointer<FeedbackPanel> self(this);
    // During a send and after a success the handler is an empty function, so a press starts
    // nothing. submitIn checks the same flags again for calls already on their way.
    m_submit->setOnPressed(m_submitting || m_submitted ? std::function<void()>() : [self] {
        if (self)
            spawn(kFeedbackPanelTag, u"submit"_s, self->_submit());
    });
}

void FeedbackPanel::syncHomeHeader()
{
    if (!m_onHeaderChanged)
        return;
    const QPointer<FeedbackPanel> self(this);
    const QString contact = S::of(this).settingsFeedbackContactTitle();
    // Home passes an empty back action and a factory that makes the contact button under the
    // parent it is given. The label is captured as text, so a language change needs a new header.
    m_onHeaderChanged(
        SettingsSubpageHeader {S::of(this).settingsFeedbackTitle(), {}, [self, contact](QWidget *parent) -> QWidget * {
                                   auto *button = new NolkButton(contact, parent);
                                   button->setObjectName(u"feedback-contact-us"_s);
                                   button->setSize(NolkControlSize::xs);
                                   button->setWeight(NolkTextWeight::semibold);
                                   button->setAccessoryPlacement(NolkButtonAccessoryPlacement::edge);
                                   button->setOnPressed([self] {
                                       if (self)
                                           self->_openContact();
                                   });
                                   return button;
                               }});
}

// Reads m_subpage, so it belongs after the switch. Detail and contact differ only in the title;
// both pass _goHome as the back action and no extra button.
void FeedbackPanel::publishHeader()
{
    if (m_subpage == FeedbackSubpage::home) {
        syncHomeHeader();
        return;
    }
    if (!m_onHeaderChanged)
        return;
    const S s = S::of(this);
    const QPointer<FeedbackPanel> self(this);
    m_onHeaderChanged(SettingsSubpageHeader {m_subpage == FeedbackSubpage::detail ? s.settingsFeedbackDetailTitle()
                                                                                  : s.settingsFeedbackContactTitle(),
                                             [self] {
                                                 if (self)
                                                     self->_goHome();
                                             },
                                             {}});
}

void FeedbackPanel::_openDetail(const QJsonObject &item)
{
    // The item is a reference into the tapped card's callback, and build() deletes that card. It
    // is copied first and must not be read after the rebuild.
    m_selected = item;
    m_subpage = FeedbackSubpage::detail;
    build();
    // The focused card went with the old body, so the panel takes the keyboard focus itself.
    setFocus(Qt::OtherFocusReason);
    publishHeader();
}

void FeedbackPanel::_openContact()
{
    // Clears an earlier success so that the form opens ready to send; m_text is left alone, which
    // brings an unsent draft back.
    m_submitted = false;
    m_subpage = FeedbackSubpage::contact;
    build();
    publishHeader();
    if (m_area)
        m_area->setFocus(Qt::OtherFocusReason);
}

void FeedbackPanel::_goHome()
{
    m_selected.reset();
    // The draft is dropped only if it was sent, so this test must come before the flag is reset.
    // Leaving with an unsent text keeps it for the next visit.
    if (m_submitted)
        m_text.clear();
    m_submitted = false;
    m_subpage = FeedbackSubpage::home;
    build();
    setFocus(Qt::OtherFocusReason);
    publishHeader();
}

QCoro::Task<> FeedbackPanel::_submit()
{
    return submitIn(QPointer<FeedbackPanel>(this));
}

// Works through a guarded pointer held by value in the coroutine frame and not through this,
// because the panel may be destroyed while the send is awaited.
QCoro::Task<> FeedbackPanel::submitIn(QPointer<FeedbackPanel> self)
{
    if (!self || self->m_submitting || self->m_submitted)
        co_return;
    const QString text = self->m_text.trimmed();
    if (text.isEmpty()) {
        showSettingsTip(self, S::of(self).settingsFeedbackContentRequired());
        co_return;
    }
    // The flag is set before the first suspension, so a second press during the send ends at the
    // check above.
    self->m_submitting = true;
    self->syncSubmit();
    FeedbackSettingsNotifier *notifier = self->m_container.notifier(feedbackSettingsProvider);
    QCoro::Task<bool> sending = notifier->submit(text);
    const bool sent = co_await std::move(sending);
    // The panel must be tested again after the await, before any member is touched.
    if (!self)
        co_return;
    self->m_submitting = false;
    if (sent) {
        self->m_submitted = true;
        self->m_container.invalidate(feedbackSettingsProvider);
        // If the user has gone elsewhere meanwhile, the form is not rebuilt; the invalidated
        // provider refreshes the list. On the contact page the rebuild adds the success notice and
        // settles the button.
        if (self->m_subpage == FeedbackSubpage::contact)
            self->build();
        co_return;
    }
    // After a failure m_text is untouched and the field and button become usable again, so the
    // same text can be resent.
    self->syncSubmit();
    showSettingsTip(self, S::of(self).settingsFeedbackSubmitFailed());
}

void FeedbackPanel::changeEvent(QEvent *event)
{
    // Texts are fixed when widgets are built, so a new language needs both a new body and a new
    // header. Subpage, draft and submit state survive in the fields.
    if (event->type() == QEvent::LanguageChange) {
        build();
        publishHeader();
    }
    QWidget::changeEvent(event);
}

} // namespace nolk
