#pragma once

#include "app/services/media/audio_recorder.h"

#include <QtCore/QObject>
#include <QtCore/QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace nolk {

// The recorder of a meeting on the desktop: the computer's audio output and
// the microphone mixed into one stream of 16-bit mono PCM at 16 kHz, or the
// microphone alone when system audio cannot be had (`micOnlyFallback`).
class DesktopAudioRecorder : public QObject {
    Q_OBJECT
public:
    using Factory = std::function<std::shared_ptr<DesktopAudioRecorder>()>;

    // None while this desktop has no dual capture to offer.
    static std::shared_ptr<DesktopAudioRecorder> create();
    static void setFactoryForTesting(Factory factory);

    // The system capture's backend, for logs.
    virtual QString captureBackend() const = 0;
    virtual bool micOnlyFallback() const = 0;
    // Done once audio flows; the error says why it cannot record at all.
    [[nodiscard]] virtual QCoro::Task<Result<void, QString>>
    start(bool forceMicOnly, bool deviceOnly, std::optional<InputDevice> preferredDevice, int sampleRate) = 0;
    // True when the new microphone runs; system audio goes on throughout.
    [[nodiscard]] virtual QCoro::Task<bool> switchMicrophone(bool deviceOnly, std::optional<InputDevice> device) = 0;
    [[nodiscard]] virtual QCoro::Task<> stop() = 0;
    [[nodiscard]] virtual QCoro::Task<> dispose() = 0;

Q_SIGNALS:
    // The mixed stream.
    void audioChunk(const QByteArray &chunk);
    void audioError(const QString &error);

protected:
    using QObject::QObject;
};

} // namespace nolk
