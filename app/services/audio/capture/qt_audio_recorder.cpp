/*
 * Records from an audio input through QAudioSource and emits the audio as 16-bit PCM chunks.
 * Opening picks a device that is no monitor source, settles on a format and starts the source;
 * from then on readyRead drives the reading, and chunks go out directly or through a PcmConverter
 * when the device cannot deliver the wanted format. Whether m_converter is set decides between the
 * two paths, so each opening resets it. Every way of ending, including a new start and the
 * destructor, goes through one close function that can be called repeatedly.
 */
#include "app/services/audio/app_audio_module.h"
#include "app/services/audio/capture/audio_recorder.h"
#include "nolk_system_audio/pcm_converter.h"
#include "runtime/log/log.h"

#include <QtMultimedia/QAudioDevice>
#include <QtMultimedia/QAudioFormat>
#include <QtMultimedia/QAudioSource>
#include <QtMultimedia/QMediaDevices>

#include <QtCore/QByteArrayView>
#include <QtCore/QIODevice>
#include <QtCore/QPointer>

using namespace Qt::StringLiterals;

namespace nolk {

namespace {

constexpr auto kQtAudioRecorderTag = u"AudioRecorder";
// The sound server hands out chunks of this much audio; its default of two
// seconds would make the first frame late.
constexpr int kQtAudioRecorderChunkMs = 50;

// Monitor sources of output devices are what the computer plays, never a microphone.
bool isAudioMonitorSourceId(QByteArrayView id)
{
    return id.endsWith(".monitor");
}

QList<QAudioDevice> qtAudioRecorderInputs()
{
    QList<QAudioDevice> inputs;
    for (const QAudioDevice &device : QMediaDevices::audioInputs()) {
        if (!isAudioMonitorSourceId(device.id()))
            inputs.append(device);
    }
    return inputs;
}

// The return after the switch covers a value outside the listed errors.
QString qtAudioSourceErrorName(QAudio::Error error)
{
    switch (error) {
    case QAudio::NoError: return u"no error"_s;
    case QAudio::OpenError: return u"the audio input could not be opened"_s;
    case QAudio::IOError: return u"the audio input failed while reading"_s;
    case QAudio::UnderrunError: return u"the audio input ran dry"_s;
    case QAudio::FatalError: return u"the audio input failed"_s;
    }
    return u"the audio input failed"_s;
}

class QtAudioRecorder final : public AudioRecorder {
public:
    // Asks the system for no permission: having at least one input that is not a monitor counts as
    // permission.
    QCoro::Task<bool> hasPermission() override { co_return !qtAudioRecorderInputs().isEmpty(); }

    QCoro::Task<Result<QList<InputDevice>, QString>> listInputDevices() override
    {
        QList<InputDevice> devices;
        // The id travels as UTF-8 text, and open turns it back into bytes to find the device
        // again.
        for (const QAudioDevice &device : qtAudioRecorderInputs())
            devices.append(InputDevice {QString::fromUtf8(device.id()), device.description()});
        co_return devices;
    }

    QCoro::Task<Result<void, QString>> startStream(AudioRecordConfig config) override { co_return open(config); }

    QCoro::Task<> pause() override
    {
        // Suspending keeps the source, so isRecording stays true while paused; only the stopped
        // state makes it false.
        if (m_source && m_source->state() != QAudio::StoppedState) {
            m_source->suspend();
            Q_EMIT stateChanged(AudioRecordState::pause);
        }
        co_return;
    }

    QCoro::Task<std::optional<QString>> stop() override
    {
        close(true);
        co_return std::nullopt;
    }

    bool isRecording() const override { return m_source && m_source->state() != QAudio::StoppedState; }

    QCoro::Task<> dispose() override
    {
        close(false);
        co_return;
    }

