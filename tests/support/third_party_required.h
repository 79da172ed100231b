#pragma once

#include <QtCore/QtGlobal>

#include <gtest/gtest.h>

namespace nolk::test {

// The environment variable that makes a case needing the set-up's npm
// packages (build/third-party: Mermaid, the code grammars) fail without them
// rather than skip; CI sets it to 1.
inline constexpr char kRequireThirdPartyVariable[] = "NOLK_REQUIRE_THIRD_PARTY";

inline bool thirdPartyRequired()
{
    return qEnvironmentVariableIntValue(kRequireThirdPartyVariable) == 1;
}

} // namespace nolk::test

// Ends the case when `present` is false: skipped with `why`, or failed where
// the packages are required. A statement in a test body or a fixture's SetUp.
#define NOLK_SKIP_WITHOUT_THIRD_PARTY(present, why)                                                                    \
    do {                                                                                                               \
        if (!(present)) {                                                                                              \
            if (::nolk::test::thirdPartyRequired())                                                                    \
                FAIL() << (why) << " (" << ::nolk::test::kRequireThirdPartyVariable << "=1)";                          \
            GTEST_SKIP() << (why);                                                                                     \
        }                                                                                                              \
    } while (false)
