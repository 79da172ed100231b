/*
 * Reads a capture request out of loosely typed channel arguments and translates backends and
 * preferences to and from their channel names. Parsing does not fail: each entry that cannot be
 * used falls back to a default or is forced into range. The choice of backend is a separate step
 * that depends only on whether a monitor is available.
 */
#include "nolk_system_audio/system_audio_capture_config.h"

#include "runtime/channels/channel_number.h"

#include <QtCore/QVariantMap>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

qint64 integerOf(const QVariant &value)
{
    // A fraction is cut off.
    if (value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Float)
        return static_cast<qint64>(value.toDouble());
    return value.toLongLong();
}

} // namespace

QString systemAudioBackendName(SystemAudioCaptureBackend backend)
{
    switch (backend) {
    case SystemAudioCaptureBackend::pulseMonitor: return u"pulseMonitor"_s;
    case SystemAudioCaptureBackend::none: break;
    }
    return u"none"_s;
}

QString systemAudioPreferenceName(SystemAudioBackendPreference preference)
{
    // The names must match those systemAudioPreferenceFromName accepts, so that a preference
    // survives the round trip; automatic travels as "auto".
    switch (preference) {
    case SystemAudioBackendPreference::coreAudioTap: return u"coreAudioTap"_s;
    case SystemAudioBackendPreference::screenCaptureKit: return u"screenCaptureKit"_s;
    case SystemAudioBackendPreference::automatic: break;
    }
    return u"auto"_s;
}

std::optional<SystemAudioBackendPreference> systemAudioPreferenceFromName(const QString &name)
{
    if (name == u"auto")
        return SystemAudioBackendPreference::automatic;
    if (name == u"coreAudioTap")
        return SystemAudioBackendPreference::coreAudioTap;
    if (name == u"screenCaptureKit")
        return SystemAudioBackendPreference::screenCaptureKit;
    return std::nullopt;
}

SystemAudioCaptureConfig SystemAudioCaptureConfig::from(const QVariant &arguments)
{
    SystemAudioCaptureConfig config;
    // Anything but a map, a null variant included, gives 16000 Hz, one channel and the automatic
    // preference.
    if (arguments.typeId() != QMetaType::QVariantMap)
        return config;
    const QVariantMap map = arguments.toMap();
    const QVariant rate = map.value(u"sampleRate"_s);
    if (isChannelNumber(rate))
        config.sampleRate = integerOf(rate);
    // Runs for the default too, which it leaves alone. A requested 4000, 0 or -1 becomes 8000,
    // while 44100.7 has already been cut to 44100.
    config.sampleRate = std::max<qint64>(config.sampleRate, 8000);
    const QVariant channels = map.value(u"channels"_s);
    // Two is the only other count accepted: 6 or 0 gives 1, and 2.9 is cut to 2.
    config.channels = isChannelNumber(channels) && integerOf(channels) == 2 ? 2 : 1;
    const QVariant preferred = map.value(u"preferredBackend"_s);
    if (preferred.typeId() == QMetaType::QString)
        config.preferredBackend
            = systemAudioPreferenceFromName(preferred.toString()).value_or(SystemAudioBackendPreference::automatic);
    return config;
}

SystemAudioCaptureBackend SystemAudioCaptureConfig::resolvedBackend(bool monitorAvailable) const
{
    // preferredBackend is left out on purpose of the result: it does not change which backend
    // runs.
    return monitorAvailable ? SystemAudioCaptureBackend::pulseMonitor : SystemAudioCaptureBackend::none;
}

QStringList availableSystemAudioBackends(bool monitorAvailable)
{
    QStringList backends;
    if (monitorAvailable)
        backends.append(systemAudioBackendName(SystemAudioCaptureBackend::pulseMonitor));
    return backends;
}

} // namespace nolk
