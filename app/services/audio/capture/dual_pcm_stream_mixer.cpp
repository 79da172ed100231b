/*
 * Turns two independently arriving PCM inputs into one steady stream of mixed frames. Each input
 * waits in its own ring until a timer works out from the clock how many frames are due and takes
 * them. With both inputs enabled a frame goes through the echo canceller; with one it passes
 * straight to the output. The canceller's delay search runs on a worker thread, and its answer
 * returns to the mixer's thread, where generation numbers decide whether it still applies.
 */
#include "app/services/audio/capture/dual_pcm_stream_mixer.h"

#include "app/services/audio/capture/reference_echo_canceller.h"
#include "runtime/clock/clock.h"
#include "runtime/log/log.h"

#include <QtConcurrent/QtConcurrentRun>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFuture>
#include <QtCore/QFutureWatcher>

#include <algorithm>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace nolk {
namespace {

constexpr auto kDesktopAudioMixerTag = u"DesktopAudioMixer";

// Carries the generations from the time the search was sent out, so that the receiver can tell
// whether the canceller has been replaced or reset since. An empty `delay` is handed on as it is.
struct DelaySearchAnswer {
    quint64 cancellerGeneration = 0;
    quint64 searchGeneration = 0;
    std::optional<int> delay;
};

} // namespace

// The limit is rounded down to whole 16-bit samples and is at least one sample: 4001 becomes 4000,
// and 1 becomes 2.
PcmRingBuffer::PcmRingBuffer(QString name, qsizetype maxBytes)
    : m_name(std::move(name))
    , m_maxBytes(std::max<qsizetype>(2, maxBytes & ~qsizetype(1)))
{
}

void PcmRingBuffer::push(const QByteArray &chunk)
{
    if (chunk.isEmpty())
        return;
    // Bytes already read are removed only once they fill half of the array, so that not every push
    // has to move the rest.
    if (m_head > 0 && m_head >= m_bytes.size() / 2) {
        m_bytes.remove(0, m_head);
        m_head = 0;
    }
    m_bytes.append(chunk);
    const qsizetype over = size() - m_maxBytes;
    if (over > 0) {
        // Whole samples only, so that the rest stays aligned.
        const qsizetype drop = (over + 1) & ~qsizetype(1);
        m_head += drop;
        m_droppedBytes += drop;
        // Logged once per overflow. The flag is cleared only when the ring falls below half its
        // limit, so a ring hovering around full does not flood the log.
        if (!m_overflowLogged) {
            m_overflowLogged = true;
            Log::warning(kDesktopAudioMixerTag,
                         u"ring "_s + m_name + u" full ("_s + QString::number(m_maxBytes)
                             + u" bytes): its oldest audio is dropped"_s);
        }
    } else if (m_overflowLogged && size() < m_maxBytes / 2) {
        m_overflowLogged = false;
    }
}

// Gives exactly `n` bytes or nothing: with 500 bytes held, a request for 640 returns empty and
// leaves the ring as it was.
QByteArray PcmRingBuffer::take(qsizetype n)
{
    if (n <= 0 || size() < n)
        return {};
    // A deep copy, since later pushes move or overwrite the ring's own bytes.
    QByteArray out(m_bytes.constData() + m_head, n);
    m_head += n;
    if (m_head == m_bytes.size()) {
        m_bytes.clear();
        m_head = 0;
    }
    if (m_overflowLogged && size() < m_maxBytes / 2)
        m_overflowLogged = false;
    return out;
}

// The count of dropped bytes is kept.
void PcmRingBuffer::clear()
{
    m_bytes.clear();
    m_head = 0;
    m_overflowLogged = false;
}

DualPcmStreamMixer::DualPcmStreamMixer(bool micEnabled, Output output, bool systemEnabled, QObject *parent)
    : QObject(parent)
    , m_micEnabled(micEnabled)
    , m_systemEnabled(systemEnabled)
    , m_output(std::move(output))
    , m_systemRing(u"system"_s)
    , m_micRing(u"mic"_s)
{
    m_tickTimer.setInterval(kFrameDuration);
    // Works from the time since the start and not from the number of ticks, so ticks that come
    // late or go missing are made up for.
    connect(&m_tickTimer, &Timer::timeout, this, [this] {
        mixUntil(std::chrono::duration_cast<std::chrono::microseconds>(Clock::current().monotonic() - m_startedAt));
    });
}

