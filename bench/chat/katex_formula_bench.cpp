// Formulas: the 200 formulas of a typical reply laid out by KaTeX one after
// another, each new to the cache: the first (which opens the library and its
// engine), the median, p99 and worst time from asking to a layout on the UI
// thread, the resident memory the first formula adds, and the UI thread's own
// time per formula (asking, taking the answer, painting it at 16 px), which
// should be about the painting alone; a reply with its formulas streamed into
// the markdown view (worst frame, at 50 and 200 formulas, beside the same
// reply with its formulas as words); painting alone.
#include "app/services/math/katex_layout.h"
#include "app/services/math/katex_painter.h"
#include "app/services/math/math_formula_renderer.h"
#include "app/widgets/business/markdown/chat_markdown.h"
#include "bench/support/bench_measure.h"
#include "bench/support/bench_widgets_run.h"

#include <QtCore/QEventLoop>
#include <QtCore/QFile>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtWidgets/QVBoxLayout>
#include <QtWidgets/QWidget>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

using nolk::bench::BenchClock;
using nolk::bench::elapsedMs;
using nolk::bench::percentile;
using nolk::bench::residentMb;

// What a reply's formulas look like: mostly short inline ones, some blocks.
QStringList typicalReplyFormulas(int count)
{
    static const QStringList kinds {
        u"x_{%1}^2"_s,
        u"a_%1 + b_%1 = c"_s,
        u"\\frac{%1}{n+1}"_s,
        u"\\sum_{i=1}^{%1} i^2 = \\frac{n(n+1)(2n+1)}{6}"_s,
        u"\\int_0^{%1} e^{-x^2}\\,dx"_s,
        u"\\lim_{n\\to\\infty} \\left(1+\\frac{1}{n}\\right)^{%1n}"_s,
        u"\\begin{pmatrix} %1 & 0 \\\\ 0 & 1 \\end{pmatrix}"_s,
        u"\\begin{aligned} f(x) &= %1x^2 + 3x \\\\ f'(x) &= 2x + 3 \\end{aligned}"_s,
        u"P(A \\mid B) = \\frac{P(B \\mid A)P(A)}{P(B)} + %1"_s,
        u"\\sqrt{%1^2 + y^2}"_s,
        u"\\mathbb{E}[X_{%1}] = \\mu"_s,
        u"\\ce{2H2 + O2 -> 2H2O} \\quad %1"_s,
        u"\\text{speed} = \\frac{%1\\,\\text{km}}{\\text{h}}"_s,
        u"\\vec{v}_{%1} \\cdot \\hat{n} = 0"_s,
        u"f(x) = \\begin{cases} %1 & x \\ge 0 \\\\ -x & x < 0 \\end{cases}"_s,
        u"\\alpha + \\beta_{%1} \\le \\gamma"_s,
    };
    QStringList out;
    for (int i = 0; i < count; ++i)
        out.append(kinds[i % kinds.size()].arg(i));
    return out;
}

void BM_KatexTypicalReply(benchmark::State &state)
{
    const QStringList formulas = typicalReplyFormulas(int(state.range(0)));
    nolk::MathFormulaRenderer &renderer = nolk::MathFormulaRenderer::instance();
    QImage canvas(1200, 200, QImage::Format_ARGB32_Premultiplied);
    const qreal em = 16 * nolk::kKatexFontScale;
    for (auto _ : state) {
        renderer.clearForTesting();
        std::vector<double> latency;
        std::vector<double> uiThread;
        double firstResidentMb = 0;
        QObject receiver;
        int run = 0;
        for (const QString &tex : formulas) {
            // A fresh formula each round: a suffix the other rounds do not have.
            const QString unique = tex + u" %1"_s.arg(state.iterations() * 1000 + run++);
            const double before = run == 1 ? residentMb() : 0;
            QEventLoop loop;
            const auto asked = BenchClock::now();
            double ui = 0;
            {
                const auto start = BenchClock::now();
                if (renderer.formula(unique, &receiver, [&loop] { loop.quit(); }).status
                    == nolk::MathFormulaRenderer::Status::pending) {
                    ui += elapsedMs(start);
                    loop.exec();
                } else {
                    ui += elapsedMs(start);
                }
            }
            latency.push_back(elapsedMs(asked));
            const auto paintStart = BenchClock::now();
            const nolk::MathFormulaRenderer::Formula formula = renderer.formula(unique);
            if (formula.layout) {
                QPainter painter(&canvas);
                nolk::paintKatexFormula(painter, *formula.layout, QPointF(4, 100), em, Qt::black);
            }
            ui += elapsedMs(paintStart);
            uiThread.push_back(ui);
            if (run == 1)
                firstResidentMb = residentMb() - before;
        }
        state.counters["first_ms"] = latency.front();
        state.counters["first_mb"] = firstResidentMb;
        std::vector<double> rest(latency.begin() + 1, latency.end());
        state.counters["median_ms"] = percentile(rest, 0.5);
        state.counters["p99_ms"] = percentile(rest, 0.99);
        state.counters["worst_ms"] = *std::max_element(rest.begin(), rest.end());
        state.counters["ui_median_ms"] = percentile(uiThread, 0.5);
        state.counters["ui_worst_ms"] = *std::max_element(uiThread.begin(), uiThread.end());
    }
}
BENCHMARK(BM_KatexTypicalReply)->Arg(200)->Unit(benchmark::kMillisecond)->Iterations(1);

