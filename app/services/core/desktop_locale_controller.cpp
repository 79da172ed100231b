/*
 * Applies the stored language choice to the texts and request headers of an engine, and passes a
 * new choice on to record windows. The first load and the polling timer both go through
 * refreshFromPrefs, which also takes a bridged value. It compares the stored preference and the
 * resolved locale with the two remembered members, and does the costly reload only when one of
 * them differs. The bridge side sends the stored value to each record window in turn.
 */
#include "app/services/core/desktop_locale_controller.h"

#include "app/generated/intl/intl_locale.h"
#include "app/network/chain/accept_language.h"
#include "app/network/http/api_http_manager.h"
#include "app/services/meeting/meeting_window_arguments.h"
#include "app/services/window/nolk_desktop_window_controller.h"
#include "runtime/async/guard.h"
#include "runtime/async/spawn.h"
#include "runtime/clock/timer.h"
#include "runtime/log/log.h"
#include "runtime/prefs/preferences_store.h"

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

constexpr auto kDesktopLocaleTag = u"DesktopLocale";

QString localeName(const UiLocale &locale)
{
    if (!locale.countryCode || locale.countryCode->isEmpty())
        return locale.languageCode;
    return locale.languageCode + u'_' + *locale.countryCode;
}

// A missing and a blank preference both come out as an empty string, so going from one to the
// other is no change.
QString storedPreference()
{
    return PreferencesStore::instance()
        .getString(AcceptLanguage::kPreferenceKey.toString())
        .value_or(QString())
        .trimmed();
}

} // namespace

UiLocale resolveDesktopSupportedLocale(const std::optional<UiLocale> &locale, const QList<UiLocale> &supported)
{
    if (!locale)
        return supported.isEmpty() ? UiLocale {u"en"_s, {}, {}} : supported.first();
    const QString language = intl::canonicalLanguageCode(locale->languageCode);
    const QString country = intl::canonicalCountryCode(locale->countryCode.value_or(QString()));
    // The exact match needs its own full pass: for pt_BR against the list pt, pt_BR, a single pass
    // by language would stop at pt. For pt_AO the same list falls through to the second loop,
    // which returns pt, the first with that language.
    for (const UiLocale &candidate : supported) {
        if (intl::canonicalLanguageCode(candidate.languageCode) == language
            && intl::canonicalCountryCode(candidate.countryCode.value_or(QString())) == country)
            return candidate;
    }
    for (const UiLocale &candidate : supported) {
        if (intl::canonicalLanguageCode(candidate.languageCode) == language)
            return candidate;
    }
    return UiLocale {u"en"_s, {}, {}};
}

// m_lastPreference stays without a value, so the first refresh counts as a change even when the
// locale is the same, and loads the texts and headers.
DesktopLocaleController::DesktopLocaleController()
    : m_locale(AcceptLanguage::resolveUiLocale())
{
}

DesktopLocaleController::~DesktopLocaleController() = default;

QCoro::Task<std::shared_ptr<DesktopLocaleController>> DesktopLocaleController::load()
{
    auto controller = std::make_shared<DesktopLocaleController>();
    // Runs before the controller is handed out, so callers cannot hear this first changed(). A
    // failure is logged and the controller is returned all the same.
    const bool refreshed = co_await controller->refreshFromPrefs();
    if (!refreshed)
        Log::warning(kDesktopLocaleTag, u"first refresh failed"_s);
    co_return controller;
}

void DesktopLocaleController::startWatching()
{
    // Created and connected once; connecting again on every restart would run several refreshes
    // per tick.
    if (!m_timer) {
        m_timer = std::make_unique<Timer>();
        connect(m_timer.get(), &Timer::timeout, this,
                [this] { spawn(u"DesktopLocale", u"refreshFromPrefs"_s, refreshFromPrefs()); });
    }
    m_timer->stop();
    m_timer->start(std::chrono::milliseconds(kPollMilliseconds));
}

bool DesktopLocaleController::isWatching() const
{
    return m_timer && m_timer->isActive();
}

QCoro::Task<bool> DesktopLocaleController::refreshFromPrefs(std::optional<QString> bridgeVaxoLocale)
{
    const Guard guard(this);
    const bool bridged = bridgeVaxoLocale.has_value();
    if (!bridged) {
        const bool reloaded = co_await PreferencesStore::instance().reload();
        static_cast<void>(reloaded); // unchanged files are not read again; failures keep what the store holds
        co_await AcceptLanguage::refreshFromPrefs();
    } else {
        const QString trimmed = bridgeVaxoLocale->trimmed();
        std::optional<QString> choice = trimmed.isEmpty() ? std::nullopt : std::optional<QString>(trimmed);
        // Stored before anything is compared, since the code below reads the choice back from the
        // store. On failure the remembered members keep their old values.
        const bool persisted = co_await AcceptLanguage::persist(std::move(choice));
        if (!persisted)
            co_return false;
    }
    // The controller may be destroyed during an await, so the guard is checked before members are
    // touched again.
    if (!guard)
        co_return false;
    const QString preference = storedPreference();
    const UiLocale resolved = AcceptLanguage::resolveUiLocale();
    const bool changed = m_lastPreference != preference || resolved != m_locale;
    m_lastPreference = preference;
    if (!changed)
        co_return true;
    // Both members are updated before the awaits below, so a timer tick that arrives meanwhile
    // sees no change and starts no second load.
    m_locale = resolved;
    const S loaded = co_await S::load(resolved);
    static_cast<void>(loaded);
    co_await ApiHttpManager::refreshHeaderCache();
    if (!guard)
        co_return false;
    Log::info(kDesktopLocaleTag,
              u"locale -> "_s + localeName(resolved) + u" pref=\""_s + preference + u"\" bridge="_s
                  + (bridged ? u"true"_s : u"false"_s));
    // Emitted last, when listeners can already read the new texts and the header refresh is done.
    Q_EMIT this->changed();
    co_return true;
}

void DesktopLocaleController::dispose()
{
    // Ends the polling only; a refresh already under way goes on.
    m_timer.reset();
}

QCoro::Task<> LocaleBridge::notifyOpenMeetingWindows()
{
    constexpr auto kTag = u"LocaleBridge";
    // A missing choice is sent as an empty string, which refreshFromPrefs takes as no choice.
    const QString stored
        = PreferencesStore::instance().getString(AcceptLanguage::kPreferenceKey.toString()).value_or(QString());
    const auto windows = co_await NolkDesktopWindowController::getAll();
    if (!windows) {
        Log::warning(kTag, u"notifyOpenMeetingWindows failed: "_s + windows.error().message + u'\n');
        co_return;
    }
    for (const NolkDesktopWindowController &window : windows.value()) {
        if (MeetingWindowArguments::fromArguments(window.arguments()).kind != MeetingWindowArguments::Kind::record)
            continue;
        QVariantMap arguments {{u"vaxoLocale"_s, stored}};
        // Windows are called one after another; a failed call is logged and the loop goes on to
        // the next.
        const MethodResult result = co_await window.invokeMethod(u"locale_changed"_s, std::move(arguments));
        if (!result.isSuccess()) {
            const QString error
                = result.isError() ? result.error().code + u": "_s + result.error().message : u"not implemented"_s;
            Log::warning(kTag, u"notify "_s + window.windowId() + u" failed: "_s + error + u'\n');
        }
    }
}

} // namespace nolk