DualPcmStreamMixer::~DualPcmStreamMixer() = default;

// Takes effect with the next frame. A canceller that is missing then is created by the first frame
// that has both inputs; an existing one stays while the microphone is off.
void DualPcmStreamMixer::setMicEnabled(bool enabled)
{
    m_micEnabled = enabled;
}

// Each creation or removal raises the generation, so a search begun for an earlier canceller
// cannot be applied to a new one.
void DualPcmStreamMixer::ensureEchoCanceller()
{
    if (m_micEnabled && m_systemEnabled) {
        if (!m_echoCanceller) {
            m_echoCanceller = std::make_unique<ReferenceEchoCanceller>();
            // Leaves the search to be fetched by `dispatchDelaySearch` instead of running it
            // within a frame.
            m_echoCanceller->setDeferDelaySearch(true);
            ++m_cancellerGeneration;
        }
    } else if (m_echoCanceller) {
        m_echoCanceller.reset();
        ++m_cancellerGeneration;
    }
}

// The rings are not emptied, so audio pushed before the start is still mixed. The frame counts go
// back to zero together with the start time, as they are compared with each other.
void DualPcmStreamMixer::start()
{
    if (m_running)
        return;
    m_running = true;
    m_creditedFrames = 0;
    m_emittedFrames = 0;
    m_lastLoggedMinute = 0;
    m_longestStepMicros = 0;
    ensureEchoCanceller();
    m_startedAt = Clock::current().monotonic();
    m_tickTimer.start();
}

void DualPcmStreamMixer::stop()
{
    m_tickTimer.stop();
    m_running = false;
    if (m_echoCanceller) {
        m_echoCanceller.reset();
        // A search still running belongs to the removed canceller; its answer is dropped when it
        // arrives.
        ++m_cancellerGeneration;
    }
}

void DualPcmStreamMixer::clear()
{
    m_systemRing.clear();
    m_micRing.clear();
    if (m_echoCanceller) {
        // The canceller object stays but loses its state, so the generation has to rise here too.
        m_echoCanceller->reset();
        ++m_cancellerGeneration;
    }
}

bool DualPcmStreamMixer::enabledInputHoldsFrame() const
{
    return (m_systemEnabled && m_systemRing.size() >= kFrameBytes) || (m_micEnabled && m_micRing.size() >= kFrameBytes);
}

// With 10 frames due and 7 credited, 3 are mixed. A larger lag is worked off over several ticks,
// at most `kMaxCatchUpFrames` in each, so that one tick does not block for long.
void DualPcmStreamMixer::mixUntil(std::chrono::microseconds elapsed)
{
    const qint64 t = elapsed.count();
    const qint64 frameMicros = std::chrono::duration_cast<std::chrono::microseconds>(kFrameDuration).count();
    const qint64 due = t / frameMicros;
    const qint64 behind = std::max<qint64>(0, due - m_creditedFrames);
    const qint64 n = std::min<qint64>(behind, kMaxCatchUpFrames);
    const qint64 s = m_systemEnabled ? m_systemRing.size() / kFrameBytes : 0;
    const qint64 m = m_micEnabled ? m_micRing.size() / kFrameBytes : 0;
    // One frame more than due when an input has over 500 ms waiting, to shorten the delay bit by
    // bit. It is not credited, so the schedule stays tied to the clock.
    const qint64 extra = n > 0 && n < kMaxCatchUpFrames && std::max(s, m) * kFrameDuration.count() > 500 ? 1 : 0;
    for (qint64 step = 0; step < n + extra; ++step) {
        // Frames that cannot be filled stay uncredited and may be made up once audio arrives.
        if (!enabledInputHoldsFrame())
            break;
        QElapsedTimer work;
        work.start();
        mixTick();
        m_longestStepMicros = std::max(m_longestStepMicros, work.nsecsElapsed() / 1000);
        if (step < n)
            ++m_creditedFrames;
        ++m_emittedFrames;
    }
    // A starved input builds up at most 8 frames of catch-up.
    if (!enabledInputHoldsFrame())
        m_creditedFrames = std::max(m_creditedFrames, due - kMaxCatchUpFrames);
    const qint64 minute = t / 60'000'000;
    if (minute > m_lastLoggedMinute) {
        m_lastLoggedMinute = minute;
        Log::info(kDesktopAudioMixerTag,
                  u"elapsedMs="_s + QString::number(t / 1000) + u" emittedMs="_s
                      + QString::number(m_emittedFrames * kFrameDuration.count()) + u" systemBufferedMs="_s
                      + QString::number(m_systemRing.size() * 1000 / 32000) + u" micBufferedMs="_s
                      + QString::number(m_micRing.size() * 1000 / 32000) + u" maxStepUs="_s
                      + QString::number(m_longestStepMicros));
        // Each log line reports the longest step since the line before.
        m_longestStepMicros = 0;
    }
}

