#include "app/services/personal_terms/personal_term_rules.h"

#include <QtCore/QList>
#include <QtCore/QSet>
#include <QtCore/QString>

#include <benchmark/benchmark.h>

using namespace Qt::StringLiterals;

namespace {

// `count` terms as users type them: Latin, Chinese, mixed, with emoji, extra
// blanks, commas and tabs now and then, some of them too long.
QList<QString> typedTerms(int count)
{
    const QString pieces[] = {u"Nolk"_s,
                              u"声纹识别"_s,
                              u"quarterly review"_s,
                              u"项目 Alpha"_s,
                              u"😀 demo"_s,
                              u"OKR"_s,
                              u"季度经营分析报告会议纪要"_s,
                              u"a b c d e f g h"_s,
                              u"  spaced   out  "_s,
                              u"x,y"_s,
                              u"tab\tterm"_s,
                              u"---"_s};
    QList<QString> terms;
    terms.reserve(count);
    for (int i = 0; i < count; ++i)
        terms.append(pieces[i % std::size(pieces)] + (i % 3 ? QString::number(i) : QString()));
    return terms;
}

QSet<QString> existingTerms()
{
    QSet<QString> existing;
    for (int i = 0; i < 200; ++i)
        existing.insert(u"Nolk"_s + QString::number(i));
    return existing;
}

// The yardstick: one pass over each term's code points, which any check must make.
void BM_PersonalTermsCodePointsOnly(benchmark::State &state)
{
    const QList<QString> terms = typedTerms(int(state.range(0)));
    for (auto _ : state) {
        qsizetype points = 0;
        for (const QString &term : terms)
            points += term.toUcs4().size();
        benchmark::DoNotOptimize(points);
    }
    state.SetItemsProcessed(state.iterations() * terms.size());
}

// The whole check of the same terms (goal: 10,000 under 5 ms).
void BM_PersonalTermsCheck(benchmark::State &state)
{
    const QList<QString> terms = typedTerms(int(state.range(0)));
    const QSet<QString> existing = existingTerms();
    for (auto _ : state) {
        int accepted = 0;
        for (const QString &term : terms)
            accepted += nolk::PersonalTermRules::check(term, existing).issue ? 0 : 1;
        benchmark::DoNotOptimize(accepted);
    }
    state.SetItemsProcessed(state.iterations() * terms.size());
}

BENCHMARK(BM_PersonalTermsCodePointsOnly)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PersonalTermsCheck)->Arg(10000)->Unit(benchmark::kMillisecond);

} // namespace
