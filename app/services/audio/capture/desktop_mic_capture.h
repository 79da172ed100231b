#pragma once

#include "app/services/audio/capture/audio_recorder.h"

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QMetaObject>
#include <QtCore/QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace nolk {

// How the started microphone relates to the one asked for.
enum class MicStartFallback { none, osDefault, refreshedUid };

// A running microphone stream's forwarding; cancelling (or dropping it) stops
// the forwarding, not the recorder.
class MicStreamSubscription final {
public:
    explicit MicStreamSubscription(std::shared_ptr<AudioRecorder> recorder);
    ~MicStreamSubscription();
    MicStreamSubscription(const MicStreamSubscription &) = delete;
    MicStreamSubscription &operator=(const MicStreamSubscription &) = delete;

    void add(QMetaObject::Connection connection) { m_connections.append(connection); }
    void cancel();
    bool isActive() const { return !m_connections.isEmpty(); }
    const std::shared_ptr<AudioRecorder> &recorder() const { return m_recorder; }

private:
    std::shared_ptr<AudioRecorder> m_recorder;
    QList<QMetaObject::Connection> m_connections;
};

struct MicStreamStartResult {
    // None when nothing started.
    std::shared_ptr<MicStreamSubscription> subscription;
    // The candidate that started; none for the system default or a failure.
    std::optional<InputDevice> device;
    MicStartFallback fallback = MicStartFallback::none;
    int probePeak = 0;
};

using MicChunkHandler = std::function<void(const QByteArray &chunk)>;
using MicErrorHandler = std::function<void(const QString &error)>;

// Tries the candidates in order and takes one only once its stream has really
// delivered audio for a while (half the probe, 200 ms from 400 ms on, counted
// in the audio's own length over two chunks or more), forwarding that audio
// from the first chunk on. A stream that stays silent is waited for up to 3 s,
// one that delivers in blocks longer than the probe until its next block is
// due. Never fails loudly: running out of candidates gives an empty result.
[[nodiscard]] QCoro::Task<MicStreamStartResult>
tryStartMicrophoneStream(std::optional<InputDevice> device, bool deviceOnly, MicChunkHandler onChunk,
                         MicErrorHandler onError, std::shared_ptr<AudioRecorder> recorder,
                         std::chrono::milliseconds probeDuration = std::chrono::milliseconds(350));

// Opens the one device (none: the system default) and waits, for as long as
// `wanted` says so between its 3 s windows, until its stream delivers as the
// probing start wants it; the stream then goes on forwarding. Empty when the
// stream could not start, failed or ended, or is no longer wanted (it is
// stopped then).
[[nodiscard]] QCoro::Task<MicStreamStartResult> listenForMicrophone(std::optional<InputDevice> device,
                                                                    MicChunkHandler onChunk, MicErrorHandler onError,
                                                                    std::shared_ptr<AudioRecorder> recorder,
                                                                    std::function<bool()> wanted);

// The candidates in order; none stands for the system default.
QList<std::optional<InputDevice>> buildMicStartCandidates(const QList<InputDevice> &devices, bool deviceOnly,
                                                          bool hardPinned, const std::optional<InputDevice> &device);
// Bluetooth hands-free inputs last, the rest in listed order.
QList<InputDevice> rankDesktopInputDevices(const QList<InputDevice> &devices);
bool isBluetoothHandsFreeInput(const InputDevice &device);
// A phone or tablet used as a microphone, which starts slowly.
bool isHardPinnedInputDevice(const std::optional<InputDevice> &device);
// The first listed device with the same trimmed, lower-case label.
std::optional<InputDevice> resolveInputDeviceByLabel(const QList<InputDevice> &devices, const InputDevice &device);
// A listing error gives an empty list.
[[nodiscard]] QCoro::Task<QList<InputDevice>> listDesktopInputDevices(std::shared_ptr<AudioRecorder> recorder);

} // namespace nolk
