#pragma once

#include "app/services/settings/cloud_storage_models.h"

#include <QtCore/QJsonObject>
#include <QtCore/QString>

#include <qcoro/qcorotask.h>

#include <optional>

namespace nolk {

// The client of the user's private cloud under /pellax-management: its
// capacity, a group's detail, the allocation of an imported meeting
// recording (check, reserve, complete, find its stored address) and the
// download of a stored file. Stateless;
// no call fails by raising: a failed one answers none, false or its failure kind.
class CloudStorageRepository final {
public:
    static constexpr QStringView kCapacityInfoPath = u"/pellax-management/api/v0/private-cloud/space/capacity/info";
    static constexpr QStringView kGroupDetailPath = u"/pellax-management/api/v0/private-cloud/group/detail";
    static constexpr QStringView kPreAllocatePath = u"/pellax-management/api/v0/private-cloud/group/pre-allocate";
    static constexpr QStringView kCompletePath = u"/pellax-management/api/v0/private-cloud/group/complete";

    // The content of an "OK" or "200" answer when it is a map; the user id goes
    // as "userId" when it is not empty.
    [[nodiscard]] QCoro::Task<std::optional<QJsonObject>> fetchCapacityInfo(std::optional<QString> userId) const;
    // None for a blank id (no request) and for any failure.
    [[nodiscard]] QCoro::Task<std::optional<CloudFileGroupDetail>> fetchGroupDetail(QString groupId) const;

    // Whether an upload may start: "allowUpload" when it is a boolean, else
    // false when "full" is true, else true; none when the capacity is unknown.
    [[nodiscard]] QCoro::Task<std::optional<bool>> checkAllowUpload(QString userId) const;
    [[nodiscard]] QCoro::Task<CloudMeetingAudioPreAllocation> preAllocateMeetingAudio(QString fileName,
                                                                                      QString filePath, qint64 fileSize,
                                                                                      QString mimeType,
                                                                                      QString userId) const;
    // Marks the group's one file uploaded at the storage URL (left out when blank).
    [[nodiscard]] QCoro::Task<bool> completeUploadGroup(QString fileId, qint64 fileSize, QString groupId,
                                                        QString storageUrl, QString userId) const;
    // The wanted file's storage URL (else its link URL), else the first file's.
    [[nodiscard]] QCoro::Task<std::optional<QString>> resolveStorageUrlForCloudFile(QString fileId,
                                                                                    QString groupId) const;

    // Downloads a pre-signed address to the path: without the common headers
    // or the session's token, https only (loopback http for the local demo
    // and the tests). The body goes to a temporary file beside the path that
    // takes its name once whole, so a failure leaves nothing behind. False for
    // a blank path or address and on any failure.
    [[nodiscard]] QCoro::Task<bool> downloadToPath(QString path, QString url) const;
};

} // namespace nolk