void DualPcmStreamMixer::mixTick()
{
    if (m_systemEnabled && m_micEnabled)
        dualTick();
    else if (m_systemEnabled)
        passthrough(m_systemRing);
    else if (m_micEnabled)
        passthrough(m_micRing);
}

void DualPcmStreamMixer::passthrough(PcmRingBuffer &ring)
{
    const QByteArray frame = ring.take(kFrameBytes);
    if (!frame.isEmpty() && m_output)
        m_output(passthroughPcm16(frame));
}

void DualPcmStreamMixer::dualTick()
{
    // Both are taken before either is checked, and a ring with less than a frame gives nothing and
    // keeps its bytes.
    QByteArray system = m_systemRing.take(kFrameBytes);
    QByteArray mic = m_micRing.take(kFrameBytes);
    if (system.isEmpty() && mic.isEmpty())
        return;
    QByteArray mixed;
    if (system.isEmpty() || mic.isEmpty()) {
        // One side is late: it is silence for this frame, and nothing is cancelled.
        if (system.isEmpty())
            system = QByteArray(mic.size(), '\0');
        else
            mic = QByteArray(system.size(), '\0');
        mixed = mixPcm16(system, mic);
    } else {
        // The microphone may have been enabled after the start, when no canceller was made.
        ensureEchoCanceller();
        if (m_echoCanceller) {
            mixed = m_echoCanceller->mixWithCancellation(system, mic);
            dispatchDelaySearch();
        } else {
            mixed = mixPcm16(system, mic);
        }
    }
    if (!mixed.isEmpty() && m_output)
        m_output(mixed);
}

void DualPcmStreamMixer::dispatchDelaySearch()
{
    // Taken even while another search runs, so one that comes due meanwhile is discarded and not
    // run late on old audio.
    std::optional<EchoDelaySearch> search = m_echoCanceller->takePendingDelaySearch();
    // One search at a time; a second that comes due while one runs waits for the next second.
    if (!search || m_delaySearchRunning)
        return;
    m_delaySearchRunning = true;
    const quint64 cancellerGeneration = m_cancellerGeneration;
    // The task owns the search and a copy of the generation and holds no pointer to the mixer,
    // which may be destroyed while it runs.
    QFuture<DelaySearchAnswer> running
        = QtConcurrent::run([search = std::move(*search), cancellerGeneration]() -> DelaySearchAnswer {
              return DelaySearchAnswer {cancellerGeneration, search.generation, search.run()};
          });
    // A child of the mixer: a mixer that goes first takes it along, and the answer is dropped.
    auto *watcher = new QFutureWatcher<DelaySearchAnswer>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] {
        const DelaySearchAnswer answer = watcher->result();
        // Deleted later because this slot is running from the watcher's own signal.
        watcher->deleteLater();
        m_delaySearchRunning = false;
        // Sent out under generation 4, an answer is ignored if `clear()` has raised it to 5
        // meanwhile. The signal below is emitted either way.
        if (m_echoCanceller && answer.cancellerGeneration == m_cancellerGeneration)
            m_echoCanceller->applyDelaySearch(answer.searchGeneration, answer.delay);
        Q_EMIT delaySearchFinished();
    });
    // Set after connecting, so that a search that finishes at once is not missed.
    watcher->setFuture(running);
}

} // namespace nolk
