/*
 * Shows the connector apps as a grid, or as a list with a detail view once one is selected, and
 * runs authorization and disconnection for the selected app. Handlers change a few members (the
 * selection, two busy flags and a banner key) and then call rebuild(), which discards the content
 * and makes it again from those members and the apps provider. The long flows are coroutines that
 * hold a QPointer to the page and the value m_flowGeneration had when they started. Cancelling,
 * abandoning or starting a flow raises that counter, so a late answer from an older flow no longer
 * changes the page.
 */
#include "app/pages/connector/connector_page.h"

#include "app/generated/l10n/l10n.h"
#include "app/network/http/api_http_types.h"
#include "app/pages/connector/connector_page_views.h"
#include "app/providers/app_providers.h"
#include "app/providers/connector_providers.h"
#include "app/services/connector/connector_oauth_service.h"
#include "app/theme/nolk_theme_context.h"
#include "app/widgets/base/nolk_icon.h"
#include "app/widgets/base/nolk_widget_metrics.h"
#include "app/widgets/base/overlays/nolk_dialogs.h"
#include "app/widgets/base/overlays/nolk_toast.h"
#include "app/widgets/business/connectors/connector_incomplete_permissions_dialog.h"
#include "runtime/async/guard.h"
#include "runtime/async/spawn.h"

#include <QtGui/QPainter>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QVBoxLayout>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

constexpr QStringView kConnectorPageTag = u"ConnectorPage";

// The list's value, or none while it loads or after it failed.
std::optional<QList<ConnectorApp>> connectorPageApps(const AsyncValue<QList<ConnectorApp>> &value)
{
    // A reload counts as loading even if the old list is still there, so findApp() finds nothing
    // during it. rebuild() reads the value directly and can go on showing that list.
    if (value.isLoading() || value.hasError())
        return std::nullopt;
    return value.value();
}

// A thin border on the master list's end side.
class ConnectorMasterBorder final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), nolk(this).borderDefault);
    }
};

} // namespace

ConnectorPage::ConnectorPage(ProviderContainer &container, QWidget *parent)
    : QWidget(parent)
    , m_container(container)
{
    setObjectName(u"connectors-page"_s);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_appsSubscription
        = m_container.listen(connectorAppsProvider,
                             [this](const AsyncValue<QList<ConnectorApp>> &,
                                    const AsyncValue<QList<ConnectorApp>> &next) { onAppsChanged(next); });
    m_focusSubscription = m_container.listen(connectorFocusAppCodeProvider,
                                             [this](const std::optional<QString> &, const std::optional<QString> &) {
                                                 // Using a code sets the provider back to none; a
                                                 // notice about that finds an empty code here and
                                                 // ends.
                                                 if (applyFocusCode(true))
                                                     rebuild();
                                             });
    connect(&ApplicationLifecycle::instance(), &ApplicationLifecycle::stateChanged, this,
            &ConnectorPage::onLifecycleChanged);
    rebuild();
    // After the first frame: a code set before the page opened selects its app.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // With the page as context object, the queued call is dropped if the page is destroyed
            // before it runs.
            if (applyFocusCode(true))
                rebuild();
        },
        Qt::QueuedConnection);
}

ConnectorPage::~ConnectorPage()
{
    // Cancels the running requests; their coroutines then find the QPointer empty and stop.
    abandonInFlight();
}

// The object name of the current view serves as its key, for example connectors-loading or
// connectors-master-detail.
QString ConnectorPage::contentKey() const
{
    return m_content ? m_content->objectName() : QString();
}

std::optional<ConnectorApp> ConnectorPage::findApp(const QString &code) const
{
    const std::optional<QList<ConnectorApp>> apps = connectorPageApps(m_container.read(connectorAppsProvider));
    if (!apps)
        return std::nullopt;
    for (const ConnectorApp &app : *apps) {
        if (app.code == code)
            return app;
    }
    return std::nullopt;
}

// Returns true only when a code was used up. A code whose app is not found stays in the provider,
// so onAppsChanged() can try it again when the list arrives. With viaSelect the choice goes
// through selectApp(), which also abandons running work and rebuilds; without it only the members
// are set and the caller rebuilds.
bool ConnectorPage::applyFocusCode(bool viaSelect)
{
    const QString code = m_container.read(connectorFocusAppCodeProvider).value_or(QString()).trimmed();
    if (code.isEmpty())
        return false;
    const std::optional<ConnectorApp> app = findApp(code);
    if (!app)
        return false;
    // Emptied before the selection changes, so one code selects its app once.
    m_container.notifier(connectorFocusAppCodeProvider)->setState(std::nullopt);
    if (viaSelect) {
        selectApp(*app);
    } else {
        m_selected = app;
        m_authorizing = m_disconnecting = false;
        m_banner.reset();
    }
    return true;
}

