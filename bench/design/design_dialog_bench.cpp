// Opening and closing a dialog of 20 controls over a window, each step with
// the frame that shows it.
#include "app/theme/nolk_theme_context.h"
#include "app/widgets/base/overlays/nolk_dialogs.h"
#include "tests/views/design_system/design_overlay_gallery.h"

#include <QtCore/QCoreApplication>
#include <QtGui/QImage>
#include <QtWidgets/QWidget>

#include <benchmark/benchmark.h>

#include <chrono>

using namespace Qt::StringLiterals;

namespace {

// Takes two calls because processEvents() delivers posted layout and paint events but leaves
// DeferredDelete events queued. The second call destroys what was released with deleteLater(), so
// closed dialogs do not pile up from one iteration to the next.
void settle()
{
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void BM_DialogOpenClose(benchmark::State &state)
{
    QWidget window;
    nolk::NolkThemeScope::install(&window,
                                  nolk::NolkTheme::cached(nolk::Brightness::Light, nolk::NolkThemeStyle::classic));
    window.resize(1200, 900);
    window.show();
    // Lets the window's first show finish here, so that the first opening does not pay for it.
    settle();
    QImage target(window.size(), QImage::Format_ARGB32_Premultiplied);
    const int controls = static_cast<int>(state.range(0));
    using Clock = std::chrono::steady_clock;
    double openMs = 0, closeMs = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        // The builder below fills this in through a reference. It turns null by itself if the
        // route is destroyed, hence the check before dismissing.
        QPointer<nolk::NolkDialogRoute> route;
        auto shown = nolk::showNolkDialog<int>(&window, [&route, controls](nolk::NolkDialogRoute &r) -> QWidget * {
            route = &r;
            nolk::NolkDesktopDialogPanelParams params;
            params.title = new nolk::NolkDesktopDialogPanelTitle(u"设置"_s);
            params.message = u"调整这些选项。"_s;
            params.body = nolk::test::makeDialogControls(controls);
            params.onClose = [] {};
            params.primaryAction = nolk::NolkDesktopDialogAction {.label = u"确认"_s, .onPressed = [] {}};
            return new nolk::NolkDesktopDialogPanel(std::move(params));
        });
        settle();
        window.render(&target);
        // One reading ends the opening and starts the closing, so the two figures together cover
        // the iteration without a gap. Destroying the dialog's deferred objects in the second
        // settle() counts towards closing.
        const auto t1 = Clock::now();
        if (route)
            route->dismiss();
        settle();
        window.render(&target);
        const auto t2 = Clock::now();
        benchmark::ClobberMemory();
        openMs += std::chrono::duration<double, std::milli>(t1 - t0).count();
        closeMs += std::chrono::duration<double, std::milli>(t2 - t1).count();
    }
    const auto n = static_cast<double>(state.iterations());
    state.counters["controls"] = controls;
    // Sums become means per iteration: 10 iterations totalling 50 ms of opening report 5 ms.
    state.counters["open_frame_ms"] = openMs / n;
    state.counters["close_frame_ms"] = closeMs / n;
}
BENCHMARK(BM_DialogOpenClose)->Arg(20)->Unit(benchmark::kMillisecond);

} // namespace
