#pragma once

#include "runtime/async/result.h"

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace nolk {

// An input device as the microphone recorder lists it: the sound server's
// device id and its human name.
struct InputDevice {
    QString id;
    QString label;

    friend bool operator==(const InputDevice &, const InputDevice &) = default;
};

// What a PCM stream is asked for. The stream always delivers 16-bit signed
// little-endian PCM at `sampleRate` with `numChannels`.
struct AudioRecordConfig {
    int bitRate = 32000;
    int sampleRate = 16000;
    int numChannels = 1;
    // None: the system default.
    std::optional<InputDevice> device;
    bool autoGain = false;
    bool echoCancel = false;
    bool noiseSuppress = false;
    // Pause when the system interrupts the audio; otherwise interruptions are not handled.
    bool pauseOnInterruption = false;
};

enum class AudioRecordState { pause, record, stop };

// The platform microphone recorder: one PCM stream at a time. Every
// operation answers on the event loop and reports failures as values; a
// recorder is made for one run and disposed at its end. Chunks, stream
// errors, the stream's end and state changes arrive as signals.
class AudioRecorder : public QObject {
    Q_OBJECT
public:
    using Factory = std::function<std::shared_ptr<AudioRecorder>()>;

    // The recorder of this desktop (the sound server through QtMultimedia),
    // or the test's.
    static std::shared_ptr<AudioRecorder> create();
    static void setFactoryForTesting(Factory factory);

    [[nodiscard]] virtual QCoro::Task<bool> hasPermission() = 0;
    [[nodiscard]] virtual QCoro::Task<Result<QList<InputDevice>, QString>> listInputDevices() = 0;
    // Done once the stream runs; the error says why it could not start.
    [[nodiscard]] virtual QCoro::Task<Result<void, QString>> startStream(AudioRecordConfig config) = 0;
    [[nodiscard]] virtual QCoro::Task<> pause() = 0;
    // The recording's file, none for a stream.
    [[nodiscard]] virtual QCoro::Task<std::optional<QString>> stop() = 0;
    virtual bool isRecording() const = 0;
    [[nodiscard]] virtual QCoro::Task<> dispose() = 0;

Q_SIGNALS:
    void pcmChunk(const QByteArray &chunk);
    void streamError(const QString &error);
    void streamEnded();
    void stateChanged(nolk::AudioRecordState state);

protected:
    using QObject::QObject;
};

// Keeps the recorder alive while one of its operations runs, so that the
// caller can drop it after a time-out.
[[nodiscard]] QCoro::Task<std::optional<QString>> audioRecorderStopHeld(std::shared_ptr<AudioRecorder> recorder);
[[nodiscard]] QCoro::Task<> audioRecorderDisposeHeld(std::shared_ptr<AudioRecorder> recorder);

} // namespace nolk