// A reply with n formulas (every eighth a block) streamed into the markdown
// view 24 characters at a time, as the chat shows it: each frame is the
// update, the layout, the answers KaTeX has sent meanwhile and the painting
// of the visible window; the median and worst frame and the whole stream.
void BM_KatexReplyStream(benchmark::State &state)
{
    const QStringList formulas = typicalReplyFormulas(int(state.range(0)));
    for (auto _ : state) {
        nolk::MathFormulaRenderer::instance().clearForTesting();
        QString reply;
        for (int i = 0; i < formulas.size(); ++i) {
            const QString tex = formulas[i] + u" \\; %1"_s.arg(state.iterations() * 100000 + i);
            if (state.range(1) == 0) { // the same reply with its formulas as plain words
                const QString words = QString(tex).replace(u'\\', u' ');
                reply += i % 8 == 7 ? u"\n\n"_s + words + u"\n\n"_s
                                    : u"Step %1 gives "_s.arg(i) + words + u", as expected. "_s;
            } else if (i % 8 == 7)
                reply += u"\n\n$$"_s + tex + u"$$\n\n"_s;
            else
                reply += u"Step %1 gives \\("_s.arg(i) + tex + u"\\), as expected. "_s;
        }
        QWidget window;
        auto *layout = new QVBoxLayout(&window);
        auto *view = new nolk::ChatMarkdown();
        layout->addWidget(view);
        layout->addStretch(1);
        window.resize(720, 900);
        window.show();
        QImage frameImage(window.size(), QImage::Format_ARGB32_Premultiplied);
        std::vector<double> frames;
        const auto start = BenchClock::now();
        for (qsizetype at = 24; at < reply.size() + 24; at += 24) {
            const auto frame = BenchClock::now();
            view->setText(reply.left(at));
            layout->activate();
            QCoreApplication::processEvents();
            window.render(&frameImage);
            frames.push_back(elapsedMs(frame));
        }
        state.counters["total_ms"] = elapsedMs(start);
        state.counters["median_frame_ms"] = percentile(frames, 0.5);
        state.counters["worst_frame_ms"] = *std::max_element(frames.begin(), frames.end());
        state.counters["frames"] = double(frames.size());
    }
}
BENCHMARK(BM_KatexReplyStream)
    ->ArgsProduct({{50, 200}, {1, 0}})
    ->ArgNames({"formulas", "katex"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// The painting alone, per formula of the same reply, already laid out.
void BM_KatexPaint(benchmark::State &state)
{
    const QStringList formulas = typicalReplyFormulas(16);
    nolk::MathFormulaRenderer &renderer = nolk::MathFormulaRenderer::instance();
    QObject receiver;
    int pending = 0;
    QEventLoop loop;
    for (const QString &tex : formulas) {
        if (renderer
                .formula(tex, &receiver,
                         [&] {
                             if (--pending == 0)
                                 loop.quit();
                         })
                .status
            == nolk::MathFormulaRenderer::Status::pending) {
            ++pending;
        }
    }
    if (pending > 0)
        loop.exec();
    QImage canvas(1200, 200, QImage::Format_ARGB32_Premultiplied);
    const qreal em = 16 * nolk::kKatexFontScale;
    for (auto _ : state) {
        QPainter painter(&canvas);
        for (const QString &tex : formulas) {
            const nolk::MathFormulaRenderer::Formula formula = renderer.formula(tex);
            if (formula.layout)
                nolk::paintKatexFormula(painter, *formula.layout, QPointF(4, 100), em, Qt::black);
        }
    }
    state.SetItemsProcessed(state.iterations() * formulas.size());
}
BENCHMARK(BM_KatexPaint)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    return nolk::bench::runWidgetBenchmarks(argc, argv);
}
