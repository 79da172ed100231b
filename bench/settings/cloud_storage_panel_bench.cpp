// The cloud storage panel switching its type filter and sort order over a
// page of groups (recordings, documents, images) answered by the loopback
// gateway: the worst frame of a switch (the event-loop turn that swaps the
// rows, then the window rendered), and how it grows with the page's size.
#include "app/pages/settings/cloud/cloud_storage_panel.h"
#include "app/providers/app_providers.h"
#include "app/providers/settings/cloud_storage_state.h"
#include "app/providers/settings/settings_providers.h"
#include "app/theme/nolk_theme_context.h"
#include "bench/support/bench_measure.h"
#include "bench/support/bench_signed_in_gateway.h"
#include "bench/support/bench_widgets_run.h"
#include "tests/support/fake_gateway/settings/fake_gateway_cloud_storage.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDeadlineTimer>
#include <QtGui/QImage>
#include <QtWidgets/QVBoxLayout>

#include <benchmark/benchmark.h>

#include <array>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

// `count` groups of each kind, a third of them images, a minute apart.
void cloudBenchGroups(nolk::test::FakeCloudStorage &cloud, int count)
{
    static const std::array<const char16_t *, 3> kCategories {u"recording", u"file", u"other"};
    // The category follows the index, so each kind gets exactly `count` groups, spread evenly
    // through the list.
    for (int i = 0; i < count * 3; ++i) {
        const QString category = QString::fromUtf16(kCategories.at(std::size_t(i) % kCategories.size()));
        const bool image = category == u"other"_s;
        const QString id = u"cg-bench-"_s + QString::number(i);
        // Sizes grow by 37 KiB a group while times go back a minute, so in a short list the oldest
        // group is also the largest. The size first wraps at index 136, where 5032 % 5000 + 1
        // gives 33 KiB.
        cloud.addListedGroup(nolk::test::FakeCloudListedGroup {
            .groupId = id,
            .groupName = (image ? u"Offsite photo "_s : u"季度经营分析报告 Quarterly review "_s) + QString::number(i),
            .businessType = image            ? u"image"_s
                : category == u"recording"_s ? u"meeting_note"_s
                                             : u"document"_s,
            .moduleCode = u"local_upload"_s,
            .usageCategory = category,
            .createTime
            = QDateTime(QDate(2026, 12, 28), QTime(9, 0)).addSecs(-60 * i).toString(u"yyyy-MM-dd HH:mm:ss"_s),
            .sizeBytes = qint64(1024) * (i * 37 % 5000 + 1),
            .files = {nolk::test::FakeCloudFile {.fileId = id + u"-f"_s,
                                                 .fileName = image ? id + u".png"_s : id + u".pdf"_s,
                                                 .fileType = image ? u"image"_s : u"document"_s,
                                                 .fileSize = 1024}},
        });
    }
}

