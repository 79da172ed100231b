/*
 * Collects undo callbacks under a mutex and runs them newest first, emptying the list each time.
 */
#include "runtime/testing/test_hooks.h"

#include <QtCore/QMutex>

#include <utility>
#include <vector>

namespace nolk {
namespace {

struct Registry {
    QMutex mutex;
    std::vector<std::function<void()>> resets;
};

Registry &registry()
{
    // Never destroyed: a hook may be registered during static destruction.
    static Registry *const instance = new Registry;
    return *instance;
}

} // namespace

void TestHooks::onReset(std::function<void()> reset)
{
    Registry &r = registry();
    const QMutexLocker lock(&r.mutex);
    r.resets.push_back(std::move(reset));
}

void TestHooks::onResetOnce(bool &pending, std::function<void()> reset)
{
    if (pending)
        return;
    pending = true;
    // The flag clears only after the undo has run, and is held by reference, so it must outlive
    // the hook.
    onReset([&pending, reset = std::move(reset)] {
        reset();
        pending = false;
    });
}

void TestHooks::resetAll()
{
    Registry &r = registry();
    std::vector<std::function<void()>> resets;
    {
        const QMutexLocker lock(&r.mutex);
        // Taking the list out lets hooks run unlocked; one registered meanwhile waits for the next
        // resetAll().
        resets.swap(r.resets);
    }
    for (auto it = resets.rbegin(); it != resets.rend(); ++it)
        (*it)();
}

} // namespace nolk
