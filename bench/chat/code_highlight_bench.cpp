// Code highlighting: a C++ block of 100, 500 and 2,000 lines through
// tree-sitter and the highlight queries on the calling thread (the work the
// highlighter's own thread does), and the UI thread's part for 2,000 lines:
// colouring the block's document with the answer.
#include "app/services/code/code_highlight_module.h"
#include "bench/support/bench_widgets_run.h"
#include "runtime/modules/module_loader.h"

#include <QtGui/QTextCharFormat>
#include <QtGui/QTextCursor>
#include <QtGui/QTextDocument>

#include <benchmark/benchmark.h>

using namespace Qt::StringLiterals;

namespace {

// Ordinary code of a reply: a class, loops, strings, comments, numbers.
QString cppLines(int lines)
{
    // Eleven lines make one class. `%1` stands in the class name and in the `MAX_ITEMS_` constant,
    // so each repeat has its own names.
    static const QStringList shape {
        u"// Keeps the totals of one account."_s,
        u"class Account%1 {"_s,
        u"public:"_s,
        u"    int add(const std::string &name, double amount) {"_s,
        u"        for (int i = 0; i < 10; ++i) { total_ += amount * i; }"_s,
        u"        if (name == \"reset\") return MAX_ITEMS_%1;"_s,
        u"        return static_cast<int>(total_);"_s,
        u"    }"_s,
        u"private:"_s,
        u"    double total_ = 0.5;"_s,
        u"};"_s,
    };
    QString out;
    for (int i = 0; i < lines; ++i)
        out += shape[i % shape.size()].arg(i / shape.size()) + u'\n';
    return out;
}

const nolk::AppCodeHighlightModule *module()
{
    const nolk::AppCodeHighlightModule *found = nolk::onDemandModule<nolk::AppCodeHighlightModule>();
    // A module without the C++ grammar counts as no module, so callers need just one null check.
    return found && found->languages().contains(u"cpp"_s) ? found : nullptr;
}

void BM_HighlightCpp(benchmark::State &state)
{
    const nolk::AppCodeHighlightModule *highlighter = module();
    if (!highlighter) {
        state.SkipWithError("no grammars in this build (scripts/setup.sh fetches them)");
        return;
    }
    const QString code = cppLines(int(state.range(0)));
    QList<nolk::CodeHighlightSpan> spans;
    for (auto _ : state) {
        const bool done = highlighter->highlight(u"cpp"_s, code, 10'000, &spans);
        benchmark::DoNotOptimize(done);
    }
    state.counters["spans"] = double(spans.size());
    // An item is a line of code, so the rates of the three sizes can be compared directly.
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_HighlightCpp)->Arg(100)->Arg(500)->Arg(2000)->Unit(benchmark::kMillisecond);

void BM_ColourTwoThousandLines(benchmark::State &state)
{
    const nolk::AppCodeHighlightModule *highlighter = module();
    if (!highlighter) {
        state.SkipWithError("no grammars in this build (scripts/setup.sh fetches them)");
        return;
    }
    const QString code = cppLines(2000);
    QList<nolk::CodeHighlightSpan> spans;
    // Highlighted once, ahead of the loop, so that its cost stays out of the colouring time.
    highlighter->highlight(u"cpp"_s, code, 10'000, &spans);
    for (auto _ : state) {
        state.PauseTiming();
        // Each iteration needs an uncoloured document, since the formats merged below stay in it.
        QTextDocument document;
        QTextCursor(&document).insertText(code);
        state.ResumeTiming();
        QTextCursor cursor(&document);
        // The edit block groups all the format changes into one, so the document's layout handles
        // them together at `endEditBlock()` and not span by span.
        cursor.beginEditBlock();
        for (const nolk::CodeHighlightSpan &span : std::as_const(spans)) {
            // Offsets into `code` serve as document positions because `insertText` turns each
            // newline into a block break that also takes one position. The first call drops the
            // previous selection, the second extends from the span's start.
            cursor.setPosition(span.start);
            cursor.setPosition(span.start + span.length, QTextCursor::KeepAnchor);
            QTextCharFormat colour;
            colour.setForeground(Qt::darkMagenta);
            cursor.mergeCharFormat(colour);
        }
        cursor.endEditBlock();
    }
}
BENCHMARK(BM_ColourTwoThousandLines)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    return nolk::bench::runWidgetBenchmarks(argc, argv);
}
