/*
 * Plays the part of a microphone: permission, devices, delays, errors and sound come from a shared
 * script, which also counts what was asked. A successful start runs a repeating timer, and each
 * timeout emits one chunk. Stopping, disposing, destruction and a reached chunk limit all end the
 * run through halt(). Recorders can share one script, so its counters are totals over them.
 */
#include "tests/support/fake_audio_recorder.h"

#include "runtime/async/sleep.h"
#include "runtime/clock/timer.h"

#include <cmath>
#include <numbers>

using namespace Qt::StringLiterals;

namespace nolk::test {

namespace {

class FakeAudioRecorder final : public AudioRecorder {
public:
    explicit FakeAudioRecorder(std::shared_ptr<FakeAudioRecorderScript> script)
        : m_script(std::move(script))
    {
        ++m_script->created;
        // The interval is read once, here, so a later change reaches just the recorders made after
        // it. The chunk size and the source are read anew for each chunk.
        m_timer.setInterval(m_script->chunkInterval);
        QObject::connect(&m_timer, &Timer::timeout, this, [this] { sendChunk(); });
    }
    // Keeps the script's `streaming` count right when a recorder is dropped in the middle of a
    // stream.
    ~FakeAudioRecorder() override { halt(); }

    QCoro::Task<bool> hasPermission() override { co_return m_script->permission; }

    QCoro::Task<Result<QList<InputDevice>, QString>> listInputDevices() override
    {
        // Copies: GCC 12 moves from the operand of co_return even when it is not a local.
        if (m_script->listError) {
            const QString error = *m_script->listError;
            co_return error;
        }
        const QList<InputDevice> devices = m_script->devices;
        co_return devices;
    }

    QCoro::Task<Result<void, QString>> startStream(AudioRecordConfig config) override
    {
        const std::shared_ptr<FakeAudioRecorderScript> script = m_script;
        // Recorded before the delay and the failure check, so starts that fail are listed too.
        script->starts.append(config);
        if (script->startDelay > std::chrono::milliseconds(0)) {
            QCoro::Task<> waiting = sleepFor(script->startDelay);
            co_await std::move(waiting);
        }
        const QString id = config.device ? config.device->id : QString();
        if (script->failingDeviceIds.contains(id)) {
            const QString error = script->startError;
            co_return error;
        }
        // Ends a run that is still going, so that a second start does not count this recorder
        // twice in `streaming`. A start that failed above has not touched the earlier run.
        halt();
        m_deviceId = id;
        m_sentThisRun = 0;
        m_streaming = true;
        ++script->streaming;
        m_timer.start();
        Q_EMIT stateChanged(AudioRecordState::record);
        co_return Result<void, QString>::success();
    }

    // Leaves m_streaming set: a paused recorder still counts as recording, and a later stop()
    // still reports its state.
    QCoro::Task<> pause() override
    {
        ++m_script->pauses;
        m_timer.stop();
        Q_EMIT stateChanged(AudioRecordState::pause);
        co_return;
    }

    QCoro::Task<std::optional<QString>> stop() override
    {
        const std::shared_ptr<FakeAudioRecorderScript> script = m_script;
        ++script->stops;
        if (script->stopDelay > std::chrono::milliseconds(0)) {
            QCoro::Task<> waiting = sleepFor(script->stopDelay);
            co_await std::move(waiting);
        }
        // Read after the delay, so a stream that ended during the wait gives no stop state, and
        // before halt() clears it.
        const bool wasStreaming = m_streaming;
        halt();
        if (wasStreaming)
            Q_EMIT stateChanged(AudioRecordState::stop);
        co_return std::nullopt;
    }

    bool isRecording() const override { return m_streaming; }

    // Ends the stream without a state change, unlike stop().
    QCoro::Task<> dispose() override
    {
        const std::shared_ptr<FakeAudioRecorderScript> script = m_script;
        ++script->disposes;
        if (script->disposeDelay > std::chrono::milliseconds(0)) {
            QCoro::Task<> waiting = sleepFor(script->disposeDelay);
            co_await std::move(waiting);
        }
        halt();
    }

private:
    void sendChunk()
    {
        // The index lives in the script and goes on across runs and recorders. With two bytes a
        // sample, a 640-byte chunk holds 320 samples, so chunk 3 starts at sample 960 and the
        // default tone continues without a jump.
        const qint64 index = m_script->chunksSent++;
        const QByteArray chunk = m_script->source
            ? m_script->source(index, m_script->chunkBytes)
            : fakeAudioTone(index * (m_script->chunkBytes / 2), m_script->chunkBytes, 440.0, 8192);
        ++m_sentThisRun;
        Q_EMIT pcmChunk(chunk);
        // A device without an entry streams without end. With an entry of 3 the third chunk is
        // still sent and then the stream ends; an entry of 0 also lets one chunk out, as the check
        // follows the send.
        const auto end = m_script->chunksBeforeEnd.constFind(m_deviceId);
        if (end != m_script->chunksBeforeEnd.constEnd() && m_sentThisRun >= *end) {
            // Comes before the signal, so receivers already see isRecording() as false.
            halt();
            Q_EMIT streamEnded();
        }
    }

    // May be called again after a run has ended: the count drops just when this recorder was
    // streaming.
    void halt()
    {
        m_timer.stop();
        if (m_streaming)
            --m_script->streaming;
        m_streaming = false;
    }

    std::shared_ptr<FakeAudioRecorderScript> m_script;
    Timer m_timer;
    QString m_deviceId;
    int m_sentThisRun = 0;
    bool m_streaming = false;
};

} // namespace

QByteArray fakeAudioTone(qint64 firstSample, qsizetype bytes, double frequency, int amplitude)
{
    QByteArray out(bytes, Qt::Uninitialized);
    for (qsizetype i = 0; i + 1 < bytes; i += 2) {
        const double t = double(firstSample + i / 2) / 16000.0;
        const auto value
            = static_cast<qint16>(std::lround(amplitude * std::sin(2.0 * std::numbers::pi * frequency * t)));
        // Low byte first. At 440 Hz and amplitude 8192, sample 1 is 1408, or 0x0580, and is stored
        // as 80 05.
        out[i] = static_cast<char>(value & 0xff);
        out[i + 1] = static_cast<char>((value >> 8) & 0xff);
    }
    // The loop writes whole pairs, so with an odd size the last byte of the uninitialized buffer
    // is still unset.
    if (bytes % 2)
        out[bytes - 1] = 0;
    return out;
}

std::shared_ptr<FakeAudioRecorderScript> installFakeAudioRecorders()
{
    auto script = std::make_shared<FakeAudioRecorderScript>();
    // The factory holds its own share of the script, which therefore lives on even if the test
    // drops the returned pointer.
    AudioRecorder::setFactoryForTesting([script] { return makeFakeAudioRecorder(script); });
    return script;
}

std::shared_ptr<AudioRecorder> makeFakeAudioRecorder(std::shared_ptr<FakeAudioRecorderScript> script)
{
    return std::make_shared<FakeAudioRecorder>(std::move(script));
}

} // namespace nolk::test
