#pragma once

#include "app/services/settings/memory_import_models.h"
#include "app/services/voiceprint/voiceprint_enrolment.h"

#include <QtCore/QJsonObject>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QVariantMap>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <optional>

namespace nolk {

struct SubscriptionStatus;

// The support, voice profile, memory, subscription snapshot and note-service
// endpoints over the process-wide HTTP client. Unlike the rest of the app it
// takes a success envelope only when resCode is exactly "OK" or "200".
// Nothing raises: a failure answers none, false or an empty list.
class SettingsExtrasRepository final {
public:
    static constexpr QStringView kThirdPartyConnectionsPath = u"/pellax-management/api/v0/third-party/connections";
    static constexpr QStringView kSupportConfigPath = u"/pellax-management/api/v0/support/config";
    static constexpr QStringView kFeedbacksPath = u"/pellax-management/api/v0/support/feedbacks";
    static constexpr QStringView kMemoryPath = u"/pellax-management/api/user/memory/";
    static constexpr int kMemoryPageSize = 50;

    // No trimming, no case folding, and a numeric code is no success.
    static bool isOk(const QJsonObject &envelope);
    // A copy of resContent when isOk and it is an object.
    static std::optional<QJsonObject> contentMap(const QJsonObject &envelope);
    // The account panel's view of a subscription: "planCode", "status",
    // "billingCycle", "expireAt", "expireTime", "nextBillingTime",
    // "autoRenewStatus" and "planLabel".
    static QVariantMap subscriptionSnapshot(const SubscriptionStatus &status);

    // Whether the has-data answer's content says yes: "has_data", or when it
    // is absent "hasData", is true, the number 1 or the text "true".
    static bool memoryHasData(const QJsonObject &content);

    [[nodiscard]] QCoro::Task<std::optional<QVariantMap>> fetchDesktopSubscriptionStatus() const;

    // The memory calls. The list is the first page of at most 50, the
    // dimension sent only when it is not empty; none when the call failed.
    [[nodiscard]] QCoro::Task<std::optional<QList<QJsonObject>>> fetchMemories(QString dimension) const;
    [[nodiscard]] QCoro::Task<std::optional<QJsonObject>> fetchMemoryDetail(QString itemId) const;
    // The updated memory.
    [[nodiscard]] QCoro::Task<std::optional<QJsonObject>> updateMemory(QString content, QString itemId) const;
    // An answer of "deleted": false is a failure.
    [[nodiscard]] QCoro::Task<bool> deleteMemory(QString itemId) const;
    [[nodiscard]] QCoro::Task<bool> deleteAllMemories() const;
    [[nodiscard]] QCoro::Task<bool> exportMemoryToEmail(QString email) const;
    // None when the call failed.
    [[nodiscard]] QCoro::Task<std::optional<bool>> fetchMemoryHasData() const;
    // The memory import: a job organises a file, a voice note or a text into
    // candidate memories; confirm imports the chosen ones. The language sent
    // is always "zh-CN". None when the call failed.
    static constexpr QStringView kMemoryImportPath = u"/pellax-management/api/user/memory/import/";
    struct MemoryImportSource {
        std::optional<QString> fileUrl;
        std::optional<QString> fileName;
        std::optional<QString> contentType;
        std::optional<QString> audioUrl;
        std::optional<QString> text;
    };
    static QJsonObject memoryImportProcessBody(const QString &source, const MemoryImportSource &input);
    [[nodiscard]] QCoro::Task<std::optional<MemoryImportProcessResult>>
    importMemoryProcess(QString source, MemoryImportSource input) const;
    [[nodiscard]] QCoro::Task<std::optional<MemoryImportProcessResult>> importMemoryStatus(QString sessionId) const;
    // A success without content is a success with nothing counted.
    [[nodiscard]] QCoro::Task<std::optional<MemoryImportConfirmResult>> importMemoryConfirm(QStringList selectedIds,
                                                                                            QString sessionId) const;
    // The note-service connections, each element that is an object, in order.
    [[nodiscard]] QCoro::Task<QList<QJsonObject>> fetchThirdPartyConnections() const;

    // The voice profile and the voiceprint enrolment: prepare judges a
    // recording, commit registers it under a nickname, rename relabels it.
    static constexpr QStringView kVoiceProfilePath = u"/pellax-management/api/v1/voice/profile";
    static constexpr QStringView kVoicePreparePath = u"/pellax-management/api/v1/voice/register/prepare";
    static constexpr QStringView kVoiceCommitPath = u"/pellax-management/api/v1/voice/register/commit";
    static constexpr QStringView kVoiceNicknamePath = u"/pellax-management/api/v1/voice/profile/voiceprint-nickname";
    // Each of sending and of waiting for the answer, apart.
    static constexpr std::chrono::milliseconds kVoicePrepareTimeout {20000};

    // The profile's content; none when the request or the envelope failed.
    [[nodiscard]] QCoro::Task<std::optional<QJsonObject>> fetchVoiceProfile(QString userId) const;
    // Uploads the WAV as "voiceprint_<ms>.wav"; every failure is `failed`.
    [[nodiscard]] QCoro::Task<VoicePrepareResult> prepareVoiceprint(QString userId, QByteArray wavBytes) const;
    // The same with the WAV file a recording was packed into.
    [[nodiscard]] QCoro::Task<VoicePrepareResult> prepareVoiceprintFile(QString userId, QString wavPath) const;
    [[nodiscard]] QCoro::Task<bool> commitVoiceprint(QString nickName, QString userId) const;
    [[nodiscard]] QCoro::Task<bool> updateVoiceprintNickname(QString nickName, QString userId) const;
    // The support address the server names, as sent; none without one.
    [[nodiscard]] QCoro::Task<std::optional<QString>> fetchSupportEmail() const;
    // The first page of the user's feedback, each element that is an object,
    // in order; none when the answer is no success.
    [[nodiscard]] QCoro::Task<std::optional<QList<QJsonObject>>> fetchFeedbacks() const;
    // Sends new feedback; true on a success envelope.
    [[nodiscard]] QCoro::Task<bool> submitFeedback(QString content) const;
    // The list of a feedback page: the first of "items", "content" and
    // "pageContent" present, its object elements; empty when that is no list.
    static QList<QJsonObject> feedbackItemsOf(const QJsonObject &content);
};

} // namespace nolk