// The order of the members matters. `cloud` comes before `signedIn`, whose setup callback assigns
// it, and `container` comes after `signedIn`, whose `auth` it takes. Destruction runs the other
// way: the window goes first and takes the panel, its child, with it while the container the panel
// was given still exists.
struct CloudPanelBenchScene {
    explicit CloudPanelBenchScene(int perKind)
        : signedIn([this, perKind](nolk::test::FakeGateway &gateway) {
            cloud = nolk::test::FakeCloudStorage::install(gateway);
            cloudBenchGroups(*cloud, perKind);
        })
        , container({nolk::authServiceProvider.overrideWithValue(signedIn.auth)})
    {
        nolk::NolkThemeScope::install(&window,
                                      nolk::NolkTheme::cached(nolk::Brightness::Light, nolk::NolkThemeStyle::classic));
        window.resize(1100, 900);
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        // Set before the panel is built, so the panel finds the provider already true.
        container.notifier(nolk::cloudStoragePanelActiveProvider)->setState(true);
        panel = new nolk::CloudStoragePanel(container, {}, &window);
        layout->addWidget(panel);
        window.show();
        // Running out of time leaves the scene without rows and says nothing; the benchmark asks
        // `rowsShown` again before it measures.
        const QDeadlineTimer deadline(std::chrono::seconds(30));
        while (!rowsShown() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    }

    // Looked up by object name on each call and null while the panel has no such child.
    QWidget *rows() const { return panel->findChild<QWidget *>(u"cloud-files-rows"_s); }
    bool rowsShown() { return rows() && !container.read(nolk::cloudStorageFilesProvider).isLoading(); }

    std::shared_ptr<nolk::test::FakeCloudStorage> cloud;
    nolk::bench::SignedInGateway signedIn;
    nolk::ProviderContainer container;
    QWidget window;
    nolk::CloudStoragePanel *panel = nullptr;
};

// The round of filters ends on `all`, so the four sort orders that follow are applied to the whole
// list and not to one kind.
constexpr std::array kCloudBenchFilters {nolk::CloudTypeFilter::recording, nolk::CloudTypeFilter::file,
                                         nolk::CloudTypeFilter::other, nolk::CloudTypeFilter::all};
constexpr std::array kCloudBenchSorts {nolk::CloudFileSort::sizeDesc, nolk::CloudFileSort::sizeAsc,
                                       nolk::CloudFileSort::dateAsc, nolk::CloudFileSort::dateDesc};

// One switch: the four filters, then the four orders, in turn. The answer's
// wait is the network's; a frame is a turn of the loop and its render. The
// worst frame of the switch.
double cloudBenchSwitch(CloudPanelBenchScene &scene, std::size_t step, QImage &target)
{
    // Eight steps make a round. Step 13, for example, has 13 % 8 = 5, so it is a sort, and 13 % 4
    // = 1 picks `sizeAsc`.
    if (step % 8 < 4)
        scene.panel->chooseFilter(kCloudBenchFilters.at(step % 4));
    else
        scene.panel->chooseSort(kCloudBenchSorts.at(step % 4));
    double worst = 0;
    bool answered = false;
    const QDeadlineTimer deadline(std::chrono::seconds(10));
    // Until the answer is in and one more turn has shown it.
    for (int after = 0; after < 2 && !deadline.hasExpired();) {
        // This turn runs before the clock is read, which keeps the wait for the answer out of the
        // frame.
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        const auto t0 = nolk::bench::BenchClock::now();
        QCoreApplication::processEvents();
        // Without a running event loop, `processEvents` leaves `deleteLater` objects alone.
        // Sending their events here counts the cost of removing them in the frame and keeps them
        // from piling up.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        scene.window.render(&target);
        worst = std::max(worst, nolk::bench::elapsedMs(t0));
        // Once set it stays set. The turn that first sees the answer counts as one and the next as
        // the second, which ends the loop.
        answered = answered || !scene.container.read(nolk::cloudStorageFilesProvider).isLoading();
        if (answered)
            ++after;
    }
    return worst;
}

void BM_CloudPanelFilterSortSwitch(benchmark::State &state)
{
    CloudPanelBenchScene scene(int(state.range(0)));
    if (!scene.rowsShown()) {
        state.SkipWithError("the panel did not show its rows");
        return;
    }
    // Made once at the window's size, so no frame pays for allocating it.
    QImage target(scene.window.size(), QImage::Format_ARGB32_Premultiplied);
    std::size_t step = 0;
    // One round first, so the font and icon caches are warm.
    for (; step < 8; ++step)
        cloudBenchSwitch(scene, step, target);
    // Only switches after the warm-up are kept. `step` is 8 by now, so measuring starts at the
    // beginning of a round.
    std::vector<double> frames;
    int rows = 0;
    for (auto _ : state) {
        frames.push_back(cloudBenchSwitch(scene, step++, target));
        // The filters show different numbers of rows, so the largest count seen stands for the
        // page.
        rows = std::max(rows, int(scene.panel->findChildren<nolk::CloudFileRow *>().size()));
        benchmark::ClobberMemory();
    }
    state.counters["most_rows"] = double(rows);
    // The iteration time of the benchmark also holds the waits for the answers, so the frame
    // counters are the ones to judge by.
    state.counters["worst_frame_ms"] = frames.empty() ? 0 : *std::max_element(frames.begin(), frames.end());
    state.counters["p99_frame_ms"] = nolk::bench::percentile(frames, 0.99);
    state.SetLabel("goal worst frame < 16 ms");
}
// The arguments are groups per kind, giving lists of 12 and 51 groups, and 64 iterations are eight
// full rounds, so each filter and sort order is measured equally often.
BENCHMARK(BM_CloudPanelFilterSortSwitch)->Arg(4)->Arg(17)->Iterations(64)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    return nolk::bench::runWidgetBenchmarks(argc, argv, [] { QCoreApplication::setApplicationName(u"Nolk"_s); });
}
