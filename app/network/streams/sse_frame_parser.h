#pragma once

#include "app/network/http/api_http_types.h"

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QMap>
#include <QtCore/QObject>
#include <QtCore/QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace nolk {

// One server-sent event: field names (trimmed) to values. Repeated data lines
// are joined by a line feed; for any other name the last line wins.
using SseFrame = QMap<QString, QString>;

class SseFrameStream;

// Cuts a byte stream into server-sent events. Framing runs on the bytes (line
// ends and colons are ASCII, so they never fall inside a character) and each
// field is decoded once it is complete: a character split between two chunks
// arrives whole, malformed bytes become U+FFFD. A CR ends its line at once
// and an LF right after it, also in the next chunk, belongs to the same line
// end. Work is linear in the bytes: each byte is scanned once for framing and
// decoded once; only the frame not yet complete is kept.
class SseFrameParser final {
public:
    // Frames completed by `chunk` are appended to `out`, in order.
    void feed(QByteArrayView chunk, QList<SseFrame> &out);
    // The end of the bytes: the last frame also without its blank line.
    void finish(QList<SseFrame> &out);
    // Bytes held for the frame not yet complete.
    qsizetype bufferedBytes() const { return m_buffer.size(); }

    // The frame of one block of lines; empty when the block holds nothing.
    static std::optional<SseFrame> parseFields(QStringView text);
    // True for the frame of a block that held only comments.
    static bool isKeepalive(const SseFrame &frame);

    // The frames of a byte stream; the byte stream is cancelled when the
    // frame stream is cancelled or dropped.
    static std::shared_ptr<SseFrameStream> parseByteStream(std::shared_ptr<ApiHttpByteStream> bytes);

    static const QString &keepaliveKey(); // "_keepalive"

private:
    // Frames ending in `text` from `m_scanFrom` on; returns the bytes consumed.
    qsizetype extract(QByteArrayView text, QList<SseFrame> &out);
    void appendNormalised(QByteArrayView bytes);

    QByteArray m_buffer; // line ends already turned into LF
    qsizetype m_scanFrom = 0; // the buffer holds no frame end before this
    bool m_afterCr = false; // the last byte was a CR: a leading LF is part of its line end
};

// The frames of one event stream, in order. Ends when its bytes end (after
// the last partial frame), fails with their error, and cancels them when
// cancelled or dropped.
class SseFrameStream final : public QObject {
    Q_OBJECT
public:
    explicit SseFrameStream(std::shared_ptr<ApiHttpByteStream> bytes);
    ~SseFrameStream() override;

    // Frames that arrived since the last call.
    QList<SseFrame> takeFrames();
    bool hasFrames() const { return m_next < m_frames.size(); }
    // No frame will come any more; frames not yet taken stay.
    bool isFinished() const { return m_finished; }
    // Why the stream failed; empty after a clean end.
    const std::optional<ApiHttpStreamError> &error() const { return m_error; }
    // Stops reading and cancels the bytes; the stream finishes with a cancellation.
    void cancel();

    // The next frame; empty once the stream has ended (error() says how).
    [[nodiscard]] static QCoro::Task<std::optional<SseFrame>> next(std::shared_ptr<SseFrameStream> stream);

Q_SIGNALS:
    // Frames were queued, or the stream finished.
    void updated();

private:
    void readBytes();
    void bytesFinished();
    void end(std::optional<ApiHttpStreamError> error);

    std::shared_ptr<ApiHttpByteStream> m_bytes;
    SseFrameParser m_parser;
    QList<SseFrame> m_frames;
    qsizetype m_next = 0;
    bool m_finished = false;
    std::optional<ApiHttpStreamError> m_error;
};

} // namespace nolk
