#pragma once

#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QVariant>
#include <QtCore/QVariantMap>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace nolk {

// An error the system-audio plug-in answered with.
struct NolkSystemAudioException {
    QString code;
    QString message; // "system audio capture failed" when the plug-in gives none
    QVariant details;
};

template<typename T>
struct NolkSystemAudioReply {
    std::optional<T> value;
    std::optional<NolkSystemAudioException> error; // a plug-in error
    bool missingPlugin = false; // nothing answers the channel
};

struct NolkSystemAudioPermissionOutcome {
    bool granted = false;
    bool invokedSystemPrompt = false;
};

// Stands in for the audio services' client of the system-audio plug-in until
// it lands: the four calls the recording preflight makes on the plug-in's
// method channel, with the default capture settings
// (16000 Hz, one channel, backend chosen automatically).
class MeetingRecordSystemAudioClient {
public:
    virtual ~MeetingRecordSystemAudioClient() = default;

    // Backend names, without empty names and "none".
    [[nodiscard]] virtual QCoro::Task<NolkSystemAudioReply<QStringList>> fetchAvailableBackends() = 0;
    [[nodiscard]] virtual QCoro::Task<NolkSystemAudioReply<QVariantMap>> fetchAccessDiagnostics() = 0;
    [[nodiscard]] virtual QCoro::Task<NolkSystemAudioReply<NolkSystemAudioPermissionOutcome>> requestPermissions() = 0;
    [[nodiscard]] virtual QCoro::Task<NolkSystemAudioReply<bool>> openSystemAudioSettings() = 0;

    using Factory = std::function<std::unique_ptr<MeetingRecordSystemAudioClient>()>;
    static std::unique_ptr<MeetingRecordSystemAudioClient> create();
    // Tests may swap the client; an empty factory restores the channel client.
    static void setFactoryForTesting(Factory factory);
};

} // namespace nolk