void ConnectorPage::onAppsChanged(const AsyncValue<QList<ConnectorApp>> &next)
{
    // A failure is reported once loading has ended, and only if its message has more than blanks.
    if (next.hasError() && !next.isLoading()) {
        const QString text = next.error() ? next.error()->message.trimmed() : QString();
        if (!text.isEmpty())
            showNolkToast(this, text, {.tone = NolkTone::danger});
    }
    if (!applyFocusCode(false) && m_selected) {
        // m_selected is a copy, so it has to be replaced when the list holds a changed entry. If
        // the app is not found, the old copy stays selected.
        if (const std::optional<ConnectorApp> fresh = findApp(m_selected->code); fresh && !(*fresh == *m_selected))
            m_selected = fresh;
    }
    rebuild();
}

void ConnectorPage::selectApp(const ConnectorApp &app)
{
    // This comes before the flags are reset, since they tell whether work is running.
    if (m_authorizing || m_disconnecting)
        abandonInFlight();
    m_selected = app;
    m_authorizing = m_disconnecting = false;
    m_banner.reset();
    rebuild();
}

// An empty selection makes rebuild() show the grid again; an empty text means no toast.
void ConnectorPage::clearSelection(const QString &toast)
{
    m_selected.reset();
    m_authorizing = m_disconnecting = false;
    m_banner.reset();
    if (!toast.isEmpty())
        showNolkToast(this, toast, {.tone = NolkTone::success});
    rebuild();
}

void ConnectorPage::abandonInFlight()
{
    // The counter goes up before the cancel calls, so a coroutine resumed by them already sees
    // that it is out of date.
    ++m_flowGeneration;
    // The member is emptied before the cancel, so code that runs during the cancel finds no
    // service here.
    if (const std::shared_ptr<ConnectorOAuthService> oauth = std::exchange(m_oauth, nullptr))
        oauth->cancel();
    if (const std::shared_ptr<ApiHttpCancelToken> token = std::exchange(m_disconnectCancelToken, nullptr))
        token->cancel(u"abandoned"_s);
}

// m_oauth is set only while an authorization is running, so state changes at other times have no
// effect.
void ConnectorPage::onLifecycleChanged(AppLifecycleState state)
{
    // Coming back from the browser checks the session at once.
    if (m_oauth)
        m_oauth->onAppLifecycleChanged(state);
}

void ConnectorPage::beginAuthorize()
{
    if (!m_selected || m_authorizing)
        return;
    // A copy, because m_selected can change while the flow waits.
    const ConnectorApp app = *m_selected;
    // Without a provider the flow never starts: the counter, the flags and the banner stay as they
    // were.
    if (app.provider.trimmed().isEmpty()) {
        showNolkToast(this, S::of(this).connectorAuthorizeFailed(), {.tone = NolkTone::danger});
        return;
    }
    // The new number makes earlier flows out of date, and the coroutine receives it for its own
    // checks.
    const int generation = ++m_flowGeneration;
    m_authorizing = true;
    m_banner = u"authorizing"_s;
    m_oauth = m_container.read(connectorOAuthServiceProvider);
    // The waiting state is built before the flow starts, so a quick result replaces it and not the
    // other way round.
    rebuild();
    spawn(kConnectorPageTag, u"authorize"_s, runAuthorize(QPointer<ConnectorPage>(this), generation, app, m_oauth));
}

