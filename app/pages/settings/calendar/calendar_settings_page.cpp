/*
 * Shows the accounts a calendar can sync with and the display preferences, and runs the dialogs
 * that connect, manage, recover or disconnect an account. Sync state flows one way: the notifier
 * changes it, the page's listener picks a reaction and rebuilds the panel, and pure functions turn
 * the state into row models whose click kind selects a handler. Handlers are coroutines that hold
 * the page through a QPointer and test it again after an await before they touch the page, since
 * the dialog can close meanwhile. The selection dialogs share one busy flag, which admits one flow
 * at a time and is cleared by a scope object. Results reach the user as toasts, and the caller
 * learns of changes through the two callbacks.
 */
#include "app/pages/settings/calendar/calendar_settings_page.h"

#include "app/generated/l10n/l10n.h"
#include "app/pages/settings/calendar/calendar_selection_dialogs.h"
#include "app/providers/app_providers.h"
#include "app/providers/calendar/calendar_display_preferences.h"
#include "app/providers/calendar/calendar_sync_notifier.h"
#include "app/services/calendar/calendar_date_format.h"
#include "app/services/permissions/desktop_permissions.h"
#include "app/widgets/base/nolk_icon.h"
#include "app/widgets/base/nolk_pressable.h"
#include "app/widgets/base/nolk_segmented_control.h"
#include "app/widgets/base/nolk_surface.h"
#include "app/widgets/base/nolk_switch.h"
#include "app/widgets/base/overlays/nolk_desktop_dialog.h"
#include "app/widgets/base/overlays/nolk_dialogs.h"
#include "app/widgets/base/overlays/nolk_toast.h"
#include "app/widgets/business/settings_panel_widgets.h"
#include "runtime/async/spawn.h"
#include "runtime/log/log.h"

#include <QtCore/QEvent>
#include <QtCore/QTimer>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QVBoxLayout>

