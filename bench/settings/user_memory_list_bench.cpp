// The memory list of 50 long memories switched between all and one kind by
// its filter: each switch from the choice to the list shown again, over the
// loopback gateway, and the worst turn of the event loop on the way (the
// rebuild of the list with its layout and an offscreen render).
#include "app/pages/settings/memory/user_memory_panel.h"
#include "app/providers/app_providers.h"
#include "app/theme/nolk_theme_context.h"
#include "bench/support/bench_measure.h"
#include "bench/support/bench_signed_in_gateway.h"
#include "bench/support/bench_widgets_run.h"
#include "runtime/state/provider_container.h"
#include "tests/support/fake_gateway/settings/fake_gateway_settings.h"
#include "tests/support/fake_gateway/settings/fake_gateway_user_memory.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QJsonObject>
#include <QtGui/QImage>
#include <QtWidgets/QVBoxLayout>

#include <benchmark/benchmark.h>

#include <vector>

using namespace Qt::StringLiterals;

namespace {

constexpr int kUserMemoryBenchCount = 50;

QList<QJsonObject> userMemoryBenchItems()
{
    // The kind follows from i % 5, so each has 10 of the 50 memories; habit gets items 3, 8, 13
    // and so on up to 48. As the text alternates by i % 2, each kind holds five memories in either
    // language.
    const QStringList dimensions {u"background"_s, u"social"_s, u"goal"_s, u"habit"_s, u"dislike"_s};
    QList<QJsonObject> items;
    for (int i = 0; i < kUserMemoryBenchCount; ++i) {
        const QString text = i % 2
            ? u"每周和设计、研发、销售三个团队开例会，把讨论的结论整理成待办并同步给客户。"_s.repeated(3)
            : u"Ships the calendar sync to enterprise customers, then the shared notes. "_s.repeated(3);
        items.append(QJsonObject {{u"itemId"_s, QString(u"m-"_s + QString::number(i))},
                                  {u"dimension"_s, dimensions.at(i % dimensions.size())},
                                  {u"dimensionLabel"_s, dimensions.at(i % dimensions.size())},
                                  {u"content"_s, text}});
    }
    return items;
}

// Turns of the event loop until `done`; the longest one is kept.
double userMemoryBenchSpin(const std::function<bool()> &done)
{
    double worst = 0;
    // The condition is tested before each turn, so one that already holds gives no turn and a
    // result of 0. The loop also ends after 2,000 turns, which the returned time does not reveal;
    // a caller that must know has to check for itself.
    for (int i = 0; i < 2000 && !done(); ++i) {
        const auto t0 = nolk::bench::BenchClock::now();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        worst = std::max(worst, nolk::bench::elapsedMs(t0));
    }
    return worst;
}

void BM_UserMemoryListFilterSwitch(benchmark::State &state)
{
    nolk::bench::SignedInGateway backend([](nolk::test::FakeGateway &gateway) {
        nolk::test::FakeSettingsService::install(gateway, nolk::test::fakeSettingsDemoData());
        nolk::test::FakeUserMemories::install(gateway, userMemoryBenchItems());
    });
    nolk::ProviderContainer container({nolk::authServiceProvider.overrideWithValue(backend.auth)});
    // The window comes after the container and the backend, so the panel inside it is destroyed
    // while both still exist.
    QWidget window;
    nolk::NolkThemeScope::install(&window,
                                  nolk::NolkTheme::cached(nolk::Brightness::Light, nolk::NolkThemeStyle::classic));
    window.resize(1000, 800);
    auto *layout = new QVBoxLayout(&window);
    nolk::SettingsPanelHost host;
    host.container = &container;
    host.authService = backend.auth;
    auto *panel = new nolk::UserMemoryPanel(std::move(host), &window);
    layout->addWidget(panel);
    window.show();
    bool opened = false;
    // The lambda object is gone at the end of this statement, while its coroutine may still be
    // waiting. The panel and the flag are therefore parameters, which are copied into the
    // coroutine's frame; captures would be read from a destroyed object.
    [](QPointer<nolk::UserMemoryPanel> self, bool *flag) -> QCoro::Task<> {
        QCoro::Task<> opening = nolk::UserMemoryPanel::_openManage(self);
        co_await std::move(opening);
        *flag = true;
    }(panel, &opened);
    userMemoryBenchSpin([&] { return opened; });
    // The wait may have run out of turns, so the list itself is checked before anything is timed.
    if (panel->memories().size() != kUserMemoryBenchCount) {
        state.SkipWithError("the list did not load its 50 memories");
        return;
    }
    QImage target(window.size(), QImage::Format_ARGB32_Premultiplied);
    std::vector<double> frames;
    std::vector<double> switches;
    bool habit = false;
    for (auto _ : state) {
        // The first pass goes from all memories to habit, the second back to all, and so on in
        // turn.
        habit = !habit;
        const auto t0 = nolk::bench::BenchClock::now();
        panel->_chooseDimension(habit ? u"habit"_s : QString());
        // The wait looks at loadingList before its first turn, so it depends on the choice having
        // set it by the time the call returns.
        double worst = userMemoryBenchSpin([&] { return !panel->loadingList(); });
        const auto r0 = nolk::bench::BenchClock::now();
        window.render(&target);
        worst = std::max(worst, nolk::bench::elapsedMs(r0));
        // The switch time runs from the choice to the end of the render, with the call itself and
        // the gateway's answer included. The frame sample holds just the longest turn or the
        // render: turns of up to 6 ms and a render of 9 give 9.
        switches.push_back(nolk::bench::elapsedMs(t0));
        frames.push_back(worst);
    }
    state.counters["worst_frame_ms"] = *std::max_element(frames.begin(), frames.end());
    state.counters["p95_frame_ms"] = nolk::bench::percentile(frames, 0.95);
    state.counters["switch_ms"] = nolk::bench::percentile(switches, 0.5);
    // The last of the 40 passes chooses all memories again, so this counts the unfiltered list.
    state.counters["rows"] = double(panel->memories().size());
    state.SetLabel("goal: worst frame < 16 ms");
}
// An even count gives 20 switches in each direction, so the median covers the short and the long
// list equally.
BENCHMARK(BM_UserMemoryListFilterSwitch)->Unit(benchmark::kMillisecond)->Iterations(40);

} // namespace

int main(int argc, char **argv)
{
    return nolk::bench::runWidgetBenchmarks(argc, argv, [] { QCoreApplication::setApplicationName(u"Nolk"_s); });
}
