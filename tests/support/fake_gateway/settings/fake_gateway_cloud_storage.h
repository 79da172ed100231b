#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QHash>
#include <QtCore/QJsonObject>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringView>

#include <chrono>
#include <memory>
#include <utility>

namespace nolk::test {

class FakeGateway;

// One user's private cloud: its quota and use in gigabytes (the backend's
// "bytes" fields carry gigabytes too) and its plan.
struct FakeCloudAccount {
    double totalGb = 10;
    double usedGb = 1.2;
    bool allowUpload = true;
    QString planCode = QStringLiteral("PLUS");

    bool isFull() const { return !allowUpload || (totalGb > 0 && usedGb >= totalGb); }
};

// One group the cloud holds: a reserved or completed meeting recording.
struct FakeCloudGroup {
    QString groupId;
    QString userId;
    QString groupName;
    QString fileId;
    QString fileName;
    qint64 fileSize = 0;
    QString mimeType;
    QString md5; // of the file at the path it was reserved for; empty when unreadable
    QString storageUrl;
    bool complete = false;
};

// One file of a listed group; its bytes live in the cloud's object store.
struct FakeCloudFile {
    QString fileId;
    QString fileName;
    QString fileType;
    qint64 fileSize = 0;
    QString ossPath; // signed on request
    QString storageUrl; // an address of its own, when set
};

// A group of the cloud's file list: a document, image, link or recording.
struct FakeCloudListedGroup {
    QString groupId;
    QString groupName;
    QString businessType;
    QString moduleCode;
    QString usageCategory; // "recording", "file" or "other"
    QString sourceType;
    QString resourceId;
    QString createTime; // "2026-12-01 09:30:00"
    QString downloadUrl;
    qint64 sizeBytes = 0;
    QList<FakeCloudFile> files;
};

// The private cloud under /pellax-management/api/v0/private-cloud: the capacity
// read, the meeting recording's reservation, the group's completion (which
// counts its size as used) and the group's detail. A reservation is refused
// with kNoSpaceCode when the cloud is full or cannot take the file; a file whose
// MD5 a completed group of the user holds is either that group's file again
// (the same name: "exist" with its address, nothing to upload) or refused as
// "ILLEGAL_ARGUMENT" (a copy under another name). A user no test set up has the
// default account. Beside them it lists groups (the first page of at most 50,
// filtered and sorted), answers a storage summary split by category, deletes
// groups, signs object paths and serves the objects, one of which may be
// set to break off half-way.
class FakeCloudStorage final {
public:
    static constexpr QStringView kCapacityPath = u"/pellax-management/api/v0/private-cloud/space/capacity/info";
    static constexpr QStringView kPreAllocatePath = u"/pellax-management/api/v0/private-cloud/group/pre-allocate";
    static constexpr QStringView kCompletePath = u"/pellax-management/api/v0/private-cloud/group/complete";
    static constexpr QStringView kDetailPath = u"/pellax-management/api/v0/private-cloud/group/detail";
    static constexpr QStringView kSummaryPath = u"/pellax-management/api/v0/private-cloud/space/home/storage-summary";
    static constexpr QStringView kListPath = u"/pellax-management/api/v0/private-cloud/group/files/list";
    static constexpr QStringView kDeletePath = u"/pellax-management/api/v0/private-cloud/group/delete";
    static constexpr QStringView kPresignPath = u"/pellax-management/api/v0/storage/presign";
    // Where the signed addresses and the objects are.
    static constexpr QStringView kObjectPrefix = u"/fake-cloud-objects/";
    // The failing code of a reservation the cloud has no room for.
    static constexpr QStringView kNoSpaceCode = u"SPACE_NOT_ENOUGH";

    // The routes hold it weakly: they answer 503 once the returned owner is gone.
    static std::shared_ptr<FakeCloudStorage> install(FakeGateway &gateway);

    void setAccount(const QString &userId, FakeCloudAccount account);
    FakeCloudAccount account(const QString &userId) const;
    // The capacity content the user's account answers.
    QJsonObject capacity(const QString &userId) const;
    QList<FakeCloudGroup> groups() const { return m_groups; }
    int completedGroupCount() const;

    void addListedGroup(FakeCloudListedGroup group) { m_listed.append(std::move(group)); }
    // List answers for the category ("" for all) come late by the delay.
    void setListDelay(const QString &usageCategory, std::chrono::milliseconds delay)
    {
        m_listDelays.insert(usageCategory, delay);
    }
    // Deletions are answered late by the delay.
    void setDeleteDelay(std::chrono::milliseconds delay) { m_deleteDelay = delay; }
    // The list answers a failure while set.
    void setListFailing(bool failing) { m_listFailing = failing; }
    QList<FakeCloudListedGroup> listedGroups() const { return m_listed; }
    // An object at kObjectPrefix + path; a broken one sends half its bytes, then closes.
    void putObject(const QString &path, QByteArray bytes, bool breaksOff = false);
    // The summary content: the account's use split by the listed groups' categories.
    QJsonObject summary(const QString &userId) const;

private:
    FakeCloudStorage() = default;
    static void route(FakeGateway &gateway, const std::shared_ptr<FakeCloudStorage> &self);
    QJsonObject preAllocate(const QJsonObject &body, QString &refusal, QString &refusalCode);
    bool complete(const QJsonObject &body);
    FakeCloudGroup *group(const QString &groupId);
    QJsonObject list(const QJsonObject &body) const;
    QJsonObject listedDetail(const FakeCloudListedGroup &group, const FakeGateway &gateway) const;
    bool removeListed(const QString &groupId, const QString &userId);

    struct Object {
        QByteArray bytes;
        bool breaksOff = false;
    };

    QHash<QString, FakeCloudAccount> m_accounts;
    QList<FakeCloudGroup> m_groups;
    QList<FakeCloudListedGroup> m_listed;
    QHash<QString, Object> m_objects;
    QHash<QString, std::chrono::milliseconds> m_listDelays;
    bool m_listFailing = false;
    std::chrono::milliseconds m_deleteDelay {0};
    int m_nextGroup = 1;
};

// The demo's cloud: the demo user's account as the default, full from the
// start when `full` is set, holding 56 groups of every kind (documents,
// images, links, recordings, one of them a meeting's; Chinese and English
// names; bytes to gigabytes), their objects and one download that breaks off. The routes hold it weakly: keep what this
// returns.
std::shared_ptr<FakeCloudStorage> addCloudStorageDemoRoutes(FakeGateway &gateway, bool full);

} // namespace nolk::test
