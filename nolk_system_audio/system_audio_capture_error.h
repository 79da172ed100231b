#pragma once

#include <QtCore/QString>
#include <QtCore/QVariantMap>

namespace nolk {

// A failure of the sound server or of our own set-up, as it reaches the
// classifier: the server's error number in "PulseAudio", our own negative
// codes in "NolkDesktop".
struct PulseCaptureError {
    QString domain;
    int code = 0;
    QString description;

    static inline const QString kPulseDomain = QStringLiteral("PulseAudio");
    static inline const QString kOwnDomain = QStringLiteral("NolkDesktop");
    static constexpr int kNoDefaultSink = -1;
    static constexpr int kNoMonitor = -2;
    static constexpr int kNoClientLibrary = -3;

    // The server's error number with its own text.
    static PulseCaptureError fromPulse(int code);
    static PulseCaptureError noDefaultSink();
    static PulseCaptureError noMonitor(const QString &sink);
    // libpulse could not be opened; the log said why when it was tried.
    static PulseCaptureError noClientLibrary();

    // {"underlying", "domain", "code"} for the error answer.
    QVariantMap details() const;

    friend bool operator==(const PulseCaptureError &, const PulseCaptureError &) = default;
};

struct CaptureErrorClass {
    QString code;
    QString message;

    friend bool operator==(const CaptureErrorClass &, const CaptureErrorClass &) = default;
};

// No server, no client library, no default sink or no monitor: "UNSUPPORTED_BACKEND"; access
// refused by the server: "NO_SCREEN_PERMISSION"; anything else: "CAPTURE_ERROR".
CaptureErrorClass classifyPulseCaptureError(const PulseCaptureError &error);

} // namespace nolk
