/*
 * Feeds a sine tone into a FIFO that a PulseAudio pipe source reads. The text from module() goes
 * to the server first, then open() connects to the FIFO, and only then does startFeeding() do
 * anything. One thread at a time writes pieces on a fixed time grid until its length is used up or
 * stopFeeding() joins it.
 */
#include "tests/integration/system_audio/pulse_pipe_microphone.h"

#include <QtCore/QByteArray>
#include <QtCore/QFile>
#include <QtCore/QtEndian>

#include <cmath>
#include <numbers>

#include <fcntl.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace nolk::test {

namespace {

constexpr int kPipeMicRate = 16000;
constexpr int kPipeMicWriteMs = 10;

QString fifoPath(const QTemporaryDir &dir)
{
    return dir.path() + u"/mic.fifo"_s;
}

} // namespace

PulsePipeMicrophone::PulsePipeMicrophone(QString sourceName, double frequency, int amplitude)
    : m_sourceName(std::move(sourceName))
    , m_frequency(frequency)
    , m_amplitude(amplitude)
{
}

PulsePipeMicrophone::~PulsePipeMicrophone()
{
    stopFeeding();
    if (m_fd >= 0)
        ::close(m_fd);
}

QString PulsePipeMicrophone::module() const
{
    return u"module-pipe-source source_name="_s + m_sourceName + u" file="_s + fifoPath(m_dir)
        + u" format=s16le rate="_s + QString::number(kPipeMicRate) + u" channels=1"_s;
}

bool PulsePipeMicrophone::open()
{
    if (m_fd >= 0)
        return true;
    // Read and write: opening never waits for the other end, and a feed can
    // drop what no recording read.
    m_fd = ::open(QFile::encodeName(fifoPath(m_dir)).constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    return m_fd >= 0;
}

void PulsePipeMicrophone::startFeeding(std::optional<std::chrono::milliseconds> length)
{
    // Joining the earlier feed first leaves no writer to refill the FIFO while it is drained, and
    // no second thread touching m_sample.
    stopFeeding();
    if (m_fd < 0)
        return;
    char stale[65536];
    while (::read(m_fd, stale, sizeof stale) > 0)
        continue;
    m_stop = false;
    // The start time is taken here, so a slow thread launch does not shift the grid.
    m_thread = std::thread([this, start = std::chrono::steady_clock::now(), length] { feed(start, length); });
}

void PulsePipeMicrophone::stopFeeding()
{
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
}

void PulsePipeMicrophone::feed(std::chrono::steady_clock::time_point start,
                               std::optional<std::chrono::milliseconds> length)
{
    // 16000 / 1000 * 10 = 160 samples, or 320 bytes a write.
    constexpr int samples = kPipeMicRate / 1000 * kPipeMicWriteMs;
    QByteArray piece(samples * 2, Qt::Uninitialized);
    // A length rounds up to whole pieces: 25 ms runs k = 0, 1, 2 and so feeds 30 ms.
    for (int k = 0; !m_stop && (!length || k * kPipeMicWriteMs < length->count()); ++k) {
        // Each write is the audio of the span that ends then: the device's own pace.
        std::this_thread::sleep_until(start + (k + 1) * std::chrono::milliseconds(kPipeMicWriteMs));
        // m_sample is not reset between feeds, so a new feed continues the sine's phase. Dropped
        // pieces count too.
        for (int i = 0; i < samples; ++i, ++m_sample) {
            const double t = double(m_sample) / kPipeMicRate;
            const auto value = qint16(std::lround(m_amplitude * std::sin(2.0 * std::numbers::pi * m_frequency * t)));
            qToLittleEndian(value, piece.data() + 2 * i);
        }
        // A full FIFO drops the piece, as a device nobody reads does.
        (void)::write(m_fd, piece.constData(), size_t(piece.size()));
    }
}

} // namespace nolk::test