// The arguments are taken by value because they must live in the coroutine's frame after the
// caller has returned. The page is reached only through self, which becomes null when it is
// destroyed.
QCoro::Task<> ConnectorPage::runAuthorize(QPointer<ConnectorPage> self, int generation, ConnectorApp app,
                                          std::shared_ptr<ConnectorOAuthService> oauth)
{
    QCoro::Task<ConnectorOAuthOutcome> authorizing = oauth->authorize(app.code, app.provider.trimmed());
    const ConnectorOAuthOutcome outcome = co_await std::move(authorizing);
    // The page is tested first; its counter can be read only while it exists. A newer flow owns
    // the state by now, so this one leaves without touching it.
    if (!self || self->m_flowGeneration != generation)
        co_return;
    // The session is over, so later lifecycle changes are not passed on to it.
    self->m_oauth.reset();
    ConnectorAppsNotifier *apps = self->m_container.notifier(connectorAppsProvider);
    const std::optional<QString> account = outcome.status ? outcome.status->accountId : std::nullopt;
    switch (outcome.kind) {
    case ConnectorOAuthOutcomeKind::success: {
        apps->applyAuthorized(app.code, account);
        // The list entry was just updated by applyAuthorized(). If the list is loading or lacks
        // the app, a copy marked as connected stands in for it.
        self->m_selected = self->findApp(app.code).value_or(app.copyWithConnected(account));
        self->m_authorizing = false;
        self->m_banner = u"justConnected"_s;
        self->rebuild();
        // The page already shows the connection here; the reload only brings in the server's
        // version of it.
        QCoro::Task<> reloading = apps->refreshQuietly();
        co_await std::move(reloading);
        // Another app may have been selected during the reload, and without this second check the
        // selection would jump back.
        if (!self || self->m_flowGeneration != generation)
            co_return;
        // If the reloaded list does not yield the app, the entry set above stays.
        if (const std::optional<ConnectorApp> fresh = self->findApp(app.code)) {
            self->m_selected = fresh;
            self->rebuild();
        }
        co_return;
    }
    case ConnectorOAuthOutcomeKind::incompletePermissions:
        apps->applyPartial(app.code, account);
        self->m_selected = self->findApp(app.code).value_or(app.copyWithPartial(account));
        self->m_authorizing = false;
        self->m_banner.reset();
        self->rebuild();
        // Started without waiting, so the question below appears while the list is still
        // reloading.
        spawn(kConnectorPageTag, u"reload"_s, apps->refreshQuietly());
        spawn(kConnectorPageTag, u"incomplete grant"_s, askContinueAfterIncompleteGrant(self, generation, app.code));
        co_return;
    // This outcome and the failure share the rebuild after the switch, while the two cases above
    // build the page themselves and return.
    case ConnectorOAuthOutcomeKind::canceled:
        self->m_authorizing = false;
        self->m_banner = u"cancelled"_s;
        break;
    case ConnectorOAuthOutcomeKind::failure:
        self->m_authorizing = false;
        self->m_banner = u"error"_s;
        break;
    }
    self->rebuild();
}

// Asks whether to go on after a grant that lacks permissions. Yes starts a whole new authorization
// with a new generation. No, or a dialog closed without an answer, shows the cancelled banner.
QCoro::Task<> ConnectorPage::askContinueAfterIncompleteGrant(QPointer<ConnectorPage> self, int generation, QString code)
{
    QCoro::Task<std::optional<bool>> asking = showConnectorIncompletePermissionsDialog(self);
    const std::optional<bool> answer = co_await std::move(asking);
    if (!self)
        co_return;
    if (answer == true) {
        if (const std::optional<ConnectorApp> entry = self->findApp(code))
            self->m_selected = entry;
        // beginAuthorize() returns at once while this flag is set, so it has to be cleared first.
        self->m_authorizing = false;
        self->m_banner.reset();
        self->beginAuthorize();
        co_return;
    }
    // The banner is set only if no other flow has started or been cancelled while the dialog was
    // open.
    if (self->m_flowGeneration == generation) {
        self->m_banner = u"cancelled"_s;
        self->rebuild();
    }
}

void ConnectorPage::cancelAuthorize()
{
    // The coroutine's own result is ignored from here on, so the flag and the banner must be set
    // in this method.
    ++m_flowGeneration;
    if (const std::shared_ptr<ConnectorOAuthService> oauth = std::exchange(m_oauth, nullptr))
        oauth->cancel();
    m_authorizing = false;
    m_banner = u"cancelled"_s;
    rebuild();
}

// Serves the disconnect button and the retry after an error alike. m_askingDisconnect keeps a
// second dialog from opening over the first.
void ConnectorPage::confirmDisconnect()
{
    if (!m_selected || m_disconnecting || m_askingDisconnect)
        return;
    const QString account = m_selected->accountId.value_or(QString()).trimmed();
    // The request needs the account id, so without one the user gets a warning instead of the
    // dialog.
    if (account.isEmpty()) {
        showNolkToast(this, S::of(this).connectorDisconnectMissingAccount(), {.tone = NolkTone::warning});
        return;
    }
    spawn(kConnectorPageTag, u"disconnect dialog"_s,
          askDisconnect(QPointer<ConnectorPage>(this), *m_selected, account));
}

