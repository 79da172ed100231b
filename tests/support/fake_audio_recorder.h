#pragma once

#include "app/services/audio/capture/audio_recorder.h"

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QMap>
#include <QtCore/QSet>
#include <QtCore/QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace nolk::test {

// What every fake microphone recorder of a test does, and what was asked of
// them. The stream plays `source` on the runtime clock: a chunk of
// `chunkBytes` every `chunkInterval`, so a fake clock drives it.
struct FakeAudioRecorderScript {
    bool permission = true;
    QList<InputDevice> devices;
    std::optional<QString> listError;
    // Starting one of these ids ("" is the system default) fails with `startError`.
    QSet<QString> failingDeviceIds;
    QString startError = QStringLiteral("device not available");
    // A device's stream ends after this many chunks ("" is the system default).
    QMap<QString, int> chunksBeforeEnd;
    std::chrono::milliseconds startDelay {0};
    std::chrono::milliseconds stopDelay {0};
    std::chrono::milliseconds disposeDelay {0};
    std::chrono::milliseconds chunkInterval {20};
    qsizetype chunkBytes = 640;
    // The bytes of chunk `index`; by default a 440 Hz tone at a quarter of full scale.
    std::function<QByteArray(qint64 index, qsizetype bytes)> source;

    int created = 0;
    QList<AudioRecordConfig> starts;
    int pauses = 0;
    int stops = 0;
    int disposes = 0;
    qint64 chunksSent = 0;
    // Recorders whose stream runs now.
    int streaming = 0;
};

// A 16-bit tone at 16 kHz, continuous across chunks.
QByteArray fakeAudioTone(qint64 firstSample, qsizetype bytes, double frequency, int amplitude);

// From here on every AudioRecorder::create() of the case makes a fake on this script.
std::shared_ptr<FakeAudioRecorderScript> installFakeAudioRecorders();
// One recorder on a script, for code that is handed a recorder.
std::shared_ptr<AudioRecorder> makeFakeAudioRecorder(std::shared_ptr<FakeAudioRecorderScript> script);

} // namespace nolk::test
