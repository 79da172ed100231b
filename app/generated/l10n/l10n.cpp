#include "app/generated/l10n/l10n.h"

#include "app/generated/intl/intl_locale.h"
#include "app/generated/intl/message_keys.h"
#include "app/generated/intl/message_lookup.h"
#include "app/generated/intl/messages_all.h"

#include "runtime/log/log.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QEvent>
#include <QtCore/QLocale>
#include <QtGui/QGuiApplication>

#include <span>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

constexpr auto kLogTag = u"L10n";

// The accessor half of the engine's localisation state.
struct AccessorState {
    bool loaded = false; // S.current exists
    bool warnedBeforeLoad = false; // the before-load read was logged
};

AccessorState &accessorState()
{
    static AccessorState state;
    return state;
}

// Language, script and country joined by "_", with deprecated codes replaced;
// a country that is present but empty leaves the bare language.
QString localeNameOf(const UiLocale &locale)
{
    const QString language = intl::canonicalLanguageCode(locale.languageCode);
    if (locale.countryCode && locale.countryCode->isEmpty())
        return language;
    QString name = language;
    if (locale.scriptCode && !locale.scriptCode->isEmpty())
        name += u'_' + *locale.scriptCode;
    if (locale.countryCode)
        name += u'_' + intl::canonicalCountryCode(*locale.countryCode);
    return name;
}

// Dates and numbers follow the locale, the layout its writing direction, and
// every open view is told to re-read its texts.
void applyToApplication(const QString &localeName)
{
    const QLocale locale(localeName);
    QLocale::setDefault(locale);
    if (qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        QGuiApplication::setLayoutDirection(locale.textDirection());
        // The application hands it on to every top-level window.
        QCoreApplication::postEvent(QCoreApplication::instance(), new QEvent(QEvent::LanguageChange));
    }
}

} // namespace

S S::of(const QWidget *)
{
    return current();
}

std::optional<S> S::maybeOf(const QWidget *)
{
    return accessorState().loaded ? std::optional<S>(S()) : std::nullopt;
}

S S::current()
{
    AccessorState &state = accessorState();
    if (!state.loaded && !state.warnedBeforeLoad) {
        state.warnedBeforeLoad = true;
        Log::warning(kLogTag, u"texts read before the first load: showing the built-in zh_CN texts"_s);
    }
    return S();
}

QCoro::Task<S> S::load(UiLocale locale)
{
    const QString localeName = intl::canonicalizedLocale(localeNameOf(locale));
    // A locale without a catalogue still becomes current: its texts show in zh_CN.
    const bool registered = co_await intl::initializeMessages(localeName);
    intl::setDefaultLocale(localeName);
    accessorState().loaded = true;
    applyToApplication(localeName);
    Log::info(kLogTag, u"locale -> %1%2"_s.arg(localeName, registered ? QString() : u" (no catalogue matches)"_s));
    co_return S();
}

const QList<UiLocale> &AppLocalizationDelegate::supportedLocales()
{
    static const QList<UiLocale> locales {
        {u"zh"_s, std::nullopt, u"CN"_s}, {u"ar"_s, std::nullopt, u"AE"_s},  {u"en"_s, std::nullopt, u"US"_s},
        {u"es"_s, std::nullopt, u"MX"_s}, {u"fil"_s, std::nullopt, u"PH"_s}, {u"id"_s, std::nullopt, u"ID"_s},
        {u"ja"_s, std::nullopt, u"JP"_s}, {u"ko"_s, std::nullopt, u"KR"_s},  {u"th"_s, std::nullopt, u"TH"_s},
        {u"vi"_s, std::nullopt, u"VN"_s}, {u"zh"_s, std::nullopt, u"HK"_s}};
    return locales;
}

bool AppLocalizationDelegate::_isSupported(const UiLocale &locale)
{
    const QString language = intl::canonicalLanguageCode(locale.languageCode);
    for (const UiLocale &supported : supportedLocales()) {
        if (intl::canonicalLanguageCode(supported.languageCode) == language)
            return true;
    }
    return false;
}

QString catalogueTextByName(QStringView name, std::initializer_list<QString> args)
{
    const int key = intl::messageKeyIndex(name);
    if (key < 0)
        return {};
    const std::span<const QString> arguments(args.begin(), args.size());
    const intl::MessageLookup *builtIn = intl::_findExact(u"zh_CN"_s);
    return intl::lookupMessage(builtIn ? builtIn->lookup(key, arguments).value_or(QString()) : QString(), key,
                               arguments);
}

void resetLocalizationForTesting()
{
    intl::resetMessagesForTesting();
    accessorState() = AccessorState();
}

} // namespace nolk
