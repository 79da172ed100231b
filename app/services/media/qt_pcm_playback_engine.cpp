// The streamed PCM playback engine over Qt Multimedia: each source is a
// QAudioSink pulling from a sequential device that serves what was added.
#include "app/services/audio/app_audio_module.h"
#include "app/services/audio/playback/pcm_playback_engine.h"
#include "runtime/clock/timer.h"

#include <QtCore/QHash>
#include <QtCore/QIODevice>
#include <QtCore/QPointer>
#include <QtMultimedia/QAudioDevice>
#include <QtMultimedia/QAudioFormat>
#include <QtMultimedia/QAudioSink>
#include <QtMultimedia/QMediaDevices>

#include <cstring>

using namespace Qt::StringLiterals;

namespace nolk {
inline namespace qt_pcm_playback_engine_internal {

// What a sink reads: the bytes added so far, in order. Empty before the end
// is an underrun (nothing now, more later), not the end of the stream.
// The sink never sees an end (atEnd stays false): Qt's PulseAudio sink asks
// atEnd from the sound server's thread on an underrun and, once it holds,
// starts a drain whose completion calls into the sink even after the sink
// was deleted. The engine's end watch tells the end instead.
class PcmStreamDevice final : public QIODevice {
public:
    using QIODevice::QIODevice;

    void append(const QByteArray &data)
    {
        if (m_offset > 0 && m_offset >= m_buffer.size() / 2) {
            m_buffer.remove(0, m_offset);
            m_offset = 0;
        }
        m_buffer.append(data);
        Q_EMIT readyRead();
    }
    void end() { m_ended = true; }
    bool isEnded() const { return m_ended; }
    qint64 pending() const { return m_buffer.size() - m_offset; }

    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override { return pending() + QIODevice::bytesAvailable(); }
    bool atEnd() const override { return false; }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        const qint64 n = std::min(maxSize, pending());
        if (n <= 0)
            return 0;
        std::memcpy(data, m_buffer.constData() + m_offset, size_t(n));
        m_offset += n;
        return n;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    QByteArray m_buffer;
    qsizetype m_offset = 0;
    bool m_ended = false;
};

struct QtPcmSource {
    QAudioFormat format;
    std::unique_ptr<PcmStreamDevice> device;
    std::unique_ptr<QAudioSink> sink;
    std::optional<PcmPlaybackEngine::VoiceHandle> handle;
    // Runs while the end of the data is played out.
    std::unique_ptr<Timer> endWatch;
};

class QtPcmPlaybackEngine final : public PcmPlaybackEngine {
public:
    static constexpr std::chrono::milliseconds kEndWatchInterval {20};
    // What the sound server still holds beyond the sink's own buffer: the
    // voice ends (and its sink stops) only once that has played too.
    static constexpr std::chrono::milliseconds kEndMargin {300};

    bool isInitialized() const override { return m_initialized; }

    Result<void, QString> initialize() override
    {
        if (QMediaDevices::defaultAudioOutput().isNull())
            return Result<void, QString>::failure(u"no audio output device"_s);
        m_initialized = true;
        return Result<void, QString>::success();
    }

    Result<SourceId, QString> createBufferStream(PcmStreamSourceSpec spec) override
    {
        QAudioFormat format;
        format.setSampleRate(spec.sampleRate);
        format.setChannelCount(spec.channels);
        switch (spec.format) {
        case PcmSampleFormat::s16le: format.setSampleFormat(QAudioFormat::Int16); break;
        case PcmSampleFormat::s32le: format.setSampleFormat(QAudioFormat::Int32); break;
        case PcmSampleFormat::s8: return Result<SourceId, QString>::failure(u"signed 8-bit PCM is not supported"_s);
        }
        auto source = std::make_unique<QtPcmSource>();
        source->format = format;
        source->device = std::make_unique<PcmStreamDevice>();
        source->device->open(QIODevice::ReadOnly);
        const SourceId id = ++m_lastId;
        m_sources.insert(id, std::shared_ptr<QtPcmSource>(std::move(source)));
        return id;
    }

    Result<void, QString> addAudioDataStream(SourceId id, const QByteArray &data) override
    {
        const std::shared_ptr<QtPcmSource> source = m_sources.value(id);
        if (!source)
            return Result<void, QString>::failure(u"no such source"_s);
        if (source->device->isEnded())
            return Result<void, QString>::failure(u"the data has ended"_s);
        source->device->append(data);
        return Result<void, QString>::success();
    }

    Result<void, QString> setDataIsEnded(SourceId id) override
    {
        const std::shared_ptr<QtPcmSource> source = m_sources.value(id);
        if (!source)
            return Result<void, QString>::failure(u"no such source"_s);
        source->device->end();
        watchEnd(id, source);
        return Result<void, QString>::success();
    }

    QCoro::Task<Result<VoiceHandle, QString>> play(SourceId id) override
    {
        const std::shared_ptr<QtPcmSource> source = m_sources.value(id);
        if (!source)
            co_return Result<VoiceHandle, QString>::failure(u"no such source"_s);
        if (source->handle)
            co_return Result<VoiceHandle, QString>::failure(u"the source is already playing"_s);
        source->sink = std::make_unique<QAudioSink>(QMediaDevices::defaultAudioOutput(), source->format);
        // About 200 ms in the sound server: enough against the loop's hiccups.
        source->sink->setBufferSize(source->format.bytesForDuration(200000));
        source->sink->start(source->device.get());
        if (source->sink->error() == QAudio::OpenError || source->sink->state() == QAudio::StoppedState) {
            source->sink.reset();
            co_return Result<VoiceHandle, QString>::failure(u"the audio output did not open"_s);
        }
        const VoiceHandle handle = ++m_lastId;
        source->handle = handle;
        m_voices.insert(handle, id);
        if (source->device->isEnded())
            watchEnd(id, source);
        co_return handle;
    }

    bool isValidVoiceHandle(VoiceHandle handle) const override { return m_voices.contains(handle); }

    void stop(VoiceHandle handle) override
    {
        const auto found = m_voices.constFind(handle);
        if (found == m_voices.cend())
            return;
        const SourceId id = found.value();
        if (const std::shared_ptr<QtPcmSource> source = m_sources.value(id))
            silence(*source);
        endVoice(id, handle);
    }

    void disposeSource(SourceId id) override
    {
        const std::shared_ptr<QtPcmSource> source = m_sources.take(id);
        if (!source)
            return;
        silence(*source);
        if (source->handle)
            endVoice(id, *source->handle);
    }

private:
    static void silence(QtPcmSource &source)
    {
        // Possibly from the watch's own tick: it goes on a later turn.
        if (source.endWatch) {
            source.endWatch->stop();
            source.endWatch.release()->deleteLater();
        }
        if (source.sink)
            source.sink->stop();
    }

    void endVoice(SourceId id, VoiceHandle handle)
    {
        if (!m_voices.remove(handle))
            return;
        if (const std::shared_ptr<QtPcmSource> source = m_sources.value(id); source && source->handle == handle)
            source->handle.reset();
        Q_EMIT voiceEnded(id, handle);
    }

    // Once the sink took the last byte, what it still holds plays out: the
    // voice ends after the sink's buffer has had time to drain.
    void watchEnd(SourceId id, const std::shared_ptr<QtPcmSource> &source)
    {
        if (!source->handle || source->endWatch)
            return;
        source->endWatch = std::make_unique<Timer>();
        source->endWatch->setSingleShot(false);
        const std::weak_ptr<QtPcmSource> weak = source;
        auto remainingMs = std::make_shared<std::optional<qint64>>();
        QObject::connect(source->endWatch.get(), &Timer::timeout, this, [this, id, weak, remainingMs] {
            const std::shared_ptr<QtPcmSource> watched = weak.lock();
            if (!watched || !watched->handle || !watched->sink || watched->device->pending() > 0)
                return;
            if (!*remainingMs) {
                const qint64 buffered = std::max<qint64>(0, watched->sink->bufferSize() - watched->sink->bytesFree());
                *remainingMs = watched->format.durationForBytes(qint32(buffered)) / 1000 + kEndMargin.count();
            }
            **remainingMs -= kEndWatchInterval.count();
            if (**remainingMs > 0)
                return;
            const VoiceHandle handle = *watched->handle;
            silence(*watched);
            endVoice(id, handle);
        });
        source->endWatch->start(kEndWatchInterval);
    }

    bool m_initialized = false;
    quint64 m_lastId = 0;
    QHash<SourceId, std::shared_ptr<QtPcmSource>> m_sources;
    QHash<VoiceHandle, SourceId> m_voices;
};

} // namespace qt_pcm_playback_engine_internal

std::unique_ptr<PcmPlaybackEngine> createQtPcmPlaybackEngine()
{
    return std::make_unique<QtPcmPlaybackEngine>();
}

} // namespace nolk