#include <array>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace nolk {
namespace {

constexpr QStringView kCalendarSettingsTag = u"CalendarSettingsPage";
// Shared by the account rows and the preference rows, so that both cards keep the same row height.
constexpr int kRowMinHeight = 56;
constexpr qreal kChevronSize = 12;

using Status = CalendarProviderAuthStatus;

// One row of the lookup. The text is a pointer to a member of S and not a string, so the table
// holds nothing in the UI language and can outlive a language change: the string is fetched from
// the S at hand on a match.
struct MessageEntry {
    QStringView key;
    QStringView chinese;
    QString (S::*text)() const;
};

// The notifier leaves a key, or the sync service's Chinese text as it came: each
// row matches either and shows the catalogue's text. The Chinese texts are data.
const std::array<MessageEntry, 20> &messageTable()
{
    // Built once, on the first call. The size has to equal the number of rows: too many do not
    // compile, while too few leave value-initialised rows at the end, with empty views that an
    // empty message would match and a null text pointer that must not be called.
    static const std::array<MessageEntry, 20> table {{
        {u"__connect_success__", u"连接成功", &S::calendarConnectSuccess},
        {u"__select_at_least_one__", u"请至少选择一个日历", &S::calendarSelectAtLeastOne},
        {u"__save_sync_scope_failed__", u"保存同步范围失败，请稍后再试", &S::calendarSaveSyncScopeFailed},
        {u"__auth_success_refresh__", u"授权成功，请关闭浏览器页面后刷新子日历", &S::calendarAuthSuccessRefresh},
        {u"__google_no_calendars__", u"您的 Google 日历没有可连接的日历", &S::calendarGoogleNoCalendars},
        {u"__outlook_no_calendars__", u"您的 Outlook 没有可连接的日历", &S::calendarOutlookNoCalendars},
        {u"__google_unsupported_market__", u"当前市场不支持 Google 日历", &S::calendarGoogleUnsupportedMarket},
        {u"__unbind_success__", u"日历解绑成功", &S::calendarUnbindSuccess},
        {u"__unbind_failed__", u"日历解绑失败，请稍后再试", &S::calendarUnbindFailed},
        {u"__system_macos_only__", u"系统日历仅支持 macOS", &S::calendarSystemMacOSOnly},
        {u"__system_sync_setup_failed__", u"系统日历同步设置失败", &S::calendarSystemSyncSetupFailed},
        {u"__system_push_failed__", u"同步系统日历失败", &S::calendarSystemPushFailed},
        {u"__unsupported_operation__", u"不支持的操作", &S::calendarUnsupportedOperation},
        {u"__network_error_retry__", u"网络异常，请稍后重试", &S::calendarNetworkErrorRetry},
        {u"__session_expired__", u"登录状态已失效", &S::calendarSessionExpired},
        {u"__auth_url_failed__", u"获取授权链接失败", &S::calendarAuthUrlFailed},
        {u"__google_manage_failed__", u"Google 日历操作失败", &S::calendarGoogleManageFailed},
        {u"__account_manage_failed__", u"日历账户操作失败", &S::calendarAccountManageFailed},
        {u"__calendar_sync_failed__", u"日历同步失败", &S::calendarSyncFailedGeneric},
        {u"__google_sync_failed__", u"Google 日历同步失败", &S::calendarGoogleSyncFailed},
    }};
    return table;
}

// The push service's own failure texts, which a failed save hands on as they are.
bool isRawPushFailure(const QString &message)
{
    // The first two texts must match whole; the third is compared as a prefix, so whatever detail
    // follows it is accepted too.
    return message == u"同步接口失败"_s || message == u"未能读取系统日历"_s || message.startsWith(u"同步异常"_s);
}

// Exactly the statuses for which statusCaption has a text. Keep the two in step:
// accountDescription asks for both before it shows a caption, and calendarAccountRowModel uses
// this test to offer recovery.
bool isFailure(Status status)
{
    return status == Status::expired || status == Status::failed || status == Status::syncFailed;
}

std::optional<QString> statusCaption(const S &s, Status status)
{
    // The default branch means there is nothing wrong to report, and callers take the missing
    // value as leave to show their ordinary text.
    switch (status) {
    case Status::expired: return s.calendarStatusExpired();
    case Status::failed: return s.calendarStatusFailed();
    case Status::syncFailed: return s.calendarStatusSyncFailed();
    default: return std::nullopt;
    }
}

// Counts what is ticked for syncing, not what the account holds: of five calendars with two
// selected the result is 2.
int selectedCount(const QList<ExternalCalendarInfo> &calendars)
{
    return int(std::count_if(calendars.cbegin(), calendars.cend(),
                             [](const ExternalCalendarInfo &info) { return info.selected; }));
}

// Chooses the line under an account's title, the first match winning: the email, with the failure
// caption joined on if there is one; the number of synced calendars; the bare failure caption; the
// linked or unlinked label. Without an email, syncFailed with 3 selected gives the summary for 3,
// but with 0 selected it gives the caption.
QString accountDescription(const S &s, const QString &connectedLabel, const QString &notConnectedLabel,
                           const std::optional<QString> &email, int count, Status status)
{
    const std::optional<QString> caption = statusCaption(s, status);
    // A missing email and one of nothing but blanks are treated alike, so neither leaves an empty
    // line or a caption hanging after a separator.
    const QString trimmed = email.value_or(QString()).trimmed();
    if (!trimmed.isEmpty())
        return caption ? trimmed + u" · "_s + *caption : trimmed;
    // A failed sync still counts as linked, since the selected calendars remain worth stating; an
    // expired or failed authorization does not.
    const bool linked = status == Status::authorized || status == Status::syncFailed;
    if (linked && count > 0)
        return s.calendarSyncedCalendarSummary(count);
    if (isFailure(status) && caption)
        return *caption;
    // Failures have returned by now, so linked here means authorized with no calendar selected.
    // Idle and authorizing accounts take the other label.
    return linked ? connectedLabel : notConnectedLabel;
}

// One provider's share of the sync state in a common shape, so that the row model needs no branch
// per provider. The field order matters: providerMeta fills it by position, and two swapped flags
// would still compile.
struct ProviderMeta {
    QString icon;
    QString title;
    QString description;
    Status status = Status::idle;
    bool connected = false;
    bool authorizing = false;
    bool disconnecting = false;
    bool syncing = false;
};

// Reads the fields of one provider out of the shared state and settles what connected means for
// it, which differs between the three. The result is a snapshot holding copies, with no tie to the
// state it came from.
ProviderMeta providerMeta(const S &s, CalendarSyncProvider provider, const CalendarSyncState &state)
{
    ProviderMeta meta;
    switch (provider) {
    case CalendarSyncProvider::system: {
        const int count = int(std::count_if(state.systemCalendars.cbegin(), state.systemCalendars.cend(),
                                            [](const SystemCalendarListItem &item) { return item.selected; }));
        // Connection comes first in the description, so calendars still marked as selected are not
        // counted for a disconnected system calendar. With 2 selected and connected the summary
        // for 2 is shown; with 0 the plain connected text.
        meta = {u"assets/icons/nolk/brand-icloud-calendar.svg"_s,
                s.calendarSystemCalendarMac(),
                !state.systemConnected() ? s.calendarSystemDisconnected()
                    : count > 0          ? s.calendarSyncedCalendarSummary(count)
                                         : s.calendarSystemConnected(),
                state.systemStatus,
                state.systemConnected(),
                false,
                state.systemDisconnecting,
                state.systemSyncingSelection};
        break;
    }
    case CalendarSyncProvider::google:
        // Connected also needs the authorized status here. An account the state calls connected
        // but whose status is, say, idle therefore falls through to the connect row.
        meta = {u"assets/icons/nolk/brand-google-calendar.svg"_s,
                s.calendarGoogleCalendar(),
                accountDescription(s, s.calendarGoogleAuthorized(), s.calendarStatusDisconnected(), state.googleEmail,
                                   selectedCount(state.googleCalendars), state.googleStatus),
                state.googleStatus,
                state.googleConnected() && state.googleStatus == Status::authorized,
                false,
                state.googleDisconnecting,
                state.googleSyncingSelection};
        break;
    case CalendarSyncProvider::outlook:
        // The same label is passed for linked and unlinked, so without an email, a selection or a
        // failure the description reads the same in both states.
        meta = {u"assets/icons/nolk/brand-outlook.svg"_s,
                s.calendarOutlookExchange(),
                accountDescription(s, s.calendarMicrosoftAccount(), s.calendarMicrosoftAccount(), state.outlookEmail,
                                   selectedCount(state.outlookCalendars), state.outlookStatus),
                state.outlookStatus,
                state.outlookConnected()
                    && (state.outlookStatus == Status::authorized || state.outlookStatus == Status::syncFailed),
                false,
                state.outlookDisconnecting,
                state.outlookSyncingSelection};
        break;
    }
    // Derived in one place for the three providers, from the status each branch has just set; the
    // false given in its position above is only a placeholder.
    meta.authorizing = meta.status == Status::authorizing;
    return meta;
}

// One account: icon, title over description, then the action or status and a chevron.
class CalendarAccountRow final : public SettingsRowBase {
public:
    // Builds the whole row from the model once; there is no update path, because the page replaces
    // its rows on a change. An empty onPressed gives a row that shows its state and cannot be
    // pressed.
    CalendarAccountRow(const CalendarAccountRowModel &model, std::function<void()> onPressed)
        : m_model(model)
    {
        setMinimumHeight(kRowMinHeight);
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(16, 8, 16, 8);
        row->setSpacing(12);
        auto *icon = new NolkIcon(model.icon);
        icon->setIconSize(24);
        row->addWidget(icon);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(2);
        auto *title
            = new NolkText(model.title, NolkTextVariant::body,
                           model.error ? NolkTextTone::danger : NolkTextTone::primary, NolkTextWeight::semibold);
        title->setObjectName(u"calendar-account-title"_s);
        texts->addWidget(title);
        auto *description
            = new NolkText(model.description, NolkTextVariant::caption, NolkTextTone::meta, NolkTextWeight::regular);
        description->setObjectName(u"calendar-account-description"_s);
        description->setEllipsis(true);
        texts->addWidget(description);
        // The stretch of 1 gives the texts the spare width and pushes the action, status and
        // chevron to the trailing edge.
        row->addLayout(texts, 1);
        // A label of blanks counts as none. The trimmed text is used again below for the
        // accessible name, so the two cannot differ.
        const QString action = model.actionLabel.value_or(QString()).trimmed();
        if (!action.isEmpty()) {
            auto *text = new NolkText(action, NolkTextVariant::caption, model.actionTone, NolkTextWeight::medium);
            text->setObjectName(u"calendar-account-action"_s);
            row->addWidget(text);
        }
        if (model.statusLabel) {
            auto *text = new NolkText(*model.statusLabel, NolkTextVariant::caption, NolkTextTone::meta,
                                      NolkTextWeight::regular);
            text->setObjectName(u"calendar-account-status"_s);
            row->addWidget(text);
        }
        if (model.chevron) {
            auto *chevron = new NolkIcon(u"assets/icons/nolk/chevron-right.svg"_s);
            chevron->setObjectName(u"calendar-account-chevron"_s);
            chevron->setIconSize(kChevronSize);
            row->addWidget(chevron);
        }
        // Screen readers get the title and the action in one phrase, since the texts are separate
        // widgets. The status stands in when there is no action; the rows made by
        // calendarAccountRowModel carry one or the other.
        const QString label
            = model.title + u" · "_s + (!action.isEmpty() ? action : model.statusLabel.value_or(QString()));
        setSemanticLabel(label);
        setAccessibleName(label);
        setIsButton(true);
        if (onPressed) {
            setOnPressed(std::move(onPressed));
            setClickCursor(Qt::PointingHandCursor);
        }
        // The order of these calls matters: the handler is installed above because hasOnPressed()
        // is asked here, and the focus policy below depends on isInteractive(), so it has to
        // follow. A row that cannot be pressed is thereby also left out of the tab order.
        setUsable(model.enabled && hasOnPressed());
        setFocusPolicy(isInteractive() ? Qt::StrongFocus : Qt::NoFocus);
        syncOpacity();
    }

    const CalendarAccountRowModel &model() const { return m_model; }

protected:
    // 0.42 when disabled, 0.68 while pressed, 0.88 while hovered.
    qreal targetOpacity() const override
    {
        // A row with no handler is a plain status line and stays fully opaque, such as one that
        // reads Connecting or Syncing.
        if (!hasOnPressed())
            return 1;
        // Reached by a row that has a handler but is not enabled, as when an account that is no
        // longer connected is still disconnecting: its click is connect while enabled is false.
        if (!isInteractive())
            return 0.42;
        return pressed() ? 0.68 : hovered() ? 0.88 : 1;
    }

private:
    CalendarAccountRowModel m_model;
};

// Title over description, then the trailing control; a divider under it when asked.
QWidget *preferenceRow(const QString &key, const QString &title, const QString &description, QWidget *trailing,
                       bool divider)
{
    // The outer box carries the key and has no margins, so the divider spans the card's full width
    // while the inner line keeps its padding. The widgets are made without a parent; adding them
    // to a layout hands them over, the caller's trailing control included.
    auto *box = new QWidget;
    box->setObjectName(key);
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *line = new QWidget;
    line->setMinimumHeight(kRowMinHeight);
    auto *row = new QHBoxLayout(line);
    row->setContentsMargins(16, 8, 16, 8);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(new NolkText(title, NolkTextVariant::body, NolkTextTone::primary, NolkTextWeight::semibold));
    texts->addWidget(new NolkText(description, NolkTextVariant::caption, NolkTextTone::meta, NolkTextWeight::regular));
    row->addLayout(texts, 1);
    row->addWidget(trailing);
    column->addWidget(line);
    if (divider)
        column->addWidget(new NolkDivider(Qt::Horizontal));
    return box;
}

} // namespace