    // Closes without an announcement, so no stateChanged is emitted from an object being
    // destroyed.
    ~QtAudioRecorder() override { close(false); }

private:
    Result<void, QString> open(const AudioRecordConfig &config)
    {
        // A start while recording replaces the running source; no stop state is announced for the
        // old one.
        close(false);
        const QList<QAudioDevice> inputs = qtAudioRecorderInputs();
        QAudioDevice device = QMediaDevices::defaultAudioInput();
        // A device asked for by id must be found, with no fallback to another. The search runs
        // over the filtered inputs, so the id of a monitor source is reported as not found.
        if (config.device) {
            const QByteArray wanted = config.device->id.toUtf8();
            device = {};
            for (const QAudioDevice &input : inputs) {
                if (input.id() == wanted)
                    device = input;
            }
            if (device.isNull())
                return Result<void, QString>::failure(u"input device not found: "_s + config.device->id);
        }
        // The system's default input can itself be a monitor source; the first real input takes
        // its place then.
        if (device.isNull() || isAudioMonitorSourceId(device.id())) {
            if (inputs.isEmpty())
                return Result<void, QString>::failure(u"no audio input device"_s);
            device = inputs.first();
        }

        QAudioFormat wanted;
        wanted.setSampleRate(config.sampleRate);
        wanted.setChannelCount(config.numChannels);
        wanted.setSampleFormat(QAudioFormat::Int16);
        QAudioFormat format = wanted;
        m_converter.reset();
        if (!device.isFormatSupported(wanted)) {
            // A device that cannot deliver the format itself: take what it
            // offers, as floats where it can, and convert each chunk.
            format = device.preferredFormat();
            QAudioFormat asFloat = format;
            asFloat.setSampleFormat(QAudioFormat::Float);
            if (device.isFormatSupported(asFloat))
                format = asFloat;
            else
                format.setSampleFormat(QAudioFormat::Int16);
            m_converter = std::make_unique<PcmConverter>(config.sampleRate);
            Log::info(kQtAudioRecorderTag,
                      u"converting from "_s + QString::number(format.sampleRate()) + u" Hz, "_s
                          + QString::number(format.channelCount()) + u" channels"_s);
        }
        m_format = format;
        // A partial frame left from an earlier recording would shift every sample of the new one.
        m_pendingInput.clear();

        m_source = new QAudioSource(device, format, this);
        // bytesForDuration takes microseconds, hence the factor 1000. At 16000 Hz, mono, 16-bit,
        // 50 ms are 800 frames or 1600 bytes. The size has to be set before start to take effect.
        m_source->setBufferSize(format.bytesForDuration(qint64(kQtAudioRecorderChunkMs) * 1000));
        // Reports only a stop caused by an error. A stop through close does not get here, as close
        // disconnects the source first.
        QObject::connect(m_source, &QAudioSource::stateChanged, this, [this](QAudio::State state) {
            if (!m_source || state != QAudio::StoppedState || m_source->error() == QAudio::NoError)
                return;
            Q_EMIT streamError(qtAudioSourceErrorName(m_source->error()));
            Q_EMIT streamEnded();
        });
        m_input = m_source->start();
        if (!m_input || m_source->error() != QAudio::NoError) {
            // Read before close, which sets m_source to null.
            const QString why = qtAudioSourceErrorName(m_source->error());
            close(false);
            return Result<void, QString>::failure(why + u" ("_s + QString::fromUtf8(device.id()) + u')');
        }
        QObject::connect(m_input, &QIODevice::readyRead, this, [this] { readAvailable(); });
        Q_EMIT stateChanged(AudioRecordState::record);
        return Result<void, QString>::success();
    }

    void readAvailable()
    {
        if (!m_input)
            return;
        QByteArray bytes;
        for (;;) {
            const QByteArray part = m_input->read(64 * 1024);
            if (part.isEmpty())
                break;
            bytes.append(part);
        }
        if (bytes.isEmpty())
            return;
        if (!m_converter) {
            Q_EMIT pcmChunk(bytes);
            return;
        }
        // A read may end in the middle of a frame, so the rest waits for the next one. With stereo
        // floats a frame has 8 bytes: of 20 pending bytes 16 are converted and 4 stay. The test of
        // frameBytes avoids a division by zero for an invalid format.
        m_pendingInput.append(bytes);
        const int frameBytes = m_format.bytesPerFrame();
        const qsizetype whole = frameBytes > 0 ? m_pendingInput.size() / frameBytes * frameBytes : 0;
        if (whole == 0)
            return;
        const QByteArray input = m_pendingInput.left(whole);
        m_pendingInput.remove(0, whole);
        const std::optional<QByteArray> pcm = m_format.sampleFormat() == QAudioFormat::Float
            ? m_converter->convertFloat32Interleaved(input, whole / frameBytes, m_format.channelCount(),
                                                     m_format.sampleRate())
            : m_converter->convertInt16Interleaved(input, m_format.channelCount(), m_format.sampleRate());
        // The converter may return nothing or an empty array for a chunk; no signal is emitted
        // then.
        if (pcm && !pcm->isEmpty())
            Q_EMIT pcmChunk(*pcm);
    }

    void close(bool announce)
    {
        if (!m_source)
            return;
        // The members are cleared before the source is stopped, so a call that comes back in finds
        // the recorder closed, and a late readyRead ends at the null m_input. deleteLater is used
        // because close may run inside one of the source's own signals. Audio not yet read is
        // dropped.
        QAudioSource *source = m_source;
        m_source = nullptr;
        m_input = nullptr;
        source->disconnect(this);
        source->stop();
        source->deleteLater();
        if (announce)
            Q_EMIT stateChanged(AudioRecordState::stop);
    }

    // The source is a child of this recorder and the input device belongs to the source, so
    // neither is deleted through these pointers; they turn null by themselves when their object
    // goes.
    QPointer<QAudioSource> m_source;
    QPointer<QIODevice> m_input;
    QAudioFormat m_format;
    std::unique_ptr<PcmConverter> m_converter;
    QByteArray m_pendingInput;
};

} // namespace

std::shared_ptr<AudioRecorder> createQtAudioRecorder()
{
    return std::make_shared<QtAudioRecorder>();
}

} // namespace nolk
