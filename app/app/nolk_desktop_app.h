#pragma once

#include "app/app/app_bootstrap_services.h"
#include "app/providers/auth_state_provider.h"
#include "runtime/state/provider_container.h"
#include "runtime/ui/navigator.h"

#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtWidgets/QWidget>

#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

namespace nolk {

class Navigator;
class NavigatorObserver;
class NolkThemeTransition;

// The main window's root navigator, for code outside the view tree.
class RootNavigatorKey final {
public:
    // None before the root view's first frame and after it has gone.
    Navigator *currentState() const { return m_navigator; }

private:
    friend class NolkDesktopApp;
    QPointer<Navigator> m_navigator;
};

RootNavigatorKey &rootNavigatorKey();

// The page the signed-in user sees: onboarding on the first run, else the
// desktop shell. One home per user and environment ("uid:env").
class SignedInHome final : public QWidget {
    Q_OBJECT
public:
    SignedInHome(ProviderContainer &container, QString key, QWidget *parent = nullptr);
    ~SignedInHome() override;

    QString key() const { return m_key; }

private:
    void rebuild();

    ProviderContainer &m_container;
    QString m_key;
    ProviderSubscription m_onboarding;
    std::optional<bool> m_lastAnswer;
    // Which page shows: "onboarding", "shell" or "progress".
    QString m_showing;
    QPointer<QWidget> m_page;
};

// The main window's root view: follows the sign-in state (spinner, login
// page, signed-in home), applies theme and locale, hides the window on close
// and keeps the session guard's main-window hooks bound while it lives.
class NolkDesktopApp final : public QWidget {
    Q_OBJECT
public:
    explicit NolkDesktopApp(ProviderContainer &container, QWidget *parent = nullptr);
    ~NolkDesktopApp() override;

    Navigator *navigator() const { return m_navigator; }
    // The page under every route's wrappers: progress, login or signed-in home.
    QWidget *homePage() const { return m_homePage; }
    // The navigator inside the update gate, the connectivity overlay (offline
    // banner and toasts) and the environment badge, outermost first.
    QWidget *wrapNavigator(QWidget *navigator);

    // The close button's work: one hide request at a time.
    [[nodiscard]] QCoro::Task<> handleWindowClose();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void rebuildHome();
    // Animates to the theme of the controller's style and mode.
    void applyTheme();
    void applyLocale(const QString &tag);
    void onAuthStateChanged(const AuthState &previous, const AuthState &next);

    ProviderContainer &m_container;
    QPointer<Navigator> m_navigator;
    QWidget *m_homeHost = nullptr;
    QPointer<QWidget> m_homePage;
    std::unique_ptr<NavigatorObserver> m_analyticsObserver;
    NolkThemeTransition *m_themeTransition = nullptr;
    ProviderSubscription m_authSubscription;
    ProviderSubscription m_localeSubscription;
    ProviderSubscription m_appearanceSubscription;
    ProviderSubscription m_uploadsSubscription;
    bool m_closeInProgress = false;
    bool m_firstFramePainted = false;
};

} // namespace nolk