// Tries the table first, then the raw push failures, and otherwise returns the message unchanged,
// so a text that nobody listed still reaches the user. For example __unbind_failed__ and its
// Chinese text both give calendarUnbindFailed(), while a text that starts with the third push
// prefix gives calendarSystemPushFailed().
QString localizeCalendarSyncMessage(const S &s, const QString &message)
{
    for (const MessageEntry &entry : messageTable()) {
        if (message == entry.key || message == entry.chinese)
            return (s.*entry.text)();
    }
    if (isRawPushFailure(message)) {
        // The user sees a general text in place of this one, so the log is where the detail
        // survives.
        Log::warning(kCalendarSettingsTag, u"system calendar push failed: "_s + message);
        return s.calendarSystemPushFailed();
    }
    return message;
}

// Decides what a row shows and what a press does, in order of precedence: querying, failure,
// connected, then connect. Fields a branch leaves alone keep the defaults of
// CalendarAccountRowModel. The function has no side effects; buildAccountRow turns the click kind
// into a handler.
CalendarAccountRowModel calendarAccountRowModel(const S &s, CalendarSyncProvider provider,
                                                const CalendarSyncState &state, bool querying)
{
    const ProviderMeta meta = providerMeta(s, provider, state);
    CalendarAccountRowModel row;
    row.icon = meta.icon;
    row.title = meta.title;
    row.description = meta.description;
    using Click = CalendarAccountRowModel::Click;
    // While the first reconcile runs the stored status may be about to change, so the row offers
    // no action yet. Icon, title and description still come from the state known so far.
    if (querying) {
        row.actionLabel = s.calendarQuerying();
        row.actionTone = NolkTextTone::disabled;
        return row;
    }
    // Must come before the connected test: an Outlook account whose sync failed can count as
    // connected too, and would otherwise read Connected and hide the Retry.
    if (isFailure(meta.status)) {
        row.actionLabel = meta.status == Status::expired ? s.calendarReauthorize() : s.calendarRetry();
        // No recovery is started while a disconnect is still running; the row keeps its error
        // colour and label but cannot be pressed.
        row.click = meta.disconnecting ? Click::none : Click::recover;
        row.enabled = !meta.disconnecting;
        row.error = true;
        return row;
    }
    if (meta.connected) {
        // Either operation blocks the row. If both flags are set the label names the disconnect,
        // as that is tested first.
        const bool busy = meta.disconnecting || meta.syncing;
        row.statusLabel = meta.disconnecting ? s.calendarDisconnecting()
            : meta.syncing                   ? s.calendarSyncing()
                                             : s.calendarConnected();
        row.click = busy ? Click::none : Click::manage;
        row.enabled = !busy;
        // The chevron promises a dialog, so it goes away together with the click.
        row.chevron = !busy;
        return row;
    }
    row.actionLabel = meta.authorizing ? s.calendarConnecting() : s.calendarConnect();
    row.actionTone = meta.authorizing ? NolkTextTone::disabled : NolkTextTone::accent;
    // Only authorizing removes the click. A disconnect in progress keeps it and switches the row
    // off through enabled instead, which is what makes the row dim.
    row.click = meta.authorizing ? Click::none : Click::connect;
    row.enabled = !meta.authorizing && !meta.disconnecting;
    return row;
}

// Compares two successive states and names the one thing the page should do, the first match
// winning. It performs nothing itself, so the precedence can be changed or tested without a page;
// onStateChanged carries the answer out.
CalendarSettingsReaction calendarSettingsReaction(const CalendarSyncState &previous, const CalendarSyncState &next)
{
    const std::optional<QString> &message = next.lastMessage;
    // The message must be new. Other fields may change while it still stands, and each such change
    // would otherwise ask for the dialog again.
    if (message == u"__outlook_select__"_s && previous.lastMessage != message)
        return CalendarSettingsReaction::openOutlookSelection;
    // The connecting flows show their own success toast, so a reaction here would say it twice.
    if (message == u"__connect_success__"_s)
        return CalendarSettingsReaction::none;
    // Not compared with the previous message: the request to clear is repeated until the message
    // is gone. The prompt itself belongs to the handler that asked for access.
    if (message == u"__calendar_permission__"_s)
        return CalendarSettingsReaction::clearPermission;
    // A recovery is announced when its kind or its provider changes. From none to expired for
    // Google gives a toast; a further change with the same pair does not. As this stands before
    // the message test, a message arriving in the same change gets no toast of its own.
    if (next.recoveryKind != CalendarSyncRecoveryKind::none && !next.recoveryToastAcknowledged
        && (next.recoveryKind != previous.recoveryKind || next.recoveryProvider != previous.recoveryProvider))
        return CalendarSettingsReaction::recoveryToast;
    // Equal texts in a row count as one event. That is why whoever shows a message must clear it:
    // without that, the same failure happening again would go unnoticed.
    if (message && message != previous.lastMessage)
        return CalendarSettingsReaction::messageToast;
    return CalendarSettingsReaction::none;
}

// Gives no text unless both a kind and a provider are known. maybeShowRecoveryToast relies on this
// when it dereferences the provider after getting a text.
std::optional<QString> calendarRecoveryToastText(const S &s, const CalendarSyncState &state)
{
    if (state.recoveryKind == CalendarSyncRecoveryKind::none || !state.recoveryProvider)
        return std::nullopt;
    const CalendarSyncRecoveryKind kind = state.recoveryKind;
    switch (*state.recoveryProvider) {
    case CalendarSyncProvider::google:
        // The last arm takes whatever kind is left once none, expired and syncFailed are ruled
        // out, and words it as a failed authorization. The other providers follow the same
        // pattern.
        return kind == CalendarSyncRecoveryKind::expired   ? s.calendarGoogleExpiredMessage()
            : kind == CalendarSyncRecoveryKind::syncFailed ? s.calendarGoogleSyncFailedMessage()
                                                           : s.calendarGoogleAuthFailedMessage();
    case CalendarSyncProvider::outlook:
        return kind == CalendarSyncRecoveryKind::expired   ? s.calendarOutlookExpiredMessage()
            : kind == CalendarSyncRecoveryKind::syncFailed ? s.calendarOutlookSyncFailedMessage()
                                                           : s.calendarOutlookAuthFailedMessage();
    case CalendarSyncProvider::system:
        // The system calendar has no message of its own: the state caption says what failed.
        return kind == CalendarSyncRecoveryKind::expired   ? s.calendarStatusExpired()
            : kind == CalendarSyncRecoveryKind::syncFailed ? s.calendarStatusSyncFailed()
                                                           : s.calendarStatusFailed();
    }
    return std::nullopt;
}

