/*
 * Turns the chunks of an HTTP byte stream into a queue of server-sent events. SseFrameStream
 * passes each chunk to its parser, which cuts at blank lines, has parseBlock read the fields of
 * each complete block, and holds back the unfinished rest. Finished frames go into the stream's
 * queue and updated() announces them; consumers drain it with takeFrames() or await next(), and
 * both share one read position. When the bytes end cleanly the held rest is parsed as a last
 * frame, whereas an error or a cancellation discards it.
 */
#include "app/network/streams/sse_frame_parser.h"

#include "runtime/async/signal_latch.h"

#include <qcoro/qcorosignal.h>

#include <algorithm>
#include <cstring>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

const QString &dataKey()
{
    static const QString key = u"data"_s;
    return key;
}

// Names most frames carry, shared instead of allocated per frame.
QString knownName(QByteArrayView name)
{
    static const QString event = u"event"_s;
    static const QString id = u"id"_s;
    static const QString retry = u"retry"_s;
    if (name == "data")
        return dataKey();
    if (name == "event")
        return event;
    if (name == "id")
        return id;
    if (name == "retry")
        return retry;
    // Latin-1 is enough here, because fieldName sends only pure ASCII names this way.
    return QString::fromLatin1(name);
}

// Qt drops a byte-order mark at the start of what it decodes; inside a stream it is text.
QString decodeUtf8(QByteArrayView bytes)
{
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return QChar(0xFEFF) + QString::fromUtf8(bytes);
    return QString::fromUtf8(bytes);
}

bool isAsciiSpace(char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// White space as the field rules count it: Unicode white space and the byte-order mark.
bool isTrimmable(QChar c)
{
    return c.isSpace() || c.unicode() == 0xFEFF;
}

QStringView trimmedText(QStringView text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isTrimmable(text[begin]))
        ++begin;
    while (end > begin && isTrimmable(text[end - 1]))
        --end;
    return text.sliced(begin, end - begin);
}

QString fieldName(QByteArrayView raw)
{
    // One byte of 0x80 or above means the name may hold Unicode white space, which can only be
    // trimmed after decoding. A pure ASCII name is trimmed as bytes, which spares the decoding.
    for (const char c : raw) {
        if (static_cast<uchar>(c) >= 0x80)
            return trimmedText(decodeUtf8(raw)).toString();
    }
    qsizetype begin = 0;
    qsizetype end = raw.size();
    while (begin < end && isAsciiSpace(raw[begin]))
        ++begin;
    while (end > begin && isAsciiSpace(raw[end - 1]))
        --end;
    return knownName(raw.sliced(begin, end - begin));
}

const char *findByte(const char *from, const char *end, char byte)
{
    return static_cast<const char *>(std::memchr(from, byte, static_cast<size_t>(end - from)));
}

// Appends with doubling capacity: Qt's own growth on append is not enough to
// keep a long frame, arriving in small pieces, linear.
void appendGrowing(QByteArray &buffer, const char *data, qsizetype size)
{
    // With 990 bytes held in a capacity of 1000, adding 20 reserves 2000 rather than 1010, so the
    // copying done by reallocations stays proportional to the final size.
    const qsizetype needed = buffer.size() + size;
    if (needed > buffer.capacity())
        buffer.reserve(std::max(needed, 2 * buffer.capacity()));
    buffer.append(data, size);
}

QByteArray normalisedLineEnds(QByteArrayView bytes)
{
    QByteArray out;
    // The result is never longer than the input, so one reservation suffices: "a\r\nb\rc" becomes
    // "a\nb\nc".
    out.reserve(bytes.size());
    const char *p = bytes.data();
    const char *const end = p + bytes.size();
    while (p < end) {
        const char *cr = findByte(p, end, '\r');
        if (!cr) {
            out.append(p, end - p);
            break;
        }
        out.append(p, cr - p);
        out.append('\n');
        p = cr + 1;
        if (p < end && *p == '\n')
            ++p;
    }
    return out;
}

