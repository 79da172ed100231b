#pragma once

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringView>

#include <qcoro/qcorotask.h>

#include <initializer_list>
#include <optional>

class QVariant;
class QWidget;

namespace nolk {

// A UI locale as views and the locale controller name it. Unlike QLocale it
// keeps a bare "en" bare, and tells an absent country code from an empty one.
struct UiLocale {
    QString languageCode;
    std::optional<QString> scriptCode;
    std::optional<QString> countryCode;

    friend bool operator==(const UiLocale &, const UiLocale &) = default;
};

// The text accessor: every user-visible text by its message key, in the
// engine's current locale, with the key's zh_CN text built in as the fallback.
// An instance carries no locale; any instance reads the current one. The
// getters and methods are generated from the zh_CN data (app/l10n).
// UI thread only.
class S final {
public:
    // There is no per-view localisation scope: one engine per process, so a
    // view's accessor is the engine's current one.
    [[nodiscard]] static S of(const QWidget *view);
    // None until the engine's first load.
    [[nodiscard]] static std::optional<S> maybeOf(const QWidget *view);
    // The accessor of the last load. Before any load it still answers, with
    // the built-in zh_CN texts, and logs that once.
    [[nodiscard]] static S current();
    // Registers the locale's catalogue when one matches, makes the locale the
    // default of texts, dates and numbers and the new accessor current, and
    // tells open views to re-read their texts. Complete when it returns.
    [[nodiscard]] static QCoro::Task<S> load(UiLocale locale);

#include "app/generated/l10n/l10n_members.inc"
};

// The localisation delegate the app shells hand their views.
class AppLocalizationDelegate final {
public:
    constexpr AppLocalizationDelegate() = default;

    // zh_CN, ar_AE, en_US, es_MX, fil_PH, id_ID, ja_JP, ko_KR, th_TH, vi_VN,
    // zh_HK; the first is the default.
    static const QList<UiLocale> &supportedLocales();

    // Whether one of the supported locales has the locale's language (codes in
    // canonical form); the country plays no part.
    bool isSupported(const UiLocale &locale) const { return _isSupported(locale); }
    [[nodiscard]] QCoro::Task<S> load(UiLocale locale) const { return S::load(std::move(locale)); }
    // Only a change of locale reloads.
    bool shouldReload(const AppLocalizationDelegate &) const { return false; }

private:
    static bool _isSupported(const UiLocale &locale);
};

// The text of a key that data names (a `~` key of app/l10n, which S has no
// member for), in the current locale, else in zh_CN, with `args` in its
// slots; empty for a name that is no key. UI thread only.
QString catalogueTextByName(QStringView name, std::initializer_list<QString> args = {});

// Tests only: the engine as it starts (nothing loaded or registered).
void resetLocalizationForTesting();

} // namespace nolk
