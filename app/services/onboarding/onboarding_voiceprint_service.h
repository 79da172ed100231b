#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QJsonObject>
#include <QtCore/QString>
#include <QtCore/QStringView>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace nolk {

// How the backend judged a recording.
enum class OnboardingVoiceprintPrepare { ok, noisy, failed };

// The voiceprint enrolment the voice step registers through: read the
// profile, prepare a voiceprint from a WAV recording, commit it under a
// nickname. Nothing fails its caller: none, failed or false instead.
class OnboardingVoiceprintService {
public:
    static constexpr QStringView kProfilePath = u"/pellax-management/api/v1/voice/profile";
    static constexpr QStringView kPreparePath = u"/pellax-management/api/v1/voice/register/prepare";
    static constexpr QStringView kCommitPath = u"/pellax-management/api/v1/voice/register/commit";

    virtual ~OnboardingVoiceprintService() = default;

    [[nodiscard]] virtual QCoro::Task<std::optional<QJsonObject>> fetchVoiceProfile(QString userId);
    [[nodiscard]] virtual QCoro::Task<OnboardingVoiceprintPrepare> prepareVoiceprint(QString userId,
                                                                                     QByteArray wavBytes);
    [[nodiscard]] virtual QCoro::Task<bool> commitVoiceprint(QString nickName, QString userId);
};

} // namespace nolk
