#pragma once

#include <QtCore/QJsonObject>
#include <QtCore/QList>
#include <QtCore/QString>

#include <optional>
#include <variant>

namespace nolk {

// A successful reservation of an imported recording's group and file entry.
struct CloudMeetingAudioPreAllocateResult {
    QString groupId; // never empty
    QString fileId; // never empty
    bool exist = false; // the cloud already holds this file: nothing is uploaded
    std::optional<QString> storageUrl; // where it already lives, when the answer says so

    friend bool operator==(const CloudMeetingAudioPreAllocateResult &, const CloudMeetingAudioPreAllocateResult &)
        = default;
};

// Why a reservation failed: the backend refused it (space), it found the file's
// MD5 stored already (duplicateMd5), or the input, the transport or the answer
// was unusable (api).
enum class CloudMeetingAudioPreAllocateFailure { duplicateMd5, space, api };

using CloudMeetingAudioPreAllocation
    = std::variant<CloudMeetingAudioPreAllocateResult, CloudMeetingAudioPreAllocateFailure>;

// One file of a cloud file group.
struct CloudFileGroupFile {
    QString fileId;
    std::optional<QString> fileName;
    std::optional<QString> fileType;
    std::optional<qint64> fileSize;
    std::optional<QString> filePath; // its object-storage path
    std::optional<QString> storageUrl;
    std::optional<QString> linkUrl;

    // None for a file without an id.
    static std::optional<CloudFileGroupFile> fromJson(const QJsonObject &json);
    // The storage URL, else the link URL, else empty.
    QString resourceUrl() const;

    friend bool operator==(const CloudFileGroupFile &, const CloudFileGroupFile &) = default;
};

// A group's detail: its title, its download URL and its files in the order received.
struct CloudFileGroupDetail {
    std::optional<QString> title;
    std::optional<QString> downloadUrl;
    QList<CloudFileGroupFile> files;

    static CloudFileGroupDetail fromJson(const QJsonObject &json);
    std::optional<CloudFileGroupFile> primaryFile() const;

    friend bool operator==(const CloudFileGroupDetail &, const CloudFileGroupDetail &) = default;
};

} // namespace nolk