// The container in the params must not be null, as it is dereferenced at once. The panel is built
// here from the state as it stands, so there is something to show before the first reconcile.
CalendarSettingsPage::CalendarSettingsPage(Params params, QWidget *parent)
    : QWidget(parent)
    , m_params(std::move(params))
    , m_layout(new QVBoxLayout(this))
{
    setObjectName(u"calendar-settings"_s);
    m_layout->setContentsMargins(0, 0, 0, 0);
    ProviderContainer &container = *m_params.container;
    // The listeners capture the bare page, so the subscriptions are members and must not outlast
    // it. The reaction is chosen before the rebuild but merely queued there, so its effect comes
    // after the panel has been renewed.
    m_syncSubscription = container.listen(calendarSyncProvider,
                                          [this](const CalendarSyncState &previous, const CalendarSyncState &next) {
                                              onStateChanged(previous, next);
                                              rebuild();
                                          });
    m_prefsSubscription = container.listen(
        calendarDisplayPreferencesProvider,
        [this](const CalendarDisplayPreferences &, const CalendarDisplayPreferences &) { rebuild(); });
    // Besides the texts, the locale decides whether the lunar row exists, so a change needs a full
    // rebuild.
    m_localeSubscription = container.listen(localeProvider, [this](const QString &, const QString &) { rebuild(); });
    rebuild();
    const QPointer<CalendarSettingsPage> self(this);
    // Waits for the event loop, so the coroutine starts after construction has finished. With the
    // page as the timer's context, nothing fires if the page is destroyed first.
    QTimer::singleShot(0, this, [self] { spawn(kCalendarSettingsTag, u"first reconcile"_s, start(self)); });
}

// An authorization still waiting for the user has no page to report to once this one closes, so it
// is called off. The notifier is null if the page goes before start() has run.
CalendarSettingsPage::~CalendarSettingsPage()
{
    if (m_notifier)
        m_notifier->cancelPendingAuthorization();
}

// Returns a snapshot by value. Handlers must call it again after an await, since a copy taken
// earlier does not follow the notifier.
CalendarSyncState CalendarSettingsPage::syncState() const
{
    return m_params.container->read(calendarSyncProvider);
}

// Runs once per page: it fetches the notifier, shows the rows as querying while the accounts are
// reconciled, then restores them. It is handed a QPointer because the page may be destroyed during
// the await, in which case nothing more is done.
QCoro::Task<> CalendarSettingsPage::start(QPointer<CalendarSettingsPage> self)
{
    if (!self)
        co_return;
    self->m_notifier = self->m_params.container->notifier(calendarSyncProvider);
    CalendarSyncNotifier *notifier = self->m_notifier;
    // A flag left set from an earlier selection would keep a connected row on Syncing with no way
    // to press it, so these go before the rows are shown again.
    notifier->clearStaleSelectionSyncingFlags();
    self->m_querying = true;
    // m_querying belongs to the page and not to the provider state, so no listener reports its
    // change and the rebuild has to be called by hand, here and after the await.
    self->rebuild();
    QCoro::Task<> reconciling = notifier->reconcile(false);
    co_await std::move(reconciling);
    if (!self)
        co_return;
    self->m_querying = false;
    self->rebuild();
    // The listener sees changes only. A recovery that was already pending when the page opened
    // would go unannounced without this call; one that has been acknowledged is skipped inside.
    self->maybeShowRecoveryToast(self->syncState());
}

// The panel is stateless: every change builds it afresh, keeping the focus
// on the control of the same name.
void CalendarSettingsPage::rebuild()
{
    // The name has to be read before the panel is deleted, since the focused control dies with it.
    // On the first build there is no panel, so the key stays empty, and deleting null does
    // nothing.
    QWidget *focused = m_panel && m_panel->isAncestorOf(focusWidget()) ? focusWidget() : nullptr;
    const QString focusKey = focused ? focused->objectName() : QString();
    delete m_panel.data();
    const S s = S::of(this);
    // One snapshot serves the whole build, so the account rows cannot show different moments of
    // the state.
    const CalendarSyncState state = syncState();

    auto *body = new QWidget;
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    column->addWidget(new NolkMonoLabel(s.calendarAccounts(), NolkTextTone::accent));
    auto *accounts = new QWidget;
    auto *accountRows = new QVBoxLayout(accounts);
    accountRows->setContentsMargins(0, 0, 0, 0);
    accountRows->setSpacing(0);
    // The list sets which accounts appear and in which order. Dividers go between rows: three
    // providers give one before the second and one before the third, and none at the edges of the
    // card.
    const QList<CalendarSyncProvider> providers = supportedCalendarSyncProviders();
    for (qsizetype i = 0; i < providers.size(); ++i) {
        if (i > 0)
            accountRows->addWidget(new NolkDivider(Qt::Horizontal));
        accountRows->addWidget(buildAccountRow(providers.at(i), state));
    }
    column->addWidget(new NolkSurface(NolkSurfaceVariant::card, accounts));
    column->addSpacing(8);
    column->addWidget(new NolkMonoLabel(s.calendarDisplayPrefs(), NolkTextTone::accent));
    column->addWidget(new NolkSurface(NolkSurfaceVariant::card, buildPreferences()));

    NolkDesktopDialogPanelParams params;
    params.title = new NolkDesktopDialogPanelTitle(s.calendarSettingsTitle());
    params.message = s.calendarSettingsDescription();
    params.closeLabel = s.calendarSettingsClose();
    // The close control and the Done button do the same thing. Changes are applied as they are
    // made, so there is nothing to confirm or roll back on closing.
    const auto close = [this] {
        if (m_params.onClose)
            m_params.onClose();
    };
    params.onClose = close;
    params.body = body;
    params.primaryAction
        = NolkDesktopDialogAction {.label = s.calendarDone(), .onPressed = close, .key = u"calendar-settings-done"_s};
    params.width = NolkDesktopDialogWidth::standard;
    params.fitContent = true;
    auto *panel = new NolkDesktopDialogPanel(std::move(params));
    panel->setAccessibleName(s.calendarSettingsTitle());
    m_panel = panel;
    m_layout->addWidget(panel);
    // Works because the controls get the same object name in each build. If the control is gone,
    // as the lunar toggle is after a change to a locale without it, the search finds nothing and
    // the focus is not restored.
    if (!focusKey.isEmpty()) {
        if (QWidget *again = panel->findChild<QWidget *>(focusKey))
            again->setFocus(Qt::OtherFocusReason);
    }
}

// Joins the row model to the flows: the click kind and the provider select the coroutine that a
// press spawns. The handlers hold a QPointer and not the bare page, since a spawned flow can
// outlast both the row and the page.
QWidget *CalendarSettingsPage::buildAccountRow(CalendarSyncProvider provider, const CalendarSyncState &state)
{
    const CalendarAccountRowModel model = calendarAccountRowModel(S::of(this), provider, state, m_querying);
    const QPointer<CalendarSettingsPage> self(this);
    std::function<void()> onPressed;
    using Click = CalendarAccountRowModel::Click;
    switch (model.click) {
    case Click::none: break;
    case Click::recover:
        onPressed = [self, provider] { spawn(kCalendarSettingsTag, u"recover"_s, handleRecover(self, provider)); };
        break;
    case Click::manage:
        // Captures the state the row was built from. A state change rebuilds the row, so the copy
        // matches what is on screen; should its calendar list be empty, the managing flow looks at
        // the current state and then asks the notifier.
        onPressed = [self, provider, state] {
            if (provider == CalendarSyncProvider::google)
                spawn(kCalendarSettingsTag, u"google connected"_s, openGoogleConnected(self));
            else if (provider == CalendarSyncProvider::system)
                spawn(kCalendarSettingsTag, u"manage system"_s, openSystemSelection(self, true, state.systemCalendars));
            else
                spawn(kCalendarSettingsTag, u"manage outlook"_s,
                      openExternalSelection(self, CalendarSyncProvider::outlook, state.outlookCalendars, true));
        };
        break;
    case Click::connect:
        // The first connection differs by provider. The system calendar opens its selection with
        // an empty list, which makes that flow fetch one; Google explains itself in two dialogs
        // first; Outlook connects at once, and its selection opens later through the
        // __outlook_select__ message.
        onPressed = [self, provider] {
            if (provider == CalendarSyncProvider::system)
                spawn(kCalendarSettingsTag, u"connect system"_s, openSystemSelection(self, false, {}));
            else if (provider == CalendarSyncProvider::google)
                spawn(kCalendarSettingsTag, u"connect google"_s, confirmAndConnectGoogle(self));
            else
                spawn(kCalendarSettingsTag, u"connect outlook"_s, handleConnect(self, CalendarSyncProvider::outlook));
        };
        break;
    }
    auto *row = new CalendarAccountRow(model, std::move(onPressed));
    // A stable name per provider, which rebuild() uses to give the focus back to the same row.
    row->setObjectName(u"calendar-settings-"_s + calendarSyncProviderWireName(provider));
    return row;
}

