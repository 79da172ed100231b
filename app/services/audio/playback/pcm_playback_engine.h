#pragma once

#include "runtime/async/result.h"

#include <QtCore/QByteArray>
#include <QtCore/QObject>
#include <QtCore/QString>

#include <qcoro/qcorotask.h>

namespace nolk {

enum class PcmSampleFormat { s8, s16le, s32le };

struct PcmStreamSourceSpec {
    int channels = 1; // 1 mono, 2 stereo
    PcmSampleFormat format = PcmSampleFormat::s16le;
    int sampleRate = 24000;
};

// The streaming playback engine under the PCM player: buffer stream sources
// that take data while they play and are told where it ends, voices that
// play them. A voice handle stops being valid when its sound has played out
// (after the end of the data) or it was stopped; `voiceEnded` says so.
// Underrun before the end is not an end. All calls on the owner's thread.
class PcmPlaybackEngine : public QObject {
    Q_OBJECT
public:
    using SourceId = quint64;
    using VoiceHandle = quint64;

    using QObject::QObject;

    virtual bool isInitialized() const = 0;
    virtual Result<void, QString> initialize() = 0;
    virtual Result<SourceId, QString> createBufferStream(PcmStreamSourceSpec spec) = 0;
    virtual Result<void, QString> addAudioDataStream(SourceId source, const QByteArray &data) = 0;
    virtual Result<void, QString> setDataIsEnded(SourceId source) = 0;
    [[nodiscard]] virtual QCoro::Task<Result<VoiceHandle, QString>> play(SourceId source) = 0;
    virtual bool isValidVoiceHandle(VoiceHandle handle) const = 0;
    virtual void stop(VoiceHandle handle) = 0;
    virtual void disposeSource(SourceId source) = 0;

Q_SIGNALS:
    // The handle is no longer valid: its sound played out or was stopped.
    void voiceEnded(nolk::PcmPlaybackEngine::SourceId source, nolk::PcmPlaybackEngine::VoiceHandle handle);
};

} // namespace nolk
