#include "app/services/personal_terms/transcription_settings_models.h"

#include <QtCore/QHash>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonObject>
#include <QtCore/QString>

#include <benchmark/benchmark.h>

using namespace Qt::StringLiterals;

namespace {

// An answer of `count` terms spread as the server groups them: under A to Z,
// "#" for digits and signs, and a few keys of other scripts.
QJsonObject groupedAnswer(int count)
{
    const QString keys[] = {u"A"_s, u"B"_s, u"C"_s, u"K"_s, u"N"_s, u"S"_s, u"Z"_s, u"#"_s, u"中"_s, u"😀"_s};
    const QString words[] = {u"Nolk"_s, u"声纹识别"_s, u"Azure DevOps"_s, u"5G"_s, u"🎉 launch"_s};
    QJsonObject answer;
    QHash<QString, QJsonArray> groups;
    for (int i = 0; i < count; ++i) {
        groups[keys[i % std::size(keys)]].append(
            QJsonObject {{u"id"_s, i + 1},
                         {u"termText"_s, QString(words[i % std::size(words)] + QString::number(i))},
                         {u"source"_s, 1}});
    }
    for (auto it = groups.begin(); it != groups.end(); ++it)
        answer.insert(it.key(), it.value());
    return answer;
}

// Reading the answer into its groups and ordering them, as the list does on every load.
void BM_PersonalTermsGroupAndOrder(benchmark::State &state)
{
    const QJsonObject answer = groupedAnswer(int(state.range(0)));
    for (auto _ : state) {
        const nolk::PersonalTermsGrouped grouped = nolk::PersonalTermsGrouped::fromJson(answer);
        const QList<nolk::PersonalTermsGroup> entries = grouped.orderedEntries();
        benchmark::DoNotOptimize(entries.size());
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_PersonalTermsGroupAndOrder)->Arg(1250)->Arg(5000)->Arg(20000)->Unit(benchmark::kMillisecond)->Complexity();

// The words of every term that the detail dialog compares against.
void BM_PersonalTermsNormalizedSet(benchmark::State &state)
{
    const nolk::PersonalTermsGrouped grouped = nolk::PersonalTermsGrouped::fromJson(groupedAnswer(int(state.range(0))));
    for (auto _ : state)
        benchmark::DoNotOptimize(grouped.normalizedTerms().size());
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_PersonalTermsNormalizedSet)->Arg(5000)->Unit(benchmark::kMillisecond);

} // namespace