QWidget *CalendarSettingsPage::buildPreferences()
{
    const S s = S::of(this);
    ProviderContainer &container = *m_params.container;
    const CalendarDisplayPreferences prefs = container.read(calendarDisplayPreferencesProvider);
    // Whether lunar dates make sense is asked of the UI locale, separately from the stored
    // preference, which is left untouched while the row is absent.
    const bool lunar = calendarLocaleTagSupportsLunarDisplay(container.read(localeProvider));
    const QPointer<CalendarSettingsPage> self(this);
    auto *rows = new QWidget;
    auto *column = new QVBoxLayout(rows);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // The control knows two values, so a stored day other than 1 is shown as 0: 1 selects Monday,
    // while 0 and, say, 6 both select Sunday. Showing it this way does not rewrite the preference.
    auto *weekStart = new NolkSegmentedControl<int>(NolkSegmentedControl<int>::Params {
        .value = prefs.firstDayOfWeek == 1 ? 1 : 0,
        .options = {0, 1},
        .onChanged =
            [self](const int &value) {
                if (!self)
                    return;
                CalendarDisplayPreferencesNotifier *notifier
                    = self->m_params.container->notifier(calendarDisplayPreferencesProvider);
                // The save is started and not awaited, so the callback below runs without waiting
                // for it to finish. The panel itself is refreshed by the preferences listener.
                spawn(kCalendarSettingsTag, u"week start"_s, notifier->setFirstDayOfWeek(value));
                if (self->m_params.onPreferencesChanged)
                    self->m_params.onPreferencesChanged();
            },
        .labelOf = [s](const int &value) { return value == 1 ? s.calendarWeekdayMon() : s.calendarWeekdaySun(); },
        .size = NolkSegmentedSize::compact,
    });
    weekStart->setObjectName(u"calendar-settings-week-start-control"_s);
    weekStart->setAccessibleName(s.calendarWeekStartsOn());
    // The last argument asks for the divider just when the lunar row follows, so the card does not
    // end in a line.
    column->addWidget(preferenceRow(u"calendar-settings-week-start"_s, s.calendarWeekStartsOn(),
                                    s.calendarWeekStartsOnDesc(), weekStart, lunar));
    if (lunar) {
        auto *toggle = new NolkSwitch(prefs.showLunarCalendar, s.calendarShowLunar(), false, [self](bool value) {
            if (!self)
                return;
            CalendarDisplayPreferencesNotifier *notifier
                = self->m_params.container->notifier(calendarDisplayPreferencesProvider);
            spawn(kCalendarSettingsTag, u"lunar"_s, notifier->setShowLunarCalendar(value));
            if (self->m_params.onPreferencesChanged)
                self->m_params.onPreferencesChanged();
        });
        // The name lets rebuild() find the toggle again: pressing it changes the preferences,
        // which replaces the panel and would otherwise drop the keyboard focus.
        toggle->setObjectName(u"calendar-settings-lunar-toggle"_s);
        toggle->setFocusPolicy(Qt::StrongFocus);
        column->addWidget(preferenceRow(u"calendar-settings-lunar"_s, s.calendarShowLunar(), s.calendarShowLunarDesc(),
                                        toggle, false));
    }
    return rows;
}

void CalendarSettingsPage::toast(const QString &text, bool warning)
{
    NolkToastOptions options;
    if (warning)
        options.tone = NolkTone::warning;
    showNolkToast(this, text, options);
}

// Called after a flow that may have altered the synced calendars. The callback is optional, and it
// is invoked while the page is alive.
void CalendarSettingsPage::notifySyncChanged()
{
    if (m_params.onSyncChanged)
        m_params.onSyncChanged();
}

// The state listener: it acts after the frame, so that a handler awaiting the
// same change reads, shows and clears the message first.
void CalendarSettingsPage::onStateChanged(const CalendarSyncState &previous, const CalendarSyncState &next)
{
    const CalendarSettingsReaction reaction = calendarSettingsReaction(previous, next);
    const QPointer<CalendarSettingsPage> self(this);
    switch (reaction) {
    case CalendarSettingsReaction::none: return;
    case CalendarSettingsReaction::openOutlookSelection:
        // The busy flag is read when the timer fires, not when it is set, because a selection may
        // have opened in between. The calendars come from the state that carried the message, and
        // manage is false since this completes a first connection.
        QTimer::singleShot(0, this, [self, next] {
            if (self && !self->m_selectionBusy)
                spawn(kCalendarSettingsTag, u"outlook selection"_s,
                      openExternalSelection(self, CalendarSyncProvider::outlook, next.outlookCalendars, false));
        });
        return;
    case CalendarSettingsReaction::clearPermission:
        // By the time this runs a waiting handler has had its turn to read the message and prompt.
        // The notifier is still null if the change came before start().
        QTimer::singleShot(0, this, [self] {
            if (self && self->m_notifier)
                self->m_notifier->clearMessage();
        });
        return;
    case CalendarSettingsReaction::recoveryToast:
        QTimer::singleShot(0, this, [self, next] {
            if (self)
                self->maybeShowRecoveryToast(next);
        });
        return;
    case CalendarSettingsReaction::messageToast:
        // The text is copied, since the state it refers to is gone when the timer fires.
        // Dereferencing it is sound because this reaction is returned only for a message that is
        // set.
        QTimer::singleShot(0, this, [self, message = *next.lastMessage] {
            // A selection flow in progress reports its own outcome, and a second toast over its
            // dialog would repeat or contradict it.
            if (!self || self->m_selectionBusy)
                return;
            self->toast(localizeCalendarSyncMessage(S::of(self), message));
            // Clearing is what lets the same text count as a change next time, see
            // calendarSettingsReaction.
            if (self->m_notifier)
                self->m_notifier->clearMessage();
        });
        return;
    }
}

// Shows a pending recovery once, with a button that starts the repair, and then marks it as
// acknowledged. It is reached from the listener, from start() and from handleConnect, and the
// acknowledgement is what keeps these from announcing the same recovery again.
void CalendarSettingsPage::maybeShowRecoveryToast(const CalendarSyncState &state)
{
    if (state.recoveryKind == CalendarSyncRecoveryKind::none || state.recoveryToastAcknowledged)
        return;
    if (const std::optional<QString> text = calendarRecoveryToastText(S::of(this), state)) {
        const S s = S::of(this);
        const QPointer<CalendarSettingsPage> self(this);
        // Has a value here: a recovery without a provider yields no text and does not enter this
        // block.
        const CalendarSyncProvider provider = *state.recoveryProvider;
        NolkToastOptions options;
        options.tone = NolkTone::warning;
        options.duration = 2s;
        // An expired authorization has to be granted anew, so the button says so; the other kinds
        // offer a retry. Both lead to handleRecover, which works out the actual repair from the
        // state at the time of the press.
        options.actionLabel
            = state.recoveryKind == CalendarSyncRecoveryKind::expired ? s.calendarReauthorize() : s.calendarRetry();
        options.onAction
            = [self, provider] { spawn(kCalendarSettingsTag, u"recover"_s, handleRecover(self, provider)); };
        showNolkToast(this, *text, options);
    }
    // Outside the block on purpose: a recovery for which there is no text is acknowledged as well,
    // so it does not come back with later state changes.
    if (CalendarSyncNotifier *notifier = m_params.container->notifier(calendarSyncProvider))
        notifier->acknowledgeRecoveryToast();
}

