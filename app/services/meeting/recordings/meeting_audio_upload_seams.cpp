/*
 * Gives the cloud storage interface its default answers, each a fixed value returned without
 * awaiting anything, so an import can run through every cloud step with no request made.
 */
#include "app/services/meeting/recordings/meeting_audio_upload_seams.h"

namespace nolk::seam {

QCoro::Task<std::optional<bool>> CloudStorageRepository::checkAllowUpload(QString)
{
    co_return std::nullopt;
}

QCoro::Task<CloudMeetingAudioPreAllocation> CloudStorageRepository::preAllocateMeetingAudio(QString, QString, qint64,
                                                                                            QString, QString)
{
    // Picks the result alternative, not a failure, with empty ids and exist false.
    co_return CloudMeetingAudioPreAllocation(CloudMeetingAudioPreAllocateResult {});
}

QCoro::Task<bool> CloudStorageRepository::completeUploadGroup(QString, qint64, QString, QString, QString)
{
    co_return true;
}

QCoro::Task<std::optional<QString>> CloudStorageRepository::resolveStorageUrlForCloudFile(QString, QString)
{
    co_return std::nullopt;
}

} // namespace nolk::seam
