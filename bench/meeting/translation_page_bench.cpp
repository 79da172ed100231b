// The face-to-face page while a conversation of 1,000 utterances arrives:
// each result (a partial one, then the final one) decoded from its frame,
// applied to the list, both panels moved to the latest row and painted.
// Reported: the median, p99 and worst of one result, which should stay under
// 2 ms however long the list grows, and the median as a ratio of a bare JSON
// parse of the same frame in the same run.
#include "app/pages/translation/face_to_face_translation_page.h"
#include "app/services/translation/ding_rtc_bridge.h"
#include "app/services/translation/ding_rtc_demo_bridge.h"
#include "app/services/translation/translation_ws_messages.h"
#include "bench/support/bench_app_theme.h"
#include "bench/support/bench_measure.h"
#include "bench/support/bench_widgets_run.h"
#include "runtime/log/log.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDeadlineTimer>
#include <QtCore/QJsonDocument>

#include <benchmark/benchmark.h>

using namespace Qt::StringLiterals;
using nolk::bench::BenchClock;
using nolk::bench::elapsedMs;

namespace {

constexpr int kUtterances = 1000;

QString asrFrame(int utterance, int isEnd)
{
    const bool mine = utterance % 2 == 0;
    const QString spoken = mine ? u"chinese"_s : u"english"_s;
    const QString zh = u"我们下午三点在二号会议室开会，讨论第 "_s + QString::number(utterance) + u" 项议题。"_s;
    const QString en
        = u"We meet at three this afternoon in room two to discuss item "_s + QString::number(utterance) + u"."_s;
    const QString first = mine ? u"\"chinese\":\""_s + zh + u"\",\"english\":\""_s + en + u'"'
                               : u"\"english\":\""_s + en + u"\",\"chinese\":\""_s + zh + u'"';
    return u"{\"event\":\"BACK_ASR_TEXT\",\"payload\":{\"pdata\":{\"chatId\":\"chat-bench\",\"isEnd\":"_s
        + QString::number(isEnd) + u",\"currLang\":\""_s + spoken + u"\",\"translations\":{"_s + first
        + u"},\"sequenceNo\":"_s + QString::number(utterance) + u"}}}"_s;
}

void BM_FaceToFaceUtterances(benchmark::State &state)
{
    nolk::Log::setMinimumLevel(nolk::LogLevel::Warning);
    const nolk::DemoDingRtcHost demoEngine;
    nolk::DingRtcBridgePlatform::setInstance(std::make_unique<nolk::MethodChannelDingRtcBridge>());
    std::vector<double> results;
    std::vector<double> parses;
    for (auto _ : state) {
        QWidget window;
        nolk::bench::themeBenchWindowAsTheApp(window);
        window.resize(900, 760);
        auto *page = new nolk::FaceToFaceTranslationPage({}, &window);
        page->resize(window.size());
        window.show();
        // No socket here: the frames are handed to the page as its socket would.
        page->client()->disconnect();
        nolk::TranslationWsListener &listener = *page;
        listener.onChatId({u"chat-bench"_s, nolk::RtcInfo {u"ch"_s, u"u"_s, u"t"_s}});
        const QDeadlineTimer joined(std::chrono::seconds(10));
        while (page->phase() != nolk::FaceToFaceTranslationPage::Phase::translating && !joined.hasExpired())
            QCoreApplication::processEvents();
        results.clear();
        parses.clear();
        for (int utterance = 0; utterance < kUtterances; ++utterance) {
            for (const int isEnd : {0, 1}) {
                const QString frame = asrFrame(utterance, isEnd);
                const auto parsing = BenchClock::now();
                benchmark::DoNotOptimize(QJsonDocument::fromJson(frame.toUtf8()));
                parses.push_back(elapsedMs(parsing));

                const auto start = BenchClock::now();
                const auto decoded = nolk::decodeTranslationWsMessage(frame);
                listener.onAsrText(std::get<nolk::AsrTextData>(*decoded.value()));
                page->scrollToBottomNow();
                page->repaint();
                results.push_back(elapsedMs(start));
            }
        }
        QCoreApplication::processEvents();
        state.PauseTiming();
        delete page;
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    const double median = nolk::bench::percentile(results, 0.5);
    state.counters["result_p50_ms"] = median;
    state.counters["result_p99_ms"] = nolk::bench::percentile(results, 0.99);
    state.counters["result_max_ms"] = nolk::bench::percentile(results, 1.0);
    state.counters["last_100_p50_ms"]
        = nolk::bench::percentile(std::vector<double>(results.end() - 200, results.end()), 0.5);
    const double parse = nolk::bench::percentile(parses, 0.5);
    state.counters["vs_bare_parse"] = parse > 0 ? median / parse : 0;
    nolk::DingRtcBridgePlatform::setInstance(nullptr);
}
BENCHMARK(BM_FaceToFaceUtterances)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char **argv)
{
    return nolk::bench::runWidgetBenchmarks(argc, argv);
}
