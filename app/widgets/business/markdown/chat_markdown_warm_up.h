#pragma once

#include <functional>

class QWidget;

namespace nolk {

// What a reply's first frames would otherwise pay, done once a process before
// a reply comes (the app starts it after its first frame): on a worker, the
// formula and highlighting libraries opened and the font database's shared
// lookups (each markdown font's styles and its fallback families for Latin
// and CJK text) filled; then on the UI thread, one an event-loop turn, the
// fonts' engines loaded, which Qt keeps per thread, and the formula fonts most
// formulas paint with opened. `done` runs on the UI thread once all is done
// (at once when it is).
void warmChatMarkdown(const QWidget *context, std::function<void()> done = {});

// Returns once the warm-up's worker has stopped (at once when none runs). The
// application's destruction calls it before the fonts the worker uses go.
void waitForChatMarkdownWarmUpWorker();

} // namespace nolk
