// The permissions panel's refresh over the real host channel, beside the
// bare status query it makes.

#include "app/pages/settings/panels/system_permissions_panel.h"
#include "app/services/permissions/desktop_permissions.h"
#include "app/theme/nolk_theme_context.h"
#include "bench/support/bench_measure.h"
#include "bench/support/bench_widgets_run.h"
#include "host/desktop/desktop_permissions_channel.h"
#include "runtime/channels/binary_messenger.h"
#include "runtime/channels/method_channel.h"
#include "runtime/log/log.h"

#include <QtCore/QDeadlineTimer>
#include <QtCore/QEventLoop>
#include <QtGui/QGuiApplication>
#include <QtWidgets/QApplication>
#include <QtWidgets/QVBoxLayout>
#include <QtWidgets/QWidget>

#include <benchmark/benchmark.h>

#include <chrono>
#include <functional>
#include <memory>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// An even number of flips leaves the camera as it was: the query loop ends on true, the value the
// panel read when it opened, and the first flip of the refresh loop is then news to the panel.
// After an odd number that flip would bring back the status it already holds.
constexpr int kRefreshes = 1000;

bool benchSpinUntil(const std::function<bool()> &done)
{
    const QDeadlineTimer deadline(10s);
    // This polls without sleeping, so the empty turns also count as CPU time in both measured
    // loops.
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    // Asked once more, so a condition met in the last turn before the 10 seconds ran out still
    // counts as success.
    return done();
}

// Facilities that answer at once, the camera coming and going, so every
// refresh stores new statuses and updates the rows.
std::shared_ptr<bool> installFlippingFacilities()
{
    // The flag is shared because the facility lambda keeps its own reference and may be called
    // after this function has returned.
    auto camera = std::make_shared<bool>(true);
    nolk::DesktopPermissionFacilities facilities;
    facilities.audioInputPresent = [] { return true; };
    facilities.videoInputPresent = [camera] { return *camera; };
    facilities.picturesFolderReadable = [] { return true; };
    facilities.locationServicePresent = [] { return false; };
    facilities.notificationServicePresent = [] { return true; };
    facilities.calendarStatus = [] { return u"granted"_s; };
    nolk::DesktopPermissionsChannel::setFacilitiesForTesting(std::move(facilities));
    return camera;
}

// The caller must keep done alive until it turns true, since it is written when the query resumes.
QCoro::Task<> benchQuery(bool *done)
{
    QCoro::Task<QMap<nolk::DesktopPermissionKind, nolk::DesktopPermissionStatus>> query
        = nolk::DesktopPermissions::instance().checkAllStatuses();
    benchmark::DoNotOptimize(co_await std::move(query));
    *done = true;
}

// UI-thread time per refresh of the panel (each one new statuses and the
// rows updated), and its ratio to the bare status query on the same channel.
void BM_PermissionsPanelRefresh(benchmark::State &state)
{
    const std::unique_ptr<nolk::MethodChannel> host
        = nolk::DesktopPermissionsChannel::registerWith(nolk::BinaryMessenger::platform());
    // Installed before the panel exists, so that its first check already reads these answers.
    const std::shared_ptr<bool> camera = installFlippingFacilities();
    QWidget window;
    window.resize(1000, 700);
    auto *layout = new QVBoxLayout(&window);
    nolk::NolkThemeScope::install(&window,
                                  nolk::NolkTheme::cached(nolk::Brightness::Light, nolk::NolkThemeStyle::classic));
    auto *panel = new nolk::SystemPermissionsPanel;
    layout->addWidget(panel);
    window.show();
    // The opening check has to end first, or its work would be counted in the loops below.
    if (!benchSpinUntil([&] { return !panel->checking() && !panel->refreshing(); })) {
        state.SkipWithError("the first statuses never came");
        return;
    }
    for (auto _ : state) {
        // The bare queries flip the camera just as the refreshes do, so the two loops differ in
        // the panel's work. CPU time of this thread leaves out time spent blocked and the work of
        // other threads.
        const double queryStart = nolk::bench::threadCpuMs();
        for (int i = 0; i < kRefreshes; ++i) {
            *camera = !*camera;
            bool done = false;
            // The coroutine starts as soon as it is called and goes on without its task object, so
            // the task can be dropped; done reports the end.
            static_cast<void>(benchQuery(&done));
            if (!benchSpinUntil([&] { return done; })) {
                state.SkipWithError("a status query never answered");
                return;
            }
        }
        const double queryMs = nolk::bench::threadCpuMs() - queryStart;

        const int revision = panel->statusRevision();
        const double refreshStart = nolk::bench::threadCpuMs();
        for (int i = 0; i < kRefreshes; ++i) {
            *camera = !*camera;
            // Read before the signal, since the refresh may begin inside the emit. The wait needs
            // both conditions: refreshing alone could still be false from before the refresh
            // started.
            const int before = panel->statusRevision();
            // The panel refreshes when the application is activated.
            Q_EMIT qGuiApp->applicationStateChanged(Qt::ApplicationActive);
            if (!benchSpinUntil([&] { return !panel->refreshing() && panel->statusRevision() > before; })) {
                state.SkipWithError("a refresh never ended");
                return;
            }
        }
        const double refreshMs = nolk::bench::threadCpuMs() - refreshStart;
        if (panel->statusRevision() - revision < kRefreshes) {
            state.SkipWithError("refreshes stored no new statuses");
            return;
        }
        state.counters["ui_ms_per_refresh"] = refreshMs / kRefreshes;
        state.counters["query_ui_ms"] = queryMs / kRefreshes;
        // With 50 ms for the refreshes and 20 ms for the queries the ratio is 2.5; a query time of
        // zero on a coarse clock gives 0 and no division.
        state.counters["ratio_to_query"] = queryMs > 0 ? refreshMs / queryMs : 0;
    }
    nolk::DesktopPermissionsChannel::setFacilitiesForTesting(std::nullopt);
}
// One iteration already holds 1,000 queries and 1,000 refreshes, and a further one would overwrite
// the counters.
BENCHMARK(BM_PermissionsPanelRefresh)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    // Console logging is switched off before the run, so that writing log lines neither adds to
    // the times nor mixes with the results.
    nolk::Log::setConsoleEnabled(false);
    return nolk::bench::runWidgetBenchmarks(argc, argv);
}