// Runs the connection and then reads its outcome from the state, as the notifier's task returns no
// result. The outcomes are tested in order: a selection to make, a missing permission, a recovery,
// then a message to show. The first three end the flow without reporting a sync change.
QCoro::Task<> CalendarSettingsPage::handleConnect(QPointer<CalendarSettingsPage> self, CalendarSyncProvider provider)
{
    if (!self)
        co_return;
    CalendarSyncNotifier *notifier = self->m_params.container->notifier(calendarSyncProvider);
    QCoro::Task<> connecting = notifier->connect(provider);
    co_await std::move(connecting);
    if (!self)
        co_return;
    const CalendarSyncState state = self->syncState();
    // The listener opens the selection dialog for this message, and that flow reports and clears
    // up by itself, so there must be no toast and no clearing here.
    if (state.lastMessage == u"__outlook_select__"_s)
        co_return;
    if (state.lastMessage == u"__calendar_permission__"_s) {
        // Cleared before the prompt is awaited; otherwise the message would stand for as long as
        // the dialog is open.
        notifier->clearMessage();
        QCoro::Task<> prompting = promptCalendarAuthorization(self);
        co_await std::move(prompting);
        co_return;
    }
    if (state.recoveryKind != CalendarSyncRecoveryKind::none) {
        self->maybeShowRecoveryToast(state);
        co_return;
    }
    if (state.lastMessage && !state.lastMessage->isEmpty()) {
        self->toast(localizeCalendarSyncMessage(S::of(self), *state.lastMessage));
        notifier->clearMessage();
    }
    // Tests all accounts and not just the one being connected. If Google was linked before and an
    // Outlook attempt ends with a plain message, the caller is still notified.
    if (state.systemConnected() || state.googleConnected() || state.outlookConnected())
        self->notifySyncChanged();
}

// Two dialogs precede the connection, a confirmation and then a notice that has to be
// acknowledged. Leaving either of them ends the flow before the notifier has been touched.
QCoro::Task<> CalendarSettingsPage::confirmAndConnectGoogle(QPointer<CalendarSettingsPage> self)
{
    if (!self)
        co_return;
    S s = S::of(self);
    QCoro::Task<std::optional<bool>> asking
        = showNolkConfirmationDialog(self,
                                     NolkConfirmationDialogOptions {.title = s.calendarGoogleConnectTitle(),
                                                                    .message = s.calendarGoogleConnectMessage(),
                                                                    .confirmLabel = s.calendarConnectNow(),
                                                                    .cancelLabel = s.calendarConnectLater(),
                                                                    .fitContent = true,
                                                                    .width = NolkDesktopDialogWidth::compact});
    const std::optional<bool> confirmed = co_await std::move(asking);
    // Compared with true because the answer is optional: declining gives false, closing the dialog
    // may give no value, and both mean stop.
    if (confirmed != true || !self)
        co_return;
    // One Done button: the close control and the barrier end the flow.
    const NolkDialogBuilder build = [](NolkDialogRoute &route) -> QWidget * {
        // The buttons may fire when the route is already going away, so they go through a guarded
        // pointer. The texts are likewise taken from the route, which keeps the builder free of
        // the page.
        const QPointer<NolkDialogRoute> guard(&route);
        const S texts = S::of(&route);
        NolkDesktopDialogPanelParams params;
        params.title = new NolkDesktopDialogPanelTitle(texts.calendarGoogleExitTitle());
        params.message = texts.calendarGoogleExitMessage();
        params.onClose = [guard] {
            if (guard)
                guard->popWith(false);
        };
        params.primaryAction = NolkDesktopDialogAction {.label = texts.calendarDone(),
                                                        .onPressed =
                                                            [guard] {
                                                                if (guard)
                                                                    guard->popWith(true);
                                                            },
                                                        .key = u"calendar-google-exit-done"_s};
        params.width = NolkDesktopDialogWidth::compact;
        params.fitContent = true;
        auto *panel = new NolkDesktopDialogPanel(std::move(params));
        panel->setAccessibleName(texts.calendarGoogleExitTitle());
        return panel;
    };
    NolkDialogOptions options;
    options.dialogWidth = NolkDesktopDialogWidth::compact;
    QCoro::Task<std::optional<bool>> telling = showNolkDialog<bool>(self, build, options);
    const std::optional<bool> understood = co_await std::move(telling);
    // Done pops true and the close control pops false; a dialog dismissed otherwise leaves no
    // value. Connecting needs the explicit true.
    if (understood != true || !self)
        co_return;
    QCoro::Task<> connecting = handleConnect(self, CalendarSyncProvider::google);
    co_await std::move(connecting);
}

// Explains the missing calendar permission and offers to open the system settings. It does not
// wait for the permission or resume the connection: the user comes back and presses Connect again.
QCoro::Task<> CalendarSettingsPage::promptCalendarAuthorization(QPointer<CalendarSettingsPage> self)
{
    if (!self)
        co_return;
    const S s = S::of(self);
    QCoro::Task<std::optional<bool>> asking
        = showNolkConfirmationDialog(self,
                                     NolkConfirmationDialogOptions {.title = s.calendarPermissionTitle(),
                                                                    .message = s.calendarPermissionMessage(),
                                                                    .confirmLabel = s.calendarOpenSystemSettings(),
                                                                    .cancelLabel = s.calendarConnectLater(),
                                                                    .confirmVariant = NolkButtonVariant::confirm,
                                                                    .fitContent = true,
                                                                    .width = NolkDesktopDialogWidth::compact,
                                                                    .maxWidth = 420});
    const std::optional<bool> confirmed = co_await std::move(asking);
    if (confirmed != true || !self)
        co_return;
    QCoro::Task<bool> opening = DesktopPermissions::instance().openSystemSettings(DesktopPermissionKind::calendar);
    const bool opened = co_await std::move(opening);
    // Nothing after the dialog touches the page, so it is not tested again; a failure to start the
    // settings is recorded in the log alone.
    if (!opened)
        Log::info(kCalendarSettingsTag, u"the desktop's settings program could not be started"_s);
}

// Clears the busy flag and the message however the flow ends.
struct SelectionBusyScope {
    // Guards the other members: if the page is gone, the destructor leaves both the flag and the
    // notifier alone.
    QPointer<CalendarSettingsPage> page;
    // Points at a member of the page, so it may be written only while the pointer above is set.
    bool *busy;
    // False for a flow that wants the message left as it is when it ends, as openGoogleConnected
    // does.
    bool clearMessage;
    CalendarSyncNotifier *notifier;
    ~SelectionBusyScope()
    {
        if (!page)
            return;
        *busy = false;
        if (clearMessage)
            notifier->clearMessage();
    }
};