// One block of LF-ended lines (no blank line inside but leading ones).
std::optional<SseFrame> parseBlock(QByteArrayView block)
{
    SseFrame frame;
    bool comment = false;
    int dataLines = 0;
    // A single data line stays a view into the block and is decoded from there; bytes are copied
    // into joinedData only when a second line arrives. The block must therefore outlive this call.
    QByteArrayView firstData;
    QByteArray joinedData;

    const char *p = block.data();
    const char *const end = p + block.size();
    while (p < end) {
        const char *lineEnd = findByte(p, end, '\n');
        if (!lineEnd)
            lineEnd = end;
        const QByteArrayView line(p, lineEnd - p);
        p = lineEnd + 1;
        if (line.isEmpty())
            continue;
        if (line.front() == ':') {
            comment = true;
            continue;
        }
        const char *colon = findByte(line.data(), line.data() + line.size(), ':');
        if (!colon) {
            const QString name = fieldName(line);
            if (name == dataKey()) {
                // Replaces what earlier data lines gave; a later data line appends to it.
                dataLines = 1;
                firstData = {};
            } else {
                frame.insert(name, QString());
            }
            continue;
        }
        const QString name = fieldName(QByteArrayView(line.data(), colon - line.data()));
        QByteArrayView value(colon + 1, line.data() + line.size() - colon - 1);
        // Only one space after the colon belongs to the syntax: "data:  a" with two spaces keeps
        // one of them in the value.
        if (!value.isEmpty() && value.front() == ' ')
            value = value.sliced(1);
        if (name != dataKey()) {
            frame.insert(name, decodeUtf8(value));
            continue;
        }
        if (dataLines == 0) {
            firstData = value;
        } else {
            // On the second line the joined text starts afresh from the first. Lines a, b and c go
            // from "a" to "a\nb" to "a\nb\nc".
            if (dataLines == 1)
                joinedData = firstData.toByteArray();
            appendGrowing(joinedData, "\n", 1);
            appendGrowing(joinedData, value.data(), value.size());
        }
        ++dataLines;
    }
    // Decoding waits until all data lines are joined, so it happens once per frame.
    if (dataLines > 0)
        frame.insert(dataKey(), decodeUtf8(dataLines == 1 ? firstData : QByteArrayView(joinedData)));
    if (!frame.isEmpty())
        return frame;
    // Comments count only when the block has no field at all; a comment beside a data line leaves
    // no trace in the frame.
    if (comment)
        return SseFrame {{SseFrameParser::keepaliveKey(), u"1"_s}};
    return std::nullopt;
}

ApiHttpError cancellation()
{
    ApiHttpError error;
    error.kind = ApiHttpErrorKind::cancel;
    error.message = u"The request was cancelled."_s;
    return error;
}

} // namespace

const QString &SseFrameParser::keepaliveKey()
{
    static const QString key = u"_keepalive"_s;
    return key;
}

void SseFrameParser::feed(QByteArrayView chunk, QList<SseFrame> &out)
{
    // The CR was already stored as a line feed, so an LF opening this chunk would otherwise count
    // as a second line end and cut the frame early. For example, "data: a\r" followed by "\n\r\n"
    // yields one frame, completed by the second chunk's CR LF.
    if (m_afterCr) {
        m_afterCr = false;
        if (!chunk.isEmpty() && chunk.front() == '\n')
            chunk = chunk.sliced(1);
    }
    if (chunk.isEmpty())
        return;
    // The direct path needs an empty buffer, for which m_scanFrom is 0, and a chunk without CR,
    // since extract() recognises only LF.
    if (m_buffer.isEmpty() && !findByte(chunk.data(), chunk.data() + chunk.size(), '\r')) {
        // Frames straight from the chunk; only the unfinished rest is copied.
        const qsizetype used = extract(chunk, out);
        // extract() left m_scanFrom relative to the first unconsumed byte, which becomes byte 0 of
        // the buffer here.
        appendGrowing(m_buffer, chunk.data() + used, chunk.size() - used);
        return;
    }
    appendNormalised(chunk);
    const qsizetype used = extract(m_buffer, out);
    if (used > 0)
        m_buffer.remove(0, used);
}

void SseFrameParser::finish(QList<SseFrame> &out)
{
    m_afterCr = false;
    m_scanFrom = 0;
    if (m_buffer.isEmpty())
        return;
    const QString rest = decodeUtf8(m_buffer);
    m_buffer.clear();
    const QStringView trimmed = trimmedText(rest);
    if (trimmed.isEmpty())
        return;
    // The rest has no closing blank line, so it is parsed as one block after trimming. Whatever
    // parseBlock finds nothing in adds no frame.
    if (std::optional<SseFrame> frame = parseFields(trimmed))
        out.append(std::move(*frame));
}

void SseFrameParser::appendNormalised(QByteArrayView bytes)
{
    const char *p = bytes.data();
    const char *const end = p + bytes.size();
    while (p < end) {
        const char *cr = findByte(p, end, '\r');
        if (!cr) {
            appendGrowing(m_buffer, p, end - p);
            return;
        }
        appendGrowing(m_buffer, p, cr - p);
        appendGrowing(m_buffer, "\n", 1);
        p = cr + 1;
        // The line feed is stored without waiting for the next chunk, so a frame ended by a CR is
        // delivered at once; the flag lets feed() drop a matching LF later.
        if (p == end) {
            m_afterCr = true;
            return;
        }
        if (*p == '\n')
            ++p;
    }
}

