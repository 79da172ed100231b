#pragma once

#include "app/generated/l10n/l10n.h"

#include <QtCore/QLocale>
#include <QtCore/QString>

#include <qcoro/qcorotask.h>

#include <optional>

namespace nolk {

// The language tag of the accept-language header and the UI locale it shows:
// the user's choice stored under "nolk.desktop.vaxoLocale", else the OS locale.
class AcceptLanguage final {
public:
    static constexpr QStringView kPreferenceKey = u"nolk.desktop.vaxoLocale";

    // The cached preference tag, else the OS tag.
    static QString current();
    static QString fromSystem();
    // The tag the OS locale `locale` gives (language, region and script as Qt reports them).
    static QString tagForSystemLocale(const QLocale &locale);
    // The supported tag for a tag; unknown tags come back trimmed, letter case kept.
    static QString normalize(const QString &tag);
    // Language and region of normalize(tag), deprecated codes replaced by
    // their current ones; `tag` defaults to current().
    static UiLocale toToolkitLocale(const std::optional<QString> &tag = std::nullopt);
    static UiLocale resolveUiLocale(const std::optional<QString> &tag = std::nullopt);
    static QString uiTagFromToolkitLocale(const UiLocale &locale);
    // The tag that following the OS would show.
    static QString effectiveSystemUiTag();

    [[nodiscard]] static QCoro::Task<> refreshFromPrefs();
    // A blank or absent tag removes the preference. False when the write failed.
    [[nodiscard]] static QCoro::Task<bool> persist(std::optional<QString> tag);
    [[nodiscard]] static QCoro::Task<bool> hasUserPreference();
    // "system" without a user preference, else the preferred tag.
    [[nodiscard]] static QCoro::Task<QString> selectedLanguageId();

    // Tests: the OS locale fromSystem() reads (nothing: QLocale::system()).
    static void setSystemLocaleForTesting(std::optional<QLocale> locale);
    static void resetForTesting();
};

} // namespace nolk
