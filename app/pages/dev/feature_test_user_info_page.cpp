/*
 * Shows the app's environment, the session, the device ids and the request headers as cards of
 * rows that can be copied. reload() fetches the version, ids and headers through the replaceable
 * sources and stores them in one go; rebuild() then throws all cards away and makes them again.
 * The session and environment are not stored but read from the auth service in each rebuild, which
 * is why a change of the auth state needs only rebuild(). The user token passes through
 * devMaskSecret() before it goes into a row, a copy action or the headers.
 */
#include "app/pages/dev/feature_test_user_info_page.h"

#include "app/generated/l10n/l10n.h"
#include "app/generated/nolk_build_info.h"
#include "app/network/chain/accept_language.h"
#include "app/network/chain/timezone_service.h"
#include "app/network/http/api_http_manager.h"
#include "app/pages/dev/feature_test_kv_card.h"
#include "app/pages/dev/feature_test_page.h"
#include "app/pages/dev/nolk_env_overlay.h"
#include "app/providers/app_providers.h"
#include "app/providers/auth_state_provider.h"
#include "app/services/auth/auth_service.h"
#include "app/services/push/native_push_strategy.h"
#include "app/widgets/base/nolk_button.h"
#include "app/widgets/base/nolk_icon.h"
#include "app/widgets/base/nolk_selectable_text.h"
#include "runtime/async/spawn.h"
#include "runtime/log/log.h"

#include "app/services/system_calendar/desktop_calendar_device_id.h"
#include <QtCore/QJsonObject>
#include <QtCore/QPointer>

#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QVBoxLayout>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

constexpr QStringView kUserInfoTag = u"FeatureTestUserInfoPage";
constexpr QStringView kUserTokenHeader = u"x-user-token";

// The id the calendar requests carry for this computer: the one kept, else the host's.
QCoro::Task<std::optional<QString>> readCalendarDeviceId()
{
    QCoro::Task<QString> resolving = DesktopCalendarDeviceId::instance().resolve();
    const QString resolved = co_await std::move(resolving);
    // An id of nothing but spaces counts as missing, so the card shows its placeholder for it.
    const QString id = resolved.trimmed();
    co_return id.isEmpty() ? std::nullopt : std::optional<QString>(id);
}

} // namespace

// Shortens a secret to something that can still be recognised. 24 characters or more keep the
// first 6 and last 4: "abcdefghijklmnopqrstuvwx" becomes "abcdef…uvwx". From 8 to 23 only the last
// 4 stay, behind bullets, and below 8 nothing does. Surrounding spaces are not counted.
QString devMaskSecret(const QString &value)
{
    const QString text = value.trimmed();
    // A blank value stays empty instead of turning into bullets, so a missing token does not look
    // like a short one.
    if (text.isEmpty())
        return {};
    // The number of bullets is fixed and says nothing about the length of the value.
    const QString bullets(8, QChar(0x2022));
    if (text.size() >= 24)
        return text.left(6) + QChar(0x2026) + text.right(4);
    // Under 8 characters the last 4 would be half of it or more.
    return text.size() < 8 ? bullets : bullets + text.right(4);
}

FeatureTestUserInfoPage::Sources FeatureTestUserInfoPage::Sources::defaults()
{
    return {
        [] { return kAppVersion.toString(); },
        [] { return QString(); },
        [] { return MacosNativePushStrategy::instance().getDeviceToken(); },
        readCalendarDeviceId,
        [] { return ApiHttpManager::syncHeaders(); },
    };
}

