// The live transcript of a long meeting: thousands of completed segments and
// a streaming last one that the server updates 10 times a second, about one
// update per 80 ms repaint. Measured: the coalesced flush (the model's row
// announcements and a stand-in view that reads every row it is told of),
// beside rebuilding the whole row list at each repaint; and the appending of
// a meeting's segments with the heap each row takes.

#include "app/services/meeting/meeting_ws_messages.h"
#include "app/services/meeting/recording/meeting_transcript_model.h"
#include "runtime/log/log.h"

#include <QtCore/QElapsedTimer>

#include <benchmark/benchmark.h>

#include <malloc.h>

using namespace Qt::StringLiterals;

namespace {

// What a view does with the signals: it reads the rows it is told of.
class TranscriptBenchView final {
public:
    explicit TranscriptBenchView(nolk::MeetingTranscriptModel *model)
        : m_model(model)
    {
        QObject::connect(model, &QAbstractItemModel::dataChanged, model,
                         [this](const QModelIndex &first, const QModelIndex &last) { read(first.row(), last.row()); });
        QObject::connect(model, &QAbstractItemModel::rowsInserted, model,
                         [this](const QModelIndex &, int first, int last) { read(first, last); });
    }
    qsizetype readCharacters() const { return m_characters; }

private:
    void read(int first, int last)
    {
        for (int row = first; row <= last; ++row) {
            const QModelIndex index = m_model->index(row);
            m_characters += index.data(Qt::DisplayRole).toString().size();
            m_characters += index.data(nolk::MeetingTranscriptModel::SpeakerNameRole).toString().size();
        }
    }

    nolk::MeetingTranscriptModel *m_model;
    qsizetype m_characters = 0;
};

const QString &transcriptBenchSentence()
{
    static const QString sentence
        = u"So the plan for the next quarter is to ship the importer first and then the sync."_s;
    return sentence;
}

nolk::BackMeetingSegmentCompleteData transcriptBenchCompletion(int index)
{
    nolk::BackMeetingSegmentCompleteData data;
    data.segmentId = u"segment-"_s + QString::number(index);
    data.text = transcriptBenchSentence();
    data.speakerId = u"speaker-"_s + QString::number(index % 4);
    data.speakerName = u"Speaker "_s + QString::number(index % 4);
    data.segmentStartTime = u"01:23:45"_s;
    return data;
}

nolk::BackMeetingAsrTextData transcriptBenchAsr(const QString &id, int words)
{
    nolk::BackMeetingAsrTextData data;
    data.segmentId = id;
    data.fixedText = u"Right, and"_s;
    data.tmpText = transcriptBenchSentence().left(qMin(words * 4, int(transcriptBenchSentence().size())));
    data.speakerId = u"speaker-1"_s;
    data.speakerName = u"Speaker 1"_s;
    data.segmentStartTime = u"01:23:45"_s;
    return data;
}

void transcriptBenchFill(nolk::MeetingTranscriptModel &model, int count)
{
    for (int i = 0; i < count; ++i)
        model.applySegmentComplete(transcriptBenchCompletion(i));
}

// One coalesced repaint per iteration: the streaming segment grew since the
// last one, and the flush tells the view.
void BM_TranscriptCoalescedFlush(benchmark::State &state)
{
    nolk::Log::setConsoleEnabled(false);
    nolk::MeetingTranscriptModel model;
    transcriptBenchFill(model, int(state.range(0)));
    TranscriptBenchView view(&model);
    const QString live = u"live"_s;
    int words = 0;
    double applyNs = 0;
    QElapsedTimer timer;
    for (auto _ : state) {
        timer.start();
        model.applyAsrText(transcriptBenchAsr(live, words = words % 20 + 1));
        applyNs += double(timer.nsecsElapsed());
        timer.start();
        model.flushPendingChanges();
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
    }
    state.counters["rows"] = model.rowCount();
    state.counters["asr_apply_us"] = applyNs / 1000.0 / double(state.iterations());
    benchmark::DoNotOptimize(view.readCharacters());
}
BENCHMARK(BM_TranscriptCoalescedFlush)->Arg(5000)->Arg(20000)->UseManualTime()->Unit(benchmark::kMicrosecond);

// The yardstick: the same repaint with the whole row list built again.
void BM_TranscriptRebuiltListPerRepaint(benchmark::State &state)
{
    nolk::Log::setConsoleEnabled(false);
    nolk::MeetingTranscriptModel model;
    transcriptBenchFill(model, int(state.range(0)));
    const QString live = u"live"_s;
    int words = 0;
    QElapsedTimer timer;
    for (auto _ : state) {
        model.applyAsrText(transcriptBenchAsr(live, words = words % 20 + 1));
        model.flushPendingChanges();
        timer.start();
        const QList<nolk::MeetingTranscriptListItem> rows = model.buildListModel();
        benchmark::DoNotOptimize(rows.size());
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
    }
}
BENCHMARK(BM_TranscriptRebuiltListPerRepaint)->Arg(5000)->Arg(20000)->UseManualTime()->Unit(benchmark::kMicrosecond);

// A whole meeting: each segment streams for a second (ten updates, each
// flushed as its own repaint) and then completes. Reported: the time per
// segment, the mean flush over the meeting and over its last thousand
// segments, and the heap each row holds.
void BM_TranscriptAppendStreamedMeeting(benchmark::State &state)
{
    nolk::Log::setConsoleEnabled(false);
    const int count = int(state.range(0));
    double flushUs = 0;
    double lateFlushUs = 0;
    qint64 flushes = 0;
    qint64 lateFlushes = 0;
    double heapPerRow = 0;
    QElapsedTimer timer;
    for (auto _ : state) {
        const size_t heapBefore = mallinfo2().uordblks;
        auto model = std::make_unique<nolk::MeetingTranscriptModel>();
        TranscriptBenchView view(model.get());
        for (int i = 0; i < count; ++i) {
            const nolk::BackMeetingSegmentCompleteData completion = transcriptBenchCompletion(i);
            for (int update = 1; update <= 10; ++update) {
                model->applyAsrText(transcriptBenchAsr(*completion.segmentId, update * 2));
                timer.start();
                model->flushPendingChanges();
                const double us = double(timer.nsecsElapsed()) / 1000.0;
                flushUs += us;
                ++flushes;
                if (i >= count - 1000) {
                    lateFlushUs += us;
                    ++lateFlushes;
                }
            }
            model->applySegmentComplete(completion);
            model->flushPendingChanges();
        }
        state.PauseTiming();
        heapPerRow = double(mallinfo2().uordblks - heapBefore) / double(count);
        benchmark::DoNotOptimize(view.readCharacters());
        model.reset();
        state.ResumeTiming();
    }
    state.counters["time_per_segment"] = benchmark::Counter(double(count) * double(state.iterations()),
                                                            benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["flush_us"] = flushUs / double(flushes);
    state.counters["flush_us_last_1000"] = lateFlushUs / double(lateFlushes);
    state.counters["heap_bytes_per_row"] = heapPerRow;
    state.counters["text_bytes_per_row"] = double(transcriptBenchSentence().size() * 2);
}
BENCHMARK(BM_TranscriptAppendStreamedMeeting)->Arg(5000)->Arg(20000)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
