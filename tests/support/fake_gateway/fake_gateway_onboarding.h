#pragma once

#include <QtCore/QJsonObject>
#include <QtCore/QSet>
#include <QtCore/QString>
#include <QtCore/QStringView>

#include <chrono>
#include <memory>
#include <optional>

namespace nolk::test {

class FakeGateway;

// The profile onboarding service and the voiceprint enrolment the first-run
// onboarding talks to. The context answers `context` with `showGuide`; a
// profile save or a defer turns the guide off. The voice profile says
// whether a voiceprint is registered, under which nickname and voice;
// prepare answers `prepareCode` after `prepareDelay`, commit registers the
// voiceprint under its nickname unless refused, rename relabels it.
class FakeOnboardingService final {
public:
    static constexpr QStringView kContextPath = u"/pellax-management/api/v0/profile-onboarding/context";
    static constexpr QStringView kProfilePath = u"/pellax-management/api/v0/profile-onboarding/profile";
    static constexpr QStringView kDeferPath = u"/pellax-management/api/v0/profile-onboarding/defer";
    static constexpr QStringView kOrganizePath
        = u"/pellax-management/api/v0/profile-onboarding/voice/stop-and-organize";
    static constexpr QStringView kFollowupPath
        = u"/pellax-management/api/v0/profile-onboarding/voice/follow-up-questions";
    static constexpr QStringView kVoiceProfilePath = u"/pellax-management/api/v1/voice/profile";
    static constexpr QStringView kPreparePath = u"/pellax-management/api/v1/voice/register/prepare";
    static constexpr QStringView kCommitPath = u"/pellax-management/api/v1/voice/register/commit";
    static constexpr QStringView kNicknamePath = u"/pellax-management/api/v1/voice/profile/voiceprint-nickname";

    static std::shared_ptr<FakeOnboardingService> install(FakeGateway &gateway);

    // The context's other members; "showGuide" is set from showGuide.
    QJsonObject context;
    bool showGuide = false;
    bool voiceprintRegistered = false;
    // The nickname a commit or a rename sets, and the voice read-aloud speaks it with.
    QString voiceprintNickname;
    QString voiceId;
    // A JSON value, so that a test can answer the number 200 too.
    QJsonValue prepareCode = QStringLiteral("OK");
    // How long prepare takes to answer, past the client's time-outs if need be.
    std::chrono::milliseconds prepareDelay {0};
    bool refuseCommit = false;
    bool refuseRename = false;
    // Every onboarding and voice route answers a server error while set.
    bool failing = false;
    // The organiser refuses with this message (empty: none) while set.
    bool refuseOrganize = false;
    QString organizeMessage;

    // The two follow-up questions; the second is answered with a meeting time.
    static constexpr QStringView kProjectQuestion = u"Which projects are you on?";
    static constexpr QStringView kMeetingQuestion = u"When is your regular team meeting?";
    static QJsonObject organizedAnswer(const QString &target);

    // The demo's rule: an e-mail sign-in to an address not seen before is a
    // new user, who is shown the guide; the regular demo address never is.
    static constexpr QStringView kRegularDemoEmail = u"ada@example.com";
    void noteEmailSignIn(const QString &email);

private:
    FakeOnboardingService() = default;
    static void route(FakeGateway &gateway, const std::shared_ptr<FakeOnboardingService> &service);
    QSet<QString> m_seenEmails;
};

// The demo's onboarding routes, with a context of roles and industries.
std::shared_ptr<FakeOnboardingService> addOnboardingDemoRoutes(FakeGateway &gateway);

} // namespace nolk::test