// The container may be null; the page then shows the signed-out state and follows no changes. All
// widgets must exist before the subscription and the first reload, since both lead to rebuild().
FeatureTestUserInfoPage::FeatureTestUserInfoPage(ProviderContainer *container, Sources sources, QWidget *parent)
    : QWidget(parent)
    , m_container(container)
    , m_sources(std::move(sources))
{
    setObjectName(u"feature-test-user-info-page"_s);
    const S &s = S::current();
    QVBoxLayout *frame = devPageFrame(this, s.devUserInfoPageTitle(), {});
    m_refresh = devHeaderRefreshButton(frame, s.devRefresh(), [this] { spawn(kUserInfoTag, u"reload"_s, reload()); });

    auto *spinner = new NolkSpinner;
    spinner->setFixedSize(24, 24);
    m_spinner = spinner;
    frame->addWidget(m_spinner, 0, Qt::AlignCenter);
    auto *list = new QWidget;
    m_cards = new QVBoxLayout(list);
    m_cards->setContentsMargins(0, 0, 0, 0);
    m_cards->setSpacing(12);
    auto *scroll = new QScrollArea;
    // rebuild() finds the scroll area by this name, so the two must be changed together.
    scroll->setObjectName(u"dev-user-info-list"_s);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setWidget(list);
    frame->addWidget(scroll, 1);

    // The session and the environment follow sign-in, sign-out and switches at once.
    if (m_container)
        m_auth = m_container->listen(authStateProvider, [this](const AuthState &, const AuthState &) { rebuild(); });
    spawn(kUserInfoTag, u"reload"_s, reload());
}

QCoro::Task<> FeatureTestUserInfoPage::reload()
{
    m_loading = true;
    // Run right after raising the flag: it swaps the list for the spinner and disables the refresh
    // button, so a second press cannot start another reload meanwhile.
    rebuild();
    const QPointer<FeatureTestUserInfoPage> self(this);
    // A copy in the coroutine's own frame. The page and its m_sources may be gone while a source
    // is still being awaited, and the remaining sources are called from this copy.
    const Sources sources = m_sources;
    const QString versionName = sources.versionName();
    const QString buildNumber = sources.buildNumber();
    // Operands of a co_await are built apart: GCC 12 destroys temporaries in them twice.
    QCoro::Task<std::optional<QString>> readingToken = sources.deviceToken();
    std::optional<QString> deviceToken = co_await std::move(readingToken);
    if (!self)
        co_return;
    QCoro::Task<std::optional<QString>> readingDeviceId = sources.calendarDeviceId();
    std::optional<QString> calendarDeviceId = co_await std::move(readingDeviceId);
    const ApiHttpHeaders headers = sources.headers();
    if (!self)
        co_return;
    // No wait lies between these assignments, so a rebuild caused by a sign-in sees either all the
    // old values or all the new ones.
    m_versionName = versionName;
    m_buildNumber = buildNumber;
    m_deviceToken = std::move(deviceToken);
    m_calendarDeviceId = std::move(calendarDeviceId);
    m_headers = headers;
    m_loading = false;
    rebuild();
}

void FeatureTestUserInfoPage::copy(const QString &value, const QString &emptyMessage)
{
    devCopyValue(this, value, emptyMessage);
}

std::optional<QString> FeatureTestUserInfoPage::shownValue(const QString &label) const
{
    return devKvShownText(this, label);
}

