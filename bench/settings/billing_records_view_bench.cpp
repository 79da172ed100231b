// The billing records view of a user with 500 orders, of which the view asks
// for its first page of 50: the product-type filter switched round (all,
// subscriptions, credits), each switch until its list shows;
// every turn of the event loop with the view's render is one frame (in the
// thread's CPU time), and the worst frame is the measure. The loopback gateway answers in the same thread,
// so its own work is in the frames too.
#include "app/pages/settings/panels/subscription/subscription_records_views.h"
#include "app/providers/settings/billing_providers.h"
#include "app/theme/nolk_theme_context.h"
#include "app/widgets/base/nolk_chip.h"
#include "bench/support/bench_measure.h"
#include "bench/support/bench_signed_in_gateway.h"
#include "bench/support/bench_widgets_run.h"
#include "tests/support/fake_gateway/settings/fake_gateway_billing.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDeadlineTimer>
#include <QtGui/QImage>
#include <QtWidgets/QVBoxLayout>

#include <benchmark/benchmark.h>

using namespace Qt::StringLiterals;

namespace {

constexpr int kBillingBenchOrders = 500;
constexpr int kBillingBenchPage = 50;

// 500 orders of the three product types and every status, a year back.
QJsonArray billingBenchOrders()
{
    const QString statuses[] = {u"PAID"_s, u"FAILED"_s, u"PROCESSING"_s, u"REFUNDED"_s, u"CANCELLED"_s};
    const QString types[] = {u"SUBSCRIPTION"_s, u"POINTS"_s, u"ADDON"_s};
    QJsonArray orders;
    for (int i = 0; i < kBillingBenchOrders; ++i) {
        QJsonObject order = nolk::test::fakeBillingOrder(u"NO-%1"_s.arg(i), types[i % 3], statuses[i % 5], 999 + i,
                                                         qint64(1796083200000) - qint64(i) * 3600000 * 17);
        if (i % 3 == 0) {
            order.insert(u"planCode"_s, i % 2 ? u"PRO"_s : u"PLUS"_s);
            order.insert(u"billingCycle"_s, i % 4 ? u"MONTHLY"_s : u"YEARLY"_s);
        } else if (i % 3 == 1) {
            order.insert(u"pointsAmount"_s, 100 * (i % 50 + 1));
        } else {
            order.insert(u"skuCode"_s, u"RECORDING_ADDON_%1H"_s.arg(i % 20 + 1));
        }
        orders.append(order);
    }
    return orders;
}

struct BillingRecordsBenchScene {
    BillingRecordsBenchScene()
        : signedIn([this](nolk::test::FakeGateway &gateway) {
            nolk::test::FakeBillingData data;
            data.orders = billingBenchOrders();
            billing = nolk::test::FakeBillingService::install(gateway, std::move(data));
        })
    {
        nolk::NolkThemeScope::install(&window,
                                      nolk::NolkTheme::cached(nolk::Brightness::Light, nolk::NolkThemeStyle::classic));
        window.resize(900, 800);
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        view = new nolk::BillingRecordsView(&container, {}, &window);
        layout->addWidget(view);
        window.show();
        showsCount(kBillingBenchPage);
    }
    // Runs the loop until the view lists `count` records.
    bool showsCount(int count)
    {
        const QDeadlineTimer deadline(std::chrono::seconds(30));
        while (view->records().size() != count && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        return view->records().size() == count;
    }

    std::shared_ptr<nolk::test::FakeBillingService> billing;
    nolk::bench::SignedInGateway signedIn;
    nolk::ProviderContainer container;
    QWidget window;
    nolk::BillingRecordsView *view = nullptr;
};

void BM_BillingRecordsFilterSwitch(benchmark::State &state)
{
    BillingRecordsBenchScene scene;
    if (scene.view->records().size() != kBillingBenchPage) {
        state.SkipWithError("the view did not list the orders");
        return;
    }
    // A page of every filter is full.
    const int counts[] = {kBillingBenchPage, kBillingBenchPage, kBillingBenchPage};
    QImage target(scene.window.size(), QImage::Format_ARGB32_Premultiplied);
    std::vector<double> frames;
    double switchMs = 0;
    int at = 0;
    for (auto _ : state) {
        at = (at + 1) % 3;
        const auto started = nolk::bench::BenchClock::now();
        scene.view->chips().at(at)->performSemanticAction(QAccessibleActionInterface::pressAction());
        const QDeadlineTimer deadline(std::chrono::seconds(30));
        bool rendered = false;
        while (!deadline.hasExpired()) {
            // Thread time: the machine's other work is not the view's.
            const double t0 = nolk::bench::threadCpuMs();
            QCoreApplication::processEvents();
            scene.view->render(&target);
            frames.push_back(nolk::bench::threadCpuMs() - t0);
            if (scene.view->records().size() == counts[at]) {
                if (rendered)
                    break;
                rendered = true;
            }
        }
        switchMs += nolk::bench::elapsedMs(started);
        benchmark::ClobberMemory();
    }
    state.counters["orders"] = kBillingBenchOrders;
    state.counters["switch_ms"] = switchMs / double(state.iterations());
    state.counters["worst_frame_ms"] = frames.empty() ? 0 : *std::max_element(frames.begin(), frames.end());
    state.counters["p99_frame_ms"] = nolk::bench::percentile(frames, 0.99);
    state.SetLabel("goal worst frame < 16 ms");
}
BENCHMARK(BM_BillingRecordsFilterSwitch)->Iterations(30)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    return nolk::bench::runWidgetBenchmarks(argc, argv, [] { QCoreApplication::setApplicationName(u"Nolk"_s); });
}
