#include "app/services/chat/chat_stream_manager.h"

#include <QtCore/QJsonArray>

#include <benchmark/benchmark.h>

using namespace Qt::StringLiterals;

namespace {

// A reply of `events` events of about 40 characters: a timed thought, a title,
// body deltas in Chinese and English with an emoji now and then, three cards,
// and sources and follow-ups at the end. The blocks are as many at every
// length, so what grows is the text alone.
QList<nolk::ChatContentItem> benchReplyItems(int events)
{
    const QString pieces[]
        = {u"The quarterly budget grows by 8 percent | "_s, u"每个季度的预算都增长百分之八，"_s,
           u"```cpp\nreturn start * growth; 🚀\n```\n"_s, u"| Q1 | Ship the desktop beta | 李雷 |\n"_s};
    QList<nolk::ChatContentItem> items;
    items.reserve(events);
    items.append({.subType = u"thought"_s, .text = QString(), .extra = QJsonObject {{u"startTime"_s, 1}}});
    for (int i = 0; i < 20; ++i)
        items.append({.subType = u"thought"_s, .text = u"weighing the plan "_s});
    items.append({.subType = u"thought"_s, .text = QString(), .extra = QJsonObject {{u"endTime"_s, 2}}});
    items.append({.subType = u"title"_s, .text = u"Quarterly plan"_s});
    for (int i = 0; items.size() < events - 2; ++i) {
        if (i == 100 || i == 600 || i == 1100)
            items.append({.subType = u"card"_s, .text = u"{\"cardType\":\"generic\",\"title\":\"Budget\"}"_s});
        else
            items.append({.subType = u"body"_s, .text = pieces[i % 4], .contentId = u"body-1"_s});
    }
    items.append({.type = u"sources"_s,
                  .extra = QJsonObject {{u"sources"_s, QJsonArray {QJsonObject {{u"url"_s, u"https://e/1"_s}}}}}});
    items.append({.type = u"suggestion"_s,
                  .subType = u"followUp"_s,
                  .extra = QJsonObject {{u"suggestions"_s, QJsonArray {u"More"_s}}}});
    return items;
}

// Every event as the session handles it: merged into the blocks, then the
// reply rebuilt in the message list. The time per event stays the same
// however long the reply's text has grown (it follows the number of blocks,
// which the rebuilt reply copies).
void BM_ChatStreamMergeReply(benchmark::State &state)
{
    const int events = int(state.range(0));
    const QList<nolk::ChatContentItem> items = benchReplyItems(events);
    qsizetype replyBytes = 0; // UTF-8
    for (const nolk::ChatContentItem &item : items)
        replyBytes += item.text.value_or(QString()).toUtf8().size();
    const std::optional<QString> active = u"ai_1"_s;
    for (auto _ : state) {
        state.PauseTiming();
        nolk::ChatStreamManager manager;
        QList<nolk::ChatMessage> messages {
            nolk::ChatMessage({.id = u"1"_s, .content = u"Plan my quarter"_s}),
            nolk::ChatMessage({.id = u"ai_1"_s, .role = nolk::MessageRole::assistant}),
        };
        state.ResumeTiming();
        for (const nolk::ChatContentItem &item : items) {
            manager.mergeContentItem(item);
            manager.applyBlocks(active, true, messages);
        }
        benchmark::DoNotOptimize(messages);
        state.PauseTiming();
        // Dropping the reply is not part of merging it.
        messages.clear();
        manager.clear();
        state.ResumeTiming();
    }
    state.counters["events"] = double(events);
    state.counters["reply_kb"] = double(replyBytes) / 1024.0;
    state.counters["per_event"] = benchmark::Counter(
        double(events), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.SetLabel("goal: per_event the same at every length");
}
BENCHMARK(BM_ChatStreamMergeReply)->Arg(1250)->Arg(5000)->Arg(20000)->Unit(benchmark::kMillisecond);

} // namespace