// Safe to repeat at any time, as it starts from an empty column. During a reload it stops after
// clearing, so a change of the auth state then only keeps the spinner up.
void FeatureTestUserInfoPage::rebuild()
{
    const S &s = S::current();
    m_refresh->setEnabled(!m_loading);
    m_spinner->setVisible(m_loading);
    findChild<QScrollArea *>(u"dev-user-info-list"_s)->setVisible(!m_loading);
    // takeAt() hands over the layout item but does not delete its widget, so both are deleted
    // here. The closing stretch has no widget, and deleting null does nothing.
    while (QLayoutItem *item = m_cards->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    if (m_loading)
        return;

    // Without a container, a service or a session the cards are still built, with the session's
    // values empty.
    const std::shared_ptr<AuthService> auth = m_container ? m_container->read(authServiceProvider) : nullptr;
    const std::optional<UserSession> session = auth ? auth->session() : std::nullopt;
    // The outer lambda borrows the strings only during this call. The one it returns outlives the
    // call and therefore owns its value and message.
    const auto copier = [this, &s](QString value, const QString &name) {
        return [this, value = std::move(value), empty = s.devValueIsEmpty(name)] { copy(value, empty); };
    };
    // An empty copyName makes a row without a copy action. A missing value is copied as an empty
    // string, along with the message for that case.
    const auto row = [&](const QString &label, const std::optional<QString> &value, const QString &copyName,
                         const QString &placeholder = {}) {
        return DevKvRow {label, value, placeholder,
                         copyName.isEmpty() ? std::function<void()>() : copier(value.value_or(QString()), copyName)};
    };

    // The row shows label and detail, but its copy action takes only the detail, which is why the
    // two are kept apart.
    QString environment;
    QString environmentDetail;
    if (auth) {
        const auto [label, detail] = devEnvironmentTexts(auth->api().environment);
        environment = label + u" · "_s + detail;
        environmentDetail = detail;
    }
    // Empty parts are left out, so no stray separator appears: "2.1.0" and "52" give "2.1.0 /
    // build 52", and without a build number just "2.1.0".
    QStringList version;
    if (!m_versionName.isEmpty())
        version.append(m_versionName);
    if (!m_buildNumber.isEmpty())
        version.append(u"build "_s + m_buildNumber);
    const QString language = AcceptLanguage::current();
    // The market and platform rows are fixed texts; the others are worked out for this rebuild.
    m_cards->addWidget(
        new DevKvCard(s.devUserInfoEnvironmentCard(),
                      {row(u"currentMarket"_s, u"overseas"_s, u"currentMarket"_s),
                       DevKvRow {u"environment"_s, environment, {}, copier(environmentDetail, u"environment"_s)},
                       row(u"platform"_s, u"macos · platformType=5"_s, {}),
                       row(u"appVersion"_s, version.join(u" / "_s), u"appVersion"_s),
                       row(u"timezone"_s, TimezoneService::current(), u"timezone"_s),
                       row(u"accept-language"_s, language, u"accept-language"_s)}));

    // Used for the row, its copy action and the session JSON below, so none of them holds the full
    // token. Empty when signed out.
    const QString maskedToken = session ? devMaskSecret(session->userToken) : QString();
    m_cards->addWidget(new DevKvCard(
        s.devUserInfoSessionCard(),
        {row(u"signedIn"_s, session ? u"true"_s : u"false"_s, {}),
         row(u"userId"_s, session ? std::optional(session->userId) : std::nullopt, u"userId"_s),
         row(u"userNickname"_s, session ? session->userNickname : std::nullopt, u"userNickname"_s),
         DevKvRow {s.devUserTokenMasked(), maskedToken, {}, copier(maskedToken, u"userToken"_s)},
         row(u"businessType"_s, session ? std::optional(QString::number(session->businessType)) : std::nullopt, {}),
         row(u"platformType"_s, session ? std::optional(QString::number(session->platformType)) : std::nullopt, {})}));

    m_cards->addWidget(new DevKvCard(
        s.devUserInfoDeviceCard(),
        {row(u"calendarDeviceId"_s, m_calendarDeviceId, u"calendarDeviceId"_s, s.devCalendarDeviceIdMissing()),
         row(s.devDeviceTokenLabel(), m_deviceToken, u"deviceToken"_s, s.devDeviceTokenMissing())}));

    // A JSON object holds each name once, so a header that occurs twice keeps its last value.
    QJsonObject headers;
    // Header names do not depend on case, so the token is masked however its name is written.
    for (const auto &[name, value] : m_headers.entries())
        headers.insert(name, name.compare(kUserTokenHeader, Qt::CaseInsensitive) == 0 ? devMaskSecret(value) : value);
    const QString headersText = headers.isEmpty() ? QString() : devJsonText(headers, true);
    m_cards->addWidget(
        new DevKvCard(s.devUserInfoHeadersCard(u"ApiHttpManager.syncHeaders"_s),
                      {DevKvRow {u"headers.json"_s,
                                 headersText,
                                 {},
                                 copier(headers.isEmpty() ? QString() : devJsonText(headers, false), u"headers"_s)}}));

    if (session) {
        QJsonObject json = session->toJson();
        // insert() replaces a value already stored under this key. It has to come before both
        // devJsonText() calls, as the shown and the copied text are made from the same object.
        json.insert(u"userToken"_s, maskedToken);
        m_cards->addWidget(new DevKvCard(
            u"session.json"_s,
            {DevKvRow {u"raw"_s, devJsonText(json, true), {}, copier(devJsonText(json, false), u"session"_s)}}));
    }
    // Keeps the cards at the top when they do not fill the page. The next rebuild removes it with
    // the cards, so stretches do not add up.
    m_cards->addStretch();
}

} // namespace nolk
