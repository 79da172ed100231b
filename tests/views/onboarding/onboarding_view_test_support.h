/*
 * Shared base for the onboarding view tests: it sets up a themed window, a provider container with
 * a test sign-in, and fakes for time and the onboarding service. A test shows its widget in the
 * window, clicks it by position and pumps the event loop with settle() or advance() until the
 * effects are visible. Derived fixtures extend overrides(), which SetUp calls while it builds the
 * container.
 */
#pragma once

#include "app/generated/l10n/l10n.h"
#include "app/providers/auth_state_provider.h"
#include "app/theme/nolk_theme.h"
#include "app/theme/nolk_theme_context.h"
#include "app/widgets/base/overlays/nolk_dialogs.h"
#include "app/widgets/base/overlays/nolk_toast.h"
#include "runtime/state/provider_container.h"
#include "tests/support/coro_wait.h"
#include "tests/support/fake_clock.h"
#include "tests/support/fake_gateway/fake_gateway_onboarding.h"
#include "tests/support/network/network_test_fixture.h"
#include "tests/unit/onboarding/onboarding_test_auth.h"

#include <QtCore/QCoreApplication>
#include <QtGui/QAccessible>
#include <QtGui/QWindow>
#include <QtTest/QTest>
#include <QtWidgets/QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

namespace nolk::test {

// A shown window under the classic light theme in en_US, a container whose
// user "u-1" is signed in, the fake clock and the fake onboarding service.
class OnboardingViewTest : public NetworkTestFixture {
protected:
    void SetUp() override
    {
        NetworkTestFixture::SetUp();
        signInHeaders();
        ASSERT_TRUE(test::waitFor(S::load(UiLocale {QStringLiteral("en"), std::nullopt, QStringLiteral("US")})));
        onboarding = FakeOnboardingService::install(gateway);
        clock.emplace();
        NolkTheme::clearCacheForTesting();
        root = std::make_unique<QWidget>();
        NolkThemeScope::install(root.get(), NolkTheme::cached(Brightness::Light, NolkThemeStyle::classic));
        new QVBoxLayout(root.get());
        root->layout()->setContentsMargins(0, 0, 0, 0);
        root->resize(1280, 800);
        // The virtual call reaches the derived fixture's list before that fixture's own SetUp has
        // finished, so an override must not use members filled in later until it is invoked. The
        // cast below relies on the base entry for authStateProvider staying in that list.
        container = std::make_unique<ProviderContainer>(overrides());
        static_cast<OnboardingTestAuth *>(container->notifier(authStateProvider))
            ->set(AuthStatus::signedIn, QStringLiteral("u-1"), AppEnvironment::pro);
    }
    void TearDown() override
    {
        // Overlays close while the window still exists, and the window goes before the container
        // its widgets refer to. Settling after each stage lets pending work finish while what it
        // needs is still there.
        dismissAllNolkDialogs();
        dismissAllNolkToasts();
        settle();
        root.reset();
        settle();
        container.reset();
        settle();
        clock.reset();
        NolkTheme::clearCacheForTesting();
        NetworkTestFixture::TearDown();
    }
    virtual std::vector<Override> overrides()
    {
        return {authStateProvider.overrideWith([] { return std::make_unique<OnboardingTestAuth>(); })};
    }
    template<typename W>
    W *show(W *widget)
    {
        // The layout makes the window the widget's parent, so the window owns it from here on.
        root->layout()->addWidget(widget);
        root->show();
        EXPECT_TRUE(waitUntil([&] { return root->windowHandle() && root->windowHandle()->isExposed(); }));
        settle();
        return widget;
    }
    static void settle()
    {
        // One pass can queue further events, hence several rounds. Fake time does not move here.
        for (int i = 0; i < 20; ++i)
            QCoreApplication::processEvents();
    }
    // Fake time on in steps, with the loop's work in between.
    void advance(std::chrono::milliseconds total)
    {
        constexpr std::chrono::milliseconds kStep {100};
        // A total that is no multiple of 100 ms is rounded up: 250 ms runs three steps, or 300 ms.
        // Zero runs none.
        for (std::chrono::milliseconds gone {0}; gone < total; gone += kStep) {
            (*clock)->advance(kStep);
            settle();
        }
    }
    void click(QWidget *widget)
    {
        ASSERT_TRUE(widget);
        // The click goes to the window at the widget's centre, so whatever lies on top there
        // receives it, as with a real mouse.
        QTest::mouseClick(root->windowHandle(), Qt::LeftButton, {}, widget->mapTo(root.get(), widget->rect().center()));
        settle();
    }
    template<typename W = QWidget>
    W *find(const QString &name) const
    {
        return root->findChild<W *>(name);
    }
    static QStringList toastTexts()
    {
        QStringList texts;
        for (NolkToast *toast : nolkToastsOnScreen())
            texts.append(toast->semantics().label);
        return texts;
    }
    static bool toastShows(const QString &text)
    {
        for (const QString &shown : toastTexts()) {
            if (shown.contains(text))
                return true;
        }
        return false;
    }
    static QAccessibleInterface *access(QWidget *widget) { return QAccessible::queryAccessibleInterface(widget); }

    std::shared_ptr<FakeOnboardingService> onboarding;
    std::optional<ScopedFakeClock> clock;
    std::unique_ptr<QWidget> root;
    std::unique_ptr<ProviderContainer> container;
};

} // namespace nolk::test
