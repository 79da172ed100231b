#pragma once

#include "app/providers/auth_state_provider.h"

#include <optional>

namespace nolk::test {

// A sign-in state the test sets by hand.
class OnboardingTestAuth final : public AuthStateNotifier {
public:
    void set(AuthStatus status, std::optional<QString> user, AppEnvironment environment)
    {
        setState(AuthState {status, std::move(user), environment});
    }
};

} // namespace nolk::test
