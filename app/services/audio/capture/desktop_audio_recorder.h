#pragma once

#include "app/services/audio/capture/audio_recorder.h"

#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace nolk {

enum class DesktopCaptureTrack { systemAudio, microphone };

// Why a track of a desktop recording is missing.
enum class DesktopCaptureGapReason {
    // The caller asked for the microphone alone.
    micOnlyRequested,
    // The plug-in lists no backend this machine can capture with (or only names this client does not know).
    noBackend,
    // Nothing answers the plug-in's channel.
    pluginMissing,
    // The plug-in did not start the capture within its bound.
    startTimedOut,
    // The plug-in refused the backend or the operating system.
    unsupported,
    // The capture permission is not granted.
    permissionRefused,
    micPermissionDenied,
    micStartFailed,
};
QString desktopCaptureTrackName(DesktopCaptureTrack track);
QString desktopCaptureGapReasonName(DesktopCaptureGapReason reason);

struct DesktopCaptureGap {
    DesktopCaptureTrack track = DesktopCaptureTrack::systemAudio;
    DesktopCaptureGapReason reason = DesktopCaptureGapReason::noBackend;
    // What the platform said, for the log and a details line.
    QString detail;

    friend bool operator==(const DesktopCaptureGap &, const DesktopCaptureGap &) = default;
};

// Which tracks a desktop recording is missing and why; empty while both run
// (or nothing runs). A window shows it so that the user knows, for instance,
// that the other side of a call is not recorded.
struct DesktopCaptureHealth {
    QList<DesktopCaptureGap> gaps;

    bool isComplete() const { return gaps.isEmpty(); }
    std::optional<DesktopCaptureGap> gap(DesktopCaptureTrack track) const;
    bool isMissing(DesktopCaptureTrack track) const { return gap(track).has_value(); }
    // "systemAudio missing: pluginMissing (…)", one per gap joined by "; ", or "complete".
    QString toString() const;

    friend bool operator==(const DesktopCaptureHealth &, const DesktopCaptureHealth &) = default;
};

// The recorder of a meeting on the desktop: the computer's audio output and
// the microphone mixed into one stream of 16-bit mono PCM at 16 kHz, or the
// microphone alone when system audio cannot be had (`micOnlyFallback`).
class DesktopAudioRecorder : public QObject {
    Q_OBJECT
public:
    using Factory = std::function<std::shared_ptr<DesktopAudioRecorder>()>;

    // The desktop's dual capture (`MacosAudioRecorder`), or the test's.
    static std::shared_ptr<DesktopAudioRecorder> create();
    static void setFactoryForTesting(Factory factory);

    // The system capture's backend, for logs.
    virtual QString captureBackend() const = 0;
    virtual bool micOnlyFallback() const = 0;
    // The tracks the current run is missing and why.
    virtual DesktopCaptureHealth health() const { return {}; }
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
    void healthChanged(const nolk::DesktopCaptureHealth &health);

protected:
    using QObject::QObject;
};

} // namespace nolk
