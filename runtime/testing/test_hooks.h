#pragma once

#include <functional>

namespace nolk {

// Production code that lets tests replace a collaborator (the `…ForTesting`
// setters) registers how to undo it here, when the replacement is made. The
// test main undoes them all after every case, so no test has to remember.
class TestHooks {
public:
    // Runs at the next resetAll(), once.
    static void onReset(std::function<void()> reset);
    // As onReset, but registers nothing while the undo registered under
    // `pending` has yet to run, so a replacement made again and again is undone
    // once. `pending` is the setter's own static flag; test thread only.
    static void onResetOnce(bool &pending, std::function<void()> reset);
    // Undoes every registered replacement, the latest first.
    static void resetAll();
};

} // namespace nolk