// Gets a list of calendars, lets the user choose, and saves, disconnects or cancels accordingly.
// With manage false it makes the first connection, with manage true it edits an existing one; the
// flag also selects the source of a missing list, the success text and whether closing the dialog
// cancels the selection.
QCoro::Task<> CalendarSettingsPage::openSystemSelection(QPointer<CalendarSettingsPage> self, bool manage,
                                                        QList<SystemCalendarListItem> calendars)
{
    // One selection at a time: a press that arrives while a flow is running is dropped, not
    // queued.
    if (!self || self->m_selectionBusy)
        co_return;
    self->m_selectionBusy = true;
    CalendarSyncNotifier *notifier = self->m_params.container->notifier(calendarSyncProvider);
    // Lives in the coroutine frame, so it runs on each of the early returns below and the flag
    // cannot stay set. It is declared after the flag is raised; a return before that point must
    // not clear a flag that another flow owns.
    const SelectionBusyScope scope {self, &self->m_selectionBusy, true, notifier};
    // A first connection has to ask for the list, which is also where the access permission comes
    // into play. No value means the listing failed, which is distinct from a list that is empty.
    if (calendars.isEmpty() && !manage) {
        QCoro::Task<std::optional<QList<SystemCalendarListItem>>> listing = notifier->ensureSystemCalendarsListed();
        const std::optional<QList<SystemCalendarListItem>> listed = co_await std::move(listing);
        if (!self)
            co_return;
        if (!listed) {
            if (self->syncState().lastMessage == u"__calendar_permission__"_s) {
                // Cleared first so that the listener and later flows do not find the permission
                // message still standing while the prompt is open.
                notifier->clearMessage();
                QCoro::Task<> prompting = promptCalendarAuthorization(self);
                co_await std::move(prompting);
            }
            co_return;
        }
        calendars = *listed;
    } else if (calendars.isEmpty()) {
        // When managing, the cheaper source comes first: the current state, and a refresh only if
        // that is empty as well. A refresh without a value becomes an empty list and is handled
        // below.
        calendars = self->syncState().systemCalendars;
        if (calendars.isEmpty()) {
            QCoro::Task<std::optional<QList<SystemCalendarListItem>>> refreshing = notifier->refreshSystemCalendars();
            calendars = (co_await std::move(refreshing)).value_or(QList<SystemCalendarListItem>());
        }
    }
    if (!self)
        co_return;
    // There is nothing to choose from, so the user is told and the dialog is not opened. This
    // covers an empty listing as well as a refresh that gave nothing.
    if (calendars.isEmpty()) {
        self->toast(S::of(self).calendarSearchEmpty());
        co_return;
    }
    QCoro::Task<SystemCalendarSelectionResult> showing = showSystemCalendarSelectionDialog(self, calendars, manage);
    const SystemCalendarSelectionResult result = co_await std::move(showing);
    if (!self)
        co_return;
    switch (result.action) {
    case SystemCalendarSelectionAction::disconnect: {
        // The busy flag stays raised through the confirmation, so no second selection can open
        // over it.
        QCoro::Task<> confirming = confirmDisconnect(self, CalendarSyncProvider::system);
        co_await std::move(confirming);
        break;
    }
    case SystemCalendarSelectionAction::saved: {
        // Hands over the complete list with the final flags, not just the selected entries, so
        // calendars that were switched off are conveyed too.
        QCoro::Task<CalendarSyncActionResult> saving = notifier->completeSystemSelection(result.calendars);
        const CalendarSyncActionResult saved = co_await std::move(saving);
        if (!self)
            co_return;
        const S s = S::of(self);
        if (saved.success) {
            self->toast(manage ? s.calendarSaveSuccess() : s.calendarConnectSuccess());
            // Ends the Syncing label, which would otherwise keep the row busy after the save. The
            // caller is told last, when the state is settled.
            notifier->clearSystemSelectionSyncing();
            self->notifySyncChanged();
        } else {
            // A failure without a text of its own falls back to a key that the table knows: with
            // no resMessage the toast shows calendarSaveSyncScopeFailed().
            self->toast(localizeCalendarSyncMessage(s, saved.resMessage.value_or(u"__save_sync_scope_failed__"_s)));
        }
        break;
    }
    case SystemCalendarSelectionAction::cancelled:
        // Closing the dialog abandons a first connection, and the notifier has to be told. When
        // managing, the existing connection simply stays as it was.
        if (!manage)
            notifier->cancelSystemSelection();
        break;
    }
}

// The counterpart of openSystemSelection for the online accounts, with two differences: an empty
// list still opens the dialog, and Save passes the selected ids together with the calendars the
// dialog was given.
QCoro::Task<> CalendarSettingsPage::openExternalSelection(QPointer<CalendarSettingsPage> self,
                                                          CalendarSyncProvider provider,
                                                          QList<ExternalCalendarInfo> calendars, bool manage)
{
    if (!self || self->m_selectionBusy)
        co_return;
    self->m_selectionBusy = true;
    CalendarSyncNotifier *notifier = self->m_params.container->notifier(calendarSyncProvider);
    // Clearing the message at the end matters for Outlook: the listener opens this flow when
    // __outlook_select__ newly appears, so a message left standing would keep the next attempt
    // from opening it.
    const SelectionBusyScope scope {self, &self->m_selectionBusy, true, notifier};
    // Captures self by reference and follows it, so it may be called only where the page is known
    // to be alive. That holds for both uses: one comes before an await, the other after a fresh
    // test.
    const auto fromState = [&self, provider] {
        const CalendarSyncState state = self->syncState();
        return provider == CalendarSyncProvider::outlook ? state.outlookCalendars
            : provider == CalendarSyncProvider::google   ? state.googleCalendars
                                                         : QList<ExternalCalendarInfo>();
    };
    if (calendars.isEmpty()) {
        // The order of sources depends on the purpose. Managing starts from the state and
        // refreshes only if that is empty; a first connection refreshes first, as the state may
        // predate it.
        if (manage) {
            calendars = fromState();
            if (calendars.isEmpty()) {
                QCoro::Task<std::optional<QList<ExternalCalendarInfo>>> refreshing
                    = notifier->refreshExternalCalendars(provider);
                calendars = (co_await std::move(refreshing)).value_or(QList<ExternalCalendarInfo>());
            }
        } else {
            QCoro::Task<std::optional<QList<ExternalCalendarInfo>>> refreshing
                = notifier->refreshExternalCalendars(provider);
            const std::optional<QList<ExternalCalendarInfo>> listed = co_await std::move(refreshing);
            if (!self)
                co_return;
            // Falls back to the state only if the refresh gave no value. A refresh that succeeded
            // with an empty list is taken at its word.
            calendars = listed ? *listed : fromState();
        }
    }
    if (!self)
        co_return;
    QCoro::Task<ExternalCalendarSelectionResult> showing
        = showExternalCalendarSelectionDialog(self, calendars, provider, manage);
    const ExternalCalendarSelectionResult result = co_await std::move(showing);
    if (!self)
        co_return;
    // The cancelled result matches neither branch, so nothing is saved and the scope object does
    // the tidying up.
    if (result.action == ExternalCalendarSelectionAction::disconnect) {
        QCoro::Task<> confirming = confirmDisconnect(self, provider);
        co_await std::move(confirming);
    } else if (result.action == ExternalCalendarSelectionAction::saved) {
        QCoro::Task<CalendarSyncActionResult> saving
            = notifier->completeExternalCalendarSelection(result.calendarIds, calendars, provider);
        const CalendarSyncActionResult saved = co_await std::move(saving);
        if (!self)
            co_return;
        const S s = S::of(self);
        if (saved.success) {
            self->toast(manage ? s.calendarSaveSuccess() : s.calendarConnectSuccess());
            // The Outlook row is the one whose selection flag is lowered here; for Google that
            // happens in openGoogleConnected after a sync.
            if (provider == CalendarSyncProvider::outlook)
                notifier->clearOutlookSelectionSyncing();
            self->notifySyncChanged();
        } else {
            self->toast(localizeCalendarSyncMessage(s, saved.resMessage.value_or(u"__save_sync_scope_failed__"_s)));
        }
    }
}

