#pragma once

#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QVariant>

#include <optional>

namespace nolk {

// The backend that runs, or would run, a capture; crosses the channels as its name.
enum class SystemAudioCaptureBackend { pulseMonitor, none };

// The caller's wish. The names are those the application sends on every
// platform; here they all come down to the one backend the machine has.
enum class SystemAudioBackendPreference { automatic, coreAudioTap, screenCaptureKit };

QString systemAudioBackendName(SystemAudioCaptureBackend backend);
QString systemAudioPreferenceName(SystemAudioBackendPreference preference);
// Exact, case-sensitive match; nothing for any other text.
std::optional<SystemAudioBackendPreference> systemAudioPreferenceFromName(const QString &name);

struct SystemAudioCaptureConfig {
    qint64 sampleRate = 16000;
    qint64 channels = 1;
    SystemAudioBackendPreference preferredBackend = SystemAudioBackendPreference::automatic;

    // Never fails: a missing or ill-typed entry takes its default.
    static SystemAudioCaptureConfig from(const QVariant &arguments);

    // Every preference resolves to the monitor capture when the sound server
    // offers one (the capability probe), else to none.
    SystemAudioCaptureBackend resolvedBackend(bool monitorAvailable) const;
};

QStringList availableSystemAudioBackends(bool monitorAvailable);

} // namespace nolk
