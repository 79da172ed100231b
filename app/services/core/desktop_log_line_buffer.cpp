#include "app/services/core/desktop_log_line_buffer.h"

#include "app/services/core/format_desktop_log_time.h"

#include <algorithm>
#include <utility>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

// UTF-16 length of valid UTF-8: one unit per code point, two for those above U+FFFF.
qint64 utf16Length(QByteArrayView utf8)
{
    qint64 units = 0;
    for (const char ch : utf8) {
        const auto byte = static_cast<unsigned char>(ch);
        if ((byte & 0xC0) != 0x80)
            ++units;
        if (byte >= 0xF0)
            ++units;
    }
    return units;
}

} // namespace

void DesktopLogLineBuffer::addPending(const QString &text)
{
    m_pending.push_back(text);
    while (m_pending.size() > size_t(kMaxPendingLines))
        m_pending.pop_front();
}

void DesktopLogLineBuffer::drainPending()
{
    while (!m_pending.empty()) {
        const QString line = FormatDesktopLogTime::stampLogLine(m_pending.front());
        m_pending.pop_front();
        append(line.toUtf8(), line.size());
    }
}

void DesktopLogLineBuffer::clearPending()
{
    m_pending.clear();
}

void DesktopLogLineBuffer::append(const QByteArray &line, qint64 utf16Length)
{
    m_buffer.append(line);
    m_buffer.append('\n');
    m_bufferedChars += utf16Length + 1;
    m_bufferedLines += 1;
    bound();
}

void DesktopLogLineBuffer::bound()
{
    if (m_buffer.size() <= kMaxBufferedBytes)
        return;
    // Drop the oldest whole lines with some slack, so this does not run per line.
    qsizetype cut = m_buffer.indexOf('\n', m_buffer.size() - kKeptAfterOverflow - 1);
    cut = cut < 0 ? m_buffer.size() : cut + 1;
    const QByteArrayView removed(m_buffer.constData(), cut);
    const qint64 lines = removed.count('\n');
    (m_writeFailing ? m_droppedWhileFailing : m_droppedOverflowing) += lines;
    m_bufferedChars = std::max<qint64>(0, m_bufferedChars - utf16Length(removed));
    m_bufferedLines = std::max(0, m_bufferedLines - int(lines));
    m_buffer.remove(0, cut);
}

QByteArray DesktopLogLineBuffer::take()
{
    QByteArray chunk = std::exchange(m_buffer, {});
    m_bufferedChars = 0;
    m_bufferedLines = 0;
    QByteArray notes;
    const auto note = [&notes](qint64 &dropped, const QString &reason) {
        if (dropped == 0)
            return;
        const QString line
            = FormatDesktopLogTime::stampLogLine(u"DesktopLogFileSink dropped "_s + QString::number(dropped) + reason);
        notes += line.toUtf8();
        notes += '\n';
        dropped = 0;
    };
    note(m_droppedWhileFailing, u" lines while the log file could not be written"_s);
    note(m_droppedOverflowing,
         u" lines, more than its buffer of "_s + QString::number(kMaxBufferedBytes) + u" bytes holds"_s);
    return notes + chunk;
}

void DesktopLogLineBuffer::requeue(const QByteArray &chunk)
{
    // Back in front of what came meanwhile, which was logged later. The chunk
    // starts at a line start: a cut line was taken back out of the file.
    m_buffer.prepend(chunk);
    m_bufferedChars += utf16Length(chunk);
    m_bufferedLines += int(QByteArrayView(chunk).count('\n'));
    bound();
}

} // namespace nolk
