#pragma once

#include <QtCore/QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>
#include <variant>

namespace nolk {

enum class CloudMeetingAudioPreAllocateFailure { duplicateMd5, space, api };

struct CloudMeetingAudioPreAllocateResult {
    QString groupId;
    QString fileId;
    bool exist = false;
    std::optional<QString> storageUrl;
};

using CloudMeetingAudioPreAllocation
    = std::variant<CloudMeetingAudioPreAllocateResult, CloudMeetingAudioPreAllocateFailure>;

namespace seam {

// What the audio import needs of the private cloud storage until its
// repository lands. This stand-in knows no cloud: the capacity is unknown (the
// import goes on), nothing is pre-allocated (no group), a group completion
// succeeds and no stored file is found, so an import goes straight to the
// object store and the registration.
class CloudStorageRepository {
public:
    virtual ~CloudStorageRepository() = default;

    [[nodiscard]] virtual QCoro::Task<std::optional<bool>> checkAllowUpload(QString userId);
    [[nodiscard]] virtual QCoro::Task<CloudMeetingAudioPreAllocation>
    preAllocateMeetingAudio(QString fileName, QString filePath, qint64 size, QString mimeType, QString userId);
    [[nodiscard]] virtual QCoro::Task<bool> completeUploadGroup(QString fileId, qint64 size, QString groupId,
                                                                QString storageUrl, QString userId);
    [[nodiscard]] virtual QCoro::Task<std::optional<QString>> resolveStorageUrlForCloudFile(QString fileId,
                                                                                            QString groupId);
};

} // namespace seam

} // namespace nolk
