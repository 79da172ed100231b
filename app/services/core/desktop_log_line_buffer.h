#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <deque>

namespace nolk {

// The log sink's lines on their way to the writer: messages that wait for the
// first file (plain, the newest kMaxPendingLines), and stamped UTF-8 lines,
// each ended by a line feed, that the writer takes as one chunk. It holds at
// most kMaxBufferedBytes: past that the oldest lines go, and a note saying how
// many, and why, leads the next chunk. Not thread-safe: the sink's mutex guards it.
class DesktopLogLineBuffer final {
public:
    static constexpr int kMaxPendingLines = 5000;
    static constexpr qsizetype kMaxBufferedBytes = 4 * 1024 * 1024;
    // What an overflow keeps of the newest lines, with slack so that the cut
    // does not run for every line.
    static constexpr qsizetype kKeptAfterOverflow = kMaxBufferedBytes / 4 * 3;

    // A message that waits for the first file.
    void addPending(const QString &text);
    // Stamps the waiting messages and appends them.
    void drainPending();
    void clearPending();

    void append(const QByteArray &line, qint64 utf16Length);
    // The whole buffer as one chunk, the note of dropped lines first; the counters restart.
    QByteArray take();
    // A chunk the writer could not write goes back in front.
    void requeue(const QByteArray &chunk);

    // Whether the writer's last attempt failed: lines dropped meanwhile were
    // lost to the file, the others to more lines than the buffer holds.
    void setWriteFailing(bool failing) { m_writeFailing = failing; }

    bool isEmpty() const { return m_buffer.isEmpty(); }
    // UTF-16 units and lines since the buffer was last taken.
    qint64 bufferedChars() const { return m_bufferedChars; }
    int bufferedLines() const { return m_bufferedLines; }

private:
    void bound();

    std::deque<QString> m_pending;
    QByteArray m_buffer;
    qint64 m_bufferedChars = 0;
    int m_bufferedLines = 0;
    qint64 m_droppedWhileFailing = 0;
    qint64 m_droppedOverflowing = 0;
    bool m_writeFailing = false;
};

} // namespace nolk
