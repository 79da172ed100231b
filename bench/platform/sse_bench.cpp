/*
 * Measures how fast the frame parser gets through event-stream bytes, beside a bare memchr scan
 * for line ends over the same bytes. One generator builds many chat frames, another a single frame
 * with a huge data field, and the bytes are cut into views that stand for successive network
 * reads. Both loops report bytes processed, so a parser result can be held against the scan with
 * the same input and chunk size.
 */
#include "app/network/streams/sse_frame_parser.h"

#include <QtCore/QByteArray>
#include <QtCore/QList>

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// Chat-reply frames of mixed sizes, with ids, multi-line data, some CJK text
// and a keep-alive now and then, up to `size` bytes.
QByteArray chatStream(qsizetype size)
{
    // Some words hold three- and four-byte UTF-8 characters, so a chunk boundary can fall inside a
    // character.
    const QByteArray words[]
        = {"hello ",   "world ",         "\xE4\xBD\xA0\xE5\xA5\xBD ", "streaming ", "reply ", "\xF0\x9F\x98\x80 ",
           "minutes ", "of the meeting "};
    QByteArray stream;
    // The size is checked only between frames, so the last frame can run past it; the extra 1024
    // bytes leave room for that.
    stream.reserve(size + 1024);
    for (int i = 0; stream.size() < size; ++i) {
        if (i % 50 == 49) {
            stream += ": keep-alive\n\n";
            continue;
        }
        QByteArray text;
        // Gives 8 to 47 words from a shifting start: i = 45 takes 13 words, beginning at index 5.
        for (int w = 0; w < 8 + i % 40; ++w)
            text += words[(i + w) % 8];
        stream += "id: " + QByteArray::number(i) + "\nevent: message\ndata: {\"data\":[{\"type\":\"text\",\"text\":\""
            + text + "\"}],\"finished\":false,\"messageId\":\"m-" + QByteArray::number(i) + "\"}\n";
        // The blank line comes only after this, so the second data line belongs to the same frame.
        if (i % 10 == 0)
            stream += "data: {\"continued\":true}\n";
        stream += '\n';
    }
    return stream;
}

// One frame whose data line, at least `size` bytes long, ends only at the very end of the input.
QByteArray oneBigFrame(qsizetype size)
{
    QByteArray data;
    data.reserve(size);
    while (data.size() < size)
        data += "abc \xE4\xBD\xA0\xE5\xA5\xBD \xF0\x9F\x98\x80 ";
    return "event: big\ndata: " + data + "\n\n";
}

// The pieces are views, not copies, so `bytes` must outlive them. The last may be shorter: 250
// bytes in chunks of 100 give 100, 100 and 50.
std::vector<QByteArrayView> chunksOf(const QByteArray &bytes, qsizetype chunk)
{
    std::vector<QByteArrayView> chunks;
    for (qsizetype at = 0; at < bytes.size(); at += chunk)
        chunks.emplace_back(bytes.constData() + at, std::min(chunk, bytes.size() - at));
    return chunks;
}

// What any reader of the stream must do at least: look at every byte for line ends.
void memchrScan(benchmark::State &state, const QByteArray &bytes, qsizetype chunk)
{
    const std::vector<QByteArrayView> chunks = chunksOf(bytes, chunk);
    for (auto _ : state) {
        qsizetype lines = 0;
        for (const QByteArrayView piece : chunks) {
            const char *p = piece.data();
            const char *const end = p + piece.size();
            // memchr returns null once no line end is left, which ends the loop. After a newline
            // in the last byte, p equals end and the search covers zero bytes.
            while ((p = static_cast<const char *>(std::memchr(p, '\n', size_t(end - p))))) {
                ++lines;
                ++p;
            }
        }
        benchmark::DoNotOptimize(lines);
    }
    state.SetBytesProcessed(state.iterations() * bytes.size());
}

// Each iteration starts with a new parser, so nothing carries over from the previous pass.
void parse(benchmark::State &state, const QByteArray &bytes, qsizetype chunk)
{
    const std::vector<QByteArrayView> chunks = chunksOf(bytes, chunk);
    qsizetype frameCount = 0;
    for (auto _ : state) {
        nolk::SseFrameParser parser;
        QList<nolk::SseFrame> frames;
        // Reset here so that the reported counter is the frame count of one pass, not the sum over
        // iterations.
        frameCount = 0;
        for (const QByteArrayView piece : chunks) {
            parser.feed(piece, frames);
            // One feed may complete no frame, and constFirst() needs a list that is not empty.
            if (!frames.isEmpty()) {
                frameCount += frames.size();
                benchmark::DoNotOptimize(frames.constFirst().constFind(u"data"_s));
                frames.clear();
            }
        }
        // The list is empty at this point, since it is cleared after every feed that filled it, so
        // no frame is counted twice.
        parser.finish(frames);
        frameCount += frames.size();
        benchmark::DoNotOptimize(frameCount);
    }
    state.counters["frames"] = double(frameCount);
    state.SetBytesProcessed(state.iterations() * bytes.size());
}

// Arg: megabytes of chat frames, read in pieces of 100 bytes.
void BM_SseChatFrames100ByteChunks(benchmark::State &state)
{
    // The stream is built before the timed loop begins, and the temporary lives until parse()
    // returns, which keeps the views valid.
    parse(state, chatStream(state.range(0) * 1024 * 1024), 100);
}
void BM_MemchrChatFrames100ByteChunks(benchmark::State &state)
{
    memchrScan(state, chatStream(state.range(0) * 1024 * 1024), 100);
}
BENCHMARK(BM_MemchrChatFrames100ByteChunks)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SseChatFrames100ByteChunks)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);

// Arg: megabytes of one data field, read in pieces of 1 kB.
void BM_SseOneDataFrame1kChunks(benchmark::State &state)
{
    parse(state, oneBigFrame(state.range(0) * 1024 * 1024), 1024);
}
void BM_MemchrOneDataFrame1kChunks(benchmark::State &state)
{
    memchrScan(state, oneBigFrame(state.range(0) * 1024 * 1024), 1024);
}
BENCHMARK(BM_MemchrOneDataFrame1kChunks)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SseOneDataFrame1kChunks)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);

} // namespace