qsizetype SseFrameParser::extract(QByteArrayView text, QList<SseFrame> &out)
{
    const char *const base = text.data();
    const qsizetype size = text.size();
    qsizetype start = 0;
    // Resuming here avoids searching again through bytes already known to hold no frame end.
    qsizetype at = m_scanFrom;
    while (at < size) {
        const char *lineFeed = findByte(base + at, base + size, '\n');
        if (!lineFeed) {
            at = size;
            break;
        }
        at = lineFeed - base;
        // Leaving the position on this last LF makes the next call look at it again together with
        // the byte that follows.
        if (at + 1 == size)
            break; // its partner may start the next chunk
        if (base[at + 1] != '\n') {
            // The byte after the LF is known not to be an LF, so both can be skipped.
            at += 2;
            continue;
        }
        if (std::optional<SseFrame> frame = parseBlock(text.sliced(start, at - start)))
            out.append(std::move(*frame));
        start = at + 2;
        at = start;
    }
    // The position is stored relative to the new start, because callers drop the consumed bytes.
    // For "data: a\n\nda" the block is the first 7 bytes, 9 are consumed and m_scanFrom becomes 2.
    m_scanFrom = std::min(at, size) - start;
    return start;
}

std::optional<SseFrame> SseFrameParser::parseFields(QStringView text)
{
    return parseBlock(normalisedLineEnds(text.toUtf8()));
}

bool SseFrameParser::isKeepalive(const SseFrame &frame)
{
    return frame.value(keepaliveKey()) == u"1"_s;
}

std::shared_ptr<SseFrameStream> SseFrameParser::parseByteStream(std::shared_ptr<ApiHttpByteStream> bytes)
{
    return std::make_shared<SseFrameStream>(std::move(bytes));
}

SseFrameStream::SseFrameStream(std::shared_ptr<ApiHttpByteStream> bytes)
    : m_bytes(std::move(bytes))
{
    // Signals emitted from this constructor reach no consumer, as none can be connected yet.
    // Consumers have to look at hasFrames() and isFinished() before waiting for updated(), as
    // next() does.
    connect(m_bytes.get(), &ApiHttpByteStream::readyRead, this, &SseFrameStream::readBytes);
    connect(m_bytes.get(), &ApiHttpByteStream::finished, this, &SseFrameStream::bytesFinished);
    // What arrived before anyone listened.
    if (m_bytes->isFinished())
        bytesFinished();
    else
        readBytes();
}

SseFrameStream::~SseFrameStream()
{
    if (m_finished)
        return;
    // Disconnecting first keeps signals raised by the cancellation from calling back into an
    // object being destroyed.
    m_bytes->disconnect(this);
    m_bytes->cancel();
}

QList<SseFrame> SseFrameStream::takeFrames()
{
    // Entries before m_next were already moved out by next(), so only those from there on are
    // returned.
    QList<SseFrame> taken = m_next == 0 ? std::exchange(m_frames, {}) : m_frames.sliced(m_next);
    m_frames.clear();
    m_next = 0;
    return taken;
}

void SseFrameStream::cancel()
{
    // After the end this does nothing: the recorded result and any untaken frames stay as they
    // are.
    if (m_finished)
        return;
    m_frames.clear();
    m_next = 0;
    m_bytes->disconnect(this);
    m_bytes->cancel();
    end(cancellation());
}

QCoro::Task<std::optional<SseFrame>> SseFrameStream::next(std::shared_ptr<SseFrameStream> stream)
{
    // Queued frames are handed out before the end is reported, and the state is checked again
    // after each wake-up because another consumer may have emptied the queue. The stream is held
    // by value, which keeps it alive while this coroutine is suspended.
    while (!stream->hasFrames()) {
        if (stream->m_finished)
            co_return std::nullopt;
        // A latch fires once: qCoro resumes later, and a signal emitted twice
        // before that would resume the coroutine twice.
        SignalLatch changed;
        QObject::connect(stream.get(), &SseFrameStream::updated, &changed, &SignalLatch::fire);
        co_await qCoro(&changed, &SignalLatch::fired);
    }
    SseFrame frame = std::move(stream->m_frames[stream->m_next++]);
    // The list is cleared only once every entry is spent, so taking a frame does not shift the
    // others.
    if (stream->m_next == stream->m_frames.size()) {
        stream->m_frames.clear();
        stream->m_next = 0;
    }
    co_return frame;
}

void SseFrameStream::readBytes()
{
    if (m_finished)
        return;
    const QByteArray chunk = m_bytes->takeAvailable();
    if (chunk.isEmpty())
        return;
    const qsizetype before = m_frames.size();
    m_parser.feed(chunk, m_frames);
    // A chunk that completes no frame wakes nobody.
    if (m_frames.size() > before)
        Q_EMIT updated();
}

void SseFrameStream::bytesFinished()
{
    // Bytes still waiting are drained before the end is handled. A handler of the updated() this
    // emits may cancel the stream, hence the second look at m_finished.
    readBytes();
    if (m_finished)
        return;
    m_bytes->disconnect(this);
    // On an error the parser is not flushed: complete frames stay available, but the partial one
    // is dropped.
    if (m_bytes->error()) {
        end(*m_bytes->error());
        return;
    }
    m_parser.finish(m_frames);
    end(std::nullopt);
}

void SseFrameStream::end(std::optional<ApiHttpStreamError> error)
{
    // Both fields are set before the signal, so that its handlers see the final state.
    m_finished = true;
    m_error = std::move(error);
    Q_EMIT updated();
}

} // namespace nolk