// Shows the dialog for a linked Google account, which offers a sync or a disconnect and no choice
// of calendars. Dismissing it changes nothing. It shares the busy flag with the selection flows,
// so it cannot overlap with them.
QCoro::Task<> CalendarSettingsPage::openGoogleConnected(QPointer<CalendarSettingsPage> self)
{
    if (!self || self->m_selectionBusy)
        co_return;
    self->m_selectionBusy = true;
    CalendarSyncNotifier *notifier = self->m_params.container->notifier(calendarSyncProvider);
    const SelectionBusyScope scope {self, &self->m_selectionBusy, false, notifier};
    QCoro::Task<GoogleCalendarConnectedAction> showing
        = showGoogleCalendarConnectedDialog(self, self->syncState().googleEmail);
    const GoogleCalendarConnectedAction action = co_await std::move(showing);
    if (!self)
        co_return;
    if (action == GoogleCalendarConnectedAction::disconnect) {
        QCoro::Task<> confirming = confirmDisconnect(self, CalendarSyncProvider::google);
        co_await std::move(confirming);
    } else if (action == GoogleCalendarConnectedAction::syncNow) {
        QCoro::Task<CalendarSyncActionResult> syncing = notifier->syncGoogleCalendarNow();
        const CalendarSyncActionResult synced = co_await std::move(syncing);
        if (!self)
            co_return;
        const S s = S::of(self);
        if (synced.success) {
            self->toast(s.calendarGoogleSyncSuccess());
            // Lowers the flag that keeps the Google row on Syncing, before the caller is told to
            // reload.
            notifier->clearGoogleSelectionSyncing();
            self->notifySyncChanged();
        } else {
            // A sync the user asked for has failed, hence the warning tone. Without a text from
            // the notifier the key gives calendarGoogleSyncFailed().
            self->toast(localizeCalendarSyncMessage(s, synced.resMessage.value_or(u"__google_sync_failed__"_s)), true);
        }
    }
}

// Asks first, then disconnects and reports. The flows that call it have raised the busy flag
// already, so it neither tests nor sets it; doing so would make it refuse its own caller.
QCoro::Task<> CalendarSettingsPage::confirmDisconnect(QPointer<CalendarSettingsPage> self,
                                                      CalendarSyncProvider provider)
{
    if (!self)
        co_return;
    const S s = S::of(self);
    const QString title = provider == CalendarSyncProvider::system ? s.calendarDisconnectSystemTitle()
        : provider == CalendarSyncProvider::google                 ? s.calendarDisconnectGoogleTitle()
                                                                   : s.calendarDisconnectOutlookTitle();
    QCoro::Task<std::optional<bool>> asking
        = showNolkConfirmationDialog(self,
                                     NolkConfirmationDialogOptions {.title = title,
                                                                    .message = s.calendarDisconnectConfirmMessage(),
                                                                    .confirmLabel = s.calendarCancelConnect(),
                                                                    .cancelLabel = s.calendarCancel(),
                                                                    .confirmVariant = NolkButtonVariant::danger,
                                                                    .fitContent = true,
                                                                    .width = NolkDesktopDialogWidth::compact});
    const std::optional<bool> confirmed = co_await std::move(asking);
    if (confirmed != true || !self)
        co_return;
    CalendarSyncNotifier *notifier = self->m_params.container->notifier(calendarSyncProvider);
    QCoro::Task<> disconnecting = notifier->disconnect(provider);
    co_await std::move(disconnecting);
    if (!self)
        co_return;
    // The task returns no result, so the outcome has to be read from the state, afresh after the
    // await.
    const std::optional<QString> message = self->syncState().lastMessage;
    if (message && !message->isEmpty()) {
        self->toast(localizeCalendarSyncMessage(S::of(self), *message));
        notifier->clearMessage();
    }
    // Sent whatever the message said: the caller is asked to look again even if the disconnect
    // reported a problem.
    self->notifySyncChanged();
}

// Repairs a failed account, from the row or from the toast button. A failed sync needs just
// another sync; any other failure means going through the connection again, for Google including
// its two dialogs.
QCoro::Task<> CalendarSettingsPage::handleRecover(QPointer<CalendarSettingsPage> self, CalendarSyncProvider provider)
{
    if (!self)
        co_return;
    CalendarSyncNotifier *notifier = self->m_params.container->notifier(calendarSyncProvider);
    const CalendarSyncState state = self->syncState();
    // The status is consulted besides the recovery kind, because the row's Retry follows the
    // status. An Outlook account with status syncFailed and no recovery kind is thus synced again
    // and not sent through a new authorization.
    const bool syncFailure = state.recoveryKind == CalendarSyncRecoveryKind::syncFailed
        || (provider == CalendarSyncProvider::outlook && state.outlookStatus == Status::syncFailed)
        || (provider == CalendarSyncProvider::google && state.googleStatus == Status::syncFailed);
    if (!syncFailure) {
        // Must precede the connection: handleConnect reads the recovery kind afterwards, and an
        // old one left in the state would pass for a new failure.
        notifier->clearRecovery();
        QCoro::Task<> connecting
            = provider == CalendarSyncProvider::google ? confirmAndConnectGoogle(self) : handleConnect(self, provider);
        co_await std::move(connecting);
        co_return;
    }
    if (provider == CalendarSyncProvider::system)
        co_return;
    QCoro::Task<CalendarSyncActionResult> syncing = provider == CalendarSyncProvider::outlook
        ? notifier->syncOutlookCalendarNow()
        : notifier->syncGoogleCalendarNow();
    const CalendarSyncActionResult synced = co_await std::move(syncing);
    // The page is tested along with the result, as the sync may outlast it; the sync itself has
    // taken effect either way.
    if (synced.success && self) {
        self->toast(S::of(self).calendarGoogleSyncSuccess());
        self->notifySyncChanged();
    }
}

bool CalendarSettingsPage::event(QEvent *event)
{
    // The texts are fetched while the panel is built, so a new language needs a new panel. The
    // event still goes on to QWidget.
    if (event->type() == QEvent::LanguageChange)
        rebuild();
    return QWidget::event(event);
}

// Opens the page as a dialog and completes when that dialog has closed. The two callbacks are
// copied into the builder and on into the page, so whatever they capture has to stay valid until
// then.
QCoro::Task<> showCalendarSettingsDialog(QWidget *context, ProviderContainer &container,
                                         std::function<void()> onSyncChanged,
                                         std::function<void()> onPreferencesChanged)
{
    // Tracks the container without owning it; the page needs it alive for as long as the dialog is
    // open.
    const QPointer<ProviderContainer> scope(&container);
    const NolkDialogBuilder build = [scope, onSyncChanged, onPreferencesChanged](NolkDialogRoute &route) -> QWidget * {
        const QPointer<NolkDialogRoute> guard(&route);
        return new CalendarSettingsPage(CalendarSettingsPage::Params {
            .container = scope.data(),
            .onSyncChanged = onSyncChanged,
            .onPreferencesChanged = onPreferencesChanged,
            .onClose =
                [guard] {
                    // The route may already be gone when the page asks to close, so the request
                    // goes through the guarded pointer.
                    if (guard)
                        guard->dismiss();
                },
        });
    };
    NolkDialogOptions options;
    options.dialogWidth = NolkDesktopDialogWidth::standard;
    options.maxHeightFactor = 0.85;
    QCoro::Task<std::optional<QVariant>> shown = showNolkDialogVariant(context, build, options);
    // The result is discarded: the page returns nothing, and what the user changed has been
    // reported through the callbacks along the way.
    co_await std::move(shown);
}

} // namespace nolk
