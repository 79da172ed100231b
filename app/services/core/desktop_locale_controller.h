#pragma once

#include "app/generated/l10n/l10n.h"
#include "app/network/chain/accept_language.h"

#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace nolk {

class Timer;

// The supported locale a view shows for `locale`: same language and country,
// else same language, else a bare "en"; no locale gives the first supported.
// Codes compare in canonical form ("in" is "id").
UiLocale resolveDesktopSupportedLocale(const std::optional<UiLocale> &locale, const QList<UiLocale> &supported);

// Keeps a secondary engine's catalogue and request headers in line with the
// language preference: re-read every second, or at once when the main
// window passes the new choice on.
class DesktopLocaleController final : public QObject {
    Q_OBJECT
public:
    static constexpr int kPollMilliseconds = 1000;

    DesktopLocaleController();
    ~DesktopLocaleController() override;

    // A controller that has applied the stored choice once.
    [[nodiscard]] static QCoro::Task<std::shared_ptr<DesktopLocaleController>> load();

    UiLocale locale() const { return m_locale; }
    // (Re)starts the one-second polling.
    void startWatching();
    bool isWatching() const;
    // With a bridge value, stores it first (blank: no choice). False when
    // the choice could not be stored.
    [[nodiscard]] QCoro::Task<bool> refreshFromPrefs(std::optional<QString> bridgeVaxoLocale = std::nullopt);
    void dispose();

Q_SIGNALS:
    // After a change has been applied.
    void changed();

private:
    std::unique_ptr<Timer> m_timer;
    std::optional<QString> m_lastPreference;
    UiLocale m_locale;
};

// The main window's side: passes a new language choice to every open record window.
class LocaleBridge final {
public:
    // Never fails; failures are logged per window and overall.
    [[nodiscard]] static QCoro::Task<> notifyOpenMeetingWindows();
};

} // namespace nolk