QCoro::Task<> ConnectorPage::askDisconnect(QPointer<ConnectorPage> self, ConnectorApp app, QString accountId)
{
    const S texts = S::of(self);
    // Set before the first wait, so a second click already meets the flag in confirmDisconnect().
    self->m_askingDisconnect = true;
    NolkConfirmationDialogOptions options {.title = texts.connectorDisconnectTitle(app.displayName),
                                           .message = texts.connectorDisconnectMessage(),
                                           .confirmLabel = texts.connectorDisconnectAction(),
                                           .barrierDismissible = false,
                                           .cancelLabel = texts.commonCancel(),
                                           .confirmVariant = NolkButtonVariant::danger,
                                           .width = NolkDesktopDialogWidth::compact};
    QCoro::Task<std::optional<bool>> asking = showNolkConfirmationDialog(self, std::move(options));
    const std::optional<bool> answer = co_await std::move(asking);
    if (!self)
        co_return;
    self->m_askingDisconnect = false;
    // A dialog closed without an answer gives none, which counts as a no.
    if (answer != true)
        co_return;
    const int generation = ++self->m_flowGeneration;
    // A request still running from before is cancelled before its token is replaced, since
    // afterwards the page could no longer reach it.
    if (self->m_disconnectCancelToken)
        self->m_disconnectCancelToken->cancel(u"restart"_s);
    self->m_disconnectCancelToken = ApiHttpCancelToken::create();
    self->m_disconnecting = true;
    // Removes the error banner of an earlier attempt before the new one shows as running.
    self->m_banner.reset();
    self->rebuild();
    QCoro::Task<> running = runDisconnect(self, generation, app, accountId, self->m_disconnectCancelToken);
    co_await std::move(running);
}

// Gives up the page's token only if it is still the one of this run. If a newer run has stored its
// own, that one stays and can still be cancelled. A null page is allowed.
void ConnectorPage::dropDisconnectToken(ConnectorPage *self, const std::shared_ptr<ApiHttpCancelToken> &token)
{
    if (self && self->m_disconnectCancelToken == token)
        self->m_disconnectCancelToken.reset();
}

// Ends in one of four ways: overtaken, cancelled, failed with a banner, or done with the selection
// cleared and a toast.
QCoro::Task<> ConnectorPage::runDisconnect(QPointer<ConnectorPage> self, int generation, ConnectorApp app,
                                           QString accountId, std::shared_ptr<ApiHttpCancelToken> token)
{
    const std::shared_ptr<ConnectorApiService> api = self->m_container.read(connectorApiServiceProvider);
    QCoro::Task<Result<void, ConnectorApiException>> disconnecting = api->disconnect(app.code, token, accountId);
    const Result<void, ConnectorApiException> result = co_await std::move(disconnecting);
    const CountGuard current(self.data(), &ConnectorPage::m_flowGeneration, generation);
    // A run that was overtaken only lets go of its token and leaves the flags to the newer flow.
    if (!current()) {
        dropDisconnectToken(self, token);
        co_return;
    }
    if (!result) {
        dropDisconnectToken(self, token);
        // A cancelled request is no error to the user, so it sets no banner.
        if (result.error().isCancellation() || token->isCancelled())
            co_return;
        self->m_disconnecting = false;
        self->m_banner = u"disconnectError"_s;
        self->rebuild();
        co_return;
    }
    // The reload is awaited before the selection is cleared, so the grid that follows is built
    // after the refresh.
    QCoro::Task<> reloading = self->m_container.notifier(connectorAppsProvider)->refreshQuietly();
    co_await std::move(reloading);
    dropDisconnectToken(self, token);
    // The page may have moved on during the reload, and clearing then would drop a newer
    // selection.
    if (!current())
        co_return;
    self->clearSelection(S::of(self).connectorDisconnectedToast(app.displayName));
}

