/*
 * Builds model lists in which ids repeat and times how they are brought together, once from the
 * JSON of a whole scenario and once from two lists already in memory. Both inputs are built before
 * the timed loop. The JSON run takes three sizes and fits its growth; the merge alone runs at
 * 1,000, the smallest of them, so the two can be set side by side.
 */
#include "app/models/model_settings_models.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonObject>

#include <benchmark/benchmark.h>

using namespace Qt::StringLiterals;

namespace {

// A scenario of `count` listings over count / 2 distinct ids: every id once
// in "options" without a label, then again in "frequentModels" or
// "otherModels" with the label that fills it (goal: under 2 ms for 1,000).
QJsonObject benchScenario(int count)
{
    QJsonArray options;
    QJsonArray frequent;
    QJsonArray other;
    // For 1,000 listings this gives 500 ids: 500 entries in options, then 250 repeats in each of
    // the other two lists. An odd count loses one listing to the integer division.
    const int distinct = count / 2;
    for (int i = 0; i < distinct; ++i) {
        const QString id = u"model-"_s + QString::number(i);
        options.append(
            QJsonObject {{u"id"_s, id}, {u"subtitle"_s, u"A model for the scenario"_s}, {u"unlocked"_s, i % 3 != 0}});
        const QString label = u"Model "_s + QString::number(i);
        QJsonObject repeat {{u"id"_s, id}, {u"label"_s, label}, {u"minPlan"_s, u"PRO"_s}};
        (i % 2 == 0 ? frequent : other).append(repeat);
    }
    return {{u"key"_s, u"chat"_s}, {u"options"_s, options}, {u"frequentModels"_s, frequent}, {u"otherModels"_s, other}};
}

void BM_ModelOptionsMerge(benchmark::State &state)
{
    const QJsonObject scenario = benchScenario(int(state.range(0)));
    for (auto _ : state) {
        const nolk::ModelScenarioItem item = nolk::ModelScenarioItem::fromJson(scenario);
        benchmark::DoNotOptimize(item.options.size());
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_ModelOptionsMerge)->Arg(1000)->Arg(4000)->Arg(16000)->Unit(benchmark::kMicrosecond)->Complexity();

// The merge alone, over options read beforehand.
void BM_ModelOptionsMergeOnly(benchmark::State &state)
{
    const int count = int(state.range(0));
    QList<nolk::ModelOptionItem> first;
    QList<nolk::ModelOptionItem> second;
    for (int i = 0; i < count / 2; ++i) {
        nolk::ModelOptionItem option;
        option.id = u"model-"_s + QString::number(i);
        first.append(option);
        // The copy in first was taken before this line, so the label reaches only the entry that
        // goes into second.
        option.label = u"Model "_s + QString::number(i);
        second.append(option);
    }
    for (auto _ : state) {
        const QList<nolk::ModelOptionItem> merged = nolk::mergeModelOptions({first, second});
        benchmark::DoNotOptimize(merged.size());
    }
}
BENCHMARK(BM_ModelOptionsMergeOnly)->Arg(1000)->Unit(benchmark::kMicrosecond);

} // namespace
