#pragma once

#include "runtime/async/result.h"
#include "runtime/channels/cbor_codec.h"
#include "runtime/channels/event_channel.h"
#include "runtime/channels/method_channel.h"

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QVariant>
#include <QtCore/QVariantMap>

#include <qcoro/qcorotask.h>

#include <chrono>

namespace nolk {

// What the caller would like; the wire name is the value's name ("auto" for automatic).
enum class NolkSystemAudioBackendPreference { automatic, coreAudioTap, screenCaptureKit };
QString nolkSystemAudioBackendPreferenceName(NolkSystemAudioBackendPreference preference);

struct NolkSystemAudioConfig {
    int sampleRate = 16000;
    int channels = 1;
    NolkSystemAudioBackendPreference preferredBackend = NolkSystemAudioBackendPreference::automatic;

    QVariantMap toMap() const;
};

// The backend in use. "pulseMonitor" is what the plug-in answers on Linux
// (the sound server's monitor of the default output).
enum class NolkSystemAudioBackend { coreAudioTap, screenCaptureKit, wasapiLoopback, pulseMonitor, none };
QString nolkSystemAudioBackendName(NolkSystemAudioBackend backend);
// The value whose wire name equals the text exactly, else none.
NolkSystemAudioBackend nolkSystemAudioBackendFrom(const QString &text);

struct NolkSystemAudioPermissionOutcome {
    bool granted = false;
    bool invokedSystemPrompt = false;

    // A map reads its "granted" and "invokedSystemPrompt" (true only when a
    // bool true), a bool is the grant, anything else is nothing granted.
    static NolkSystemAudioPermissionOutcome fromPlatform(const QVariant &answer);
};

// An error answer of the plug-in.
struct NolkSystemAudioException {
    QString code;
    QString message;
    QVariant details;

    // Same code and details; "system audio capture failed" when the answer has no message.
    static NolkSystemAudioException fromPlatform(const MethodError &error);
    // The user-readable text of the code.
    QString diagnosticMessage() const;
    QString toString() const;
};

// Why a call of the client failed: the plug-in answered an error, nothing
// answers its channel (the plug-in is missing), or something else went wrong.
struct NolkSystemAudioError {
    enum class Kind { plugin, missingPlugin, other };

    Kind kind = Kind::other;
    NolkSystemAudioException exception; // for plugin
    QString text; // for missingPlugin and other

    static NolkSystemAudioError plugin(NolkSystemAudioException exception);
    static NolkSystemAudioError missingPlugin(QString text);
    static NolkSystemAudioError other(QString text);
    bool isPlugin() const { return kind == Kind::plugin; }
    bool isMissingPlugin() const { return kind == Kind::missingPlugin; }
    QString toString() const;
};

template<typename T>
using NolkSystemAudioResult = Result<T, NolkSystemAudioError>;

// The application's side of the system-audio plug-in: waits for it to be
// reachable, starts and stops a capture whose PCM arrives as `pcmChunk`,
// asks for the backends, requests permissions, opens the sound settings and
// fetches access diagnostics. Each user makes its own; they share only the
// channels.
class NolkSystemAudioCapture final : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kReadyDeadline {3000};
    static constexpr std::chrono::milliseconds kReadyRetry {50};

    explicit NolkSystemAudioCapture(QObject *parent = nullptr);
    ~NolkSystemAudioCapture() override;

    // False when the plug-in did not register within three seconds.
    [[nodiscard]] QCoro::Task<bool> ensureNativeReady();
    // Done once capturing; a second start while capturing does nothing.
    [[nodiscard]] QCoro::Task<NolkSystemAudioResult<void>> startCapture(NolkSystemAudioConfig config = {});
    // Always leaves the client stopped.
    [[nodiscard]] QCoro::Task<NolkSystemAudioResult<void>> stopCapture();
    [[nodiscard]] QCoro::Task<NolkSystemAudioResult<NolkSystemAudioBackend>> fetchCaptureBackend();
    // Unknown names are dropped (each logged once) and listed in lastUnknownBackends().
    [[nodiscard]] QCoro::Task<NolkSystemAudioResult<QList<NolkSystemAudioBackend>>> fetchAvailableBackends();
    [[nodiscard]] QCoro::Task<NolkSystemAudioResult<NolkSystemAudioPermissionOutcome>> requestPermissions();
    [[nodiscard]] QCoro::Task<> openSystemAudioSettings();
    [[nodiscard]] QCoro::Task<NolkSystemAudioResult<QVariantMap>> fetchAccessDiagnostics();

    // The PCM stream of the current capture is attached.
    bool hasPcmStream() const { return m_pcmStreamAttached; }
    bool isCapturing() const { return m_capturing; }
    NolkSystemAudioBackend backend() const { return m_backend; }
    const NolkSystemAudioConfig &config() const { return m_config; }
    QStringList lastUnknownBackends() const { return m_lastUnknownBackends; }

Q_SIGNALS:
    // 16-bit little-endian PCM as the plug-in sends it.
    void pcmChunk(const QByteArray &chunk);
    void pcmError(const QString &error);

private:
    [[nodiscard]] QCoro::Task<NolkSystemAudioResult<QVariant>> invokeMethod(QString method, QVariant arguments = {});
    [[nodiscard]] QCoro::Task<> attachPcmStream();
    [[nodiscard]] QCoro::Task<> detachPcmStream();
    [[nodiscard]] QCoro::Task<> stopNativeQuietly();
    void handlePcmEvent(const QVariant &event);

    MethodChannel m_methods;
    EventChannel m_stream;
    bool m_pcmStreamAttached = false;
    bool m_capturing = false;
    bool m_nativeStarted = false;
    // Moves on at every stop, so that a start still out learns it was overtaken.
    quint64 m_stopGeneration = 0;
    NolkSystemAudioBackend m_backend = NolkSystemAudioBackend::none;
    NolkSystemAudioConfig m_config;
    QStringList m_lastUnknownBackends;
};

} // namespace nolk