// Replaces the whole content, so anything worth keeping across a change has to be in a member. The
// focus is carried over by object name: it is noted before the old widgets are deleted and given
// to the widget of that name afterwards.
void ConnectorPage::rebuild()
{
    // The control that had the keyboard keeps it when it is built again.
    const QWidget *focused = focusWidget();
    // A focused control without an object name gives an empty key, and nothing is restored.
    QString focusKey = focused && isAncestorOf(focused) ? focused->objectName() : QString();
    // A card chosen from the keyboard hands the keyboard to its row of the list.
    constexpr QStringView cardPrefix = u"connector-card-";
    // For example, connector-card-abc becomes connector-master-abc.
    if (focusKey.startsWith(cardPrefix))
        focusKey = u"connector-master-"_s + focusKey.mid(cardPrefix.size());
    if (m_content)
        delete m_content.data();
    // The list was a child of the deleted content, so the pointer is cleared before placeMaster()
    // can use it.
    m_master = nullptr;
    const AsyncValue<QList<ConnectorApp>> value = m_container.read(connectorAppsProvider);
    const std::optional<QList<ConnectorApp>> apps = connectorPageApps(value);
    QWidget *content = nullptr;
    // The spinner appears only when there is no list at all; a reload with an earlier list keeps
    // showing it.
    if (value.isLoading() && !value.value()) {
        content = new QWidget;
        content->setObjectName(u"connectors-loading"_s);
        auto *centre = new QVBoxLayout(content);
        auto *spinner = new NolkSpinner;
        centre->addWidget(spinner, 0, Qt::AlignCenter);
    } else if (!value.value() || value.value()->isEmpty()) {
        content = new ConnectorUnavailableView;
    } else if (!m_selected) {
        content = new ConnectorCatalogGrid(*value.value(), [this](const ConnectorApp &app) { selectApp(app); });
    } else {
        content = new QWidget;
        content->setObjectName(u"connectors-master-detail"_s);
        auto *row = new QHBoxLayout(content);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(0);
        m_master = new ConnectorMasterList(*value.value(), m_selected->code,
                                           [this](const ConnectorApp &app) { selectApp(app); });
        row->addWidget(m_master);
        auto *border = new ConnectorMasterBorder;
        border->setFixedWidth(1);
        row->addWidget(border);
        // The banner key also yields two flags: "justConnected" and "disconnectError" set theirs,
        // and with no banner both are false.
        ConnectorDetailParams params {.app = *m_selected,
                                      .authorizing = m_authorizing,
                                      .disconnecting = m_disconnecting,
                                      .justConnected = m_banner == u"justConnected"_s,
                                      .disconnectError = m_banner == u"disconnectError"_s,
                                      .banner = m_banner,
                                      .authorize = [this] { beginAuthorize(); },
                                      .cancel = [this] { cancelAuthorize(); },
                                      .disconnect = [this] { confirmDisconnect(); },
                                      .retry = [this] { confirmDisconnect(); }};
        row->addWidget(new ConnectorDetailView(std::move(params)), 1);
    }
    m_content = content;
    // The search reaches all levels of the new content, which must be complete by now, since a
    // widget added later would not be watched.
    for (QWidget *child : content->findChildren<QWidget *>())
        child->installEventFilter(this);
    layout()->addWidget(content);
    // The list gets its width before the content is shown, so it does not appear at another size
    // first.
    placeMaster();
    content->show();
    if (!focusKey.isEmpty()) {
        if (QWidget *again = content->findChild<QWidget *>(focusKey))
            again->setFocus(m_pointerInput ? Qt::MouseFocusReason : Qt::OtherFocusReason);
    }
}

// Does nothing unless the list with details is showing. The width depends on the page's own, so it
// is worked out again after each rebuild and resize.
void ConnectorPage::placeMaster()
{
    if (m_master)
        m_master->setFixedWidth(nolkPx(connectorMasterWidth(width(), nolkSpace(this).regionDefault())));
}

// Only notes whether the last input came from the mouse or the keyboard and passes the event on.
// rebuild() uses the answer as the reason for restoring the focus.
bool ConnectorPage::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::MouseButtonPress)
        m_pointerInput = true;
    else if (event->type() == QEvent::KeyPress)
        m_pointerInput = false;
    return QWidget::eventFilter(watched, event);
}

void ConnectorPage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeMaster();
}

void ConnectorPage::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // The views are built anew in the new language, while the selection and the banner survive as
    // members.
    if (event->type() == QEvent::LanguageChange)
        rebuild();
}

} // namespace nolk
